/*
 * Checks that lowering the priority affects one thread, and that a second call changes nothing.
 */
#include "platform/thread_priority.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace ulvara {
namespace {

TEST(ThreadPriority, OnlyTheCallingThreadIsLoweredAndNeverRaised) {
  const int base = *current_thread_niceness();
  int lowered = 0, again = 0;
  std::thread([&] {
    ASSERT_TRUE(lower_current_thread_priority());
    lowered = *current_thread_niceness();
    ASSERT_TRUE(lower_current_thread_priority());
    again = *current_thread_niceness();
  }).join();
  // The maximum covers a run started at a higher niceness: from 15 the thread stays at 15.
  EXPECT_EQ(lowered, std::max(base, kBackgroundNiceness));
  EXPECT_EQ(again, lowered);
  EXPECT_EQ(*current_thread_niceness(), base);
}

}  // namespace
}  // namespace ulvara
