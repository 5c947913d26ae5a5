// The call balloon on a virtual X display with the tray window's options at the tray's anchor: its shape on the
// screen, its tail's tip on the anchor, a right-button release that closes it, a left drag that moves it, a
// click on Hangup, and a delayed close without a time-out that leaves it open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "client/popups/BalloonHelp.h"
#include "platform/ui/colors.h"
#include "platform/ui/message_window.h"
#include "platform/ui/popup.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/x/XApplication.h"
#include "testing/x/XFixture.h"

// Qt's X platform asks the session bus through libdbus, which keeps a buffer for the program's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

namespace ui = platform::ui;
using balloon::Rect;
using call_balloon::Button;
using ui::testing::PumpUntil;

x_testing::XApplication& Session() { return x_testing::XApplication::Get(false); }

bool Xdo(const std::vector<std::string>& args) { return x_testing::XdotoolThenEvents(args); }

// Keeps each payload in arrival order instead of passing it on, so a test can compare the exact
// text a button produced.
class RecordingSink : public call_balloon::CallRequestSink {
 public:
  void SendCallRequest(const std::string& payloadText) override { sent.push_back(payloadText); }
  std::vector<std::string> sent;
};

// Swaps the lowest and third bytes, because GetSysColor keeps red in the low byte while the
// grabbed pixels are compared with red in the high one. For example 0x112233 becomes 0x332211; the
// top byte is dropped.
uint32_t Rgb(uint32_t bgr) { return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF); }

// Launch hands the balloon pointers to sink, parent and list, so all three have to outlive it.
// TearDown therefore ends the balloons before the parent goes.
class CallBalloonX : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip ends SetUp here and the test body does not run, but GoogleTest still calls TearDown,
    // which then meets an empty list and a null parent.
    if (!Session().app()) GTEST_SKIP() << "no X display: " << Session().error();
    parent = std::make_unique<ui::MessageWindow>();
    auto* widget = new QWidget;
    widget->setGeometry(0, 0, 200, 150);
    ASSERT_TRUE(parent->Attach(widget));
    widget->show();
    // The native window handle may not exist until the widget is shown, so it is tested before
    // isExposed is asked.
    ASSERT_TRUE(PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }));
    // Parks the pointer in the middle of the 200 by 150 parent window, so that each test starts
    // from the same pointer position.
    ASSERT_TRUE(Xdo({"mousemove", "100", "75"}));
    QRect desktop = QApplication::primaryScreen()->virtualGeometry();
    // Uses left plus width because QRect::right() is one less than that. On a 1280 by 1024 desktop
    // at the origin the anchor is (1165, 1004), close to the bottom right corner.
    anchor = {desktop.left() + desktop.width() - 115, desktop.top() + desktop.height() - 20};
  }
  void TearDown() override {
    // Removal may finish only as events are handled, so the wait for a zero count comes before the
    // parent is destroyed.
    list.RemoveAll();
    EXPECT_TRUE(PumpUntil([] { return CBalloonHelp::callCount() == 0; }));
    parent.reset();
  }
  // Returns null if no balloon came up, so callers check the result first. The line number 3 given
  // here and the call and phone ids set below reappear in the Hangup request.
  CBalloonHelp* Launch(int callState, uint32_t options = 0x1604) {
    CBalloonHelp* balloon = CBalloonHelp::LaunchBalloon(&sink, "Ada Lovelace", "", anchor, ui::kIdiInformation,
                                                        options, parent.get(), "", 0, "5550100", "Analytical",
                                                        "Engines Ltd", 3, callState, nullptr);
    if (!balloon) return nullptr;
    // The link is made both ways: the list holds the balloon and the balloon knows its list. The
    // tests read list.Size() to tell whether it is still open.
    list.Add(balloon);
    balloon->SetList(&list);
    balloon->m_callId = 9;
    balloon->m_phoneId = "SEP0003";
    PumpUntil([&] {
      QWidget* widget = balloon->GetWidget();
      return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
    });
    ui::PumpMessages(100);  // painted
    return balloon;
  }
  // A screen point of the balloon's window coordinates.
  static QPoint OnScreen(const CBalloonHelp* balloon, int x, int y) { return balloon->GetWidget()->mapToGlobal(QPoint(x, y)); }

  RecordingSink sink;
  std::unique_ptr<ui::MessageWindow> parent;
  BalloonList list;
  balloon::Point anchor;
};

