/*
 * Builds a download file's name from slug, version and kind, and reads such a name back. Both
 * directions take the suffix from one switch, so they cannot drift apart. Reading fixes the kind
 * by the suffix first and then tries the dashes of what is left.
 */
#include "records/download_file_names.h"

#include <fmt/format.h>

#include "records/game_rules.h"

namespace ulvara {
namespace {

std::string_view suffix_of(DownloadFileKind kind) {
  switch (kind) {
    case DownloadFileKind::part:
      return ".zip.part";
    case DownloadFileKind::progress:
      return ".progress";
    case DownloadFileKind::progress_temporary:
      return ".progress.tmp";
  }
  return {};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string download_file_name(DownloadFileKind kind, std::string_view slug, std::string_view version) {
  return fmt::format("{}-{}{}", slug, version, suffix_of(kind));
}

std::optional<DownloadFileName> parse_download_file_name(std::string_view name) {
  for (DownloadFileKind kind : kDownloadFileKinds) {
    std::string_view suffix = suffix_of(kind);
    if (!name.ends_with(suffix)) continue;
    // ".progress" also ends ".progress.tmp" names' stems: each name has one kind only.
    if (kind == DownloadFileKind::progress && name.ends_with(suffix_of(DownloadFileKind::progress_temporary)))
      continue;
    std::string_view stem = name.substr(0, name.size() - suffix.size());
    std::optional<DownloadFileName> found;
    // In "star-run-1.0.0-beta.2" the first dash gives version "run-1.0.0-beta.2" and the last
    // gives "beta.2", both refused for their first character; the middle one leaves star-run at
    // 1.0.0-beta.2.
    for (size_t dash = stem.find('-'); dash != std::string_view::npos; dash = stem.find('-', dash + 1)) {
      std::string_view slug = stem.substr(0, dash);
      std::string_view version = stem.substr(dash + 1);
      if (version.empty() || !is_digit(version.front())) continue;
      if (!validate_game_identifier(slug) || !validate_game_identifier(version)) continue;
      if (found) return std::nullopt;  // two games could own it
      found = DownloadFileName{kind, std::string(slug), std::string(version)};
    }
    // Still empty when no split passed, so a known suffix alone does not make a name readable.
    return found;
  }
  return std::nullopt;
}

}  // namespace ulvara
