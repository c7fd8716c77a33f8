/*
 * Stores one text in the credential vault under a user and service name, converting between the
 * caller's UTF-8 and the vault's UTF-16 bytes. An entry comes from open, which checks the name
 * lengths first; it then keeps a pointer to the vault, which must outlive it. Vault failures pass
 * through store_error, which turns them into message texts and marks a missing entry.
 */
#include "records/credential_store.h"

#include <fmt/format.h>

#include "platform/utf8.h"

namespace ulvara {
namespace {

constexpr size_t kUserNameLimit = 513;
constexpr size_t kTargetNameLimit = 32767;
constexpr std::string_view kEntryLabel = "ULVARA Launcher signed-in session";

std::string limit_text(std::string_view attribute, size_t limit) {
  return fmt::format("Attribute '{}' is longer than platform limit of {} chars", attribute, limit);
}

StoreError store_error(const VaultError& error) {
  switch (error.kind) {
    case VaultErrorKind::not_found: return {true, "No matching entry found in secure storage"};
    case VaultErrorKind::unreachable:
      return {false, fmt::format("Couldn't access platform secure storage: {}", error.detail)};
    case VaultErrorKind::failure: break;
  }
  return {false, fmt::format("Platform secure storage failure: {}", error.detail)};
}

}  // namespace

Result<CredentialEntry> CredentialEntry::open(CredentialVault& vault, std::string_view service,
                                              std::string_view user) {
  // User "ulvara-session" and service "com.ulvara.launcher" give
  // "ulvara-session.com.ulvara.launcher".
  std::string target = fmt::format("{}.{}", user, service);
  if (user.size() > kUserNameLimit) return fail(limit_text("user", kUserNameLimit));
  if (target.size() > kTargetNameLimit) return fail(limit_text("target", kTargetNameLimit));
  return CredentialEntry(vault, CredentialIdentity{std::move(target), std::string(user)});
}

StoreResult<void> CredentialEntry::set_password(std::string_view text) {
  // Checked first, because utf8_to_utf16le would turn stray bytes into characters instead of
  // failing.
  if (!is_valid_utf8(text)) return std::unexpected(StoreError{false, "Data is not UTF-8 encoded"});
  std::string blob = utf8_to_utf16le(text);
  // The limit counts UTF-16 bytes: 1,280 ASCII characters fill it exactly, and a character above
  // U+FFFF takes four.
  if (blob.size() > kCredentialBlobLimit)
    return std::unexpected(StoreError{false, limit_text("password encoded as UTF-16", kCredentialBlobLimit)});
  if (auto written = vault_->write(identity_, kEntryLabel, blob); !written)
    return std::unexpected(store_error(written.error()));
  return {};
}

StoreResult<std::string> CredentialEntry::get_password() {
  auto blob = vault_->read(identity_);
  if (!blob) return std::unexpected(store_error(blob.error()));
  auto text = utf16le_to_utf8(*blob);
  // An odd byte count or an unpaired surrogate in the stored blob ends here.
  if (!text) return std::unexpected(StoreError{false, "Data is not UTF-8 encoded"});
  return std::move(*text);
}

StoreResult<void> CredentialEntry::delete_credential() {
  if (auto removed = vault_->remove(identity_); !removed) return std::unexpected(store_error(removed.error()));
  return {};
}

}  // namespace ulvara
