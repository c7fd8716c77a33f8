/*
 * Asks the X server about windows and acts on them for the GUI tests. A probe keeps one connection
 * for its lifetime, held as a void pointer and cast back at each use, while a paint watch opens
 * and closes a second one on its own thread. Windows travel as bare ids that may go stale at any
 * moment, so failed requests are ignored and show up as zero or false answers. Xlib buffers what
 * it sends, hence the flush or sync after requests that await no reply.
 */
#include "tests/gui/x_window.h"

#include <poll.h>

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

namespace ulvara::gui {

namespace {
Display* as_display(void* display) { return static_cast<Display*>(display); }

// The server can refuse a connection for a moment under load (once seen right after a test
// killed a web process): try again for a few seconds before telling there is no display.
Display* open_display() {
  // 51 tries with 50 pauses of 100 ms between them: about 5 seconds of waiting before nullptr.
  for (int attempt = 0;; ++attempt) {
    if (Display* display = XOpenDisplay(nullptr)) return display;
    if (attempt == 50) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
}  // namespace

// The error handler belongs to the whole process and stays after this probe ends, so it also
// covers a PaintWatch's connection.
XWindowProbe::XWindowProbe() : display_(open_display()) {
  // Windows go away while they are looked through; Xlib's own handler would end the whole test
  // program at the first request about a window that is gone.
  XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
}

XWindowProbe::~XWindowProbe() {
  // Closing the connection also destroys the windows that open_window made on it.
  if (display_) XCloseDisplay(as_display(display_));
}

XWindowProbe::WindowId XWindowProbe::find(const std::string& title) {
  Display* display = as_display(display_);
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  // The children come bottom to top, so of several windows with the same title the lowest one is
  // answered.
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    // A window without a name, or one gone since the query, fails here and is passed over.
    if (XFetchName(display, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

XWindowProbe::Geometry XWindowProbe::geometry(WindowId window) {
  // Zeroed first, so a window that is gone reads as an empty geometry that is not viewable.
  XWindowAttributes attributes{};
  XGetWindowAttributes(as_display(display_), window, &attributes);
  return {attributes.x, attributes.y, attributes.width, attributes.height, attributes.map_state == IsViewable};
}

XWindowProbe::Geometry XWindowProbe::screen() {
  Display* display = as_display(display_);
  return {0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)), true};
}

void XWindowProbe::request_close(WindowId window) {
  Display* display = as_display(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window, which decides
  // for itself whether to close.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

XWindowProbe::WindowId XWindowProbe::open_window(const std::string& title, Geometry where) {
  Display* display = as_display(display_);
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), where.x, where.y,
                                      static_cast<unsigned>(where.width), static_cast<unsigned>(where.height), 0, 0, 0);
  XStoreName(display, window, title.c_str());
  XMapRaised(display, window);
  // Waits until the server has handled the requests above, so the returned id is known to other
  // connections too.
  XSync(display, False);
  return window;
}

void XWindowProbe::resize(WindowId window, int width, int height) {
  XResizeWindow(as_display(display_), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // Afterwards the server has handled the request, but the window's owner may not have redrawn
  // yet; callers wait for that themselves.
  XSync(as_display(display_), False);
}

unsigned long XWindowProbe::screen_pixel(int x, int y) {
  Display* display = as_display(display_);
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  // A failed read, such as a point off the screen, gives the same 0 as black.
  if (!image) return 0;
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

bool XWindowProbe::above(WindowId upper, WindowId lower) {
  Display* display = as_display(display_);
  Window root = DefaultRootWindow(display), parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
  // Bottom to top.
  long upper_at = -1, lower_at = -1;
  // With children {A, B, C}, above(C, A) compares 2 with 0 and is true. A window not among them
  // keeps -1, which makes the answer false.
  for (unsigned i = 0; i < count; ++i) {
    if (children[i] == upper) upper_at = i;
    if (children[i] == lower) lower_at = i;
  }
  if (children) XFree(children);
  return upper_at >= 0 && lower_at >= 0 && upper_at > lower_at;
}

// thread_ is the last member declared, so the mutex and the list exist before watch() can use
// them.
PaintWatch::PaintWatch(XWindowProbe::WindowId window)
    : thread_([this, window](std::stop_token stop) { watch(stop, window); }) {}

std::vector<PaintWatch::TimePoint> PaintWatch::stop() {
  // A second call, such as the destructor's, finds nothing to join and leaves the recorded moments
  // as they are.
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  return paints_;
}

void PaintWatch::watch(std::stop_token stop, XWindowProbe::WindowId window) {
  Display* display = open_display();
  int event_base = 0, error_base = 0;
  // Without a display or the damage extension the thread just ends, and stop() answers an empty
  // list.
  if (!display) return;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    XCloseDisplay(display);
    return;
  }
  // One event each time the window goes from unchanged to changed; subtracting re-arms it.
  Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
  XFlush(display);
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  while (!stop.stop_requested()) {
    // Empties Xlib's queue before sleeping: events it has already read from the socket would not
    // wake poll.
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != event_base + XDamageNotify) continue;
      {
        std::lock_guard lock(mutex_);
        // The time is when this thread reads the event, slightly after the change itself.
        paints_.push_back(std::chrono::steady_clock::now());
      }
      XDamageSubtract(display, damage, None, None);
      XFlush(display);
    }
    // Sleeps until the server sends something, but for 5 ms at most, so that a stop request is
    // noticed even when nothing is painted.
    poll(&connection, 1, 5);
  }
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
}

}  // namespace ulvara::gui
