// The program's entry: builds the application context on a thread with an 8 MiB stack, then
// runs the desktop shell until the tray's Quit (exit 0) or a self-update (exit 0) ends it.
// Exit 1 when running the shell fails, 101 when the context cannot be built.
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/app_handle.h"
#include "platform/build_settings.h"
#include "platform/stack_thread.h"
#include "shell/app_context.h"
#include "shell/gtk/desktop_shell.h"

namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

// Only builds that allow environment overrides (development and test) honour the automation flag.
bool automation_requested(int argc, char** argv) {
  if (!ulvara::build::kEnvironmentOverrides) return false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ulvara;
  auto started = std::chrono::steady_clock::now();

  std::optional<Result<AppContext>> context;
  auto thread = run_on_stack_thread(kContextStackBytes, "app-context",
                                    [&] { context = build_app_context(embedded_ui_files(), process_environment); });
  if (!thread) {
    std::fprintf(stderr, "%s\n", thread.error().c_str());
    return 101;
  }
  if (!context || !*context) {
    std::fprintf(stderr, "Building the application context failed: %s\n",
                 context ? (*context).error().c_str() : "no context");
    return 101;
  }

  AppHandle app;
  app.folders = AppFolders::from_environment();
  // No dispatcher yet: every native command is refused as not found by the shell.
  CommandHandler commands = [](CommandCall) { return false; };
  auto code = gtk::run_desktop_shell(**context, app, commands,
                                     {.automation = automation_requested(argc, argv), .started = started});
  if (!code) {
    spdlog::error("ULVARA Launcher runtime failed: {}", code.error());
    return 1;
  }
  return *code;
}
