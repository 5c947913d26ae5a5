// The tray window on the offscreen platform with the recording tray shell: its hot-key table, balloon lines,
// timers, idle status and message map.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "client/messaging/Messaging.h"
#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/tray_window_test.h"
#include "config/XkuUtils.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"

namespace {

using namespace platform::ui;
using testing_support::TempRoot;

// The text is put in upper case and stripped of spaces, then split at semicolons into actions and
// at commas into keys. So " dial : ctrl + ctrl , pause " becomes "DIAL:CTRL+CTRL,PAUSE" and gives
// two keys for the one dial action. A null or empty text gives the three default entries.
TEST(TrayHotKeys, TheConfiguredTextIsNormalisedAndMapped) {
  struct Case {
    const char* configured;
    // The returned text keeps entries that map to nothing: "HANGUP:", ":F2" and "JUMP:F3" stay in
    // it but are absent from the map.
    const char* text;
    std::map<std::string, HotKeyAction> map;
  } cases[] = {
      {"Dial:Ctrl+Ctrl;QuickSearch:Pause;Menu:Ctrl+Break;", "DIAL:CTRL+CTRL;QUICKSEARCH:PAUSE;MENU:CTRL+BREAK;",
       {{"CTRL+CTRL", HOTKEY_DIAL}, {"PAUSE", HOTKEY_QUICKSEARCH}, {"CTRL+BREAK", HOTKEY_MENU}}},
      {"", "DIAL:CTRL+CTRL;QUICKSEARCH:PAUSE;MENU:CTRL+BREAK;",
       {{"CTRL+CTRL", HOTKEY_DIAL}, {"PAUSE", HOTKEY_QUICKSEARCH}, {"CTRL+BREAK", HOTKEY_MENU}}},
      {nullptr, "DIAL:CTRL+CTRL;QUICKSEARCH:PAUSE;MENU:CTRL+BREAK;",
       {{"CTRL+CTRL", HOTKEY_DIAL}, {"PAUSE", HOTKEY_QUICKSEARCH}, {"CTRL+BREAK", HOTKEY_MENU}}},
      {" dial : ctrl + ctrl , pause ", "DIAL:CTRL+CTRL,PAUSE", {{"CTRL+CTRL", HOTKEY_DIAL}, {"PAUSE", HOTKEY_DIAL}}},
      // characters between 'Z' and 'a' stay; entries without both parts and unknown actions give nothing
      {"answer:alt+[_];hangup:;:f2;jump:f3;ActionMenu:f4", "ANSWER:ALT+[_];HANGUP:;:F2;JUMP:F3;ACTIONMENU:F4",
       {{"ALT+[_]", HOTKEY_ANSWER}, {"F4", HOTKEY_ACTIONMENU}}},
  };
  for (const Case& c : cases) {
    // A new map for each case, so entries of an earlier case cannot hide a missing one.
    std::map<std::string, HotKeyAction> map;
    EXPECT_EQ(CMyTrayDlg::LoadHotKeys(c.configured, map), c.text) << (c.configured ? c.configured : "null");
    EXPECT_EQ(map, c.map) << (c.configured ? c.configured : "null");
  }
}

// The width is 39. A text of 38 gets one space; one of 40 keeps its first 39 characters and gains
// "... ", which makes 43 in all, so a cut line is longer than a padded one.
TEST(TrayBalloonLines, LinesArePaddedOrCutToTheWidth) {
  struct Case {
    size_t length;
    std::string expected;
  } cases[] = {
      {0, std::string(39, ' ')},
      {38, std::string(38, 'x') + " "},
      {39, std::string(39, 'x')},
      {40, std::string(39, 'x') + "... "},
      {45, std::string(39, 'x') + "... "},
  };
  for (const Case& c : cases) {
    std::string narrow(c.length, 'x');
    CMyTrayDlg::ProcessString(&narrow);
    EXPECT_EQ(narrow, c.expected) << c.length;
    std::u16string wide(c.length, u'x');
    CMyTrayDlg::ProcessStringW(wide);
    // Widening character by character is enough because the expected texts are plain ASCII.
    EXPECT_EQ(wide, std::u16string(c.expected.begin(), c.expected.end())) << c.length;
  }
  // A null pointer must be accepted; the test only has to get past this call.
  CMyTrayDlg::ProcessString(nullptr);
}

// The window with its status calls recorded, without a hub session.
class RecordingTray : public OfflineTray {
 public:
  explicit RecordingTray(TrayShell& shell) : OfflineTray(shell) {}
  using CMyTrayDlg::OnStatusReceived;
};

// There is no TearDown, so the order of the members matters: they are destroyed in reverse, the
// tray before the shell it was given by reference, and the temporary root last.
class TrayWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    module_ = xku::ResourcePack::Open(platform::MainModulePath().string());
    ASSERT_TRUE(module_);
    // The hot key is saved before the window is made, because the window reads it while starting.
    // It is written in lower case with a space so that the start-up test can see it normalised.
    IXKUUtils* config = CreateUtilsObject();
    config->load(config->GetConfigFilePath());
    config->SetPopupHotkey("menu: ctrl+break");
    config->save(config->GetConfigFilePath());
    DestroyUtilsObject(config);
    tray_ = std::make_unique<RecordingTray>(shell_);
    ASSERT_TRUE(tray_->Create(module_.get()));
  }
  static QApplication& App() { return platform::ui::testing::App(); }
  // Tells only whether a handler was ever reached. The record is not cleared between steps, so
  // tests that need a new entry compare its size before and after.
  bool Reached(const std::string& name) const {
    const auto& reached = tray_->HandlersReached();
    return std::find(reached.begin(), reached.end(), name) != reached.end();
  }

  TempRoot root_;
  std::unique_ptr<xku::ResourcePack> module_;
  RecordingTrayShell shell_;
  std::unique_ptr<RecordingTray> tray_;
};

