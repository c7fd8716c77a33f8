/*
 * Walks a PageEventGate through listen, ready and reload, then compares the detail texts with
 * exact JSON strings.
 */
#include "shell/page_events.h"

#include <gtest/gtest.h>

namespace ulvara {
namespace {

TEST(PageEventGate, ForwardsListenedEventsOnlyAfterReadyAndUntilTheNextLoad) {
  PageEventGate gate;
  gate.listen("game-download-progress");
  // The listening is remembered before readiness, so the same call succeeds after page_ready
  // without a second listen.
  EXPECT_FALSE(gate.forwards("game-download-progress"));
  gate.page_ready();
  EXPECT_TRUE(gate.forwards("game-download-progress"));
  EXPECT_FALSE(gate.forwards("other-event"));
  gate.page_loading();
  EXPECT_FALSE(gate.forwards("game-download-progress"));
  gate.page_ready();
  // Ready again, but the reload dropped the listener.
  EXPECT_FALSE(gate.forwards("game-download-progress"));
}

TEST(PageEventGate, EventDetails) {
  // The default nlohmann object sorts its keys, so "downloaded" comes before "slug" although the
  // input has them reversed.
  EXPECT_EQ(*app_event_detail("game-download-progress", R"({"slug":"a","downloaded":5})"),
            R"({"event":"game-download-progress","payload":{"downloaded":5,"slug":"a"}})");
  EXPECT_EQ(app_event_detail("x", "{broken").error(), "The payload of the event x is not JSON.");
  EXPECT_EQ(updater_progress_detail("Progress", R"({"chunkLength":10})"),
            R"({"data":{"chunkLength":10},"event":"Progress"})");
  EXPECT_EQ(updater_progress_detail("Finished", ""), R"({"event":"Finished"})");
}

}  // namespace
}  // namespace ulvara
