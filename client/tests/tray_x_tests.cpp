// The tray window on a real X display: its icon docked in trayer, clicked with xdotool, and the copy of another
// program's selection read back with xclip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "client/popups/TrayDialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"
#include "testing/x/XApplication.h"
#include "testing/x/XFixture.h"
// Xlib's macros last, after every header they would break.
#include <X11/Xlib.h>

// Qt's X platform asks the session bus through libdbus, which keeps a buffer for the program's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace platform::ui;
using platform::ui::testing::PumpUntil;

// One display with a tray host for the test program.
x_testing::XApplication& Session() { return x_testing::XApplication::Get(true); }

class XTray : public CTrayDialog {
 public:
  XTray() : CTrayDialog(100, HWND{}) {}
  void OnTrayLButtonDown(CPoint p) override { ops.push_back("left " + Point(p)); }
  void OnTrayRButtonDown(CPoint p) override {
    ops.push_back("right " + Point(p));
    if (QWidget* widget = GetWidget()) raisedOnRight = TopMost() == widget->winId();
  }
  static std::string Point(CPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
  // The top-level window at the top of the stack.
  static uint64_t TopMost() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    uint64_t top = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) && count > 0) {
      for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
          top = children[i];
        }
      }
    }
    if (children) XFree(children);
    XCloseDisplay(display);
    return top;
  }
  std::vector<std::string> ops;
  bool raisedOnRight = false;
};

class TrayUnderX : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Session().app()) << Session().error(); }
};

TEST_F(TrayUnderX, TheIconDocksShowsItsPixelsAndClicksReachTheOperations) {
  auto icon = Image::FromEncoded(platform::ui::testing::SolidPng(22, 22, QColor(0xE0, 0x20, 0x20)));
  ASSERT_TRUE(icon);
  XTray tray;
  auto* window = new QWidget;
  window->setGeometry(200, 200, 160, 100);
  ASSERT_TRUE(tray.Attach(window));
  tray.TraySetIcon(icon.get());
  tray.TraySetToolTipW(u"zvPopup");
  tray.ShowWindow(true);
  ASSERT_TRUE(tray.TrayShow());

  std::vector<x_testing::ScreenRect> icons;
  ASSERT_TRUE(PumpUntil([&] { return !(icons = x_testing::DockedIcons(*Session().tray())).empty(); }, 20000));
  ASSERT_EQ(icons.size(), 1u);
  // The icon is painted once the host has embedded it, and the host may still move its window to its place
  // after the icon docked: the place is read again until the icon shows there.
  x_testing::ScreenRect spot = icons[0];
  PumpUntil(
      [&] {
        icons = x_testing::DockedIcons(*Session().tray());
        if (icons.size() == 1) spot = icons[0];
        return x_testing::ScreenPixel(spot.centreX(), spot.centreY()) == 0xE02020u;
      },
      15000);
  x_testing::ScreenGrab grab = x_testing::GrabScreen();
  std::filesystem::path kept = x_testing::KeepGrab(grab);
  EXPECT_FALSE(kept.empty());
  ASSERT_FALSE(grab.empty());
  EXPECT_EQ(grab.At(spot.centreX(), spot.centreY()), 0xE02020u) << "grab kept at " << kept;
  EXPECT_NE(grab.At(spot.x + spot.width + 4 < grab.width ? spot.x + spot.width + 4 : spot.x - 4, spot.centreY()),
            0xE02020u);  // only the icon is red

  // Another program's window covers the tray window; the right button brings it back to the front.
  testing_support::Child cover(testing_support::BinDir() / "zvtesting_selection_window", {"cover"});
  std::string line;
  ASSERT_TRUE(cover.ReadLine(line, 20000));
  ASSERT_TRUE(PumpUntil([&] { return XTray::TopMost() != window->winId(); }, 15000));

  std::string x = std::to_string(spot.centreX()), y = std::to_string(spot.centreY());
  ASSERT_TRUE(x_testing::Xdotool({"mousemove", x, y, "click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return !tray.ops.empty(); }, 15000));
  EXPECT_EQ(tray.ops[0], "left " + x + "," + y);
  ASSERT_TRUE(x_testing::Xdotool({"click", "3"}));
  ASSERT_TRUE(PumpUntil([&] { return tray.ops.size() >= 2; }, 15000));
  EXPECT_EQ(tray.ops[1], "right " + x + "," + y);
  EXPECT_TRUE(tray.raisedOnRight);

  EXPECT_TRUE(tray.TrayHide());
  EXPECT_TRUE(PumpUntil([&] { return x_testing::DockedIcons(*Session().tray()).empty(); }, 15000));
}

TEST_F(TrayUnderX, CopyTakesTheSelectionOfTheWindowWorkedInBeforeTheTrayWasClicked) {
  XTray tray;
  ASSERT_TRUE(tray.Attach(new QWidget));
  const std::string number = "+1 (555) 010-4477";
  testing_support::Child editor(testing_support::BinDir() / "zvtesting_selection_window", {number});
  std::string line;
  ASSERT_TRUE(editor.ReadLine(line, 20000));
  ASSERT_EQ(line.rfind("window ", 0), 0u) << line;
  const std::string id = line.substr(7);
  const platform::ui::ForeignWindow editorWindow{std::stoull(id)};

  ASSERT_TRUE(x_testing::Xdotool({"windowfocus", "--sync", id}));
  ASSERT_TRUE(PumpUntil([&] { return tray.hwndFocus == editorWindow; }, 15000));
  // A click on the tray host (a dock that never takes the focus) and a display where no window has the focus
  // leave it recorded; the keys would go nowhere unless the copy gives the focus back.
  ASSERT_TRUE(x_testing::Xdotool({"mousemove", "790", "10", "click", "1"}));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetInputFocus(display, None, RevertToNone, CurrentTime);
  XCloseDisplay(display);
  PumpMessages(300);
  ASSERT_EQ(tray.hwndFocus, editorWindow);
  EXPECT_EQ(x_testing::ClipboardText(), "");

  tray.CopySelectedToClipBoard();
  std::string copied;
  EXPECT_TRUE(PumpUntil([&] { return (copied = x_testing::ClipboardText()) == number; }, 15000));
  EXPECT_EQ(copied, number);
  // The click-to-dial reads it through the client's own connection.
  EXPECT_EQ(GetClipboardText(), u"+1 (555) 010-4477");
}

}  // namespace
