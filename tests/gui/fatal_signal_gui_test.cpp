// A crash of the running window leaves its trace: a real fault on the window's thread, after
// the web view started (its script engine has put its own SIGSEGV handler in front of ours),
// writes the log's fatal-signal line with a backtrace, and the launcher still dies of the signal.
// Run by scripts/test-gui.
#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "tests/gui/gui_support.h"

namespace {

using namespace ulvara::gui;

TEST(FatalSignalGui, AFaultInTheRunningWindowLeavesItsLineWithABacktrace) {
  fs::path output = fs::path(required_environment("ULVARA_GUI_OUTPUT")) / "fatal-signal";
  fs::remove_all(output);
  auto environment = private_home_environment(output / "home");
  environment.emplace_back("ULVARA_UPDATE_SERVICE_URL", "https://127.0.0.1:1");
  DevService service({.folder = output / "devservice"});
  LauncherSession launcher(
      {.output_name = "fatal-signal/launcher", .account_service = service.url(), .environment = environment});
  ASSERT_TRUE(wait_until([&] { return launcher.log().find("First native call of the page answered") != std::string::npos; }, 60s))
      << launcher.log();

  launcher.tray("fault");
  ASSERT_TRUE(wait_until([&] { return launcher.exit_code().has_value(); }, 60s)) << launcher.log();
  EXPECT_EQ(launcher.exit_code(), 128 + SIGSEGV);
  std::string log = launcher.log();
  const std::regex line(R"(\[ERROR\]\[ulvara_launcher\] ULVARA Launcher stopped on a fatal signal: SIGSEGV \(invalid )"
                        R"(memory access at 0x0\); backtrace: [^\n]*ulvara-launcher\(\+0x[0-9a-f]+\)\[0x[0-9a-f]+\][^\n]*\n)");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
}

}  // namespace
