// The main road below the desktop client, every part a program of its own: a client at the hub (zvLSS as a
// service) asks the call controller QDZVTLR to dial; the controller dials through its telephony layer and the
// suite's provider libzvBrelTsp.so on a desk phone registered at the scripted call-control server; the server
// plays the call, and its states come back to the client as the controller's publications.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/telephony/tapi.h"
#include "testing/callcontroller/ControllerHarness.h"
#include "testing/tcp_forwarder.h"

namespace {

using controller_testing::ControllerHarness;
using controller_testing::HarnessOptions;

// Every step reaches the far end within this time of its cause.
constexpr int kCauseMs = 3000;

using controller_testing::PhoneSystemProgram;

class MainRoad : public ::testing::Test {
 protected:
  explicit MainRoad(const std::vector<std::string>& serverArgs = {}) : server_(serverArgs), cc_(Options()) {}

  HarnessOptions Options() {
    HarnessOptions options;
    options.fakeProvider = false;
    // Called by Start(), once the whole fixture is made.
    options.configure = [this] {
      controller_testing::SeedDeskPhone(cc_.Root(), PhonePort());
      ConfigurePhone();
    };
    return options;
  }
  // Where the desk phone finds its call-control server, and what else it is told.
  virtual uint16_t PhonePort() { return server_.Port(); }
  virtual void ConfigurePhone() {}

  void SetUp() override {
    ASSERT_NE(server_.Port(), 0) << "the scripted call-control server did not start";
    ASSERT_TRUE(cc_.Start()) << cc_.Failure();
    ASSERT_TRUE(WaitPhoneStarts(1)) << cc_.Trace();
  }

  // The phone reads its server's replies only once its start delay after registering is over; the first of them,
  // the line's forward status, then reaches the controller. A dial before that waits out the delay, which is no
  // step of the call, so the tests dial after it.
  bool WaitPhoneStarts(size_t starts) {
    return testing_support::WaitUntil(
        [&] {
          size_t count = 0;
          for (const std::string& line : testing_support::SplitLines(cc_.Trace()))
            count += line.ends_with("Forward set on Button #0");
          return count >= starts;
        },
        controller_testing::kWaitMs);
  }

  // The CallState publications the client holds.
  std::vector<std::string> CallStates() {
    std::vector<std::string> states;
    for (const std::string& text : cc_.Publications())
      if (ControllerHarness::ValueOf(text, "ViewClass") == "CallState") states.push_back(text);
    return states;
  }
  // Waits until a CallState publication of one of the states has come after the first `after` of them.
  bool WaitCallState(std::vector<uint32_t> states, size_t after, int timeoutMs = kCauseMs) {
    return testing_support::WaitUntil(
        [&] {
          std::vector<std::string> published = CallStates();
          for (size_t i = after; i < published.size(); ++i)
            for (uint32_t state : states)
              if (ControllerHarness::ValueOf(published[i], "call_state") == std::to_string(state)) return true;
          return false;
        },
        timeoutMs);
  }
  bool WaitCallState(uint32_t state, size_t after, int timeoutMs = kCauseMs) {
    return WaitCallState(std::vector<uint32_t>{state}, after, timeoutMs);
  }

