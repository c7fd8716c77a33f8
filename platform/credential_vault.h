// The platform's secure storage for one secret per identity (target name and user name).
// Secrets are opaque bytes: the vault neither checks nor converts them. Failures keep apart
// "no such entry", "storage not reachable for this session" (no D-Bus session, a locked
// keyring) and every other failure, each with the platform's own description.
//
//   auto blob = vault.read({"ulvara-session.com.ulvara.launcher", "ulvara-session"});
//   if (!blob && blob.error().kind == VaultErrorKind::not_found) …
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace ulvara {

struct CredentialIdentity {
  std::string target;
  std::string user;
};

enum class VaultErrorKind { not_found, unreachable, failure };

struct VaultError {
  VaultErrorKind kind;
  std::string detail;  // the platform's description; never holds the secret
};

template <class T>
using VaultResult = std::expected<T, VaultError>;

class CredentialVault {
 public:
  virtual ~CredentialVault() = default;
  // Replaces whatever the identity held. `label` is a human-readable description.
  virtual VaultResult<void> write(const CredentialIdentity& identity, std::string_view label,
                                  std::string_view secret) = 0;
  virtual VaultResult<std::string> read(const CredentialIdentity& identity) = 0;
  virtual VaultResult<void> remove(const CredentialIdentity& identity) = 0;
};

// The desktop's secret service (libsecret). Never falls back to a plain file.
CredentialVault& real_credential_vault();

}  // namespace ulvara
