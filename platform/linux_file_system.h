// The real file system, over POSIX calls.
#pragma once

#include "platform/file_system.h"

namespace ulvara {

// Adds no state of its own, so separate instances behave like the shared one; open files and
// folders live in the objects that open and open_directory return.
class LinuxFileSystem final : public FileSystem {
 public:
  SysResult<FileStatus> status(const Path& path) override;
  SysResult<FileStatus> link_status(const Path& path) override;
  SysResult<std::vector<DirEntry>> list_directory(const Path& path) override;
  // Entries removed while the listing runs are left out.
  SysResult<std::vector<DirEntryStatus>> list_directory_with_status(const Path& path) override;
  SysResult<Path> canonical(const Path& path) override;
  SysResult<std::unique_ptr<FolderHandle>> open_directory(const Path& path, bool follow_last) override;
  SysResult<uint64_t> free_space(const Path& path) override;
  SysStatus create_directory(const Path& path) override;
  SysStatus create_directories(const Path& path) override;
  // The mode 0700 applies to the folders made here, missing parents included; existing ones keep
  // theirs.
  SysStatus create_private_directories(const Path& path) override;
  SysResult<std::unique_ptr<File>> open(const Path& path, OpenMode mode) override;
  SysResult<std::string> read_file(const Path& path) override;
  // Empties an existing file before writing; `sync` also waits until the data is on the disk.
  SysStatus write_file(const Path& path, std::string_view data, bool sync) override;
  SysStatus rename(const Path& from, const Path& to) override;
  SysStatus rename_no_replace(const Path& from, const Path& to) override;
  SysStatus remove_file(const Path& path) override;
  SysStatus remove_directory(const Path& path) override;
  // Fails when `to` exists, and refuses a link or a folder as `from`.
  SysStatus copy_file(const Path& from, const Path& to) override;
  SysStatus sync_directory(const Path& path) override;
  SysStatus sync_volume(const Path& path) override;
};

// The one real file system of the process.
FileSystem& real_file_system();

}  // namespace ulvara
