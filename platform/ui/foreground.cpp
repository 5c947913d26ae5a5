/*
 * Asks the X server which top-level window is in use, over a connection opened and closed within
 * each call. The window manager's property is read first; without it, the search climbs from the
 * focused window to its top level. A result that shares its top level with the tray owner is
 * turned into none.
 */
#include "platform/ui/foreground.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

namespace platform::ui {
namespace {

// The window the property names on window, or None.
Window WindowProperty(Display* display, Window window, const char* name) {
  // True asks for an existing atom: a name no client has made gives None.
  Atom property = XInternAtom(display, name, True);
  if (property == None) return None;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char* data = nullptr;
  Window found = None;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data) ==
          Success &&
      type == XA_WINDOW && format == 32 && count == 1 && data) {
    // Xlib hands out format 32 items as longs, the size of Window, even where a long has 64 bits.
    found = *reinterpret_cast<Window*>(data);
  }
  if (data) XFree(data);
  return found;
}

// The child of the root that holds window.
Window TopLevel(Display* display, Window window) {
  Window root = DefaultRootWindow(display);
  while (window != None && window != root) {
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return None;
    if (children) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return None;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window may go while it is looked at

}  // namespace

ForeignWindow ForegroundWindow() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  auto previous = XSetErrorHandler(IgnoreErrors);
  Window root = DefaultRootWindow(display);
  Window active = WindowProperty(display, root, "_NET_ACTIVE_WINDOW");
  if (active == None) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // PointerRoot means that the focus follows the pointer, and names no window.
    if (focus != None && focus != PointerRoot) active = TopLevel(display, focus);
  }
  std::string traySelection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  Window tray = XGetSelectionOwner(display, XInternAtom(display, traySelection.c_str(), False));
  if (active != None && tray != None && TopLevel(display, tray) == TopLevel(display, active)) active = None;
  // Waits until the server has handled the requests, so that their errors meet IgnoreErrors;
  // Xlib's default handler would end the program.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return ForeignWindow{static_cast<uint64_t>(active)};
}

}  // namespace platform::ui
