// What stands at a path, as the library commands ask it: links followed for "an existing file",
// not followed for "anything there". (An existing folder: is_existing_folder, folder_tree.h.)
#pragma once

#include "platform/file_system.h"

namespace ulvara {

// A regular file, links followed.
inline bool is_existing_file(FileSystem& fs, const Path& path) {
  auto status = fs.status(path);
  return status && status->is_file();
}

// Anything at all, a dangling link included; a path that cannot be looked at counts as nothing.
inline bool something_exists_at(FileSystem& fs, const Path& path) { return fs.link_status(path).has_value(); }

}  // namespace ulvara
