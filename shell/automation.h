// What test builds let a test harness drive from outside: WebKitWebDriver controls the window
// (`--automation`), and the tray's menu items are activated through a FIFO named by
// `--tray-control=PATH`, one item id per line ("show", "quit"), since Xvfb has no tray host.
// No signal is used for this: WebKit suspends the threads of its JavaScript engine with SIGUSR1
// for garbage collection, and a handler of ours on it froze the window.
//
//   AutomationOptions options = automation_options(argc, argv);
//   for (const auto& item : lines.feed(bytes_read)) activate(item);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/build_settings.h"
#include "platform/file_system.h"

namespace ulvara {

struct AutomationOptions {
  bool automation = false;
  std::optional<Path> tray_control;  // an absolute path; only with `automation`
};

// Release builds (no environment overrides) honour neither argument.
AutomationOptions automation_options(int argc, const char* const* argv,
                                     bool overrides_allowed = build::kEnvironmentOverrides);

// Splits what was read from the tray control into whole lines, keeping an unfinished one for
// the next read. A line longer than a menu id could be is dropped.
class TrayControlLines {
 public:
  std::vector<std::string> feed(std::string_view bytes);

 private:
  std::string pending_;
  bool dropping_ = false;
};

}  // namespace ulvara
