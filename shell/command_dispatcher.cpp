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

CommandDispatcher::~CommandDispatcher() {
  // A read waiting for the command thread gives up: the calls it waits for are never run.
  {
    std::lock_guard lock(order_.mutex);
    order_.closing = true;
  }
  order_.changed.notify_all();
}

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
    case CommandThread::lists: return reads_;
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
    if (row->thread == CommandThread::commands) {
      submit_to_commands(*row, std::move(call.arguments), std::move(answer));
    } else if (row->thread == CommandThread::lists) {
      submit_read(*row, std::move(call.arguments), std::move(answer));
    } else {
      line(row->thread).submit([this, row, arguments = std::move(call.arguments), answer = std::move(answer)]() mutable {
        run_command(*row, context_, arguments, answer);
      });
    }
  } catch (const std::exception& error) {
    // The unstarted call has already been refused.
    log_error(fmt::format("Could not start a thread for {}: {}", row->name, error.what()));
  }
  return true;
}

void CommandDispatcher::submit_to_commands(const CommandRow& row, nlohmann::json arguments, AnswerOnce answer) {
  std::lock_guard lock(order_.mutex);  // counted only once it is queued
  commands_.submit([this, &row, arguments = std::move(arguments), answer = std::move(answer)]() mutable {
    {
      std::lock_guard started(order_.mutex);
      order_.copy_running = row.long_copy;
    }
    order_.changed.notify_all();
    run_command(row, context_, arguments, answer);
    {
      std::lock_guard ended(order_.mutex);
      order_.copy_running = false;
      ++order_.finished;
    }
    order_.changed.notify_all();
  });
  ++order_.submitted;
}

// A read answers what the calls made before it have committed: it waits for them, but not for
// a copy, which commits its change to the lists only at its end.
void CommandDispatcher::submit_read(const CommandRow& row, nlohmann::json arguments, AnswerOnce answer) {
  uint64_t ahead = 0;
  {
    std::lock_guard lock(order_.mutex);
    ahead = order_.submitted;
  }
  reads_.submit([this, &row, ahead, arguments = std::move(arguments), answer = std::move(answer)]() mutable {
    {
      std::unique_lock lock(order_.mutex);
      order_.changed.wait(lock, [&] {
        return order_.closing || order_.finished >= ahead || (order_.finished + 1 == ahead && order_.copy_running);
      });
      if (order_.closing) return;  // refused by the answer's guard
    }
    run_command(row, context_, arguments, answer);
  });
}

bool CommandDispatcher::finish_short_lines(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool session_done = session_.wait_until_done(deadline);
  return shutdown_.wait_until_done(deadline) && session_done;
}

}  // namespace ulvara
