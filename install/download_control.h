// The control block of one running download: the pause and cancel requests that the two
// commands set on the event-loop thread and the download task reads without a lock.
// Cancel wins over pause: readers look at `cancelled` first.
#pragma once

#include <atomic>

namespace ulvara {

struct DownloadControl {
  std::atomic<bool> paused{false};
  std::atomic<bool> cancelled{false};

  // Either request is set: the task stops at its next look.
  bool stop_requested() const { return cancelled.load() || paused.load(); }
};

}  // namespace ulvara
