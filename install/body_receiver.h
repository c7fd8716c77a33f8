// The receiving loop of a package download: each piece of the reply body is held by the
// shared throttle, written at its offset in the part file, counted, and reported; the
// progress file follows every 256 KiB. Pause and cancel are looked at before every wait for
// data (every 50 ms while the network is silent), during throttle waits and before every
// write.
//
//   TRY(receive_package_body(job, *reply.reply, std::move(part_file)));
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "install/download_control.h"
#include "install/download_files.h"
#include "install/download_throttle.h"
#include "platform/app_handle.h"
#include "platform/body_source.h"

namespace ulvara {

inline constexpr uint64_t kProgressSaveBytes = 256 * 1024;
inline constexpr uint64_t kProgressReportBytes = 256 * 1024;
inline constexpr auto kProgressReportInterval = std::chrono::milliseconds(500);

struct ReceiveJob {
  const AppHandle& app;
  const DownloadControl& control;
  DownloadThrottle& throttle;
  std::optional<double> limit;  // bytes per second; none = unlimited
  std::string_view slug;
  const DownloadFiles& files;
  uint64_t resume_offset = 0;   // bytes already in the part file; writing goes on here
  uint64_t total = 0;
};

// Receives the body into `part_file` (positioned at the resume offset) until it ends with the
// whole package, and answers the SHA-256 of the part file's bytes. Ends with "Download paused." or "Download cancelled." after handling the
// request, or with the failure's text; the files are then as the loop leaves them: kept on a
// pause or a failure (progress as last saved), deleted on a cancel or an oversized package.
Result<std::string> receive_package_body(const ReceiveJob& job, BodySource& body, std::unique_ptr<File> part_file);

}  // namespace ulvara
