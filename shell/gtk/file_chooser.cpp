/*
 * Opens a modal chooser without waiting for it and hands the outcome to the caller's callback
 * later, from the GTK main loop. Whether the session bus knows a desktop portal decides between a
 * native chooser and GTK's own dialog. Both are set up through the shared GtkFileChooser
 * interface, and their response signals end in one function that reads the paths, disposes of the
 * chooser and calls back.
 */
#include "shell/gtk/file_chooser.h"

#include "shell/guarded.h"

namespace ulvara::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";

// Whether the session bus has the desktop portal, running or startable. Asked once.
bool desktop_portal_available() {
  // The result holds until the process ends, so a portal installed meanwhile goes unnoticed. The
  // first call blocks its thread, for up to 2000 ms in each of the two list calls.
  static const bool available = [] {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    auto names = [bus](const char* method) {
      std::vector<std::string> found;
      GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", method, nullptr, G_VARIANT_TYPE("(as)"),
                                                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (!reply) return found;
      GVariantIter* iter = nullptr;
      const char* name = nullptr;
      // "&s" borrows the strings from the reply, so they are copied before it is released.
      g_variant_get(reply, "(as)", &iter);
      while (g_variant_iter_loop(iter, "&s", &name)) found.emplace_back(name);
      g_variant_iter_free(iter);
      g_variant_unref(reply);
      return found;
    };
    bool found = false;
    // ListNames covers a portal already running, ListActivatableNames one the bus can start on
    // demand.
    for (const char* method : {"ListNames", "ListActivatableNames"})
      for (const std::string& name : names(method)) found = found || name == kPortalName;
    g_object_unref(bus);
    return found;
  }();
  return available;
}

// Allocated by choose_files as the signal's data and deleted by finish, so a chooser must respond
// once and no more.
struct ChooserCall {
  GObject* chooser;  // a GtkFileChooserNative or a GtkFileChooserDialog
  ChooserAnswer answer;
};

// The paths go on as the system's bytes: a name need not be UTF-8, and the answer decides.
void finish(ChooserCall* call, gint response) {
  std::optional<std::vector<std::string>> chosen;
  // Read before the chooser is disposed of, since the selection goes with it.
  GSList* files = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(call->chooser))
                                                  : nullptr;
  // GTK itself holds a toplevel dialog, so it has to be destroyed; the native chooser is no widget
  // and only needs our reference dropped.
  if (GTK_IS_WIDGET(call->chooser)) gtk_widget_destroy(GTK_WIDGET(call->chooser));
  else g_object_unref(call->chooser);
  (void)guarded("Answering a file chooser", [&] {
    if (response == GTK_RESPONSE_ACCEPT) {
      // Accepting yields a list even if no path came back; any other response leaves the optional
      // unset.
      chosen.emplace();
      for (GSList* at = files; at; at = at->next) chosen->emplace_back(static_cast<const char*>(at->data));
    }
    call->answer(std::move(chosen));
  });
  g_slist_free_full(files, g_free);
  delete call;
}

}  // namespace

void choose_files(GtkWindow* parent, ChooserRequest request, ChooserAnswer answer) {
  GtkFileChooserAction action = request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GObject* chooser = nullptr;
  if (desktop_portal_available()) {
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request.title.c_str(), parent, action, "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    chooser = G_OBJECT(native);
  } else {
    // Response codes are given per button here, while the native chooser reports accept and cancel
    // by itself; finish relies on both sending GTK_RESPONSE_ACCEPT.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), parent, action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    chooser = G_OBJECT(dialog);
  }
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), request.multiple);
  if (!request.directory)
    for (GtkFileFilter* filter : request.filters) gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);

  auto* call = new ChooserCall{chooser, std::move(answer)};
  // The two signals differ in the type of their first argument, hence two handlers. Each is
  // connected before its chooser is shown, so no response is missed.
  if (GTK_IS_NATIVE_DIALOG(chooser)) {
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog*, gint response, gpointer data) {
                       finish(static_cast<ChooserCall*>(data), response);
                     }),
                     call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  } else {
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                       finish(static_cast<ChooserCall*>(data), response);
                     }),
                     call);
    gtk_widget_show(GTK_WIDGET(chooser));
  }
}

}  // namespace ulvara::gtk
