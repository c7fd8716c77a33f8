/*
 * Keeps secrets in a map keyed by target and user. Each of write, read and remove asks for an
 * injected fault before it touches the map, so a failed call changes nothing.
 */
#include "tests/support/memory_credential_vault.h"

namespace ulvara::testing {

std::optional<VaultError> MemoryCredentialVault::fault(VaultOp op) const {
  auto found = faults_.find(op);
  if (found == faults_.end()) return std::nullopt;
  return found->second;
}

VaultResult<void> MemoryCredentialVault::write(const CredentialIdentity& identity, std::string_view,
                                               std::string_view secret) {
  if (auto error = fault(VaultOp::write)) return std::unexpected(*error);
  // Counts only writes that got past the fault check; planted blobs are not counted.
  ++writes_;
  entries_[key(identity)] = std::string(secret);
  return {};
}

VaultResult<std::string> MemoryCredentialVault::read(const CredentialIdentity& identity) {
  if (auto error = fault(VaultOp::read)) return std::unexpected(*error);
  auto found = entries_.find(key(identity));
  if (found == entries_.end()) return std::unexpected(VaultError{VaultErrorKind::not_found, {}});
  return found->second;
}

VaultResult<void> MemoryCredentialVault::remove(const CredentialIdentity& identity) {
  if (auto error = fault(VaultOp::remove)) return std::unexpected(*error);
  // erase answers how many entries went, so 0 means there was nothing to remove.
  if (entries_.erase(key(identity)) == 0) return std::unexpected(VaultError{VaultErrorKind::not_found, {}});
  return {};
}

std::optional<std::string> MemoryCredentialVault::blob() const {
  if (entries_.empty()) return std::nullopt;
  // With several identities this is the one whose target, then user, sorts first.
  return entries_.begin()->second;
}

}  // namespace ulvara::testing
