// Tool pop-ups and what they use, on the offscreen platform: the work area, the tooltip settings and the fade,
// stock icons, thread mouse hooks, posts by handle, and the extended combo's selection under typed text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <vector>

#include "platform/ui/common_controls.h"
#include "platform/ui/message_window.h"
#include "platform/ui/popup.h"
#include "platform/ui/subclass.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"

namespace {

namespace ui = platform::ui;
using ui::testing::PumpUntil;

TEST(Popup, TheWorkAreaIsThatOfTheNearestScreen) {
  ui::testing::App();
  QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  // One point lies inside and two outside the screen, and all three give the same area, so a point
  // off the screen is not an error.
  for (QPoint point : {available.center(), QPoint(-5000, -5000), QPoint(available.right() + 900, available.top())}) {
    ui::ControlRect area = ui::WorkAreaNear(point.x(), point.y());
    EXPECT_EQ(area.left, available.left());
    EXPECT_EQ(area.top, available.top());
    EXPECT_EQ(area.Width(), available.width());
    EXPECT_EQ(area.Height(), available.height());
  }
}

TEST(Popup, AWindowIsMovedWhollyIntoTheWorkArea) {
  ui::testing::App();
  const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    ui::ControlRect rect, kept;
  };
  // r and b lie one past the last pixel, as the edges of a ControlRect do. QRect::right() would be
  // one less, so they are worked out from the width and height.
  const int l = a.left(), t = a.top(), r = a.left() + a.width(), b = a.top() + a.height();
  // The size is kept and the window just shifted. From t - 107 to t + 193 it is 300 high, so it
  // ends at t to t + 300. With 200 of width from r - 50 it moves to r - 200. A window too wide for
  // the area cannot fit, so its left edge is put on the area's and the right one sticks out.
  const Case cases[] = {
      {"inside stays", {l + 10, t + 10, l + 110, t + 60}, {l + 10, t + 10, l + 110, t + 60}},
      {"above the top comes down", {l + 10, t - 107, l + 310, t + 193}, {l + 10, t, l + 310, t + 300}},
      {"past the right comes left", {r - 50, t + 10, r + 150, t + 60}, {r - 200, t + 10, r, t + 60}},
      {"past the bottom left corner", {l - 30, b - 20, l + 70, b + 30}, {l, b - 50, l + 100, b}},
      {"wider than the area keeps its left edge on the area's", {l - 40, t, l - 40 + a.width() + 100, t + 20},
       {l, t, l + a.width() + 100, t + 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::ControlRect kept = ui::KeptInsideWorkArea(c.rect);
    EXPECT_EQ(kept.left, c.kept.left);
    EXPECT_EQ(kept.top, c.kept.top);
    EXPECT_EQ(kept.right, c.kept.right);
    EXPECT_EQ(kept.bottom, c.kept.bottom);
  }
}

TEST(Popup, AWindowIsMovedTheLeastItTakesToLieInsideTheWorkArea) {
  ui::testing::App();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    QRect window;
    // QRect's right and bottom name the last pixel, hence the + 1 in the expected corners: a width
    // of 200 ends on the edge when it starts at right + 1 - 200.
    QPoint moved;  // the top-left corner after the move
  } cases[] = {
      {QRect(area.left() + 10, area.top() + 20, 200, 100), QPoint(area.left() + 10, area.top() + 20)},  // inside
      {QRect(area.right() - 150, area.bottom() - 40, 200, 100),
       QPoint(area.right() + 1 - 200, area.bottom() + 1 - 100)},  // past the bottom right
      {QRect(area.left() - 80, area.top() - 30, 200, 100), QPoint(area.left(), area.top())},
      {QRect(area.left() + 30, area.bottom() - 10, 200, 100), QPoint(area.left() + 30, area.bottom() + 1 - 100)},
      {QRect(area.left() + 50, area.top() + 5, area.width() + 300, 100), QPoint(area.left(), area.top() + 5)},
  };
  for (const Case& c : cases) {
    QWidget window;
    window.setGeometry(c.window);
    ui::MoveIntoWorkArea(&window);
    EXPECT_EQ(window.frameGeometry().topLeft(), c.moved) << c.window.x() << "," << c.window.y();
    // The window is moved and not shrunk, even when it is wider than the area.
    EXPECT_EQ(window.size(), c.window.size());
  }
  // A null widget is accepted and nothing happens.
  ui::MoveIntoWorkArea(nullptr);
}

TEST(Popup, TheTooltipSettingsAreOnUntilSwitchedOff) {
  testing_support::TempRoot root;
  // The defaults are read before anything is set, under a root of the test's own.
  EXPECT_TRUE(ui::TooltipAnimationOn());
  EXPECT_TRUE(ui::TooltipFadeOn());
  // The first argument is the animation and the second the fade. Both mixed pairs are tried, so
  // swapped arguments would be noticed.
  ASSERT_TRUE(ui::SetTooltipEffects(true, false));
  EXPECT_TRUE(ui::TooltipAnimationOn());
  EXPECT_FALSE(ui::TooltipFadeOn());
  ASSERT_TRUE(ui::SetTooltipEffects(false, true));
  EXPECT_FALSE(ui::TooltipAnimationOn());
  EXPECT_TRUE(ui::TooltipFadeOn());
}

TEST(Popup, AFadeOutHidesItsWindowAndAWindowGoneEndsItsFade) {
  ui::testing::App();
  // The window is made on the heap because the test deletes it in the middle of a fade.
  auto* popup = new QWidget;
  ui::MakeToolPopup(popup, nullptr, true);
  EXPECT_TRUE(popup->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
  int done = 0;
  // Fading in shows the window at once; the callback runs when the fade has ended.
  ASSERT_TRUE(ui::FadeWindow(popup, true, 50, [&] { ++done; }));
  EXPECT_TRUE(popup->isVisible());
  // A fade asked for while another runs is refused, and the running one goes on to its end.
  EXPECT_FALSE(ui::FadeWindow(popup, false, 50, nullptr)) << "one fade at a time";
  ASSERT_TRUE(PumpUntil([&] { return done == 1; }));
  ASSERT_TRUE(ui::FadeWindow(popup, false, 50, [&] { ++done; }));
  ASSERT_TRUE(PumpUntil([&] { return done == 2; }));
  EXPECT_FALSE(popup->isVisible());
  // Gone while fading: its done never runs.
  ASSERT_TRUE(ui::FadeWindow(popup, true, 50, [&] { ++done; }));
  delete popup;
  // The wait is three times the length of the fade, so a callback still to come would have run by
  // then.
  ui::PumpMessages(150);
  EXPECT_EQ(done, 2);
}

TEST(Popup, StockIconsByTheirIds) {
  ui::testing::App();
  for (uint32_t id : {ui::kIdiError, ui::kIdiInformation}) {
    auto icon = ui::LoadSystemIcon(id, 16);
    ASSERT_NE(icon, nullptr) << id;
    EXPECT_EQ(icon->width(), 16);
    EXPECT_EQ(icon->height(), 16);
  }
  // An id with no stock icon gives null and not a substitute.
  EXPECT_EQ(ui::LoadSystemIcon(32512, 16), nullptr);
}

TEST(Popup, MouseHooksSeeEachEventOfTheThreadsWindowsOnce) {
  ui::testing::App();
  QWidget window;
  window.resize(200, 100);
  auto* child = new QWidget(&window);
  // The child covers the point (20, 20) used below. Qt passes such an event from the window on to
  // the child, and a hook that counted both deliveries would hear it twice.
  child->setGeometry(10, 10, 50, 50);
  window.show();
  // The native window has to exist first, as the events are sent to it.
  ASSERT_TRUE(PumpUntil([&] { return window.windowHandle() != nullptr; }));
  std::vector<uint32_t> first, second;
  uint32_t one = ui::SetThreadMouseHook([&](int code, uint32_t message, int, int) {
    EXPECT_EQ(code, 0);
    first.push_back(message);
  });
  uint32_t two = ui::SetThreadMouseHook([&](int, uint32_t message, int, int) { second.push_back(message); });
  ASSERT_NE(one, 0u);
  QPointF at(20, 20);
  QPointF global = window.mapToGlobal(at.toPoint());
  // Events go to the QWindow, where the platform's own mouse input enters, and from there Qt finds
  // the widget.
  auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &event);
  };
  send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
  send(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton);
  send(QEvent::MouseButtonRelease, Qt::MiddleButton, Qt::NoButton);
  send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
  // The message is made from the event type and the button together, and both hooks hear the same
  // list.
  const std::vector<uint32_t> expected{ui::kMsgMouseMove, ui::kMsgMButtonDown, ui::kMsgMButtonUp, ui::kMsgRButtonDown};
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
  EXPECT_TRUE(ui::UnhookThreadMouseHook(two));
  EXPECT_FALSE(ui::UnhookThreadMouseHook(two));
  send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(first.back(), ui::kMsgRButtonUp);
  // The hook taken out keeps its four messages, while the one still set hears the release of the
  // right button.
  EXPECT_EQ(second.size(), expected.size());
  EXPECT_TRUE(ui::UnhookThreadMouseHook(one));
}

