// The dial box's edit and drop-down on the offscreen screen: the edit windows the client makes are heard of,
// taken where the dial box is and filtered key by key; the drop-down's rows, line height and scroll box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "mailaddin/OutlookCBBox.h"
#include "mailaddin/PopupCtrl.h"
#include "platform/ui/colors.h"
#include "platform/ui/edit_window.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_window.h"
#include "platform/ui/tests/gui_app.h"

namespace {

using namespace addin_testing;
using namespace mailaddin;
namespace ui = platform::ui;

constexpr int kLeft = 100, kTop = 50, kWidth = 140, kHeight = 22;

// A top-level window at a place of the screen (what a bar or a compose window is), and an edit window in it.
struct ScreenWindow {
  std::unique_ptr<QWidget> frame = std::make_unique<QWidget>();
  explicit ScreenWindow(int x, int y, int width, int height) {
    frame->setGeometry(x, y, width, height);
    frame->show();
  }
};

void Key(QWidget* widget, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &release);
}

class DialBoxEdit : public AddinFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ui::testing::App();
    Settings settings;
    settings.debugLevel = 5;
    std::filesystem::create_directories(std::filesystem::path(Configure::GetOLToolbarLogFile()).parent_path());
    Connect(GetParam(), settings);
    ASSERT_NE(COutlookCBBoxMgr::Instance(), nullptr);
    DialBox()->SetGeometry(kLeft, kTop, kWidth, kHeight);
  }
  // An edit of the client's class as the host makes one for a combo: its typing is the control's text.
  HWND MakeEdit(QWidget* parent, const Ptr<Control>& control, const QRect& at) {
    ui::EditEvents events;
    events.reached = [this](uint32_t message, WPARAM wparam) { reached.insert({message, static_cast<uint32_t>(wparam)}); };
    if (control) {
      events.edited = [control](const std::u16string& text) { control->TypeText(text); };
      events.focusLost = [control] { control->DropTyping(); };
    }
    HWND edit = ui::CreateEditWindow(parent, GetParam() >= 14 ? u"RICHEDIT60W" : u"RichEdit20W", events);
    ui::WidgetOf(edit)->setGeometry(at);
    ui::WidgetOf(edit)->show();
    return edit;
  }
  // Runs the posts until the dial box's edit is the window (or a while has passed).
  bool Taken(HWND edit, int ms = 2000) {
    return ui::testing::PumpUntil([&] { return addin->OutlookCBBox().EditWindow() == edit; }, ms);
  }
  bool Reached(uint32_t message, uint32_t wparam) const { return reached.count({message, wparam}) != 0; }

  std::set<std::pair<uint32_t, uint32_t>> reached;
};

