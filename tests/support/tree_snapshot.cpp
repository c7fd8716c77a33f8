/*
 * Walks a tree without following links and turns each entry into one comparable string, keyed by
 * its relative path.
 */
#include "tests/support/tree_snapshot.h"

#include <sys/stat.h>

#include "tests/support/temp_folder.h"

namespace ulvara::testing {

std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root, bool with_modes) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  // A missing root gives the same empty map as an empty folder.
  if (!fs::exists(fs::symlink_status(root))) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = fs::relative(it->path(), root).string();
    struct stat st;
    ::lstat(it->path().c_str(), &st);
    // The mode is printed in decimal, so 0644 becomes "420 "; links and special entries carry
    // none.
    std::string mode = with_modes ? std::to_string(st.st_mode & 07777) + " " : "";
    // Links are tested first because is_directory() and is_regular_file() look at the target.
    if (it->is_symlink()) out[name] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) out[name] = mode + "dir";
    else if (!it->is_regular_file()) out[name] = "special";  // never opened: a pipe would block
    else out[name] = mode + read_file(it->path());
  }
  return out;
}

}  // namespace ulvara::testing
