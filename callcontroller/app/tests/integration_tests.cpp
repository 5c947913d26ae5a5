// QDZVTLR as a program between the hub and the fake provider: the calls it follows and the device messages
// it turns into publications, as the suite's clients receive them, and the calls it writes to the call log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/telephony/tapi.h"
#include "testing/callcontroller/ControllerHarness.h"

namespace {

using controller_testing::ControllerHarness;
using controller_testing::LogRow;
using testing_tapi::CallScript;

// The eighteen lines of a CallState or CallInfo text of a call on row 0 of address 0.
struct Call {
  std::string kind = "CallState";
  std::string callId;
  uint32_t state = 0;
  std::string type = "Inbound";
  std::string called = "2001", calledName, callerName = "Alice", caller = "5551234";
  uint32_t origin = 0x80;
  int remoteMultiline = 0;
  bool conferenced = false, conference = false, transfered = false;
  int line = 0;
};

std::string Text(const Call& c) {
  auto flag = [](bool on) { return on ? "1" : "0"; };
  std::string id = "Id=-1\r\n";
  std::string s = "ViewClass=" + c.kind + "\r\n";
  if (c.kind == "CallState") s += id;
  s += "phone_id=MyPhoneName\r\ncall_id=" + c.callId + "\r\ncall_state=" + std::to_string(c.state) +
       "\r\nis_conferenced=" + flag(c.conferenced) + "\r\nis_conference=" + flag(c.conference) +
       "\r\nis_transfered=" + flag(c.transfered) + "\r\nline_id=" + std::to_string(c.line) + "\r\naddress_id=0\r\n";
  if (c.kind == "CallInfo") s += id;
  s += "call_type=" + c.type + "\r\ncalled_number=" + c.called + "\r\ncalled_name=" + c.calledName +
       "\r\ncaller_name=" + c.callerName + "\r\ncaller_number=" + c.caller + "\r\norigin=" + std::to_string(c.origin) +
       "\r\nButtonID=0\r\nRemoteMultiline=" + std::to_string(c.remoteMultiline) + "\r\n";
  return s;
}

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

}  // namespace
