#include "shell/commands/command_groups.h"
#include "shell/frontend_log.h"
#include "shell/pc_shutdown.h"

namespace ulvara {

void add_shell_commands(CommandTable& table) {
  // A log line: written when the page reports it, never behind a copy.
  table.push_back({"log_frontend_error", {text_argument("message")},
                   [](const CommandContext&, const CommandArguments& a) {
                     log_frontend_error(a.text("message"));
                     return answer_null({});
                   },
                   CommandThread::window});
  // A cancel must reach the tool before the scheduled power-off, whatever copy is running.
  table.push_back({"schedule_pc_shutdown", {u32_argument("delayMinutes")},
                   [](const CommandContext& c, const CommandArguments& a) {
                     return answer_null(
                         schedule_pc_shutdown(*c.app.processes, c.app.shutdown_tool, a.u32("delayMinutes")));
                   },
                   CommandThread::shutdown});
  table.push_back({"cancel_pc_shutdown", {}, [](const CommandContext& c, const CommandArguments&) {
                     return answer_null(
                         cancel_pc_shutdown(*c.app.processes, *c.app.fs, c.app.shutdown_tool, c.app.shutdown_record));
                   },
                   CommandThread::shutdown});
}

}  // namespace ulvara