TEST_P(DialBoxEdit, OnlyDigitsAreTypedAndEnterEscapeAndDownNeverReachTheEdit) {
  ScreenWindow bar(kLeft, kTop, kWidth, kHeight);
  HWND edit = MakeEdit(bar.frame.get(), DialBox(), QRect(0, 0, kWidth, kHeight));
  ASSERT_TRUE(Taken(edit));
  QWidget* widget = ui::WidgetOf(edit);
  auto* line = qobject_cast<QLineEdit*>(widget);
  ASSERT_NE(line, nullptr);

  struct Typed {
    int key;
    const char* text;
  };
  for (const Typed& t : {Typed{Qt::Key_1, "1"}, Typed{Qt::Key_2, "2"}, Typed{Qt::Key_A, "a"}, Typed{Qt::Key_3, "3"},
                         Typed{Qt::Key_Exclam, "!"}, Typed{Qt::Key_Space, " "},
                         // The digits' ends and the characters either side of them.
                         Typed{Qt::Key_0, "0"}, Typed{Qt::Key_9, "9"}, Typed{Qt::Key_Slash, "/"},
                         Typed{Qt::Key_Colon, ":"},
                         // Above 0x7F: no digit, whatever the low byte of its code (U+0131: 0x31, "1").
                         Typed{Qt::Key_Eacute, "\u00e9"}, Typed{Qt::Key_I, "\u0131"}}) {
    Key(widget, t.key, t.text);
  }
  EXPECT_EQ(line->text(), "12309");
  EXPECT_EQ(DialBox()->Text(), u"12309");  // the client reads the edit's text
  EXPECT_TRUE(Reached(ui::kMsgChar, '1'));
  EXPECT_FALSE(Reached(ui::kMsgChar, 'a'));
  Key(widget, Qt::Key_Backspace, "\b");
  EXPECT_EQ(line->text(), "1230");

  // Enter: neither its press nor its character reaches the edit, with the drop-down closed (when it dials, as the
  // hub's tests show) or open.
  Key(widget, Qt::Key_Return, "\r");
  addin->PopupCtrl().ShowDropDown(true);
  Key(widget, Qt::Key_Return, "\r");
  EXPECT_TRUE(addin->PopupCtrl().IsDroppedDown());
  EXPECT_FALSE(Reached(ui::kMsgKeyDown, ui::kVkReturn));
  EXPECT_FALSE(Reached(ui::kMsgChar, '\r'));
  EXPECT_TRUE(Reached(ui::kMsgKeyUp, ui::kVkReturn));  // its release goes on

  // Escape hangs up and closes the drop-down; Down is taken, press and release.
  Key(widget, Qt::Key_Escape, "\x1b");
  EXPECT_FALSE(addin->PopupCtrl().IsDroppedDown());
  EXPECT_FALSE(Reached(ui::kMsgKeyDown, ui::kVkEscape));
  Key(widget, Qt::Key_Down, "");
  EXPECT_FALSE(Reached(ui::kMsgKeyDown, ui::kVkDown));
  EXPECT_FALSE(Reached(ui::kMsgKeyUp, ui::kVkDown));
  // Other keys go on: Left moves the caret, Delete's release is seen and passed.
  line->setText("12");
  Key(widget, Qt::Key_Left, "");
  EXPECT_TRUE(Reached(ui::kMsgKeyDown, ui::kVkLeft));
  Key(widget, Qt::Key_Delete, "");
  EXPECT_TRUE(Reached(ui::kMsgKeyUp, ui::kVkDelete));
  EXPECT_EQ(line->text(), "1");

  // Leaving the box: its text becomes the control's, which the client's edit keeps.
  DialBox()->SetText(u"");
  line->setText("5551234");
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(widget, &out);
  EXPECT_TRUE(Reached(ui::kMsgKillFocus, 0));
  EXPECT_EQ(DialBox()->Text(), u"5551234");
  EXPECT_FALSE(DialBox()->Typing());
}

TEST_P(DialBoxEdit, AFurtherEditAtTheBoxIsTakenOnlyFromVersion14AndOneElsewhereNever) {
  ScreenWindow bar(kLeft, kTop, kWidth, kHeight);
  HWND first = MakeEdit(bar.frame.get(), DialBox(), QRect(0, 0, kWidth, kHeight));
  ASSERT_TRUE(Taken(first));
  // The body of a compose window, away from the bar: never the dial box's.
  ScreenWindow compose(300, 200, 400, 300);
  HWND body = MakeEdit(compose.frame.get(), {}, QRect(10, 40, 380, 250));
  EXPECT_FALSE(Taken(body, 300));
  // The client makes the dial box's edit again.
  HWND second = MakeEdit(bar.frame.get(), DialBox(), QRect(0, 0, kWidth, kHeight));
  EXPECT_EQ(Taken(second, GetParam() >= 14 ? 2000 : 300), GetParam() >= 14);
  // The edit let go of is the client's own again.
  if (GetParam() >= 14) {
    Key(ui::WidgetOf(first), Qt::Key_A, "a");
    EXPECT_EQ(qobject_cast<QLineEdit*>(ui::WidgetOf(first))->text(), "a");
  }
  // Where the drop-down opens: under the box, from version 14 on at the edit's frame.
  int32_t x = 0, y = 0;
  addin->SetDropDownPosition(x, y);
  if (GetParam() >= 14) {
    EXPECT_EQ(x, kLeft - 2);
    EXPECT_EQ(y, kTop - 2 + kHeight - 1);
  } else {
    EXPECT_EQ(x, kLeft);
    EXPECT_EQ(y, kTop + kHeight - 1);
  }
  EXPECT_EQ(addin->PopupCtrl().X(), x);
  EXPECT_EQ(addin->PopupCtrl().Y(), y);
}

