// The credential vault over libsecret: one item per identity, found by the attributes
// "target" and "user" of the program's own schema. The secret is stored as opaque bytes.
#include <libsecret/secret.h>

#include "platform/credential_vault.h"

namespace ulvara {
namespace {

const SecretSchema kSchema = {
    "com.ulvara.launcher.Credential",
    SECRET_SCHEMA_NONE,
    {
        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

constexpr const char* kContentType = "application/octet-stream";

// No session bus, no secret service on it, or a keyring that stays locked: the storage cannot
// be reached for this session. Anything else is a failure of the storage itself.
VaultError vault_error(GError* error) {
  bool unreachable = error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR ||
                     (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
  VaultError result{unreachable ? VaultErrorKind::unreachable : VaultErrorKind::failure, error->message};
  g_error_free(error);
  return result;
}

class SecretCredentialVault final : public CredentialVault {
 public:
  VaultResult<void> write(const CredentialIdentity& identity, std::string_view label,
                          std::string_view secret) override {
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kContentType);
    std::string label_text(label);
    GError* error = nullptr;
    gboolean stored = secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label_text.c_str(),
                                                        value, nullptr, &error, "target", identity.target.c_str(),
                                                        "user", identity.user.c_str(), nullptr);
    secret_value_unref(value);
    if (error) return std::unexpected(vault_error(error));
    if (!stored) return std::unexpected(VaultError{VaultErrorKind::failure, "the secret was not stored"});
    return {};
  }

  VaultResult<std::string> read(const CredentialIdentity& identity) override {
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(&kSchema, nullptr, &error, "target",
                                                            identity.target.c_str(), "user",
                                                            identity.user.c_str(), nullptr);
    if (error) return std::unexpected(vault_error(error));
    if (!value) return std::unexpected(VaultError{VaultErrorKind::not_found, {}});
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    secret_value_unref(value);
    return secret;
  }

  VaultResult<void> remove(const CredentialIdentity& identity) override {
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(&kSchema, nullptr, &error, "target", identity.target.c_str(),
                                                  "user", identity.user.c_str(), nullptr);
    if (error) return std::unexpected(vault_error(error));
    if (!removed) return std::unexpected(VaultError{VaultErrorKind::not_found, {}});
    return {};
  }
};

}  // namespace

CredentialVault& real_credential_vault() {
  static SecretCredentialVault vault;
  return vault;
}

}  // namespace ulvara
