// The desktop shell with test commands in front of the program's dispatcher, for the GUI tests
// of the bridge's threading: answers and application events that come from worker threads, a
// call dropped without an answer, and a stand-in for a long copy that holds the command thread
// until the page releases it. Started by WebKitWebDriver like the launcher.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "install/download_manager.h"
#include "shell/app_context.h"
#include "shell/automation.h"
#include "shell/command_dispatcher.h"
#include "shell/gtk/desktop_shell.h"
#include "shell/logging.h"

namespace {

using namespace ulvara;

// The stand-in copy: `hold_command_thread` runs on the command thread until the window's
// thread runs `release_command_thread` (or a minute passes, so a failed test cannot hang);
// `command_thread_held` tells whether one is running now.
class CommandThreadHold {
 public:
  void add_rows(CommandTable& table) {
    table.push_back({"hold_command_thread", {}, [this](const CommandContext&, const CommandArguments&) {
                       std::unique_lock lock(mutex_);
                       held_ = true;
                       bool released = changed_.wait_for(lock, std::chrono::minutes(1), [this] { return released_; });
                       released_ = false;
                       held_ = false;
                       return CommandAnswer(released ? "\"released\"" : "\"timed out\"");
                     }});
    table.push_back({"command_thread_held", {},
                     [this](const CommandContext&, const CommandArguments&) {
                       std::lock_guard lock(mutex_);
                       return CommandAnswer(held_ ? "true" : "false");
                     },
                     CommandThread::window});
    table.push_back({"release_command_thread", {},
                     [this](const CommandContext&, const CommandArguments&) {
                       std::lock_guard lock(mutex_);
                       released_ = true;
                       changed_.notify_all();
                       return CommandAnswer("null");
                     },
                     CommandThread::window});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  bool held_ = false;
};

CommandHandler harness_commands(AppHandle& app, EventSink& events) {
  static DownloadManager downloads;
  static CommandThreadHold hold;
  CommandTable table = standard_command_table();
  hold.add_rows(table);
  app.events = &events;
  // Lives until the process ends, like the launcher's.
  auto* dispatcher = new CommandDispatcher(CommandContext{app, &downloads}, std::move(table));
  return [&events, dispatcher](CommandCall call) {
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
    return dispatcher->dispatch_command(std::move(call));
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
  auto commands = [&app](EventSink& events) { return harness_commands(app, events); };
  auto code = gtk::run_desktop_shell(*context, app, commands,
                                     {.automation = true, .tray_control = automation.tray_control});
  if (!code) {
    log_error(fmt::format("ULVARA Launcher runtime failed: {}", code.error()));
    return 1;
  }
  std::fflush(stdout);
  std::_Exit(*code);
}
