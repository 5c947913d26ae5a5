// The registered add-in loaded by the mail host (offscreen) on zvLSS run as a service, with the scripted desktop
// client and call controller: the hand-over of every payload kind to its method, the status items and Reconnect,
// the toolbar's call sequences on the line box under versions 12 and 14, and the call actions' requests as the
// agent receives them, all read through the host's answers and the add-in's log.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dispatch_rows.h"
#include "hosted_addin.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace addin_testing;
using namespace mailaddin;
using Clock = std::chrono::steady_clock;

constexpr const char* kPrefix = "Outlook Toolbar: ";

std::string Padded(const std::string& text) {
  return text.size() >= 65 ? text : text + std::string(65 - text.size(), ' ');
}

// ---- the hand-over ----------------------------------------------------------------------------------------
TEST_P(AddinInMailHost, EveryKindAndIdReachesItsMethodInAnyCaseAndAnotherInstancesIdsAreDropped) {
  StartHost();
  const std::string name = ClientName();
  ASSERT_FALSE(name.empty()) << HostedLog();
  const std::string suffix = name.substr(std::string(addin_ids::kClientName).size());
  hub_testing::HubParty party("zvCallController");
  ASSERT_TRUE(party.LogInAuthorized(hub.Port()));
  // The hub tells of the call controller's arrival on a way of its own, which a marker does not follow.
  ASSERT_TRUE(testing_support::WaitUntil([] { return HostedLog().find("CallController ready") != std::string::npos; },
                                         10000))
      << HostedLog();
  // What a piece of the log shows reached before the n-th call-log reply in it.
  auto before = [](const std::vector<int32_t>& ids, size_t nth) {
    std::vector<int32_t> prefix;
    for (int32_t id : ids) {
      if (id == kDispProcessLogQueryMessage && --nth == 0) return prefix;
      prefix.push_back(id);
    }
    return std::vector<int32_t>{-1};  // the marker has not come
  };
  // What the log-in brought comes before the first marker; the cases start once it has been handled, so that a
  // case's own marker is the first one after it.
  size_t from = HostedLog().size();
  ASSERT_TRUE(party.Message(name, DispatchMarker(0)).ok());
  ASSERT_TRUE(testing_support::WaitUntil(
      [&] { return InvokedCount(kDispProcessLogQueryMessage, HostedLog().substr(from)) >= 1; }, 10000));
  int n = 0;
  for (const DispatchCase& c : DispatchCases(suffix)) {
    SCOPED_TRACE(c.text);
    from = HostedLog().size();
    const hub_testing::Sent sent = c.notify ? party.Notify(c.event, c.text, name) : party.Message(name, c.text);
    ASSERT_TRUE(sent.ok());
    ASSERT_TRUE(party.Message(name, DispatchMarker(++n)).ok());
    const size_t markerAt = c.method == kDispProcessLogQueryMessage ? 2 : 1;
    std::vector<int32_t> reached;
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
          // The responses to the add-in's own requests (those its log-in brought) and the lines' reload that
          // the call controller's arrival starts a second later cross meanwhile.
          reached.clear();
          for (int32_t id : before(InvokedIds(HostedLog().substr(from)), markerAt)) {
            if (id != kDispProcessSIPResponse && id != kDispQueryUserAccountInfo && id != kDispQueryPhonelines) {
              reached.push_back(id);
            }
          }
          return reached != std::vector<int32_t>{-1};
        },
        10000));
    EXPECT_EQ(reached, c.method ? std::vector<int32_t>{c.method} : std::vector<int32_t>{});
  }
  // A reply of another instance is dropped without a line; no secret reaches the log.
  const std::string log = HostedLog();
  EXPECT_EQ(log.find("can't get Addin reference"), std::string::npos);
  EXPECT_EQ(log.find("Phone-Secret-3"), std::string::npos);
  EXPECT_EQ(log.find("Sip-Word"), std::string::npos);
}

TEST_P(AddinInMailHost, AQuitAmidPublicationsEndsWithinItsBoundAndCallsNothingAfter) {
  StartHost();
  const std::string name = ClientName();
  ASSERT_FALSE(name.empty()) << HostedLog();
  hub_testing::HubParty party("zvCallController");
  ASSERT_TRUE(party.LogInAuthorized(hub.Port()));
  const size_t handled = InvokedCount(kDispProcessCallStateMessage);
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(party.Notify("Call.Phone.1001", "ViewClass=CallState\r\nSeq=" + std::to_string(i) + "\r\n", name).ok());
  }
  ASSERT_TRUE(Invoked(kDispProcessCallStateMessage, handled + 20, 30000));
  const auto started = Clock::now();
  EXPECT_EQ(host->Quit(), 0);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  const std::string log = HostedLog();
  const size_t disconnected = log.find("OnDisconnection");
  ASSERT_NE(disconnected, std::string::npos);
  EXPECT_EQ(InvokedIds(log.substr(disconnected)), std::vector<int32_t>{});
  EXPECT_NE(log.find("end of OnDisconnection", disconnected), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Outlook14, AddinInMailHost, ::testing::Values(14),
                         [](const ::testing::TestParamInfo<int>& info) { return "Outlook" + std::to_string(info.param); });

