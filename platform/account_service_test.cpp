#include "platform/account_service.h"

#include <gtest/gtest.h>

#include "platform/build_settings.h"

namespace ulvara {
namespace {

TEST(AccountService, TheEnvironmentReplacesTheBuildsAddressOnlyWhenTheBuildAllowsIt) {
  struct Case {
    bool allowed;
    const char* url;
    const char* ca;
    std::string expected_url;
    std::optional<Path> expected_ca;
  };
  const std::string built = build::kAccountServiceUrl;
  const Case cases[] = {
      {true, "http://127.0.0.1:4100", "/tmp/ca.pem", "http://127.0.0.1:4100", Path("/tmp/ca.pem")},
      {true, "http://127.0.0.1:4100//", nullptr, "http://127.0.0.1:4100", std::nullopt},
      {true, nullptr, nullptr, built, std::nullopt},
      {true, "", "", built, std::nullopt},
      {false, "http://127.0.0.1:4100", "/tmp/ca.pem", built, std::nullopt},
  };
  for (const auto& c : cases) {
    AccountService service = AccountService::resolve(c.allowed, c.url, c.ca);
    EXPECT_EQ(service.base_url, c.expected_url) << (c.url ? c.url : "(unset)");
    EXPECT_EQ(service.test_ca_file, c.expected_ca) << (c.ca ? c.ca : "(unset)");
  }
}

}  // namespace
}  // namespace ulvara
