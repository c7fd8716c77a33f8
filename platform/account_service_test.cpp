/*
 * Runs one table of cases through from_environment, each with a fresh in-memory environment, and
 * passes the permission explicitly so that both answers are covered whatever the build allows.
 */
#include "platform/account_service.h"

#include <gtest/gtest.h>

#include "platform/build_settings.h"

namespace ulvara {
namespace {

TEST(AccountService, TheEnvironmentReplacesTheBuildsAddressOnlyWhenTheBuildAllowsIt) {
  struct Case {
    bool allowed;
    std::optional<std::string> url;
    std::optional<std::string> ca;
    std::string expected_url;
    std::optional<Path> expected_ca;
  };
  // Compared as it stands, so the cases expecting it hold only while the build setting has no
  // trailing slash.
  const std::string built = build::kAccountServiceUrl;
  const Case cases[] = {
      {true, "http://127.0.0.1:4100", "/tmp/ca.pem", "http://127.0.0.1:4100", Path("/tmp/ca.pem")},
      {true, "http://127.0.0.1:4100//", std::nullopt, "http://127.0.0.1:4100", std::nullopt},
      {true, std::nullopt, std::nullopt, built, std::nullopt},
      {true, "", "", built, std::nullopt},
      {false, "http://127.0.0.1:4100", "/tmp/ca.pem", built, std::nullopt},
  };
  for (const auto& c : cases) {
    MapEnvironment environment;
    // An empty optional leaves the variable unset, which is a different input from the fourth
    // case's empty string.
    if (c.url) environment.set("ULVARA_ACCOUNT_SERVICE_URL", *c.url);
    if (c.ca) environment.set("ULVARA_TEST_CA_FILE", *c.ca);
    AccountService service = AccountService::from_environment(environment, c.allowed);
    EXPECT_EQ(service.base_url, c.expected_url) << c.url.value_or("(unset)");
    EXPECT_EQ(service.test_ca_file, c.expected_ca) << c.ca.value_or("(unset)");
  }
}

}  // namespace
}  // namespace ulvara