TEST(Popup, APostByHandleRunsLaterAndNotForAWindowGone) {
  ui::testing::App();
  HWND window = ui::AdoptWidget(new QWidget);
  std::vector<uint32_t> heard;
  ui::SetWindowProcedure(window, [&](uint32_t message, WPARAM, LPARAM) {
    heard.push_back(message);
    return intptr_t{0};
  });
  ASSERT_TRUE(ui::PostMessageTo(window, 0x0400 + 1));
  EXPECT_TRUE(heard.empty()) << "not at once";
  ASSERT_TRUE(PumpUntil([&] { return heard.size() == 1; }));
  // The post is accepted while the window lives, but the window goes before the loop runs, so the
  // message is dropped and the list stays at one.
  ASSERT_TRUE(ui::PostMessageTo(window, 0x0400 + 2));
  ui::DestroyWindow(window);
  ui::PumpMessages(50);
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_FALSE(ui::PostMessageTo(window, 0x0400 + 3));
}

TEST(Popup, TextTypedOverTheChosenEntryLeavesNoEntryChosen) {
  ui::testing::App();
  QWidget parent;
  QWidget* made = ui::MakeComboBoxExWidget(&parent, ui::kCbsDropDown);
  HWND combo = ui::AdoptWidget(made);
  ui::ComboExItem item;
  item.text = u"5551234";
  // An index of -1 adds the entry at the end.
  ui::ComboExInsertItem(combo, -1, item);
  ASSERT_TRUE(ui::ComboExSetCurSel(combo, 0));
  EXPECT_EQ(ui::ComboExGetCurSel(combo), 0);
  // No entry reads 555, so none is chosen, although 5551234 begins with it. Setting the full text
  // below chooses that entry again.
  ui::ComboExSetText(combo, u"555");
  EXPECT_EQ(ui::ComboExGetCurSel(combo), -1);
  EXPECT_EQ(ui::ComboExGetText(combo), u"555");
  ui::ComboExSetText(combo, u"5551234");
  EXPECT_EQ(ui::ComboExGetCurSel(combo), 0);
  ui::DestroyWindow(combo);
}

