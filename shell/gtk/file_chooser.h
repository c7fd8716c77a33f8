// The file and folder chooser of the shell's pickers and of the page's file fields: the
// desktop's own through its portal where the desktop has one, else GTK's dialog. GTK alone would
// use the portal whenever told to (GTK_USE_PORTAL, a sandbox) and then show no file chooser at all
// when no portal answers; only its folder chooser falls back to the dialog by itself.
//
//   choose_files(window, {.title = "Choose a file", .filters = {filter}}, [](auto chosen) { … });
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulvara::gtk {

struct ChooserRequest {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<GtkFileFilter*> filters;  // the chooser takes them
};

// The chosen paths, or nothing when the chooser was closed without a choice.
using ChooserAnswer = std::function<void(std::optional<std::vector<std::string>>)>;

void choose_files(GtkWindow* parent, ChooserRequest request, ChooserAnswer answer);

}  // namespace ulvara::gtk
