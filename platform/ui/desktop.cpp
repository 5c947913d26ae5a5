#include "platform/ui/desktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>

namespace platform::ui {
namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// One connection for the program's synthetic input; opened on first use.
class XDisplayDesktop : public Desktop {
 public:
  ForeignWindow Foreground() override { return ForegroundWindow(); }

  bool SetForeground(ForeignWindow window) override {
    return OnViewable(window, [](Display* display, Window target) {
      // Ask the window manager (when one runs), and raise it ourselves for a display without one.
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = target;
      event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // from a pager: honoured without a user time
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &event);
      XRaiseWindow(display, target);
    });
  }

  bool SetFocus(ForeignWindow window) override {
    return OnViewable(window, [](Display* display, Window target) {
      XSetInputFocus(display, target, RevertToParent, CurrentTime);
    });
  }

  void KeyEvent(uint8_t virtualKey, uint8_t, bool up) override {
    std::lock_guard guard(lock_);
    Display* display = Open();
    if (!display) return;
    KeySym symbol = NoSymbol;
    if (virtualKey == kVkControl) symbol = XK_Control_L;
    else if (virtualKey >= 'A' && virtualKey <= 'Z') symbol = XK_a + (virtualKey - 'A');
    else if (virtualKey >= '0' && virtualKey <= '9') symbol = XK_0 + (virtualKey - '0');
    KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) return;
    XTestFakeKeyEvent(display, code, up ? False : True, CurrentTime);
    XFlush(display);
  }

  void CursorPos(int& x, int& y) override {
    std::lock_guard guard(lock_);
    x = y = 0;
    Display* display = Open();
    if (!display) return;
    Window root = None, child = None;
    int windowX = 0, windowY = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask);
  }

 private:
  // Runs action on the window when it exists and is shown; false otherwise (also when it goes meanwhile).
  template <typename Action>
  bool OnViewable(ForeignWindow window, Action action) {
    std::lock_guard guard(lock_);
    Display* display = Open();
    if (!display || !window) return false;
    auto previous = XSetErrorHandler(IgnoreErrors);
    Window target = static_cast<Window>(window.xid);
    XWindowAttributes attributes;
    bool viewable = XGetWindowAttributes(display, target, &attributes) != 0 && attributes.map_state == IsViewable;
    if (viewable) action(display, target);
    XSync(display, False);
    XSetErrorHandler(previous);
    return viewable;
  }

  Display* Open() {
    if (!display_) display_ = XOpenDisplay(nullptr);
    return display_;
  }
  std::mutex lock_;
  Display* display_ = nullptr;
};

}  // namespace

Desktop& XDesktop() {
  static XDisplayDesktop* desktop = new XDisplayDesktop;  // kept for the program's life
  return *desktop;
}

}  // namespace platform::ui
