// QDZVTLR as a program between the hub and the fake provider: the calls it follows and the device messages
// it turns into publications, as the suite's clients receive them, and the calls it writes to the call log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/callcontroller/ControllerHarness.h"

namespace {

using controller_testing::ControllerHarness;
using controller_testing::LogRow;
using testing_tapi::CallScript;

constexpr uint32_t kOffering = 0x2, kConnected = 0x100, kDisconnected = 0x4000;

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

  // Sends a state of the fake's call and waits for the publications it brings; those that came.
  std::vector<std::string> Send(uint32_t driver, uint32_t state, size_t count) {
    size_t before = cc_.Publications().size();
    EXPECT_TRUE(cc_.Provider().CallState(driver, state));
    EXPECT_TRUE(cc_.WaitPublications(before + count)) << state;
    std::vector<std::string> texts = cc_.Publications();
    return {texts.begin() + static_cast<long>(before), texts.end()};
  }

  ControllerHarness cc_;
};

TEST_F(ControllerAtTheHub, AnInboundCallIsPublishedAtEachStateAndLoggedWhenItEnds) {
  uint32_t driver = cc_.Provider().IncomingCall(0, Alice());
  ASSERT_NE(driver, 0u);
  ASSERT_TRUE(cc_.WaitPublications(2));
  std::vector<std::string> texts = cc_.Publications();
  Call call;
  call.callId = ControllerHarness::ValueOf(texts[0], "call_id");
  ASSERT_FALSE(call.callId.empty()) << texts[0];
  call.state = kOffering;
  EXPECT_EQ(texts, (std::vector<std::string>{Text(call), Text(call)}));

  call.state = kConnected;
  EXPECT_EQ(Send(driver, kConnected, 2), (std::vector<std::string>{Text(call), Text(call)}));
  call.state = kDisconnected;
  EXPECT_EQ(Send(driver, kDisconnected, 1), (std::vector<std::string>{Text(call)}));
  ASSERT_TRUE(cc_.WaitLogRows(1));
  EXPECT_EQ(cc_.LogRows(), (std::vector<LogRow>{{"Completed", "In"}}));
}

}  // namespace
