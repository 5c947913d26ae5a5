// The scripted agents against zvLSS started as a real service, with plain IPC clients playing the desktop client:
// line and directory answers as scripted, phone subscriptions and publications, availability, and the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lss/src/ZvAvailabilityTracker.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/database/peer_databases.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace callcontroller_testing;
using hub_testing::Frame;
using hub_testing::FrameKind;
using hub_testing::HubParty;
using hub_testing::HubService;

// The tests write this name out again in the row set id "zvPopup_FreeToolbar.GROUPLIST" and in the
// output lines expected of the program, so a change here has to be carried to those literals.
constexpr const char* kDesk = "zvPopup_FreeToolbar";
// Carries no NUL, because the party adds it on sending; comparisons with recorded bytes therefore
// append '\0'. The Id has to match the one given to LineAnswer::Text when an expected answer is
// built.
constexpr const char* kLineQueryText = "ViewClass=LineQuery\r\nId=XkuLineQuery\r\nphone_id=1001\r\n";

// Matches MESSAGE frames alone, so a response to the desk's own request is not counted as an
// answer. The name is captured by value because the predicate outlives the call that makes it.
hub_testing::FramePredicate MessageFrom(const std::string& from) {
  return [from](const Frame& f) { return f.kind == FrameKind::kMessage && f.from == from; };
}

// The query goes in unescaped on a single line, so it must not hold a CR or LF of its own. The "#"
// named as separator is what makes the answers' keys read "ID#1" and "GroupName#1".
std::string DirQuery(const std::string& id, int pageSize, const std::string& query = "SELECT * FROM Groups") {
  return "ViewClass=DirQuery\r\nId=" + id + "\r\nQuery=" + query +
         "\r\nDirType=Personal\r\nFields=\"ID\",\"GroupName\"\r\nFieldCountSeparator=#\r\nPageSize=" +
         std::to_string(pageSize) + "\r\n";
}

// Each test starts with the hub up, both agents logged in and the desk authorized. A failed
// assertion in SetUp keeps the test body from running, so the tests use these connections without
// checking them again.
class ScriptedAgents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
    ASSERT_TRUE(cc_.LogIn(hub_.Port()));
    ASSERT_TRUE(desk_.LogInAuthorized(hub_.Port()));
  }
  // Declared first so that it is destroyed last: members go in reverse order, and both the agents
  // and the desk are gone before the hub they are connected to.
  HubService hub_;
  ScriptedController cc_;
  HubParty desk_{kDesk};
};

TEST_F(ScriptedAgents, LineQueryGetsTheScriptedSeriesInOrderByteForByte) {
  // A repeated Index, another QueryType and a missing key are all sent as scripted.
  std::vector<LineAnswer> series = {Button(0, 3, "1001"), Button(1, 3, "1001").Set("QueryType", "1"),
                                    Button(1, 3, "1001").Without("CallType")};
  cc_.SetButtons(series);
  hub_testing::Sent sent = desk_.Message(kCallController, kLineQueryText);
  ASSERT_TRUE(sent.ok());
  ASSERT_TRUE(desk_.WaitCount(MessageFrom(kCallController), 3));
  std::vector<Frame> got = desk_.Frames(MessageFrom(kCallController));
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < got.size(); ++i) {
    // The expected bytes come from the peer's own LineAnswer::Text, which shows that the script
    // was sent unchanged but not that its format is right. The literal texts further down pin the
    // format.
    EXPECT_EQ(got[i].bytes, series[i].Text("XkuLineQuery") + '\0') << i;
    // CR LF on every line, the NUL behind the last.
    const std::string text = got[i].Text();
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      ASSERT_EQ(text[at - 1], '\r') << i << " at " << at;
    }
  }
  // The cut at 90 characters ends on the "L" of LineID1: the lines through Name1 with their CR LF
  // take 89. This fixes the order of the leading keys and leaves the LineID1 value out of the
  // comparison.
  EXPECT_EQ(got[0].Text().substr(0, 90),
            std::string("ViewClass=LineQueryResult\r\nId=XkuLineQuery\r\nIndex=0\r\nCount=3\r\nPhoneID1=1001\r\nName1=1001"
                        "\r\nLineID1=0\r\n").substr(0, 90));
  // Index 1 gives the suffix 2, so the second answer carries PhoneID2. QueryType belongs to the
  // tail and gets no suffix. The CR LF in front of each key ties the match to the start of a line.
  EXPECT_NE(got[1].Text().find("\r\nPhoneID2=1001\r\n"), std::string::npos);
  EXPECT_NE(got[1].Text().find("\r\nQueryType=1\r\n"), std::string::npos);
  EXPECT_NE(got[0].Text().find("\r\nQueryType=0\r\n"), std::string::npos);
  EXPECT_EQ(got[2].Text().find("CallType"), std::string::npos);

  std::vector<Request> asked = cc_.Requests("LineQuery");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].from, kDesk);
  EXPECT_EQ(asked[0].agent, kCallController);
  EXPECT_EQ(asked[0].cseq, sent.cseq);
  EXPECT_EQ(asked[0].bytes, std::string(kLineQueryText) + '\0');
  EXPECT_TRUE(desk_.WaitResponse(sent.cseq, 200));
  // The record tells the query answered once its three replies went out; another client asked nothing.
  ASSERT_TRUE(cc_.WaitAnswered("LineQuery", kDesk, 1));
  // The wait above is needed although the desk already holds all three answers: the agent marks
  // the request answered only after its last send, so the record can lag behind the desk.
  EXPECT_EQ(cc_.RequestsFrom("LineQuery", kDesk).at(0).replies, 3u);
  EXPECT_TRUE(cc_.RequestsFrom("LineQuery", "zvSomeoneElse").empty());
}

