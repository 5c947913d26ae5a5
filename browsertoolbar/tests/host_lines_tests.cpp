// The phone's lines of the toolbar module in the browser host (offscreen) on zvLSS, as the scripted call
// controller answers and publishes them on "Call.Phone.SEP0001": the line query's rows and the call sequences'
// rows, the call actions' requests and balloons, the options request from the About menu and the reload when the
// call controller returns, read through the host's dump and the module's log.
#include <gtest/gtest.h>

#include "browsertoolbar/tests/action_rows.h"
#include "browsertoolbar/tests/hosted_toolbar.h"
#include "browsertoolbar/tests/line_rows.h"

namespace {

using namespace toolbar_testing;

TEST_F(ToolbarInHostWithLines, TheLineQueryRepliesBuildOneEntryPerButtonOrDisableTheToolbar) {
  auto lookups = [&] {
    size_t n = 0;
    for (const auto& f : desk.Subscriptions()) {
      n += f.event == desktop_testing::kLookupEvent && f.from.rfind("zvXKUIEToolbar", 0) == 0;
    }
    return n;
  };
  // The toolbar subscribes once its account is known, again when the tracker reports the desktop client, and
  // after each query's reply with lines (the road's, and its reload's when there was one): all are in before the
  // count the cases add to is taken.
  ASSERT_TRUE(testing_support::WaitUntil([&] { return lookups() >= 2 + LineQueries(); }, 10000));
  host->Ask("dump");
  const size_t before = lookups();
  for (const LineQueryCase& c : kLineQueryCases) {
    SCOPED_TRACE(c.name);
    RunLineQueryCase(*this, c);
  }
  // Only the last reply of the three lines subscribes; the replies without lines do not.
  ASSERT_TRUE(testing_support::WaitUntil([&] { return lookups() >= before + 1; }, 10000));
  host->Ask("dump");
  EXPECT_EQ(lookups(), before + 1);
}

TEST_F(ToolbarInHostWithLines, EachCallSequenceLeavesItsEntriesPicturesSelectionAndButtons) {
  for (const Flow& flow : kFlows) {
    SCOPED_TRACE(flow.name);
    RunFlow(*this, flow);
  }
}

class ToolbarInHostWithoutDirectory : public ToolbarInHostWithLines {
 protected:
  bool WithDirectory() const override { return false; }
};

TEST_F(ToolbarInHostWithoutDirectory, WithoutAPhoneNoLineQueryIsSent) {
  // The lines reloaded from the About menu, before any phone is known.
  const std::string refused = "QueryPhonelines - error, no phones found - quit";
  const size_t before = LogLinesEndingWith(refused);
  ASSERT_EQ(host->Ask("menu-answer " + std::to_string(ID_STATUS_RELOAD_LINES)), "ok");
  ASSERT_EQ(host->Ask("press 0 " + std::to_string(CMD_ABOUT) + " arrow"), "ok");
  EXPECT_NE(browser_testing::DumpLine(Dump(), "menu ").find("=" + std::to_string(ID_STATUS_RELOAD_LINES)),
            std::string::npos);
  EXPECT_TRUE(testing_support::WaitUntil([&] { return LogLinesEndingWith(refused) > before; }, 5000));
  Settle();
  EXPECT_TRUE(cc.Requests("LineQuery").empty());
  EXPECT_EQ(Entries(), std::vector<std::string>{"No Phone Lines Are Available"});
}

// The rows whose action is a button of this toolbar, clicked.
TEST_F(ToolbarInHostWithLines, EachButtonsActionSendsItsTextInKeyOrder) {
  const std::vector<std::string> dump = Dump();
  size_t run = 0;
  for (const PayloadCase& c : PayloadCases()) {
    const std::string button = "ToolbarButton" + std::to_string(c.act.command);
    bool has = false;
    for (const auto& line : dump) has = has || browser_testing::DumpField(line, "class") == button;
    if (c.act.menuItem || !has) continue;
    SCOPED_TRACE(c.name);
    ++run;
    RunPayloadCase(*this, c);
  }
  EXPECT_EQ(run, 6u);
}

// The rows whose action this toolbar shows no button for (its menus and accelerators reach them): the toolbar
// control's notice of the click, as the host delivers it to the control's owner.
TEST_F(ToolbarInHostWithLines, EachActionWithoutAButtonSendsItsTextInKeyOrder) {
  size_t run = 0;
  for (const PayloadCase& c : PayloadCases()) {
    if (!c.act.menuItem && HasButton(c.act.command)) continue;
    SCOPED_TRACE(c.name);
    ++run;
    RunPayloadCase(*this, c);
  }
  EXPECT_EQ(run, PayloadCases().size() - 6);
}

TEST_F(ToolbarInHostWithLines, AnActionWithoutLineNumberOrRightStateShowsItsBalloonAndSendsNothing) {
  for (const PreconditionCase& c : kPreconditionCases) {
    SCOPED_TRACE(c.name);
    RunPreconditionCase(*this, c);
  }
}

TEST_F(ToolbarInHostWithLines, DiallingFindsAnIdleLineOrAutoDialsASpecialOne) {
  for (const DialCase& c : kDialCases) {
    SCOPED_TRACE(c.name);
    RunDialCase(*this, c);
  }
}

// The user's speed dials as the directory agent sends them, unasked, under the toolbar's speed-dial query id and
// with the field separator of the toolbar's queries (none).
void SendSpeedDials(callcontroller_testing::ScriptedController& cc) {
  const callcontroller_testing::Request account = cc.Requests("DirQuery").at(0);
  const std::string id = callcontroller_testing::Value(account.Text(), "Id");
  const std::string suffix = id.substr(std::string("IETOOLBAR_USER_ACCOUNT_QUERY_ID").size());
  const std::string separator = callcontroller_testing::Value(account.Text(), "FieldCountSeparator");
  ASSERT_TRUE(cc.Send(callcontroller_testing::kDatabaseServer, account.from,
                      callcontroller_testing::DirResultText("IETOOLBAR_SPEEDQUERY_ID" + suffix, 1, 1,
                                                            {{{"PKID", "1"}, {"Name", "Office"}, {"Number", "2001"}},
                                                             {{"PKID", "2"}, {"Name", "Bank"}, {"Number", "5550100"}},
                                                             {{"PKID", "3"}, {"Name", "Home"}, {"Number", "5550200"}}},
                                                            separator))
                  .ok());
}

TEST_F(ToolbarInHostWithLines, SpeedDialMenuIdsAndDroppedDigitsAreDialledOnTheSelectedLine) {
  LinesIn(*this, ls::kIdle);
  SendSpeedDials(cc);
  ASSERT_TRUE(Logged("speeddial Home [5550200]"));  // the list sent, not the one asked for at the log-in
  // Narrow, the window shows the Dial button and its speed dials behind the band's chevron.
  ASSERT_EQ(host->Ask("width 120"), "ok");
  ASSERT_EQ(browser_testing::DumpField(browser_testing::DumpLine(Dump(), "band 0"), "chevron"), "1");
  for (uint32_t id : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(id);
    const size_t before = cc.Requests("LineDial").size();
    ASSERT_EQ(host->Ask("menu-answer " + std::to_string(id)), "ok");
    ASSERT_EQ(host->Ask("chevron 0"), "ok");
    if (id >= 1 && id <= 3) {
      EXPECT_TRUE(cc.WaitRequests("LineDial", before + 1)) << browser_testing::DumpLine(Dump(), "menu ");
    }
  }
  EXPECT_NE(browser_testing::DumpLine(Dump(), "menu ").find("Home [5550200]=3"), std::string::npos)
      << browser_testing::DumpLine(Dump(), "menu ");
  host->Ask("menu-answer 0");
  Settle();
  std::vector<std::string> numbers;
  for (const auto& request : cc.Requests("LineDial")) {
    numbers.push_back(callcontroller_testing::Value(request.Text(), "Number"));
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"2001", "5550100", "5550200"}));

  // Seven digits dropped on the toolbar.
  ASSERT_EQ(host->Ask("width 800"), "ok");
  const size_t before = cc.Requests("LineDial").size();
  EXPECT_EQ(host->Ask("drop-text 0 5551234"), "ok copy");
  ASSERT_TRUE(cc.WaitRequests("LineDial", before + 1));
  EXPECT_EQ(cc.Requests("LineDial").back().Text(),
            "ViewClass=LineDial\r\nline_id=10\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\nNumber=5551234\r\n"
            "Company=\r\n");
}

