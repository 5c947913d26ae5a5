// The phone's lines in a toolbar on zvLSS, from the scripted call controller's answers and publications: the line
// query's replies, the entries, pictures and selection that each call sequence leaves, the call buttons, the
// phone's status and line notices, and the reload of the lines.
#include <gtest/gtest.h>

#include <QComboBox>

#include <optional>
#include <thread>

#include "browsertoolbar/tests/line_rows.h"
#include "browsertoolbar/tests/lines_fixture.h"
#include "testing/desktop/ScriptedDesktopClient.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;

TEST_F(ToolbarWithLines, TheLineQueryRepliesBuildOneEntryPerButtonOrDisableTheToolbar) {
  for (const LineQueryCase& c : kLineQueryCases) {
    SCOPED_TRACE(c.name);
    RunLineQueryCase(*this, c);
  }
  // The first button's second line has no entry of its own and waits idle.
  ASSERT_TRUE(LoadLines(kLineQueryCases[0].answers));
  EXPECT_EQ(toolbar().m_PhoneLines[1]->m_nItemIndex, -1);
  EXPECT_EQ(toolbar().m_PhoneLines[1]->callState, ls::kIdle);
  EXPECT_EQ(toolbar().m_nConnectionStep, 7);
  EXPECT_TRUE(toolbar().m_bCallControllerUp);
}

TEST_F(ToolbarWithLines, WithoutAPhoneNoLineQueryIsSent) {
  toolbar().m_Phones.clear();
  toolbar().QueryPhonelines();
  EXPECT_TRUE(LogHolds("QueryPhonelines - error, no phones found - quit"));
  Pump([] { return false; }, 200);
  EXPECT_TRUE(Sent("LineQuery").empty());
  EXPECT_EQ(Entries(), std::vector<std::string>{"No Phone Lines Are Available"});
}

TEST_F(ToolbarWithLines, TheLastReplySubscribesToTheDesktopClientsLookupsOnce) {
  desktop_testing::ScriptedDesktopClient desk;
  ASSERT_TRUE(desk.LogIn(hub.Port()));
  // The desktop client's log-in brings the toolbar's own subscriptions and the first notices of the agents.
  ASSERT_TRUE(Pump([&] { return toolbar().m_bCallControllerUp && toolbar().m_bDatabaseServerUp; }));
  ASSERT_TRUE(desk.WaitSubscriptions(desktop_testing::kLookupEvent, 1, ClientName()));
  Pump([] { return false; }, 300);
  auto lookups = [&] {
    size_t n = 0;
    for (const auto& f : desk.Subscriptions()) n += f.event == desktop_testing::kLookupEvent && f.from == ClientName();
    return n;
  };
  const size_t before = lookups();
  ASSERT_TRUE(LoadLines({LineOf(0, 3, 10, 1, "2001"), LineOf(1, 3, 11, 1, "2001"), LineOf(2, 3, 20, 2, "2002")}));
  ASSERT_TRUE(desk.WaitSubscriptions(desktop_testing::kLookupEvent, before + 1, ClientName()));
  Pump([] { return false; }, 300);
  EXPECT_EQ(lookups(), before + 1);
}