TEST_P(DialBoxEdit, ClearingTheBoxGoesBackToTheHistoryViewAndVersion14EmptiesTheEditToo) {
  ScreenWindow bar(kLeft, kTop, kWidth, kHeight);
  HWND edit = MakeEdit(bar.frame.get(), DialBox(), QRect(0, 0, kWidth, kHeight));
  ASSERT_TRUE(Taken(edit));
  auto* line = qobject_cast<QLineEdit*>(ui::WidgetOf(edit));
  line->setText("2001");
  addin->PopupCtrl().SetViewMode(CPopupCtrl::kViewContact);
  addin->SafelyClearDialBox();
  EXPECT_EQ(addin->PopupCtrl().GetViewMode(), CPopupCtrl::kViewLog);
  EXPECT_EQ(line->text(), GetParam() >= 14 ? "" : "2001");
}

INSTANTIATE_TEST_SUITE_P(Versions, DialBoxEdit, ::testing::Values(12, 14));

TEST(DialBoxManager, IsMadeWithTheFirstBoxAndGoesWithTheLastTakingItsHookAlong) {
  ui::testing::App();
  const size_t hooks = ui::CreationHookCount();
  ASSERT_EQ(COutlookCBBoxMgr::Instance(), nullptr);
  auto control = platform::com::MakeObject<Control>(kControlComboBox, true, std::make_shared<HostHooks>());
  {
    COutlookCBBox one, two;
    one.Attach(Ptr<ICommandBarControl>(static_cast<ICommandBarControl*>(control.get())));
    ASSERT_NE(COutlookCBBoxMgr::Instance(), nullptr);
    EXPECT_TRUE(COutlookCBBoxMgr::Instance()->Hooked());
    EXPECT_EQ(ui::CreationHookCount(), hooks + 1);
    two.Attach(Ptr<ICommandBarControl>(static_cast<ICommandBarControl*>(control.get())));
    two.Attach(Ptr<ICommandBarControl>(static_cast<ICommandBarControl*>(control.get())));  // once in the list
    EXPECT_EQ(COutlookCBBoxMgr::Instance()->Boxes(), (std::vector<COutlookCBBox*>{&one, &two}));
    EXPECT_EQ(ui::CreationHookCount(), hooks + 1);
  }
  EXPECT_EQ(COutlookCBBoxMgr::Instance(), nullptr);
  EXPECT_EQ(ui::CreationHookCount(), hooks);
}

TEST(DialBoxManager, AnEditWithoutItsBoxSwallowsEverything) {
  ui::testing::App();
  COutlookCBBox box;
  box.Attach({});
  int passed = 0;
  ui::WindowProcedure previous = [&](uint32_t, WPARAM, LPARAM) { return intptr_t{++passed}; };
  EXPECT_EQ(TextboxWndProc(HWND{999999}, ui::kMsgChar, '1', 0, previous), 1);
  EXPECT_EQ(passed, 0);
}

