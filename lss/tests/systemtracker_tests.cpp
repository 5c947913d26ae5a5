// The availability tracker's SIP side: sipp plays the site's system tracker; its NOTIFY bodies become the
// TrackerNotify texts that an IPC client subscribed through the hub receives, and refusals disable a party.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "lss/src/Configuration.h"
#include "lss/src/ZvAvailabilityTracker.h"
#include "lss/src/zvsip/ZvSip.h"
#include "lss/src/zvsip/tests/SipPeers.h"
#include "lss/tests/test_server.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace hub_testing;
using testing_support::TempRoot;
using testing_support::WaitUntil;

std::string State(const std::string& name, bool connected) {
  return "ViewClass=TrackerNotify\r\nTrackedName=" + name + "\r\nAvailability=" +
         (connected ? "connected" : "disconnected") + "\r\nStatusData=no\r\n";
}

// A program logged in to the hub that refuses subscriptions and keeps every NOTIFY.
HubParty Watcher(const char* name) { return HubParty(name, {.waitMs = 20000, .rules = {false, false, 0}}); }

// Waits until the event has had count NOTIFYs; the payloads of all of them.
std::vector<std::string> WaitNotifies(HubParty& watcher, const std::string& event, size_t count,
                                      int timeoutMs = 20000) {
  auto of = [&](const Frame& f) { return f.kind == FrameKind::kNotify && f.event == event; };
  watcher.WaitCount(of, count, timeoutMs);
  std::vector<std::string> payloads;
  for (const Frame& f : watcher.Frames(of)) payloads.push_back(f.Text());
  return payloads;
}

std::string Notify(int cseq, const std::string& state, const std::string& body) {
  return zvsip_test::SippNotify(cseq, "[$event]", state, body);
}

std::string Report(const std::string& name, const std::string& availability, const std::string& statusData,
                   const std::string& more = "") {
  return "TrackedName=" + name + "\r\nAvailability=" + availability + "\r\n" +
         (statusData.empty() ? "" : "StatusData=" + statusData + "\r\n") + more;
}

const std::string kBusy = Report("bob", "connected", "yes", "Mood=busy\r\n");

// The system tracker, one call per SUBSCRIBE: carol's is refused 403; bob's is challenged, must carry the
// tracker's credentials, and gets the reports, then after a while the end.
std::string SystemTracker() {
  std::string answer =
      "[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]n[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n";
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"system tracker\">\n"
         "<recv request=\"SUBSCRIBE\"><action>"
         "<ereg regexp=\"Availability\\.([a-z]+)\" search_in=\"hdr\" header=\"Event:\" check_it=\"true\" "
         "assign_to=\"event,party\"/>"
         "<strcmp assign_to=\"carol\" variable=\"party\" value=\"carol\"/>"
         "<test assign_to=\"refuse\" variable=\"carol\" compare=\"equal\" value=\"0\"/>"
         "</action></recv>\n"
         "<nop test=\"refuse\" next=\"refuse\"/>\n" + zvsip_test::SippChallenge("tracker-user", "tracker-pw") +
         "<send><![CDATA[\nSIP/2.0 200 OK\n" + answer +
         "Contact: <sip:tracker@[local_ip]:[local_port]>\nExpires: 600\nContent-Length: 0\n\n]]></send>\n" +
         Notify(1, "active;expires=600", Report("bob", "connected", "no")) +
         Notify(2, "active;expires=600", Report("bob", "connected", "no")) +
         Notify(3, "active;expires=600", Report("carol", "connected", "yes", "Mood=forged\r\n")) +
         Notify(4, "active;expires=600", Report("bob", "disconnected", "no")) +
         Notify(5, "active;expires=600", Report("bob", "connected", "")) +
         Notify(6, "active;expires=600", kBusy) +
         // Time for the test to see the last report and the summary while the subscription stands.
         "<pause milliseconds=\"3000\"/>\n" +
         Notify(7, "terminated;reason=noresource", "") +
         "<nop next=\"end\"/>\n"
         "<label id=\"refuse\"/>\n"
         "<send><![CDATA[\nSIP/2.0 403 Forbidden\n" + answer + "Content-Length: 0\n\n]]></send>\n"
         "<label id=\"end\"/>\n"
         "</scenario>\n";
}

