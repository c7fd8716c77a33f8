/*
 * Starts from the build's address and, when overrides are allowed, lets two environment variables
 * change the address and the certificate file independently; a variable that is set but empty
 * counts as unset.
 */
#include "platform/account_service.h"

#include "platform/build_settings.h"

namespace ulvara {
namespace {

std::string without_trailing_slashes(std::string url) {
  while (url.ends_with('/')) url.pop_back();
  return url;
}

}  // namespace

bool AccountService::build_allows_overrides() { return build::kEnvironmentOverrides; }

AccountService AccountService::from_environment(const Environment& environment, bool overrides_allowed) {
  AccountService service{without_trailing_slashes(build::kAccountServiceUrl), std::nullopt};
  if (!overrides_allowed) return service;
  if (auto url = environment.get("ULVARA_ACCOUNT_SERVICE_URL"); url && !url->empty())
    service.base_url = without_trailing_slashes(*url);
  if (auto ca = environment.get("ULVARA_TEST_CA_FILE"); ca && !ca->empty()) service.test_ca_file = Path(*ca);
  return service;
}

}  // namespace ulvara
