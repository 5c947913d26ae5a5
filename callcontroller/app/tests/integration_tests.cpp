// QDZVTLR as a program between the hub and the fake provider: the calls it follows and the device messages
// it turns into publications, as the suite's clients receive them, and the calls it writes to the call log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/eventlog/eventlog.h"
#include "platform/telephony/tapi.h"
#include "testing/callcontroller/ControllerHarness.h"

namespace {

using controller_testing::ControllerHarness;
using controller_testing::LogRow;
using testing_tapi::CallScript;

using Call = controller_testing::PublishedCall;
std::string Text(const Call& c) { return controller_testing::PublishedText(c); }

CallScript Alice() {
  CallScript script;
  script.caller = "5551234";
  script.callerName = "Alice";
  script.called = "2001";
  script.origin = 0x80;
  script.reason = 0x1;
  return script;
}

class ControllerAtTheHub : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(cc_.Start()) << cc_.Failure(); }

  // The publications a state of the fake's call brings.
  std::vector<std::string> Send(uint32_t driver, uint32_t state) {
    return cc_.PublishedBy([&] { EXPECT_TRUE(cc_.Provider().CallState(driver, state)) << state; });
  }
  // The publications a line message brings.
  std::vector<std::string> Message(uint32_t message, uint64_t p1, uint64_t p2 = 0, uint64_t p3 = 0, uint32_t hdCall = 0) {
    return cc_.PublishedBy([&] { EXPECT_TRUE(cc_.Provider().LineEvent(0, hdCall, message, p1, p2, p3)) << message; });
  }
  // A call another program asks for, once its dial tone is published: the fake's handle of the call it made (0
  // when none came), its number in dialled.
  uint32_t RequestCall(const char* number, const char* name, std::string* dialled) {
    size_t made = cc_.Provider().Calls("TSPI_lineMakeCall").size();
    size_t texts = cc_.Publications().size();
    EXPECT_EQ(tapiRequestMakeCall(number, "dialer", name, ""), 0);
    testing_tapi::TspiCall call;
    if (!cc_.Provider().WaitForCall("TSPI_lineMakeCall", &call, made + 1, controller_testing::kWaitMs)) return 0;
    if (dialled) *dialled = call.Text("dest");
    EXPECT_TRUE(cc_.WaitPublications(texts + 1));
    return cc_.Provider().DriverCall(call.Num("htCall"));
  }

  ControllerHarness cc_;
};

TEST_F(ControllerAtTheHub, AnInboundCallIsPublishedAtEachStateAndLoggedWhenItEnds) {
  std::vector<std::string> texts;
  uint32_t driver = 0;
  texts = cc_.PublishedBy([&] { driver = cc_.Provider().IncomingCall(0, Alice()); });
  ASSERT_NE(driver, 0u);
  ASSERT_EQ(texts.size(), 2u);
  Call call;
  call.callId = ControllerHarness::ValueOf(texts[0], "call_id");
  ASSERT_FALSE(call.callId.empty()) << texts[0];
  call.state = LINECALLSTATE_OFFERING;
  EXPECT_EQ(texts, (std::vector<std::string>{Text(call), Text(call)}));

  Call info = call;
  info.kind = "CallInfo";
  EXPECT_EQ(Message(LINE_CALLINFO, LINECALLINFOSTATE_CALLERID, 0, 0, driver), (std::vector<std::string>{Text(info)}));

  call.state = LINECALLSTATE_CONNECTED;
  EXPECT_EQ(Send(driver, LINECALLSTATE_CONNECTED), (std::vector<std::string>{Text(call), Text(call)}));
  call.state = LINECALLSTATE_DISCONNECTED;
  EXPECT_EQ(Send(driver, LINECALLSTATE_DISCONNECTED), (std::vector<std::string>{Text(call)}));
  EXPECT_EQ(Send(driver, LINECALLSTATE_IDLE), std::vector<std::string>{});
  EXPECT_EQ(cc_.LogRows("Status, Direction, OtherPartyNumber, OtherPartyName, PositionNumber"),
            (std::vector<LogRow>{{"Completed", "In", "5551234", "Alice", "2001"}}));
}