TEST(SystemTracker, ReportsOfTheSystemTrackerReachTheSubscribersOfTheirOwnParty) {
  TempRoot root;
  std::filesystem::path sippDir = root.path() / "sipp";
  std::filesystem::create_directories(sippDir);
  zvsip_test::Sipp systemTracker(sippDir, SystemTracker(), "", 2);

  MakeHubKey();
  LoadConfiguration();
  auto& config = TheConfiguration();
  config.SetIntProperty("LSS Mode", 1);
  config.SetIntProperty("LSS SIP UDP port", zvsip_test::FreeUdpPort());
  config.SetStringProperty("Locally Registering Names", "zvCallController");
  config.SetStringProperty("System Registrar URI", "sip:127.0.0.1:9");
  config.SetStringProperty("System Tracker URI",
                           "sip:zvSystemTracker@127.0.0.1:" + std::to_string(systemTracker.Port()));
  config.SetStringProperty("System Tracker User Name", "tracker-user");
  config.SetStringProperty("System Tracker Password", "tracker-pw");
  TestServer server;
  int port = StartListening(server);
  ASSERT_NE(port, 0) << "the hub could not listen";
  ASSERT_TRUE(WaitUntil([&] { return server.GetRecoveryTask()->IsReadyForClients(); }));

  HubParty watcher = Watcher("zvCallController");
  ASSERT_TRUE(watcher.LogInAuthorized(port));
  const std::string tracker = ZvAvailabilityTracker::kName;
  watcher.Subscribe(tracker, "Availability.carol");
  watcher.Subscribe(tracker, "Availability.bob");

  // Published: the first connected, not its repeat, nor one for carol on bob's subscription; the disconnected,
  // not a connected without StatusData, then the status data (the body as it came) and the end. A NOTIFY
  // carries the party's state when the tracker's task sends it, so only the one that stands for a while (the
  // status data, during sipp's pause) and the last show their report.
  ASSERT_GE(WaitNotifies(watcher, "Availability.bob", 4).size(), 4u);
  // Refused with 403 (credentials), carol is left out of the summary; bob is in force.
  EXPECT_TRUE(WaitUntil([&] {
    std::string status = LastServerStatus();
    return status.find("bob:SUBSCRIBED;") != std::string::npos && status.find("carol:") == std::string::npos;
  })) << LastServerStatus();
  EXPECT_EQ(0, systemTracker.Wait(20000)) << testing_support::ReadFile(sippDir / "errors.log");
  // The end is taken once the summary shows it; a NOTIFY posted after it to a new party comes after all of
  // bob's and carol's.
  EXPECT_TRUE(WaitUntil([&] { return LastServerStatus().find("bob:NOT SUBSCRIBED;") != std::string::npos; }))
      << LastServerStatus();
  watcher.Subscribe(tracker, "Availability.dave");
  EXPECT_EQ(WaitNotifies(watcher, "Availability.dave", 1), std::vector<std::string>{State("dave", false)});
  std::vector<std::string> bob = WaitNotifies(watcher, "Availability.bob", 5, 0);
  ASSERT_EQ(bob.size(), 5u);
  EXPECT_EQ(bob[3], kBusy);
  EXPECT_EQ(bob[4], State("bob", false));
  EXPECT_EQ(WaitNotifies(watcher, "Availability.carol", 1, 0), std::vector<std::string>{State("carol", false)});
  server.StopServer();
}

// A subscription object of the library as its callbacks hand it over, for the tracker's party.
class FakeSubscription : public IZvSipSubscription {
 public:
  FakeSubscription(const std::string& event, void* userData)
      : event_(ZvSipCreateSipEvent(event.c_str())), userData_(userData) {}
  ~FakeSubscription() override { event_->Release(); }
  void Release() override {}
  const char* GetLocalUri() override { return ""; }
  const char* GetRemoteUri() override { return ""; }
  const char* GetCallId() override { return "call"; }
  IZvSipDialog* AddRef() override { return this; }
  void* GetUserData() override { return userData_; }
  const char* GetRemoteContact() override { return ""; }
  IZvSipEvent* GetEvent() override { return event_; }

 private:
  IZvSipEvent* event_;
  void* userData_;
};

struct ErrorCase {
  int status;
  bool disabled;  // left out of the summary until a new IPC subscription
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << "status " << c.status; }

class SubscribeError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SubscribeError, RefusalsDisableThePartyOthersAreRetried) {
  TempRoot root;
  MakeHubKey();
  LoadConfiguration();
  TheConfiguration().SetIntProperty("LSS SIP UDP port", zvsip_test::FreeUdpPort());
  // A target the library refuses at once: every DoSubscribe asks again and nothing goes on the wire.
  TheConfiguration().SetStringProperty("System Tracker URI", "sip:");
  ZvAvailabilityTracker tracker(0, "secret");
  tracker.StartUserAgent();
  // A name of its own per case: the status record writes only changed summaries.
  const std::string name = "party" + std::to_string(GetParam().status);
  const std::string listed = name + ":NOT SUBSCRIBED;";
  ISIPoraUserAgent* from = CreateSIPoraUserAgent();
  from->SetName("desk");
  ISIPoraEvent* event = CreateSIPoraEvent(("Availability." + name).c_str());
  ASSERT_TRUE(tracker.OnSubscription(from, event, nullptr, nullptr, 1));
  EXPECT_NE(LastServerStatus().find(listed), std::string::npos) << LastServerStatus();

  FakeSubscription subscription("Availability." + name, &tracker);
  ZvAvailabilityTracker::OnSipSubscribeError(GetParam().status, &subscription, &tracker);
  tracker.DoSubscribe();
  EXPECT_EQ(LastServerStatus().find(listed) == std::string::npos, GetParam().disabled) << LastServerStatus();
  // A new IPC subscription enables it again.
  ASSERT_TRUE(tracker.OnSubscription(from, event, nullptr, nullptr, 2));
  EXPECT_NE(LastServerStatus().find(listed), std::string::npos) << LastServerStatus();
  event->Release();
  from->Release();
  tracker.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Statuses, SubscribeError,
                         ::testing::Values(ErrorCase{ZVSIP_STATUS_CREDENTIALS_REFUSED, true},
                                           ErrorCase{ZVSIP_STATUS_SUBSCRIPTION_ENDED, true},
                                           ErrorCase{ZVSIP_STATUS_SUBSCRIPTION_REFUSED, true},
                                           ErrorCase{ZVSIP_STATUS_TIMEOUT, false},
                                           ErrorCase{ZVSIP_STATUS_NETWORK, false}),
                         [](const auto& info) { return std::to_string(info.param.status); });

}  // namespace
