#include "platform/shutdown_tool.h"

#include <cstdlib>
#include <string>

#include "platform/build_settings.h"

namespace ulvara {

Path configured_shutdown_tool() {
  if constexpr (build::kEnvironmentOverrides) {
    if (const char* value = std::getenv("ULVARA_SHUTDOWN_TOOL"); value && Path(value).is_absolute())
      return Path(value);
  }
  return Path(build::kShutdownTool);
}

ProcessSpec shutdown_schedule_spec(const Path& tool, uint32_t minutes, std::string_view comment) {
  return ProcessSpec{.program = tool, .arguments = {"-P", "+" + std::to_string(minutes), std::string(comment)}};
}

ProcessSpec shutdown_cancel_spec(const Path& tool) { return ProcessSpec{.program = tool, .arguments = {"-c"}}; }

}  // namespace ulvara
