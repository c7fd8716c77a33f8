// Whole-tree walks shared by the library operations: copying a game folder somewhere else
// (registration, backup, restore, move) and measuring it.
//
//   TRY(copy_dir_recursive(*app.fs, chosen_folder, target));   // refuses links and special files
//   uint64_t bytes = TRY(dir_size_recursive(*app.fs, game_folder));
//
// Both walk with an explicit stack, so a deep tree cannot exhaust the thread's stack, and
// neither enters the same folder twice (a bind mount can make a tree reach itself).
#pragma once

#include <cstdint>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

inline constexpr const char* kSymbolicLinkInTreeText =
    "The folder contains a symbolic link; refusing to copy it.";
inline constexpr const char* kSpecialFileInTreeText =
    "The folder contains a device, pipe or socket; refusing to copy it.";
inline constexpr const char* kFolderReachedTwiceText =
    "The folder reaches one of its folders twice (a mount inside it, or the copy's own destination); "
    "refusing to copy it.";

// True when `path` names a folder, links followed.
bool is_existing_folder(FileSystem& fs, const Path& path);

// Copies every file and folder below `source` into `destination`, which is created with its
// missing parents or used as it is. A file of the same name already there is replaced, other
// files stay. Files keep their permission bits; folders too, with the owner's rights added so
// the copy stays removable. The copy is forced to disk before it answers (sync_tree). Stops at
// the first failure and removes nothing: what was copied before it stays, and the caller
// decides what to clean up.
Status copy_dir_recursive(FileSystem& fs, const Path& source, const Path& destination);

// The total size in bytes of the files below `folder`; links are stepped over, not entered.
// The sum saturates at the largest 64-bit value instead of wrapping.
Result<uint64_t> dir_size_recursive(FileSystem& fs, const Path& folder);

}  // namespace ulvara
