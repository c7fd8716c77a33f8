// The real vault over libsecret, with its file backend in a temporary folder: no keyring
// daemon and no D-Bus session needed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/credential_vault.h"
#include "records/session_credentials.h"
#include "tests/support/temp_folder.h"

namespace ulvara {
namespace {

using testing::TempFolder;

const CredentialIdentity kIdentity{"vault-test.com.ulvara.launcher", "vault-test"};

// libsecret picks its backend once per process, so every test here shares one keyring file.
CredentialVault& file_backed_vault() {
  static TempFolder folder;
  static bool configured = [] {
    setenv("SECRET_BACKEND", "file", 1);
    setenv("SECRET_FILE_TEST_PATH", (folder / "keyring").c_str(), 1);
    setenv("SECRET_FILE_TEST_PASSWORD", "vault test password", 1);
    return true;
  }();
  (void)configured;
  CredentialVault& vault = real_credential_vault();
  (void)vault.remove(kIdentity);
  return vault;
}

TEST(SecretCredentialVault, SecretsRoundTripByteForByte) {
  CredentialVault& vault = file_backed_vault();
  const std::string blobs[] = {
      std::string("a\0b\0", 4),                   // UTF-16LE text with its zero bytes
      std::string("abc"),                          // odd length
      std::string("\x00\xD8", 2),                  // an unpaired surrogate
      std::string("\xFF\xFE\x00\x00\x80\x81", 6),  // bytes that are not UTF-8
      std::string(2560, '\x41'),
  };
  for (const std::string& blob : blobs) {
    ASSERT_TRUE(vault.write(kIdentity, "test entry", blob)) << blob.size();
    auto read = vault.read(kIdentity);
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(*read, blob) << blob.size();
  }
}

TEST(SecretCredentialVault, MissingEntryIsNotFoundForReadAndRemove) {
  CredentialVault& vault = file_backed_vault();
  EXPECT_EQ(vault.read(kIdentity).error().kind, VaultErrorKind::not_found);
  EXPECT_EQ(vault.remove(kIdentity).error().kind, VaultErrorKind::not_found);

  ASSERT_TRUE(vault.write(kIdentity, "test entry", "first"));
  ASSERT_TRUE(vault.write(kIdentity, "test entry", "second"));  // replaces, never adds
  EXPECT_EQ(*vault.read(kIdentity), "second");
  ASSERT_TRUE(vault.remove(kIdentity));
  EXPECT_EQ(vault.read(kIdentity).error().kind, VaultErrorKind::not_found);
  // Another identity is another entry.
  ASSERT_TRUE(vault.write({"other.com.ulvara.launcher", "other"}, "test entry", "x"));
  EXPECT_EQ(vault.read(kIdentity).error().kind, VaultErrorKind::not_found);
  ASSERT_TRUE(vault.remove({"other.com.ulvara.launcher", "other"}));
}

TEST(SecretCredentialVault, SessionCommandsWorkOverTheRealVault) {
  CredentialVault& vault = file_backed_vault();
  ASSERT_TRUE(clear_session_token(vault));
  const std::string access = "acc\xC3\xA9s\xF0\x9F\x98\x80";
  const std::string refresh(40, 'r');
  ASSERT_TRUE(set_session_credentials(vault, access, refresh));
  EXPECT_EQ(**load_session_credentials(vault), (SessionCredentials{access, refresh}));
  ASSERT_TRUE(clear_session_token(vault));
  EXPECT_EQ(*load_session_credentials(vault), std::nullopt);
}

}  // namespace
}  // namespace ulvara
