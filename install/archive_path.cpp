/*
 * Resolves an entry's name as text, without looking at the disk. Names with a root or drive are
 * refused first; the pieces then go on a stack that ".." pops, and what remains is joined with
 * "/".
 */
#include "install/archive_path.h"

#include <vector>

#include "platform/path_components.h"

namespace ulvara {

bool is_folder_entry_name(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::optional<std::string> confined_entry_name(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (has_prefix_or_root(name)) return std::nullopt;

  std::vector<std::string_view> kept;
  size_t start = 0;
  // A closing separator leaves one empty last piece, which is dropped; start then passes the size
  // and ends the loop.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view piece = name.substr(start, end - start);
    start = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
      continue;
    }
    kept.push_back(piece);
  }
  if (kept.empty() && !is_folder_entry_name(name)) return std::nullopt;
  // "x/../C:y" must not come to a drive-relative "C:y".
  if (!kept.empty() && has_prefix_or_root(kept.front())) return std::nullopt;

  std::string relative;
  for (auto piece : kept) {
    if (!relative.empty()) relative += '/';
    relative += piece;
  }
  return relative;
}

}  // namespace ulvara
