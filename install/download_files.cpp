/*
 * Names, writes, checks and deletes the two files that let a download continue. A count goes out
 * through a temporary file and comes back through resume_offset, which compares it with the part
 * file's length. A pair that does not fit together is discarded and the download starts at 0.
 */
#include "install/download_files.h"

#include <fmt/format.h>

#include "install/package_headers.h"
#include "records/download_file_names.h"

namespace ulvara {

DownloadFiles download_files(const Path& data_folder, std::string_view slug, std::string_view version) {
  Path folder = data_folder / "downloads";
  return {
      .folder = folder,
      .part = folder / download_file_name(DownloadFileKind::part, slug, version),
      .progress = folder / download_file_name(DownloadFileKind::progress, slug, version),
  };
}

Path progress_temporary_path(const Path& progress_file) {
  Path temporary = progress_file;
  temporary += ".tmp";
  return temporary;
}

// Each removal is tried whatever the other returns. A part or a progress file left on its own
// still makes resume_offset return 0.
void discard_download_files(FileSystem& fs, const DownloadFiles& files) {
  (void)fs.remove_file(files.part);
  (void)fs.remove_file(files.progress);
}

void discard_other_versions(FileSystem& fs, const Path& downloads_folder, std::string_view slug,
                            std::string_view version) {
  auto entries = fs.list_directory(downloads_folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    auto owner = parse_download_file_name(entry.name);
    // A name that does not parse has no owner and is left alone.
    if (owner && owner->slug == slug && owner->version != version) (void)fs.remove_file(downloads_folder / entry.name);
  }
}

std::optional<uint64_t> parse_progress_offset(std::string_view text) { return parse_unsigned_decimal(text); }

Status write_download_progress(FileSystem& fs, const Path& progress_file, uint64_t count) {
  // Linux's rename replaces the old file in one step, so it is never deleted first: a crash
  // leaves either the old count or the new one.
  TRY(replace_file_atomically(fs, progress_file, progress_temporary_path(progress_file), fmt::format("{}", count)));
  return {};
}

uint64_t resume_offset(FileSystem& fs, const DownloadFiles& files) {
  auto part = fs.status(files.part);
  if (!part && part.error().not_found()) return 0;
  uint64_t part_length = part ? part->size : 0;
  auto text = read_text_file(fs, files.progress);
  std::optional<uint64_t> saved = text ? parse_progress_offset(*text) : std::nullopt;
  // A part file of 3000 bytes supports a count of 3000 but not 3001. A status failure other than
  // not-found leaves the length at 0, so any positive count is discarded as well.
  if (!saved || *saved > part_length) {
    discard_download_files(fs, files);
    return 0;
  }
  return *saved;
}

}  // namespace ulvara
