/*
 * Turns a speed limit into waiting time. wait_for_download_slot converts a chunk's size into a
 * duration with throttle_wait, books it on the shared timeline through book, then sleeps in slices
 * until the booked end or a stop request. The mutex guards next_slot_ alone, so sleeping downloads
 * do not block each other.
 */
#include "install/download_throttle.h"

#include <algorithm>
#include <cmath>

namespace ulvara {
namespace {

// Far enough for any real wait, small enough that adding it to a clock reading cannot overflow.
constexpr double kLongestWaitSeconds = 365.0 * 24 * 3600;

// Compares by subtraction, since base + wait could itself overflow.
Clock::Instant saturating_add(Clock::Instant base, Clock::Duration wait) {
  if (wait > Clock::Instant::max() - base) return Clock::Instant::max();
  return base + wait;
}

}  // namespace

Clock::Instant DownloadThrottle::book(Clock::Instant now, Clock::Duration wait) {
  std::lock_guard lock(mutex_);
  // Measured back from `now`: a booking saturated at the clock's end must not overflow.
  bool running_on = next_slot_ && (*next_slot_ > now || now - *next_slot_ < kIdleAfter);
  Clock::Instant base = running_on ? *next_slot_ : now;
  Clock::Instant deadline = saturating_add(base, wait);
  next_slot_ = deadline;
  return deadline;
}

std::optional<Clock::Instant> DownloadThrottle::next_slot() const {
  std::lock_guard lock(mutex_);
  return next_slot_;
}

Clock::Duration throttle_wait(double limit, uint64_t bytes) {
  double seconds = static_cast<double>(bytes) / std::max(limit, kSmallestSpeedLimit);
  seconds = std::min(seconds, kLongestWaitSeconds);
  // The cap keeps this in range: 365 days are about 3.2e16 ns, and a signed 64-bit count holds
  // about 9.2e18.
  auto nanoseconds = std::chrono::nanoseconds(std::llround(seconds * 1e9));
  return std::chrono::duration_cast<Clock::Duration>(nanoseconds);
}

void wait_for_download_slot(DownloadThrottle& throttle, const DownloadControl& control,
                            std::optional<double> limit, uint64_t bytes) {
  if (!limit || !std::isfinite(*limit) || *limit <= 0) return;
  Clock& clock = throttle.clock();
  Clock::Duration wait = throttle_wait(*limit, bytes);
  // Booked once, before the loop: booking again for each slice would keep pushing the deadline
  // away.
  Clock::Instant deadline = throttle.book(clock.now(), wait);
  while (!control.stop_requested()) {
    Clock::Instant now = clock.now();
    if (now >= deadline) return;
    Clock::Duration remaining = deadline - now;
    clock.sleep_for(std::min<Clock::Duration>(remaining, kStopCheckInterval));
  }
}

}  // namespace ulvara
