// The real file system with failures injected on chosen operations, for tests of every
// rollback path, and with a simulated crash after any number of changing steps:
//
//   FaultyFileSystem fs;
//   fs.fail(FsOp::rename, ENOSPC, [](const Path& p) { return p.filename() == "x.json.tmp"; });
//   AppHandle app = fixture.app(fs);
//
//   fs.crash_at_step(3);          // the third change from now is where the process dies
//   EXPECT_THROW(uninstall_game(app, "a", "1"), SimulatedCrash);
//   fs.clear_crash();             // the next process: the disk as the crash left it
//
//   fs.on_call(FsOp::rename_no_replace, is_copy, [&](const Path&) { latch.hold(); });
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/linux_file_system.h"

namespace ulvara::testing {

enum class FsOp {
  status, link_status, list_directory, canonical, free_space, create_directory,
  create_directories, create_private_directories, open, read_file, write_file, rename, rename_no_replace,
  remove_file, remove_directory, copy_file, list_directory_with_status,
  // Operations on a file opened through this file system, matched by the file's path.
  file_write, file_truncate, file_allocate, file_seek, file_sync,
  sync_directory, sync_volume,
  // Opening a folder to hold (FileSystem::open_directory, FolderHandle::open_directory). The other
  // operations of a held folder count as the path operations of the same name, matched by the
  // path it was opened by joined with the entry's name: list as list_directory, entry_status as
  // link_status, status as status, sync as sync_directory.
  open_directory,
};

// A rename or a sync, in the order they happened (FaultyFileSystem::keep_journal).
struct JournalEntry {
  FsOp op;  // rename, rename_no_replace, sync_directory, sync_volume, or file_sync (also a write_file that syncs)
  Path path;
  Path to;                         // of a rename
  std::vector<std::string> names;  // of a folder sync: the entries the folder held; of a volume
                                   // sync: every path below `path`, relative to it
};

// Thrown where the process would have been killed.
struct SimulatedCrash {};

class FaultyFileSystem final : public FileSystem {
 public:
  using Match = std::function<bool(const Path&)>;

  // Fails `op` with `code` when `match` accepts the (first) path; `after` matching calls
  // succeed first. Every matching call after that fails until cleared.
  void fail(FsOp op, int code, Match match = {}, int after = 0);
  void clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
  }
  // Calls `hook` on the calling thread whenever `op` is called with a (first) path that
  // `match` accepts, before the call and before a fault injected into it: a test holds an
  // operation there (a latch) or learns that another thread has come that far.
  void on_call(FsOp op, Match match, std::function<void(const Path&)> hook) {
    std::lock_guard lock(mutex_);
    hooks_.push_back({op, std::move(match), std::move(hook)});
  }
  // Number of calls of `op` so far, failed or not.
  int calls(FsOp op) const {
    std::lock_guard lock(mutex_);
    return counts_[static_cast<size_t>(op)];
  }
  // The `step`-th call from now that changes the disk (creating, writing, renaming, removing,
  // copying, changing a mode) is where the process dies: a write or copy stops half way (half
  // of its bytes are on disk), anything else does not happen, and SimulatedCrash is thrown.
  // Every call after it fails with EIO and changes nothing, as no code of a killed process runs.
  void crash_at_step(int step);
  // The next process: every call works again; the count of changing steps starts afresh.
  void clear_crash();
  // Changing steps counted since the last crash_at_step or clear_crash.
  int changing_steps() const {
    std::lock_guard lock(mutex_);
    return changing_steps_;
  }
  bool crashed() const {
    std::lock_guard lock(mutex_);
    return crashed_;
  }

  // From now on, renames and syncs are noted in order.
  void keep_journal() {
    std::lock_guard lock(mutex_);
    journal_on_ = true;
  }
  std::vector<JournalEntry> journal() const {
    std::lock_guard lock(mutex_);
    return journal_;
  }

  // From now on writes reach the disk without flushes: a simulated crash loses nothing that was
  // written, so for the crash tests a real flush proves nothing, and their thousands of flushes
  // take minutes on a disk that other work keeps busy. Injected sync faults still apply.
  void skip_flushes() { skip_flushes_ = true; }

  // Reported free space, instead of the real volume's.
  void set_free_space(uint64_t bytes) { free_space_ = bytes; }
  // Reported size of the files that `match` accepts, in status, link_status and listings.
  void set_reported_size(Match match, uint64_t bytes) { sizes_.push_back({std::move(match), bytes}); }

  SysResult<FileStatus> status(const Path& path) override;
  SysResult<FileStatus> link_status(const Path& path) override;
  SysResult<std::vector<DirEntry>> list_directory(const Path& path) override;
  SysResult<std::vector<DirEntryStatus>> list_directory_with_status(const Path& path) override;
  SysResult<Path> canonical(const Path& path) override;
  SysResult<std::unique_ptr<FolderHandle>> open_directory(const Path& path, bool follow_last) override;
  SysResult<uint64_t> free_space(const Path& path) override;
  SysStatus create_directory(const Path& path) override;
  SysStatus create_directories(const Path& path) override;
  SysStatus create_private_directories(const Path& path) override;
  SysResult<std::unique_ptr<File>> open(const Path& path, OpenMode mode) override;
  SysResult<std::string> read_file(const Path& path) override;
  SysStatus write_file(const Path& path, std::string_view data, bool sync) override;
  SysStatus rename(const Path& from, const Path& to) override;
  SysStatus rename_no_replace(const Path& from, const Path& to) override;
  SysStatus remove_file(const Path& path) override;
  SysStatus remove_directory(const Path& path) override;
  SysStatus copy_file(const Path& from, const Path& to) override;
  SysStatus sync_directory(const Path& path) override;
  SysStatus sync_volume(const Path& path) override;

 private:
  void note(FsOp op, const Path& path, const Path& to = {}, std::vector<std::string> names = {}) {
    std::lock_guard lock(mutex_);
    if (journal_on_) journal_.push_back({op, path, to, std::move(names)});
  }
  bool journaling() const {
    std::lock_guard lock(mutex_);
    return journal_on_;
  }
  bool journal_on_ = false;
  bool skip_flushes_ = false;
  std::vector<JournalEntry> journal_;
  struct Fault {
    FsOp op;
    int code;
    Match match;
    int skip;
  };
  struct Hook {
    FsOp op;
    Match match;
    std::function<void(const Path&)> call;
  };
  std::vector<Hook> hooks_;
  // Runs the hooks of the call, then answers the error to inject for it, or 0.
  int injected(FsOp op, const Path& path);
  // For a changing call: false when the process has died already (the call must fail without
  // effect); throws SimulatedCrash after `torn` ran when this call is the one it dies in.
  enum class Step { go, dead };
  Step changing_step(const std::function<void()>& torn = {});
  friend class FaultyFile;
  friend class FaultyFolderHandle;

  LinuxFileSystem real_;
  std::vector<Fault> faults_;
  int counts_[32] = {};
  // The download's progress is saved from a thread of its own; a fault's match may call the
  // file system again on the same thread.
  mutable std::recursive_mutex mutex_;
  static_assert(static_cast<size_t>(FsOp::open_directory) < 32);
  std::optional<uint64_t> free_space_;
  int changing_steps_ = 0;
  int crash_step_ = 0;  // 0: no crash planned
  bool crashed_ = false;
  std::vector<std::pair<Match, uint64_t>> sizes_;
  SysResult<FileStatus> with_reported_size(const Path& path, SysResult<FileStatus> status) const;
};

}  // namespace ulvara::testing
