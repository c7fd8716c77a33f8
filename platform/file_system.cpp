#include "platform/file_system.h"

#include <fmt/format.h>

#include <optional>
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

bool same_file_system(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && (a.mount == 0 || b.mount == 0 || a.mount == b.mount);
}

SysStatus remove_tree(FileSystem& fs, const Path& path) {
  auto top = fs.link_status(path);
  if (!top) return top.error().not_found() ? SysStatus{} : std::unexpected(top.error());
  if (!top->is_directory()) return fs.remove_file(path);
  Path parent_path = path.parent_path();
  auto parent = fs.open_directory(parent_path.empty() ? Path(".") : parent_path, /*follow_last=*/true);
  if (!parent) return std::unexpected(parent.error());
  return remove_tree_at(**parent, path.filename().native(), path);
}

namespace {

SysStatus unless_gone(SysStatus status) {
  if (!status && status.error().not_found()) return {};
  return status;
}

}  // namespace

SysStatus remove_tree_at(FolderHandle& parent, std::string_view name, const Path& shown) {
  auto top = parent.entry_status(name);
  if (!top) return top.error().not_found() ? SysStatus{} : std::unexpected(top.error());
  if (!top->is_directory()) return unless_gone(parent.remove_file(name));

  // Depth first with an explicit stack, so a deep tree cannot exhaust the thread's stack; each
  // folder is held open while its entries go, so nothing is reached through a path again.
  struct Pending {
    std::unique_ptr<FolderHandle> folder;
    std::string name;  // in the folder below it on the stack (or in `parent`)
    Path shown;
    std::vector<DirEntry> entries;
    size_t next = 0;
  };
  std::vector<Pending> stack;
  std::optional<FileStatus> own;  // of the folder being deleted: no mount below it is entered
  auto enter = [&](FolderHandle& holder, std::string_view child, Path child_shown) -> SysStatus {
    auto opened = holder.open_directory(child);
    if (!opened) return std::unexpected(opened.error());
    auto status = (*opened)->status();
    if (!status) return std::unexpected(status.error());
    if (!own) own = *status;
    else if (!same_file_system(*own, *status))
      return std::unexpected(SystemError::text(fmt::format(
          "{} is another file system mounted in the folder; it is never deleted, and stays with the folders that hold it",
          path_text(child_shown))));
    auto entries = (*opened)->list();
    if (!entries) return std::unexpected(entries.error());
    stack.push_back({std::move(*opened), std::string(child), std::move(child_shown), std::move(*entries)});
    return {};
  };
  if (auto entered = enter(parent, name, shown); !entered) return unless_gone(entered);
  while (!stack.empty()) {
    Pending& top_folder = stack.back();
    if (top_folder.next == top_folder.entries.size()) {
      std::string done = std::move(top_folder.name);
      stack.pop_back();
      FolderHandle& holder = stack.empty() ? parent : *stack.back().folder;
      if (auto removed = unless_gone(holder.remove_directory(done)); !removed) return removed;
      continue;
    }
    const DirEntry& entry = top_folder.entries[top_folder.next++];
    if (entry.kind == EntryKind::directory) {
      Path child_shown = top_folder.shown / entry.name;
      std::string child = entry.name;
      FolderHandle& holder = *top_folder.folder;
      if (auto entered = enter(holder, child, std::move(child_shown)); !entered) {
        if (entered.error().not_found()) continue;
        return entered;
      }
      continue;
    }
    if (auto removed = unless_gone(top_folder.folder->remove_file(entry.name)); !removed) return removed;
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
