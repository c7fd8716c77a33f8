// The launcher's top-level X windows as a window manager sees them: found by title, their
// geometry and whether they are shown, the close request of a title bar's close button, and the
// moments their pixels change. Xlib stays inside x_window.cpp: its macros (Bool, Status, None)
// clash with other headers.
//
//   XWindowProbe x;
//   XWindowProbe::WindowId window = x.find("ULVARA Launcher");
//   PaintWatch paints(window);  …  auto frames = paints.stop();
//   x.request_close(window);
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ulvara::gui {

class XWindowProbe {
 public:
  using WindowId = unsigned long;  // an X Window; 0 for none

  XWindowProbe();
  ~XWindowProbe();
  XWindowProbe(const XWindowProbe&) = delete;
  XWindowProbe& operator=(const XWindowProbe&) = delete;

  bool ok() const { return display_ != nullptr; }
  // A top-level window with exactly this title, or 0.
  WindowId find(const std::string& title);

  struct Geometry {
    int x, y, width, height;
    bool viewable;
  };
  Geometry geometry(WindowId window);
  Geometry screen();

  // What a window manager sends for the title bar's close button or Alt+F4.
  void request_close(WindowId window);

  // What a person's drag of the window's edge asks for (there is no window manager to ask).
  void resize(WindowId window, int width, int height);

  // A plain window of this probe's, shown on top of the others until the probe ends.
  WindowId open_window(const std::string& title, Geometry where);
  // The colour (0xRRGGBB) shown at a point of the screen.
  unsigned long screen_pixel(int x, int y);
  // Whether `upper` is stacked above `lower` (both top-level windows).
  bool above(WindowId upper, WindowId lower);

 private:
  void* display_;  // the Xlib Display
};

// The moments the X server saw a window's pixels change, from construction until stop(): one
// for each frame that the window's thread drew. A window whose page animates draws one a
// frame; a window whose thread is held draws none. Watches on a thread and a connection of
// its own.
class PaintWatch {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit PaintWatch(XWindowProbe::WindowId window);
  ~PaintWatch() { stop(); }
  PaintWatch(const PaintWatch&) = delete;
  PaintWatch& operator=(const PaintWatch&) = delete;

  std::vector<TimePoint> stop();

 private:
  void watch(std::stop_token stop, XWindowProbe::WindowId window);

  std::mutex mutex_;
  std::vector<TimePoint> paints_;
  std::jthread thread_;
};

}  // namespace ulvara::gui
