// The call-control requests and the line query as the suite's programs send them: a client of the hub sends
// to QDZVTLR, a program of its own with the fake provider behind its telephony layer, and the test checks what
// the provider was asked, what came back to the client, and what the call log keeps.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/telephony/tapi.h"
#include "testing/callcontroller/ControllerHarness.h"

namespace {

using controller_testing::ControllerHarness;
using controller_testing::HarnessOptions;
using controller_testing::kCallControlAgent;
using hub_testing::Frame;
using hub_testing::FrameKind;
using testing_tapi::CallScript;
using testing_tapi::TspiCall;

constexpr int kWaitMs = controller_testing::kWaitMs;

bool FromAgent(const Frame& frame) { return frame.kind == FrameKind::kMessage && frame.from == kCallControlAgent; }

std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class RequestsAtTheHub : public ::testing::Test {
 protected:
  explicit RequestsAtTheHub(HarnessOptions options = {}) : cc_(std::move(options)) {}
  void SetUp() override { ASSERT_TRUE(cc_.Start()) << cc_.Failure(); }
  void TearDown() override {
    // What the program did, to read beside the failure.
    if (HasFailure()) std::fprintf(stderr, "QDZVTLR trace:\n%s\n", cc_.Trace().c_str());
  }

  // Sends the request and then a line query as a marker: the agent serves its requests in turn, so once the
  // marker's answer is in, the request has been acted on. The replies the request brought, with the
  // provider's record complete.
  std::vector<std::string> Ask(const std::string& text) {
    size_t before = cc_.Client().Count(FromAgent);
    std::string marker = "Id=Marker" + std::to_string(++markers_) + "\r\n";
    cc_.Client().Message(kCallControlAgent, text);
    cc_.Client().Message(kCallControlAgent, "ViewClass=LineQuery\r\n" + marker);
    EXPECT_TRUE(cc_.Client().WaitFor(
        [&](const Frame& f) { return FromAgent(f) && f.Text().find(marker) != std::string::npos; }, nullptr, kWaitMs))
        << text;
    EXPECT_TRUE(cc_.Provider().Sync());
    std::vector<std::string> replies;
    std::vector<Frame> frames = cc_.Client().Frames(FromAgent);
    for (size_t i = before; i < frames.size(); ++i) {
      std::string text = frames[i].Text();
      if (text.find(marker) != std::string::npos) break;
      // (the second answer of an earlier marker may come in behind the first)
      if (text.find("\r\nId=Marker") == std::string::npos) replies.push_back(text);
    }
    return replies;
  }
  std::vector<TspiCall> Asked(const std::string& function) { return cc_.Provider().Calls(function); }
  // The number of publications so far: WaitState looks only at those after it.
  size_t Mark() { return cc_.Publications().size(); }
  // Waits for a CallState of the state on the line, published after mark; its call_id.
  std::string WaitState(size_t mark, uint32_t state, int line = 0) {
    const std::string wanted = "\r\ncall_state=" + std::to_string(state) + "\r\n";
    const std::string onLine = "\r\nline_id=" + std::to_string(line) + "\r\n";
    std::string callId;
    bool came = testing_support::WaitUntil(
        [&] {
          std::vector<std::string> texts = cc_.Publications();
          for (size_t i = mark; i < texts.size(); ++i) {
            if (texts[i].rfind("ViewClass=CallState\r\n", 0) != 0) continue;
            if (texts[i].find(wanted) == std::string::npos || texts[i].find(onLine) == std::string::npos) continue;
            callId = ControllerHarness::ValueOf(texts[i], "call_id");
            return true;
          }
          return false;
        },
        kWaitMs);
    EXPECT_TRUE(came) << "no CallState " << state << " on line " << line;
    return callId;
  }
  // An offered call on row 0; the fake's handle.
  uint32_t Offer() {
    CallScript script;
    script.caller = "5551234";
    script.callerName = "Alice";
    script.called = "2001";
    script.origin = LINECALLORIGIN_EXTERNAL;
    size_t mark = Mark();
    uint32_t driver = cc_.Provider().IncomingCall(0, script);
    EXPECT_NE(driver, 0u);
    callId_ = WaitState(mark, LINECALLSTATE_OFFERING);
    return driver;
  }
  // An offered call answered by request, connected on row 0.
  uint32_t Connected() {
    uint32_t driver = Offer();
    size_t mark = Mark();
    Ask("ViewClass=LineAnswer\r\nline_id=0\r\n");
    WaitState(mark, LINECALLSTATE_CONNECTED);
    return driver;
  }

  ControllerHarness cc_;
  std::string callId_;  // the controller's handle of the call, as its publications give it
  int markers_ = 0;
};

TEST_F(RequestsAtTheHub, EachRequestAsksTheProviderWhatItNames) {
  // Without a call: the dialling and line requests.
  const std::string digits25 = "1234567890123456789012345";
  EXPECT_TRUE(Ask("ViewClass=LineDial\r\nNumber=\r\n").empty());
  EXPECT_TRUE(Asked("TSPI_lineMakeCall").empty()) << "an empty number dials nothing";
  Ask("ViewClass=LineDial\r\nNumber=2001\r\nline_id=x1\r\n");
  EXPECT_TRUE(Asked("TSPI_lineMakeCall").empty()) << "line_id x1 ends the request";
  Ask("ViewClass=LineSetupTransfer\r\nNumber=2002\r\nline_id=-1\r\n");
  EXPECT_TRUE(Asked("TSPI_lineSetupTransfer").empty());

  Ask("ViewClass=LineForward\r\n");
  Ask("ViewClass=LineForward\r\nNumber=\r\n");
  std::vector<TspiCall> forwards = Asked("TSPI_lineForward");
  ASSERT_EQ(forwards.size(), 2u);
  EXPECT_EQ(forwards[0].Text("list"), "<none>") << "without Number: forwarding cancelled";
  EXPECT_EQ(forwards[1].Text("list"), "1:" + std::to_string(LINEFORWARDMODE_UNCOND) + ",,")
      << "an empty Number: forwarded to an empty destination";

  // The incoming call takes row 0 (the active line); the dial without line_id goes to the first idle row.
  uint32_t driver = Offer();
  size_t mark = Mark();
  Ask("ViewClass=LineDial\r\nNumber=" + digits25 + "\r\n");
  std::vector<TspiCall> made = Asked("TSPI_lineMakeCall");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].Text("dest"), digits25.substr(0, 20));
  WaitState(mark, LINECALLSTATE_PROCEEDING, 1);

  mark = Mark();
  Ask("ViewClass=LineAnswer\r\nline_id=0\r\n");
  std::vector<TspiCall> answers = Asked("TSPI_lineAnswer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Num("hdCall"), driver);
  WaitState(mark, LINECALLSTATE_CONNECTED);

  // Hold toggles, unhold only resumes.
  struct HoldStep {
    const char* kind;
    const char* asked;      // what the provider is asked, or null for nothing
    uint32_t stateAfter;    // the state the call reports then (0: unchanged)
  };
  const HoldStep steps[] = {
      {"LineUnhold", nullptr, 0},  // connected: stays connected
      {"LineHold", "TSPI_lineHold", LINECALLSTATE_ONHOLD},
      {"LineHold", "TSPI_lineUnhold", LINECALLSTATE_CONNECTED},
      {"LineHold", "TSPI_lineHold", LINECALLSTATE_ONHOLD},
      {"LineUnhold", "TSPI_lineUnhold", LINECALLSTATE_CONNECTED},
  };
  for (const HoldStep& step : steps) {
    SCOPED_TRACE(std::string(step.kind) + " -> " + (step.asked ? step.asked : "nothing"));
    cc_.Provider().ClearCalls();
    mark = Mark();
    Ask(std::string("ViewClass=") + step.kind + "\r\nline_id=0\r\n");
    size_t holds = Asked("TSPI_lineHold").size(), unholds = Asked("TSPI_lineUnhold").size();
    if (!step.asked) {
      EXPECT_EQ(holds + unholds, 0u);
      continue;
    }
    std::vector<TspiCall> asked = Asked(step.asked);
    ASSERT_EQ(holds + unholds, 1u);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Num("hdCall"), driver);
    WaitState(mark, step.stateAfter);
  }

  // Requests about the connected call of the active line.
  cc_.Provider().ClearCalls();
  Ask("ViewClass=LineDevSpecificDND\r\nLineID=0\r\nCallID=0\r\n");
  EXPECT_TRUE(Asked("TSPI_lineDevSpecificFeature").empty()) << "CallID 0 presses nothing";
  Ask("ViewClass=LineDevSpecificDND\r\nLineID=0\r\nCallID=" + callId_ + "\r\n");
  std::vector<TspiCall> pressed = Asked("TSPI_lineDevSpecificFeature");
  ASSERT_EQ(pressed.size(), 1u);
  // line instance (address 0 + 1), the provider's reference of the call, the do-not-disturb key
  EXPECT_EQ(pressed[0].Text("data"), testing_tapi::DataWords({1, driver, 22}));
  EXPECT_EQ(pressed[0].Num("feature"), PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO);

  Ask("ViewClass=LineSetupTransfer\r\nNumber=2002\r\nline_id=3\r\n");
  std::vector<TspiCall> transfers = Asked("TSPI_lineSetupTransfer");
  ASSERT_EQ(transfers.size(), 1u) << "line_id 3 names no row: the active line's call is transferred";
  EXPECT_EQ(transfers[0].Num("hdCall"), driver);

  // Last, as each brings a call of its own.
  Ask("ViewClass=LineUnpark\r\nNumber=7001\r\n");
  std::vector<TspiCall> unparks = Asked("TSPI_lineUnpark");
  ASSERT_EQ(unparks.size(), 1u);
  EXPECT_EQ(unparks[0].Num("address"), 0u);
  EXPECT_EQ(unparks[0].Text("dest"), "7001");

  Ask("ViewClass=LinePickup\r\nNumber=501\r\nType=Group\r\n");
  std::vector<TspiCall> pickups = Asked("TSPI_linePickup");
  ASSERT_EQ(pickups.size(), 1u);
  EXPECT_EQ(pickups[0].Text("group"), "501");
  EXPECT_EQ(pickups[0].Text("dest"), "<none>");
}

