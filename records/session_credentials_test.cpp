/*
 * Exercises the session functions against an in-memory vault, at both of its ends: through the
 * setters and getters, and by planting or reading the raw blob under the session identity. The
 * blob is UTF-16 little-endian while the setters limit UTF-8 bytes, so the two size limits are
 * tested apart. Planted blobs stand for texts the setters would not produce, and armed vault
 * faults show how each failure is worded. Most cases get a fresh vault, so that the write count
 * and the blob belong to one call.
 */
#include "records/session_credentials.h"

#include <gtest/gtest.h>

#include "platform/utf8.h"
#include "records/credential_store.h"
#include "tests/support/memory_credential_vault.h"

namespace ulvara {
namespace {

using testing::MemoryCredentialVault;
using testing::VaultOp;

// Spelled out rather than built from the code's constants: the first string is the user name, a
// dot and the service name. If the code derived another identity, the planted blobs would not be
// found.
const CredentialIdentity kSessionIdentity{"ulvara-session.com.ulvara.launcher", "ulvara-session"};

std::string ascii(size_t length, char c = 'a') { return std::string(length, c); }

std::string repeated(size_t count, std::string_view piece) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}
std::string e_acute(size_t count) { return repeated(count, "\xC3\xA9"); }     // two bytes, one UTF-16 unit
std::string emoji(size_t count) { return repeated(count, "\xF0\x9F\x98\x80"); }  // four bytes, two units

// A failed load is recorded as a test failure before it turns into nullopt, so it cannot pass
// unnoticed for "no session".
std::optional<SessionCredentials> load(MemoryCredentialVault& vault) {
  auto loaded = load_session_credentials(vault);
  EXPECT_TRUE(loaded) << loaded.error();
  return loaded ? *loaded : std::nullopt;
}

TEST(SessionCredentialsJson, CompactWriteAndTheTwoReadForms) {
  EXPECT_EQ(session_credentials_to_json({"a\"b", "r"}), R"({"accessToken":"a\"b","refreshToken":"r"})");
  EXPECT_EQ(session_credentials_to_json({"a", std::nullopt}), R"({"accessToken":"a","refreshToken":null})");

  struct Case {
    const char* text;
    std::optional<SessionCredentials> record;
    const char* error;
  };
  // The object form takes its fields in any order, skips the unknown x and treats an absent
  // refresh token as null; the array form needs exactly two elements. Positions point at the byte
  // where the fault is known: the missing accessToken at the closing brace, byte 20, the duplicate
  // at the end of the second key, byte 32, and the surplus element at its opening quote, byte 10.
  const Case cases[] = {
      {R"( {"refreshToken":null,"x":[1,{}],"accessToken":"a"} )", SessionCredentials{"a", std::nullopt}, ""},
      {R"({"accessToken":"a"})", SessionCredentials{"a", std::nullopt}, ""},
      {R"(["a","r"])", SessionCredentials{"a", "r"}, ""},
      {R"(["a",null])", SessionCredentials{"a", std::nullopt}, ""},
      {R"({"refreshToken":"r"})", std::nullopt, "missing field `accessToken` at line 1 column 20"},
      {R"({"accessToken":"a","accessToken":"b"})", std::nullopt, "duplicate field `accessToken` at line 1 column 32"},
      {R"(["a"])", std::nullopt, "invalid length 1, expected struct SessionCredentials with 2 elements at line 1 column 5"},
      {R"(["a","r","x"])", std::nullopt, "trailing characters at line 1 column 10"},
      {R"("a")", std::nullopt, "invalid type: string \"a\", expected struct SessionCredentials at line 1 column 3"},
  };
  // The reader is not asked for the end of the text, so the blank after the first case's closing
  // brace is no error here.
  for (const Case& c : cases) {
    JsonTextReader reader(c.text);
    auto read = read_session_credentials(reader);
    if (c.record) {
      ASSERT_TRUE(read) << c.text << ": " << read.error().text();
      EXPECT_EQ(*read, *c.record) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().text(), c.error) << c.text;
    }
  }
}