TEST_F(TrayWindow, StartUpAddsTheNotReadyIconAndStoresTheNormalisedHotKeys) {
  ASSERT_FALSE(shell_.calls.empty());
  // Only the first shell call is checked, as start-up may make more after it.
  EXPECT_EQ(shell_.calls.front().action, NIM_ADD);
  EXPECT_TRUE(shell_.calls.front().data.hIcon);
  EXPECT_TRUE(tray_->TrayIsVisible());
  EXPECT_EQ(tray_->m_hotKeyText, "MENU:CTRL+BREAK");
  EXPECT_EQ(tray_->m_hotKeyMap.size(), 1u);
  EXPECT_EQ(tray_->m_phoneName, "MyInitPhoneName");
  EXPECT_EQ(tray_->m_callControllerStatus, 5);
  // Requests no one sent have no CSeq the listeners could take for theirs.
  EXPECT_EQ(tray_->m_callEventUnsubscribeCSeq, CMyTrayDlg::kNoCSeq);
  EXPECT_EQ(tray_->m_callControllerTrackerCSeq, static_cast<unsigned>(CMyTrayDlg::kNoCSeq));
  EXPECT_EQ(tray_->m_databaseTrackerCSeq, static_cast<unsigned>(CMyTrayDlg::kNoCSeq));
  EXPECT_FALSE(tray_->m_statusReceived);
  EXPECT_FALSE(tray_->m_statusQueryPending);
  EXPECT_EQ(tray_->GetSafeHwnd(), tray_->MessageWindow::GetSafeHwnd());

  // A new object loads the file again, so this checks what the tray saved and not just what it
  // holds in memory.
  IXKUUtils* config = CreateUtilsObject();
  config->load(config->GetConfigFilePath());
  EXPECT_STREQ(config->GetPopupHotkey(), "MENU:CTRL+BREAK");
  DestroyUtilsObject(config);
}

TEST_F(TrayWindow, MessagesReachTheirOwnHandlersAndPostedObjectsAreFreed) {
  struct Case {
    uint32_t message;
    const char* handler;
  } cases[] = {
      {WM_QUERY_REQUEST_RETRY, "ProcessQueryRequestRetry"},
      {WM_LINEDIAL_REQUEST, "ProcessLineDialRequest"},
      {WM_SIP_DISCONNECTED, "ProcessOnSipDisConnected"},
      {WM_CALLINFO_LOGIN_SUBSCRIPTION, "ProcessCallInfoLoginSubscriptionRequest"},
  };
  for (const Case& c : cases) {
    // The handler is the first one the message reaches; it may go on to others that record themselves too.
    const size_t before = tray_->HandlersReached().size();
    tray_->SendMessage(c.message);
    // Fatal on purpose: the next line reads the entry at the old size, which exists only if the
    // record has grown.
    ASSERT_GT(tray_->HandlersReached().size(), before);
    EXPECT_EQ(tray_->HandlersReached()[before], c.handler);
  }
  tray_->SendMessage(kMsgCommand, 45012);
  EXPECT_EQ(tray_->HandlersReached().back(), "OnLinesMenuItemV2");
  tray_->SendMessage(kMsgCommand, 3000);
  EXPECT_EQ(tray_->HandlersReached().back(), "OnMenu");

  // Posted, not sent: the object travels with the message and is handled only when the event loop
  // runs. A pending count of 0 afterwards shows that it was not left behind.
  ASSERT_TRUE(platform::PostOwnedMessage(tray_->GetSafeHwnd(), WM_LINE_OFFERING, std::make_unique<CallInfoMessage>()));
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return Reached("ProcessLineOfferingV2"); }));
  EXPECT_EQ(platform::PostedObjectsPending(tray_->GetSafeHwnd()), 0u);
}