  PhoneSystemProgram server_;  // before the harness: the line is seeded with its port
  ControllerHarness cc_;
};

TEST_F(MainRoad, ADialledNumberGoesThroughTheDeskPhoneAndItsStatesComeBackToTheClient) {
  hub_testing::HubParty& client = cc_.Client();
  const uint64_t dialled = platform::TickCount64();
  ASSERT_TRUE(client.Message(controller_testing::kCallControlAgent,
                             "ViewClass=LineDial\r\nline_id=-1\r\nNumber=5551234\r\n")
                  .ok());

  // The phone asks for a new call on its line; the server takes it off hook and plays the inside dial tone,
  // and only then does the phone send the number, as one en-bloc call.
  ASSERT_TRUE(server_.WaitLine("command enbloc 5551234")) << cc_.Trace();
  EXPECT_TRUE(WaitCallState(LINECALLSTATE_DIALTONE, 0));
  EXPECT_LE(platform::TickCount64() - dialled, static_cast<uint64_t>(kCauseMs));
  const int newCall = server_.Index("command softkey 2 1 0");
  const int dialTone = server_.Index("sent tone 33 1 70001");
  const int number = server_.Index("command enbloc 5551234");
  ASSERT_GE(newCall, 0);
  EXPECT_LT(newCall, dialTone);
  EXPECT_LT(dialTone, number);

  // The far end rings, answers and hangs up; each state reaches the client.
  const struct {
    const char* command;
    uint32_t state;
  } steps[] = {{"state ringout", LINECALLSTATE_RINGBACK},
               {"state connected", LINECALLSTATE_CONNECTED},
               {"state onhook", LINECALLSTATE_IDLE}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.command);
    const size_t states = CallStates().size();
    ASSERT_TRUE(server_.Command(step.command));
    EXPECT_TRUE(WaitCallState(step.state, states));
  }

  // At the dial tone nothing of the call is read yet; from the ring-out on it is the dialled number from the
  // line's own, and each state is published again once the call's information is read.
  // (The line's button, published as the phone starts, is left out.)
  std::vector<std::string> published;
  for (const std::string& text : cc_.Publications())
    if (ControllerHarness::ValueOf(text, "ViewClass") != "ButtonInfo") published.push_back(text);
  ASSERT_FALSE(published.empty());
  controller_testing::PublishedCall call;
  call.callId = ControllerHarness::ValueOf(published[0], "call_id");
  ASSERT_FALSE(call.callId.empty()) << published[0];
  call.type = "Outbound";
  call.state = LINECALLSTATE_DIALTONE;
  call.called = call.caller = call.callerName = "";
  call.origin = LINECALLORIGIN_UNKNOWN;
  std::vector<std::string> expected = {PublishedText(call)};
  call.called = "5551234";
  call.caller = "1001";
  call.origin = LINECALLORIGIN_OUTBOUND;
  call.state = LINECALLSTATE_RINGBACK;
  controller_testing::PublishedCall info = call;
  info.kind = "CallInfo";
  expected.insert(expected.end(), {PublishedText(call), PublishedText(call), PublishedText(info)});
  call.state = LINECALLSTATE_CONNECTED;
  expected.insert(expected.end(), {PublishedText(call), PublishedText(call)});
  call.state = LINECALLSTATE_IDLE;
  expected.push_back(PublishedText(call));
  EXPECT_EQ(published, expected);
  EXPECT_EQ(server_.Count("command enbloc"), 1u) << "the number is sent once";
  ASSERT_TRUE(cc_.WaitLogRows(1, kCauseMs));
  EXPECT_EQ(cc_.LogRows(), (std::vector<controller_testing::LogRow>{{"Completed", "Out"}}));

  // Every process ends cleanly.
  EXPECT_EQ(cc_.Stop(), 0);
  EXPECT_EQ(server_.Quit(), 0);
  hub_testing::StopHubService();
  platform::ServiceStatus hub;
  ASSERT_EQ(platform::QueryServiceStatus(hub_testing::kService, hub), platform::ERROR_SUCCESS);
  EXPECT_EQ(hub.currentState, platform::SERVICE_STOPPED);
  EXPECT_EQ(hub.win32ExitCode, 0u);
}

// The desk phone reaches its server through a link the test cuts, as a network that fails does; the provider
// registers it again after its reconnect interval.
class LostLink : public MainRoad {
 protected:
  static constexpr uint32_t kRetryCount = 2;
  static constexpr uint32_t kReconnectMs = 500;
  // A call cut by a loss ends, and the phone is back, within this time of the loss.
  static constexpr int kLossMs = 5000;

