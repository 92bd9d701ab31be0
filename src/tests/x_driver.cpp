// Drives windows on an X display for the desktop test, as a user with a window manager would:
//   x_driver list                       top-level windows that are shown: "<title>\t<w>x<h>"
//   x_driver close <title>              asks each shown window with that title to close
//   x_driver key <title> <keys>         presses and releases keys over that window
//                                       ("space", "Control_L+Shift_L+l")
//   x_driver click <title> <x> <y> [<button>]
//                                       clicks inside that window (button 1, or 4 and 5: a scroll
//                                       up or down); a negative coordinate counts from the right
//                                       or bottom edge
//   x_driver quick-click <title> <x> <y> [<button>]
//                                       the same at once on arrival, before the window has
//                                       answered the pointer's move
//   x_driver move <title> <x> <y>       moves the pointer there (a hover), without a click
//   x_driver tooltip                    exits 0 when a tooltip window is shown
//                                       (_NET_WM_WINDOW_TYPE_TOOLTIP), else 1
//   x_driver icon <title>               the window's icons (_NET_WM_ICON), one line each:
//                                       "<w>x<h> <r>,<g>,<b>,<a>" with the colour of the pixel
//                                       at a tenth of the width, half the height
// Exits with 1 when no window has the title.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Shown {
  Window id;
  std::string title;
  int x, y, width, height;
};

// The UTF-8 title (_NET_WM_NAME), else WM_NAME.
std::string Title(Display* d, Window w) {
  Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!title.empty()) return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

// Whether the window is of the type `type_name` (_NET_WM_WINDOW_TYPE).
bool HasWindowType(Display* d, Window w, const char* type_name) {
  Atom property = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  Atom wanted = XInternAtom(d, type_name, False);
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(d, w, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
  }
  if (data != nullptr) XFree(data);
  return found;
}

// Whether a tooltip is shown: GTK maps it as a top-level window of the tooltip type.
bool TooltipShown(Display* d) {
  Window root = DefaultRootWindow(d), r, p, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &r, &p, &kids, &n)) return false;
  bool shown = false;
  for (unsigned i = 0; i < n && !shown; ++i) {
    XWindowAttributes a;
    shown = XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable &&
            HasWindowType(d, kids[i], "_NET_WM_WINDOW_TYPE_TOOLTIP");
  }
  if (kids != nullptr) XFree(kids);
  return shown;
}

std::vector<Shown> ShownWindows(Display* d) {
  std::vector<Shown> out;
  Window root = DefaultRootWindow(d), r, p, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, root, &r, &p, &kids, &n)) return out;
  for (unsigned i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    std::string title = Title(d, kids[i]);
    if (title.empty()) continue;
    out.push_back({kids[i], title, a.x, a.y, a.width, a.height});
  }
  if (kids != nullptr) XFree(kids);
  return out;
}

const Shown* Find(const std::vector<Shown>& all, const char* title) {
  for (const auto& w : all) {
    if (w.title == title) return &w;
  }
  return nullptr;
}

void MoveInto(Display* d, const Shown& w, int x, int y, bool pause = true) {
  if (x < 0) x += w.width;
  if (y < 0) y += w.height;
  XTestFakeMotionEvent(d, -1, w.x + x, w.y + y, 0);
  XFlush(d);
  if (pause) usleep(150000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "x_driver: no display\n");
    return 2;
  }
  const std::string cmd = argv[1];
  auto all = ShownWindows(d);
  int rc = 0;
  if (cmd == "list") {
    for (const auto& w : all) std::printf("%s\t%dx%d\n", w.title.c_str(), w.width, w.height);
  } else if (cmd == "tooltip") {
    rc = TooltipShown(d) ? 0 : 1;
  } else if (argc >= 3 && Find(all, argv[2]) == nullptr) {
    rc = 1;
  } else if (cmd == "close") {
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (const auto& w : all) {
      if (w.title != argv[2]) continue;
      XEvent e;
      std::memset(&e, 0, sizeof e);
      e.xclient.type = ClientMessage;
      e.xclient.window = w.id;
      e.xclient.message_type = protocols;
      e.xclient.format = 32;
      e.xclient.data.l[0] = static_cast<long>(del);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, w.id, False, NoEventMask, &e);
    }
  } else if (cmd == "key" && argc == 4) {
    const Shown* w = Find(all, argv[2]);
    MoveInto(d, *w, w->width / 2,
             w->height / 2);  // without a window manager focus follows the pointer
    // "Control_L+Shift_L+l": pressed in order, released in reverse.
    std::vector<KeyCode> codes;
    std::string keys = argv[3];
    for (size_t start = 0;;) {
      size_t plus = keys.find('+', start);
      codes.push_back(
          XKeysymToKeycode(d, XStringToKeysym(keys.substr(start, plus - start).c_str())));
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    for (KeyCode c : codes) {
      XTestFakeKeyEvent(d, c, True, 0);
      XFlush(d);
      usleep(30000);
    }
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
      XTestFakeKeyEvent(d, *it, False, 0);
      XFlush(d);
      usleep(30000);
    }
  } else if (cmd == "icon" && argc == 3) {
    Atom net_wm_icon = XInternAtom(d, "_NET_WM_ICON", False);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, Find(all, argv[2])->id, net_wm_icon, 0, 1 << 20, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      // Width, height, then ARGB pixels, each in a long.
      const auto* v = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i + 2 <= count;) {
        const unsigned long w = v[i], h = v[i + 1];
        if (w == 0 || h == 0 || i + 2 + w * h > count) break;
        const unsigned long argb = v[i + 2 + (h / 2) * w + w / 10];
        std::printf("%lux%lu %lu,%lu,%lu,%lu\n", w, h, (argb >> 16) & 0xff, (argb >> 8) & 0xff,
                    argb & 0xff, (argb >> 24) & 0xff);
        i += 2 + w * h;
      }
    }
    if (data != nullptr) XFree(data);
  } else if (cmd == "move" && argc == 5) {
    MoveInto(d, *Find(all, argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  } else if ((cmd == "click" || cmd == "quick-click") && (argc == 5 || argc == 6)) {
    const unsigned button = argc == 6 ? static_cast<unsigned>(std::atoi(argv[5])) : 1;
    MoveInto(d, *Find(all, argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), cmd == "click");
    XTestFakeButtonEvent(d, button, True, 0);
    XFlush(d);
    usleep(50000);
    XTestFakeButtonEvent(d, button, False, 0);
  } else {
    rc = 2;
  }
  XFlush(d);
  XCloseDisplay(d);
  return rc;
}
