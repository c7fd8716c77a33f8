// Answers from worker threads reach the window's loop: jobs posted from detached threads (as the
// shell's operations answer from theirs) all run on the loop's thread, each thread's in the order
// it posted them, and see everything their thread wrote before posting.
#include "shell/gtk/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ulvara::gtk {
namespace {

TEST(MainThread, JobsPostedFromDetachedThreadsRunOnTheLoopInTheirThreadsOrder) {
  constexpr int kThreads = 8, kJobsEach = 50;
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::map<int, std::vector<int>> ran;  // the loop's own: only jobs touch it
  int on_other_threads = 0;
  for (int t = 0; t < kThreads; ++t) {
    std::thread([t, &ran, &on_other_threads, loop_thread] {
      for (int i = 0; i < kJobsEach; ++i) {
        // Written by this thread, read by the loop's.
        auto answer = std::make_unique<std::string>("answer " + std::to_string(i));
        post_to_main_thread([t, i, answer = std::shared_ptr<std::string>(std::move(answer)), &ran, &on_other_threads,
                             loop_thread] {
          if (std::this_thread::get_id() != loop_thread) ++on_other_threads;
          if (*answer == "answer " + std::to_string(i)) ran[t].push_back(i);
        });
      }
    }).detach();
  }
  auto total = [&] {
    size_t count = 0;
    for (const auto& [thread, jobs] : ran) count += jobs.size();
    return count;
  };
  while (total() < static_cast<size_t>(kThreads * kJobsEach)) g_main_context_iteration(nullptr, TRUE);

  EXPECT_EQ(on_other_threads, 0);
  std::vector<int> in_order(kJobsEach);
  for (int i = 0; i < kJobsEach; ++i) in_order[i] = i;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ran[t], in_order) << "thread " << t;
}

}  // namespace
}  // namespace ulvara::gtk