TEST_F(ScriptedAgents, AStrayLineResultCanCarryTheAskersPendingCSeq) {
  // Has to be set before the query is sent, since the agent answers on its own thread and could
  // otherwise reply first.
  cc_.Silence("LineQuery");
  hub_testing::Sent sent = desk_.Message(kCallController, kLineQueryText);
  // Makes sure the query has reached the agent. Without this, the short wait that follows could
  // pass merely because nothing had arrived yet.
  ASSERT_TRUE(cc_.WaitRequests("LineQuery", 1));
  // A silenced query is never answered.
  EXPECT_FALSE(cc_.WaitAnswered("LineQuery", kDesk, 1, 300));
  // The agent numbers its requests independently of the desk, so its counter is moved to a known
  // value first. With a query sent as CSeq 3, the agent spends the numbers below 8 and the stray
  // result goes out as 8.
  ASSERT_TRUE(cc_.AlignCSeq(kCallController, sent.cseq + 5));
  hub_testing::Sent stray = cc_.Send(kCallController, kDesk, Button(0, 1, "1001").Text("XkuLineQuery"));
  ASSERT_TRUE(stray.ok());
  EXPECT_EQ(stray.cseq, sent.cseq + 5);
  Frame got;
  ASSERT_TRUE(desk_.WaitFor(MessageFrom(kCallController), &got));
  EXPECT_EQ(got.cseq, stray.cseq);
  // The stray has used this number, so the call must fail. Finding that out spends one more of the
  // agent's numbers.
  EXPECT_FALSE(cc_.AlignCSeq(kCallController, stray.cseq)) << "a number already spent";
  // Silenced: no response came for the request itself.
  EXPECT_EQ(desk_.Count([&](const Frame& f) { return f.kind == FrameKind::kResponse && f.cseq == sent.cseq; }), 0u);
}

