// The real file system with failures injected on chosen operations, for tests of every
// rollback path:
//
//   FaultyFileSystem fs;
//   fs.fail(FsOp::rename, ENOSPC, [](const Path& p) { return p.filename() == "x.json.tmp"; });
//   AppHandle app = fixture.app(fs);
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux_file_system.h"

namespace ulvara::testing {

enum class FsOp {
  status, link_status, list_directory, canonical, free_space, create_directory,
  create_directories, open, read_file, write_file, rename, rename_no_replace, remove_file,
  remove_directory, copy_file, list_directory_with_status,
};

class FaultyFileSystem final : public FileSystem {
 public:
  using Match = std::function<bool(const Path&)>;

  // Fails `op` with `code` when `match` accepts the (first) path; `after` matching calls
  // succeed first. Every matching call after that fails until cleared.
  void fail(FsOp op, int code, Match match = {}, int after = 0);
  void clear() { faults_.clear(); }
  // Number of calls of `op` so far, failed or not.
  int calls(FsOp op) const { return counts_[static_cast<size_t>(op)]; }
  // Reported free space, instead of the real volume's.
  void set_free_space(uint64_t bytes) { free_space_ = bytes; }
  // Reported size of the files that `match` accepts, in status, link_status and listings.
  void set_reported_size(Match match, uint64_t bytes) { sizes_.push_back({std::move(match), bytes}); }

  SysResult<FileStatus> status(const Path& path) override;
  SysResult<FileStatus> link_status(const Path& path) override;
  SysResult<std::vector<DirEntry>> list_directory(const Path& path) override;
  SysResult<std::vector<DirEntryStatus>> list_directory_with_status(const Path& path) override;
  SysResult<Path> canonical(const Path& path) override;
  SysResult<uint64_t> free_space(const Path& path) override;
  SysStatus create_directory(const Path& path) override;
  SysStatus create_directories(const Path& path) override;
  SysResult<std::unique_ptr<File>> open(const Path& path, OpenMode mode) override;
  SysResult<std::string> read_file(const Path& path) override;
  SysStatus write_file(const Path& path, std::string_view data, bool sync) override;
  SysStatus rename(const Path& from, const Path& to) override;
  SysStatus rename_no_replace(const Path& from, const Path& to) override;
  SysStatus remove_file(const Path& path) override;
  SysStatus remove_directory(const Path& path) override;
  SysStatus copy_file(const Path& from, const Path& to) override;

 private:
  struct Fault {
    FsOp op;
    int code;
    Match match;
    int skip;
  };
  // The error to inject for this call, or 0.
  int injected(FsOp op, const Path& path);

  LinuxFileSystem real_;
  std::vector<Fault> faults_;
  int counts_[32] = {};
  static_assert(static_cast<size_t>(FsOp::list_directory_with_status) < 32);
  std::optional<uint64_t> free_space_;
  std::vector<std::pair<Match, uint64_t>> sizes_;
  SysResult<FileStatus> with_reported_size(const Path& path, SysResult<FileStatus> status) const;
};

}  // namespace ulvara::testing
