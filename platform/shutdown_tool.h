// The system's power-off scheduler: which program runs and with which arguments. The path is
// a build setting (see build_settings.h); development and test builds may point it elsewhere
// with ULVARA_SHUTDOWN_TOOL, which the test suite always does.
//
//   ProcessSpec spec = shutdown_schedule_spec(app.shutdown_tool, 5, "Downloads done.");
//   ProcessOutput out = TRY(app.processes->run(spec));
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/processes.h"

namespace ulvara {

// The configured tool: the environment override when the build allows it and it names an
// absolute path, else the built-in path.
Path configured_shutdown_tool();
// The configured record of a scheduled power-off, the same way (ULVARA_SHUTDOWN_RECORD).
Path configured_shutdown_record();

// Power off after `minutes`, showing `comment` to logged-in users.
ProcessSpec shutdown_schedule_spec(const Path& tool, uint32_t minutes, std::string_view comment);
// Withdraw a pending power-off.
ProcessSpec shutdown_cancel_spec(const Path& tool);

}  // namespace ulvara
