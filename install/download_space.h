// Whether the download and the installation that follows fit on their drives, decided
// before the first byte is received.
#pragma once

#include <cstdint>
#include <string>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

// Below this free space a package of unknown (zero) size is refused on either drive.
inline constexpr uint64_t kUnknownSizeFloor = 512ull * 1024 * 1024;

// Both folders resolve to places on one file system (the Linux stand-in for "same drive");
// a folder that cannot be resolved is on no known drive.
bool same_volume(FileSystem& fs, const Path& first, const Path& second);

struct DriveSpace {
  uint64_t download_free = 0;  // of the downloads folder's volume
  uint64_t install_free = 0;   // of the install root's volume
  bool same_drive = false;
};

// The decision alone: `existing` bytes of the `total` are in the part file already.
Status decide_download_space(const DriveSpace& space, uint64_t total, uint64_t existing);

// Refuses when the downloads folder cannot take the `total - existing` bytes still to come,
// or the install root's drive cannot take the extracted package (estimated as `total`).
Status check_download_space(FileSystem& fs, const Path& downloads_folder, const Path& install_root,
                            uint64_t total, uint64_t existing);

}  // namespace ulvara
