// What stands at a path, as the library commands ask it: links followed for "an existing file",
// not followed for "anything there" (an existing folder: is_existing_folder, folder_tree.h);
// and whether a command's target folder would overlap the game's own folder.
#pragma once

#include "platform/expected.h"
#include "platform/file_system.h"
#include "records/recordable_path.h"

namespace ulvara {

inline constexpr const char* kOverlappingFoldersText = "Choose a different destination drive or folder.";
inline constexpr const char* kRelativeDestinationText =
    "Choose the destination folder by its full path (beginning with /), not a relative one.";

// A relative destination would be taken from the launcher's working folder and recorded as
// written, so the game could not be found again: refused before anything is touched, as is one
// that cannot be recorded as text (records/recordable_path.h).
inline Status check_full_destination(std::string_view destination) {
  if (!Path(destination).is_absolute()) return fail(kRelativeDestinationText);
  return check_recordable_path(Path(destination), RecordedPath::folder);
}

// A regular file, links followed.
inline bool is_existing_file(FileSystem& fs, const Path& path) {
  auto status = fs.status(path);
  return status && status->is_file();
}

// Anything at all, a dangling link included; a path that cannot be looked at counts as nothing.
inline bool something_exists_at(FileSystem& fs, const Path& path) { return fs.link_status(path).has_value(); }

// True when `target` is `game_folder`, lies in it or holds it, compared as written and as the
// disk resolves them (another spelling, a link). The target need not exist; a path that cannot
// be resolved is compared as written only, and the step that creates it then reports why.
bool overlaps_game_folder(FileSystem& fs, const Path& game_folder, const Path& target);

}  // namespace ulvara