TEST_F(ToolbarInHostWithLines, TheDesktopClientGetsShowOptionsFromTheAboutMenu) {
  const size_t before = desk.Messages().size();
  ASSERT_EQ(host->Ask("menu-answer " + std::to_string(ID_OPTIONS)), "ok");
  ASSERT_EQ(host->Ask("press 0 " + std::to_string(CMD_ABOUT) + " arrow"), "ok");
  host->Ask("menu-answer 0");
  ASSERT_TRUE(testing_support::WaitUntil([&] { return desk.Messages().size() > before; }, 10000));
  EXPECT_EQ(desk.Messages().back().Text(), "ViewClass=ShowOptions\r\nID=ZVXKUParleonAddIns\r\nTab=0\r\n");
}

TEST_F(ToolbarInHostWithLines, TheCallControllersReturnReloadsTheLinesOnceThroughTheWindowThread) {
  using browser_testing::ToolbarLogCount;
  const std::string started = "StartReloadPhoneLineThread - thread handle", refused =
                                  "StartReloadPhoneLineThread thread started - quit";
  const std::string left = "OnTrackerNotification - zvCallController - disconnected";
  const std::string made = "ReloadPhoneLines - query made on thread:";
  // The call controller leaves (the toolbar has heard of it) and returns.
  auto leaveAndReturn = [&] {
    const size_t before = ToolbarLogCount(left);
    cc.LogOut(callcontroller_testing::kCallController);
    ASSERT_TRUE(testing_support::WaitUntil([&] { return ToolbarLogCount(left) > before; }, 10000));
    ASSERT_TRUE(cc.LogIn(hub.Port(), callcontroller_testing::kCallController));
  };
  const size_t queries = cc.Requests("LineQuery").size(), handedOver = ToolbarLogCount(made);
  const size_t starts = ToolbarLogCount(started);
  leaveAndReturn();
  ASSERT_TRUE(testing_support::WaitUntil([&] { return ToolbarLogCount(started) > starts; }, 10000));
  // It returns again within the reload's second: that start is refused. A machine too slow for that has ended
  // the reload first and starts the next one, which the next try leaves within its second.
  bool refusedOnce = false;
  for (int attempt = 0; attempt < 3 && !refusedOnce; ++attempt) {
    const size_t runs = ToolbarLogCount(started), refusals = ToolbarLogCount(refused);
    leaveAndReturn();
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return ToolbarLogCount(refused) > refusals || ToolbarLogCount(started) > runs; }, 10000));
    refusedOnce = ToolbarLogCount(refused) > refusals;
  }
  EXPECT_TRUE(refusedOnce);
  // After the reload's second, its query comes from the window thread's handling of the post.
  ASSERT_TRUE(cc.WaitRequests("LineQuery", queries + 1, 10000));
  EXPECT_TRUE(Shows({"2001 - Idle"})) << browser_testing::LineBoxItems(Dump());
  ASSERT_TRUE(testing_support::WaitUntil([&] { return ToolbarLogCount(made) > handedOver; }, 5000));
  const std::string windowLine = browser_testing::DumpLine(Dump(), "ui-thread ");
  ASSERT_FALSE(windowLine.empty());
  const std::string window = windowLine.substr(windowLine.find(' ') + 1);
  size_t onWindowThread = 0;
  for (const auto& line : testing_support::SplitLines(ModuleLog(), "\n")) {
    const size_t at = line.find(made);
    if (at == std::string::npos) continue;
    std::string thread = line.substr(at + made.size());
    while (!thread.empty() && (thread.back() == '\r' || thread.back() == ' ')) thread.pop_back();
    onWindowThread += thread == window;
  }
  EXPECT_GT(onWindowThread, handedOver) << "the window thread is " << window;
  EXPECT_EQ(onWindowThread, ToolbarLogCount(made));
  EXPECT_TRUE(Logged("ReloadPhoneLineThreadProc exits"));
}

}  // namespace