TEST_F(ToolbarWithLines, TheDesktopClientsContactNamesTheOtherPartyUntilTheCallEnds) {
  desktop_testing::ScriptedDesktopClient desk;
  ASSERT_TRUE(desk.LogIn(hub.Port()));
  ASSERT_TRUE(Pump([&] { return toolbar().m_bCallControllerUp && toolbar().m_bDatabaseServerUp; }));
  Pump([] { return false; }, 300);
  ASSERT_TRUE(LoadLines({LineOf(0, 1, 10, 1, "2001")}));
  ASSERT_TRUE(desk.WaitSubscriptions(desktop_testing::kLookupEvent, 2, ClientName()));
  callcontroller_testing::Call call = CallOn(10, 1, line_state::kRingBack);
  call.type = "Outbound";
  call.callerNumber = "2001";
  call.calledName = "Bob";
  call.calledNumber = "5551234";
  ASSERT_TRUE(Publish("CallInfo", call));
  auto lookup = [&](const std::string& lineId) {
    EXPECT_TRUE(desk.PublishCallInfoLookup({{"ViewClass", "CallInfoLookup"}, {"phone_id", kPhone}, {"call_id", "7"},
                                            {"line_id", lineId}, {"address_id", "0"}, {"call_state", "32"},
                                            {"DisplayName", "Robert Jones"}, {"Company", "Jones Ltd"}})
                    .ok());
    // Handled on the window thread only while it runs: the count cannot move before the wait.
    return WaitHandled("CMFToolbar::ProcessCallInfoLookup", 1);
  };
  ASSERT_TRUE(lookup("10"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"Ring back... - Robert Jones [5551234] - Line 2001"});
  EXPECT_TRUE(toolbar().m_PhoneLines[0]->m_bHasContact);
  call.state = line_state::kConnected;
  ASSERT_TRUE(Publish("CallInfo", call));
  EXPECT_EQ(Entries(), std::vector<std::string>{"Connected... - Robert Jones [5551234] - Line 2001"});
  ASSERT_NE(toolbar().GetCurrentCallContact(), nullptr);
  EXPECT_EQ(toolbar().GetCurrentCallContact()->company, "Jones Ltd");
  call.state = line_state::kIdle;
  ASSERT_TRUE(Publish("CallInfo", call));
  EXPECT_FALSE(toolbar().m_PhoneLines[0]->m_bHasContact);
  EXPECT_FALSE(toolbar().m_PhoneLines[0]->m_bNameFromContact);
  // A lookup for a line the toolbar does not have changes nothing.
  ASSERT_TRUE(lookup("99"));
  EXPECT_TRUE(LogHolds("ProcessCallInfoLookup - phone line not found"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"2001 - Idle"});
}

class CallSequences : public ToolbarWithLines {};

// Each sequence starts from a fresh line query on one toolbar.
TEST_F(CallSequences, EachLeavesItsEntriesPicturesSelectionAndButtons) {
  for (const Flow& flow : kFlows) {
    SCOPED_TRACE(flow.name);
    RunFlow(*this, flow);
  }
}

TEST_F(ToolbarWithLines, ThePhonesStatusAndTheLineNoticesClearOrQueryTheLines) {
  struct Case {
    const char* name;
    std::string text;
    const char* method;
    enum { kKept, kCleared, kQueried, kRestarted } effect;
  };
  using callcontroller_testing::LineNotificationText;
  using callcontroller_testing::PhoneStatusText;
  const std::string status = "ProcessPhoneStatusMessage", notice = "CMFToolbar::ProcessLineNotification";
  auto noticeOf = [](const std::string& message) {
    return "ViewClass=LineNotification\r\nType=LineError\r\nLineID=10\r\nMessage=" + message + "\r\n";
  };
  const Case cases[] = {
      {"connected", PhoneStatusText("Connected"), status.c_str(), Case::kQueried},
      {"connected in lower case", PhoneStatusText("connected"), status.c_str(), Case::kKept},
      {"disconnected", PhoneStatusText("Disconnected"), status.c_str(), Case::kCleared},
      {"open player error", PhoneStatusText("OpenPlayerError"), status.c_str(), Case::kCleared},
      {"read error", noticeOf("LINE_ERR_READ"), notice.c_str(), Case::kCleared},
      {"write error", noticeOf("LINE_ERR_WRITE"), notice.c_str(), Case::kKept},
      {"reset", noticeOf("LINE_ERR_RESET"), notice.c_str(), Case::kKept},
      {"disconnect", noticeOf("LINE_ERR_DISCONNECT"), notice.c_str(), Case::kKept},
      {"closed", noticeOf("LINE_CLOSE"), notice.c_str(), Case::kCleared},
      {"out of service", noticeOf("LINEDEVSTATE_OUTOFSERVICE"), notice.c_str(), Case::kKept},
      {"reinitialized", noticeOf("LINEDEVSTATE_REINIT"), notice.c_str(), Case::kQueried},
      {"unknown", noticeOf("LINE_SOMETHING"), notice.c_str(), Case::kKept},
      // Last: the session's road that follows goes on past the case.
      {"created", noticeOf("LINE_CREATE"), notice.c_str(), Case::kRestarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadLines(kTwoButtons));
    const size_t queries = Sent("LineQuery").size();
    const int initialized = handled["ClearPhoneLines"];
    const size_t restarts = ToolbarLog().size();
    const size_t directory = Sent("DirQuery").size();
    const int answered = handled["CMFToolbar::ProcessLineQuery"];
    ASSERT_TRUE(PublishText(c.text, c.method));
    const bool cleared = Entries() == std::vector<std::string>{"No Phone Lines Are Available"};
    switch (c.effect) {
      case Case::kKept:
        EXPECT_EQ(Entries(), (std::vector<std::string>{"2001 - Idle", "2002 - Idle"}));
        EXPECT_EQ(handled["ClearPhoneLines"], initialized);
        break;
      case Case::kCleared:
        EXPECT_TRUE(cleared);
        EXPECT_FALSE(platform::ui::IsWindowEnabled(LineBox()));
        break;
      case Case::kQueried:
        EXPECT_TRUE(cc.WaitRequests("LineQuery", queries + 1));
        // Its two replies pass before the next case (they may have passed already).
        EXPECT_TRUE(Pump([&] { return handled["CMFToolbar::ProcessLineQuery"] >= answered + 2; }, 10000));
        break;
      case Case::kRestarted:
        // The session's road again: the desktop client's events, then the phones (and their lines) anew.
        // The log is written by its own thread: the line is waited for.
        EXPECT_TRUE(Pump([&] { return ToolbarLog().find("initialize", restarts) != std::string::npos; }, 5000));
        EXPECT_TRUE(cc.WaitRequests("DirQuery", directory + 1));
        break;
    }
    if (c.effect == Case::kKept || c.effect == Case::kCleared) {
      Pump([] { return false; }, 100);
      EXPECT_EQ(Sent("LineQuery").size(), queries);
    }
  }
}

