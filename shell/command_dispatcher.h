// The one entry for native commands: picks the row by the call's exact name, reads its
// arguments, runs its body and answers the call. Task rows run on the dispatcher's own
// worker threads and answer through the same channel when they end.
//
//   CommandDispatcher dispatcher(CommandContext{AppHandle::from_environment()});
//   if (!dispatcher.dispatch_command(std::move(call))) refuse(unknown_command_text(name));
#pragma once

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

  // True when the name is one of the table's commands: the call has been answered, or its
  // task will answer it. False: nothing was answered or touched; the caller refuses the call.
  bool dispatch_command(CommandCall call);

  const CommandContext& context() const { return context_; }

 private:
  const CommandRow* find_row(std::string_view name) const;

  CommandContext context_;
  CommandTable table_;
  TaskPool tasks_;  // last: destroyed first, while the context and table still exist
};

}  // namespace ulvara