TEST_F(CallBalloonX, ItsShapeIsTheRoundedBodyAndTheTailOnTheAnchor) {
  // Has to be taken before Launch: it is the reference for the pixels that the balloon's shape
  // must leave uncovered.
  x_testing::ScreenGrab before = x_testing::GrabScreen();
  ASSERT_FALSE(before.empty());
  CBalloonHelp* balloon = Launch(call_balloon::kCallStateConnected);
  ASSERT_NE(balloon, nullptr);
  const call_balloon::Placement& placement = balloon->GetPlacement();
  // The probes beside the tail depend on this quadrant: 6 pixels above the tip, the tail covers x
  // - 3 but not x + 3.
  ASSERT_EQ(placement.quadrant, call_balloon::kLowerRight);
  // The tail's tip is on the anchor.
  EXPECT_EQ(placement.windowRect.left + placement.tail[1].x, anchor.x);
  EXPECT_EQ(placement.windowRect.top + placement.tail[1].y, anchor.y);
  // The widget's origin must match windowRect, since the probes turn outline coordinates into
  // screen points through the widget.
  QPoint corner = OnScreen(balloon, 0, 0);
  EXPECT_EQ(corner, QPoint(placement.windowRect.left, placement.windowRect.top));

  x_testing::ScreenGrab after = x_testing::GrabScreen();
  ASSERT_FALSE(after.empty());
  x_testing::KeepGrab(after);
  const uint32_t background = Rgb(ui::GetSysColor(ui::COLOR_INFOBK));
  const Rect body = placement.outlineBody;
  auto screen = [&](int x, int y) { return OnScreen(balloon, x, y); };
  struct Probe {
    const char* name;
    QPoint at;
    bool balloon;
  };
  // Body probes sit 4 pixels in from a side at half height, where only background is expected.
  // Right and bottom edges are exclusive, hence the - 1, and the lower corners use body.bottom
  // because the tail extends the window below the body.
  const Probe probes[] = {
      {"inside the body on its left margin", screen(body.left + 4, body.top + body.Height() / 2), true},
      {"inside the body over the extra width", screen(body.right - 4, body.top + body.Height() / 2), true},
      {"inside the tail above its tip", {anchor.x - 3, anchor.y - 6}, true},
      {"beside the tail's tip", {anchor.x + 3, anchor.y - 6}, false},
      {"the window's top left corner", screen(0, 0), false},
      {"the window's top right corner", screen(placement.windowRect.Width() - 1, 0), false},
      {"the body's bottom left corner", screen(0, body.bottom - 1), false},
      {"the body's bottom right corner", screen(placement.windowRect.Width() - 1, body.bottom - 1), false},
  };
  for (const Probe& probe : probes) {
    SCOPED_TRACE(probe.name);
    uint32_t pixel = after.At(probe.at.x(), probe.at.y());
    if (probe.balloon) EXPECT_EQ(pixel, background);
    else EXPECT_EQ(pixel, before.At(probe.at.x(), probe.at.y()));  // the root shows through
  }
}

TEST_F(CallBalloonX, ARightButtonReleaseClosesItAndItLeavesTheList) {
  CBalloonHelp* balloon = Launch(call_balloon::kCallStateOffering);
  ASSERT_NE(balloon, nullptr);
  ASSERT_EQ(list.Size(), 1);
  QPoint body = OnScreen(balloon, balloon->GetPlacement().outlineBody.left + 4,
                         balloon->GetPlacement().outlineBody.top + balloon->GetPlacement().outlineBody.Height() / 2);
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(body.x()), std::to_string(body.y())}));
  // Press and release are sent separately, so that the list can be checked between them; a single
  // click could not show which of the two closes the balloon.
  ASSERT_TRUE(Xdo({"mousedown", "3"}));
  ui::PumpMessages(100);
  EXPECT_EQ(list.Size(), 1);  // the press alone does not close it
  ASSERT_TRUE(Xdo({"mouseup", "3"}));
  // Waits for both effects: the balloon has left the list and the class's own count is back to
  // zero.
  EXPECT_TRUE(PumpUntil([&] { return list.Size() == 0 && CBalloonHelp::callCount() == 0; }));
}

