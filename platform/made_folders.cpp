/*
 * Creates a folder path while noting which parts were new, so that they can be taken away again.
 */
#include "platform/made_folders.h"

namespace ulvara {

SysResult<std::vector<Path>> make_directories_durably(FileSystem& fs, const Path& path) {
  // The missing folders, deepest first; each one's parent receives a new folder.
  std::vector<Path> missing;
  // Runs before the creation, which would hide what was missing: with only /a present, /a/b/c
  // yields /a/b/c, then /a/b.
  for (Path probe = path; !probe.empty() && !fs.link_status(probe);) {
    Path parent = probe.parent_path();
    // A root is its own parent, so without this the climb would not end.
    if (parent == probe) break;
    missing.push_back(probe);
    probe = parent;
  }
  if (auto made = fs.create_directories(path); !made) return std::unexpected(made.error());
  for (const Path& folder : missing) {
    Path parent = folder.parent_path();
    (void)fs.sync_directory(parent.empty() ? Path(".") : parent);
  }
  return missing;
}

void remove_made_folders(FileSystem& fs, const std::vector<Path>& made) {
  for (const Path& folder : made)
    if (auto removed = fs.remove_directory(folder); !removed && !removed.error().not_found()) return;
}

}  // namespace ulvara