TEST(SessionStore, NothingStoredReadsAsNoSessionAndClearingIsIdempotent) {
  MemoryCredentialVault vault;
  EXPECT_EQ(load(vault), std::nullopt);
  // The star unwraps the Result, so this checks a successful call holding an empty optional, not
  // an error.
  EXPECT_EQ(*get_session_token(vault), std::nullopt);
  EXPECT_TRUE(clear_session_token(vault));
  EXPECT_TRUE(clear_session_token(vault));
}

TEST(SessionStore, BlobIsTheUtf16LittleEndianTextUnderTheSessionIdentity) {
  MemoryCredentialVault vault;
  // Mixes characters of one, two, three and four UTF-8 bytes. The last, U+1F600, lies outside the
  // 16-bit range and becomes the surrogate pair D83D DE00, stored low byte first as 3D D8 00 DE.
  const std::string token = "t\xC3\xB6k\xE2\x82\xACn" + emoji(1);
  ASSERT_TRUE(set_session_token(vault, token));
  auto blob = vault.read(kSessionIdentity);
  ASSERT_TRUE(blob);
  // Five single units and one pair make 7 units, 14 bytes. The length is passed because the text
  // holds NUL bytes: without it the string would end after the t.
  EXPECT_EQ(*blob, std::string("t\0\xF6\0k\0\xAC\x20n\0\x3D\xD8\x00\xDE", 14));
  EXPECT_EQ(*get_session_token(vault), token);
}

TEST(SessionStore, BareTokenAndJsonFormsReadBack) {
  MemoryCredentialVault vault;
  std::string refresh = ascii(40, 'r');
  ASSERT_TRUE(set_session_credentials(vault, "access", refresh));
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(load(vault), (SessionCredentials{"access", refresh}));
  EXPECT_EQ(*get_session_token(vault), "access");

  // A bare token replaces the pair: the refresh token is gone.
  ASSERT_TRUE(set_session_token(vault, "bare"));
  EXPECT_EQ(load(vault), (SessionCredentials{"bare", std::nullopt}));

  // Stored texts written by someone else: JSON without accessToken, or with trailing text,
  // is taken whole as a bare token; the JSON form with a null or absent refresh token loads.
  struct Case {
    std::string stored;
    SessionCredentials expected;
  };
  // The refresh token b is one byte long and still loads: the limit of 40 to 128 bytes applies
  // when a pair is set, not when it is read. An empty stored text is a session with an empty
  // access token, which differs from no entry at all.
  const Case cases[] = {
      {R"({"refreshToken":"r"})", {R"({"refreshToken":"r"})", std::nullopt}},
      {R"({"accessToken":"a"} x)", {R"({"accessToken":"a"} x)", std::nullopt}},
      {R"({"accessToken":"a","refreshToken":null})", {"a", std::nullopt}},
      {R"({"accessToken":"a"})", {"a", std::nullopt}},
      {"  [\"a\",\"b\"]\n", {"a", "b"}},
      {"", {"", std::nullopt}},
  };
  for (const Case& c : cases) {
    vault.plant(kSessionIdentity, utf8_to_utf16le(c.stored));
    EXPECT_EQ(load(vault), c.expected) << c.stored;
  }
}

