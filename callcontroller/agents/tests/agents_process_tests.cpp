// The hub agents of QDZVTLR against a real hub: log-ins and their failures, the server status the tracker
// passes on, requests sent through the hub and what the trace keeps of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using hub_testing::FrameKind;
using hub_testing::HubParty;
using hub_testing::HubService;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::ReadFile;
using testing_support::WaitUntil;

constexpr const char* kTracker = "zvLocalAvailabilityTracker";
constexpr const char* kDirectoryKey = "Software\\Kestrin Systems\\zvLocalCallController\\Directory";
constexpr int kWaitMs = 15000;
constexpr int kTickMs = 1000;
// A log-in on a busy machine, the log-out pause before it and the trace reaching the file.
constexpr int kLogInSlackMs = 1500;

void SetQueriesEnabled(bool enabled) {
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kDirectoryKey, platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(key.WriteDword("DBQueryEnabled", enabled ? 1 : 0), platform::ERROR_SUCCESS);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class AgentsAtTheHub : public ::testing::Test {
 protected:
  std::string Trace() const {
    auto path = hub_.Root() / "zvLocalCallController.log";
    return std::filesystem::exists(path) ? ReadFile(path) : "";
  }
  size_t Traced(const std::string& line) const { return Occurrences(Trace(), "[zvLCC]  " + line); }
  bool WaitTraced(const std::string& line, size_t count = 1, int timeoutMs = kWaitMs) const {
    return WaitUntil([&] { return Traced(line) >= count; }, timeoutMs);
  }
  bool WaitBothConnected(size_t count = 1) const {
    return WaitTraced("MyNetworkListener: *** zvCallController is CONNECTED to Local SIP Server", count) &&
           WaitTraced("MyNetworkListener: *** zvDatabaseServer is CONNECTED to Local SIP Server", count);
  }
  // The hub refuses log-ins for a while after its start: the moment a party of the test gets in.
  std::chrono::steady_clock::time_point WhenHubAdmits() const {
    WaitUntil([&] { return HubParty("probe").LogInAuthorized(hub_.Port(), 1000); }, kWaitMs);
    return std::chrono::steady_clock::now();
  }
  void StartController() { controller_ = std::make_unique<Child>(BinDir() / "QDZVTLR", std::vector<std::string>{}); }
  void TearDown() override {
    if (controller_) {
      controller_->Kill(SIGTERM);
      EXPECT_EQ(controller_->Wait(), 0);
    }
  }

  HubService hub_;
  std::unique_ptr<Child> controller_;
};

TEST_F(AgentsAtTheHub, TheTrackerPassesTheReadyStatusOnAndBothAgentsAnswerAStatusSubscription) {
  ASSERT_TRUE(hub_.Ready()) << hub_.Status();
  SetQueriesEnabled(true);
  HubParty watcher("watcher");
  ASSERT_TRUE(watcher.LogInAuthorized(hub_.Port()));
  ASSERT_TRUE(watcher.WaitResponse(watcher.Subscribe(kTracker, "Availability.zvCallController").cseq, 200));
  StartController();
  EXPECT_TRUE(watcher.WaitNotify("Availability.zvCallController",
                                 "ViewClass=TrackerNotify\r\nTrackedName=zvCallController\r\nAvailability=connected"
                                 "\r\nStatusData=yes\r\nServerStatus=ready\r\n",
                                 kWaitMs));
  ASSERT_TRUE(WaitBothConnected());

  // A status subscription at either agent: "ready" through the database agent first, then the call-control
  // agent, although the two come over two connections. Several rounds, so that a lucky order does not pass.
  HubParty desk("desk");
  ASSERT_TRUE(desk.LogInAuthorized(hub_.Port()));
  auto status = [](const hub_testing::Frame& f) {
    return f.kind == FrameKind::kNotify && f.event == "Tracker.Tracked.Status" && f.Text() == "ServerStatus=ready\r\n";
  };
  const char* const agents[] = {"zvCallController", "zvDatabaseServer", "zvCallController", "zvDatabaseServer",
                                "zvCallController", "zvDatabaseServer"};
  size_t round = 0;
  for (const char* agent : agents) {
    ASSERT_TRUE(desk.WaitResponse(desk.Subscribe(agent, "Tracker.Tracked.Status").cseq, 200)) << agent;
    ASSERT_TRUE(desk.WaitCount(status, 2 * (round + 1), kWaitMs)) << agent;
    std::vector<hub_testing::Frame> frames = desk.Frames(status);
    ASSERT_EQ(frames.size(), 2 * (round + 1)) << agent;
    EXPECT_EQ(frames[2 * round].from, "zvDatabaseServer") << "round " << round << " at " << agent;
    EXPECT_EQ(frames[2 * round + 1].from, "zvCallController") << "round " << round << " at " << agent;
    ++round;
  }
}

TEST_F(AgentsAtTheHub, AgentsLogInOnceTheHubRunsAndComeBackAfterItsRestart) {
  ASSERT_TRUE(hub_.Ready()) << hub_.Status();
  SetQueriesEnabled(true);
  hub_testing::StopHubService();
  StartController();
  ASSERT_TRUE(WaitTraced("     ERROR: Network error."));
  ASSERT_EQ(platform::StartService(hub_testing::kService), platform::ERROR_SUCCESS);
  auto started = WhenHubAdmits();
  // Each tick retries, so both are in within two ticks of the hub being up (and a log-in's own time).
  ASSERT_TRUE(WaitBothConnected(1));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2 * kTickMs + kLogInSlackMs));
  hub_testing::StopHubService();
  ASSERT_TRUE(WaitTraced("MyNetworkListener: *** zvCallController is DISCONNECTED from Local SIP Server"));
  ASSERT_EQ(platform::StartService(hub_testing::kService), platform::ERROR_SUCCESS);
  started = WhenHubAdmits();
  EXPECT_TRUE(WaitBothConnected(2));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2 * kTickMs + kLogInSlackMs));
}

