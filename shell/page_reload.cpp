/*
 * Computes the reload wait from the time since the previous end and the wait given then.
 */
#include "shell/page_reload.h"

#include <algorithm>

namespace ulvara {

namespace {
using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kSettled = 60s;
constexpr std::chrono::milliseconds kFirstWait = 1s;
constexpr std::chrono::milliseconds kLongestWait = 60s;
}  // namespace

std::chrono::milliseconds PageReloadPacing::after_end(Clock::time_point now) {
  // Measured from the previous end, so that wait is added: after a 60s wait, 121s settles but 70s
  // does not.
  bool settled = !last_end_ || now - *last_end_ > last_wait_ + kSettled;
  last_wait_ = settled ? 0ms : std::min(kLongestWait, std::max(kFirstWait, 2 * last_wait_));
  last_end_ = now;
  return last_wait_;
}

}  // namespace ulvara
