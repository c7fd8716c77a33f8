/*
 * Measures the free space of both folders and decides whether a download and its installation fit.
 * check_download_space gathers the figures and hands them to decide_download_space, which touches
 * no disk and so can be tried with plain numbers. A failed measurement refuses the download with
 * its own text.
 */
#include "install/download_space.h"

#include <fmt/format.h>

#include <algorithm>

#include "install/byte_counts.h"
#include "records/size_text.h"

namespace ulvara {

bool same_volume(FileSystem& fs, const Path& first, const Path& second) {
  auto device_of = [&](const Path& folder) -> std::optional<dev_t> {
    auto resolved = fs.canonical(folder);
    if (!resolved) return std::nullopt;
    auto status = fs.status(*resolved);
    if (!status) return std::nullopt;
    return status->device;
  };
  auto a = device_of(first);
  auto b = device_of(second);
  // Both must have a value: two empty optionals compare equal, and two unresolved folders would
  // otherwise count as one volume.
  return a && b && *a == *b;
}

Status decide_download_space(const DriveSpace& space, uint64_t total, uint64_t existing) {
  // The min keeps the unsigned subtraction from wrapping: with a total of 100 and 130 bytes
  // present, 0 remain.
  uint64_t remaining = total - std::min(existing, total);
  if (total == 0) {
    // Exactly 512 MiB free is enough; one byte less on either side is refused.
    if (space.download_free < kUnknownSizeFloor || space.install_free < kUnknownSizeFloor)
      return fail("Not enough free space on the download or installation drive.");
    return {};
  }
  if (space.same_drive) {
    // One drive has to hold the rest of the download and the installation together. For a total of
    // 1000 with 400 present, that is 600 + 1000 = 1600.
    uint64_t need = saturating_add(remaining, total);
    if (space.download_free < need)
      return fail(fmt::format(
          "Not enough free space on the selected drive. About {} is needed for the download and installation; {} is available.",
          size_text(need), size_text(space.download_free)));
    return {};
  }
  // On separate drives each side is judged alone: with the same figures, 600 for the download and
  // 1000 for the installation.
  if (space.download_free < remaining)
    return fail(fmt::format("Not enough free space for the download cache. About {} is needed; {} is available.",
                            size_text(remaining), size_text(space.download_free)));
  if (space.install_free < total)
    return fail(fmt::format("Not enough free space on the installation drive. At least {} is estimated; {} is available.",
                            size_text(total), size_text(space.install_free)));
  return {};
}

Status check_download_space(FileSystem& fs, const Path& downloads_folder, const Path& install_root,
                            uint64_t total, uint64_t existing) {
  auto download_free = fs.free_space(downloads_folder);
  if (!download_free) return fail(fmt::format("Could not check download-drive space: {}", download_free.error().message()));
  auto install_free = fs.free_space(install_root);
  if (!install_free) return fail(fmt::format("Could not check installation-drive space: {}", install_free.error().message()));
  DriveSpace space{*download_free, *install_free, same_volume(fs, downloads_folder, install_root)};
  return decide_download_space(space, total, existing);
}

}  // namespace ulvara
