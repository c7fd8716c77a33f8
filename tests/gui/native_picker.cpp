// The launcher's native pickers are GTK file choosers in windows of their own, out of WebDriver's
// reach: they are answered with X test key presses, as a person at the keyboard would.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/gui_support.h"

// Xlib last: its macros (Bool, Status, None) clash with names above.
#include "tests/gui/x_windows.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace ulvara::gui {

Window top_level_window(Display* display, const std::string& title, bool viewable_only) {
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (!XFetchName(display, children[i], &name) || !name) continue;
    XWindowAttributes attributes{};
    bool shown = !viewable_only ||
                 (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable);
    if (title == name && shown) found = children[i];
    XFree(name);
  }
  if (children) XFree(children);
  return found;
}

namespace {

class XKeyboard {
 public:
  XKeyboard() : display_(XOpenDisplay(nullptr)) {}
  ~XKeyboard() {
    if (display_) XCloseDisplay(display_);
  }
  XKeyboard(const XKeyboard&) = delete;
  XKeyboard& operator=(const XKeyboard&) = delete;

  bool ok() const { return display_ != nullptr; }

  // A top-level window shown with this title; 0 when there is none.
  Window shown(const std::string& title) { return top_level_window(display_, title, true); }

  // The pointer into the window and the keyboard's focus on it (there is no window manager).
  void focus(Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    XTestFakeMotionEvent(display_, -1, attributes.x + attributes.width / 2, attributes.y + attributes.height / 2, 0);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XFlush(display_);
  }

  void press(KeySym key, unsigned modifiers = 0) {
    KeyCode code = XKeysymToKeycode(display_, key);
    // A character on the key's shifted level needs Shift.
    bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != key;
    std::vector<KeySym> held;
    if (modifiers & ControlMask) held.push_back(XK_Control_L);
    if (modifiers & Mod1Mask) held.push_back(XK_Alt_L);
    if (shifted) held.push_back(XK_Shift_L);
    for (KeySym modifier : held) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier), True, 0);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, 0);
    XFlush(display_);
    // The chooser completes as it is typed into; a person's pace keeps every key.
    std::this_thread::sleep_for(40ms);
  }

  // Printable ASCII: a character's key symbol is its code.
  void type(const std::string& text) {
    for (char c : text) press(static_cast<KeySym>(static_cast<unsigned char>(c)));
  }

 private:
  Display* display_;
};

}  // namespace

bool answer_native_picker(const std::string& title, const std::string& path, std::chrono::milliseconds limit) {
  XKeyboard keyboard;
  if (!keyboard.ok()) return false;
  Window picker = 0;
  if (!wait_until([&] { return (picker = keyboard.shown(title)) != 0; }, limit)) return false;
  // The chooser fills itself after it is shown, and keys sent meanwhile may be lost on a busy
  // machine: while it stays open, the answer is typed again.
  std::this_thread::sleep_for(1500ms);
  for (int attempt = 0; attempt < 3; ++attempt) {
    keyboard.focus(picker);
    std::this_thread::sleep_for(300ms);
    // Out of the "Recent" list into real folders, then the location field, emptied.
    keyboard.press(XK_Home, Mod1Mask);
    std::this_thread::sleep_for(500ms);
    keyboard.press(XK_l, ControlMask);
    std::this_thread::sleep_for(300ms);
    keyboard.press(XK_a, ControlMask);
    keyboard.press(XK_BackSpace);
    keyboard.type(path);
    std::this_thread::sleep_for(800ms);
    // Drops the completion the field proposed after the path, then answers.
    keyboard.press(XK_Delete);
    std::this_thread::sleep_for(200ms);
    keyboard.press(XK_Return);
    if (wait_until([&] { return keyboard.shown(title) == 0; }, 10s)) return true;
  }
  return false;
}

}  // namespace ulvara::gui