TEST_F(ToolbarWithLines, ALineTheUserChoosesSetsTheCallButtonsAndTakesTheDialBoxsText) {
  ASSERT_TRUE(LoadLines(kTwoButtons));
  ASSERT_TRUE(Publish("CallInfo", Incoming(20, 2, ls::kOffering)));
  ASSERT_EQ(Selected(), 1);
  auto* combo = qobject_cast<QComboBox*>(platform::ui::WidgetOf(toolbar().m_LineBox.ComboControl()));
  ASSERT_NE(combo, nullptr);
  platform::ui::ComboExSetText(toolbar().m_DialBox.GetHandle(), u"55a5");
  struct Choice {
    int entry;
    ButtonState answer;
  };
  for (const Choice& c : {Choice{0, {true, false, false}}, Choice{1, {true, true, false}}}) {
    SCOPED_TRACE(c.entry);
    combo->setCurrentIndex(c.entry);
    Q_EMIT combo->activated(c.entry);
    ASSERT_TRUE(WaitHandled("OnPhoneLineBoxSelect", 1));
    EXPECT_EQ(Selected(), c.entry);
    EXPECT_EQ(Button(ID_ANSWER), c.answer);
    // The edit passes its focus to its combo: either has it.
    const HWND focus = platform::ui::GetFocus();
    EXPECT_TRUE(focus == toolbar().m_DialBox.EditControl() || focus == toolbar().m_DialBox.ComboControl());
    EXPECT_EQ(Utf8Of(platform::ui::ComboExGetText(toolbar().m_DialBox.GetHandle())), "555");
  }
}

TEST_F(ToolbarWithLines, AButtonChangeRewritesItsLinesEntry) {
  ASSERT_TRUE(LoadLines(kTwoButtons));
  std::string text = "ViewClass=ButtonInfo\r\nPhoneID=SEP0001\r\nButtonID=2\r\nButtonDisplayName=Desk\r\n"
                     "ButtonFunction=0\r\nButtonLabel=Desk\r\nButtonCallForwardAll=5559999\r\n";
  ASSERT_TRUE(PublishText(text, "ProcessPhoneButtonInfoUpdateNotification"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"2001 - Idle", "Desk - Forward All [5559999]"}));
  EXPECT_EQ(Pictures(), (std::vector<uint32_t>{222, 437}));
  ASSERT_TRUE(PublishText("ViewClass=ButtonInfo\r\nButtonID=9\r\n", "ProcessPhoneButtonInfoUpdateNotification"));
  EXPECT_TRUE(LogHolds("ProcessPhoneButtonInfoUpdateNotification - buttonID:9 not found"));
}

