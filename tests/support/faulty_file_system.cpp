/*
 * Wraps the real file system so that tests can make chosen calls fail, run hooks, fake sizes and
 * free space, or stop at a chosen change to the disk. An operation first passes the fault point,
 * then, if it changes the disk, the crash counter, and only then reaches the real system. Opened
 * files and folders are wrapped too and report to the same owner, so one set of faults, one step
 * count and one journal cover them all. Renames and syncs are noted after they succeed.
 */
#include "tests/support/faulty_file_system.h"

namespace ulvara::testing {

// `after` is how many matching calls pass first: with 2, the third call fails and so does each
// later one, as firing does not use the fault up. An empty `match` takes in every path.
void FaultyFileSystem::fail(FsOp op, int code, Match match, int after) {
  std::lock_guard lock(mutex_);
  faults_.push_back({op, code, std::move(match), after});
}

// Answers the error code to fail with, or 0 to go on. Hooks run before the faults are looked up,
// so a fault that a hook adds already applies to this same call.
int FaultyFileSystem::injected(FsOp op, const Path& path) {
  std::vector<std::function<void(const Path&)>> due;
  {
    // The calls are copied out under the lock, so the hook list may change while they run.
    std::lock_guard lock(mutex_);
    for (const auto& hook : hooks_)
      if (hook.op == op && (!hook.match || hook.match(path))) due.push_back(hook.call);
  }
  // Outside the lock: a hook may hold this thread while others go on using the file system.
  for (const auto& call : due) call(path);
  std::lock_guard lock(mutex_);
  // Counted before the faults are tried, so calls that fail by injection are included.
  ++counts_[static_cast<size_t>(op)];
  // The first matching fault with no skips left decides. One that is still skipping counts down
  // and lets later entries have their turn; entries behind the deciding one do not count down.
  for (auto& fault : faults_) {
    if (fault.op != op || (fault.match && !fault.match(path))) continue;
    if (fault.skip > 0) {
      --fault.skip;
      continue;
    }
    return fault.code;
  }
  return 0;
}

// Steps count from 1 and start afresh here; 0 means no crash.
void FaultyFileSystem::crash_at_step(int step) {
  std::lock_guard lock(mutex_);
  changing_steps_ = 0;
  crash_step_ = step;
  crashed_ = false;
}

void FaultyFileSystem::clear_crash() {
  std::lock_guard lock(mutex_);
  changing_steps_ = 0;
  crash_step_ = 0;
  crashed_ = false;
}

// Counts one change to the disk. With a crash at step 3, the first two calls answer go, the third
// runs `torn` and throws, and later ones answer dead until the crash is cleared or set anew.
FaultyFileSystem::Step FaultyFileSystem::changing_step(const std::function<void()>& torn) {
  std::unique_lock lock(mutex_);
  if (crashed_) return Step::dead;
  ++changing_steps_;
  if (crash_step_ == 0 || changing_steps_ < crash_step_) return Step::go;
  // Set before the lock is released, so threads arriving while `torn` runs already find the disk
  // dead.
  crashed_ = true;
  lock.unlock();
  if (torn) torn();
  throw SimulatedCrash{};
}

// After the simulated crash nothing reaches the disk; an injected fault comes next.
#define FAULT_POINT(op, path)                      \
  if (crashed()) return sys_fail(EIO);             \
  if (int code = injected(op, path)) return sys_fail(code)

// Comes after FAULT_POINT, so a call that fails by injection is not counted as a step. It is a
// single statement, which lets open() put it behind an if; FAULT_POINT is two statements and
// cannot be used so. The optional argument leaves the half-done state of a crash.
#define CHANGING_STEP(...) \
  if (changing_step(__VA_ARGS__) == Step::dead) return sys_fail(EIO)

// A file whose writes, length changes, seeks and syncs can be failed by path.
class FaultyFile final : public File {
 public:
  FaultyFile(FaultyFileSystem& owner, Path path, std::unique_ptr<File> real)
      : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}
  // Reads have no fault point, so they go on working after a simulated crash.
  SysResult<size_t> read(void* buffer, size_t size) override { return real_->read(buffer, size); }
  SysResult<size_t> read_at(void* buffer, size_t size, uint64_t offset) override { return real_->read_at(buffer, size, offset); }
  SysStatus write_all(const void* data, size_t size) override {
    FAULT_POINT(FsOp::file_write, path_);
    // A crash here leaves the first half of the data: 5 bytes of a 10-byte write.
    CHANGING_STEP([&] { (void)real_->write_all(data, size / 2); });
    return real_->write_all(data, size);
  }
  SysStatus seek(uint64_t offset) override {
    FAULT_POINT(FsOp::file_seek, path_);
    return real_->seek(offset);
  }
  SysResult<FileStatus> status() override { return real_->status(); }
  SysStatus truncate(uint64_t size) override {
    FAULT_POINT(FsOp::file_truncate, path_);
    CHANGING_STEP();
    return real_->truncate(size);
  }
  SysStatus allocate(uint64_t size) override {
    FAULT_POINT(FsOp::file_allocate, path_);
    CHANGING_STEP();
    return real_->allocate(size);
  }
  SysStatus sync() override {
    FAULT_POINT(FsOp::file_sync, path_);
    // With flushes skipped the sync still reports success and is still noted, so the journal reads
    // the same either way.
    if (!owner_.skip_flushes_)
      if (auto synced = real_->sync(); !synced) return synced;
    owner_.note(FsOp::file_sync, path_);
    return {};
  }
  void start_writeback() override { real_->start_writeback(); }
  SysStatus set_mode(mode_t mode) override {
    // There is no fault operation for modes, so the crash check of FAULT_POINT is written out
    // here.
    if (owner_.crashed()) return sys_fail(EIO);
    CHANGING_STEP();
    return real_->set_mode(mode);
  }
  int descriptor() const override { return real_->descriptor(); }

