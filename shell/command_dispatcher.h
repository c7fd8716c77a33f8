// The one entry for native commands: picks the row by the call's exact name, reads its
// arguments, runs its body and answers the call. Only the brief rows run at once on the
// calling thread; the others run on the line their row names (the command thread for files
// and game folders) or as tasks, and answer through the same channel when they end.
//
//   CommandDispatcher dispatcher(CommandContext{AppHandle::from_environment()});
//   if (!dispatcher.dispatch_command(std::move(call))) refuse(unknown_command_text(name));
#pragma once

#include <chrono>
#include <cstddef>

#include "shell/command_call.h"
#include "shell/command_context.h"
#include "shell/command_table.h"
#include "shell/task_pool.h"

namespace ulvara {

class CommandDispatcher {
 public:
  // Enough for every download the page may run at once, and a little more.
  static constexpr size_t kTaskThreads = 8;

  explicit CommandDispatcher(CommandContext context, CommandTable table = standard_command_table(),
                             size_t task_threads = kTaskThreads);

  // True when the name is one of the table's commands: the call has been answered, or will be
  // when its line or task gets to it. False: nothing was answered or touched; the caller
  // refuses the call.
  bool dispatch_command(CommandCall call);

  // At exit: waits, up to the limit, for the session and shutdown lines to run what they hold,
  // so that a sign-out or a shutdown cancel asked for just before Quit still happens. Never
  // waits for the command thread or the tasks. True when nothing was left.
  bool finish_short_lines(std::chrono::milliseconds limit);

  const CommandContext& context() const { return context_; }

 private:
  const CommandRow* find_row(std::string_view name) const;
  TaskPool& line(CommandThread thread);

  CommandContext context_;
  CommandTable table_;
  // Last: destroyed first, while the context and table still exist.
  TaskPool tasks_;
  TaskPool commands_{1, ThreadPriority::background};  // a copy must not take the window's processor
  TaskPool session_{1};
  TaskPool shutdown_{1};
};

}  // namespace ulvara
