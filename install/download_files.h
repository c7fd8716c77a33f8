// The files of a resumable download, in the folder `downloads` of the application-data
// folder: "<slug>-<version>.zip.part" holds the package bytes at their offsets, and
// "<slug>-<version>.progress" how many leading bytes of it are known to be good (decimal).
//
//   DownloadFiles files = download_files(data_folder, "star-run", "1.2.0");
//   TRY(write_download_progress(fs, files.progress, downloaded));
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

struct DownloadFiles {
  Path folder;    // <data>/downloads
  Path part;      // <slug>-<version>.zip.part
  Path progress;  // <slug>-<version>.progress
};

DownloadFiles download_files(const Path& data_folder, std::string_view slug, std::string_view version);

// The progress file's replacement is written here first: its name with ".tmp" added.
Path progress_temporary_path(const Path& progress_file);

// Deletes the part file, then the progress file; failures are ignored (the next run judges
// whatever stays).
void discard_download_files(FileSystem& fs, const DownloadFiles& files);

// Deletes the files of the game's downloads of other versions (records/download_file_names.h):
// the page downloads one version of a game at a time, always the one it asks for now, so no
// download could resume them. Failures are ignored, as above.
void discard_other_versions(FileSystem& fs, const Path& downloads_folder, std::string_view slug,
                            std::string_view version);

// A progress text as a count: digits with one optional leading "+", no overflow; anything
// else (spaces, line ends, "-", nothing) has no value.
std::optional<uint64_t> parse_progress_offset(std::string_view text);

// Replaces the progress file with `count` in decimal, through its temporary file forced to
// disk, so the file always holds one whole count.
Status write_download_progress(FileSystem& fs, const Path& progress_file, uint64_t count);

// Where a download continues: the saved count when the part file exists and holds at least
// that many bytes; otherwise 0, after deleting stale files of an unusable earlier run.
uint64_t resume_offset(FileSystem& fs, const DownloadFiles& files);

}  // namespace ulvara