TEST_F(ToolbarWithLines, TheSelectedLineIsToldToTheOtherPartiesOnRequest) {
  ASSERT_TRUE(LoadLines(kTwoButtons));
  hub_testing::HubParty sidebar("zvXKUIESidebar");
  ASSERT_TRUE(sidebar.LogInAuthorized(hub.Port()));
  ASSERT_TRUE(sidebar.SubscribeAnswered("zvLocalSipServer", "IEToolbar.LineSelect", "nousername", "x"));
  ASSERT_TRUE(Publish("CallInfo", Outgoing(10, 1, ls::kConnected)));
  const auto connected = [](const hub_testing::Frame& f) {
    return f.kind == hub_testing::FrameKind::kNotify && f.event == "IEToolbar.LineSelect" &&
           f.Text().find("call_state=256") != std::string::npos;
  };
  const std::string told = "ViewClass=IEToolbar.LineSelect\r\nline_id=10\r\naddress_id=0\r\ncall_id=7\r\n"
                           "call_state=256\r\nphone_id=SEP0001\r\nis_transfered=0\r\nis_conferenced=0\r\n";
  hub_testing::Frame frame;
  ASSERT_TRUE(sidebar.WaitFor(connected, &frame, 10000));
  EXPECT_EQ(frame.Text(), told);
  // Asked, the toolbar tells the selected line again.
  const int handledBefore = handled["ProcessLineSelectRequest"];
  ASSERT_TRUE(sidebar.Notify("LineSelectedRequest", "ViewClass=LineSelectedRequest\r\n").ok());
  ASSERT_TRUE(Pump([&] { return handled["ProcessLineSelectRequest"] > handledBefore; }));
  ASSERT_TRUE(sidebar.WaitCount(connected, 2, 10000));
  EXPECT_EQ(sidebar.Frames(connected).back().Text(), told);
}

TEST_F(ToolbarWithLines, ASecondReloadWithinItsSecondIsRefusedAndTheQueryRunsOnTheWindowThread) {
  ASSERT_TRUE(LoadLines(kOneLine));
  toolbar().m_bUserAccountQueried = true;
  std::optional<std::thread::id> queriedOn;
  toolbar().SetProcessingObserver([&](const char* method, Message*) {
    ++handled[method];
    if (std::string(method) == "ReloadPhoneLines") queriedOn = std::this_thread::get_id();
  });
  const size_t queries = Sent("LineQuery").size();
  toolbar().StartReloadPhoneLineThread();
  toolbar().StartReloadPhoneLineThread();
  EXPECT_TRUE(LogHolds("StartReloadPhoneLineThread thread started - quit"));
  Pump([] { return false; }, 400);
  EXPECT_EQ(Sent("LineQuery").size(), queries) << "not before its second";
  ASSERT_TRUE(Pump([&] { return queriedOn.has_value(); }, 5000));
  EXPECT_EQ(*queriedOn, std::this_thread::get_id());
  EXPECT_TRUE(cc.WaitRequests("LineQuery", queries + 1));
  EXPECT_FALSE(toolbar().m_bReloadingLines);
  // Once done, a reload may start again.
  toolbar().StartReloadPhoneLineThread();
  ASSERT_TRUE(Pump([&] { return cc.Requests("LineQuery").size() == queries + 2; }, 5000));
}

}  // namespace