TEST(SessionStore, CommandLimitsRefuseBeforeTheStoreIsTouched) {
  struct Case {
    const char* name;
    std::function<Status(CredentialVault&)> call;
    const char* error;  // empty: accepted
  };
  // The rows sit on both sides of each bound. In the multi-byte row 1,024 * 2 + 1 = 2,049 bytes
  // are refused although there are just 1,025 characters. The longest accepted token has 1,280
  // characters rather than 2,048, because a longer ASCII token would pass this check and then
  // exceed the blob limit tested below.
  const Case cases[] = {
      {"empty token", [](CredentialVault& v) { return set_session_token(v, ""); }, "Invalid session token."},
      {"2,049-byte token", [](CredentialVault& v) { return set_session_token(v, ascii(2049)); }, "Invalid session token."},
      {"2,049 bytes in 1,025 characters", [](CredentialVault& v) { return set_session_token(v, e_acute(1024) + "a"); },
       "Invalid session token."},
      {"1,280-character token", [](CredentialVault& v) { return set_session_token(v, ascii(1280)); }, ""},
      {"empty access token", [](CredentialVault& v) { return set_session_credentials(v, "", ascii(40)); },
       "Invalid session credentials."},
      {"39-byte refresh token", [](CredentialVault& v) { return set_session_credentials(v, "a", ascii(39)); },
       "Invalid session credentials."},
      {"129-byte refresh token", [](CredentialVault& v) { return set_session_credentials(v, "a", ascii(129)); },
       "Invalid session credentials."},
      {"2,049-byte access token",
       [](CredentialVault& v) { return set_session_credentials(v, ascii(2049), ascii(40)); },
       "Invalid session credentials."},
      {"40-byte refresh token", [](CredentialVault& v) { return set_session_credentials(v, "a", ascii(40)); }, ""},
      {"128-byte refresh token", [](CredentialVault& v) { return set_session_credentials(v, "a", ascii(128)); }, ""},
  };
  for (const Case& c : cases) {
    MemoryCredentialVault vault;
    vault.plant(kSessionIdentity, utf8_to_utf16le("before"));
    Status result = c.call(vault);
    // An empty literal starts with its NUL, so this is false for the rows that expect success.
    if (*c.error) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
      // Planting is not counted as a write, so 0 means that the refused call wrote nothing, and
      // the old blob must still be there.
      EXPECT_EQ(vault.writes(), 0) << c.name;
      EXPECT_EQ(*vault.blob(), utf8_to_utf16le("before")) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(vault.writes(), 1) << c.name;
    }
  }
}

TEST(SessionStore, BlobLimitCountsUtf16UnitsAfterTheCommandLimits) {
  const std::string limit_text =
      "Could not securely save session: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
  // Byte limits count UTF-8, the blob limit UTF-16: 1,024 two-byte characters take 2,048
  // blob bytes, 512 four-byte characters 2,048 too.
  const std::string two_byte = e_acute(1024);
  const std::string four_byte = emoji(512);

  struct Case {
    const char* name;
    std::function<Status(CredentialVault&)> call;
    bool stored;
  };
  // An ASCII character takes two blob bytes, so 1,280 fill the 2,560 exactly and 1,281 need 2,562.
  // For a pair the JSON characters count too: 1,116 + 128 + 36 = 1,280 fits, one more does not.
  // The two multi-byte tokens are at the setter's limit of 2,048 UTF-8 bytes and still fit the
  // blob.
  const Case cases[] = {
      {"1,280 ASCII characters", [](CredentialVault& v) { return set_session_token(v, ascii(1280)); }, true},
      {"1,281 ASCII characters", [](CredentialVault& v) { return set_session_token(v, ascii(1281)); }, false},
      {"2,048 ASCII bytes", [](CredentialVault& v) { return set_session_token(v, ascii(2048)); }, false},
      {"two-byte characters", [&](CredentialVault& v) { return set_session_token(v, two_byte); }, true},
      {"four-byte characters", [&](CredentialVault& v) { return set_session_token(v, four_byte); }, true},
      // The JSON form adds 36 characters to the two tokens.
      {"1,116 + 128", [](CredentialVault& v) { return set_session_credentials(v, ascii(1116), ascii(128)); }, true},
      {"1,117 + 128", [](CredentialVault& v) { return set_session_credentials(v, ascii(1117), ascii(128)); }, false},
      {"1,204 + 40", [](CredentialVault& v) { return set_session_credentials(v, ascii(1204), ascii(40)); }, true},
      {"1,205 + 40", [](CredentialVault& v) { return set_session_credentials(v, ascii(1205), ascii(40)); }, false},
  };
  for (const Case& c : cases) {
    MemoryCredentialVault vault;
    Status result = c.call(vault);
    if (c.stored) {
      EXPECT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(vault.writes(), 1) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), limit_text) << c.name;
      EXPECT_EQ(vault.writes(), 0) << c.name;
    }
  }
  // The longest tokens of each kind must also come back unchanged, not merely be accepted.
  for (const std::string& token : {ascii(1280), two_byte, four_byte}) {
    MemoryCredentialVault vault;
    ASSERT_TRUE(set_session_token(vault, token));
    EXPECT_EQ(*get_session_token(vault), token);
  }
}

