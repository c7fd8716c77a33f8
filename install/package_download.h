// The download phase of installing a game: from the download settings to a part file that
// holds the whole package, resuming from an earlier attempt's part and progress files, with
// the shared speed limit, pause, cancel and progress events. The installation phase starts
// from the DownloadedPackage it answers.
//
//   DownloadedPackage package = TRY(download_game_package(app, *control, *manager.throttle, game));
#pragma once

#include <memory>
#include <string>

#include "install/download_control.h"
#include "install/download_files.h"
#include "install/download_throttle.h"
#include "install/downloaded_package.h"
#include "platform/app_handle.h"

namespace ulvara {

struct GameDownload {
  std::string slug;     // passed the identifier rule
  std::string title;    // passed on unchanged
  std::string version;  // passed the identifier rule
  std::string ticket;   // 1 to 4096 bytes
};

Result<DownloadedPackage> download_game_package(const AppHandle& app, const DownloadControl& control,
                                                DownloadThrottle& throttle, const GameDownload& game);

// Opens the part file without truncating it and places writing at `resume_offset`. A fresh
// download (offset 0) empties it, records 0 as progress and, when asked, reserves `total`
// bytes; a resumed part file longer than `total` is cut to it.
Result<std::unique_ptr<File>> open_part_file(FileSystem& fs, const DownloadFiles& files, uint64_t resume_offset,
                                             uint64_t total, bool preallocate);

}  // namespace ulvara