TEST_F(RequestsAtTheHub, AParkIsAnsweredAndParksOnlyTheCallOfARow) {
  uint32_t driver = Connected();
  const std::string refused = "ViewClass=LineParkResult\r\nResult=FALSE\r\n";
  EXPECT_EQ(Ask("ViewClass=LinePark\r\n"), std::vector<std::string>{refused});
  EXPECT_EQ(Ask("ViewClass=LinePark\r\ncall_id=" + std::to_string(std::stol(callId_) + 77) + "\r\n"),
            std::vector<std::string>{refused});
  EXPECT_TRUE(Asked("TSPI_linePark").empty());
  EXPECT_EQ(Ask("ViewClass=LinePark\r\nNumber=7001\r\ncall_id=" + callId_ + "\r\n"),
            std::vector<std::string>{"ViewClass=LineParkResult\r\nResult=TRUE\r\n"});
  std::vector<TspiCall> parks = Asked("TSPI_linePark");
  ASSERT_EQ(parks.size(), 1u);
  EXPECT_EQ(parks[0].Num("hdCall"), driver);
  EXPECT_EQ(parks[0].Num("mode"), LINEPARKMODE_NONDIRECTED);
}

TEST_F(RequestsAtTheHub, ALookedUpPartyIsKeptInTheCallLog) {
  uint32_t driver = Connected();
  Ask("ViewClass=CallInfoLookup\r\nline_id=0\r\nDisplayName=Acme Person\r\nCompany=Acme\r\n");
  ASSERT_TRUE(cc_.Provider().CallState(driver, LINECALLSTATE_DISCONNECTED));
  ASSERT_TRUE(cc_.WaitLogRows(1));
  EXPECT_EQ(cc_.LogRows("OtherPartyName, OtherPartyCompany, Direction"),
            (std::vector<controller_testing::LogRow>{{"Acme Person", "Acme", "In"}}));
}