TEST(SessionStore, BadBlobsFailTheLoadWithTheEncodingText) {
  const std::string expected = "Could not read saved session: Data is not UTF-8 encoded";
  // In order: an odd number of bytes, a high surrogate at the end, a low surrogate with no high
  // one before it, and a high surrogate followed by a plain letter. Lengths are given because of
  // the NUL bytes, and the literals are split before the a, which would otherwise be read as
  // another hex digit of the escape.
  for (std::string blob : {std::string("abc"), std::string("\x00\xD8", 2), std::string("\x00\xDC" "a\x00", 4),
                           std::string("\x3D\xD8" "a\x00", 4)}) {
    MemoryCredentialVault vault;
    vault.plant(kSessionIdentity, blob);
    auto loaded = load_session_credentials(vault);
    ASSERT_FALSE(loaded) << blob.size();
    // Unlike malformed JSON, text that cannot be decoded is not taken as a bare token: there is no
    // string to fall back on, so all the getters report the error.
    EXPECT_EQ(loaded.error(), expected);
    EXPECT_EQ(get_session_token(vault).error(), expected);
    EXPECT_EQ(get_session_credentials(vault).error(), expected);
  }
}

TEST(SessionStore, StoreFailuresBecomeTheCommandTexts) {
  // The two kinds differ in the middle part of the final text: "Couldn't access platform secure
  // storage" for unreachable, "Platform secure storage failure" for failure.
  const VaultError unreachable{VaultErrorKind::unreachable, "Cannot autolaunch D-Bus without X11 $DISPLAY"};
  const VaultError broken{VaultErrorKind::failure, "the keyring file is damaged"};
  struct Case {
    VaultOp op;
    VaultError error;
    std::function<Status(CredentialVault&)> call;
    std::string expected;
  };
  // Drops the loaded value so that a load fits the same function type as the setters and the
  // clear.
  auto load_status = [](CredentialVault& v) -> Status {
    auto loaded = load_session_credentials(v);
    if (!loaded) return fail(loaded.error());
    return {};
  };
  const Case cases[] = {
      {VaultOp::write, unreachable, [](CredentialVault& v) { return set_session_token(v, "t"); },
       "Could not securely save session: Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY"},
      {VaultOp::write, broken, [](CredentialVault& v) { return set_session_credentials(v, "t", ascii(40)); },
       "Could not securely save session: Platform secure storage failure: the keyring file is damaged"},
      {VaultOp::read, unreachable, load_status,
       "Could not read saved session: Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY"},
      {VaultOp::read, broken, load_status, "Could not read saved session: Platform secure storage failure: the keyring file is damaged"},
      {VaultOp::remove, unreachable, [](CredentialVault& v) { return clear_session_token(v); },
       "Could not clear saved session: Couldn't access platform secure storage: Cannot autolaunch D-Bus without X11 $DISPLAY"},
      {VaultOp::remove, broken, [](CredentialVault& v) { return clear_session_token(v); },
       "Could not clear saved session: Platform secure storage failure: the keyring file is damaged"},
  };
  for (const Case& c : cases) {
    MemoryCredentialVault vault;
    // An entry has to exist beforehand: it gives the read and the removal something to act on, and
    // lets the last check show that a failed write or removal changed nothing.
    vault.plant(kSessionIdentity, utf8_to_utf16le("before"));
    vault.fail(c.op, c.error);
    Status result = c.call(vault);
    ASSERT_FALSE(result) << c.expected;
    EXPECT_EQ(result.error(), c.expected);
    vault.clear_faults();
    EXPECT_EQ(*vault.blob(), utf8_to_utf16le("before")) << c.expected;  // left as it was
  }
}

}  // namespace
}  // namespace ulvara