TEST_F(CallBalloonX, ALeftDragMovesIt) {
  CBalloonHelp* balloon = Launch(call_balloon::kCallStateOffering);
  ASSERT_NE(balloon, nullptr);
  QPoint start = balloon->GetWidget()->pos();
  const Rect body = balloon->GetPlacement().outlineBody;
  QPoint grip = OnScreen(balloon, body.left + 4, body.top + body.Height() / 2);
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(grip.x()), std::to_string(grip.y())}));
  ASSERT_TRUE(Xdo({"mousedown", "1"}));
  // Four moves of (-10, -8) add up to the (-40, -32) expected below, going up and left, away from
  // the screen edges near the anchor.
  for (int step = 1; step <= 4; ++step) {
    ASSERT_TRUE(Xdo({"mousemove", std::to_string(grip.x() - 10 * step), std::to_string(grip.y() - 8 * step)}));
  }
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  EXPECT_TRUE(PumpUntil([&] { return balloon->GetWidget()->pos() == start + QPoint(-40, -32); }))
      << "at " << balloon->GetWidget()->pos().x() << "," << balloon->GetWidget()->pos().y();
  // Released: further moves leave it.
  ASSERT_TRUE(Xdo({"mousemove", "100", "75"}));
  ui::PumpMessages(100);
  // The pointer has since gone to (100, 75), so a drag still in progress would have changed this
  // position.
  EXPECT_EQ(balloon->GetWidget()->pos(), start + QPoint(-40, -32));
  EXPECT_EQ(list.Size(), 1);
}

TEST_F(CallBalloonX, AClickOnHangupSendsTheHangup) {
  CBalloonHelp* balloon = Launch(call_balloon::kCallStateConnected);
  ASSERT_NE(balloon, nullptr);
  QWidget* hangup = balloon->ButtonWidget(Button::kHangup);
  ASSERT_TRUE(hangup && hangup->isVisible());
  QPoint centre = hangup->mapToGlobal(hangup->rect().center());
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(centre.x()), std::to_string(centre.y())}));
  ASSERT_TRUE(Xdo({"click", "1"}));
  ASSERT_TRUE(PumpUntil([&] { return !sink.sent.empty(); }));
  EXPECT_EQ(sink.sent.front(), "ViewClass=LineHangup\r\nline_id=3\r\ncall_id=9\r\nphone_id=SEP0003\r\ntype=EndCall\r\n");
  EXPECT_EQ(list.Size(), 1);  // a left click does not close this balloon
}

TEST_F(CallBalloonX, ADelayedCloseWithoutTimeOutLeavesItOpen) {
  CBalloonHelp* balloon = Launch(call_balloon::kCallStateConnected, 0x1604 | CBalloonHelp::unDELAY_CLOSE);
  ASSERT_NE(balloon, nullptr);
  balloon->HideBalloon(true);
  // Nothing is expected to happen, so there is no condition to wait for; events are pumped for a
  // fixed time to give a wrong close the chance to show.
  ui::PumpMessages(300);
  EXPECT_EQ(list.Size(), 1);
  EXPECT_TRUE(balloon->GetWidget()->isVisible());
  // The right-button bit went with the delay: a release no longer closes it either.
  QPoint body = OnScreen(balloon, balloon->GetPlacement().outlineBody.left + 4,
                         balloon->GetPlacement().outlineBody.top + balloon->GetPlacement().outlineBody.Height() / 2);
  ASSERT_TRUE(Xdo({"mousemove", std::to_string(body.x()), std::to_string(body.y())}));
  // The same button at the same spot closes a balloon launched with the default options, so the
  // difference comes from the delayed close.
  ASSERT_TRUE(Xdo({"click", "3"}));
  ui::PumpMessages(200);
  EXPECT_EQ(list.Size(), 1);
}

}  // namespace
