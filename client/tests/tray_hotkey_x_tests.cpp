// The tray window's hot keys on a real X display: keys typed with xdotool reach the window through the hook
// library, the chords run their actions (the click-to-dial of another program's selection, the quick-search
// dialog, the tray menu at the pointer), and the click-to-dial of clipboard texts set with xclip, at the hub
// started as a real service with the scripted call controller recording the dials.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "client/shell/MyTrayDlg.h"
#include "client/tests/log_capture.h"
#include "client/tests/tray_window_test.h"
#include "hooks/XkuHelper.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/x/XApplication.h"
#include "testing/x/XFixture.h"

// Qt's X platform asks the session bus through libdbus, which keeps a buffer for the program's life.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

namespace cc = callcontroller_testing;
using namespace platform::ui;
using platform::ui::testing::PumpUntil;

x_testing::XApplication& Session() { return x_testing::XApplication::Get(true); }

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// The client window logged in at the hub with the default hot keys, the scripted controller's agents up.
class HotKeysUnderX : public TrayWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Session().app()) << Session().error();
    TrayWindowTest::SetUp();
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
    log_ = std::make_unique<LogCapture>(5, true, LogCapture::Root::kCurrent);
    tray_ = std::make_unique<CMyTrayDlg>();
    ASSERT_TRUE(tray_->Create(module_.get()));
    ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessOnSipConnected") && tray_->m_pendingResponses.empty(); },
                          20000));
    cc::RowSet account;
    account.id = "zvPopup_FreeToolbar.LOGIN";
    account.rows = {{{"UsersID", "7"}, {"LoginName", kPlaceholderAccount}, {"PhoneName", "MyInitPhoneName"}}};
    controller_.AddRows(account);
    ASSERT_TRUE(controller_.LogIn(hub_.Port()));
    ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessUserInfoQueryResult"); }, 20000));
    ASSERT_TRUE(IsKeyHookInstalled());
  }
  void TearDown() override {
    tray_.reset();
    log_.reset();
    TrayWindowTest::TearDown();
  }
  bool Reached(const std::string& name) const {
    const auto& reached = tray_->HandlersReached();
    return std::find(reached.begin(), reached.end(), name) != reached.end();
  }
  std::vector<std::string> DialledNumbers() {
    std::vector<std::string> numbers;
    for (const cc::Request& r : controller_.Requests("LineDial")) numbers.push_back(cc::Value(r.Text(), "Number"));
    return numbers;
  }
  // Keys typed on the display; the window has seen the last one once the chord timer is set or cleared.
  static bool Type(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"key", "--delay", "40"};
    args.insert(args.end(), keys.begin(), keys.end());
    return x_testing::XdotoolThenEvents(args, 300);
  }

  hub_testing::HubService hub_;
  cc::ScriptedController controller_;
  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<CMyTrayDlg> tray_;
};

TEST_F(HotKeysUnderX, CtrlTwiceCopiesTheSelectionOfTheWindowWorkedInAndDialsItsDigitsAlone) {
  testing_support::Child editor(testing_support::BinDir() / "zvtesting_selection_window", {"(030) 12-34 5"});
  std::string line;
  ASSERT_TRUE(editor.ReadLine(line, 20000));
  ASSERT_EQ(line.rfind("window ", 0), 0u) << line;
  ASSERT_TRUE(x_testing::SetClipboardText("nothing to dial"));
  ASSERT_TRUE(x_testing::XdotoolThenEvents({"windowfocus", "--sync", line.substr(7)}, 200));

  ASSERT_TRUE(Type({"ctrl", "ctrl"}));
  ASSERT_TRUE(PumpUntil([&] { return !DialledNumbers().empty(); }, 15000));
  EXPECT_EQ(DialledNumbers(), (std::vector<std::string>{"03012345"}));
  EXPECT_EQ(x_testing::ClipboardText(), "(030) 12-34 5");
  EXPECT_EQ(Count(log_->Text(), "[Combo Key]: CTRL+CTRL"), 1u);
}

TEST_F(HotKeysUnderX, ALetterClearsTheChordSoThatPauseAfterItOpensTheQuickSearchWithTheOptionsPrefix) {
  SetControlText(tray_->m_optionPage.Control(CTabPageOption::IDC_EDIT_PREFIX), u"4");
  ASSERT_FALSE(tray_->m_comboDlg.IsWindowVisible());
  ASSERT_TRUE(Type({"a"}));
  ASSERT_TRUE(PumpUntil([&] { return tray_->HasTimer(MY_HOTKEY_TIMER); }, 10000));
  EXPECT_EQ(tray_->m_pressedKeys, "");  // the letter made no chord
  ASSERT_TRUE(Type({"Pause"}));
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_comboDlg.IsWindowVisible(); }, 15000));
  EXPECT_EQ(tray_->m_comboDlg.getAutoComboBox().GetAutoPrefixLength(), 4);
  EXPECT_EQ(tray_->m_pressedKeys, "Pause+");
  // What is typed next goes into the combo.
  ASSERT_TRUE(x_testing::XdotoolThenEvents({"type", "--delay", "40", "42"}, 300));
  QWidget* combo = tray_->m_comboDlg.getAutoComboBox().Control();
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(PumpUntil([&] { return GetControlText(combo) == u"42"; }, 10000));
  // The chord ends with its second.
  EXPECT_TRUE(PumpUntil([&] { return tray_->m_pressedKeys.empty() && !tray_->HasTimer(MY_HOTKEY_TIMER); }, 10000));
  tray_->m_comboDlg.ShowWindow(false);
}

