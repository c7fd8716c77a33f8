// The monotonic clock and sleeping, behind an interface so that timing code (the download
// throttle, progress reports) can be tested with a clock that a test moves by hand.
//
//   Clock& clock = real_clock();
//   auto deadline = clock.now() + 150ms;
//   clock.sleep_for(deadline - clock.now());
#pragma once

#include <chrono>

namespace ulvara {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(Duration duration) = 0;
};

Clock& real_clock();

}  // namespace ulvara
