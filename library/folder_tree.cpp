#include "library/folder_tree.h"

#include <fmt/format.h>

#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ulvara {
namespace {

// Folders already walked, by device and inode.
class VisitedFolders {
 public:
  // False when the folder was walked before.
  bool first_visit(const FileStatus& folder) { return seen_.insert({folder.device, folder.inode}).second; }

 private:
  struct Hash {
    size_t operator()(const std::pair<dev_t, ino_t>& id) const {
      return std::hash<uint64_t>()(static_cast<uint64_t>(id.second) * 0x9E3779B97F4A7C15ull ^
                                   static_cast<uint64_t>(id.first));
    }
  };
  std::unordered_set<std::pair<dev_t, ino_t>, Hash> seen_;
};

// One folder being walked: its entries as listed and the next one to handle.
struct Frame {
  Path source;
  Path destination;  // unused by the size walk
  std::vector<DirEntryStatus> entries;
  size_t next = 0;
};

Result<Frame> open_frame(FileSystem& fs, VisitedFolders& visited, const FileStatus& status, Path source,
                         Path destination) {
  if (!visited.first_visit(status)) return fail(kFolderReachedTwiceText);
  auto entries = fs.list_directory_with_status(source);
  if (!entries) return fail(entries.error().message());
  return Frame{std::move(source), std::move(destination), std::move(*entries), 0};
}

// Leaves the folders whose entries are all handled; false when the walk is over.
bool advance(std::vector<Frame>& stack) {
  while (!stack.empty() && stack.back().next == stack.back().entries.size()) stack.pop_back();
  return !stack.empty();
}

// Creates a folder of the copy, or takes the one already there.
Status make_copy_folder(FileSystem& fs, const Path& folder, mode_t source_mode) {
  auto created = fs.create_directory(folder);
  if (!created) {
    auto existing = fs.status(folder);
    if (created.error().exists() && existing && existing->is_directory()) return {};
    return fail(created.error().message());
  }
  // Owner rights stay, so that the launcher can always replace or remove its own copy.
  mode_t mode = (source_mode & 0777) | 0700;
  auto handle = fs.open(folder, OpenMode::read);
  if (!handle) return fail(handle.error().message());
  if (auto set = (*handle)->set_mode(mode); !set) return fail(set.error().message());
  return {};
}

// Copies one file, replacing a file of that name in the destination.
Status copy_one_file(FileSystem& fs, const Path& from, const Path& to) {
  auto copied = fs.copy_file(from, to);
  if (copied) return {};
  if (!copied.error().exists()) return fail(copied.error().message());
  auto existing = fs.link_status(to);
  if (!existing || existing->is_directory()) return fail(copied.error().message());
  // Copy beside it first and rename over it, so the old file is never half replaced and a
  // link of that name is replaced rather than written through.
  Path partial = to;
  partial += ".ulvara-partial";
  if (auto beside = fs.copy_file(from, partial); !beside) return fail(beside.error().message());
  if (auto renamed = fs.rename(partial, to); !renamed) {
    (void)fs.remove_file(partial);
    return fail(renamed.error().message());
  }
  return {};
}

// Names what could not be copied (a full disk stops a copy anywhere in the tree).
std::string not_copied_text(const Path& source, std::string_view error) {
  return fmt::format("Could not copy {}: {}", path_text(source), error);
}

uint64_t saturating_add(uint64_t total, uint64_t size) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  return kMax - total < size ? kMax : total + size;
}

}  // namespace

bool is_existing_folder(FileSystem& fs, const Path& path) {
  auto status = fs.status(path);
  return status && status->is_directory();
}

Status copy_dir_recursive(FileSystem& fs, const Path& source, const Path& destination) {
  if (auto made = fs.create_directories(destination); !made) return fail(made.error().message());
  VisitedFolders visited;
  // The destination counts as walked: a destination inside the source is refused when the
  // walk reaches it instead of copying its own output without end.
  auto destination_status = fs.status(destination);
  if (!destination_status) return fail(destination_status.error().message());
  visited.first_visit(*destination_status);

  auto source_status = fs.status(source);  // a link given as the source is followed
  if (!source_status) return fail(source_status.error().message());
  std::vector<Frame> stack;
  stack.push_back(TRY(open_frame(fs, visited, *source_status, source, destination)));

  while (advance(stack)) {
    Frame& frame = stack.back();
    const DirEntryStatus& entry = frame.entries[frame.next++];
    Path from = frame.source / entry.name;
    Path to = frame.destination / entry.name;
    switch (entry.status.kind) {
      case EntryKind::symlink:
        return fail(kSymbolicLinkInTreeText);
      case EntryKind::other:
        return fail(kSpecialFileInTreeText);
      case EntryKind::file:
        if (auto copied = copy_one_file(fs, from, to); !copied) return fail(not_copied_text(from, copied.error()));
        break;
      case EntryKind::directory: {
        mode_t mode = entry.status.mode;
        auto child = TRY(open_frame(fs, visited, entry.status, from, to));
        if (auto made = make_copy_folder(fs, to, mode); !made) return fail(not_copied_text(from, made.error()));
        stack.push_back(std::move(child));  // `frame` and `entry` are not used after this
        break;
      }
    }
  }
  // Every caller commits the copy by a rename or a record next: it must be on disk first.
  if (auto synced = sync_tree(fs, destination); !synced) return fail(synced.error().message());
  return {};
}

Result<uint64_t> dir_size_recursive(FileSystem& fs, const Path& folder) {
  VisitedFolders visited;
  auto top = fs.status(folder);  // a link given as the folder is followed
  if (!top) return fail(top.error().message());
  std::vector<Frame> stack;
  stack.push_back(TRY(open_frame(fs, visited, *top, folder, {})));

  uint64_t total = 0;
  while (advance(stack)) {
    Frame& frame = stack.back();
    const DirEntryStatus& entry = frame.entries[frame.next++];
    switch (entry.status.kind) {
      case EntryKind::symlink:
        break;
      case EntryKind::directory:
        if (visited.first_visit(entry.status)) {  // else counted already through another mount
          Path path = frame.source / entry.name;
          auto entries = fs.list_directory_with_status(path);
          if (!entries) return fail(entries.error().message());
          stack.push_back(Frame{std::move(path), {}, std::move(*entries), 0});
        }
        break;
      case EntryKind::file:
      case EntryKind::other:
        total = saturating_add(total, entry.status.size);
        break;
    }
  }
  return total;
}

}  // namespace ulvara
