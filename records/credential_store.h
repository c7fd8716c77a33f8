// One text secret in the platform's credential vault, addressed by a service name and a user
// name. The text is kept as UTF-16 little-endian bytes of at most 2,560 bytes; the store's
// failures come as the texts the program's messages embed, and "no entry" is kept apart.
//
//   CredentialEntry entry = TRY(CredentialEntry::open(vault, "com.ulvara.launcher", "ulvara-session"));
//   auto text = entry.get_password();   // error().no_entry when nothing is stored
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/credential_vault.h"
#include "platform/expected.h"

namespace ulvara {

inline constexpr size_t kCredentialBlobLimit = 2560;  // bytes of UTF-16

struct StoreError {
  bool no_entry = false;
  std::string text;  // never holds the secret
};

template <class T>
using StoreResult = std::expected<T, StoreError>;

class CredentialEntry {
 public:
  // Fails only when the identity breaks the store's limits.
  static Result<CredentialEntry> open(CredentialVault& vault, std::string_view service, std::string_view user);

  // Replaces the stored text as a whole; over the blob limit nothing is written.
  StoreResult<void> set_password(std::string_view text);
  StoreResult<std::string> get_password();
  StoreResult<void> delete_credential();

  const CredentialIdentity& identity() const { return identity_; }

 private:
  CredentialEntry(CredentialVault& vault, CredentialIdentity identity)
      : vault_(&vault), identity_(std::move(identity)) {}

  CredentialVault* vault_;
  CredentialIdentity identity_;
};

}  // namespace ulvara