TEST_F(ScriptedAgents, DirQueryIsAnsweredInPagesOfAtMostTwoRows) {
  RowSet groups;
  groups.id = "zvPopup_FreeToolbar.GROUPLIST";
  // Five rows make pages of 2, 2 and 1 although the request asks for 20 per page. A row is a map,
  // which sorts GroupName before ID; the expected texts list ID first, as the request's Fields do.
  for (int i = 1; i <= 5; ++i) groups.rows.push_back({{"ID", std::to_string(i)}, {"GroupName", "G" + std::to_string(i)}});
  cc_.AddRows(groups);
  cc_.SetUnmatchedStatus("Table is not active");
  desk_.Message(kDatabaseServer, DirQuery(groups.id, 20));
  ASSERT_TRUE(desk_.WaitCount(MessageFrom(kDatabaseServer), 3));
  std::vector<Frame> pages = desk_.Frames(MessageFrom(kDatabaseServer));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].Text(),
            "ViewClass=DirQueryResult\r\nId=zvPopup_FreeToolbar.GROUPLIST\r\nPage=1\r\nTotalResults=5\r\n"
            "TotalPages=3\r\nID#1=1\r\nGroupName#1=G1\r\nID#2=2\r\nGroupName#2=G2\r\nCount=2\r\nStatus=Success\r\n");
  // Row suffixes start again at 1 on each page, so the fifth row appears as ID#1 on page 3.
  // TotalResults stays at 5 for the whole set, while Count is the number of rows on the page.
  EXPECT_EQ(pages[2].Text(),
            "ViewClass=DirQueryResult\r\nId=zvPopup_FreeToolbar.GROUPLIST\r\nPage=3\r\nTotalResults=5\r\n"
            "TotalPages=3\r\nID#1=5\r\nGroupName#1=G5\r\nCount=1\r\nStatus=Success\r\n");
  const char* counts[] = {"2", "2", "1"};
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(Value(pages[i].Text(), "Page"), std::to_string(i + 1));
    EXPECT_EQ(Value(pages[i].Text(), "Count"), counts[i]);
    EXPECT_EQ(Value(pages[i].Text(), "Id"), groups.id);
    EXPECT_EQ(pages[i].bytes.back(), '\0');
  }

  // No row set has this id. The query still gets one answer, with Count 0 and the unmatched status
  // set above, which brings the total from three messages to four.
  desk_.Message(kDatabaseServer, DirQuery("XkuSpeedDial", 20));
  ASSERT_TRUE(desk_.WaitCount(MessageFrom(kDatabaseServer), 4));
  std::string none = desk_.Frames(MessageFrom(kDatabaseServer)).back().Text();
  EXPECT_EQ(Value(none, "Id"), "XkuSpeedDial");
  EXPECT_EQ(Value(none, "Count"), "0");
  EXPECT_EQ(Value(none, "Status"), "Table is not active");
}

TEST_F(ScriptedAgents, RowSetsAreChosenByIdAndQueryAndPageSizeZeroSendsOneAnswer) {
  struct Case {
    std::string query;
    int pageSize;
    std::vector<std::string> pages;  // the GroupName#1 of each answer
  };
  // The positional initializers follow RowSet's field order: id, querySubstring, rows. Both sets
  // fit the SALES query, as an empty querySubstring takes any query, and the cases expect the
  // sales set, added first, to be served.
  RowSet sales{"XkuCombo1", "SALES", {{{"ID", "7"}, {"GroupName", "SALES"}}, {{"ID", "8"}, {"GroupName", "S2"}}}};
  RowSet other{"XkuCombo1", "", {{{"ID", "9"}, {"GroupName", "ANY"}}}};
  cc_.AddRows(sales);
  cc_.AddRows(other);
  // The sales set has two rows: page size 1 gives two answers, while page size 0 puts both rows
  // into one. The HR query does not contain SALES and falls to the other set.
  const std::vector<Case> cases = {{"where Name='SALES'", 1, {"SALES", "S2"}},
                                   {"where Name='SALES'", 0, {"SALES"}},
                                   {"where Name='HR'", 2, {"ANY"}}};
  // The desk keeps its earlier frames, so the count runs on across the cases. After the second
  // case it is 3 with one page expected, which puts that case's answer at index 2.
  size_t seen = 0;
  for (const Case& c : cases) {
    desk_.Message(kDatabaseServer, DirQuery("XkuCombo1", c.pageSize, c.query));
    seen += c.pages.size();
    ASSERT_TRUE(desk_.WaitCount(MessageFrom(kDatabaseServer), seen)) << c.query;
    std::vector<Frame> all = desk_.Frames(MessageFrom(kDatabaseServer));
    for (size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_EQ(Value(all[seen - c.pages.size() + i].Text(), "GroupName#1"), c.pages[i]) << c.query << " " << i;
    }
  }
  // Index 2 is the single answer to the page size 0 request; the second row being in it shows that
  // the rows were not cut to one page's worth.
  EXPECT_EQ(Value(desk_.Frames(MessageFrom(kDatabaseServer))[2].Text(), "GroupName#2"), "S2");
}