// ---- status items and Reconnect ---------------------------------------------------------------------------
TEST_P(AddinInMailHostWithLines, TheStatusLineReadsConnectedPaddedTo65AndReconnectLogsInAgain) {
  ASSERT_TRUE(testing_support::WaitUntil(
      [&] { return ControlOf("OLTBConnectionStatusTag").caption() == Padded(std::string(kPrefix) + "Connected"); },
      10000))
      << ControlOf("OLTBConnectionStatusTag").caption();
  EXPECT_EQ(ControlOf("LocalSIPServerConnectionStatusTag").caption(), "Local Sip Server: Connected");
  EXPECT_EQ(ControlOf("LocalSIPServerConnectionStatusTag").picture(), 380);
  const std::string automation = ControlOf("AutomationServerConnectionStatusTag").caption();

  const size_t logIns = InvokedCount(kDispProcessSIPObjectsReady);
  const size_t queries = cc.Requests("LineQuery").size();
  ASSERT_EQ(host->Ask("click ReconnectConnectionStatusTag"), "ok click ReconnectConnectionStatusTag");
  const std::vector<std::string> dump = Dump();
  EXPECT_NE(ControlIn(dump, "OLTBConnectionStatusTag").caption(), Padded(std::string(kPrefix) + "Connected"));
  EXPECT_EQ(ControlIn(dump, "AutomationServerConnectionStatusTag").caption(), automation);
  EXPECT_TRUE(Logged("OnClickButtonAboutConnectionStatusReconnect ends"));
  // The forced start logs in anew and the road to the lines runs again.
  ASSERT_TRUE(Invoked(kDispProcessSIPObjectsReady, logIns + 1, 20000)) << HostedLog();
  ASSERT_TRUE(cc.WaitRequests("LineQuery", queries + 1, 20000));
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] { return ControlOf("OLTBConnectionStatusTag").caption() == Padded(std::string(kPrefix) + "Connected"); },
      20000))
      << ControlOf("OLTBConnectionStatusTag").caption();
  EXPECT_TRUE(Shows({"2001 - Idle"})) << testing::PrintToString(Items());
}

TEST_P(AddinInMailHostWithLines, AResponseToARequestIsOnlyLogged) {
  cc.AnswerWith("LineQuery", 486, 1);
  const size_t responses = InvokedCount(kDispProcessSIPResponse);
  ASSERT_TRUE(cc.PublishToPhone(toolbar_testing::kPhone, callcontroller_testing::PhoneStatusText("Connected")).ok());
  ASSERT_TRUE(Invoked(kDispProcessSIPResponse, responses + 1)) << HostedLog();
  // Responses to the add-in's other requests may be the ones counted first: the refusal is waited for by its line.
  std::string log;
  size_t at = std::string::npos;
  ASSERT_TRUE(testing_support::WaitUntil(
      [&] {
        log = HostedLog();
        at = log.find("MyDataListener::OnResponse, err:486");
        return at != std::string::npos && log.find("ProcessSIPResponse", at) != std::string::npos;
      },
      20000))
      << log;
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("target: " + ClientName() + " sender:zvCallController cseq:"), std::string::npos) << line;
}

// ---- the lines --------------------------------------------------------------------------------------------
TEST_P(AddinInMailHostWithLines, TheToolbarsCallSequencesRunOnTheLineBoxWithTheAddinsTexts) {
  for (const toolbar_testing::Flow& flow : toolbar_testing::kFlows) {
    SCOPED_TRACE(flow.name);
    RunAddinFlow(*this, cc, flow);
  }
}

// The rows a user can do with the bar's buttons (the keys of the dial box have their own table); a button the bar
// does not offer for the line's state is not clicked.
TEST_P(AddinInMailHostWithLines, EachButtonSendsItsTextInKeyOrderForTheLineInItsState) {
  std::vector<std::string> notOffered;
  for (const ActionCase& c : ActionCases()) {
    if (c.how != kClick) continue;
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(LoadLines({toolbar_testing::LineOf(0, 1, 10, 1, "2001", c.function)}));
    if (c.state != ls::kIdle) {
      ASSERT_TRUE(Publish("CallInfo", toolbar_testing::CallOn(10, 1, c.state)));
    }
    ASSERT_EQ(host->Ask("choose 1"), "ok choose");
    ASSERT_EQ(host->Ask("type " + std::string(c.typed)), "ok type");
    const std::string tag = Utf8(c.tag);
    const DumpedControl button = ControlOf(tag);
    if (!button.visible() || !button.enabled()) {
      notOffered.push_back(c.name);
      continue;
    }
    const size_t before = cc.Requests(c.kind).size();
    ASSERT_EQ(host->Ask("click " + tag), "ok click " + tag);
    ASSERT_TRUE(cc.WaitRequests(c.kind, before + 1));
    EXPECT_EQ(cc.Requests(c.kind).back().Text(), c.text);
  }
  // The bar hides Answer on a connected call and Hang Up on a ringing one, and shows Hang Up grayed on a held
  // call: those rows reach their methods from the add-in's own code only.
  EXPECT_EQ(notOffered, (std::vector<std::string>{"the Answer button ends a connected call", "hang up a held call",
                                                   "hang up a ringing call"}));
}

INSTANTIATE_TEST_SUITE_P(OutlookVersions, AddinInMailHostWithLines, ::testing::Values(12, 14),
                         [](const ::testing::TestParamInfo<int>& info) { return "Outlook" + std::to_string(info.param); });

}  // namespace
