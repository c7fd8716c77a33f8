/*
 * Reads the two harness arguments and cuts the control's byte stream into lines. Parsing keeps no
 * state, while the line splitter carries an unfinished or overlong line from one feed to the next.
 */
#include "shell/automation.h"

namespace ulvara {
namespace {

constexpr std::string_view kAutomationFlag = "--automation";
constexpr std::string_view kTrayControlFlag = "--tray-control=";
constexpr size_t kLongestLine = 64;

}  // namespace

AutomationOptions automation_options(int argc, const char* const* argv, bool overrides_allowed) {
  AutomationOptions options;
  if (!overrides_allowed) return options;
  std::optional<Path> tray_control;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == kAutomationFlag) options.automation = true;
    if (argument.starts_with(kTrayControlFlag)) {
      Path path(argument.substr(kTrayControlFlag.size()));
      if (path.is_absolute()) tray_control = path;
    }
  }
  // Decided after the loop, so the two arguments work in either order.
  if (options.automation) options.tray_control = tray_control;
  return options;
}

std::vector<std::string> TrayControlLines::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (c == '\n') {
      if (!dropping_) lines.push_back(std::move(pending_));
      pending_.clear();
      dropping_ = false;
      continue;
    }
    if (dropping_) continue;
    // A line of 64 bytes still passes; a 65th drops everything up to the next newline.
    if (pending_.size() == kLongestLine) {
      pending_.clear();
      dropping_ = true;
      continue;
    }
    pending_.push_back(c);
  }
  return lines;
}

}  // namespace ulvara
