/*
 * Checks how the application's configuration is put together from a policy template, the build's
 * constants and an environment. Each configuration test makes its inputs with the two helpers,
 * calls app_config_from_build and compares fields or the exact error text. The tests share no
 * state, since every call receives its own map of variables. Service addresses come out in the
 * normal form that service_origin gives, which the first test covers alone.
 */
#include "shell/app_config.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/build_settings.h"

namespace ulvara {
namespace {

TEST(ServiceOrigin, AcceptsHttpsOriginsAndLoopbackHttpOnly) {
  struct Case {
    const char* text;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://account.ulvara.example", "https://account.ulvara.example"},
      {"https://account.ulvara.example/", "https://account.ulvara.example"},
      {"https://Account.Ulvara.Example:8443", "https://account.ulvara.example:8443"},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"http://localhost:1420", "http://localhost:1420"},
      {"http://[::1]:9", "http://[::1]:9"},
      {"http://account.ulvara.example", std::nullopt},
      {"http://127.0.0.1.evil.example", std::nullopt},
      {"https://account.ulvara.example/api", std::nullopt},
      {"https://user@account.ulvara.example", std::nullopt},
      {"https://a.example:99999", std::nullopt},
      {"https://a.example\"><script>", std::nullopt},
      {"ftp://a.example", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(service_origin(c.text), c.origin) << c.text;
}

// Holds no files, only two directives; the names in braces are what the configuration replaces
// with the service origins.
EmbeddedUiFiles policy_only() {
  EmbeddedUiFiles files;
  files.policy_template = {{"default-src", {"'self'"}}, {"connect-src", {"{accountServiceUrl}", "{updateServiceUrl}"}}};
  return files;
}

MapEnvironment environment(std::map<std::string, std::string, std::less<>> values) {
  return MapEnvironment(std::move(values));
}

TEST(AppConfig, WindowIdentityAndPolicy) {
  EmbeddedUiFiles files = policy_only();
  auto config = app_config_from_build(files, environment({}));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->window.label, "main");
  EXPECT_EQ(config->window.title, "ULVARA Launcher");
  EXPECT_EQ(config->window.url, "app://ulvara/index.html");
  EXPECT_EQ((std::array{config->window.width, config->window.height, config->window.min_width, config->window.min_height}),
            (std::array{1360, 860, 960, 640}));
  EXPECT_EQ(config->identity.version, "0.1.26");
  EXPECT_EQ(config->identity.identifier, "com.ulvara.launcher");
  // The built-in constants pass through service_origin here too, so the comparison holds whichever
  // accepted spelling they use.
  EXPECT_EQ(config->account_service_url, *service_origin(build::kAccountServiceUrl));
  EXPECT_EQ(config->updater.endpoint, *service_origin(build::kUpdateServiceUrl) + "/latest.json");
  EXPECT_EQ(policy_text(config->policy), "default-src 'self'; connect-src " + config->account_service_url + " " +
                                             config->update_service_url);
}

// Test builds take the account service and a test CA from the environment; a bad address is
// a clear failure rather than a page that cannot reach anything.
TEST(AppConfig, EnvironmentOverridesInDevelopmentBuilds) {
  // Stops early, because the overrides below mean nothing in a build that ignores them.
  ASSERT_TRUE(build::kEnvironmentOverrides) << "the tests run on development builds";
  EmbeddedUiFiles files = policy_only();
  auto config = app_config_from_build(
      files, environment({{"ULVARA_ACCOUNT_SERVICE_URL", "http://127.0.0.1:41234/"}, {"ULVARA_TEST_CA_FILE", "/ca.pem"}}));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->account_service_url, "http://127.0.0.1:41234");
  EXPECT_EQ(config->test_ca_file, Path("/ca.pem"));
  // The space closing the searched text proves that the slash of the variable was dropped here as
  // well.
  EXPECT_NE(policy_text(config->policy).find("connect-src http://127.0.0.1:41234 "), std::string::npos);

  auto bad = app_config_from_build(files, environment({{"ULVARA_ACCOUNT_SERVICE_URL", "http://evil.example"}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "The account service address is not a service origin: http://evil.example");
}

// The update service may move to a local HTTPS service in test builds, never to plain HTTP.
TEST(AppConfig, UpdateServiceOverrideStaysHttps) {
  EmbeddedUiFiles files = policy_only();
  auto config = app_config_from_build(files, environment({{"ULVARA_UPDATE_SERVICE_URL", "https://127.0.0.1:41235/"}}));
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->updater.endpoint, "https://127.0.0.1:41235/latest.json");
  EXPECT_TRUE(policy_text(config->policy).ends_with(" https://127.0.0.1:41235"));

  // This loopback http address would do for the account service, but the update service demands
  // https even there.
  auto plain = app_config_from_build(files, environment({{"ULVARA_UPDATE_SERVICE_URL", "http://127.0.0.1:41235"}}));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), "The update service address is not an HTTPS origin: http://127.0.0.1:41235");
}

}  // namespace
}  // namespace ulvara
