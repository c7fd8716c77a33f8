/*
 * Backs the interface with the standard steady clock, so setting the system's time never moves a
 * deadline.
 */
#include "platform/clock.h"

#include <thread>

namespace ulvara {
namespace {

class SteadyClock final : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& real_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace ulvara