// A QComboBox chooses the first row put into an empty list by itself, which would write that row's
// text over what was typed. The insertion has to undo this and also put the caret back.
TEST(Popup, RowsInsertedUnderTypedTextChooseNoEntryAndKeepTheTextAndItsCaret) {
  ui::testing::App();
  QWidget parent;
  HWND combo = ui::AdoptWidget(ui::MakeComboBoxExWidget(&parent, ui::kCbsDropDown));
  ui::ComboExSetText(combo, u"5550");
  auto* edit = qobject_cast<QLineEdit*>(ui::WidgetOf(ui::ComboExGetEditControl(combo)));
  ASSERT_NE(edit, nullptr);
  // The caret is put inside the text, since at the end it could not be told from one that was
  // merely reset by writing the text again.
  edit->setCursorPosition(2);
  ui::ComboExItem row;
  for (const char16_t* text : {u"Ann Lee", u"Bob"}) {
    row.text = text;
    ui::ComboExInsertItem(combo, -1, row);
    EXPECT_EQ(ui::ComboExGetCurSel(combo), -1);
    EXPECT_EQ(ui::ComboExGetText(combo), u"5550");
    EXPECT_EQ(edit->cursorPosition(), 2);
  }
  // A chosen entry stays chosen.
  ASSERT_TRUE(ui::ComboExSetCurSel(combo, 1));
  row.text = u"Cy";
  // The new row goes in front, so Bob moves from index 1 to 2 and must still be the entry shown.
  ui::ComboExInsertItem(combo, 0, row);
  EXPECT_EQ(ui::ComboExGetText(combo), u"Bob");
  EXPECT_EQ(ui::ComboExGetCount(combo), 3);
  ui::DestroyWindow(combo);
}

TEST(Popup, ADropDownComboMadeWithItsListsHeightIsOnlyAsHighAsItsField) {
  ui::testing::App();
  QWidget parent;
  parent.show();
  for (uint32_t style : {ui::kCbsDropDown, ui::kCbsDropDownList}) {
    QWidget* made = ui::MakeComboBoxExWidget(&parent, style);
    HWND combo = ui::AdoptWidget(made);
    made->show();
    made->setGeometry(10, 3, 200, 267);  // the height with the list dropped, as the window is made
    QWidget* field = made->findChild<QWidget*>("ComboBox");
    ASSERT_NE(field, nullptr);
    // The bound lies far below the 267 asked for, so the height of the list has not been taken for
    // that of the field. The width asked for is kept.
    EXPECT_LT(made->height(), 60) << style;
    EXPECT_EQ(field->height(), made->height()) << style;
    EXPECT_EQ(made->width(), 200) << style;
    // The parent is used for both styles, so the first combo is taken down before the next is
    // made.
    ui::DestroyWindow(combo);
  }
}

}  // namespace
