// The names of a resumable download's files in the folder `downloads` of the data folder, and
// which game and version a file there belongs to:
//
//   "star-run-1.2.0.zip.part"       the package bytes
//   "star-run-1.2.0.progress"       how many of them are good
//   "star-run-1.2.0.progress.tmp"   the next progress, until it replaces the file above
//
// A name alone is ambiguous: "star-run-1.2.0" may be the game star-run at 1.2.0, or the game
// star at "run-1.2.0"; "portal-2-1.0" the game portal-2 at 1.0, or portal at "2-1.0". The
// versions the service issues begin with a digit, so a name is read only when exactly one of
// its splits at a "-" gives two identifiers, the second beginning with a digit; any other
// name tells no game, and what judges files by their game leaves it alone.
//
//   std::string part = download_file_name(DownloadFileKind::part, "star-run", "1.2.0");
//   if (auto owner = parse_download_file_name(entry.name)) … owner->slug, owner->version …
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ulvara {

enum class DownloadFileKind { part, progress, progress_temporary };

inline constexpr DownloadFileKind kDownloadFileKinds[] = {DownloadFileKind::part, DownloadFileKind::progress,
                                                         DownloadFileKind::progress_temporary};

std::string download_file_name(DownloadFileKind kind, std::string_view slug, std::string_view version);

struct DownloadFileName {
  DownloadFileKind kind;
  std::string slug;
  std::string version;
};

std::optional<DownloadFileName> parse_download_file_name(std::string_view name);

}  // namespace ulvara
