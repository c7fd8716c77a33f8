#include "tests/gui/accessible.h"

#include <atspi/atspi.h>

#include "tests/gui/gui_support.h"

namespace ulvara::gui {

namespace {

// A child of an accessible (a new reference), or nothing when it went away meanwhile.
AtspiAccessible* child_at(AtspiAccessible* node, gint index) {
  GError* error = nullptr;
  AtspiAccessible* child = atspi_accessible_get_child_at_index(node, index, &error);
  if (error) g_error_free(error);
  return child;
}

gint child_count(AtspiAccessible* node) {
  GError* error = nullptr;
  gint count = atspi_accessible_get_child_count(node, &error);
  if (error) {
    g_error_free(error);
    return 0;
  }
  return count;
}

std::string name_of(AtspiAccessible* node) {
  gchar* name = atspi_accessible_get_name(node, nullptr);
  std::string text = name ? name : "";
  g_free(name);
  return text;
}

void collect_combo_boxes(AtspiAccessible* node, std::vector<std::string>& found) {
  if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_COMBO_BOX) {
    found.push_back(name_of(node));
    return;
  }
  for (gint i = 0, count = child_count(node); i < count; ++i) {
    if (AtspiAccessible* child = child_at(node, i)) {
      collect_combo_boxes(child, found);
      g_object_unref(child);
    }
  }
}

// The combo boxes of every application's top-level window titled `title`. Only that window is
// walked: the launcher's main window holds the whole page.
std::vector<std::string> combo_boxes_of(const std::string& title) {
  std::vector<std::string> found;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  for (gint a = 0, apps = child_count(desktop); a < apps; ++a) {
    AtspiAccessible* app = child_at(desktop, a);
    if (!app) continue;
    for (gint w = 0, windows = child_count(app); w < windows; ++w) {
      AtspiAccessible* window = child_at(app, w);
      if (!window) continue;
      if (name_of(window) == title) collect_combo_boxes(window, found);
      g_object_unref(window);
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return found;
}

}  // namespace

std::vector<std::string> chooser_filters(const std::string& title, std::chrono::milliseconds limit) {
  // The accessibility bus is the one the launcher's GTK registered on (the X root window names it).
  static const bool ready = atspi_init() >= 0;
  std::vector<std::string> found;
  if (ready) wait_until([&] { return !(found = combo_boxes_of(title)).empty(); }, limit);
  return found;
}

}  // namespace ulvara::gui
