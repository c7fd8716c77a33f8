#include "platform/app_handle.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/build_settings.h"

namespace ulvara {
namespace {

TEST(WindowsRunnerSetting, TheEnvironmentOverridesOnlyWithAnAbsolutePathInBuildsThatAllowIt) {
  struct Case {
    const char* value;  // nullptr: unset
    Path overridden;    // what a build with environment overrides answers
  };
  const Case cases[] = {
      {nullptr, kDefaultWindowsRunner},
      {"", kDefaultWindowsRunner},
      {"wine64", kDefaultWindowsRunner},  // never searched on PATH
      {"/opt/fake/runner", "/opt/fake/runner"},
  };
  for (const auto& c : cases) {
    if (c.value) ::setenv("ULVARA_WINDOWS_RUNNER", c.value, 1);
    else ::unsetenv("ULVARA_WINDOWS_RUNNER");
    Path expected = build::kEnvironmentOverrides ? c.overridden : Path(kDefaultWindowsRunner);
    EXPECT_EQ(windows_runner_setting(), expected) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(AppHandle{}.windows_runner, expected);
  }
  ::unsetenv("ULVARA_WINDOWS_RUNNER");
}

}  // namespace
}  // namespace ulvara
