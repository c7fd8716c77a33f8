// When the page's web process ends, the page is loaded again; a page whose process keeps ending
// as soon as it loads is loaded again ever more slowly rather than in a loop that burns the CPU.
//
//   PageReloadPacing pacing;
//   std::chrono::milliseconds wait = pacing.after_end(std::chrono::steady_clock::now());
#pragma once

#include <chrono>
#include <optional>

namespace ulvara {

class PageReloadPacing {
 public:
  using Clock = std::chrono::steady_clock;

  // The wait before loading the page again after its process ended at `now`: none when the
  // previous end is more than a minute behind its reload; otherwise doubling from one second
  // up to a minute.
  std::chrono::milliseconds after_end(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_end_;
  std::chrono::milliseconds last_wait_{0};
};

}  // namespace ulvara