TEST_F(HotKeysUnderX, CtrlBreakOpensTheTrayMenuAtThePointer) {
  ASSERT_TRUE(x_testing::Xdotool({"mousemove", "420", "330"}));
  QRect shown;
  QTimer poll;
  poll.setInterval(200);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    if (shown.isNull()) shown = menu->geometry();
    menu->close();
  });
  poll.start();
  ASSERT_TRUE(Type({"ctrl+Pause"}));
  ASSERT_TRUE(PumpUntil([&] { return !shown.isNull(); }, 15000));
  poll.stop();
  EXPECT_TRUE(shown.adjusted(-2, -2, 2, 2).contains(420, 330))
      << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
  EXPECT_NE(log_->Text().find("[Combo Key]: CTRL+BREAK"), std::string::npos);
}

TEST_F(HotKeysUnderX, CtrlThreeTimesDialsOnceAtTheSecondAndTheThirdMatchesNothing) {
  ASSERT_TRUE(x_testing::SetClipboardText("5550101"));
  ASSERT_TRUE(Type({"ctrl", "ctrl", "ctrl"}));
  ASSERT_TRUE(PumpUntil([&] { return !DialledNumbers().empty(); }, 15000));
  // The chord's second is over: every key of it has been seen.
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_pressedKeys.empty(); }, 15000));
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(DialledNumbers(), (std::vector<std::string>{"5550101"}));
  const std::string text = log_->Text();
  EXPECT_NE(text.find("[Key]: CTRL+CTRL+CTRL"), std::string::npos) << text;
  EXPECT_EQ(Count(text, "[Combo Key]:"), 1u) << text;
}

TEST_F(HotKeysUnderX, TheClickToDialTakesOnlyAPlusAndDigitsOfUpToEighteenFromTheClipboard) {
  struct Case {
    const char* what;
    std::string clipboard;
    const char* dialled;  // null: nothing
  } cases[] = {
      {"area code, blanks, points, slashes and hyphens, blanks around", "  (030) 12.34/56-7  ", "0301234567"},
      {"a leading plus stays", "+49 (30) 123-45", "+493012345"},
      {"doubled pluses become one", "++44 20 7946", "+44207946"},
      {"a leading letter", "a5551234", nullptr},
      {"two line breaks", "555\r\nId=1\r\n", nullptr},
      {"one line break inside", "555\n1234", nullptr},
      {"a letter inside", "555x1234", nullptr},
      {"a plus alone", "+", nullptr},
      {"nineteen digits", "1234567890123456789", nullptr},
      {"empty", "", nullptr},
      {"eighteen digits", "123456789012345678", "123456789012345678"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.clipboard.empty()) {
      ASSERT_TRUE(x_testing::SetClipboardText(" ")) << c.what;  // trimmed to nothing
    } else {
      ASSERT_TRUE(x_testing::SetClipboardText(c.clipboard)) << c.what;
    }
    tray_->IconDial();
    if (c.dialled) expected.push_back(c.dialled);
  }
  // The last case dials: the requests before it have arrived with it, in order.
  ASSERT_TRUE(PumpUntil([&] { return DialledNumbers().size() >= expected.size(); }, 15000));
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(DialledNumbers(), expected);
}

TEST_F(HotKeysUnderX, TheQuickSearchChoosesTheSelectedLineOnlyWhileItIsIdle) {
  struct Case {
    const char* what;
    int selected;
    int state1, state2, state3;  // the call states of lines 11, 12 and 13 by position
    int chosen;
  } cases[] = {
      {"selected and idle", 13, CALL_STATE_CONNECTED, CALL_STATE_IDLE, CALL_STATE_IDLE, 13},
      {"selected and busy: the first idle", 11, CALL_STATE_CONNECTED, CALL_STATE_IDLE, CALL_STATE_IDLE, 12},
      {"selected on hold: the first idle", 13, CALL_STATE_IDLE, CALL_STATE_ONHOLD, CALL_STATE_ONHOLD, 11},
      {"none selected", -1, CALL_STATE_ONHOLD, CALL_STATE_IDLE, CALL_STATE_IDLE, 12},
      {"no idle line", 12, CALL_STATE_CONNECTED, CALL_STATE_CONNECTED, CALL_STATE_ONHOLD, -1},
  };
  for (const Case& c : cases) {
    tray_->m_lineTable.clear();
    tray_->m_linePositions.clear();
    const int states[] = {c.state1, c.state2, c.state3};
    for (int position = 0; position < 3; ++position) {
      LineInfo line;
      line.lineId = 11 + position;
      line.state = states[position];
      tray_->m_lineTable[position] = line;
      tray_->m_linePositions[line.lineId] = position;
    }
    tray_->m_selectedLineId = c.selected;
    tray_->QuickSearch();
    EXPECT_TRUE(tray_->m_comboDlg.IsWindowVisible()) << c.what;
    EXPECT_EQ(tray_->m_comboDlg.getAutoComboBox().GetLineId(), c.chosen) << c.what;
    tray_->m_comboDlg.ShowWindow(false);
  }
}

}  // namespace
