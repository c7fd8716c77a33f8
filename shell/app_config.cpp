/*
 * Assembles the AppConfig from build constants, the embedded policy template and, where the build
 * allows overrides, the environment. Both service addresses pass through service_origin, which
 * reduces them to a bare lower-case origin or refuses them; only the origins it returns go into
 * the policy and the updater's endpoint. The first failure ends the assembly with an error instead
 * of a partial configuration.
 */
#include "shell/app_config.h"

#include <cctype>

#include <fmt/format.h>

#include "platform/account_service.h"
#include "platform/build_settings.h"
#include "shell/bridge_router.h"

namespace ulvara {

namespace {

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // The prefix alone would also match a host name that merely begins with "127.", so the rest has
  // to be digits with exactly three dots in all.
  if (!host.starts_with("127.") || host.ends_with('.') || host.find("..") != std::string_view::npos) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

bool is_valid_port(std::string_view port) {
  // At most five digits keep stoi in range; the limit below then refuses values such as 70000.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return std::stoi(std::string(port)) <= 65535;
}

}  // namespace

std::optional<std::string> service_origin(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  std::string_view scheme;
  if (text.starts_with("https://")) scheme = "https://";
  else if (text.starts_with("http://")) scheme = "http://";
  else return std::nullopt;
  std::string_view authority = text.substr(scheme.size());
  // Trailing slashes are already gone, so a slash here means a path; the "@" refuses a user name
  // before the host.
  if (authority.empty() || authority.find_first_of("/?#@\\ \t\r\n\"'<>") != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  // In "[::1]" the last colon is part of the address, not a port separator; in "[::1]:8443" it
  // does precede the port.
  if (size_t colon = authority.rfind(':'); colon != std::string_view::npos && !authority.ends_with(']')) {
    if (!is_valid_port(authority.substr(colon + 1))) return std::nullopt;
    host = authority.substr(0, colon);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '[' || c == ']' || c == ':'))
      return std::nullopt;
  if (scheme == "http://" && !is_loopback_host(host)) return std::nullopt;
  std::string origin(scheme);
  for (char c : authority) origin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return origin;
}

Result<AppConfig> app_config_from_build(const EmbeddedUiFiles& files, const Environment& environment) {
  AppConfig config;
  config.environment_overrides = build::kEnvironmentOverrides;
  config.window.url = std::string(kAppStartUri);
  config.identity.version = build::kVersion;

  AccountService service = AccountService::from_environment(environment, config.environment_overrides);
  const std::string& account = service.base_url;
  config.test_ca_file = service.test_ca_file;
  auto account_origin = service_origin(account);
  if (!account_origin) return fail(fmt::format("The account service address is not a service origin: {}", account));
  // Test builds point the updater at a local HTTPS update service.
  std::string update = build::kUpdateServiceUrl;
  if (config.environment_overrides)
    if (auto url = environment.get("ULVARA_UPDATE_SERVICE_URL"); url && !url->empty()) update = *url;
  auto update_origin = service_origin(update);
  // service_origin lets plain http through for loopback hosts; the updater does not, not even with
  // an override.
  if (!update_origin || !update_origin->starts_with("https://"))
    return fail(fmt::format("The update service address is not an HTTPS origin: {}", update));

  config.account_service_url = *account_origin;
  config.update_service_url = *update_origin;
  config.policy = TRY(fill_policy_placeholders(
      files.policy_template,
      {{"accountServiceUrl", config.account_service_url}, {"updateServiceUrl", config.update_service_url}}));
  // The origin never ends in a slash, so this joins with exactly one.
  config.updater.endpoint = config.update_service_url + "/latest.json";
  config.updater.public_key = build::kUpdatePublicKey;
  return config;
}

}  // namespace ulvara
