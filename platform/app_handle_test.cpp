/*
 * Checks two lookups with a table each: the runner through the process's real environment, the
 * folders through an in-memory one. The first test changes a real variable, so it sets or unsets
 * it before each case and removes it at the end.
 */
#include "platform/app_handle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/build_settings.h"

namespace ulvara {
namespace {

TEST(WindowsRunnerSetting, TheEnvironmentOverridesOnlyWithAnAbsolutePathInBuildsThatAllowIt) {
  const Path built_in = build::kWindowsRunner;
  struct Case {
    const char* value;  // nullptr: unset
    Path overridden;    // what a build with environment overrides answers
  };
  const Case cases[] = {
      {nullptr, built_in},
      {"", built_in},
      {"wine64", built_in},  // never searched on PATH
      {"/opt/fake/runner", "/opt/fake/runner"},
  };
  for (const auto& c : cases) {
    if (c.value) ::setenv("ULVARA_WINDOWS_RUNNER", c.value, 1);
    else ::unsetenv("ULVARA_WINDOWS_RUNNER");
    // Lets one table serve both kinds of build: "/opt/fake/runner" is expected only where
    // overrides are on, the built-in path elsewhere.
    Path expected = build::kEnvironmentOverrides ? c.overridden : built_in;
    EXPECT_EQ(configured_windows_runner(), expected) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(AppHandle::from_environment().windows_runner, expected);
    EXPECT_EQ(AppHandle{}.windows_runner, built_in);  // a handle built by hand never reads the environment
  }
  ::unsetenv("ULVARA_WINDOWS_RUNNER");
}

TEST(AppFolders, DataAndLogsLiveUnderTheDataHomeNeverTheConfigHome) {
  struct Case {
    std::map<std::string, std::string, std::less<>> variables;
    std::optional<Path> data;
  };
  // An empty or relative XDG_DATA_HOME falls back to HOME; with no absolute HOME either, there is
  // no folder at all. XDG_CONFIG_HOME is set in some cases to show that it has no influence.
  const Case cases[] = {
      {{{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}, Path("/d/com.ulvara.launcher")},
      {{{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}, Path("/h/.local/share/com.ulvara.launcher")},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, Path("/h/.local/share/com.ulvara.launcher")},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/h"}}, Path("/h/.local/share/com.ulvara.launcher")},
      {{{"XDG_CONFIG_HOME", "/c"}}, std::nullopt},
      {{{"HOME", "relative"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    AppFolders folders = AppFolders::from_environment(MapEnvironment(c.variables));
    EXPECT_EQ(folders.data, c.data) << (c.data ? c.data->string() : "(none)");
    EXPECT_EQ(folders.logs, c.data ? std::optional<Path>(*c.data / "logs") : std::nullopt);
  }
}

}  // namespace
}  // namespace ulvara
