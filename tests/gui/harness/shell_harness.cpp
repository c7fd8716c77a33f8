// The desktop shell with a test command handler instead of the dispatcher, for the GUI tests
// of the bridge's threading: answers and application events that come from worker threads,
// and a call dropped without an answer. Started by WebKitWebDriver like the launcher.
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "shell/app_context.h"
#include "shell/automation.h"
#include "shell/gtk/desktop_shell.h"
#include "shell/logging.h"

namespace {

using namespace ulvara;

CommandHandler harness_commands(EventSink& events) {
  return [&events](CommandCall call) {
    if (call.name == "emit_progress") {
      int count = call.arguments.value("count", 0);
      // Events and the answer both come from a worker thread, as an install task's do.
      std::thread([&events, count, answer = std::move(call.answer)] {
        for (int i = 1; i <= count; ++i)
          events.emit("game-download-progress",
                      fmt::format(R"({{"slug":"harness","status":"Downloading","downloaded":{},"total":{}}})", i, count));
        events.emit("not-listened-event", "{}");
        answer(CommandAnswer(fmt::format("{}", count)));
      }).detach();
      return true;
    }
    if (call.name == "drop_answer") return true;  // the call's channel is destroyed unanswered
    return false;
  };
}

}  // namespace

int main(int argc, char** argv) {
  configure_logging({});
  auto context = build_app_context(embedded_ui_files(), real_environment());
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 101;
  }
  AppHandle app = AppHandle::from_environment();
  AutomationOptions automation = automation_options(argc, argv, /*overrides_allowed=*/true);
  auto code = gtk::run_desktop_shell(*context, app, harness_commands,
                                     {.automation = true, .tray_control = automation.tray_control});
  if (!code) {
    log_error(fmt::format("ULVARA Launcher runtime failed: {}", code.error()));
    return 1;
  }
  std::fflush(stdout);
  std::_Exit(*code);
}
