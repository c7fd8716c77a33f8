// Writes the progress file beside the receiving loop, on a thread of its own, so that the
// forced write to disk of each save does not hold up the network. The loop hands over a
// count only after the bytes below it are in the part file; a count that is still waiting
// is replaced by the newer one. A failed save is reported at the loop's next look.
//
//   ProgressSaver saver(fs, files.progress);
//   saver.save(downloaded);
//   TRY(saver.failure());          // at every turn
//   TRY(saver.settle());           // before the files are used or judged
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/expected.h"
#include "platform/file_system.h"

namespace ulvara {

class ProgressSaver {
 public:
  ProgressSaver(FileSystem& fs, Path progress_file);
  ~ProgressSaver();  // writes what is waiting, then ends the thread
  ProgressSaver(const ProgressSaver&) = delete;
  ProgressSaver& operator=(const ProgressSaver&) = delete;

  void save(uint64_t count);
  // The first failure so far, without waiting.
  Status failure() const;
  // Waits until every count handed over is on disk; the first failure, if any.
  Status settle();

 private:
  void run();
  Status failure_locked() const;

  FileSystem& fs_;
  Path progress_file_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<uint64_t> waiting_;
  bool writing_ = false;
  bool stopping_ = false;
  std::optional<std::string> failure_;
  std::thread thread_;  // started by the first save
};

}  // namespace ulvara
