#include "shell/pc_shutdown.h"

#include "platform/shutdown_tool.h"
#include "platform/utf8.h"

namespace ulvara {

Status schedule_pc_shutdown(Processes& processes, const Path& tool, uint32_t delay_minutes) {
  if (delay_minutes < 1 || delay_minutes > 180) return fail("Shutdown delay must be between 1 and 180 minutes.");
  auto ran = processes.run(shutdown_schedule_spec(tool, delay_minutes, kShutdownComment));
  if (!ran) return fail("Could not start the system shutdown: " + ran.error().message());
  if (ran->exit_code == 0) return {};
  // The tool's own words, in the system's language; empty when it wrote nothing.
  return fail(utf8_lossy(ran->standard_error));
}

Status cancel_pc_shutdown(Processes& processes, FileSystem& fs, const Path& tool, const Path& record) {
  constexpr const char* kNothingPending = "No pending shutdown could be cancelled.";
  // Without the record nothing is scheduled; a record that cannot be examined leaves it to the tool.
  if (auto scheduled = fs.link_status(record); !scheduled && scheduled.error().not_found()) return fail(kNothingPending);
  auto ran = processes.run(shutdown_cancel_spec(tool));
  if (!ran) return fail("Could not cancel the system shutdown: " + ran.error().message());
  if (ran->exit_code != 0) return fail(kNothingPending);
  return {};
}

}  // namespace ulvara