TEST_F(ControllerAtTheHub, OutboundCallsAskedForByAnotherProgramArePublishedAndLogged) {
  ASSERT_TRUE(cc_.Provider().SetMadeCallState(LINECALLSTATE_DIALTONE));
  std::string dialled;
  uint32_t driver = RequestCall("2002", "Bob", &dialled);
  ASSERT_NE(driver, 0u);
  EXPECT_EQ(dialled, "2002");
  // At dial tone nothing of the call is read yet: one text, of the row as it was bound.
  Call call;
  call.callId = ControllerHarness::ValueOf(cc_.Publications()[0], "call_id");
  call.state = LINECALLSTATE_DIALTONE;
  call.type = "Outbound";
  call.called = call.caller = call.callerName = "";
  call.origin = LINECALLORIGIN_UNKNOWN;
  EXPECT_EQ(cc_.Publications(), (std::vector<std::string>{Text(call)}));

  call.called = "2002";
  call.origin = LINECALLORIGIN_OUTBOUND;
  for (uint32_t state : {LINECALLSTATE_DIALING, LINECALLSTATE_RINGBACK, LINECALLSTATE_CONNECTED}) {
    call.state = state;
    EXPECT_EQ(Send(driver, state), (std::vector<std::string>{Text(call), Text(call)})) << state;
  }
  call.state = LINECALLSTATE_DISCONNECTED;
  EXPECT_EQ(Send(driver, LINECALLSTATE_DISCONNECTED), (std::vector<std::string>{Text(call)}));

  // A busy number.
  driver = RequestCall("2002", "Bob", nullptr);
  ASSERT_NE(driver, 0u);
  std::vector<std::string> busy = Send(driver, LINECALLSTATE_BUSY);
  ASSERT_EQ(busy.size(), 2u);
  call.callId = ControllerHarness::ValueOf(busy[0], "call_id");
  call.state = LINECALLSTATE_BUSY;
  EXPECT_EQ(busy, (std::vector<std::string>{Text(call), Text(call)}));
  Send(driver, LINECALLSTATE_DISCONNECTED);

  // A call that is active at another phone of the shared line is published with its mark and not logged.
  driver = RequestCall("2002", "Bob", nullptr);
  ASSERT_NE(driver, 0u);
  testing_tapi::CallScript shared;
  shared.devSpecific = "1";
  ASSERT_TRUE(cc_.Provider().SetCallInfo(driver, shared));
  std::vector<std::string> connected = Send(driver, LINECALLSTATE_CONNECTED);
  ASSERT_EQ(connected.size(), 2u);
  call.callId = ControllerHarness::ValueOf(connected[0], "call_id");
  call.state = LINECALLSTATE_CONNECTED;
  call.remoteMultiline = 1;
  EXPECT_EQ(connected, (std::vector<std::string>{Text(call), Text(call)}));
  // Conference states carry their flags.
  call.remoteMultiline = 0;
  ASSERT_TRUE(cc_.Provider().SetCallInfo(driver, testing_tapi::CallScript{.devSpecific = "0"}));
  EXPECT_EQ(Message(LINE_CALLINFO, LINECALLINFOSTATE_DEVSPECIFIC, 0, 0, driver).size(), 1u);
  call.state = LINECALLSTATE_CONFERENCED;
  call.conferenced = true;
  EXPECT_EQ(Send(driver, LINECALLSTATE_CONFERENCED), (std::vector<std::string>{Text(call)}));
  call.state = LINECALLSTATE_ONHOLDPENDCONF;
  call.conferenced = false;
  call.conference = true;
  EXPECT_EQ(Send(driver, LINECALLSTATE_ONHOLDPENDCONF), (std::vector<std::string>{Text(call)}));
  ASSERT_TRUE(cc_.Provider().SetCallInfo(driver, shared));
  Send(driver, LINECALLSTATE_CONNECTED);
  Send(driver, LINECALLSTATE_DISCONNECTED);

  EXPECT_EQ(cc_.LogRows(), (std::vector<LogRow>{{"Completed", "Out"}, {"Busy", "Out"}}));
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

const std::string kButtonInfo = Lines(
    {"ViewClass=ButtonInfo", "PhoneID=MyPhoneName", "Name=2001", "ButtonID=0", "ButtonDisplayName=2001", "ButtonType=1",
     "ButtonFunction=3", "ButtonLineInstance=2", "ButtonIgnored=0", "ButtonAutoLine=1", "ButtonCallForwardAll=2001",
     "ButtonCallForwardNoAnswer=2003", "ButtonCallForwardBusy=2002", "ButtonLabel=Line 2", "ButtonIntercomTo="});
const std::string kConnected = Lines({"ViewClass=PhoneStatus", "PhoneID=MyPhoneName", "Status=Connected"});

TEST_F(ControllerAtTheHub, DeviceMessagesReachTheClientsAsTheirTexts) {
  struct Case {
    const char* name;
    uint32_t message;
    uint64_t p1, p2, p3;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"forward set on button 0", LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_FORWARD, 1, 0, {kButtonInfo}},
      {"write error", LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, 3, 0,
       {Lines({"ViewClass=PhoneStatus", "PhoneID=MyPhoneName", "Status=SocketWriteError"})}},
      {"error 4", LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, 4, 0, {}},
      {"error 5", LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, 5, 0, {}},
      {"error 8", LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, 8, 0, {}},
      {"disconnect error", LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, 6, 0,
       {Lines({"ViewClass=LineNotification", "Type=LineError", "LineID=0", "Message=LINE_ERR_DISCONNECT"})}},
      {"message waiting", LINE_LINEDEVSTATE, LINEDEVSTATE_MSGWAITON, 0, 0,
       {Lines({"ViewClass=LineNotification", "Type=Feature", "Message=LINEDEVSTATE_MSGWAITON"})}},
      {"closed", LINE_CLOSE, 0, 0, 0, {Lines({"ViewClass=LineNotification", "Type=Event", "Message=LINE_CLOSE"})}},
      // The closed table has no row of the button.
      {"forward set without rows", LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_FORWARD, 1, 0, {}},
      {"connected again", LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_INFORMATION, 2, 0, {kConnected}},
      {"forward set on the table built again", LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_FORWARD, 1, 0, {kButtonInfo}},
  };
  for (const Case& c : cases) EXPECT_EQ(Message(c.message, c.p1, c.p2, c.p3), c.texts) << c.name;

  // A request the provider fails is shown with its result.
  ASSERT_TRUE(cc_.Provider().SetOutcome("TSPI_lineMakeCall", testing_tapi::FakeTspControl::Mode::Complete,
                                        LINEERR_OPERATIONFAILED));
  ASSERT_EQ(tapiRequestMakeCall("2002", "dialer", "Bob", ""), 0);
  EXPECT_TRUE(cc_.WaitTraced("*** This line operation is not available. (0x80000048)"));

  // Both restarts of the session publish; the re-created lines leave an entry in the event log.
  size_t before = cc_.Publications().size();
  ASSERT_TRUE(cc_.Provider().LineEvent(0, 0, LINE_LINEDEVSTATE, LINEDEVSTATE_REINIT, 0, 0));
  ASSERT_TRUE(cc_.WaitPublications(before + 1));
  EXPECT_EQ(cc_.Publications().back(), Lines({"ViewClass=LineNotification", "Type=Feature", "Message=LINEDEVSTATE_REINIT"}));
  ASSERT_TRUE(cc_.Provider().WaitConnected(controller_testing::kWaitMs));
  EXPECT_EQ(Message(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_FORWARD, 1, 0), (std::vector<std::string>{kButtonInfo}));

  before = cc_.Publications().size();
  ASSERT_NE(cc_.Provider().AddLine(), UINT32_MAX);
  ASSERT_TRUE(cc_.WaitPublications(before + 1));
  EXPECT_EQ(cc_.Publications().back(), Lines({"ViewClass=LineNotification", "Type=Event", "Message=LINE_CREATE"}));
  ASSERT_TRUE(cc_.Provider().WaitConnected(controller_testing::kWaitMs));
  EXPECT_TRUE(cc_.WaitTraced("Telephony Session was reconnected by the provider. Please restart the application."));
  std::vector<std::string> entries =
      testing_support::SplitLines(testing_support::ReadFile(platform::EventLogPath()), "\n");
  ASSERT_FALSE(entries.empty());
  EXPECT_TRUE(entries.back().ends_with(
      " ERROR 0xC0000001 Telephony Session was reconnected by the provider. Please restart the application."))
      << entries.back();
  // Both lines of the provider are in use now.
  EXPECT_EQ(Message(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, 6, 0).size(), 1u);
  EXPECT_TRUE(cc_.PublishedBy([&] {
                   ASSERT_TRUE(cc_.Provider().LineEvent(1, 0, LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, 6, 0));
                 }) == (std::vector<std::string>{Lines(
                           {"ViewClass=LineNotification", "Type=LineError", "LineID=2", "Message=LINE_ERR_DISCONNECT"})}));
}

