// Work for the GTK main thread: WebKit and GTK are touched only there, while answers and
// events may come from worker threads.
//
//   post_to_main_thread([=] { reply_to_page(...); });
#pragma once

#include <functional>

namespace ulvara::gtk {

// Runs the job on the main loop, later, never inside the caller.
void post_to_main_thread(std::function<void()> job);

}  // namespace ulvara::gtk
