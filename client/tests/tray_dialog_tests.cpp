/*
 * Drives CTrayDialog against a shell and a desktop that record what is asked of them. The fixture
 * joins both to a tray window subclass; a test sends that window messages or calls its methods,
 * then compares the recorded shell calls, keys and operation names with expected lists.
 * SendMessage runs a handler before it returns, whereas posted messages and the running timer need
 * the event loop, so tests that depend on those wait in PumpUntil.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "client/popups/TrayDialog.h"
#include "client/tests/log_capture.h"
#include "platform/ui/tests/gui_app.h"

namespace {

using namespace platform::ui;
using platform::ui::testing::App;

constexpr uint32_t kHubNotice = kMsgUser + 0x40;

using platform::ui::testing::PumpUntil;

// A tray window that writes down which of its operations ran and what was posted to it.
class RecordingTray : public CTrayDialog {
 public:
  // m_map is chained to the base's m_trayMap, so the tray callback, timer and system command
  // messages still reach CTrayDialog although GetMessageMap returns the map of this class.
  RecordingTray(TrayShell& shell, Desktop& desktop) : CTrayDialog(100, HWND{}, shell, desktop), m_map(&m_trayMap) {
    m_map.On(kHubNotice, [this](WPARAM wparam, LPARAM) {
      ops.push_back("notice " + std::to_string(wparam));
      return intptr_t{0};
    });
    // The command's number is in the low word of wparam; recording only that gives "command 32772"
    // for the menu test's choice.
    m_map.On(kMsgCommand, [this](WPARAM wparam, LPARAM) {
      ops.push_back("command " + std::to_string(LowWord(wparam)));
      return intptr_t{0};
    });
  }
  void OnTrayLButtonDown(CPoint p) override { Op("left down", p); }
  void OnTrayLButtonDblClk(CPoint p) override { Op("left double", p); }
  // The operation is recorded before the base runs, so "right down" is ops[0] and a command chosen
  // from the menu can only follow it. Without baseRightButton the base is not called and no menu
  // opens.
  void OnTrayRButtonDown(CPoint p) override {
    Op("right down", p);
    if (baseRightButton) CTrayDialog::OnTrayRButtonDown(p);
  }
  void OnTrayRButtonDblClk(CPoint p) override { Op("right double", p); }
  void OnTrayMouseMove(CPoint p) override { Op("move", p); }
  void Op(const std::string& name, CPoint p) {
    ops.push_back(name + " " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  std::vector<std::string> ops;
  bool baseRightButton = false;
  using CTrayDialog::m_bMinimizeToTray;
  using CTrayDialog::m_nDefaultMenuItem;

 protected:
  const MessageMap& GetMessageMap() const override { return m_map; }
  MessageMap m_map;
};

// The tray holds on to the shell and desktop it is given, so it is declared last: it is built
// after them and destroyed before them.
struct TrayFixture {
  TrayFixture() : tray(shell, desktop) {
    // Qt needs its application object before the first QWidget is made. The check below is an
    // EXPECT because a gtest ASSERT returns from the function, which a constructor does not allow.
    App();
    EXPECT_TRUE(tray.Attach(new QWidget));
  }
  // Reduces the recorded calls to their action codes, in call order, for comparison with a plain
  // list.
  std::vector<uint32_t> Actions() const {
    std::vector<uint32_t> actions;
    for (const auto& call : shell.calls) actions.push_back(call.action);
    return actions;
  }
  RecordingTrayShell shell;
  RecordingDesktop desktop;
  RecordingTray tray;
};

TEST(TrayDialog, TheRecordIsBoundToTheWindowWithTheCallbackAndTheTipIsCut) {
  TrayFixture f;
  // A reference, not a copy: the later checks read the same record after each change.
  const NotifyIconData& record = f.tray.TrayIconData();
  EXPECT_EQ(record.cbSize, 488u);
  EXPECT_EQ(record.hWnd, f.tray.GetSafeHwnd());
  EXPECT_NE(record.hWnd, 0u);
  EXPECT_EQ(record.uID, 1u);
  EXPECT_EQ(record.uFlags, NIF_MESSAGE);
  EXPECT_EQ(record.uCallbackMessage, 0x0401u);
  EXPECT_TRUE(f.tray.HasTimer(MY_TRAY_TIMER));

  // The repeating alphabet makes the cut visible: of 200 characters the first 127 stay, the last
  // being index 126, 126 % 26 = 22, a 'w'. One place is left for the closing null.
  std::u16string tip;
  for (int i = 0; i < 200; ++i) tip += static_cast<char16_t>(u'a' + i % 26);
  f.tray.TraySetToolTipW(tip);
  EXPECT_EQ(std::u16string(record.szTip), tip.substr(0, 127));
  EXPECT_EQ(record.uFlags, NIF_MESSAGE | NIF_TIP);
  f.tray.TraySetToolTipW(u"zvPopup");
  EXPECT_EQ(std::u16string(record.szTip), u"zvPopup");
  // The cast picks the icon-handle overload over the resource-number one. Even a null handle sets
  // NIF_ICON, and the flags set earlier stay.
  f.tray.TraySetIcon(static_cast<HICON>(nullptr));
  EXPECT_EQ(record.uFlags, NIF_MESSAGE | NIF_TIP | NIF_ICON);
  f.tray.TraySetIcon(uint32_t{238});  // no resource module: nothing changes
  EXPECT_TRUE(f.shell.calls.empty());  // changes while hidden stay in the record

  ASSERT_TRUE(f.tray.TrayShow());
  ASSERT_EQ(f.shell.calls.size(), 1u);
  EXPECT_EQ(std::u16string(f.shell.calls[0].data.szTip), u"zvPopup");  // the add carries what was set before
}

// Each case gets its own fixture and lists the exact shell calls expected. A refused operation
// still appears in the list if the shell was asked; one stopped by the tray's own state does not.
TEST(TrayDialog, IconOperationsCallTheShellOnlyWhenTheStateAllows) {
  struct Case {
    const char* name;
    std::function<void(TrayFixture&)> steps;
    std::vector<uint32_t> actions;
    bool visible;
  };
  const std::vector<Case> cases = {
      {"show twice",
       [](TrayFixture& f) {
         EXPECT_TRUE(f.tray.TrayShow());
         EXPECT_FALSE(f.tray.TrayShow());
       },
       {NIM_ADD}, true},
      {"hide and update without an icon",
       [](TrayFixture& f) {
         EXPECT_FALSE(f.tray.TrayHide());
         EXPECT_FALSE(f.tray.TrayUpdate());
       },
       {}, false},
      {"show, update, hide",
       [](TrayFixture& f) {
         EXPECT_TRUE(f.tray.TrayShow());
         EXPECT_TRUE(f.tray.TrayUpdate());
         EXPECT_TRUE(f.tray.TrayHide());
         EXPECT_FALSE(f.tray.TrayHide());
       },
       {NIM_ADD, NIM_MODIFY, NIM_DELETE}, false},
      {"a refused add leaves the icon hidden and may be tried again",
       [](TrayFixture& f) {
         // The shell now refuses, but still records the request, hence two NIM_ADD entries: the
         // refused one and the retry.
         f.shell.answer = false;
         EXPECT_FALSE(f.tray.TrayShow());
         EXPECT_FALSE(f.tray.TrayIsVisible());
         f.shell.answer = true;
         EXPECT_TRUE(f.tray.TrayShow());
       },
       {NIM_ADD, NIM_ADD}, true},
      {"a refused delete keeps the icon shown",
       [](TrayFixture& f) {
         EXPECT_TRUE(f.tray.TrayShow());
         f.shell.answer = false;
         EXPECT_FALSE(f.tray.TrayHide());
         // The icon still counts as shown after the refused delete, so the update does reach the
         // shell as NIM_MODIFY and returns false only because the shell refuses it too.
         EXPECT_FALSE(f.tray.TrayUpdate());
         f.shell.answer = true;
       },
       {NIM_ADD, NIM_DELETE, NIM_MODIFY}, true},
      {"minimise with the icon shown changes nothing",
       [](TrayFixture& f) {
         f.tray.ShowWindow(true);
         EXPECT_TRUE(f.tray.TrayShow());
         // Windows reserves the low four bits of a system command, so the message may arrive as
         // 0xF022 instead of the bare 0xF020.
         f.tray.SendMessage(kMsgSysCommand, SC_MINIMIZE | 0x2, 0);
         EXPECT_TRUE(f.tray.IsWindowVisible());
         EXPECT_FALSE(f.tray.GetWidget()->isMinimized());
       },
       {NIM_ADD}, true},
      {"minimise hides the window to the tray",
       [](TrayFixture& f) {
         f.tray.ShowWindow(true);
         // TrayShow is not called here; the single NIM_ADD comes from the minimise itself, which
         // adds the icon and hides the window.
         f.tray.SendMessage(kMsgSysCommand, SC_MINIMIZE, 0);
         EXPECT_FALSE(f.tray.IsWindowVisible());
       },
       {NIM_ADD}, true},
      {"minimise with the switch off minimises",
       [](TrayFixture& f) {
         f.tray.TraySetMinimizeToTray(false);
         f.tray.ShowWindow(true);
         f.tray.SendMessage(kMsgSysCommand, SC_MINIMIZE, 0);
         EXPECT_TRUE(f.tray.GetWidget()->isMinimized());
       },
       {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrayFixture f;
    c.steps(f);
    EXPECT_EQ(f.Actions(), c.actions);
    EXPECT_EQ(f.tray.TrayIsVisible(), c.visible);
  }
}

TEST(TrayDialog, DestroyingTheWindowDeletesAShownIconAndStopsTheTimer) {
  for (bool shown : {true, false}) {
    TrayFixture f;
    if (shown) f.tray.TrayShow();
    // Destroyed explicitly while the fixture lives, so that the recorded calls and the timer can
    // still be examined.
    f.tray.Destroy();
    const std::vector<uint32_t> expected = shown ? std::vector<uint32_t>{NIM_ADD, NIM_DELETE} : std::vector<uint32_t>{};
    EXPECT_EQ(f.Actions(), expected);
    EXPECT_FALSE(f.tray.HasTimer(MY_TRAY_TIMER));
  }
}

// wparam carries the icon's number and lparam the mouse message. Neither holds a position, so the
// point comes from the desktop's cursor, here 40,700.
TEST(TrayDialog, CallbacksOfIconOneBecomeOperationsAtTheCursor) {
  struct Case {
    WPARAM iconId;
    LPARAM mouse;
    const char* op;  // null: nothing runs
  };
  const Case cases[] = {
      {1, kMsgMouseMove, "move 40,700"},         {1, kMsgLButtonDown, "left down 40,700"},
      {1, kMsgLButtonUp, nullptr},               {1, kMsgLButtonDblClk, "left double 40,700"},
      {1, kMsgRButtonDown, "right down 40,700"}, {1, kMsgRButtonUp, nullptr},
      {1, kMsgRButtonDblClk, "right double 40,700"}, {2, kMsgLButtonDown, nullptr},
      {0, kMsgRButtonDown, nullptr},             {1, 0x0207, nullptr},
  };
  TrayFixture f;
  f.desktop.cursorX = 40;
  f.desktop.cursorY = 700;
  for (const Case& c : cases) {
    // The fixture is shared by all rows, so the previous row's operation must be dropped first.
    f.tray.ops.clear();
    EXPECT_EQ(f.tray.SendMessage(WM_TRAY_NOTIFY, c.iconId, c.mouse), 0);
    if (c.op) {
      EXPECT_EQ(f.tray.ops, std::vector<std::string>{c.op});
    } else {
      EXPECT_TRUE(f.tray.ops.empty()) << c.iconId << " " << c.mouse;
    }
  }
}

TEST(TrayDialog, TheRightButtonShowsTheFirstSubMenuAndTheChoiceComesBackAsACommand) {
  TrayFixture f;
  f.tray.baseRightButton = true;
  Menu* menu = f.tray.TrayGetMenu();
  MenuItem popup{u"Tray", 0, kMenuPopup, std::make_unique<Menu>()};
  popup.popup->items().push_back(MenuItem{u"&Options", 32771, 0, nullptr});
  popup.popup->items().push_back(MenuItem{u"E&xit", 32772, 0, nullptr});
  menu->items().push_back(std::move(popup));
  uint32_t seenFlags = 0;
  int seenX = 0, seenY = 0;
  // Answers in place of a user. The shown menu must have two items, which tells the sub-menu from
  // the outer menu with its single "Tray" entry.
  SetPopupMenuAnswerer([&](const Menu& shown, uint32_t flags, int x, int y) {
    EXPECT_EQ(shown.items().size(), 2u);
    seenFlags = flags;
    seenX = x;
    seenY = y;
    return uint32_t{32772};
  });
  f.desktop.cursorX = 1010;
  f.desktop.cursorY = 760;
  f.tray.SendMessage(WM_TRAY_NOTIFY, 1, kMsgRButtonDown);
  // The answerer is set globally and captures locals by reference, so it must be removed before
  // they go out of scope.
  SetPopupMenuAnswerer(nullptr);
  EXPECT_EQ(seenFlags, kTpmBottomAlign | kTpmRightButton);
  EXPECT_EQ(seenX, 1010);
  EXPECT_EQ(seenY, 760);
  EXPECT_NE(menu->items()[0].popup->items()[0].flags & kMenuDefault, 0u);  // position 0 becomes the default
  // The choice arrives as a message of its own, so the loop must run; ops[0] is the "right down"
  // that opened the menu.
  ASSERT_TRUE(PumpUntil([&] { return f.tray.ops.size() == 2; }));
  EXPECT_EQ(f.tray.ops[1], "command 32772");

  f.tray.TrayGetMenu()->items().clear();  // no menu: nothing is shown
  f.tray.SendMessage(WM_TRAY_NOTIFY, 1, kMsgRButtonDown);
}

TEST(TrayDialog, TheTimerRecordsTheForegroundWindowButNeverTheTrayHost) {
  TrayFixture f;
  f.desktop.foreground = ForeignWindow{0x3a00007};
  // The handler is called directly and no events are pumped until the end, so the real timer
  // cannot disturb the steps in between.
  f.tray.SendMessage(kMsgTimer, MY_TRAY_TIMER, 0);
  EXPECT_EQ(f.tray.hwndFocus, ForeignWindow{0x3a00007});
  f.desktop.foreground = ForeignWindow{};  // a click on the icon: the tray host is in front
  f.tray.SendMessage(kMsgTimer, MY_TRAY_TIMER, 0);
  EXPECT_EQ(f.tray.hwndFocus, ForeignWindow{0x3a00007});
  f.desktop.foreground = ForeignWindow{0x4c00002};
  f.tray.SendMessage(kMsgTimer, 77, 0);  // another timer of the subclass
  EXPECT_EQ(f.tray.hwndFocus, ForeignWindow{0x3a00007});
  ASSERT_TRUE(PumpUntil([&] { return f.tray.hwndFocus == ForeignWindow{0x4c00002}; }));  // the running timer
}

TEST(TrayDialog, CopySendsCtrlCToTheRecordedWindowAndLogsWhatFailed) {
  LogCapture log(5);
  // Control goes down first and up last, so that C is pressed and released while Control is held;
  // the last field marks a release.
  const std::vector<RecordingDesktop::Key> ctrlC = {
      {0x11, 0x7D, false}, {0x43, 0x43, false}, {0x43, 0x43, true}, {0x11, 0x7D, true}};
  {
    TrayFixture f;  // nothing recorded yet: no keys
    f.tray.CopySelectedToClipBoard();
    EXPECT_TRUE(f.desktop.keys.empty());
  }
  std::string before = log.Text();
  // With no window recorded the copy writes its entry line but returns before its exit line.
  EXPECT_NE(before.find("[+][CopySelectedToClipBoard]"), std::string::npos);
  EXPECT_EQ(before.find("[-][CopySelectedToClipBoard]"), std::string::npos);

  LogCapture log2(5);
  TrayFixture f;
  f.desktop.foreground = ForeignWindow{0x1e00004};
  f.tray.SendMessage(kMsgTimer, MY_TRAY_TIMER, 0);
  // A failed raise is logged but does not stop the copy: the keys are still sent and the exit line
  // is written.
  f.desktop.raiseAnswer = false;
  f.desktop.foreground = ForeignWindow{0x2200001};  // must not move during the copy
  f.tray.CopySelectedToClipBoard();
  EXPECT_EQ(f.desktop.keys, ctrlC);
  EXPECT_EQ(f.desktop.raised, std::vector<ForeignWindow>{ForeignWindow{0x1e00004}});
  // The focus is given, and given again after the failed raise (no window of the client had it).
  EXPECT_EQ(f.desktop.focused, (std::vector<ForeignWindow>{ForeignWindow{0x1e00004}, ForeignWindow{0x1e00004}}));
  EXPECT_EQ(f.tray.hwndFocus, ForeignWindow{0x1e00004});
  EXPECT_TRUE(f.tray.HasTimer(MY_TRAY_TIMER));
  std::string text = log2.Text();
  EXPECT_NE(text.find("[CopySelectedToClipBoard]: Unable to SetForegroundWindow to hwndFocus=0x1e00004"),
            std::string::npos);
  EXPECT_EQ(text.find("Unable to SetFocus"), std::string::npos);
  EXPECT_NE(text.find("[-][CopySelectedToClipBoard]"), std::string::npos);
}

TEST(TrayDialog, HubMessagesPostedDuringCtrlCWaitInOrderUntilTheCopyIsDone) {
  TrayFixture f;
  platform::WindowHandle window = f.tray.GetSafeHwnd();
  int posted = 0;
  // Runs once per key event, so the four events of Ctrl+C post notices numbered 1 to 4, and the
  // numbers show the order of arrival.
  f.desktop.onKey = [&] { platform::PostWindowMessage(window, kHubNotice, ++posted); };
  f.tray.PressCtrlC();
  EXPECT_EQ(posted, 4);
  // If PressCtrlC pumped messages while it waits, a notice would run in the middle of the key
  // sequence and show up here.
  EXPECT_TRUE(f.tray.ops.empty());  // none ran inside the 100 ms
  ASSERT_TRUE(PumpUntil([&] { return f.tray.ops.size() == 4; }));
  EXPECT_EQ(f.tray.ops, (std::vector<std::string>{"notice 1", "notice 2", "notice 3", "notice 4"}));
}

}  // namespace
