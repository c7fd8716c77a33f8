#include "shell/page_reload.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

using namespace std::chrono_literals;

TEST(PageReloadPacing, AnEndNowAndThenReloadsAtOnceAndQuickEndsWaitLongerUpToAMinute) {
  struct Step {
    std::chrono::milliseconds after_previous_end;
    std::chrono::milliseconds wait;
  } steps[] = {
      {0ms, 0ms},       // the first end
      {5s, 1s},         // ended again soon after the reload
      {2s, 2s},   {3s, 4s},   {5s, 8s},   {9s, 16s},  {20s, 32s},
      {40s, 60s},       // never more than a minute
      {70s, 60s},       // a minute after the wait's reload is still soon
      {121s, 0ms},      // ran for more than a minute: at once again
      {30s, 1s},
  };
  PageReloadPacing pacing;
  auto now = PageReloadPacing::Clock::time_point{} + 1h;
  for (const Step& step : steps) {
    now += step.after_previous_end;
    EXPECT_EQ(pacing.after_end(now), step.wait) << "after " << step.after_previous_end.count() << " ms";
  }
}

}  // namespace
}  // namespace ulvara
