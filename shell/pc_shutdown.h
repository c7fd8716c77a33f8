// Scheduling and withdrawing a power-off of the computer through the system's shutdown tool,
// which runs to its end with its output captured. The tool's cancel succeeds whether or not a
// power-off was scheduled, so the service manager's record of a scheduled one tells.
//
//   TRY(schedule_pc_shutdown(*app.processes, app.shutdown_tool, 5));
#pragma once

#include <cstdint>

#include "platform/expected.h"
#include "platform/processes.h"

namespace ulvara {

inline constexpr const char* kShutdownComment = "ULVARA downloads completed.";

// Command bodies.
Status schedule_pc_shutdown(Processes& processes, const Path& tool, uint32_t delay_minutes);
Status cancel_pc_shutdown(Processes& processes, FileSystem& fs, const Path& tool, const Path& record);

}  // namespace ulvara
