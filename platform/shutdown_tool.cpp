/*
 * Resolves where the power-off tool and its record live, and builds the argument lists that
 * schedule or withdraw a power-off for the caller to run.
 */
#include "platform/shutdown_tool.h"

#include <cstdlib>
#include <string>

#include "platform/build_settings.h"

namespace ulvara {

namespace {

Path configured(const char* variable, const char* built_in) {
  if constexpr (build::kEnvironmentOverrides) {
    // A relative override counts as unset, so an override never depends on the current working
    // directory.
    if (const char* value = std::getenv(variable); value && Path(value).is_absolute()) return Path(value);
  }
  return Path(built_in);
}

}  // namespace

Path configured_shutdown_tool() { return configured("ULVARA_SHUTDOWN_TOOL", build::kShutdownTool); }

Path configured_shutdown_record() { return configured("ULVARA_SHUTDOWN_RECORD", build::kShutdownRecord); }

ProcessSpec shutdown_schedule_spec(const Path& tool, uint32_t minutes, std::string_view comment) {
  return ProcessSpec{.program = tool, .arguments = {"-P", "+" + std::to_string(minutes), std::string(comment)}};
}

ProcessSpec shutdown_cancel_spec(const Path& tool) { return ProcessSpec{.program = tool, .arguments = {"-c"}}; }

}  // namespace ulvara
