#include "platform/account_service.h"

#include <cstdlib>

#include "platform/build_settings.h"

namespace ulvara {
namespace {

std::string without_trailing_slashes(std::string url) {
  while (url.ends_with('/')) url.pop_back();
  return url;
}

}  // namespace

AccountService AccountService::resolve(bool overrides_allowed, const char* url_variable, const char* ca_variable) {
  AccountService service{without_trailing_slashes(build::kAccountServiceUrl), std::nullopt};
  if (!overrides_allowed) return service;
  if (url_variable && *url_variable) service.base_url = without_trailing_slashes(url_variable);
  if (ca_variable && *ca_variable) service.test_ca_file = Path(ca_variable);
  return service;
}

AccountService AccountService::from_environment() {
  return resolve(build::kEnvironmentOverrides, std::getenv("ULVARA_ACCOUNT_SERVICE_URL"),
                 std::getenv("ULVARA_TEST_CA_FILE"));
}

}  // namespace ulvara
