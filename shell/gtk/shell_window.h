// What the tray, the setup step and the shell operations need of the running shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace ulvara::gtk {

class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual GtkWindow* main_window() = 0;
  virtual WebKitWebView* web_view() = 0;
  virtual void show_main_window() = 0;
  virtual void request_exit(int code) = 0;
  // Dispatches a window event with a JSON text detail to the page (main thread only).
  virtual void dispatch_to_page(std::string_view event, std::string_view detail_json) = 0;
};

}  // namespace ulvara::gtk
