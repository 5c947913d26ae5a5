// zvLSS in local mode as a service process, with real IPC clients on loopback: relay, 404, publications,
// clean-up of leaving clients, the availability tracker and the admission of local peers only.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "lss/src/PeerCheck.h"
#include "lss/src/ZvAvailabilityTracker.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace hub_testing;
using testing_support::BinDir;
using testing_support::Child;

std::string TrackerNotify(const std::string& name, bool connected, const std::string& status = "") {
  return "ViewClass=TrackerNotify\r\nTrackedName=" + name + "\r\nAvailability=" +
         (connected ? "connected" : "disconnected") + "\r\nStatusData=" + (status.empty() ? "no" : "yes") +
         "\r\n" + status;
}

class LocalHub : public ::testing::Test {
 protected:
  HubService hub_;
  const int port_ = hub_.Port();
  const bool ready_ = hub_.Ready();
};

TEST_F(LocalHub, TwoClientsExchangeMessagesAndResponsesAndAnAbsentNameGets404) {
  ASSERT_TRUE(ready_) << hub_.Status();
  HubParty alice("alice"), bob("bob");
  ASSERT_TRUE(alice.LogInAuthorized(port_));
  ASSERT_TRUE(bob.LogInAuthorized(port_));

  int cseq = alice.Message("bob", "Dial=200").cseq;
  Frame got;
  ASSERT_TRUE(bob.WaitFor([](const Frame& f) { return f.kind == FrameKind::kMessage; }, &got));
  EXPECT_EQ(got.from, "alice");
  EXPECT_EQ(got.Text(), "Dial=200");
  bob.Respond("alice", 200, got.cseq, "Result=ok");
  ASSERT_TRUE(alice.WaitResponse(cseq, 200, &got));
  EXPECT_EQ(got.from, "bob");
  EXPECT_EQ(got.Text(), "Result=ok");

  int lost = alice.Message("nobody", "anyone?").cseq;
  ASSERT_TRUE(alice.WaitResponse(lost, 404, &got));
  EXPECT_EQ(got.from, "zvLocalSipServer");
  // An event without a name is refused whoever it is for.
  int unnamed = alice.Subscribe("bob", "").cseq;
  EXPECT_TRUE(alice.WaitResponse(unnamed, 489));
}

TEST_F(LocalHub, PublicationReachesSubscribersAndALeavingPublisherEndsTheirSubscriptions) {
  ASSERT_TRUE(ready_) << hub_.Status();
  HubParty controller("zvCallController"), first("desk1"), second("desk2");
  ASSERT_TRUE(controller.LogInAuthorized(port_));
  ASSERT_TRUE(first.LogInAuthorized(port_));
  ASSERT_TRUE(second.LogInAuthorized(port_));
  for (HubParty* desk : {&first, &second}) {
    int cseq = desk->Subscribe("zvCallController", "Call.Phone.x").cseq;
    ASSERT_TRUE(desk->WaitResponse(cseq, 200));
  }
  controller.Notify("Call.Phone.x", "ViewClass=CallState\r\n");
  for (HubParty* desk : {&first, &second}) EXPECT_TRUE(desk->WaitNotify("Call.Phone.x", "ViewClass=CallState\r\n"));

  controller.Leave();
  for (HubParty* desk : {&first, &second}) {
    EXPECT_TRUE(desk->WaitNotify("Subscription.State", "Event=Call.Phone.x\r\nSubscriptionState=terminated\r\n"));
  }
  // Its record is gone: it is absent to a MESSAGE, and its name can log in again.
  int cseq = first.Message("zvCallController", "Dial=1").cseq;
  EXPECT_TRUE(first.WaitResponse(cseq, 404));
  HubParty again("zvCallController");
  EXPECT_TRUE(again.LogInAuthorized(port_));
}

