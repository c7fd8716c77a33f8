#include "shell/gtk/main_thread.h"

#include <glib.h>

#include "shell/guarded.h"

namespace ulvara::gtk {

void post_to_main_thread(std::function<void()> job) {
  auto* held = new std::function<void()>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (void)guarded("A job of the window's thread", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace ulvara::gtk
