// ulvara-cmd NAME ['JSON-ARGS']: runs one native command through the program's dispatcher,
// with the program's data folders, and no window. The answer's JSON goes to standard output
// (exit 0); a refusal or failure text goes to standard error (exit 1).
#include <fmt/format.h>

#include <cstdio>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/command_dispatcher.h"
#include "shell/logging.h"

namespace {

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
    try {
      arguments = nlohmann::json::parse(argv[2]);
    } catch (const nlohmann::json::parse_error& error) {
      return print_failure(fmt::format("The arguments are not valid JSON: {}", error.what()));
    }
  }

  AppHandle app = AppHandle::from_environment();
  // Standard output carries the answer alone; log lines go to the log file.
  if (auto logging = configure_logging({.folder = app.folders.logs, .console = ConsoleOutput::none}); !logging)
    fmt::print(stderr, "{}\n", logging.error());
  install_log_panic_hook();

  std::promise<CommandAnswer> answered;
  std::future<CommandAnswer> answer = answered.get_future();
  CommandDispatcher dispatcher(CommandContext{app});
  bool handled = dispatcher.dispatch_command(
      CommandCall{name, std::move(arguments), [&answered](CommandAnswer a) { answered.set_value(std::move(a)); }});
  if (!handled) return print_failure(unknown_command_text(name));

  CommandAnswer result = answer.get();
  if (!result) return print_failure(result.error());
  fmt::print("{}\n", *result);
  return 0;
}
