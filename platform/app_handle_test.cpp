#include "platform/app_handle.h"

#include <gtest/gtest.h>

#include <cstdlib>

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
    Path expected = build::kEnvironmentOverrides ? c.overridden : built_in;
    EXPECT_EQ(configured_windows_runner(), expected) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(AppHandle::from_environment().windows_runner, expected);
    EXPECT_EQ(AppHandle{}.windows_runner, built_in);  // a handle built by hand never reads the environment
  }
  ::unsetenv("ULVARA_WINDOWS_RUNNER");
}

}  // namespace
}  // namespace ulvara
