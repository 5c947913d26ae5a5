// The balloon on a real X display: xdotool's keys, clicks and moves reach it through the thread hooks, and its
// close button and timeout close it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>

#include "browsertoolbar/BalloonHelp.h"
#include "platform/ui/popup.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"
#include "testing/x/XApplication.h"
#include "testing/x/XFixture.h"

// Qt's X platform asks the session bus through libdbus, which keeps a buffer for the program's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

namespace ui = platform::ui;
using ui::testing::PumpUntil;

x_testing::XApplication& Session() { return x_testing::XApplication::Get(false); }

bool Xdo(const std::vector<std::string>& args) { return x_testing::XdotoolThenEvents(args); }

// Another window of the thread under the pointer, and a balloon launched away from it with the pointer still.
class BalloonX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Session().app()) GTEST_SKIP() << "no X display: " << Session().error();
    ASSERT_TRUE(ui::SetTooltipEffects(false, false));
    other = new QWidget;
    other->setObjectName("OtherWindow");
    other->setGeometry(0, 0, 400, 300);
    other->show();
    ASSERT_TRUE(PumpUntil([&] { return other->isVisible() && other->windowHandle() && other->windowHandle()->isExposed(); }));
    otherHandle = ui::AdoptWidget(other);
    Pointer(200, 150);
    other->activateWindow();
    ui::PumpMessages(50);
  }
  void TearDown() override {
    // Whatever stays open is closed by a key, then the window goes.
    if (CBalloonHelpW::LiveBalloons() > 0) Xdo({"key", "shift"});
    PumpUntil([] { return CBalloonHelpW::LiveBalloons() == 0; }, 3000);
    if (otherHandle) ui::DestroyWindow(otherHandle);
  }
  void Pointer(int x, int y) {
    ASSERT_TRUE(Xdo({"mousemove", std::to_string(x), std::to_string(y)}));
    ASSERT_TRUE(PumpUntil([&] {
      int cx = 0, cy = 0;
      ui::GetCursorPos(cx, cy);
      return cx == x && cy == y;
    }));
  }
  void Launch(uint32_t options, uint32_t timeout = 0) {
    ASSERT_TRUE(CBalloonHelpW::LaunchBalloon(otherHandle, u"Hold", u"No connected line is selected.", {600, 450},
                                             ui::kIdiError, options, "", timeout));
    ASSERT_EQ(CBalloonHelpW::LiveBalloons(), 1u);
    ASSERT_TRUE(PumpUntil([] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == "XkuBalloonW" && top->isVisible() && top->windowHandle()->isExposed()) return true;
      }
      return false;
    }));
  }
  static bool Closed(int timeoutMs = 3000) {
    return PumpUntil([] { return CBalloonHelpW::LiveBalloons() == 0; }, timeoutMs);
  }
  // Still open after the loop has had time for the event.
  static bool StillOpen() {
    ui::PumpMessages(300);
    return CBalloonHelpW::LiveBalloons() == 1;
  }
  // The middle of the balloon's close button (the client area's top-right 14 by 14), on the screen.
  static QPoint CloseButton() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() != "XkuBalloonW") continue;
      // Launched in the lower half of the screen: its stem is below.
      balloon::Rect client = balloon::ClientRect({top->width(), top->height()}, 3);
      return top->mapToGlobal(QPoint(client.right - 7, client.top + 7));
    }
    ADD_FAILURE() << "no balloon";
    return {};
  }

  testing_support::TempRoot root;
  QWidget* other = nullptr;
  HWND otherHandle{};
};

constexpr uint32_t kToolbarOptions = 3640;  // buttons down, mouse move, key press, deactivation

TEST_F(BalloonX, AKeyPressCloses) {
  Launch(kToolbarOptions);
  ASSERT_TRUE(Xdo({"key", "a"}));
  EXPECT_TRUE(Closed());
}

TEST_F(BalloonX, AClickInAnotherWindowOfTheThreadCloses) {
  Launch(kToolbarOptions);
  ASSERT_TRUE(Xdo({"click", "1"}));
  EXPECT_TRUE(Closed());
}

TEST_F(BalloonX, AMiddleButtonReleaseDoesNotClose) {
  // Pressed before the balloon, released while it shows: a release alone.
  ASSERT_TRUE(Xdo({"mousedown", "2"}));
  Launch(kToolbarOptions);
  ASSERT_TRUE(Xdo({"mouseup", "2"}));
  EXPECT_TRUE(StillOpen());
  Xdo({"key", "shift"});
  ASSERT_TRUE(Closed());
  // The same release closes a balloon that asks for it.
  ASSERT_TRUE(Xdo({"mousedown", "2"}));
  Launch(CBalloonHelpW::unCLOSE_ON_MBUTTON_UP);
  ASSERT_TRUE(Xdo({"mouseup", "2"}));
  EXPECT_TRUE(Closed());
}

TEST_F(BalloonX, MovingThreePixelsKeepsItAndFourClose) {
  Launch(kToolbarOptions);
  Pointer(203, 150);
  Pointer(203, 147);
  EXPECT_TRUE(StillOpen());
  Pointer(204, 147);
  EXPECT_TRUE(Closed());
}

TEST_F(BalloonX, TheCloseButtonReleasedOverItCloses) {
  Launch(CBalloonHelpW::unSHOW_CLOSE_BUTTON, 2000);
  QPoint button = CloseButton();
  Pointer(button.x(), button.y());
  EXPECT_TRUE(StillOpen()) << "moving over it does not close";
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  EXPECT_TRUE(StillOpen()) << "pressing does not close";
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  EXPECT_TRUE(Closed());
}

TEST_F(BalloonX, ThePressedCloseButtonReleasedElsewhereKeepsIt) {
  Launch(CBalloonHelpW::unSHOW_CLOSE_BUTTON, 2000);
  QPoint button = CloseButton();
  Pointer(button.x(), button.y());
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  Pointer(button.x() - 40, button.y() + 10);
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  EXPECT_TRUE(StillOpen());
}

TEST_F(BalloonX, TheTimeoutCloses) {
  Launch(CBalloonHelpW::unSHOW_CLOSE_BUTTON, 300);
  EXPECT_EQ(CBalloonHelpW::LiveBalloons(), 1u);
  EXPECT_TRUE(Closed(5000));
}

}  // namespace
