// The file system as the rest of the program sees it. Every file and folder operation of the
// core goes through this interface, so tests can swap in a version that fails a chosen step
// (see platform/testing/faulty_file_system.h).
//
//   FileSystem& fs = app.fs();
//   auto entries = TRY(fs.list_directory(folder));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"
#include "platform/utf8.h"

namespace ulvara {

using Path = std::filesystem::path;

enum class EntryKind { file, directory, symlink, other };

struct FileStatus {
  EntryKind kind = EntryKind::other;
  uint64_t size = 0;
  mode_t mode = 0;   // permission bits and file type, as stat gives them
  dev_t device = 0;
  ino_t inode = 0;
  std::chrono::system_clock::time_point modified{};  // when its contents last changed
  uint64_t mount = 0;  // the mount it lies in, where the system tells (0: not told)
  bool is_directory() const { return kind == EntryKind::directory; }
  bool is_file() const { return kind == EntryKind::file; }
  bool is_symlink() const { return kind == EntryKind::symlink; }
};

struct DirEntry {
  std::string name;
  EntryKind kind;  // as the entry itself is: a link is reported as a link
};

// A listed entry with its own status (links not followed), as one listing pass gives it.
struct DirEntryStatus {
  std::string name;
  FileStatus status;
};

enum class OpenMode {
  read,              // existing file, read only
  write_truncate,    // create or truncate, write only
  write_exclusive,   // create a new file; fails when the name exists; never follows a link
  read_write,        // create when absent, keep contents
  write_replace,     // create or truncate, write only; never follows a link
};

// An open file. Reads and writes move the file position unless they take an offset.
class File {
 public:
  virtual ~File() = default;
  virtual SysResult<size_t> read(void* buffer, size_t size) = 0;  // 0 at end of file
  virtual SysResult<size_t> read_at(void* buffer, size_t size, uint64_t offset) = 0;
  virtual SysStatus write_all(const void* data, size_t size) = 0;
  virtual SysStatus seek(uint64_t offset) = 0;
  virtual SysResult<FileStatus> status() = 0;
  virtual SysStatus truncate(uint64_t size) = 0;
  virtual SysStatus allocate(uint64_t size) = 0;  // reserve space without changing contents
  virtual SysStatus sync() = 0;
  // Starts writing the file's data to disk without waiting for it, so that a sync() later
  // waits less. A hint only: nothing fails.
  virtual void start_writeback() {}
  virtual SysStatus set_mode(mode_t mode) = 0;
  virtual int descriptor() const = 0;  // for libraries that need the raw descriptor
};

// A folder held open. The names in it are reached relative to it and a link there is never
// followed, so what is done through it happens in the folder that was opened, whatever its path
// names later (another process may put a link in its place meanwhile).
//
//   auto folder = TRY(fs.open_directory(target, /*follow_last=*/false));
//   TRY(folder->remove_file("notes.txt"));
class FolderHandle {
 public:
  virtual ~FolderHandle() = default;
  virtual SysResult<FileStatus> status() = 0;                             // the folder itself
  virtual SysResult<FileStatus> entry_status(std::string_view name) = 0;  // a link as a link
  virtual SysResult<std::vector<DirEntry>> list() = 0;
  // A folder in it; a link there is refused, never followed.
  virtual SysResult<std::unique_ptr<FolderHandle>> open_directory(std::string_view name) = 0;
  virtual SysStatus rename_no_replace(std::string_view from, std::string_view to) = 0;
  virtual SysStatus remove_file(std::string_view name) = 0;       // also a link itself
  virtual SysStatus remove_directory(std::string_view name) = 0;  // an empty folder
  virtual SysStatus sync() = 0;                                   // its entries, to disk
};

// Two folders of one file system and one mount: a deletion never goes from one to the other.
bool same_file_system(const FileStatus& a, const FileStatus& b);

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual SysResult<FileStatus> status(const Path& path) = 0;       // follows links
  virtual SysResult<FileStatus> link_status(const Path& path) = 0;  // the entry itself
  virtual SysResult<std::vector<DirEntry>> list_directory(const Path& path) = 0;
  // The listing with every entry's status; an entry removed while it is listed is left out.
  virtual SysResult<std::vector<DirEntryStatus>> list_directory_with_status(const Path& path) = 0;
  virtual SysResult<Path> canonical(const Path& path) = 0;
  // The folder at `path`, held open; links in the path are followed, its last name too unless
  // `follow_last` is false (a link there is then refused).
  virtual SysResult<std::unique_ptr<FolderHandle>> open_directory(const Path& path, bool follow_last) = 0;
  virtual SysResult<uint64_t> free_space(const Path& path) = 0;  // of its volume

