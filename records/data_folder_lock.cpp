/*
 * Takes a mutex and then an flock on a file in the data folder, and holds both in one object until
 * it is destroyed. The waiting and the trying function share one routine, whose `wait` flag
 * decides whether a busy mutex or file blocks the caller or gives an empty optional. Other
 * failures come back as errors.
 */
#include "records/data_folder_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "records/list_store.h"

namespace ulvara {

DataFolderLock::DataFolderLock(std::unique_lock<std::mutex> guard, int descriptor)
    : guard_(std::move(guard)), descriptor_(descriptor) {}

// The -1 left in the source keeps its destructor from closing the descriptor that now belongs to
// the new object.
DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : guard_(std::move(other.guard_)), descriptor_(std::exchange(other.descriptor_, -1)) {}

// The body runs before guard_ is destroyed, so the file lock is let go before another thread can
// get the mutex.
DataFolderLock::~DataFolderLock() {
  if (descriptor_ >= 0) ::close(descriptor_);  // closing releases the advisory lock
}

Result<std::optional<DataFolderLock>> acquire_data_file_lock(const AppHandle& app, std::mutex& mutex,
                                                               std::string_view file_name, bool wait) {
  std::unique_lock guard(mutex, std::defer_lock);
  if (wait) {
    guard.lock();
  } else if (!guard.try_lock()) {
    return std::optional<DataFolderLock>();
  }
  Path path = TRY(store_file_path(app, file_name));
  auto file = TRY(app.fs->open(path, OpenMode::read_write));
  // An flock belongs to the open file description, which the duplicate shares, so the lock can
  // outlast `file`.
  int descriptor = ::dup(file->descriptor());
  if (descriptor < 0) return fail(io_error_text(errno));
  while (::flock(descriptor, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    ::close(descriptor);
    if (error == EWOULDBLOCK) return std::optional<DataFolderLock>();
    return fail(io_error_text(error));
  }
  return std::optional<DataFolderLock>(DataFolderLock(std::move(guard), descriptor));
}

Result<DataFolderLock> lock_data_file(const AppHandle& app, std::mutex& mutex, std::string_view file_name) {
  // With wait set, neither branch that gives an empty optional can be taken, so `held` may be
  // dereferenced.
  auto held = TRY(acquire_data_file_lock(app, mutex, file_name, /*wait=*/true));
  return std::move(*held);
}

Result<std::optional<DataFolderLock>> try_lock_data_file(const AppHandle& app, std::mutex& mutex,
                                                         std::string_view file_name) {
  return acquire_data_file_lock(app, mutex, file_name, /*wait=*/false);
}

}  // namespace ulvara
