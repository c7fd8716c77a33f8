/*
 * Compares two folders as written, then by their resolved paths if both resolve; one overlap found
 * is enough.
 */
#include "library/folder_checks.h"

#include "platform/path_components.h"

namespace ulvara {
namespace {

bool overlap(const Path& a, const Path& b) {
  // Asked both ways: /g/a lies in /g, but not the reverse.
  return path_lies_in(a.native(), b.native()) || path_lies_in(b.native(), a.native());
}

}  // namespace

bool overlaps_game_folder(FileSystem& fs, const Path& game_folder, const Path& target) {
  if (overlap(target, game_folder)) return true;
  auto real_game_folder = fs.canonical(game_folder);
  auto real_target = canonical_of_future_path(fs, target);
  return real_game_folder && real_target && overlap(*real_target, *real_game_folder);
}

}  // namespace ulvara
