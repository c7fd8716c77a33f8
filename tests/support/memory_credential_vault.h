// A credential vault in memory, with raw blobs that tests can plant (odd lengths, bad UTF-16)
// and failures injected on chosen operations.
//
//   MemoryCredentialVault vault;
//   vault.fail(VaultOp::write, {VaultErrorKind::unreachable, "no session"});
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_vault.h"

namespace ulvara::testing {

enum class VaultOp { write, read, remove };

class MemoryCredentialVault final : public CredentialVault {
 public:
  VaultResult<void> write(const CredentialIdentity& identity, std::string_view label,
                          std::string_view secret) override;
  VaultResult<std::string> read(const CredentialIdentity& identity) override;
  VaultResult<void> remove(const CredentialIdentity& identity) override;

  // Every later call of `op` fails with `error` until cleared.
  void fail(VaultOp op, VaultError error) { faults_[op] = std::move(error); }
  void clear_faults() { faults_.clear(); }

  // The single stored blob (tests use one identity), or nullopt.
  std::optional<std::string> blob() const;
  void plant(const CredentialIdentity& identity, std::string blob) { entries_[key(identity)] = std::move(blob); }
  int writes() const { return writes_; }

 private:
  static std::pair<std::string, std::string> key(const CredentialIdentity& identity) {
    return {identity.target, identity.user};
  }
  std::optional<VaultError> fault(VaultOp op) const;

  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::map<VaultOp, VaultError> faults_;
  int writes_ = 0;
};

}  // namespace ulvara::testing