// In the directory mode the statements meet the call controller's own directory layer: its pages, its guard, and
// an update that changes the file.
TEST_F(ScriptedAgents, InTheDirectoryModeQueriesRunOnTheDatabaseFilesInPagesOfTwo) {
  const std::string corporate = (hub_.Root() / "corporate.db").string();
  const std::string personal = (hub_.Root() / "personal.db").string();
  EXPECT_FALSE(cc_.UseDirectories(corporate, personal)) << "no files yet";
  testing_support::MakeDirectoryDatabase(corporate);
  testing_support::MakeDirectoryDatabase(personal);
  ASSERT_TRUE(cc_.UseDirectories(corporate, personal));
  // Each expected page is condensed to "Page/TotalPages/Count" and its group names. A page size of
  // 50 still gives "1/2/2" and "2/2/1", because the directory layer caps pages at two rows. The
  // refused DELETE gets one answer with three zeros.
  struct Case {
    const char* what;
    std::string request;
    std::vector<std::string> pages;  // per answer: Page/TotalPages/Count and the group names
  } const cases[] = {
      {"three groups in pages of two", DirQuery("g", 50), {"1/2/2 Sales Support", "2/2/1 Admin"}},
      {"a bracketed statement with a first-row limit and a doubled quote",
       DirQuery("k", 5, "SELECT TOP 1 [Groups].[ID], [Groups].[GroupName] FROM [Groups] WHERE [GroupName]<>'O''Neil'"),
       {"1/1/1 Sales"}},
      {"a refused statement", DirQuery("d", 5, "DELETE FROM Groups"), {"0/0/0"}},
  };
  for (const Case& c : cases) {
    // Answers of earlier cases stay in the desk's list. They are counted here and erased from the
    // copy below, so that each case sees its own pages from index 0.
    const size_t before = desk_.Count(MessageFrom(kDatabaseServer));
    ASSERT_TRUE(desk_.Message(kDatabaseServer, c.request).ok());
    ASSERT_TRUE(desk_.WaitCount(MessageFrom(kDatabaseServer), before + c.pages.size())) << c.what;
    std::vector<Frame> got = desk_.Frames(MessageFrom(kDatabaseServer));
    got.erase(got.begin(), got.begin() + static_cast<long>(before));
    ASSERT_EQ(got.size(), c.pages.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      const std::string text = got[i].Text();
      std::string face = Value(text, "Page") + "/" + Value(text, "TotalPages") + "/" + Value(text, "Count");
      for (int row = 1; row <= std::atoi(Value(text, "Count").c_str()); ++row)
        face += " " + Value(text, "GroupName#" + std::to_string(row));
      EXPECT_EQ(face, c.pages[i]) << c.what << "\n" << text;
    }
  }
  ASSERT_TRUE(desk_.Message(kDatabaseServer,
                            "ViewClass=DirQuery\r\nId=u\r\nQuery=UPDATE Directory SET Company='O''Brien' WHERE ID=12"
                            "\r\nDirType=Corporate\r\nFields=\r\nPageSize=5\r\n")
                  .ok());
  // The file itself is polled, since the update runs on the agent's side after Message has
  // returned. The doubled quote in the statement is SQL's escape, so the stored value is O'Brien
  // with a single one.
  EXPECT_TRUE(testing_support::WaitUntil([&] {
    return testing_support::QueryRows(corporate, "SELECT Company FROM Directory WHERE ID=12") ==
           std::vector<std::vector<std::string>>{{"O'Brien"}};
  }));
  EXPECT_TRUE(cc_.UseDirectories("", ""));
}

TEST_F(ScriptedAgents, ParkIsAnsweredAndOtherKindsAreOnlyRecorded) {
  cc_.SetParkResult(false);
  desk_.Message(kCallController, "ViewClass=LineDial\r\nline_id=-1\r\nNumber=200\r\n");
  desk_.Message(kCallController, "ViewClass=LinePark\r\nline_id=0\r\ncall_id=3\r\n");
  ASSERT_TRUE(desk_.WaitFor(MessageFrom(kCallController)));
  // An empty kind counts requests of whatever kind, here the dial and the park together.
  ASSERT_TRUE(cc_.WaitRequests("", 2));
  EXPECT_EQ(desk_.Frames(MessageFrom(kCallController)).at(0).Text(), "ViewClass=LineParkResult\r\nResult=FALSE\r\n");
  std::vector<Request> all = cc_.Requests();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].kind, "LineDial");
  EXPECT_EQ(all[0].Text(), "ViewClass=LineDial\r\nline_id=-1\r\nNumber=200\r\n");
  EXPECT_EQ(all[1].kind, "LinePark");
  // The one message is the park's result: the dial was recorded ahead of it and drew no reply.
  EXPECT_EQ(desk_.Count(MessageFrom(kCallController)), 1u);
}