  uint16_t PhonePort() override { return static_cast<uint16_t>(link_.Port()); }
  void ConfigurePhone() override {
    platform::RegKey line;
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine,
                                       "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1",
                                       platform::KEY_ALL_ACCESS, line),
              platform::ERROR_SUCCESS);
    line.WriteDword("LankoReconnectTimeout", kReconnectMs);
    line.WriteDword("LankoMaxRetryCount", kRetryCount);
  }

  // The PhoneStatus publications of a status the client holds.
  size_t PhoneStatuses(const std::string& status) {
    size_t count = 0;
    for (const std::string& text : cc_.Publications())
      count += ControllerHarness::ValueOf(text, "ViewClass") == "PhoneStatus" &&
               ControllerHarness::ValueOf(text, "Status") == status;
    return count;
  }

  // The client dials the number and the far end answers; true once the client holds the connected call.
  bool ConnectedCall(const std::string& number) {
    const size_t states = CallStates().size();
    if (!cc_.Client()
             .Message(controller_testing::kCallControlAgent, "ViewClass=LineDial\r\nline_id=-1\r\nNumber=" + number +
                                                                 "\r\n")
             .ok())
      return false;
    return server_.WaitLine("command enbloc " + number, kCauseMs) && server_.Command("state ringout") &&
           server_.Command("state connected") && WaitCallState(LINECALLSTATE_CONNECTED, states);
  }

  testing_support::TcpForwarder link_{server_.Port()};
};

TEST_F(LostLink, EachLossEndsTheCutCallAndTheNextDialConnectsMoreTimesInARowThanTheAttemptLimit) {
  ASSERT_NE(link_.Port(), 0);
  for (uint32_t loss = 1; loss <= kRetryCount + 1; ++loss) {
    SCOPED_TRACE("loss " + std::to_string(loss));
    const std::string number = "55500" + std::to_string(loss);
    ASSERT_TRUE(ConnectedCall(number)) << cc_.Trace();
    const size_t states = CallStates().size(), connected = PhoneStatuses("Connected");
    const int links = link_.Links();
    ASSERT_EQ(link_.Cut(), 1);
    EXPECT_TRUE(WaitCallState({LINECALLSTATE_IDLE, LINECALLSTATE_DISCONNECTED}, states, kLossMs))
        << "the subscribers hear the cut call end";
    ASSERT_TRUE(link_.WaitLinks(links + 1, kLossMs)) << "the phone comes back";
    ASSERT_TRUE(testing_support::WaitUntil([&] { return PhoneStatuses("Connected") > connected; }, kLossMs))
        << "registered again";
    ASSERT_TRUE(WaitPhoneStarts(loss + 1)) << cc_.Trace();
  }
  EXPECT_TRUE(ConnectedCall("5559999")) << "the phone still dials after the last loss";

  EXPECT_EQ(cc_.Stop(), 0);
  EXPECT_EQ(server_.Quit(), 0);
}

// The phone system's own part of each feature the client asks for, on a desk phone whose far end answers every
// number at once: what the phone presses reaches the server, the server plays what a phone system does, and the
// call states that follow reach the client.
struct FeatureStep {
  // To the call controller; "{phone}", "{line}" and "{call}" stand for the ids of the call the client knows last.
  std::string request;
  std::vector<std::string> server;    // lines the server then writes, in order (each a prefix)
  // The CallStates the client then gets; the last one is the step's last event, which the next step waits for,
  // as a user goes on once the phone shows the end of the last step.
  std::vector<uint32_t> states;
  // When not empty: the called_number of every CONNECTED CallState of the step.
  std::string connectedCalled = {};
};
// A feature's step takes a few causes and their effects across the programs, on a loaded machine.
constexpr int kFeatureStepMs = 15000;

// What the flow starts from.
enum class FlowStart { kIdle, kConnectedCall, kRingingCall };

