// Subscriptions of an agent of the library to sipp playing the notifier: digest challenge, NOTIFYs, refresh,
// the end from either side, and refusal.
#include <gtest/gtest.h>

#include <string>

#include "lss/src/zvsip/ZvSip.h"
#include "lss/src/zvsip/tests/SipPeers.h"
#include "testing/fixtures.h"

namespace {

using zvsip_test::Party;

// The notifier's answer to a SUBSCRIBE of the call.
std::string Ok(const std::string& expires, bool firstOfDialog) {
  // The tag is glued to the copied To header, with no line break between. It is added once, in the
  // answer that opens the dialog: the To of a refresh or un-SUBSCRIBE already carries it, so a
  // second one would spoil the header. With firstOfDialog false, To goes back as it came.
  return "<send><![CDATA[\n"
         "SIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]" +
         std::string(firstOfDialog ? ";tag=[pid]n[call_number]" : "") +
         "\n[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:tracker@[local_ip]:[local_port]>\nExpires: " + expires +
         "\nContent-Length: 0\n\n]]></send>\n";
}

// Fixes the event to "presence", the one Subscribe asks for and OnNotify prints. A caller must
// raise cseq with each NOTIFY of a dialog, as SIP requires; the scenarios here count 1, 2, 3.
std::string Notify(int cseq, const std::string& state, const std::string& body) {
  return zvsip_test::SippNotify(cseq, "presence", state, body);
}

const char* kCaptureSubscriber =
    "<recv request=\"SUBSCRIBE\"><action>"
    "<ereg regexp=\"sip:[^>;]*\" search_in=\"hdr\" header=\"Contact:\" assign_to=\"contact\"/>"
    "<ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" assign_to=\"from\"/>"
    "</action></recv>\n";

std::string Scenario(const std::string& steps) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"notifier\">\n" + steps +
         "</scenario>\n";
}

// Challenges the first SUBSCRIBE and fails the scenario unless the second carries tracker-user's digest.
const std::string kChallenge =
    "<recv request=\"SUBSCRIBE\"/>\n" + zvsip_test::SippChallenge("tracker-user", "tracker-pw");

// Supplies credentials that differ from the Party's own "alice" and "pw", so a digest the scenario
// accepts must have come from this callback.
int OnAuthenticate(IZvSipSubscription*, const char* realm, void* userData, IZvSipString** user,
                   IZvSipString** password) {
  // Recording the realm lets a test count how often it was asked: a challenge for realm "tracker"
  // gives "authenticate tracker".
  static_cast<Party*>(userData)->Add(std::string("authenticate ") + realm);
  *user = ZvSipMakeString("tracker-user");
  *password = ZvSipMakeString("tracker-pw");
  return 0;
}

// Joins event name and body into one line, so a NOTIFY with body "on" is awaited as "notify
// presence on". The subscription state is not part of the line.
void OnNotify(IZvSipSubscription* subscription, IZvSipMessage* message, void* userData) {
  static_cast<Party*>(userData)->Add(std::string("notify ") + subscription->GetEvent()->GetName() + " " +
                                     message->GetBodyText());
}

// keep: the subscriber keeps its own reference to the accepted subscription.
int Subscribe(Party& alice, int notifierPort, bool keep = true) {
  // Set before the SUBSCRIBE goes out, since the notifier sends its first NOTIFY right behind the
  // 200.
  alice.agent->SetNotifyCallback(OnNotify, &alice);
  IZvSipEvent* event = ZvSipCreateSipEvent("presence");
  std::string target = "sip:tracker@127.0.0.1:" + std::to_string(notifierPort);
  // Keeps the reference before writing the line, so a test that has seen "accepted" can already
  // fetch the subscription. The lambdas capture nothing, as they must to serve as plain function
  // pointers; the Party reaches them through userData.
  ZvSipSubscriptionCallback kept = [](IZvSipSubscription* s, void* userData) {
    static_cast<Party*>(userData)->Keep(s);
    static_cast<Party*>(userData)->Add("accepted");
  };
  ZvSipSubscriptionCallback notKept = [](IZvSipSubscription*, void* userData) {
    static_cast<Party*>(userData)->Add("accepted");
  };
  // A result of 0 means just that the request was taken. What became of it arrives later as a
  // line: a 404 still gives 0 here and then an "error" line.
  int taken = alice.agent->SendSipSubscribe(
      target.c_str(), event, OnAuthenticate, keep ? kept : notKept,
      [](IZvSipSubscription*, void* userData) { static_cast<Party*>(userData)->Add("terminated"); }, 0, &alice, 0,
      [](int status, void*, void* userData) { static_cast<Party*>(userData)->Add("error " + std::to_string(status)); },
      [](IZvSipSubscription*, void* userData) { static_cast<Party*>(userData)->Add("success"); });
  event->Release();
  return taken;
}

