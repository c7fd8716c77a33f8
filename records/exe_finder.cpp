/*
 * Finds .exe files below a folder and provides the orderings for executables, game versions and
 * DLL names. The walk goes depth first and appends to the caller's list in directory order, so a
 * caller that wants shallow paths first sorts afterwards. The sorts are stable: items that compare
 * equal keep their given order.
 */
#include "records/exe_finder.h"

#include <algorithm>
#include <utility>

#include "platform/path_components.h"

namespace ulvara {
namespace {

// One open folder of the walk. Device and inode identify the folder itself, whatever path or link
// led to it.
struct Frame {
  Path folder;
  std::vector<DirEntry> entries;
  size_t next = 0;
  dev_t device;
  ino_t inode;
};

// Looks at the open folders alone, which is enough to break a loop: a link in /g/a back to /g is
// skipped. A folder linked from two separate places is still walked twice.
bool on_walk_path(const std::vector<Frame>& stack, const FileStatus& folder) {
  return std::any_of(stack.begin(), stack.end(),
                     [&](const Frame& f) { return f.device == folder.device && f.inode == folder.inode; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool component_less(const PathComponent& a, const PathComponent& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  return a.text < b.text;  // char_traits<char> compares bytes as unsigned
}

}  // namespace

bool has_exe_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  // A leading dot does not start an extension, so a file named just ".exe" does not count.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  return ext.size() == 3 && ascii_lower(ext[0]) == 'e' && ascii_lower(ext[1]) == 'x' && ascii_lower(ext[2]) == 'e';
}

Status collect_exe_files(FileSystem& fs, const Path& folder, std::vector<Path>& found) {
  // An explicit stack keeps a very deep tree off the thread's stack.
  std::vector<Frame> stack;
  // A folder that cannot be listed ends the whole walk with its error; paths found before it stay
  // in the list.
  auto enter = [&](const Path& path, const FileStatus& status) -> Status {
    auto entries = fs.list_directory(path);
    if (!entries) return fail(entries.error().message());
    stack.push_back({path, std::move(*entries), 0, status.device, status.inode});
    return {};
  };
  auto top = fs.status(folder);
  if (!top) return fail(top.error().message());
  TRY(enter(folder, *top));

  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.entries.size()) {
      stack.pop_back();
      continue;
    }
    const DirEntry& entry = frame.entries[frame.next++];
    // Path and name are copies because enter may grow the stack, which invalidates `frame` and
    // `entry`; neither is used after that call.
    Path path = frame.folder / entry.name;
    std::string name = entry.name;
    if (entry.kind == EntryKind::directory || entry.kind == EntryKind::symlink || entry.kind == EntryKind::other) {
      // When the status fails, as for a dangling link, the entry is judged by its name like a
      // file.
      auto status = fs.status(path);  // links followed
      if (status && status->is_directory()) {
        if (!on_walk_path(stack, *status)) TRY(enter(path, *status));
        continue;
      }
    }
    if (has_exe_extension(name)) found.push_back(std::move(path));
  }
  return {};
}

bool exe_path_depth_less(const Path& base, const Path& a, const Path& b) {
  auto depth_a = depth_below(a.native(), base.native());
  auto depth_b = depth_below(b.native(), base.native());
  if (depth_a != depth_b) {
    if (!depth_a) return false;  // outside the base: after every path inside it
    if (!depth_b) return true;
    return *depth_a < *depth_b;
  }
  // Comparing by component puts /g/a/x.exe before /g/a-b/x.exe; as plain text the order would be
  // reversed, since "-" sorts before "/".
  auto ca = path_components(a.native());
  auto cb = path_components(b.native());
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end(), component_less);
}

void sort_exe_paths_by_depth(std::vector<Path>& paths, const Path& base) {
  std::stable_sort(paths.begin(), paths.end(),
                   [&](const Path& a, const Path& b) { return exe_path_depth_less(base, a, b); });
}

void sort_game_versions(std::vector<GameVersionInfo>& versions) {
  std::stable_sort(versions.begin(), versions.end(),
                   [](const auto& a, const auto& b) { return a.version < b.version; });
}

bool dll_name_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Letter case is ignored for ASCII only, and the unsigned casts place bytes from 0x80 up after
    // ASCII even where char is signed.
    return static_cast<unsigned char>(ascii_lower(x)) < static_cast<unsigned char>(ascii_lower(y));
  });
}

void sort_dll_names(std::vector<std::string>& names) {
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return dll_name_less(a, b); });
}

}  // namespace ulvara
