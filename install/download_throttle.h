// One bandwidth budget for every running download. Each received chunk books its share of
// the budget on one shared timeline and is held until its booked instant, so two downloads
// at limit L together get about L. Waits are sliced (150 ms) so pause and cancel end them.
//
//   wait_for_download_slot(*manager.throttle, control, limit_bytes_per_second, chunk.size());
//   if (control.stop_requested()) … drop the chunk
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "install/download_control.h"
#include "platform/clock.h"

namespace ulvara {

class DownloadThrottle {
 public:
  explicit DownloadThrottle(Clock& clock = real_clock()) : clock_(clock) {}
  DownloadThrottle(const DownloadThrottle&) = delete;
  DownloadThrottle& operator=(const DownloadThrottle&) = delete;

  Clock& clock() { return clock_; }

  // Books `wait` after the last booking, or after `now` when the budget has been idle for
  // longer than kIdleAfter; answers the end of the booking. The lock is held only for this,
  // never while a task sleeps.
  Clock::Instant book(Clock::Instant now, Clock::Duration wait);
  std::optional<Clock::Instant> next_slot() const;

 private:
  Clock& clock_;
  mutable std::mutex mutex_;
  std::optional<Clock::Instant> next_slot_;
};

// A last booking that ended less than this before the clock reading is continued rather than
// restarted from the clock: the moments a task spends waking up, writing and taking the next
// chunk belong to the running download, not to an idle budget. Without it a single fast
// download loses that time at every chunk and runs well below its limit.
inline constexpr auto kIdleAfter = std::chrono::milliseconds(20);

// The longest a pause or cancel request waits for a sleeping throttle.
inline constexpr auto kStopCheckInterval = std::chrono::milliseconds(150);
// The longest a wait for the network lasts before the stop requests are looked at again:
// shorter than the throttle's slice, so that a stop during a stall, together with the file
// work that follows it, still ends well within 200 ms.
inline constexpr auto kNetworkWaitSlice = std::chrono::milliseconds(50);

// Limits below this (a hand-edited settings file; the settings command refuses them) are
// raised to it, so one chunk's booking stays within the clock's range.
inline constexpr double kSmallestSpeedLimit = 0.1 * 1048576.0;  // bytes per second

// The share of the budget that `bytes` take at `limit` bytes per second.
Clock::Duration throttle_wait(double limit, uint64_t bytes);

// Holds the caller until the chunk of `bytes` may be written. Returns at once without a
// finite limit above zero; returns early once `control` asks to stop.
void wait_for_download_slot(DownloadThrottle& throttle, const DownloadControl& control,
                            std::optional<double> limit, uint64_t bytes);

}  // namespace ulvara