namespace {

// Names and numbers as a payload or the directory may bring them, and what the user is shown of them.
struct HostileText {
  const char* name;
  std::string text;
  std::string inMenu;   // the speed-dial item of that name and number (a menu's "&&" shows as "&")
  std::string inEntry;  // the line box's entry of a call from that name; empty: see the long case
};
const std::string kLong(300, 'A');
const HostileText kHostileTexts[] = {
    {"a mnemonic sign", "Tom & Jerry", "Tom && Jerry [Tom && Jerry]", "Ring In... - Tom & Jerry [5550001] - Line 2001"},
    {"a tab", "Ann\tLee", "Ann Lee [Ann Lee]", "Ring In... - Ann Lee [5550001] - Line 2001"},
    {"escape and bell", "Ann\x1b\x07", "Ann\xEF\xBF\xBD\xEF\xBF\xBD [Ann\xEF\xBF\xBD\xEF\xBF\xBD]",
     "Ring In... - Ann\xEF\xBF\xBD\xEF\xBF\xBD [5550001] - Line 2001"},
    {"bytes that are no UTF-8", "Ann\xFF\xC3", "Ann\xEF\xBF\xBD\xEF\xBF\xBD [Ann\xEF\xBF\xBD\xEF\xBF\xBD]",
     "Ring In... - Ann\xEF\xBF\xBD\xEF\xBF\xBD [5550001] - Line 2001"},
    {"300 characters", kLong, std::string(39, 'A') + "\xE2\x80\xA6 [" + std::string(29, 'A') + "\xE2\x80\xA6]", ""},
};

bool ValidUtf8(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8().toStdString() == bytes;
}

TEST_F(ToolbarWithLines, HostileNamesAndNumbersAreShownAsWrittenCutAndWithoutControlsAndTheLogStaysUtf8) {
  ASSERT_TRUE(LoadLines(kOneLine));
  ASSERT_FALSE(toolbar().m_hSpeedDialMenu.items().empty());
  ASSERT_NE(toolbar().m_hSpeedDialMenu.items().front().popup, nullptr);
  platform::ui::Menu& speedDials = *toolbar().m_hSpeedDialMenu.items().front().popup;
  for (const HostileText& c : kHostileTexts) {
    SCOPED_TRACE(c.name);
    const size_t before = speedDials.items().size();
    const std::vector<SpeedDialEntry> dials = {{1, c.text, c.text}};
    toolbar().LoadSpeedDialNumber(&dials);
    ASSERT_EQ(speedDials.items().size(), before + 1);
    EXPECT_EQ(Utf8Of(speedDials.items().back().text), c.inMenu);

    callcontroller_testing::Call call = Incoming(10, 1, ls::kOffering, 40);
    call.callerName = c.text;
    ASSERT_TRUE(Publish("CallInfo", call));
    ASSERT_EQ(Entries().size(), 1u);
    const std::u16string entry = QString::fromStdString(Entries()[0]).toStdU16String();
    if (!c.inEntry.empty()) {
      EXPECT_EQ(Entries()[0], c.inEntry);
    } else {
      // Cut to its hundred characters, the last an ellipsis, instead of a list as wide as the screen.
      EXPECT_EQ(entry.size(), CMFToolbar::kLineEntryChars);
      EXPECT_EQ(entry.back(), u'\u2026');
      EXPECT_EQ(Entries()[0].rfind("Ring In... - AAAA", 0), 0u) << Entries()[0];
    }
    call.state = ls::kIdle;
    ASSERT_TRUE(Publish("CallInfo", call));
  }
  // A letter typed into the dial box is logged whole, and every line of the log is UTF-8.
  platform::ui::ComboExSetText(toolbar().m_DialBox.GetHandle(), u"\u00DC5");
  EXPECT_EQ(toolbar().GetDirNumText(), "5");
  ASSERT_TRUE(LogHolds("found unsupported character: \xC3\x9C at position: 0"));
  EXPECT_TRUE(ValidUtf8(ToolbarLog()));
}

// Calls that come and go on one address, many at a time, each leave no entry behind once it has ended.
TEST_F(ToolbarWithLines, ManyCallsOnOneLineThatEndLeaveOneEntryPerLine) {
  ASSERT_TRUE(LoadLines(kTwoButtons));
  constexpr int kCalls = 60;
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(Publish("CallInfo", Incoming(10, 1, ls::kOffering, 100 + i))) << i;
  EXPECT_EQ(Entries().size(), static_cast<size_t>(kCalls + 1));  // each call has its entry while it lives
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(Publish("CallInfo", Incoming(10, 1, ls::kIdle, 100 + i))) << i;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"2001 - Idle", "2002 - Idle"}));
  EXPECT_EQ(LineCount(), 2);
  ExpectEntriesAndLinesAgree();
  // The line still takes the next call, on its own entry.
  ASSERT_TRUE(Publish("CallInfo", Incoming(10, 1, ls::kOffering, 200)));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Ring In... - Ann [5550001] - Line 2001", "2002 - Idle"}));
}

}  // namespace