TEST_F(ScriptedAgents, AGrantedPhoneSubscriptionGetsTheCallNoticesAndAnotherClientNothing) {
  HubParty other("zvPopup_QuickSearch"), bystander("zvPopup_IM1");
  ASSERT_TRUE(other.LogInAuthorized(hub_.Port()));
  ASSERT_TRUE(bystander.LogInAuthorized(hub_.Port()));
  hub_testing::Sent granted = desk_.Subscribe(kCallController, "Call.Phone.1001", "1001", "secret");
  // The grant has to be confirmed before the verdict is switched; otherwise the desk's
  // subscription could be decided under kRefuse.
  ASSERT_TRUE(desk_.WaitResponse(granted.cseq, 200));
  cc_.SetSubscribeVerdict(Verdict::kRefuse);
  hub_testing::Sent refused = other.Subscribe(kCallController, "Call.Phone.1001", "1001", "guess");
  Frame answer;
  ASSERT_TRUE(other.WaitFor([&](const Frame& f) { return f.kind == FrameKind::kResponse && f.cseq == refused.cseq; },
                            &answer));
  EXPECT_NE(answer.status, 200);

  std::vector<Subscription> subs = cc_.Subscriptions();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].user, "1001");
  EXPECT_EQ(subs[0].password, "secret");
  EXPECT_TRUE(subs[0].granted);
  EXPECT_FALSE(subs[1].granted);

  Call call;
  call.state = 2;  // offering
  const std::vector<std::string> notices = {CallText("CallInfo", call), CallText("CallState", call),
                                            ButtonInfoText("1001", 1), LineNotificationText("LINE_CLOSE"),
                                            LineNotificationText("LINEDEVSTATE_REINIT"), PhoneStatusText("Connected")};
  // All notices are published before the first wait. They can be looked for one by one afterwards
  // because their texts all differ.
  for (const std::string& text : notices) ASSERT_TRUE(cc_.PublishToPhone("1001", text).ok());
  for (const std::string& text : notices) EXPECT_TRUE(desk_.WaitNotify("Call.Phone.1001", text)) << text;
  EXPECT_EQ(Value(notices[0], "call_state"), "2");
  EXPECT_EQ(Value(notices[3], "Message"), "LINE_CLOSE");
  // A marker after the notices, on the same connection: nothing of the phone reached a client that did not
  // subscribe.
  cc_.Send(kCallController, "zvPopup_IM1", "marker\r\n");
  ASSERT_TRUE(bystander.WaitFor(hub_testing::IsMessageWith("marker\r\n")));
  EXPECT_EQ(bystander.Count(hub_testing::IsKind(FrameKind::kNotify)), 0u);
}

TEST_F(ScriptedAgents, LoggingAnAgentOutAndInIsReportedByTheAvailabilityTracker) {
  const std::string event = "Availability.zvCallController";
  // The word is copied into the returned predicate, since the parameter is gone by the time the
  // predicate runs. The event is held by reference and must outlive it, which it does as a local
  // of the test.
  auto availability = [&](const std::string& word) {
    return [&, word](const Frame& f) {
      return f.kind == FrameKind::kNotify && f.event == event && Value(f.Text(), "Availability") == word;
    };
  };
  ASSERT_TRUE(desk_.WaitResponse(desk_.Subscribe(ZvAvailabilityTracker::kName, event, "zvTracker", "pw").cseq, 200));
  // The agent logged in during SetUp, before this subscription, so the tracker reports the present
  // state to a new subscriber and not just later changes.
  ASSERT_TRUE(desk_.WaitFor(availability("connected")));
  cc_.LogOut(kCallController);
  EXPECT_FALSE(cc_.LoggedIn(kCallController));
  ASSERT_TRUE(desk_.WaitFor(availability("disconnected")));
  ASSERT_TRUE(cc_.LogIn(hub_.Port(), kCallController));
  // Waits for two because the first "connected" is still among the desk's frames; a plain WaitFor
  // would be satisfied by that old one.
  ASSERT_TRUE(desk_.WaitCount(availability("connected"), 2));
  // The agent's status rides on the tracker's report once it publishes it.
  ASSERT_TRUE(cc_.Party(kCallController)->WaitFor([](const Frame& f) {
    return f.kind == FrameKind::kSubscribe && f.event == kStatusEvent;
  }));
  // A publication reaches those subscribed at that moment, so the wait above for the tracker's
  // subscription to the status event must come first.
  cc_.PublishStatus("ready", kCallController);
  EXPECT_TRUE(desk_.WaitFor([&](const Frame& f) {
    return availability("connected")(f) && Value(f.Text(), "ServerStatus") == "ready";
  }));
  EXPECT_TRUE(cc_.LoggedIn(kDatabaseServer));
}

