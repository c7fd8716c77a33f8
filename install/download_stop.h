// The stop requests of a running download as the task sees them: cancel wins over pause.
#pragma once

#include <optional>

#include "install/download_control.h"

namespace ulvara {

enum class DownloadStop { paused, cancelled };

inline std::optional<DownloadStop> requested_stop(const DownloadControl& control) {
  if (control.cancelled.load()) return DownloadStop::cancelled;
  if (control.paused.load()) return DownloadStop::paused;
  return std::nullopt;
}

inline constexpr const char* kDownloadPausedText = "Download paused.";
inline constexpr const char* kDownloadCancelledText = "Download cancelled.";

}  // namespace ulvara
