// For tests of the shell operations: a shell with no window, whose page events go nowhere.
#pragma once

#include "shell/gtk/shell_window.h"

namespace ulvara::gtk {

class WindowlessShell final : public ShellWindow {
 public:
  GtkWindow* main_window() override { return nullptr; }
  WebKitWebView* web_view() override { return nullptr; }
  void show_main_window() override {}
  void request_exit(int) override {}
  void dispatch_to_page(std::string_view, std::string_view) override {}
};

}  // namespace ulvara::gtk