TEST(DialBoxVerify, TakesAWindowHoldingTheBoxsCentreOrWhoseParentLiesWithinTheBox) {
  ui::testing::App();
  auto control = platform::com::MakeObject<Control>(kControlComboBox, true, std::make_shared<HostHooks>());
  control->SetGeometry(kLeft, kTop, kWidth, kHeight);  // centre (170, 61)
  struct Case {
    const char* name;
    QRect parent;     // on the screen
    QRect candidate;  // in the parent
    bool taken;
  };
  const Case cases[] = {
      {"the centre inside", {0, 0, 400, 300}, {160, 55, 20, 10}, true},
      {"the centre on its left edge", {0, 0, 400, 300}, {170, 55, 20, 10}, false},
      {"the centre on its bottom edge", {0, 0, 400, 300}, {160, 51, 20, 10}, false},
      {"the parent fills the box exactly", {kLeft, kTop, kWidth, kHeight}, {0, 0, 10, 10}, true},
      {"the parent inside the box", {kLeft + 5, kTop + 2, 20, 10}, {0, 0, 5, 5}, true},
      {"the parent one pixel wider", {kLeft, kTop, kWidth + 1, kHeight}, {0, 0, 10, 10}, false},
      {"the parent one pixel higher", {kLeft, kTop - 1, kWidth, kHeight}, {0, 0, 10, 10}, false},
      {"neither", {500, 400, 100, 50}, {0, 0, 100, 50}, false},
  };
  COutlookCBBox box;
  box.Attach(Ptr<ICommandBarControl>(static_cast<ICommandBarControl*>(control.get())));
  // The screen as a window whose children are placed in screen coordinates.
  QWidget screen;
  screen.setGeometry(0, 0, 1000, 800);
  screen.show();
  const QPoint origin = screen.mapToGlobal(QPoint(0, 0));
  ui::AdoptWidget(&screen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget parent(&screen);
    parent.setGeometry(c.parent.translated(-origin));
    parent.show();
    auto* candidate = new QWidget(&parent);
    candidate->setGeometry(c.candidate);
    HWND handle = ui::AdoptWidget(candidate);
    ui::AdoptWidget(&parent);
    EXPECT_EQ(box.VerifyWindow(handle), c.taken);
  }
  COutlookCBBox without;
  QWidget inside;
  inside.setGeometry(160, 55, 20, 10);
  EXPECT_FALSE(without.VerifyWindow(ui::AdoptWidget(&inside)));  // no control
  EXPECT_FALSE(box.VerifyWindow(HWND{999999}));                  // no window
}

// ---- the drop-down ----------------------------------------------------------------------------------------
class DropDown : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::App();
    font.setPixelSize(12);
  }
  QImage Paint(CPopupCtrl& popup, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    popup.SendMessage(kMsgPaint, reinterpret_cast<WPARAM>(&painter));
    return image;
  }
  static uint32_t Rgb(uint32_t sys) { return ui::ToQColor(ui::GetSysColor(static_cast<int>(sys))).rgb() & 0xFFFFFF; }
  QFont font;
};

TEST_F(DropDown, TheLineHeightIsTheFontsTextHeightPlusOneAndAtLeast16) {
  for (int pixels : {4, 10, 30, 48}) {
    SCOPED_TRACE(pixels);
    QFont sized;
    sized.setPixelSize(pixels);
    CPopupCtrl popup;
    ASSERT_TRUE(popup.Create(HWND{}, 520, 200, sized));
    const int text = QFontMetrics(sized).height() + 1;
    EXPECT_EQ(popup.LineHeight(), std::max(16, text));
    EXPECT_GE(popup.LineHeight(), 16);
    EXPECT_FALSE(popup.IsDroppedDown());
    EXPECT_EQ(popup.HighlightedRow(), 0);
  }
  EXPECT_GT(QFontMetrics([] { QFont f; f.setPixelSize(48); return f; }()).height() + 1, 16);
}

