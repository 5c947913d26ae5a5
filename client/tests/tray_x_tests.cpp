// The tray window on a real X display: its icon docked in trayer, clicked with xdotool, and the copy of another
// program's selection read back with xclip; and the quick-search dialog's action menu picked with xdotool.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/popups/AutoComboDlg.h"
#include "client/popups/TrayDialog.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/quick_search_dialog.h"
#include "client/tests/quick_search_hub.h"
#include "testing/text_language.h"
#include "client/tests/tray_window_test.h"
#include "hooks/XkuHelper.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/ui/colors.h"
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

// The hook library takes entries only once its hook is installed on the display, so this runs under X.
TEST_F(TrayUnderX, TheClientWindowRegistersItsKeyAndMouseEntriesAndTakesThemAway) {
  testing_support::TempRoot root;
  auto module = xku::ResourcePack::Open(platform::MainModulePath().string());
  ASSERT_TRUE(module);
  auto tray = std::make_unique<OfflineTray>();
  ASSERT_TRUE(tray->Create(module.get()));
  EXPECT_TRUE(IsKeyHookInstalled());
  uint32_t self = static_cast<uint32_t>(tray->GetSafeHwnd());
  ASSERT_NE(self, 0u);

  long code = -1;
  tagKeyEntry keys[4] = {};
  ASSERT_EQ(GetKeyEntryList(keys, 4, &code), 1) << code;
  struct Field {
    const char* name;
    uint32_t got, expected;
  } fields[] = {
      {"match message", keys[0].uMsgMatch, WM_KEYHOOK_KEY}, {"event message", keys[0].uMsgEvent, WM_KEYHOOK_KBD_EVENT},
      {"target", keys[0].hWndTarget, self},                 {"filter", keys[0].hWndFilter, 0},
      {"kinds", keys[0].byKinds, 1},                        {"first key", keys[0].byVkFirst, 0},
      {"last key", keys[0].byVkLast, 255},                  {"modifiers", keys[0].byModifiers, 0},
      {"indicators", keys[0].byIndicators, 0},
  };
  for (const Field& f : fields) EXPECT_EQ(f.got, f.expected) << f.name;

  tagMouseIdleEvent mice[4] = {};
  ASSERT_EQ(GetMouseEventList(mice, 4, &code), 1) << code;
  EXPECT_EQ(mice[0].uMsg, WM_KEYHOOK_MOUSE_EVENT);
  EXPECT_EQ(mice[0].hWndTarget, self);
  EXPECT_EQ(mice[0].dwValue1 | mice[0].dwValue2 | mice[0].dwValue3, 0u);

  // The window's end leaves no entry behind to post to a handle that is gone.
  tray.reset();
  EXPECT_FALSE(IsKeyHookInstalled());
  ASSERT_EQ(InstallKeyHook(), KEYHOOK_SUCCESS);
  EXPECT_EQ(GetKeyEntryCount(&code), 0) << code;
  EXPECT_EQ(GetMouseEventCount(&code), 0) << code;
  EXPECT_EQ(UninstallKeyHook(), KEYHOOK_SUCCESS);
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

// The gray level of a screen pixel.
int Gray(uint32_t pixel) { return qGray(static_cast<QRgb>(pixel)); }

TEST_F(TrayUnderX, TheActionMenuOfAnEntrySentUnaskedIsPickedWithTheMouseAndDials) {
  using namespace quick_search_testing;
  HubSide side;
  ASSERT_TRUE(side.hub.Ready());
  auto resources = xku::ResourcePack::Open(platform::MainModulePath().string());
  CAutoComboDlg dialog;
  ASSERT_TRUE(dialog.Create(resources.get()));
  MainWindowStandIn main(dialog);
  dialog.SIPoraConnect("127.0.0.1", side.hub.Port(), "alice", "secret");
  ASSERT_TRUE(Admitted(side.probe));
  dialog.SetAction(CALL_ACTION_DIAL);
  dialog.ResetContent();
  dialog.ShowWindow(true);
  dialog.SetLine(1, "SEP001");
  CAutoCombo& combo = dialog.getAutoComboBox();
  auto* box = static_cast<QComboBox*>(combo.Control());

  // one entry, sent by the directory agent without a search; it has no second business phone
  ASSERT_TRUE(side.controller
                  .Send(callcontroller_testing::kDatabaseServer, kComboClient,
                        callcontroller_testing::DirResultText(
                            "XkuComboCorporate1", 1, 1,
                            {{{"DisplayName", "Ann Lee"}, {"BusinessPhone", "5550101"}, {"Mobile", "5550104"}}}))
                  .ok());
  ASSERT_TRUE(PumpUntil([&] { return combo.GetCount() == 1; }, 15000));
  ASSERT_TRUE(x_testing::Xdotool({"mousemove", "0", "0"}));  // away from where the menu opens
  QApplication::setActiveWindow(dialog.GetWidget());  // no window manager gives it the focus
  box->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == box; }, 15000));

  // The menu's rows: as tall as the menu measures them, bold, and at least the icon square.
  QFont bold = QApplication::font("QMenu");
  bold.setWeight(QFont::Bold);
  const int rowHeight = std::max(QFontMetrics(bold).height(), 20);
  const int sideBar = 24;
  x_testing::ScreenGrab grab;
  QRect shown;
  bool picked = false;
  QTimer::singleShot(0, [&] {
    QWidget* popup = nullptr;
    PumpUntil([&] {
      popup = QApplication::activePopupWidget();
      return popup && popup->isVisible();
    }, 15000);
    if (!popup) return;
    shown = popup->geometry();
    PumpUntil([] { return false; }, 300);  // painted
    grab = x_testing::GrabScreen();
    x_testing::KeepGrab(grab);
    std::string x = std::to_string(shown.x() + sideBar + 40), y = std::to_string(shown.y() + rowHeight / 2);
    picked = x_testing::Xdotool({"mousemove", x, y, "click", "1"});
  });
  QTest::keyClick(box, Qt::Key_Return);  // the empty box: the menu of the first entry
  ASSERT_TRUE(picked);
  ASSERT_FALSE(grab.empty());

  // the side bar: a strip of the highlight colour down the menu's left edge, the first row beside it not
  const uint32_t highlight = GetSysColor(COLOR_HIGHLIGHT) & 0xFFFFFF;
  auto rgb = [](uint32_t colour) { return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF); };
  EXPECT_EQ(grab.At(shown.x() + 2, shown.y() + 3), rgb(highlight));
  EXPECT_EQ(grab.At(shown.x() + sideBar - 4, shown.y() + 3), rgb(highlight));
  EXPECT_NE(grab.At(shown.x() + sideBar + 6, shown.y() + 3), rgb(highlight));
  // the business phone's row has dark text; the grayed second business phone none, only gray
  auto darkest = [&](int row) {
    int least = 255;
    for (int y = shown.y() + row * rowHeight + 1; y < shown.y() + (row + 1) * rowHeight - 1; ++y)
      for (int x = shown.x() + sideBar + rowHeight + 2; x < shown.right() - 4; ++x) least = std::min(least, Gray(grab.At(x, y)));
    return least;
  };
  EXPECT_LT(darkest(0), 90);
  EXPECT_GT(darkest(1), 90);
  EXPECT_LT(darkest(1), 220);
  EXPECT_LT(darkest(2), 90);  // the mobile

  // the business phone is dialled and the dialog hides
  ASSERT_TRUE(PumpUntil([&] { return side.controller.Requests("LineDial").size() == 1; }, 15000));
  EXPECT_TRUE(PumpUntil([&] { return !dialog.IsWindowVisible(); }, 15000));
  EXPECT_EQ(callcontroller_testing::Value(side.controller.Requests("LineDial")[0].Text(), "Number"), "5550101");

  // after Localize the window's name on the display
  testing_support::TextLanguage english({});
  dialog.SetLanguageManager(&english);
  dialog.Localize();
  dialog.ShowWindow(true);
  PumpUntil([] { return false; }, 200);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  char* name = nullptr;
  std::string windowName;
  if (XFetchName(display, static_cast<Window>(dialog.GetWidget()->winId()), &name) && name) {
    windowName = name;
    XFree(name);
  }
  XCloseDisplay(display);
  EXPECT_EQ(windowName, "Enter Number");
  dialog.ShowWindow(false);
}

}  // namespace

