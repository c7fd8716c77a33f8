/*
 * Tests signature checking and public key parsing with keys and signatures from a test helper, and
 * then base64 on its own. SignedPackage keeps a package and two sets of keys under a temporary
 * folder; the tests sign the package and then alter copies of the package, key or signature text
 * before calling verify_minisign(). Refusals are compared by their exact message, so a case that
 * fails for another reason is noticed.
 */
#include "shell/updater/minisign.h"

#include <gtest/gtest.h>

#include "shell/updater/base64.h"
#include "tests/support/minisign_tool.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

using testing::MinisignForm;
using testing::MinisignKeys;

struct SignedPackage {
  // Must stay ahead of the keys: members are built in declaration order, and both key paths come
  // from this folder.
  testing::TempFolder folder;
  MinisignKeys keys{folder / "keys"};
  MinisignKeys other_keys{folder / "other"};
  std::string package = "#!/bin/sh\necho installing\n" + std::string(100000, 'x');

  // Signs the original package, never a test's altered copy, and rewrites the file on each call.
  std::string sign(MinisignForm form, const std::string& comment = "timestamp:1 file:package") {
    testing::write_file(folder / "package", package);
    return keys.sign(folder / "package", form, comment);
  }
  MinisignPublicKey key() const { return *parse_minisign_public_key(keys.public_key_setting()); }
};

// Replaces the line at index, counted from 0, and ends every line with a newline; at() throws when
// there is no such line.
std::string replace_line(const std::string& text, size_t index, const std::string& line) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // For a last line without a newline the length is far too large, and substr() cuts it to what
    // is left.
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(Minisign, GoodSignaturesInBothFormsVerify) {
  SignedPackage fixture;
  for (MinisignForm form : {MinisignForm::prehashed, MinisignForm::legacy}) {
    std::string signature = fixture.sign(form, "release 0.1.27");
    auto verified = verify_minisign(fixture.key(), signature, fixture.package);
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(*verified, "release 0.1.27");
  }
}

TEST(Minisign, TamperedTruncatedOrForeignPackagesAreRefused) {
  SignedPackage fixture;
  std::string prehashed = fixture.sign(MinisignForm::prehashed);
  std::string legacy = fixture.sign(MinisignForm::legacy);
  std::string tampered = fixture.package;
  // Flips the lowest bit at index 50013 of 100026, inside the run of x: 'x' becomes 'y' and the
  // length stays the same.
  tampered[tampered.size() / 2] ^= 1;
  std::string truncated = fixture.package.substr(0, fixture.package.size() - 1);
  MinisignPublicKey other = *parse_minisign_public_key(fixture.other_keys.public_key_setting());
  // The same key id with another key's bytes: only the signature check can tell.
  MinisignPublicKey impostor = other;
  impostor.key_id = fixture.key().key_id;
  // Index 2 is the trusted comment. The package signature is untouched and still verifies, so this
  // case gets as far as the global signature.
  std::string comment_changed = replace_line(prehashed, 2, "trusted comment: release 9.9.9");

  // "@@@@" keeps the four lines and has a valid base64 length, so it is the alphabet that refuses
  // it. The empty package has no check of its own and fails as a digest that does not match.
  struct Case {
    const char* name;
    MinisignPublicKey key;
    std::string signature, data, error;
  } cases[] = {
      {"tampered", fixture.key(), prehashed, tampered, "The update signature does not match the downloaded package."},
      {"tampered legacy", fixture.key(), legacy, tampered, "The update signature does not match the downloaded package."},
      {"truncated", fixture.key(), prehashed, truncated, "The update signature does not match the downloaded package."},
      {"empty", fixture.key(), prehashed, "", "The update signature does not match the downloaded package."},
      {"wrong key", other, prehashed, fixture.package,
       "The update was signed with a different key than the launcher trusts."},
      {"impostor key", impostor, prehashed, fixture.package,
       "The update signature does not match the downloaded package."},
      {"comment changed", fixture.key(), comment_changed, fixture.package,
       "The trusted comment of the update signature does not verify."},
      {"signature cut", fixture.key(), prehashed.substr(0, prehashed.size() / 2), fixture.package,
       "The update signature is malformed."},
      {"no signature", fixture.key(), "", fixture.package, "The update signature is malformed."},
      {"bad base64", fixture.key(), replace_line(prehashed, 1, "@@@@"), fixture.package,
       "The update signature is malformed."},
  };
  for (const auto& c : cases) {
    auto verified = verify_minisign(c.key, c.signature, c.data);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.error) << c.name;
  }
}

// Each bad setting gets one step further: the empty check, the base64 ("not base64!" has 11
// characters, not a multiple of 4), the line count, and the key line, whose 5 bytes are not 42.
TEST(Minisign, PublicKeySettings) {
  SignedPackage fixture;
  std::string text = fixture.keys.public_key_text();
  EXPECT_TRUE(parse_minisign_public_key(base64_encode(text)));
  struct Case {
    std::string setting, error;
  } cases[] = {
      {"", "No update public key is configured."},
      {"not base64!", "The update public key is not valid base64."},
      {base64_encode("just one line\n"), "The update public key is not a minisign public key (comment line, then key line)."},
      {base64_encode("untrusted comment: x\n" + base64_encode("short") + "\n"),
       "The update public key is not a minisign Ed25519 public key."},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_minisign_public_key(c.setting).error(), c.error) << c.setting;
}

TEST(Base64, RoundTripsAndRefusesNonCanonicalText) {
  // The inputs end in 0, 1 and 2 padding characters. The last one needs its length given, because
  // it starts with a null byte.
  for (const std::string& bytes : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)})
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
  // In turn: 3 characters, a letter after '=', '=' in second place, nonzero spare bits, a
  // character outside the alphabet, and 5 characters because of the newline.
  for (const char* bad : {"abc", "ab=c", "a===", "YR==", "Y!==", "YWJj\n"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace
}  // namespace ulvara
