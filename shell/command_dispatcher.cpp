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

TaskPool& CommandDispatcher::line(CommandThread thread) {
  switch (thread) {
    case CommandThread::commands: return commands_;
    case CommandThread::session: return session_;
    case CommandThread::shutdown: return shutdown_;
    case CommandThread::task:
    case CommandThread::window: break;
  }
  return tasks_;
}

bool CommandDispatcher::dispatch_command(CommandCall call) {
  const CommandRow* row = find_row(call.name);
  if (!row) return false;
  AnswerOnce answer(call.name, std::move(call.answer));
  if (row->thread == CommandThread::window) {
    run_command(*row, context_, call.arguments, answer);
    return true;
  }
  try {
    line(row->thread).submit([this, row, arguments = std::move(call.arguments), answer = std::move(answer)]() mutable {
      run_command(*row, context_, arguments, answer);
    });
  } catch (const std::exception& error) {
    // The unstarted call has already been refused.
    log_error(fmt::format("Could not start a thread for {}: {}", row->name, error.what()));
  }
  return true;
}

bool CommandDispatcher::finish_short_lines(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool session_done = session_.wait_until_done(deadline);
  return shutdown_.wait_until_done(deadline) && session_done;
}

}  // namespace ulvara
