// Serving one app:// request from the embedded files, as a pure function of the table, the
// settings and the nonce source: the page for unknown paths, a fresh style nonce per page, and
// the page's content security policy with that nonce and the script hashes (scripts carry the
// policy too, for the workers).
//
//   Result<ServedAsset> file = serve_app_request(assets, settings, "/library", random_nonce);
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.h"
#include "shell/content_policy.h"
#include "shell/embedded_files.h"

namespace ulvara {

struct ServingSettings {
  ContentPolicy policy;             // the configured policy, service URLs filled in
  std::string account_service_url;  // written into the page's ulvara-account-service meta element
};

struct ServedAsset {
  std::string path;  // the table key that answered
  std::string body;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // pages and scripts
};

// Percent-decodes a request path; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// The table key for a request path, before the fallbacks: "/" and "" give "/index.html".
std::string asset_key(std::string_view decoded_path);

std::string content_type_for(std::string_view path);

// A new random nonce (32 hexadecimal digits).
Result<std::string> random_nonce();

Result<ServedAsset> serve_app_request(const AssetProvider& assets, const ServingSettings& settings,
                                      std::string_view request_path,
                                      const std::function<Result<std::string>()>& new_nonce = random_nonce);

// The page with the content of `<meta name="ulvara-account-service" content="…">` replaced;
// a page without that element is returned unchanged.
std::string with_account_service_meta(std::string page, std::string_view url);

}  // namespace ulvara