struct FeatureFlow {
  const char* name;
  FlowStart start;
  std::vector<FeatureStep> steps;
};

class PhoneSystemFeatures : public MainRoad, public ::testing::WithParamInterface<FeatureFlow> {
 protected:
  PhoneSystemFeatures() : MainRoad({"--answer"}) {}
};

void PrintTo(const FeatureFlow& flow, std::ostream* out) { *out << flow.name; }

const FeatureFlow kFeatureFlows[] = {
    {"HoldAndResume",
     FlowStart::kConnectedCall,
     {{"ViewClass=LineHold\r\nline_id=0\r\n", {"command softkey 3 1 70001", "sent state 8 1 70001"},
       {LINECALLSTATE_ONHOLD}},
      {"ViewClass=LineUnhold\r\nline_id=0\r\n", {"command softkey 10 1 70001", "sent state 5 1 70001"},
       {LINECALLSTATE_CONNECTED}}}},
    {"TransferToAConsultationCall",
     FlowStart::kConnectedCall,
     {{"ViewClass=LineSetupTransfer\r\nline_id=0\r\nNumber=2002\r\n",
       {"command softkey 4 0 0", "sent state 8 1 70001", "sent prompt 4 1 70001", "sent state 1 1 70002",
        "command keypad 2", "dialled 2002 1 70002", "sent state 3 1 70002", "sent state 5 1 70002"},
       {LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_CONNECTED},
       "2002"},
      {"ViewClass=LineCompleteTransfer\r\nline_id=0\r\n",
       {"command softkey 4 0 0", "sent state 2 1 70001", "sent state 2 1 70002"}, {LINECALLSTATE_IDLE}}}},
    {"ConferenceWithAConsultationCall",
     FlowStart::kConnectedCall,
     {{"ViewClass=LineSetupConference\r\nline_id=0\r\ncall_id=0\r\nNumber=2003\r\n",
       {"command softkey 13 0 0", "sent state 8 1 70001", "sent state 1 1 70002", "dialled 2003 1 70002",
        "sent state 5 1 70002"},
       {LINECALLSTATE_CONFERENCED, LINECALLSTATE_CONNECTED}},
      {"ViewClass=LineCompleteConference\r\nline_id=0\r\n",
       {"command softkey 13 0 0", "sent prompt 52 1 70002", "sent state 5 1 70002", "sent state 2 1 70001"}, {LINECALLSTATE_IDLE}}}},
    {"ParkAndPickUpAgain",
     FlowStart::kConnectedCall,
     {{"ViewClass=LinePark\r\ncall_id={call}\r\n",
       {"command softkey 14 0 0", "parked 7001 1 70001", "sent state 11 1 70001", "sent state 2 1 70001"},
       {LINECALLSTATE_IDLE}},
      {"ViewClass=LinePickup\r\nType=Directed\r\nline_id=0\r\naddress_id=0\r\nNumber=7001\r\n",
       {"command stimulus 9 1", "sent state 1 1 70002", "command softkey 17 1 70002", "command enbloc 7001",
        "sent state 5 1 70002", "sent callinfo 1 70002"},
       {LINECALLSTATE_CONNECTED}}}},
    {"AGroupPickupWithNothingToPickUp",
     FlowStart::kIdle,
     {{"ViewClass=LinePickup\r\nType=Group\r\nline_id=0\r\naddress_id=0\r\n",
       {"command stimulus 9 1", "sent state 1 1 70001", "command softkey 18 1 70001", "sent state 2 1 70001"},
       {LINECALLSTATE_IDLE}}}},
    {"ForwardOnAndOff",
     FlowStart::kIdle,
     {{"ViewClass=LineForward\r\nline_id=0\r\naddress_id=0\r\nNumber=5559999\r\n",
       {"command stimulus 9 1", "sent state 1 1 70001", "command softkey 5 1 70001", "command keypad 5",
        "command softkey 9 1 70001", "sent forward all 1 5559999", "sent state 2 1 70001"},
       {LINECALLSTATE_IDLE}},
      {"ViewClass=LineForward\r\nline_id=0\r\naddress_id=0\r\n",
       {"command stimulus 9 1", "sent state 1 1 70002", "command softkey 5 1 70002", "sent forward off 1",
        "sent state 2 1 70002"},
       {LINECALLSTATE_IDLE}}}},
    // The call balloon's Busy button turns the caller away.
    {"DoNotDisturbOnARingingCall",
     FlowStart::kRingingCall,
     {{"ViewClass=LineDevSpecificDND\r\nPhoneID={phone}\r\nLineID={line}\r\nCallID={call}\r\n",
       {"command softkey 22 1 70001", "sent state 2 1 70001"},
       {LINECALLSTATE_IDLE}}}},
};