// Uses its own hub instead of the fixture, whose in-process agents would log in under the same
// names as the program's.
TEST(ScriptedProgram, DrivesACallThroughStandardInputAndReportsTheRequests) {
  HubService hub;
  ASSERT_TRUE(hub.Ready()) << hub.Status();
  // With the port as the sole argument the program logs in both agents. It prints "ready" after
  // that login, so the desk's requests below find them present.
  testing_support::Child program(testing_support::BinDir() / "scripted_callcontroller", {std::to_string(hub.Port())});
  ASSERT_TRUE(program.WaitForLine("ready", 20000));
  HubParty desk(kDesk);
  ASSERT_TRUE(desk.LogInAuthorized(hub.Port()));

  program.Send("button 0 1 1001 ButtonLabel=Main\n");
  // The command is read on the program's main thread while queries are answered on an agent's, so
  // the query must wait for this line to be sure of meeting the button.
  ASSERT_TRUE(program.WaitForLine("ok button"));
  hub_testing::Sent query = desk.Message(kCallController, kLineQueryText);
  // The doubled backslashes stand for the two characters the program prints for each control
  // character. The closing \0 is the NUL that the desk's party added.
  ASSERT_TRUE(program.WaitForLine("request zvCallController zvPopup_FreeToolbar " + std::to_string(query.cseq) +
                                  " ViewClass=LineQuery\\r\\nId=XkuLineQuery\\r\\nphone_id=1001\\r\\n\\0"));
  Frame result;
  ASSERT_TRUE(desk.WaitFor(MessageFrom(kCallController), &result));
  EXPECT_EQ(Value(result.Text(), "ButtonLabel1"), "Main");

  ASSERT_TRUE(desk.WaitResponse(desk.Subscribe(kCallController, "Call.Phone.1001", "1001", "pw").cseq, 200));
  ASSERT_TRUE(program.WaitForLine("subscribe zvPopup_FreeToolbar Call.Phone.1001 1001 pw granted"));
  // The payload has to be one word without blanks, as the program splits its commands into words.
  // The "|" between pairs becomes CR LF, and the last pair gets one too.
  program.Send("publish Call.Phone.1001 ViewClass=CallInfo|phone_id=1001|call_id=4|call_state=2\n");
  ASSERT_TRUE(program.WaitForLine("ok publish"));
  EXPECT_TRUE(desk.WaitNotify("Call.Phone.1001", "ViewClass=CallInfo\r\nphone_id=1001\r\ncall_id=4\r\ncall_state=2\r\n"));

  hub_testing::Sent hangup = desk.Message(kCallController, "ViewClass=LineHangup\r\nline_id=0\r\n");
  ASSERT_TRUE(program.WaitForLine("request zvCallController zvPopup_FreeToolbar " + std::to_string(hangup.cseq) +
                                  " ViewClass=LineHangup\\r\\nline_id=0\\r\\n\\0"));
  // An unknown command falls through to the end of Run; the program echoes the whole line after
  // "error" and goes on reading.
  program.Send("nonsense\n");
  EXPECT_TRUE(program.WaitForLine("error nonsense"));
  // Ends the input loop without an "ok" line, so the exit code is what there is to check.
  program.Send("quit\n");
  EXPECT_EQ(program.Wait(), 0);
}

}  // namespace
