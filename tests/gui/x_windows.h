// Top-level windows of the X display, found by their title: under Xvfb there is no window
// manager, so every window of the launcher (and each native picker) is a child of the root.
#pragma once

#include <string>

// Xlib last in every includer: its macros (Bool, Status, None) clash with other names.
#include <X11/Xlib.h>

namespace ulvara::gui {

// The first top-level window with this title (only a shown one when `viewable_only`); 0 for none.
Window top_level_window(Display* display, const std::string& title, bool viewable_only = false);

}  // namespace ulvara::gui
