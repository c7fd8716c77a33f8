// The program's entry: the log first, then the claim of the one instance per desktop session
// (a second start shows the first one's window and ends with 0), then the application context on a thread with an 8 MiB
// stack, then the desktop shell until the tray's Quit or a self-update ends it (exit 0).
// Exit 1 when running the shell fails, 101 when the context cannot be built.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "install/download_manager.h"
#include "platform/app_handle.h"
#include "platform/build_settings.h"
#include "platform/stack_thread.h"
#include "shell/app_context.h"
#include "shell/automation.h"
#include "shell/command_dispatcher.h"
#include "shell/command_table.h"
#include "shell/gtk/desktop_shell.h"
#include "shell/logging.h"
#include "shell/startup_recovery.h"

namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;
// How long Quit waits for a session or shutdown command the page asked for just before.
constexpr std::chrono::milliseconds kShortLinesAtExit{2000};

// Ends the process at once with the code: a Quit must not wait for a download still running
// on a task thread. Every log line is already flushed as it is written.
[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ulvara;
  gtk::prepare_web_process_environment();
  AutomationOptions automation = automation_options(argc, argv);
  gtk::ShellOptions options{.automation = automation.automation, .tray_control = automation.tray_control};

  AppHandle app = AppHandle::from_environment();
  if (auto logging = configure_logging({.folder = app.folders.logs}); !logging)
    std::fprintf(stderr, "%s\n", logging.error().c_str());
  if (auto caught = install_fatal_signal_log(); !caught) log_warning(caught.error());
  // One launcher per desktop session: a second start shows the first one's window and ends
  // before it touches the data folder.
  auto first = gtk::claim_single_instance();
  if (!first) {
    log_error(fmt::format("ULVARA Launcher runtime failed: {}", first.error()));
    end_process(1);
  }
  if (!*first) {
    log_info("ULVARA Launcher is already running: its window was shown.");
    end_process(0);
  }
  // What a killed folder operation left is finished or undone beside the start-up, not before
  // the window: deleting a large leftover may take a while, and folder commands wait for it.
  start_folder_recovery_beside_startup(app).detach();

  std::optional<Result<AppContext>> context;
  auto thread = run_on_stack_thread(kContextStackBytes, "app-context",
                                    [&] { context = build_app_context(embedded_ui_files(), real_environment()); });
  if (!thread) {
    std::fprintf(stderr, "%s\n", thread.error().c_str());
    return 101;
  }
  if (!context || !*context) {
    std::fprintf(stderr, "Building the application context failed: %s\n",
                 context ? (*context).error().c_str() : "no context");
    return 101;
  }

  // Packages come from the service the page talks to.
  app.account_service = {(**context).config.account_service_url, (**context).config.test_ca_file};
  // The one shared download state, created before the event loop and kept until the process ends.
  DownloadManager downloads;

  // The dispatcher lives until the process ends; its bodies emit events through the shell.
  std::unique_ptr<CommandDispatcher> dispatcher;
  auto make_commands = [&](EventSink& page_events) -> CommandHandler {
    app.events = &page_events;
    CommandContext command_context{app};
    command_context.download_manager = &downloads;
    dispatcher = std::make_unique<CommandDispatcher>(std::move(command_context));
    return [commands = dispatcher.get()](CommandCall call) { return commands->dispatch_command(std::move(call)); };
  };
  auto code = gtk::run_desktop_shell(**context, app, make_commands, options);
  // A copy still running on the command thread is not waited for: the folder operations
  // survive being cut short.
  if (dispatcher) dispatcher->finish_short_lines(kShortLinesAtExit);
  if (!code) {
    log_error(fmt::format("ULVARA Launcher runtime failed: {}", code.error()));
    end_process(1);
  }
  end_process(*code);
}