 private:
  // These forwarders give the macros the names they use inside FaultyFileSystem, so the same
  // macros work in this class.
  int injected(FsOp op, const Path& path) { return owner_.injected(op, path); }
  bool crashed() const { return owner_.crashed(); }
  using Step = FaultyFileSystem::Step;
  Step changing_step(const std::function<void()>& torn = {}) { return owner_.changing_step(torn); }
  // Held by reference: the file system must outlive the files it opened.
  FaultyFileSystem& owner_;
  // The path given at opening. Faults and notes go on using it even after the file is renamed.
  Path path_;
  std::unique_ptr<File> real_;
};

// A folder held open whose operations can be failed, and crashed in, by path.
class FaultyFolderHandle final : public FolderHandle {
 public:
  FaultyFolderHandle(FaultyFileSystem& owner, Path path, std::unique_ptr<FolderHandle> real)
      : owner_(owner), path_(std::move(path)), real_(std::move(real)) {}
  SysResult<FileStatus> status() override {
    FAULT_POINT(FsOp::status, path_);
    return real_->status();
  }
  SysResult<FileStatus> entry_status(std::string_view name) override {
    // Joined to a full path, so a fault set for a path catches access through the folder handle as
    // well as by path.
    FAULT_POINT(FsOp::link_status, path_ / name);
    return real_->entry_status(name);
  }
  SysResult<std::vector<DirEntry>> list() override {
    FAULT_POINT(FsOp::list_directory, path_);
    return real_->list();
  }
  SysResult<std::unique_ptr<FolderHandle>> open_directory(std::string_view name) override {
    FAULT_POINT(FsOp::open_directory, path_ / name);
    auto opened = real_->open_directory(name);
    if (!opened) return opened;
    // The subfolder is wrapped in turn; otherwise faults and crashes would stop applying one level
    // down.
    return std::unique_ptr<FolderHandle>(std::make_unique<FaultyFolderHandle>(owner_, path_ / name, std::move(*opened)));
  }
  SysStatus rename_no_replace(std::string_view from, std::string_view to) override {
    // Faults match the old name; a fault set for the target's path does not fire.
    FAULT_POINT(FsOp::rename_no_replace, path_ / from);
    CHANGING_STEP();
    auto renamed = real_->rename_no_replace(from, to);
    if (renamed) owner_.note(FsOp::rename_no_replace, path_ / from, path_ / to);
    return renamed;
  }
  SysStatus remove_file(std::string_view name) override {
    FAULT_POINT(FsOp::remove_file, path_ / name);
    CHANGING_STEP();
    return real_->remove_file(name);
  }
  SysStatus remove_directory(std::string_view name) override {
    FAULT_POINT(FsOp::remove_directory, path_ / name);
    CHANGING_STEP();
    return real_->remove_directory(name);
  }
  SysStatus sync() override {
    FAULT_POINT(FsOp::sync_directory, path_);
    auto synced = owner_.skip_flushes_ ? SysStatus{} : real_->sync();
    if (synced && owner_.journaling()) {
      std::vector<std::string> names;
      // Lists through the real folder, so that keeping the journal neither counts as a call nor
      // triggers a fault. If the listing fails, the sync is noted without names.
      if (auto entries = real_->list())
        for (auto& entry : *entries) names.push_back(std::move(entry.name));
      owner_.note(FsOp::sync_directory, path_, {}, std::move(names));
    }
    return synced;
  }