// Null when nothing was kept or when the kept dialog is no subscription, so callers check it
// first.
IZvSipSubscription* SubscriptionOf(Party& party) { return dynamic_cast<IZvSipSubscription*>(party.Dialog()); }

// The first expiry of 2 seconds brings the refresh on quickly; the 30 granted next leave room for
// the un-SUBSCRIBE to be the next request the scenario receives.
TEST(SubscriptionTest, AuthenticatesRefreshesAndUnsubscribes) {
  testing_support::TempRoot root;
  zvsip_test::Sipp notifier(root.path(),
                            Scenario(kChallenge + Ok("2", true) + Notify(1, "active;expires=2", "first") +
                                     // the refresh, due after most of the two seconds
                                     "<recv request=\"SUBSCRIBE\"/>\n" + Ok("30", false) +
                                     Notify(2, "active;expires=30", "refreshed") +
                                     // the un-SUBSCRIBE
                                     "<recv request=\"SUBSCRIBE\"/>\n" + Ok("0", false) +
                                     Notify(3, "terminated;reason=timeout", "")));
  Party alice("alice");
  ASSERT_TRUE(alice.ok);
  ASSERT_EQ(0, Subscribe(alice, notifier.Port()));
  ASSERT_TRUE(alice.WaitFor("notify presence first")) << alice.All();
  // These counts are read without waiting, so they also require that the three callbacks came
  // before the first NOTIFY was reported.
  EXPECT_EQ(1, alice.Count("authenticate tracker"));
  EXPECT_EQ(1, alice.Count("accepted"));
  EXPECT_EQ(1, alice.Count("success"));
  // The refresh must be through before unsubscribing; otherwise the un-SUBSCRIBE would meet the
  // step meant for the refresh.
  ASSERT_TRUE(alice.WaitFor("notify presence refreshed")) << alice.All();
  IZvSipSubscription* subscription = SubscriptionOf(alice);
  ASSERT_NE(nullptr, subscription);
  EXPECT_STRNE("", subscription->GetCallId());
  // The remote contact is the one the notifier put into its 200, not the caller's own.
  EXPECT_EQ("sip:tracker@127.0.0.1:" + std::to_string(notifier.Port()), subscription->GetRemoteContact());

  ASSERT_EQ(0, alice.agent->SendSipUnsubscribe(subscription, 0, 0, 0));
  EXPECT_EQ(0, notifier.Wait(20000)) << testing_support::ReadFile(root.path() / "errors.log");
  EXPECT_TRUE(alice.WaitFor("terminated")) << alice.All();
  ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
  // Counted again after the shutdown, so that a second report made while the agent stops would
  // show.
  EXPECT_EQ(1, alice.Count("terminated")) << alice.All();
  EXPECT_EQ(0, alice.Count("error " + std::to_string(ZVSIP_STATUS_SHUT_DOWN)));
}

// Also when the subscriber holds no reference of its own: the library's outlives libre's last handler.
TEST(SubscriptionTest, TheNotifierEndsTheSubscription) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    // Declared first and so destroyed last, after the agent and the sipp process that writes into
    // the folder.
    testing_support::TempRoot root;
    zvsip_test::Sipp notifier(root.path(), Scenario(std::string(kCaptureSubscriber) + Ok("60", true) +
                                                    Notify(1, "active;expires=60", "on") +
                                                    Notify(2, "terminated;reason=noresource", "off")));
    Party alice("alice");
    ASSERT_TRUE(alice.ok);
    ASSERT_EQ(0, Subscribe(alice, notifier.Port(), keep));
    EXPECT_EQ(0, notifier.Wait(20000)) << testing_support::ReadFile(root.path() / "errors.log");
    ASSERT_TRUE(alice.WaitFor("terminated")) << alice.All();
    EXPECT_EQ(1, alice.Count("notify presence on")) << alice.All();
    // The NOTIFY that ends the subscription is still delivered as a report, and before
    // "terminated", as the counts are taken once that line is there.
    EXPECT_EQ(1, alice.Count("notify presence off")) << alice.All();
    ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
    EXPECT_EQ(1, alice.Count("terminated")) << alice.All();
    EXPECT_EQ(1, alice.Count("accepted")) << alice.All();
  }
}

