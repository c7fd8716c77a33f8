// One native command call as the page (or ulvara-cmd) makes it: a name, a JSON object of
// named arguments, and a one-shot answer channel.
//
//   CommandCall call{"get_installed_games", nlohmann::json::object(), [](CommandAnswer a) { … }};
//   if (!dispatcher.dispatch_command(call)) refuse_unknown_command(call);
#pragma once

#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace ulvara {

// Success: the answer's compact JSON text. Failure: the message text the page shows.
using CommandAnswer = std::expected<std::string, std::string>;

// Called exactly once per handled call, possibly from a worker thread (install_game).
using AnswerChannel = std::function<void(CommandAnswer)>;

struct CommandCall {
  std::string name;
  nlohmann::json arguments;
  AnswerChannel answer;
};

}  // namespace ulvara
