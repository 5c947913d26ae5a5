// The foreground query against a private X server, with windows of another connection (another program) and a
// tray host, the active window set as a window manager sets it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

#include "testing/x/XFixture.h"
#include "platform/ui/foreground.h"

namespace {

using platform::ui::ForegroundWindow;

// gtest builds a new fixture for each test, so windows, focus and properties of one test do not
// reach the next.
class Foreground : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    root = DefaultRootWindow(display);
  }
  // gtest calls this also after a failed SetUp, when display may still be null.
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
  // The query does not use this connection, so XSync waits until the server has handled the
  // requests. A window must also be mapped before it can take the focus.
  Window Make(Window parent) {
    Window w = XCreateSimpleWindow(display, parent, 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(display, w);
    XSync(display, False);
    return w;
  }
  void SetActive(Window w) {
    Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // For format 32 Xlib reads an array of longs, which is what a Window is, so its address can be
    // passed as it stands.
    XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&w), 1);
    XSync(display, False);
  }
  void Focus(Window w) {
    XSetInputFocus(display, w, RevertToNone, CurrentTime);
    XSync(display, False);
  }

  // The server is declared first and so outlives the connection, which TearDown closes before the
  // members go.
  x_testing::VirtualDisplay x;
  Display* display = nullptr;
  Window root = None;
};

TEST_F(Foreground, TheActiveOrFocusedWindowOfAnotherProgram) {
  Window editor = Make(root), field = Make(editor), browser = Make(root);
  struct Case {
    const char* what;
    Window active;  // None: no property
    Window focus;
    Window expected;
  } cases[] = {
      {"focus inside a window, no window manager", None, field, editor},
      {"the window manager's active window", browser, field, browser},
      {"no focus at all", None, None, None},
  };
  for (const auto& c : cases) {
    // The property stays on the root window between cases; left there, the third case would still
    // find browser active.
    XDeleteProperty(display, root, XInternAtom(display, "_NET_ACTIVE_WINDOW", False));
    if (c.active != None) SetActive(c.active);
    Focus(c.focus);
    EXPECT_EQ(ForegroundWindow().xid, static_cast<uint64_t>(c.expected)) << c.what;
  }
}

TEST_F(Foreground, TheTrayHostIsNone) {
  Window tray = Make(root);
  XSetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False), tray, CurrentTime);
  SetActive(tray);
  EXPECT_FALSE(ForegroundWindow());
  // An ordinary window made active next is found, so it was the tray host that was passed over and
  // not the property.
  Window other = Make(root);
  SetActive(other);
  EXPECT_EQ(ForegroundWindow().xid, static_cast<uint64_t>(other));
}

TEST(ForegroundWithoutDisplay, IsNone) {
  const char* old = std::getenv("DISPLAY");
  // The value is copied because the pointer from getenv may not survive the change of the
  // environment.
  std::string saved = old ? old : "";
  unsetenv("DISPLAY");
  EXPECT_FALSE(ForegroundWindow());
  if (old) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