namespace {

// The controls of a page that show, in the coordinates of the tab control.
struct PlacedControl {
  uint32_t id;
  QRect place;
  bool group;
};
std::vector<PlacedControl> ShownControls(QWidget* page, QWidget* tabs) {
  std::vector<PlacedControl> placed;
  for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->property("controlId").isValid() || child->isHidden()) continue;
    placed.push_back({child->property("controlId").toUInt(), QRect(child->mapTo(tabs, QPoint(0, 0)), child->size()),
                      child->inherits("QGroupBox")});
  }
  return placed;
}

}  // namespace

TEST_F(TrayUnderX, TheOptionsWindowShowsItsThreePagesWithTheirControlsInsideTheTabAreaApart) {
  testing_support::TempRoot root;
  auto module = xku::ResourcePack::Open(platform::MainModulePath().string());
  ASSERT_TRUE(module);
  auto tray = std::make_unique<OfflineTray>();  // the pages, without a hub to log in at
  ASSERT_TRUE(tray->Create(module.get()));
  PumpUntil([] { return false; }, 100);  // the start-up's own posts
  QWidget* window = tray->GetWidget();
  window->showNormal();
  window->move(20, 20);
  ASSERT_TRUE(PumpUntil([&] { return window->isVisible() && !window->isMinimized(); }, 15000));

  // The widget tree: the tab control in the place of control 1016 with its three tabs.
  QWidget* tabs = ControlOf(tray->GetHandle(), 1016);
  ASSERT_TRUE(tabs);
  auto* strip = tabs->findChild<QTabBar*>();
  ASSERT_TRUE(strip);
  ASSERT_EQ(strip->count(), 3);
  EXPECT_EQ(strip->tabText(0).toStdString(), "Server");
  EXPECT_EQ(strip->tabText(1).toStdString(), "Options");
  EXPECT_EQ(strip->tabText(2).toStdString(), "Contact");
  EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).contains(tabs->geometry()));

  COptionPage* pages[] = {&tray->m_serverPage, &tray->m_optionPage, &tray->m_contactPage};
  for (int index = 0; index < 3; ++index) {
    ASSERT_TRUE(tray->m_tabCtrl.ActivateSSLPage(index));
    QWidget* page = pages[index]->GetWidget();
    ASSERT_TRUE(PumpUntil([&] { return page->isVisible(); }, 5000));
    for (int other = 0; other < 3; ++other) EXPECT_EQ(pages[other]->IsWindowVisible(), other == index) << other;
    PumpUntil([] { return false; }, 200);  // painted
    x_testing::ScreenGrab grab = x_testing::GrabScreen();
    x_testing::KeepGrab(grab, "-" + strip->tabText(index).toStdString());
    ASSERT_FALSE(grab.empty());

    // Every control that shows lies inside the page's area below the strip; no two that are not frames meet.
    const QRect area = page->geometry();
    EXPECT_GE(area.top(), strip->geometry().bottom()) << index;
    EXPECT_TRUE(tabs->rect().contains(area)) << index;
    std::vector<PlacedControl> controls = ShownControls(page, tabs);
    EXPECT_GT(controls.size(), 10u) << index;
    for (size_t a = 0; a < controls.size(); ++a) {
      EXPECT_TRUE(area.contains(controls[a].place)) << "page " << index << " control " << controls[a].id;
      for (size_t b = a + 1; b < controls.size(); ++b) {
        if (controls[a].group || controls[b].group) continue;
        EXPECT_FALSE(controls[a].place.intersects(controls[b].place))
            << "page " << index << ": " << controls[a].id << " and " << controls[b].id;
      }
    }
    // The grab shows the page drawn: each label with a text has more than one colour where it stands.
    int drawn = 0, labels = 0;
    for (const PlacedControl& control : controls) {
      QWidget* widget = pages[index]->Control(control.id);
      if (!widget->inherits("QLabel") || pages[index]->FieldText(control.id).empty()) continue;
      ++labels;
      QPoint origin = widget->mapToGlobal(QPoint(0, 0));
      std::set<uint32_t> colours;
      for (int y = origin.y(); y < origin.y() + widget->height() && y < grab.height; ++y)
        for (int x = origin.x(); x < origin.x() + widget->width() && x < grab.width; ++x) colours.insert(grab.At(x, y));
      if (colours.size() > 1) ++drawn;
    }
    EXPECT_GT(labels, 0) << index;
    EXPECT_EQ(drawn, labels) << "page " << index;
  }
}