 private:
  int injected(FsOp op, const Path& path) { return owner_.injected(op, path); }
  bool crashed() const { return owner_.crashed(); }
  using Step = FaultyFileSystem::Step;
  Step changing_step(const std::function<void()>& torn = {}) { return owner_.changing_step(torn); }
  FaultyFileSystem& owner_;
  Path path_;
  std::unique_ptr<FolderHandle> real_;
};

SysResult<std::unique_ptr<FolderHandle>> FaultyFileSystem::open_directory(const Path& p, bool follow_last) {
  FAULT_POINT(FsOp::open_directory, p);
  auto opened = real_.open_directory(p, follow_last);
  if (!opened) return opened;
  return std::unique_ptr<FolderHandle>(std::make_unique<FaultyFolderHandle>(*this, p, std::move(*opened)));
}

SysResult<FileStatus> FaultyFileSystem::status(const Path& p) {
  FAULT_POINT(FsOp::status, p);
  // The faked size replaces only the size of a real answer; a missing file stays missing.
  return with_reported_size(p, real_.status(p));
}
SysResult<FileStatus> FaultyFileSystem::link_status(const Path& p) {
  FAULT_POINT(FsOp::link_status, p);
  return with_reported_size(p, real_.link_status(p));
}
SysResult<std::vector<DirEntry>> FaultyFileSystem::list_directory(const Path& p) { FAULT_POINT(FsOp::list_directory, p); return real_.list_directory(p); }
SysResult<std::vector<DirEntryStatus>> FaultyFileSystem::list_directory_with_status(const Path& p) {
  FAULT_POINT(FsOp::list_directory_with_status, p);
  auto entries = real_.list_directory_with_status(p);
  if (entries)
    for (auto& entry : *entries) entry.status = *with_reported_size(p / entry.name, entry.status);
  return entries;
}
SysResult<Path> FaultyFileSystem::canonical(const Path& p) { FAULT_POINT(FsOp::canonical, p); return real_.canonical(p); }
SysResult<uint64_t> FaultyFileSystem::free_space(const Path& p) {
  FAULT_POINT(FsOp::free_space, p);
  // A set value replaces the real one, but an injected fault has already had its turn and wins.
  if (free_space_) return *free_space_;
  return real_.free_space(p);
}
SysStatus FaultyFileSystem::create_directory(const Path& p) {
  FAULT_POINT(FsOp::create_directory, p);
  CHANGING_STEP();
  return real_.create_directory(p);
}
SysStatus FaultyFileSystem::create_directories(const Path& p) {
  FAULT_POINT(FsOp::create_directories, p);
  // One step, however many folders the call makes, so a crash falls before the whole chain.
  CHANGING_STEP();
  return real_.create_directories(p);
}
SysStatus FaultyFileSystem::create_private_directories(const Path& p) {
  FAULT_POINT(FsOp::create_private_directories, p);
  CHANGING_STEP();
  return real_.create_private_directories(p);
}
SysResult<std::unique_ptr<File>> FaultyFileSystem::open(const Path& p, OpenMode m) {
  FAULT_POINT(FsOp::open, p);
  if (m != OpenMode::read) CHANGING_STEP();  // may create or empty the file
  auto file = real_.open(p, m);
  if (!file) return file;
  return std::unique_ptr<File>(std::make_unique<FaultyFile>(*this, p, std::move(*file)));
}
SysResult<std::string> FaultyFileSystem::read_file(const Path& p) { FAULT_POINT(FsOp::read_file, p); return real_.read_file(p); }
SysStatus FaultyFileSystem::write_file(const Path& p, std::string_view d, bool s) {
  FAULT_POINT(FsOp::write_file, p);
  // The crash leaves half the text, unsynced: 4 bytes of 9.
  CHANGING_STEP([&] { (void)real_.write_file(p, d.substr(0, d.size() / 2), false); });
  auto written = real_.write_file(p, d, s && !skip_flushes_);
  // Noted as a file sync, like File::sync(), so the journal shows a written file as flushed
  // whichever way was used. The note follows the caller's request, even when the flush was
  // skipped.
  if (written && s) note(FsOp::file_sync, p);
  return written;
}
SysStatus FaultyFileSystem::rename(const Path& f, const Path& t) {
  FAULT_POINT(FsOp::rename, f);
  CHANGING_STEP();
  auto renamed = real_.rename(f, t);
  // A failed rename is left out, so the journal holds just the moves that took place.
  if (renamed) note(FsOp::rename, f, t);
  return renamed;
}
SysStatus FaultyFileSystem::rename_no_replace(const Path& f, const Path& t) {
  FAULT_POINT(FsOp::rename_no_replace, f);
  CHANGING_STEP();
  auto renamed = real_.rename_no_replace(f, t);
  if (renamed) note(FsOp::rename_no_replace, f, t);
  return renamed;
}
SysStatus FaultyFileSystem::sync_directory(const Path& p) {
  FAULT_POINT(FsOp::sync_directory, p);
  auto synced = skip_flushes_ ? SysStatus{} : real_.sync_directory(p);
  // The names are gathered just while journaling, which spares other tests the extra listing.
  if (synced && journaling()) {
    std::vector<std::string> names;
    if (auto entries = real_.list_directory(p))
      for (auto& entry : *entries) names.push_back(std::move(entry.name));
    note(FsOp::sync_directory, p, {}, std::move(names));
  }
  return synced;
}
SysStatus FaultyFileSystem::sync_volume(const Path& p) {
  FAULT_POINT(FsOp::sync_volume, p);
  auto synced = skip_flushes_ ? SysStatus{} : real_.sync_volume(p);
  if (synced && journaling()) {
    // What the sync kept below `p`, as paths relative to it.
    std::vector<std::string> names;
    std::error_code none;
    // Walks the real disk directly, past the fault points. The error code keeps the walk from
    // throwing; an error ends it early with fewer names. For a sync of "games", the entry
    // "games/a/b" is noted as "a/b".
    for (auto it = std::filesystem::recursive_directory_iterator(p, none);
         it != std::filesystem::recursive_directory_iterator(); it.increment(none))
      names.push_back(it->path().lexically_relative(p).string());
    note(FsOp::sync_volume, p, {}, std::move(names));
  }
  return synced;
}
SysStatus FaultyFileSystem::remove_file(const Path& p) {
  FAULT_POINT(FsOp::remove_file, p);
  CHANGING_STEP();
  return real_.remove_file(p);
}
SysStatus FaultyFileSystem::remove_directory(const Path& p) {
  FAULT_POINT(FsOp::remove_directory, p);
  CHANGING_STEP();
  return real_.remove_directory(p);
}
SysStatus FaultyFileSystem::copy_file(const Path& f, const Path& t) {
  FAULT_POINT(FsOp::copy_file, f);
  // The crash leaves a target with the first half of the source. If the source cannot be read, the
  // target is not touched.
  CHANGING_STEP([&] {
    if (auto data = real_.read_file(f))
      (void)real_.write_file(t, std::string_view(*data).substr(0, data->size() / 2), false);
  });
  return real_.copy_file(f, t);
}

#undef FAULT_POINT
#undef CHANGING_STEP

SysResult<FileStatus> FaultyFileSystem::with_reported_size(const Path& path, SysResult<FileStatus> status) const {
  // Errors, folders and other entries that are not files pass through unchanged.
  if (!status || !status->is_file()) return status;
  // The loop does not stop at a match, so the last matching entry wins: 100 and then 200 for one
  // path reports 200.
  for (const auto& [match, bytes] : sizes_)
    if (match(path)) status->size = bytes;
  return status;
}

}  // namespace ulvara::testing