TEST_F(AgentsAtTheHub, ANameHeldByAnotherClientIsAConflictEachTick) {
  ASSERT_TRUE(hub_.Ready()) << hub_.Status();
  HubParty impostor("zvCallController");
  ASSERT_TRUE(impostor.LogInAuthorized(hub_.Port()));
  StartController();
  ASSERT_TRUE(WaitTraced("     ERROR: Conflict."));
  size_t first = Traced("     ERROR: Conflict.");
  auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitTraced("     ERROR: Conflict.", first + 3));
  // Three more attempts take about three ticks: not faster (no busy retry), not slower (no tick skipped).
  auto took = std::chrono::steady_clock::now() - since;
  EXPECT_GT(took, std::chrono::milliseconds(2 * kTickMs - 200));
  EXPECT_LT(took, std::chrono::milliseconds(3 * kTickMs + kLogInSlackMs));
  EXPECT_EQ(Traced("MyNetworkListener: *** zvCallController is CONNECTED"), 0u);
}

struct KindTrace {
  const char* kind;
  const char* trace;
};
const KindTrace kKinds[] = {
    {"linedial", "ProcessLineDial\n"},
    {"LINECONTINUEDIAL", "ProcessLineContinueDial\n"},
    {"lineHangup", "ProcessLineHangup\n"},
    {"LineDROP", "ProcessLineDrop\n"},
    {"linepark", "ProcessLinePark\n"},
    {"keepaliverequest", "ProcessKeepAlive"},
    {"LINEUNPARK", "ProcessLineUnpark\n"},
    {"linePickUp", "ProcessLinePickup\n"},
    {"LineForWard", "ProcessLineForward\n"},
    {"lineanswer", "ProcessLineAnswer\n"},
    {"LINEHOLD", "ProcessLineHold\n"},
    {"lineUNHOLD", "ProcessLineUnhold\n"},
    {"linesetuptransfer", " [+] ProcessLineSetupTransfer\n"},
    {"LINECOMPLETETRANSFER", " [+] ProcessLineCompleteTransfer\n"},
    {"lineSetupConference", "ProcessLineConference\n"},
    {"LineCompleteCONFERENCE", "ProcessLineConference\n"},
    {"dirquery", "+ ProcessDirQuery"},
    {"LOGQUERY", "[+] ProcessLogQuery"},
    {"linequery", "ProcessLineQuery"},
    {"callinfolookup", "[+] ProcessCallInfoLookup\n"},
    {"linedevspecificdnd", "+ ProcessLineDND\n"},
};

