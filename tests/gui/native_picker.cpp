// The launcher's native pickers are GTK file choosers in windows of their own, out of WebDriver's
// reach: they are answered with X test key presses, as a person at the keyboard would.
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/gui/gui_support.h"
#include "tests/gui/x_window.h"

// Xlib last: its macros (Bool, Status, None) clash with names above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace ulvara::gui {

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

  // The pointer into the window and the keyboard's focus on it (there is no window manager).
  void focus(Window window, const XWindowProbe::Geometry& where) {
    XTestFakeMotionEvent(display_, -1, where.x + where.width / 2, where.y + where.height / 2, 0);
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

  // A left click at a point of the screen, as a person's mouse makes it.
  void click(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XFlush(display_);
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XFlush(display_);
    std::this_thread::sleep_for(50ms);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XFlush(display_);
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
  XWindowProbe windows;
  XKeyboard keyboard;
  if (!windows.ok() || !keyboard.ok()) return false;
  XWindowProbe::WindowId picker = 0;
  auto shown = [&] { return (picker = windows.find(title)) != 0 && windows.geometry(picker).viewable; };
  if (!wait_until(shown, limit)) return false;
  // The chooser fills itself after it is shown, and keys sent meanwhile may be lost on a busy
  // machine: while it stays open, the answer is typed again.
  std::this_thread::sleep_for(1500ms);
  for (int attempt = 0; attempt < 3; ++attempt) {
    keyboard.focus(picker, windows.geometry(picker));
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
    if (wait_until([&] { return !shown(); }, 10s)) return true;
  }
  return false;
}

void click_on_screen(int x, int y) {
  XKeyboard pointer;
  if (pointer.ok()) pointer.click(x, y);
}

void press_key(const std::string& key_name) {
  XKeyboard keyboard;
  if (keyboard.ok()) keyboard.press(XStringToKeysym(key_name.c_str()));
}

}  // namespace ulvara::gui