  virtual SysStatus create_directory(const Path& path) = 0;  // fails when it exists
  virtual SysStatus create_directories(const Path& path) = 0;  // an existing folder is fine
  // As create_directories, for the program's own data and caches: each folder it creates is
  // the user's alone (0700), as the desktop's base-directory convention asks of a missing one;
  // an existing folder keeps its mode.
  virtual SysStatus create_private_directories(const Path& path) = 0;
  virtual SysResult<std::unique_ptr<File>> open(const Path& path, OpenMode mode) = 0;
  virtual SysResult<std::string> read_file(const Path& path) = 0;
  virtual SysStatus write_file(const Path& path, std::string_view data, bool sync) = 0;
  virtual SysStatus rename(const Path& from, const Path& to) = 0;  // replaces a file
  virtual SysStatus rename_no_replace(const Path& from, const Path& to) = 0;
  virtual SysStatus remove_file(const Path& path) = 0;  // also removes a link itself
  virtual SysStatus remove_directory(const Path& path) = 0;  // an empty folder
  // A new file at `to` with the contents and permission bits of `from`; fails when `to` exists.
  virtual SysStatus copy_file(const Path& from, const Path& to) = 0;
  // Forces a folder's entries (names created, renamed or removed in it) to disk.
  virtual SysStatus sync_directory(const Path& path) = 0;
  // Forces everything changed on the volume that holds `path` to disk (syncfs).
  virtual SysStatus sync_volume(const Path& path) = 0;
};

// Helpers built on the interface, so a fault injected below reaches them too.

// Reads the whole file as UTF-8 text; bytes that are not UTF-8 fail with kInvalidUtf8Text.
SysResult<std::string> read_text_file(FileSystem& fs, const Path& path);

// The durable rename: the rename, then the folders that hold the old and the new name forced
// to disk, so that a change once answered survives a power loss. The rename's failure is the
// answer; a failed sync after it is not, since the change is in place by then and a caller
// that took it for undone would undo the wrong half of its work.
SysStatus rename_durably(FileSystem& fs, const Path& from, const Path& to);            // replaces a file
SysStatus rename_no_replace_durably(FileSystem& fs, const Path& from, const Path& to);

// Writes `data` to "<path>.tmp"-style `temporary`, forces it to disk and renames it over
// `path` durably, so a crash, a power loss or a full disk never leaves a half-written file.
SysStatus replace_file_atomically(FileSystem& fs, const Path& path, const Path& temporary,
                                  std::string_view data);

// Forces a whole tree to disk: every file's data, every folder's entries, and `folder`'s own,
// so that a tree committed by a rename afterwards survives a power loss whole. A tree of a few
// files is synced file by file; a larger one by syncing its whole volume, since every file's
// sync costs a flush of the disk's cache. The first failure is the answer.
SysStatus sync_tree(FileSystem& fs, const Path& folder);
inline constexpr size_t kFilesSyncedOneByOne = 64;

// Creates `path` with its missing parents, then forces to disk each folder that received a
// new one, so that a folder made for a commit does not vanish with a power loss after it.
// A failed sync is not the answer, as for the durable renames: the folders are made.
SysStatus create_directories_durably(FileSystem& fs, const Path& path);

// Removes a file, link or whole folder tree; links are removed, never followed, and no folder
// of another file system or mount inside it is entered: that folder stays (with the folders
// that hold it) and the failure names it. An absent path is no error. Stops at the first failure.
SysStatus remove_tree(FileSystem& fs, const Path& path);
// The same for `name` in a folder held open (`shown`: its path, for texts).
SysStatus remove_tree_at(FolderHandle& parent, std::string_view name, const Path& shown);

// The canonical form of a path that may not exist yet: its nearest existing ancestor
// resolved, with the missing names after it.
SysResult<Path> canonical_of_future_path(FileSystem& fs, const Path& path);


// The path as UTF-8 text for records, answers and messages.
std::string path_text(const Path& path);

}  // namespace ulvara