TEST_F(DropDown, TheScrollBoxStandsAtRowTimesMaximumOverCountAndAtTheEndForTheLastRow) {
  struct Case {
    int maximum, contacts, row, position;
  };
  const Case cases[] = {
      {100, 4, 0, 0}, {100, 4, 1, 25}, {100, 4, 2, 50}, {100, 4, 3, 100}, {100, 4, 7, 100},
      {100, 3, 1, 33}, {100, 1, 0, 100}, {50, 7, 4, 28}, {50, 7, 5, 35}, {50, 7, 6, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maximum) + " " + std::to_string(c.contacts) + " " + std::to_string(c.row));
    CPopupCtrl popup;
    ASSERT_TRUE(popup.Create(HWND{}, 520, 200, font));
    popup.SetViewMode(CPopupCtrl::kViewContact);
    auto* bar = popup.GetWidget()->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    bar->setRange(0, c.maximum);
    bar->setValue(13);
    popup.RepositionScrollBar(c.row);
    EXPECT_EQ(bar->value(), 13);  // no items: nothing moves
    for (int i = 0; i < c.contacts; ++i) popup.AddContact(ContactInfo{});
    bar->setValue(13);
    popup.RepositionScrollBar(c.row);
    EXPECT_EQ(bar->value(), c.position);
  }
}

TEST_F(DropDown, AnEmptyHistoryPaintsOnlyTheRowBackgrounds) {
  CPopupCtrl popup;
  ASSERT_TRUE(popup.Create(HWND{}, 520, 200, font));
  const int line = popup.LineHeight();
  QImage empty = Paint(popup, 520, 200);
  std::set<uint32_t> rowZero, below;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 520; ++x) (y < line ? rowZero : below).insert(empty.pixel(x, y) & 0xFFFFFF);
  }
  EXPECT_EQ(rowZero, std::set<uint32_t>{Rgb(ui::COLOR_HIGHLIGHT)});  // the row half the count names
  EXPECT_EQ(below, std::set<uint32_t>{Rgb(ui::COLOR_WINDOW)});

  // An entry shows on the highlighted row.
  popup.History().SaveDialedNumber(DialedNumber{"5551234", "Bob", "Acme", 1, "3/7/2009 9:05:00 AM"});
  QImage one = Paint(popup, 520, 200);
  std::set<uint32_t> shown;
  for (int y = 0; y < line; ++y) {
    for (int x = 0; x < 520; ++x) shown.insert(one.pixel(x, y) & 0xFFFFFF);
  }
  EXPECT_GT(shown.size(), 2u);
}

TEST_F(DropDown, PresenceIconsFollowTheAvailabilityAndAnUnknownOneOfTheMailClientsContactsHasNone) {
  struct Case {
    const char* availability;
    int source;
    uint32_t icon;
  };
  const Case cases[] = {
      {"AVAILABLE", 1, 260}, {"available", 2, 260}, {"Busy", 1, 261},      {"AWAY", 2, 263},
      {"unavailable", 1, 264}, {"Offline", 1, 333}, {"", 2, 333},       {"Offline", 3, 0},
      {"", 3, 0},            {"Away", 3, 263},      {"AVAILABLE ", 1, 333},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.availability) + "/" + std::to_string(c.source));
    EXPECT_EQ(CPopupCtrl::PresenceIcon(c.availability, c.source), c.icon);
  }
  // Painted: the presence icon's corner is the row's background only where there is none.
  for (const Case& c : {Case{"Offline", 1, 333}, Case{"Offline", 3, 0}}) {
    CPopupCtrl popup;
    ASSERT_TRUE(popup.Create(HWND{}, 520, 200, font));
    popup.SetViewMode(CPopupCtrl::kViewContact);
    ContactInfo contact;
    contact.availability = c.availability;
    contact.dataSource = c.source;
    popup.AddContact(contact);
    QImage image = Paint(popup, 520, 200);
    const uint32_t background = image.pixel(510, 1) & 0xFFFFFF;  // no text reaches there
    bool plain = true;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) plain = plain && (image.pixel(x, y) & 0xFFFFFF) == background;
    }
    EXPECT_EQ(plain, c.icon == 0) << c.source;
  }
}

}  // namespace
