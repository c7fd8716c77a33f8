#include "shell/gtk/main_thread.h"

#include <glib.h>

#include "shell/guarded.h"

// GLib hands a job to the loop's thread under a lock of its own, built on futexes, which
// ThreadSanitizer cannot see: the checking build is told of the hand-over, so it neither reports
// the job's own data as raced nor stops looking at what the job does.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_release(void* address);
extern "C" void __tsan_acquire(void* address);
#define ULVARA_HANDED_OVER(address) __tsan_release(address)
#define ULVARA_TAKEN_OVER(address) __tsan_acquire(address)
#else
#define ULVARA_HANDED_OVER(address) (void)(address)
#define ULVARA_TAKEN_OVER(address) (void)(address)
#endif

namespace ulvara::gtk {

void post_to_main_thread(std::function<void()> job) {
  auto* held = new std::function<void()>(std::move(job));
  ULVARA_HANDED_OVER(held);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        ULVARA_TAKEN_OVER(data);
        (void)guarded("A job of the window's thread", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace ulvara::gtk