TEST_P(PhoneSystemFeatures, ThePhoneSystemPlaysItsPartAndTheStatesReachTheClient) {
  const FeatureFlow& flow = GetParam();
  hub_testing::HubParty& client = cc_.Client();
  if (flow.start == FlowStart::kConnectedCall) {
    ASSERT_TRUE(client.Message(controller_testing::kCallControlAgent,
                               "ViewClass=LineDial\r\nline_id=-1\r\nNumber=5551234\r\n")
                    .ok());
    ASSERT_TRUE(server_.WaitLine("sent state 5 1 70001", kFeatureStepMs)) << cc_.Trace();
    ASSERT_TRUE(WaitCallState(LINECALLSTATE_CONNECTED, 0)) << cc_.Trace();
  } else if (flow.start == FlowStart::kRingingCall) {
    ASSERT_TRUE(server_.Command("incoming 5550100 Ann")) << cc_.Trace();
    ASSERT_TRUE(WaitCallState(LINECALLSTATE_OFFERING, 0, kFeatureStepMs)) << cc_.Trace();
  }
  for (const FeatureStep& step : flow.steps) {
    SCOPED_TRACE(step.request);
    const size_t states = CallStates().size(), lines = server_.Lines();
    // The call the client knows: the one of its last call state.
    std::string request = step.request;
    const std::vector<std::string> known = CallStates();
    for (const auto& [mark, key] : {std::pair<std::string, const char*>{"{phone}", "phone_id"},
                                    {"{line}", "line_id"},
                                    {"{call}", "call_id"}}) {
      const std::string value = known.empty() ? "" : ControllerHarness::ValueOf(known.back(), key);
      if (const size_t at = request.find(mark); at != std::string::npos) request.replace(at, mark.size(), value);
    }
    ASSERT_TRUE(client.Message(controller_testing::kCallControlAgent, request).ok());
    size_t after = lines;
    for (const std::string& line : step.server) {
      std::string found;
      ASSERT_TRUE(server_.WaitPrefix(line, after, &found, kFeatureStepMs)) << "no \"" << line << "\"\n" << cc_.Trace();
      after = static_cast<size_t>(server_.Index(found, after)) + 1;
    }
    for (uint32_t state : step.states) EXPECT_TRUE(WaitCallState(state, states, kFeatureStepMs)) << state << "\n" << cc_.Trace();
    if (step.connectedCalled.empty()) continue;
    const std::vector<std::string> published = CallStates();
    size_t connected = 0;
    for (size_t i = states; i < published.size(); ++i) {
      if (ControllerHarness::ValueOf(published[i], "call_state") != std::to_string(LINECALLSTATE_CONNECTED)) continue;
      ++connected;
      EXPECT_EQ(ControllerHarness::ValueOf(published[i], "called_number"), step.connectedCalled) << published[i];
    }
    EXPECT_GT(connected, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Road, PhoneSystemFeatures, ::testing::ValuesIn(kFeatureFlows),
                         [](const ::testing::TestParamInfo<FeatureFlow>& info) { return std::string(info.param.name); });

}  // namespace
