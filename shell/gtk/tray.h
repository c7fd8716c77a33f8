// The setup step that runs once the shell has started: the tray icon with its two-item menu,
// then the start-up log line; and the handler of the tray menu's items.
//
//   Tray tray = TRY(setup_app(shell, app));
#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include <string_view>

#include "platform/app_handle.h"
#include "platform/expected.h"
#include "shell/gtk/shell_window.h"

namespace ulvara::gtk {

struct Tray {
  GtkWidget* menu = nullptr;
  GtkWidget* show_item = nullptr;  // "show": "Open ULVARA Launcher"
  GtkWidget* quit_item = nullptr;  // "quit": "Quit ULVARA Launcher"
  AppIndicator* indicator = nullptr;
};

Result<Tray> setup_app(ShellWindow& shell, AppHandle& app);

void on_tray_menu_event(ShellWindow& shell, std::string_view item_id);

}  // namespace ulvara::gtk