// The hub records a subscription to a local client at once, whatever that client answers: the answer goes
// back to the subscriber as given, and the client's publications reach the subscriber either way.
TEST_F(LocalHub, ASubscriptionIsRecordedWhateverTheAddresseeAnswers) {
  ASSERT_TRUE(ready_) << hub_.Status();
  struct Case {
    const char* name;
    bool accept;
    int answer;
  } cases[] = {{"granted", true, 200}, {"refused", false, 401}};
  for (const Case& c : cases) {
    const std::string publisher = std::string("publisher_") + c.name;
    HubParty controller(publisher, {.rules = {.acceptSubscribe = c.accept}}), desk(std::string("desk_") + c.name);
    ASSERT_TRUE(controller.LogInAuthorized(port_)) << c.name;
    ASSERT_TRUE(desk.LogInAuthorized(port_)) << c.name;
    Frame answer;
    int cseq = desk.Subscribe(publisher, "Call.Phone.x").cseq;
    ASSERT_TRUE(desk.WaitFor([&](const Frame& f) { return f.kind == FrameKind::kResponse && f.cseq == cseq; },
                             &answer))
        << c.name;
    EXPECT_EQ(answer.status, c.answer) << c.name;
    EXPECT_EQ(answer.from, publisher) << c.name;
    controller.Notify("Call.Phone.x", "ViewClass=CallState\r\n");
    EXPECT_TRUE(desk.WaitNotify("Call.Phone.x", "ViewClass=CallState\r\n")) << c.name;
  }
}

// A response reaches the requester only from the client its request went to. Another client's answer with that
// cseq, sent before the real one, is dropped, and so are an answer to a request never made and a second final
// answer; the real answer still goes through.
TEST_F(LocalHub, AResponseIsRelayedOnlyFromTheClientTheRequestWentTo) {
  ASSERT_TRUE(ready_) << hub_.Status();
  HubParty desk("desk"), controller("controller"), forger("forger");
  for (HubParty* party : {&desk, &controller, &forger}) ASSERT_TRUE(party->LogInAuthorized(port_)) << party->Name();
  const int cseq = desk.Message("controller", "Query=1").cseq;
  Frame request;
  ASSERT_TRUE(controller.WaitFor(IsMessageWith("Query=1"), &request));
  forger.Respond("desk", 200, request.cseq, "Forged=1");
  forger.Respond("desk", 200, cseq + 100, "Forged=2");
  // The hub takes one connection's frames in order: by the time this reaches the desk, so would the answers.
  forger.Message("desk", "ForgerDone");
  ASSERT_TRUE(desk.WaitFor(IsMessageWith("ForgerDone")));
  EXPECT_TRUE(hub_.LogHas("Response 200 of \"forger\" to \"desk\" dropped"));

  controller.Respond("desk", 200, request.cseq, "Real=1");
  Frame answer;
  ASSERT_TRUE(desk.WaitResponse(cseq, 200, &answer));
  EXPECT_EQ(answer.from, "controller");
  EXPECT_EQ(answer.Text(), "Real=1");
  controller.Respond("desk", 200, request.cseq, "Again=1");
  controller.Message("desk", "ControllerDone");
  ASSERT_TRUE(desk.WaitFor(IsMessageWith("ControllerDone")));
  EXPECT_EQ(desk.Count(IsKind(FrameKind::kResponse)), 1u);
}

TEST_F(LocalHub, UnsubscribingFromTheHubsOwnNameEndsTheSubscription) {
  ASSERT_TRUE(ready_) << hub_.Status();
  HubParty addin("addin"), desk("desk");
  ASSERT_TRUE(addin.LogInAuthorized(port_));
  ASSERT_TRUE(desk.LogInAuthorized(port_));
  ASSERT_TRUE(addin.WaitResponse(addin.Subscribe("zvLocalSipServer", "LineSelectedRequest").cseq, 200));
  desk.Notify("LineSelectedRequest", "Line=1");
  ASSERT_TRUE(addin.WaitNotify("LineSelectedRequest", "Line=1"));
  ASSERT_TRUE(addin.WaitResponse(addin.Unsubscribe("zvLocalSipServer", "LineSelectedRequest").cseq, 200));
  desk.Notify("LineSelectedRequest", "Line=2");
  desk.Message("addin", "marker");  // after the publication, on the same connection
  ASSERT_TRUE(addin.WaitFor(IsMessageWith("marker")));
  EXPECT_EQ(addin.Count([](const Frame& f) { return f.kind == FrameKind::kNotify && f.Text() == "Line=2"; }), 0u);
}