TEST_F(RequestsAtTheHub, ALineQueryAnswersOneReplyPerRow) {
  auto reply = [](int index) {
    const std::string n = std::to_string(index + 1);
    return Lines({"ViewClass=LineQueryResult",
                  "Id=XkuLineQuery",
                  "PhoneID" + n + "=MyPhoneName",
                  "Index=" + std::to_string(index),
                  "Count=2",
                  "Name" + n + "=2001",
                  "LineID" + n + "=" + std::to_string(index),
                  "AddressID" + n + "=0",
                  "CallState" + n + "=1",
                  "BrelIP=10.1.1.5",
                  "QueryType=0",
                  "TAPIMode=1",
                  "MainNumber=2001",
                  "AutoSelectButton=2",
                  "TotalButtonCount=1",
                  "ButtonID" + n + "=0",
                  "ButtonDisplayName" + n + "=Sales",
                  "ButtonType" + n + "=1",
                  "ButtonFunction" + n + "=3",
                  "ButtonLineInstance" + n + "=2",
                  "ButtonIgnored" + n + "=0",
                  "ButtonCallForwardAll" + n + "=2001",
                  "ButtonCallForwardNoAnswer" + n + "=2003",
                  "ButtonCallForwardBusy" + n + "=2002",
                  "ButtonLabel" + n + "=Line 2",
                  "ButtonIntercomTo" + n + "=",
                  "RemoteMultiline" + n + "=0",
                  "CallID" + n + "=0",
                  "CallerNumber" + n + "=",
                  "CalledNumber" + n + "=",
                  "CallerName" + n + "=",
                  "CalledName" + n + "=",
                  "Conferenced" + n + "=0",
                  "Transfered" + n + "=0",
                  "RedirectNumber" + n + "=",
                  "RedirectName" + n + "=",
                  "CallType" + n + "=Outbound"});
  };
  EXPECT_EQ(Ask("ViewClass=LineQuery\r\nId=XkuLineQuery\r\nphone_id=Desk\r\n"),
            (std::vector<std::string>{reply(0), reply(1)}));
  std::vector<std::string> withoutId = Ask("ViewClass=LineQuery\r\n");
  ASSERT_EQ(withoutId.size(), 2u);
  EXPECT_EQ(ControllerHarness::ValueOf(withoutId[0], "Id"), "None");
  EXPECT_TRUE(Ask("ViewClass=KeepAliveRequest\r\n").empty());
  EXPECT_TRUE(cc_.WaitTraced("ProcessKeepAlive"));
}