// Each telephony text posted to the window is appended to what came before, and its object is freed.
TEST_F(TrayWindow, TelephonyTextsAreAppendedInTheOrderPosted) {
  for (const char* text : {"LINE_REPLY 1;", "LINE_CALLSTATE 4;"})
    ASSERT_TRUE(platform::PostOwnedMessage(tray_->GetSafeHwnd(), WM_TELEPHONY_MSG, std::make_unique<std::string>(text)));
  // The two texts have 13 and 17 characters, so 30 means that both have arrived.
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return tray_->m_telephonyText.size() >= 30; }));
  EXPECT_EQ(tray_->m_telephonyText, "LINE_REPLY 1;LINE_CALLSTATE 4;");
  EXPECT_EQ(platform::PostedObjectsPending(tray_->GetSafeHwnd()), 0u);
}

// Timer messages are sent by hand, so no case waits for a real period. A reconnect shows as
// exactly one new handler entry, and only when it is pending and the tray is not connected.
TEST_F(TrayWindow, TimersDoNothingWhileExitingAndTheReconnectOnlyWhenDueAndNotConnected) {
  struct Case {
    bool pending, connected;
    bool starts;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    size_t before = tray_->HandlersReached().size();
    // Both flags are set anew for each case, so nothing a previous reconnect changed carries over.
    tray_->m_reconnectPending = c.pending;
    tray_->m_connected = c.connected;
    tray_->SendMessage(kMsgTimer, MY_SIPORA_RECONNECT_TIMER);
    EXPECT_EQ(tray_->HandlersReached().size() - before, c.starts ? 1u : 0u) << c.pending << c.connected;
  }

  // Everything is set up so that each timer would have work if the tray were not exiting: a
  // reconnect is due, the idle limit is 1 with two idle ticks to come, and a key is held.
  // Unchanged values then show that the exit flag alone stopped them.
  tray_->m_exiting = true;
  tray_->m_reconnectPending = true;
  tray_->m_connected = false;
  tray_->m_idleLimit = 1;
  tray_->m_pressedKeys = "CTRL";
  size_t before = tray_->HandlersReached().size();
  for (uint32_t id : {MY_SIPORA_RECONNECT_TIMER, MY_IDLE_TIMER, MY_IDLE_TIMER, MY_HOTKEY_TIMER})
    tray_->SendMessage(kMsgTimer, id);
  EXPECT_EQ(tray_->HandlersReached().size(), before);
  EXPECT_EQ(tray_->m_idleMinutes, 0);
  EXPECT_EQ(tray_->m_pressedKeys, "CTRL");

  tray_->m_exiting = false;
  // The timer is really started, so that its absence afterwards proves that the handler stopped it
  // as well as clearing the pressed keys.
  tray_->SetTimer(MY_HOTKEY_TIMER, 1000);
  tray_->SendMessage(kMsgTimer, MY_HOTKEY_TIMER);
  EXPECT_EQ(tray_->m_pressedKeys, "");
  EXPECT_FALSE(tray_->HasTimer(MY_HOTKEY_TIMER));
}

TEST_F(TrayWindow, TheIdleStatusFollowsTheStatusAnswerWithoutWaitingAndActivityEndsIt) {
  tray_->m_idleLimit = 2;
  tray_->m_activeStatusText = "Available";
  // Three ticks pass the limit of 2. The tray then only asks for the current status and returns;
  // it becomes idle when the answer comes.
  for (int minute = 0; minute < 3; ++minute) tray_->SendMessage(kMsgTimer, MY_IDLE_TIMER);
  EXPECT_TRUE(Reached("QueryStatus"));
  EXPECT_TRUE(tray_->m_statusQueryPending);
  EXPECT_FALSE(tray_->m_isIdle);  // nothing waited for the answer
  // Stands in for the hub's answer. With the query pending and no activity since, it sets the idle
  // flag and sends "Away".
  tray_->OnStatusReceived();
  EXPECT_TRUE(tray_->m_isIdle);
  EXPECT_EQ(tray_->HandlersReached().back(), "UpdateStatus Away");

  // Activity puts back the active status text set at the start and returns the minute count to 0,
  // so the next idle period needs its full time again.
  tray_->SendMessage(WM_KEYHOOK_MOUSE_EVENT);
  EXPECT_FALSE(tray_->m_isIdle);
  EXPECT_EQ(tray_->m_idleMinutes, 0);
  EXPECT_EQ(tray_->HandlersReached().back(), "UpdateStatus Available");

  // Activity before the answer: the answer sets no idle status.
  for (int minute = 0; minute < 3; ++minute) tray_->SendMessage(kMsgTimer, MY_IDLE_TIMER);
  // The key event comes while the query is still open and cancels the idle period, so the late
  // answer must not mark a user who is back as away.
  tray_->SendMessage(WM_KEYHOOK_KBD_EVENT);
  tray_->OnStatusReceived();
  EXPECT_FALSE(tray_->m_isIdle);
}

}  // namespace
