// The signed-in session of the web interface, kept only in the platform's credential vault
// (one entry: service "com.ulvara.launcher", user "ulvara-session"). The stored text is the
// compact JSON of SessionCredentials, or a bare access token; both read back as a record.
//
//   TRY(set_session_credentials(*app.credentials, access, refresh));
//   std::optional<SessionCredentials> session = TRY(load_session_credentials(*app.credentials));
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_vault.h"
#include "platform/expected.h"
#include "records/json_reader.h"
#include "records/json_writer.h"

namespace ulvara {

struct SessionCredentials {
  std::string accessToken;
  std::optional<std::string> refreshToken;

  bool operator==(const SessionCredentials&) const = default;
};

void write_session_credentials(JsonWriter& writer, const SessionCredentials& session);
std::string session_credentials_to_json(const SessionCredentials& session);
JsonResult<SessionCredentials> read_session_credentials(JsonTextReader& reader);

// Command bodies.
Status set_session_token(CredentialVault& vault, std::string_view token);
Status set_session_credentials(CredentialVault& vault, std::string_view access_token, std::string_view refresh_token);
Status clear_session_token(CredentialVault& vault);
// nullopt when no session is stored.
Result<std::optional<SessionCredentials>> load_session_credentials(CredentialVault& vault);
Result<std::optional<std::string>> get_session_token(CredentialVault& vault);
Result<std::optional<SessionCredentials>> get_session_credentials(CredentialVault& vault);

}  // namespace ulvara