TEST_F(LocalHub, AvailabilityFollowsTheLogInStatusAndLogOutOfAParty) {
  ASSERT_TRUE(ready_) << hub_.Status();
  const std::string tracker = ZvAvailabilityTracker::kName;
  HubParty watcher("desk");
  ASSERT_TRUE(watcher.LogInAuthorized(port_));
  ASSERT_TRUE(watcher.WaitResponse(watcher.Subscribe(tracker, "Availability.zvCallController").cseq, 200));
  EXPECT_TRUE(watcher.WaitNotify("Availability.zvCallController", TrackerNotify("zvCallController", false)));
  // Three pieces are not an availability event.
  EXPECT_TRUE(watcher.WaitResponse(watcher.Subscribe(tracker, "Availability.a.b").cseq, 401));

  auto controller = std::make_unique<HubParty>("zvCallController");
  ASSERT_TRUE(controller->LogInAuthorized(port_));
  EXPECT_TRUE(watcher.WaitNotify("Availability.zvCallController", TrackerNotify("zvCallController", true)));
  // The tracker asks every authorized client for its status; the call controller publishes it.
  ASSERT_TRUE(controller->WaitFor([&](const Frame& f) {
    return f.kind == FrameKind::kSubscribe && f.from == tracker && f.event == "Tracker.Tracked.Status";
  }));
  controller->Notify("Tracker.Tracked.Status", "ServerStatus=ready\r\n");
  EXPECT_TRUE(watcher.WaitNotify("Availability.zvCallController",
                                 TrackerNotify("zvCallController", true, "ServerStatus=ready\r\n")));
  controller.reset();
  // The second "not available", after the first one from before the log-in.
  EXPECT_TRUE(watcher.WaitCount([](const Frame& f) {
    return f.kind == FrameKind::kNotify && f.Text() == TrackerNotify("zvCallController", false);
  }, 2));
  EXPECT_EQ(watcher.Count([](const Frame& f) {
    return f.kind == FrameKind::kNotify && f.Text() == TrackerNotify("zvCallController", false);
  }), 2u);
}

// A name or event that could end a line or field of the tracker's notices is refused where it comes in, so no
// payload ever carries it, nor any event a subscriber gets.
TEST_F(LocalHub, NamesAndEventsThatWouldForgeNoticeLinesAreRefused) {
  ASSERT_TRUE(ready_) << hub_.Status();
  const std::string tracker = ZvAvailabilityTracker::kName;
  HubParty watcher("desk"), publisher("publisher");
  ASSERT_TRUE(watcher.LogInAuthorized(port_));
  ASSERT_TRUE(publisher.LogInAuthorized(port_));
  ASSERT_TRUE(watcher.SubscribeAnswered("zvLocalSipServer", "*"));
  const char* const names[] = {"zv\r\nEvil|x=1", "cr\rEvil", "lf\nEvil", "bar|Evil"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    HubParty forger(name);
    EXPECT_EQ(forger.LogIn("127.0.0.1", port_, "", ""), SIPORA_AUTHENTICATION_FAILED);
    EXPECT_TRUE(watcher.WaitResponse(watcher.Subscribe(tracker, std::string("Availability.") + name).cseq, 489));
    EXPECT_TRUE(publisher.WaitResponse(publisher.Notify(std::string("Call.") + name, "forged").cseq, 489));
  }
  publisher.Notify("Call.clean", "clean");
  ASSERT_TRUE(watcher.WaitNotify("*", "clean"));
  EXPECT_EQ(watcher.Count([](const Frame& f) { return f.Text() == "forged"; }), 0u);
  // The hub's own log has the refusals, its IPC library's trace being off.
  EXPECT_TRUE(hub_.LogHas("[Server] Client name \"bar\\x7CEvil\" refused"));
  EXPECT_TRUE(hub_.LogHas("SIPORA_TYPE_NOTIFY of client \"publisher\" refused: its event \"Call.bar\\x7CEvil\""));
  ASSERT_TRUE(watcher.WaitResponse(watcher.Subscribe(tracker, "Availability.good").cseq, 200));
  HubParty good("good");
  ASSERT_TRUE(good.LogInAuthorized(port_));
  EXPECT_TRUE(watcher.WaitNotify("Availability.good", TrackerNotify("good", true)));
  EXPECT_EQ(watcher.Count([](const Frame& f) {
    return f.Text().find("Evil") != std::string::npos || f.event.find("Evil") != std::string::npos;
  }), 0u);
}

