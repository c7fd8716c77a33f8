// The desktop shell: the main window with its web view serving the embedded page, the page
// bridge, application events, the tray, and the shell operations the page may call.
//
//   if (!TRY(claim_single_instance())) return 0;
//   int code = TRY(run_desktop_shell(context, app, dispatch, options));
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "platform/app_handle.h"
#include "platform/expected.h"
#include "shell/app_context.h"
#include "shell/bridge_router.h"

namespace ulvara::gtk {

struct ShellOptions {
  // Test builds only: let WebKitWebDriver drive the window.
  bool automation = false;
  // Test builds only: a FIFO whose lines ("show", "quit") activate the tray's items, since
  // there is no tray host under Xvfb (shell/automation.h).
  std::optional<Path> tray_control;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Sets what the web view's processes read from the environment at their start (the allocator's
// setting of shell/web_process_tunables.h). Call it first in main, while no other thread runs;
// the programs the launcher starts itself (games) get the environment the launcher was given.
void prepare_web_process_environment();

// The program runs once per desktop session, as the application com.ulvara.launcher. Opens the
// display and claims that name: answers false when a launcher already holds it, which was asked
// to show and raise its window; this start then ends with 0.
Result<bool> claim_single_instance();

// Builds the native command handler once the shell's event sink exists, so that command
// bodies emit their events (from any thread) to the page.
using CommandHandlerFactory = std::function<CommandHandler(EventSink& page_events)>;

// Runs until the program is asked to end; answers the exit code, or the failure that stopped it.
Result<int> run_desktop_shell(const AppContext& context, AppHandle& app, const CommandHandlerFactory& make_commands,
                              ShellOptions options);

}  // namespace ulvara::gtk
