// The one entry for native commands: picks the row by the call's exact name, reads its
// arguments, runs its body and answers the call. Only the brief rows run at once on the
// calling thread; the others run on the line their row names (the command thread for files
// and game folders) or as tasks, and answer through the same channel when they end. The reads
// of the lists run on a line of their own once the command thread has run every call made
// before them, a copy still running excepted.
//
//   CommandDispatcher dispatcher(CommandContext{AppHandle::from_environment()});
//   if (!dispatcher.dispatch_command(std::move(call))) refuse(unknown_command_text(name));
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "shell/answer_once.h"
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
  ~CommandDispatcher();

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
  // How far the command thread has got, for the reads that must come after its earlier calls.
  struct CommandOrder {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t submitted = 0;  // calls given to the command thread
    uint64_t finished = 0;   // of them, ended (one at a time, in order)
    bool copy_running = false;
    bool closing = false;
  };

  const CommandRow* find_row(std::string_view name) const;
  TaskPool& line(CommandThread thread);
  void submit_to_commands(const CommandRow& row, nlohmann::json arguments, AnswerOnce answer);
  void submit_read(const CommandRow& row, nlohmann::json arguments, AnswerOnce answer);

  CommandContext context_;
  CommandTable table_;
  CommandOrder order_;
  // Last: destroyed first, while the context and table still exist.
  TaskPool tasks_;
  TaskPool commands_{1, ThreadPriority::background};  // a copy must not take the window's processor
  TaskPool reads_{1};
  TaskPool session_{1};
  TaskPool shutdown_{1};
};

}  // namespace ulvara
