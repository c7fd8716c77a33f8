/*
 * Checks the download throttle's arithmetic and waiting without spending real time. The tests hand
 * a ManualClock to the throttle; its sleeps move the clock forward and are recorded, so durations
 * can be compared exactly. Some tests call book directly to look at the timeline, others go
 * through wait_for_download_slot to see the slices and the reaction to pause and cancel.
 */
#include "install/download_throttle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/manual_clock.h"

namespace ulvara {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

constexpr double kMegabyte = 1048576.0;

TEST(DownloadThrottle, NoFiniteLimitAboveZeroNeverWaitsNorBooks) {
  // NaN compares false with zero in both directions, so the throttle has to ask for a finite
  // number and not just reject values at or below zero.
  const std::optional<double> limits[] = {std::nullopt, 0.0, -1.0, std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN()};
  for (auto limit : limits) {
    ManualClock clock;
    DownloadThrottle throttle(clock);
    DownloadControl control;
    wait_for_download_slot(throttle, control, limit, 1 << 20);
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_FALSE(throttle.next_slot().has_value());
  }
}

TEST(DownloadThrottle, OneMegabyteAtOneMegabytePerSecondSleepsOneSecondInSlices) {
  ManualClock clock;
  DownloadThrottle throttle(clock);
  DownloadControl control;
  auto start = clock.now();
  wait_for_download_slot(throttle, control, kMegabyte, 1048576);
  EXPECT_EQ(clock.now() - start, 1s);
  auto sleeps = clock.sleeps();
  ASSERT_EQ(sleeps.size(), 7u);  // six slices of 150 ms and the last 100 ms
  for (size_t i = 0; i + 1 < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], 150ms);
  EXPECT_EQ(sleeps.back(), 100ms);
}

TEST(DownloadThrottle, BookingsOfAllDownloadsShareOneTimeline) {
  ManualClock clock;
  DownloadThrottle throttle(clock);
  auto now = clock.now();
  // Two downloads at 2 MB/s, each booking 1 MiB at the same moment: together 1 s, not 0.5 s.
  auto first = throttle.book(now, throttle_wait(2 * kMegabyte, 1048576));
  auto second = throttle.book(now, throttle_wait(2 * kMegabyte, 1048576));
  EXPECT_EQ(first - now, 500ms);
  EXPECT_EQ(second - now, 1000ms);
  // A download at another limit books at its own rate on the same timeline.
  auto third = throttle.book(now, throttle_wait(4 * kMegabyte, 1048576));
  // Starts where the second booking ended: 1000 ms plus 1 MiB at 4 MiB/s, which is 250 ms.
  EXPECT_EQ(third - now, 1250ms);
}

TEST(DownloadThrottle, AnIdleSlotInThePastBooksFromTheClockReading) {
  ManualClock clock;
  DownloadThrottle throttle(clock);
  throttle.book(clock.now(), 1s);
  // The booking ended 9 s ago, far beyond kIdleAfter, so the idle time is not saved up as credit
  // for a later burst.
  clock.advance(10s);
  auto now = clock.now();
  EXPECT_EQ(throttle.book(now, 200ms), now + 200ms);
}

TEST(DownloadThrottle, ABookingThatEndedAMomentAgoIsContinuedSoTheTimeBetweenChunksIsNotLost) {
  ManualClock clock;
  DownloadThrottle throttle(clock);
  auto first = throttle.book(clock.now(), 10ms);
  clock.advance(10ms + 300us);  // woke up late, wrote the chunk, took the next one
  EXPECT_EQ(throttle.book(clock.now(), 10ms), first + 10ms);
  // The second booking ended at 20 ms and the clock now stands at 40.3 ms: a gap of 20.3 ms, just
  // over kIdleAfter, so the timeline restarts from the clock.
  clock.advance(10ms + 20ms);  // a real pause in the data: the budget was idle
  auto now = clock.now();
  EXPECT_EQ(throttle.book(now, 10ms), now + 10ms);
}

TEST(DownloadThrottle, PauseOrCancelDuringTheWaitEndsItWithinOneSlice) {
  for (bool cancel : {false, true}) {
    ManualClock clock;
    DownloadThrottle throttle(clock);
    DownloadControl control;
    int slices = 0;
    clock.on_sleep = [&] {
      // The request arrives during the second sleep and is noticed before a third; the full 10 s
      // would take 67 slices.
      if (++slices == 2) (cancel ? control.cancelled : control.paused) = true;
    };
    wait_for_download_slot(throttle, control, kMegabyte, 10 * 1048576);  // a 10 s booking
    EXPECT_EQ(slices, 2) << "cancel " << cancel;
    for (auto slice : clock.sleeps()) EXPECT_LE(slice, 150ms);
  }
}

TEST(DownloadThrottle, AStopRequestedBeforehandReturnsWithoutSleeping) {
  ManualClock clock;
  DownloadThrottle throttle(clock);
  DownloadControl control;
  control.paused = true;
  wait_for_download_slot(throttle, control, kMegabyte, 1048576);
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST(DownloadThrottle, TinyLimitsFromAHandEditedFileAreRaisedAndNeverOverflow) {
  EXPECT_EQ(throttle_wait(1e-300, 104858), throttle_wait(kSmallestSpeedLimit, 104858));
  // Uncapped, this would be more than 1e14 seconds, too many for a 64-bit count of nanoseconds.
  EXPECT_GT(throttle_wait(1e-300, std::numeric_limits<uint64_t>::max()), Clock::Duration::zero());

  ManualClock clock;
  DownloadThrottle throttle(clock);
  // Once the timeline stands at the clock's end the room left is zero, so further bookings stay
  // there instead of wrapping around.
  for (int i = 0; i < 1000; ++i) throttle.book(clock.now(), Clock::Duration::max());
  EXPECT_EQ(throttle.next_slot(), Clock::Instant::max());
}

}  // namespace
}  // namespace ulvara
