/*
 * Builds the tray icon with its two-item menu and turns an activated item into a call on the
 * running shell. setup_app makes the menu, writes the embedded PNG into the data folder, points
 * the indicator at that folder, then installs the fatal-error hook. An activation passes through
 * guarded to on_tray_menu_event, which chooses the shell call by the item's id. The items hold the
 * shell by address, so it must outlive them.
 */
#include "shell/gtk/tray.h"

#include <fmt/format.h>

#include "shell/app_config.h"
#include "shell/gtk/tray_icon_png.h"
#include "shell/guarded.h"
#include "shell/logging.h"

namespace ulvara::gtk {

namespace {

// Serves both as the indicator's icon name and, with ".png" added, as the file name; the two must
// agree for the icon to be found.
constexpr const char* kTrayIconName = "ulvara-launcher-tray";

// The id pointer is not copied, so it must point to text that outlives the item, as string
// literals do.
struct MenuItemTarget {
  ShellWindow* shell;
  const char* item_id;
};

GtkWidget* menu_item(ShellWindow& shell, const char* item_id, const char* text) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  // The connection owns the target: GLib runs the deleter when the handler goes away with its
  // item.
  g_signal_connect_data(
      item, "activate",
      G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        auto* target = static_cast<MenuItemTarget*>(data);
        (void)guarded("The tray menu", [target] { on_tray_menu_event(*target->shell, target->item_id); });
      }),
      new MenuItemTarget{&shell, item_id}, [](gpointer data, GClosure*) { delete static_cast<MenuItemTarget*>(data); },
      GConnectFlags(0));
  gtk_widget_show(item);
  return item;
}

// The stored PNG, decoded to make sure it is an image, then written where the indicator,
// which takes icons by name from a folder, can find it.
Result<Path> tray_icon_file(AppHandle& app) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  bool decoded = loader && gdk_pixbuf_loader_write(loader, kTrayIconPng, sizeof kTrayIconPng, &error) &&
                 gdk_pixbuf_loader_close(loader, &error);
  std::string problem = error ? error->message : "unknown image error";
  if (error) g_error_free(error);
  GdkPixbuf* image = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf, so its size is read before the loader is released.
  bool fits = image && gdk_pixbuf_get_width(image) == 32 && gdk_pixbuf_get_height(image) == 32;
  if (loader) g_object_unref(loader);
  if (!decoded) return fail(fmt::format("Could not decode the tray icon: {}", problem));
  if (!fits) return fail("The tray icon is not a 32 by 32 image.");

  Path folder = TRY(app.ensure_data_folder()) / "tray";
  TRY(app.fs->create_private_directories(folder));
  Path file = folder / (std::string(kTrayIconName) + ".png");
  TRY(replace_file_atomically(*app.fs, file, folder / (std::string(kTrayIconName) + ".png.tmp"),
                              std::string_view(reinterpret_cast<const char*>(kTrayIconPng), sizeof kTrayIconPng)));
  return file;
}

}  // namespace

Result<Tray> setup_app(ShellWindow& shell, AppHandle& app) {
  Tray tray;
  tray.show_item = menu_item(shell, "show", "Open ULVARA Launcher");
  tray.quit_item = menu_item(shell, "quit", "Quit ULVARA Launcher");
  tray.menu = gtk_menu_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(tray.menu), tray.show_item);
  gtk_menu_shell_append(GTK_MENU_SHELL(tray.menu), tray.quit_item);
  // Turns the menu's floating reference into an owned one; the menu in turn holds the two items.
  g_object_ref_sink(tray.menu);

  Path icon = TRY(tray_icon_file(app));
  tray.indicator = app_indicator_new_with_path("com.ulvara.launcher", kTrayIconName,
                                               APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                               icon.parent_path().c_str());
  if (!tray.indicator) return fail("Could not create the tray icon.");
  app_indicator_set_title(tray.indicator, std::string(kProductName).c_str());
  // The indicator shows its title as the tooltip where the tray host supports one.
  app_indicator_set_status(tray.indicator, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(tray.indicator, GTK_MENU(tray.menu));

  // Fatal errors from here on reach the log before the previous handler reports them.
  install_log_panic_hook();
  // A failed setup returns earlier, leaving neither the hook nor this line.
  log_startup_line();
  return tray;
}

// An unknown id does nothing.
void on_tray_menu_event(ShellWindow& shell, std::string_view item_id) {
  if (item_id == "show") shell.show_main_window();
  else if (item_id == "quit") shell.request_exit(0);
}

}  // namespace ulvara::gtk
