#include "shell/command_dispatcher.h"

#include <fmt/format.h>

#include <exception>

#include "shell/answer_once.h"
#include "shell/logging.h"

namespace ulvara {
namespace {

// Reads the arguments, runs the body and answers; an exception is logged and becomes the
// call's failure text instead of ending the process.
void run_command(const CommandRow& row, const CommandContext& context, const nlohmann::json& arguments,
                 AnswerOnce& answer) {
  std::string failure;
  try {
    auto values = read_command_arguments(row.name, row.arguments, arguments);
    if (!values) return answer(std::unexpected(std::move(values).error()));
    return answer(row.body(context, *values));
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown error";
  }
  log_error(fmt::format("Command {} failed with an internal error: {}", row.name, failure));
  answer(std::unexpected(fmt::format("The command {} failed with an internal error: {}", row.name, failure)));
}

}  // namespace

CommandDispatcher::CommandDispatcher(CommandContext context, CommandTable table, size_t task_threads)
    : context_(std::move(context)), table_(std::move(table)), tasks_(task_threads) {}

const CommandRow* CommandDispatcher::find_row(std::string_view name) const {
  for (const CommandRow& row : table_)
    if (row.name == name) return &row;
  return nullptr;
}

bool CommandDispatcher::dispatch_command(CommandCall call) {
  const CommandRow* row = find_row(call.name);
  if (!row) return false;
  AnswerOnce answer(call.name, std::move(call.answer));
  if (row->thread == CommandThread::task) {
    try {
      tasks_.submit([this, row, arguments = std::move(call.arguments), answer = std::move(answer)]() mutable {
        run_command(*row, context_, arguments, answer);
      });
    } catch (const std::exception& error) {
      // The unstarted task has already refused its call.
      log_error(fmt::format("Could not start a task for {}: {}", row->name, error.what()));
    }
    return true;
  }
  run_command(*row, context_, call.arguments, answer);
  return true;
}

}  // namespace ulvara
