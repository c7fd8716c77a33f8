/*
 * Keeps the session as one text in the vault. The setters check byte lengths, then open the entry
 * and overwrite it whole; a load reads the text, tries it as a JSON record and otherwise takes it
 * as an access token, so malformed JSON is not an error. A missing entry is a normal result: no
 * session on load, success on clear. Other vault errors are returned with a prefix naming the step
 * that failed.
 */
#include "records/session_credentials.h"

#include <array>

#include "platform/app_handle.h"
#include "records/credential_store.h"

namespace ulvara {
namespace {

constexpr std::string_view kSessionUser = "ulvara-session";

// The order is part of the format: v[0] and v[1] in read_session_credentials follow it, and so
// does the array form, where ["a","r"] gives access token a and refresh token r.
constexpr std::array<FieldSpec, 2> kSessionCredentialsFields{{
    {"accessToken", FieldKind::string, true, true},
    {"refreshToken", FieldKind::nullable_string, false, true},
}};
constexpr RecordSpec kSessionCredentialsSpec{"struct SessionCredentials", kSessionCredentialsFields};

// Both ends are included, and bytes are counted, not characters: 1,024 two-byte characters plus
// one ASCII letter make 2,049 and exceed a limit of 2,048.
bool byte_length_within(std::string_view text, size_t low, size_t high) {
  return text.size() >= low && text.size() <= high;
}

Result<CredentialEntry> open_session_entry(CredentialVault& vault) {
  auto entry = CredentialEntry::open(vault, kAppIdentifier, kSessionUser);
  if (!entry) return fail("Secure credential store unavailable: " + entry.error());
  return entry;
}

Status save_session_text(CredentialVault& vault, std::string_view text) {
  CredentialEntry entry = TRY(open_session_entry(vault));
  if (auto saved = entry.set_password(text); !saved)
    return fail("Could not securely save session: " + saved.error().text);
  return {};
}

// A stored text that is not the JSON form is a bare access token, taken whole.
SessionCredentials session_from_stored_text(std::string text) {
  JsonTextReader reader(text);
  auto session = read_session_credentials(reader);
  // The record reader stops after the record, so expect_end is what makes {"accessToken":"a"} x a
  // bare token. `text` is moved from only below, after the reader's last use of it.
  if (session && reader.expect_end()) return std::move(*session);
  return SessionCredentials{std::move(text), std::nullopt};
}

}  // namespace

void write_session_credentials(JsonWriter& writer, const SessionCredentials& session) {
  writer.begin_object();
  writer.member("accessToken", session.accessToken);
  // The key is written even when there is no token, as null, which keeps an absent token distinct
  // from an empty one.
  writer.key("refreshToken");
  if (session.refreshToken) writer.string(*session.refreshToken);
  else writer.null();
  writer.end_object();
}

std::string session_credentials_to_json(const SessionCredentials& session) {
  JsonWriter writer(JsonWriter::compact);
  write_session_credentials(writer, session);
  return writer.take();
}

JsonResult<SessionCredentials> read_session_credentials(JsonTextReader& reader) {
  return map_value(reader.read_record(kSessionCredentialsSpec), [](FieldValues v) {
    return SessionCredentials{take_string(v[0]), take_nullable_string(v[1])};
  });
}

Status set_session_token(CredentialVault& vault, std::string_view token) {
  if (!byte_length_within(token, 1, 2048)) return fail("Invalid session token.");
  return save_session_text(vault, token);
}

Status set_session_credentials(CredentialVault& vault, std::string_view access_token,
                               std::string_view refresh_token) {
  // Checked before the vault is opened, so a refused pair leaves the stored session as it was.
  if (!byte_length_within(access_token, 1, 2048) || !byte_length_within(refresh_token, 40, 128))
    return fail("Invalid session credentials.");
  SessionCredentials session{std::string(access_token), std::string(refresh_token)};
  return save_session_text(vault, session_credentials_to_json(session));
}

Status clear_session_token(CredentialVault& vault) {
  CredentialEntry entry = TRY(open_session_entry(vault));
  auto removed = entry.delete_credential();
  // An entry that is already gone is the wanted end state, so clearing twice succeeds.
  if (!removed && !removed.error().no_entry) return fail("Could not clear saved session: " + removed.error().text);
  return {};
}

Result<std::optional<SessionCredentials>> load_session_credentials(CredentialVault& vault) {
  CredentialEntry entry = TRY(open_session_entry(vault));
  auto text = entry.get_password();
  if (!text) {
    if (text.error().no_entry) return std::optional<SessionCredentials>{};
    return fail("Could not read saved session: " + text.error().text);
  }
  return session_from_stored_text(std::move(*text));
}

Result<std::optional<std::string>> get_session_token(CredentialVault& vault) {
  auto session = TRY(load_session_credentials(vault));
  if (!session) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(session->accessToken));
}

Result<std::optional<SessionCredentials>> get_session_credentials(CredentialVault& vault) {
  return load_session_credentials(vault);
}

}  // namespace ulvara
