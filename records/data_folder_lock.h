// One holder at a time of a named right over the application-data folder: in this process (a
// mutex per right) and across processes (an advisory lock on a file of that name in the data
// folder, since the launcher and ulvara-cmd may run at once). Closing releases it.
//
//   static std::mutex mutex;
//   DataFolderLock lock = TRY(lock_data_file(app, mutex, "game-folders.lock"));
//   std::optional<DataFolderLock> held = TRY(try_lock_data_file(app, mutex, "game-folders.lock"));
#pragma once

#include <mutex>
#include <optional>
#include <string_view>

#include "platform/app_handle.h"

namespace ulvara {

class DataFolderLock {
 public:
  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&&) = delete;
  ~DataFolderLock();

 private:
  friend Result<std::optional<DataFolderLock>> acquire_data_file_lock(const AppHandle&, std::mutex&, std::string_view,
                                                                        bool wait);
  DataFolderLock(std::unique_lock<std::mutex> guard, int descriptor);
  std::unique_lock<std::mutex> guard_;
  int descriptor_;
};

// Waits for the right.
Result<DataFolderLock> lock_data_file(const AppHandle& app, std::mutex& mutex, std::string_view file_name);
// None when another holder has it now.
Result<std::optional<DataFolderLock>> try_lock_data_file(const AppHandle& app, std::mutex& mutex,
                                                         std::string_view file_name);

}  // namespace ulvara
