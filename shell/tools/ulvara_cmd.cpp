// ulvara-cmd NAME ['JSON-ARGS']: runs one native command through the program's dispatcher,
// with the program's data folders, and no window. The answer's JSON goes to standard output
// (exit 0); a refusal or failure text goes to standard error (exit 1).
#include <fmt/format.h>

#include <cstdio>
#include <future>
#include <string_view>
#include <nlohmann/json.hpp>
#include <string>

#include "install/download_manager.h"
#include "records/json_reader.h"
#include "shell/command_dispatcher.h"
#include "shell/logging.h"
#include "shell/startup_recovery.h"

namespace {

// The arguments' JSON; when they are none, why, by the position of the fault: never their
// text, which may hold a token or a password.
ulvara::Result<nlohmann::json> parse_arguments(std::string_view text) {
  constexpr std::string_view kPrefix = "The arguments are not valid JSON: ";
  if (auto checked = ulvara::JsonTextReader(text).check_document(); !checked)
    return ulvara::fail(fmt::format("{}{}", kPrefix, checked.error().text()));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    return ulvara::fail(fmt::format("{}invalid text at byte {}", kPrefix, error.byte));
  }
}

int print_failure(const std::string& text) {
  fmt::print(stderr, "{}\n", text);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ulvara;
  if (argc < 2 || argc > 3) {
    fmt::print(stderr, "usage: ulvara-cmd NAME ['JSON-ARGS']\n");
    return 2;
  }
  std::string name = argv[1];
  nlohmann::json arguments = nlohmann::json::object();
  if (argc == 3) {
    auto parsed = parse_arguments(argv[2]);
    if (!parsed) return print_failure(parsed.error());
    arguments = std::move(*parsed);
  }

  AppHandle app = AppHandle::from_environment();
  // Standard output carries the answer alone; log lines go to the log file.
  if (auto logging = configure_logging({.folder = app.folders.logs, .console = ConsoleOutput::none}); !logging)
    fmt::print(stderr, "{}\n", logging.error());
  install_log_panic_hook();
  if (auto caught = install_fatal_signal_log(); !caught) log_warning(caught.error());
  // What a killed folder operation left is finished or undone before any command runs.
  recover_folders_at_start(app);

  std::promise<CommandAnswer> answered;
  std::future<CommandAnswer> answer = answered.get_future();
  // Nothing downloads in this process, but cancel still removes a paused download's files.
  DownloadManager downloads;
  CommandContext context{app};
  context.download_manager = &downloads;
  CommandDispatcher dispatcher(std::move(context));
  bool handled = dispatcher.dispatch_command(
      CommandCall{name, std::move(arguments), [&answered](CommandAnswer a) { answered.set_value(std::move(a)); }});
  if (!handled) return print_failure(unknown_command_text(name));

  CommandAnswer result = answer.get();
  if (!result) return print_failure(result.error());
  fmt::print("{}\n", *result);
  return 0;
}