TEST_F(AgentsAtTheHub, RequestsThroughTheHubReachTheirHandlers) {
  ASSERT_TRUE(hub_.Ready()) << hub_.Status();
  SetQueriesEnabled(false);
  StartController();
  ASSERT_TRUE(WaitTraced("MyNetworkListener: *** zvCallController is CONNECTED to Local SIP Server"));
  HubParty desk("desk");
  ASSERT_TRUE(desk.LogInAuthorized(hub_.Port()));

  // Queries while they are switched off: only the query's own trace, and no database agent.
  desk.Message("zvCallController", "ViewClass=DirQuery\r\nQuery=SELECT 1\r\n");
  desk.Message("zvCallController", "ViewClass=LineAnswer\r\n");
  ASSERT_TRUE(WaitTraced("ProcessLineAnswer\n"));
  EXPECT_EQ(Traced("ViewClass=DirQuery"), 1u);
  EXPECT_EQ(Traced("+ ProcessDirQuery"), 0u);
  EXPECT_EQ(Traced("MyNetworkListener: *** zvDatabaseServer is CONNECTED"), 0u);

  SetQueriesEnabled(true);
  desk.Message("zvCallController", "ViewClass=DirQuery\r\nQuery=SELECT 1\r\n");
  ASSERT_TRUE(WaitTraced("+ ProcessDirQuery"));
  EXPECT_TRUE(WaitTraced("MyNetworkListener: *** zvDatabaseServer is CONNECTED to Local SIP Server"));

  for (const KindTrace& k : kKinds) {
    size_t before = Traced(k.trace);
    desk.Message("zvCallController", std::string("ViewClass=") + k.kind + "\r\nline_id=1\r\n");
    EXPECT_TRUE(WaitTraced(k.trace, before + 1)) << k.kind;
  }
  // LF-only lines, a kind with a blank, an unknown kind and a text without a kind.
  size_t holds = Traced("ProcessLineHold\n");
  size_t dials = Traced("ProcessLineDial\n");
  desk.Message("zvCallController", "line_id=1\nViewClass=LineHold\n");
  desk.Message("zvCallController", "ViewClass=LineDial \r\nNumber=1\r\n");
  desk.Message("zvCallController", "ViewClass=LineSelected\r\n");
  desk.Message("zvCallController", "Number=1\r\nline_id=1\r\n");
  size_t answers = Traced("ProcessLineAnswer\n");
  desk.Message("zvCallController", "ViewClass=LineAnswer\r\n");
  ASSERT_TRUE(WaitTraced("ProcessLineAnswer\n", answers + 1));
  EXPECT_EQ(Traced("ProcessLineHold\n"), holds + 1);
  EXPECT_EQ(Traced("ProcessLineDial\n"), dials);

  // Secrets never reach the trace. (The count is taken before the query goes: it may be traced at once.)
  size_t dirQueries = Traced("+ ProcessDirQuery");
  desk.Message("zvDatabaseServer",
               "ViewClass=DirQuery\r\nQuery=SELECT * FROM Users WHERE Users.Password = 'secret'\r\n");
  desk.Message("zvCallController", "ViewClass=LineDial\r\nPhonePassword=secret\r\n");
  ASSERT_TRUE(WaitTraced("+ ProcessDirQuery", dirQueries + 1));
  ASSERT_TRUE(WaitTraced("ProcessLineDial\n", dials + 1));
  std::string trace = Trace();
  EXPECT_EQ(trace.find("secret"), std::string::npos);
  EXPECT_NE(trace.find("Users.Password = '***'"), std::string::npos);
  EXPECT_NE(trace.find("PhonePassword=****"), std::string::npos);
}

}  // namespace