// Requests come from the agents' receive threads while the telephony layer's call states change the rows on
// the main loop: line queries and dials sent as fast as the hub takes them, while the provider floods call
// states, are each answered or acted on, and the program ends cleanly (no sanitizer report).
TEST_F(RequestsAtTheHub, RequestsDuringACallStateFloodAreAllServed) {
  constexpr int kRounds = 150;
  uint32_t driver = Connected();
  // Made calls report no state, so the second row stays idle and every dial makes a call.
  ASSERT_TRUE(cc_.Provider().SetMadeCallState(0));
  cc_.Provider().ClearCalls();
  auto floodReply = [](const Frame& f) { return FromAgent(f) && f.Text().find("\r\nId=Flood") != std::string::npos; };

  std::atomic<bool> flooding{true};
  std::atomic<int> states{0};
  std::thread flood([&] {
    const uint32_t cycle[] = {LINECALLSTATE_ONHOLD, LINECALLSTATE_CONNECTED};
    for (int i = 0; flooding.load(); ++i) {
      if (!cc_.Provider().CallState(driver, cycle[i % 2])) break;
      states.fetch_add(1);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    cc_.Client().Message(kCallControlAgent, "ViewClass=LineQuery\r\nId=Flood" + std::to_string(i) + "\r\n");
    cc_.Client().Message(kCallControlAgent, "ViewClass=LineDial\r\nNumber=30" + std::to_string(i) + "\r\n");
  }
  // Two rows: two replies a query.
  bool answered = cc_.Client().WaitCount(floodReply, 2 * kRounds, 60000);
  flooding.store(false);
  flood.join();
  EXPECT_TRUE(answered) << cc_.Client().Count(floodReply) << " replies";
  EXPECT_GT(states.load(), 0);
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] { return cc_.Provider().Sync() && cc_.Provider().Calls("TSPI_lineMakeCall").size() >= kRounds; }, kWaitMs))
      << cc_.Provider().Calls("TSPI_lineMakeCall").size() << " calls made";
  // Each reply shows one state of its row: whole, in order, and for the query it answers.
  std::vector<Frame> replies = cc_.Client().Frames(floodReply);
  EXPECT_EQ(replies.size(), 2u * kRounds);
  for (size_t i = 0; i + 1 < replies.size(); i += 2) {
    std::string first = replies[i].Text(), second = replies[i + 1].Text();
    EXPECT_EQ(ControllerHarness::ValueOf(first, "Index"), "0");
    EXPECT_EQ(ControllerHarness::ValueOf(second, "Index"), "1");
    EXPECT_EQ(ControllerHarness::ValueOf(first, "Id"), ControllerHarness::ValueOf(second, "Id"));
    EXPECT_EQ(testing_support::SplitLines(first, "\r\n").size(), 37u);
  }
  // The close after the flood may be slow under a sanitizer on a busy machine.
  EXPECT_EQ(cc_.Stop(90000), 0);
}

// A controller whose provider serves no line of the kind it takes has an empty call table.
class RequestsWithoutLines : public RequestsAtTheHub {
 protected:
  RequestsWithoutLines() : RequestsAtTheHub(Options()) {}
  static HarnessOptions Options() {
    HarnessOptions options;
    options.script = "[line]\nProviderInfo=Another provider\nAddress=2001\n[phone]\nPhoneName=Desk phone\n";
    return options;
  }
};

TEST_F(RequestsWithoutLines, ALineQueryOfAnEmptyTableAnswersFourLines) {
  EXPECT_EQ(Ask("ViewClass=LineQuery\r\nId=XkuLineQuery\r\n"),
            std::vector<std::string>{"ViewClass=LineQueryResult\r\nId=XkuLineQuery\r\nCount=0\r\nIndex=-1\r\n"});
  // Without rows nothing can be parked.
  EXPECT_EQ(Ask("ViewClass=LinePark\r\ncall_id=1\r\n"),
            std::vector<std::string>{"ViewClass=LineParkResult\r\nResult=FALSE\r\n"});
}

}  // namespace
