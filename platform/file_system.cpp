#include "platform/file_system.h"

#include <utility>

#include "platform/made_folders.h"

namespace ulvara {

SysResult<std::string> read_text_file(FileSystem& fs, const Path& path) {
  auto data = fs.read_file(path);
  if (data && !is_valid_utf8(*data)) return std::unexpected(SystemError::text(kInvalidUtf8Text));
  return data;
}

namespace {

void sync_folders_of(FileSystem& fs, const Path& from, const Path& to) {
  Path to_folder = to.parent_path(), from_folder = from.parent_path();
  (void)fs.sync_directory(to_folder.empty() ? Path(".") : to_folder);
  if (from_folder != to_folder) (void)fs.sync_directory(from_folder.empty() ? Path(".") : from_folder);
}

}  // namespace

SysStatus rename_durably(FileSystem& fs, const Path& from, const Path& to) {
  if (auto renamed = fs.rename(from, to); !renamed) return renamed;
  sync_folders_of(fs, from, to);
  return {};
}

SysStatus rename_no_replace_durably(FileSystem& fs, const Path& from, const Path& to) {
  if (auto renamed = fs.rename_no_replace(from, to); !renamed) return renamed;
  sync_folders_of(fs, from, to);
  return {};
}

SysStatus replace_file_atomically(FileSystem& fs, const Path& path, const Path& temporary,
                                  std::string_view data) {
  if (auto written = fs.write_file(temporary, data, /*sync=*/true); !written) return written;
  return rename_durably(fs, temporary, path);
}

SysStatus sync_tree(FileSystem& fs, const Path& folder) {
  // Folders in the order they are found, so every folder comes after the one that holds it.
  std::vector<Path> files, folders{folder};
  for (size_t next = 0; next < folders.size(); ++next) {
    auto entries = fs.list_directory(folders[next]);
    if (!entries) return std::unexpected(entries.error());
    for (auto& entry : *entries) {
      Path path = folders[next] / entry.name;
      if (entry.kind == EntryKind::directory) folders.push_back(std::move(path));
      else if (entry.kind == EntryKind::file) files.push_back(std::move(path));
    }
  }
  // Each sync of a file waits for a flush of the disk's cache (with a journal, often a commit
  // too): 20,000 small files took 25 s so, against 1 s for one sync of the volume, whatever
  // else waited there. A few large files go alone, so that a download's part file beside them,
  // never needed on disk, is not written with them.
  if (files.size() > kFilesSyncedOneByOne) return fs.sync_volume(folder);
  for (const Path& file : files) {
    auto opened = fs.open(file, OpenMode::read);
    if (!opened) return std::unexpected(opened.error());
    if (auto synced = (*opened)->sync(); !synced) return synced;
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    if (auto synced = fs.sync_directory(*it); !synced) return synced;
  return {};
}

SysStatus create_directories_durably(FileSystem& fs, const Path& path) {
  if (auto made = make_directories_durably(fs, path); !made) return std::unexpected(made.error());
  return {};
}

SysStatus remove_tree(FileSystem& fs, const Path& path) {
  auto top = fs.link_status(path);
  if (!top) return top.error().not_found() ? SysStatus{} : std::unexpected(top.error());
  if (!top->is_directory()) return fs.remove_file(path);

  // Depth first with an explicit stack, so a deep tree cannot exhaust the thread's stack.
  struct Pending {
    Path folder;
    bool listed;
  };
  std::vector<Pending> stack{{path, false}};
  while (!stack.empty()) {
    if (stack.back().listed) {
      auto removed = fs.remove_directory(stack.back().folder);
      if (!removed && !removed.error().not_found()) return removed;
      stack.pop_back();
      continue;
    }
    stack.back().listed = true;
    Path folder = stack.back().folder;
    auto entries = fs.list_directory(folder);
    if (!entries) return std::unexpected(entries.error());
    for (auto& entry : *entries) {
      Path child = folder / entry.name;
      if (entry.kind == EntryKind::directory) {
        stack.push_back({std::move(child), false});
        continue;
      }
      auto removed = fs.remove_file(child);
      if (!removed && !removed.error().not_found()) return removed;
    }
  }
  return {};
}

SysResult<Path> canonical_of_future_path(FileSystem& fs, const Path& path) {
  std::vector<Path> missing;
  Path probe = path;
  for (;;) {
    auto resolved = fs.canonical(probe);
    if (resolved) {
      Path result = *resolved;
      for (auto name = missing.rbegin(); name != missing.rend(); ++name) result /= *name;
      return result;
    }
    if (!resolved.error().not_found() || !probe.has_relative_path()) return resolved;
    missing.push_back(probe.filename());
    probe = probe.has_parent_path() ? probe.parent_path() : Path(".");
  }
}

std::string path_text(const Path& path) { return utf8_lossy(path.native()); }

}  // namespace ulvara