// A state that is none of active, pending and terminated is a report like any other; the subscription stands
// until it is ended.
TEST(SubscriptionTest, AReportInAStateOfNoKnownNameKeepsTheSubscription) {
  testing_support::TempRoot root;
  // The odd state comes first: had it ended the subscription, "on" and "off" would not be
  // reported.
  zvsip_test::Sipp notifier(root.path(), Scenario(std::string(kCaptureSubscriber) + Ok("60", true) +
                                                  Notify(1, "probation;expires=60", "odd") +
                                                  Notify(2, "active;expires=60", "on") +
                                                  Notify(3, "terminated;reason=noresource", "off")));
  Party alice("alice");
  ASSERT_TRUE(alice.ok);
  ASSERT_EQ(0, Subscribe(alice, notifier.Port()));
  EXPECT_EQ(0, notifier.Wait(20000)) << testing_support::ReadFile(root.path() / "errors.log");
  ASSERT_TRUE(alice.WaitFor("terminated")) << alice.All();
  for (const char* report : {"notify presence odd", "notify presence on", "notify presence off"})
    EXPECT_EQ(1, alice.Count(report)) << report << ": " << alice.All();
  ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
  EXPECT_EQ(1, alice.Count("accepted")) << alice.All();
  EXPECT_EQ(1, alice.Count("terminated")) << alice.All();
}

TEST(SubscriptionTest, APlainAccountSubscribesToATargetWithoutScheme) {
  testing_support::TempRoot root;
  // The SUBSCRIBE comes from the plain account completed with the agent's address and port.
  const std::string port = std::to_string(zvsip_test::FreeUdpPort());
  // Chosen before the agent exists because the scenario's pattern contains it. With check_it the
  // scenario fails when From does not match.
  const std::string from = "sip:zvLocalTracker@" + zvsip_test::AgentAddress() + ":" + port;
  zvsip_test::Sipp notifier(
      root.path(),
      Scenario("<recv request=\"SUBSCRIBE\"><action>"
               "<ereg regexp=\"sip:[^>;]*\" search_in=\"hdr\" header=\"Contact:\" assign_to=\"contact\"/>"
               "<ereg regexp=\"&lt;" + from + "&gt;.*\" search_in=\"hdr\" header=\"From:\" check_it=\"true\" "
               "assign_to=\"from\"/></action></recv>\n" +
               Ok("60", true) + Notify(1, "active;expires=60", "here") +
               Notify(2, "terminated;reason=noresource", "gone")));
  Party notified("recorder");  // records the NOTIFYs of the agent under test
  IZvSipUserAgent* agent = ZvSipCreateSipUserAgent();
  // The account is a plain name, as the tracker's settings give it.
  ASSERT_EQ(0, agent->SetIdentity("zvLocalTracker", "", "", 0, std::stoi(port), 1, 0, nullptr, std::stoi(port), 0));
  ASSERT_EQ(0, agent->Start());
  agent->SetNotifyCallback(OnNotify, &notified);
  IZvSipEvent* event = ZvSipCreateSipEvent("presence");
  std::string target = "zvSystemTracker@127.0.0.1:" + std::to_string(notifier.Port());
  // Without callbacks for credentials or acceptance, the NOTIFYs are the sole sign of success.
  EXPECT_EQ(0, agent->SendSipSubscribe(target.c_str(), event, nullptr, nullptr, &notified));
  event->Release();
  EXPECT_TRUE(notified.WaitFor("notify presence gone")) << notified.All();
  EXPECT_EQ(0, notifier.Wait(20000)) << testing_support::ReadFile(root.path() / "errors.log");
  // The recorder was declared before the agent and is still alive here, so a late callback has
  // somewhere to write.
  agent->Release();
}

TEST(SubscriptionTest, ARefusedSubscribeFailsOnce) {
  testing_support::TempRoot root;
  zvsip_test::Sipp notifier(
      root.path(),
      Scenario("<recv request=\"SUBSCRIBE\"/>\n"
               "<send><![CDATA[\nSIP/2.0 404 Not Found\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]r\n"
               "[last_Call-ID:]\n[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n"));
  Party alice("alice");
  ASSERT_TRUE(alice.ok);
  ASSERT_EQ(0, Subscribe(alice, notifier.Port()));
  std::string refused = "error " + std::to_string(ZVSIP_STATUS_SUBSCRIPTION_REFUSED);
  ASSERT_TRUE(alice.WaitFor(refused)) << alice.All();
  EXPECT_EQ(0, notifier.Wait(20000));
  ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
  // Checked after the shutdown, which must not add a second error for the same request.
  EXPECT_EQ(1, alice.Count(refused)) << alice.All();
  EXPECT_EQ(0, alice.Count("accepted"));
}

}  // namespace