// A start whose second line does not open: the provider's connection tries the lines again and says so even
// though they stay down.
TEST(ControllerWithALineDown, AConnectIsPublishedWhenTheLinesStayDown) {
  controller_testing::HarnessOptions options;
  options.script = controller_testing::DefaultScript() + "[line]\nProviderInfo=" + controller_testing::kBrelProvider +
                   "\nAddress=3001\nOpenResult=0x8000004B\n";
  options.linesOpen = false;
  ControllerHarness cc(options);
  ASSERT_TRUE(cc.Start()) << cc.Failure();
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(cc.PublishedBy([&] {
                ASSERT_TRUE(cc.Provider().LineEvent(0, 0, LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_INFORMATION, 2, 0));
              }),
              (std::vector<std::string>{kConnected}))
        << round;
  }
  // No table was built: the forward state of the button finds no row.
  EXPECT_EQ(cc.PublishedBy([&] {
              ASSERT_TRUE(cc.Provider().LineEvent(0, 0, LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_FORWARD, 1, 0));
            }),
            std::vector<std::string>{});
}

TEST_F(ControllerAtTheHub, PublicationsFollowTheLatestSubscriptionToOnePhone) {
  hub_testing::HubParty watcher("zvWatcher"), other("zvPopup_B");
  ASSERT_TRUE(watcher.LogInAuthorized(cc_.Hub().Port()));
  ASSERT_TRUE(other.LogInAuthorized(cc_.Hub().Port()));
  auto subscribe = [&](hub_testing::HubParty& party, const char* event) {
    hub_testing::Sent sent = party.Subscribe(controller_testing::kCallControlAgent, event);
    ASSERT_TRUE(sent.ok());
    ASSERT_TRUE(party.WaitResponse(sent.cseq, 200)) << event;
  };
  const std::string on = Lines({"ViewClass=LineNotification", "Type=Feature", "Message=LINEDEVSTATE_MSGWAITON"});
  auto waiting = [&] { ASSERT_TRUE(cc_.Provider().LineEvent(0, 0, LINE_LINEDEVSTATE, LINEDEVSTATE_MSGWAITON, 0, 0)); };

  // A pattern and another event name rename nothing: the texts still reach the client, and the watcher too.
  subscribe(watcher, "Call.Phone.*");
  subscribe(other, "Foo");
  EXPECT_EQ(cc_.PublishedBy(waiting), std::vector<std::string>{on});
  ASSERT_TRUE(ControllerHarness::WaitPublicationsAt(watcher, 2));
  EXPECT_EQ(ControllerHarness::PublicationsAt(watcher), (std::vector<std::string>{on, ControllerHarness::kMarkerText}));

  // A second phone's subscription takes the texts: to it and the watcher, no longer to the first client.
  hub_testing::HubParty second("zvPopup_Second");
  ASSERT_TRUE(second.LogInAuthorized(cc_.Hub().Port()));
  subscribe(second, "Call.Phone.B");
  size_t atClient = cc_.Publications().size();
  waiting();
  ASSERT_TRUE(ControllerHarness::WaitPublicationsAt(second, 1));
  ASSERT_TRUE(ControllerHarness::WaitPublicationsAt(watcher, 3));
  EXPECT_EQ(ControllerHarness::PublicationsAt(second), std::vector<std::string>{on});
  // The first client's own subscription brings the texts back to it; what was sent meanwhile never came.
  subscribe(cc_.Client(), controller_testing::kPhoneEvent);
  EXPECT_EQ(cc_.PublishedBy(nullptr), std::vector<std::string>{});
  EXPECT_EQ(cc_.Publications().size(), atClient + 1) << "only the marker";
  EXPECT_EQ(ControllerHarness::PublicationsAt(second), std::vector<std::string>{on});
  EXPECT_EQ(ControllerHarness::PublicationsAt(other).size(), 0u);
}

}  // namespace
