/*
 * Checks when the two arguments take effect and how lines are put together across reads.
 */
#include "shell/automation.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(AutomationOptions, OnlyTestBuildsHonourTheFlagsAndTheControlNeedsAutomation) {
  const char* both[] = {"launcher", "--automation", "--tray-control=/tmp/control"};
  AutomationOptions options = automation_options(3, both, true);
  EXPECT_TRUE(options.automation);
  EXPECT_EQ(options.tray_control, Path("/tmp/control"));

  options = automation_options(3, both, false);
  EXPECT_FALSE(options.automation);
  EXPECT_FALSE(options.tray_control);

  const char* control_only[] = {"launcher", "--tray-control=/tmp/control"};
  EXPECT_FALSE(automation_options(2, control_only, true).tray_control);

  // A relative path is ignored by itself; automation stays on.
  const char* relative[] = {"launcher", "--automation", "--tray-control=control"};
  options = automation_options(3, relative, true);
  EXPECT_TRUE(options.automation);
  EXPECT_FALSE(options.tray_control);
}

TEST(TrayControlLines, WholeLinesOnlyAcrossReads) {
  TrayControlLines lines;
  EXPECT_EQ(lines.feed("sh"), std::vector<std::string>{});
  EXPECT_EQ(lines.feed("ow\nquit\nsh"), (std::vector<std::string>{"show", "quit"}));
  // An empty line is delivered as an empty item, not skipped.
  EXPECT_EQ(lines.feed("ow\n\n"), (std::vector<std::string>{"show", ""}));
  // The 100 characters pass the limit of 64, so that line vanishes, and its newline ends the
  // dropping in time for "quit".
  EXPECT_EQ(lines.feed(std::string(100, 'x') + "\nquit\n"), std::vector<std::string>{"quit"});
}

}  // namespace
}  // namespace ulvara
