#include "library/folder_swaps.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

namespace ulvara {
namespace {

struct Swaps {
  std::mutex mutex;
  std::condition_variable ended;
  uint64_t begun = 0;
  std::set<uint64_t> running;  // in the order they began
};

// Never destroyed: the start-up's recovery thread may still end its swap while the process
// exits.
Swaps& swaps() {
  static Swaps& all = *new Swaps;
  return all;
}

}  // namespace

FolderSwap::FolderSwap(FolderSwap&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

void FolderSwap::end() {
  if (id_ == 0) return;
  {
    std::lock_guard lock(swaps().mutex);
    swaps().running.erase(std::exchange(id_, 0));
  }
  swaps().ended.notify_all();
}

FolderSwap begin_folder_swap() {
  std::lock_guard lock(swaps().mutex);
  uint64_t id = ++swaps().begun;
  swaps().running.insert(id);
  return FolderSwap(id);
}

SwapWatch watch_folder_swaps() {
  std::lock_guard lock(swaps().mutex);
  return SwapWatch(swaps().begun, !swaps().running.empty());
}

bool SwapWatch::wait_if_swapped() const {
  std::unique_lock lock(swaps().mutex);
  if (!running_ && swaps().begun == begun_) return false;
  // Only the swaps begun until now: a read is never kept waiting by later ones.
  uint64_t last = swaps().begun;
  swaps().ended.wait(lock, [&] { return swaps().running.empty() || *swaps().running.begin() > last; });
  return true;
}

}  // namespace ulvara