// A MESSAGE without addressee names nobody: no client may log in under the empty name and take such MESSAGEs.
TEST_F(LocalHub, AnEmptyNameIsRefusedSoThatAMessageWithoutAddresseeFindsNobody) {
  ASSERT_TRUE(ready_) << hub_.Status();
  HubParty unnamed(""), desk("desk");
  EXPECT_EQ(unnamed.LogIn("127.0.0.1", port_, "", ""), SIPORA_AUTHENTICATION_FAILED);
  ASSERT_TRUE(desk.LogInAuthorized(port_));
  Frame answer;
  ASSERT_TRUE(desk.WaitResponse(desk.Message("", "Dial=200").cseq, 404, &answer));
  EXPECT_EQ(answer.from, "zvLocalSipServer");
  EXPECT_EQ(unnamed.Count(IsKind(FrameKind::kMessage)), 0u);
  EXPECT_TRUE(hub_.LogHas("[Server] Client without a name refused."));
}

TEST_F(LocalHub, AClientOfAnotherUserIsRefused) {
  ASSERT_TRUE(ready_) << hub_.Status();
  if (geteuid() != 0) GTEST_SKIP() << "another user's client needs root to start";
  Child same(BinDir() / "lss_peer_client", {std::to_string(port_), "mine"});
  EXPECT_TRUE(same.WaitForLine("status=0", 15000));
  same.Wait();
  // The other user may not be able to reach the build folder: the client runs from a copy it can read.
  std::string pattern = (std::filesystem::temp_directory_path() / "zvpeer-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  std::filesystem::path copy = pattern;
  for (const char* file : {"lss_peer_client", "libzvSIPora.so", "libZvMarl.so"}) {
    std::filesystem::copy_file(BinDir() / file, copy / file);
  }
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  {
    Child other("/usr/bin/setpriv", {"--reuid", "nobody", "--regid", "nogroup", "--clear-groups",
                                     (copy / "lss_peer_client").string(), std::to_string(port_), "theirs"});
    EXPECT_TRUE(other.WaitForLine("status=1", 15000));
    other.Wait();
  }
  std::filesystem::remove_all(copy);
}

TEST(PeerDecision, LoopbackAndTheHubsUserOrGroupOnly) {
  const uid_t hubUid = 1000;
  const gid_t hubGid = 2000;
  struct Case {
    const char* what;
    PeerIdentity peer;
    bool admitted;
  } cases[] = {
      {"same user", {true, true, 1000, {1000}}, true},
      {"member of the hub's group", {true, true, 1001, {1001, 2000}}, true},
      {"primary group is the hub's", {true, true, 1002, {2000}}, true},
      {"another user", {true, true, 1003, {1003, 27}}, false},
      {"root is just another user", {true, true, 0, {0}}, false},
      {"owner not found", {true, false, 1000, {}}, false},
      {"not over loopback", {false, true, 1000, {2000}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(MayAdmitPeer(c.peer, hubUid, hubGid), c.admitted) << c.what;
}

TEST(PeerDecision, TheOwnerOfALoopbackConnectionIsFound) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  int listenPort = ntohs(address.sin_port);
  int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  sockaddr_in local{};
  length = sizeof local;
  ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length);

  PeerIdentity peer = IdentifyPeer("127.0.0.1", ntohs(local.sin_port), listenPort);
  EXPECT_TRUE(peer.loopback);
  EXPECT_TRUE(peer.known);
  EXPECT_EQ(peer.uid, ::geteuid());
  EXPECT_FALSE(IdentifyPeer("127.0.0.1", ntohs(local.sin_port) ^ 1, listenPort).known);
  EXPECT_FALSE(IdentifyPeer("10.1.2.3", 40000, listenPort).loopback);
  EXPECT_FALSE(IdentifyPeer("not an address", 40000, listenPort).loopback);
  ::close(client);
  ::close(listener);
}

}  // namespace
