/*
 * One mutex guards the waiting count, the flags and the failure, and one condition variable wakes
 * both the worker and settle(). save() fills the slot; run() empties it and writes with the mutex
 * released, so a slow write does not block save(). The first failed write is kept, and later saves
 * are then ignored.
 */
#include "install/progress_saver.h"

#include "install/download_files.h"

namespace ulvara {

ProgressSaver::ProgressSaver(FileSystem& fs, Path progress_file) : fs_(fs), progress_file_(std::move(progress_file)) {}

ProgressSaver::~ProgressSaver() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ProgressSaver::save(uint64_t count) {
  {
    std::lock_guard lock(mutex_);
    if (failure_) return;
    waiting_ = count;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
}

Status ProgressSaver::failure() const {
  std::lock_guard lock(mutex_);
  return failure_locked();
}

Status ProgressSaver::settle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !waiting_ && !writing_; });
  return failure_locked();
}

Status ProgressSaver::failure_locked() const {
  if (failure_) return fail(*failure_);
  return {};
}

void ProgressSaver::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return waiting_ || stopping_; });
    // Tested instead of stopping_, so a count handed over just before destruction is still
    // written.
    if (!waiting_) return;
    uint64_t count = *waiting_;
    waiting_.reset();
    // Set before the mutex is released; otherwise settle() would see an empty slot and return
    // during the write.
    writing_ = true;
    lock.unlock();
    Status written = write_download_progress(fs_, progress_file_, count);
    lock.lock();
    writing_ = false;
    if (!written && !failure_) {
      failure_ = written.error();
      waiting_.reset();
    }
    changed_.notify_all();
  }
}

}  // namespace ulvara
