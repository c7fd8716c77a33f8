// A clock that only moves when it sleeps or when the test moves it, recording every sleep;
// `on_sleep` lets a test act in the middle of a wait (set a pause request, say).
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace ulvara::testing {

class ManualClock final : public Clock {
 public:
  Instant now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_for(Duration duration) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
      now_ += duration;
    }
    if (on_sleep) on_sleep();
  }
  void advance(Duration duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
  }
  std::vector<Duration> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

  std::function<void()> on_sleep;

 private:
  mutable std::mutex mutex_;
  Instant now_ = Instant(std::chrono::hours(1));
  std::vector<Duration> sleeps_;
};

}  // namespace ulvara::testing
