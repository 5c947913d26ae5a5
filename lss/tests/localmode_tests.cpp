// zvLSS in local mode as a service process, with real IPC clients on loopback: relay, 404, publications,
// clean-up of leaving clients, the availability tracker and the admission of local peers only.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "lss/src/PeerCheck.h"
#include "lss/src/ZvAvailabilityTracker.h"
#include "lss/tests/hub_fixture.h"
#include "platform/base/sync.h"
#include "platform/services/services.h"

namespace {

using namespace hub_testing;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::TempRoot;
using testing_support::WaitUntil;

struct Frame {
  std::string kind;  // MESSAGE, NOTIFY, SUBSCRIBE, UNSUBSCRIBE, RESPONSE
  std::string from;
  std::string event;
  std::string payload;
  int status = 0;
  int cseq = 0;
};

std::string Text(const char* text) { return text ? text : ""; }
std::string PayloadText(ISIPoraPayload* payload) {
  return payload && payload->GetData() ? std::string(payload->GetData()) : "";
}

// A program logged in to the hub that records what reaches it.
class Party : public ISIPoraClientDataEventListener, public ISIPoraNetworkEventListener {
 public:
  explicit Party(const std::string& name) : name_(name), client_(CreateSIPoraClient(name.c_str())) {
    client_->SetDataEventListener(this);
    client_->SetNetworkEventListener(this);
  }
  ~Party() override {
    client_->CloseConnection();
    client_->Release();
  }
  EnumSIPoraStatus LogIn(int port) { return client_->ConnectTo("127.0.0.1", port, name_.c_str(), ""); }
  bool LogInAuthorized(int port) {
    return LogIn(port) == SIPORA_OK && authorized_.Wait(10000);
  }
  void Leave() { client_->CloseConnection(); }
  ISIPora* Send() { return dynamic_cast<ISIPora*>(client_); }

  int Message(const std::string& to, const std::string& text) {
    auto agent = Agent(to);
    auto payload = Payload(text);
    int cseq = 0;
    Send()->SendSIPoraMessage(agent.get(), payload.get(), &cseq, nullptr);
    return cseq;
  }
  int Subscribe(const std::string& to, const std::string& eventName, bool subscribe = true) {
    auto agent = Agent(to);
    ISIPoraEvent* event = CreateSIPoraEvent(eventName.c_str());
    int cseq = 0;
    if (subscribe) {
      Send()->SendSIPoraSubscribe(agent.get(), event, &cseq, nullptr, nullptr, nullptr);
    } else {
      Send()->SendSIPoraUnsubscribe(agent.get(), event, &cseq, nullptr, nullptr, nullptr);
    }
    event->Release();
    return cseq;
  }
  void Publish(const std::string& eventName, const std::string& text) {
    ISIPoraEvent* event = CreateSIPoraEvent(eventName.c_str());
    auto payload = Payload(text);
    int cseq = 0;
    Send()->SendSIPoraNotify(nullptr, event, payload.get(), &cseq, nullptr);
    event->Release();
  }
  void Respond(const std::string& to, int status, const std::string& text, int cseq) {
    auto agent = Agent(to);
    auto payload = Payload(text);
    Send()->SendSIPoraResponse(agent.get(), status, payload.get(), cseq, nullptr);
  }

  // Waits for a frame that the predicate accepts; a copy of it.
  bool WaitFor(const std::function<bool(const Frame&)>& match, Frame* out = nullptr, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> guard(lock_);
    bool found = changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      for (const Frame& frame : frames_) {
        if (match(frame)) {
          if (out) *out = frame;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  bool WaitResponse(int cseq, int status, Frame* out = nullptr) {
    return WaitFor([&](const Frame& f) { return f.kind == "RESPONSE" && f.cseq == cseq && f.status == status; },
                   out);
  }
  bool WaitNotify(const std::string& event, const std::string& payload) {
    return WaitFor([&](const Frame& f) { return f.kind == "NOTIFY" && f.event == event && f.payload == payload; });
  }
  int Count(const std::function<bool(const Frame&)>& match) {
    std::lock_guard<std::mutex> guard(lock_);
    int count = 0;
    for (const Frame& frame : frames_) count += match(frame) ? 1 : 0;
    return count;
  }

  // ISIPoraNetworkEventListener: the hub's AUTHORIZED lets the client's frames through.
  void OnConnected() override { authorized_.Set(); }
  void OnDisconnected() override {}
  void OnDisconnectedClient(ISIPoraUserAgent*) override {}
  void OnAccepted(ISIPoraUserAgent*) override {}
  int OnAuthorization(ISIPoraUserAgent*, const char*, const char*) override { return 0; }
  void OnError(EnumSIPoraStatus, ISIPoraPayload*) override {}

  // ISIPoraClientDataEventListener
  void OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) override {
    Add({"MESSAGE", Text(from->GetName()), "", PayloadText(payload), 0, cseq});
  }
  void OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) override {
    Add({"NOTIFY", Text(from->GetName()), Text(event->GetName()), PayloadText(payload), 0, cseq});
  }
  bool OnSubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char*, const char*, int cseq) override {
    Add({"SUBSCRIBE", Text(from->GetName()), Text(event->GetName()), "", 0, cseq});
    return true;
  }
  bool OnUnsubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char*, const char*, int cseq) override {
    Add({"UNSUBSCRIBE", Text(from->GetName()), Text(event->GetName()), "", 0, cseq});
    return true;
  }
  void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent*, int status, ISIPoraPayload* payload,
                  int cseq) override {
    Add({"RESPONSE", Text(from ? from->GetName() : nullptr), "", PayloadText(payload), status, cseq});
  }

 private:
  static std::unique_ptr<ISIPoraUserAgent, void (*)(ISIPoraUserAgent*)> Agent(const std::string& name) {
    ISIPoraUserAgent* agent = CreateSIPoraUserAgent();
    agent->SetName(name.c_str());
    return {agent, [](ISIPoraUserAgent* a) { a->Release(); }};
  }
  static std::unique_ptr<ISIPoraPayload, void (*)(ISIPoraPayload*)> Payload(const std::string& text) {
    ISIPoraPayload* payload = CreateSIPoraPayload(4096);
    payload->SetData(text.c_str(), static_cast<int>(text.size()) + 1);
    return {payload, [](ISIPoraPayload* p) { p->Release(); }};
  }
  void Add(Frame frame) {
    std::lock_guard<std::mutex> guard(lock_);
    frames_.push_back(std::move(frame));
    changed_.notify_all();
  }
  std::string name_;
  ISIPoraClient* client_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
  platform::Event authorized_{true, false};
};

std::string TrackerNotify(const std::string& name, bool connected, const std::string& status = "") {
  return "ViewClass=TrackerNotify\r\nTrackedName=" + name + "\r\nAvailability=" +
         (connected ? "connected" : "disconnected") + "\r\nStatusData=" + (status.empty() ? "no" : "yes") +
         "\r\n" + status;
}

class LocalHub : public ::testing::Test {
 protected:
  LocalHub() {
    MakeHubKey();
    port_ = FreeTcpPort();
    HubKey().WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(port_));
    HubKey().WriteDword("LSS Mode", 0);
    Child install(BinDir() / "zvLSS", {"install"});
    EXPECT_EQ(install.Wait(), 0);
    EXPECT_EQ(platform::StartService(kService), platform::ERROR_SUCCESS);
    ready_ = WaitUntil([] { return LastServerStatus().find("\nReadiness=200") != std::string::npos; }, 30000);
  }
  ~LocalHub() override { StopHubService(); }
  TempRoot root_;
  int port_ = 0;
  bool ready_ = false;
};

TEST_F(LocalHub, TwoClientsExchangeMessagesAndResponsesAndAnAbsentNameGets404) {
  ASSERT_TRUE(ready_) << LastServerStatus();
  Party alice("alice"), bob("bob");
  ASSERT_TRUE(alice.LogInAuthorized(port_));
  ASSERT_TRUE(bob.LogInAuthorized(port_));

  int cseq = alice.Message("bob", "Dial=200");
  Frame got;
  ASSERT_TRUE(bob.WaitFor([](const Frame& f) { return f.kind == "MESSAGE"; }, &got));
  EXPECT_EQ(got.from, "alice");
  EXPECT_EQ(got.payload, "Dial=200");
  bob.Respond("alice", 200, "Result=ok", got.cseq);
  ASSERT_TRUE(alice.WaitResponse(cseq, 200, &got));
  EXPECT_EQ(got.from, "bob");
  EXPECT_EQ(got.payload, "Result=ok");

  int lost = alice.Message("nobody", "anyone?");
  ASSERT_TRUE(alice.WaitResponse(lost, 404, &got));
  EXPECT_EQ(got.from, "zvLocalSipServer");
  // An event without a name is refused whoever it is for.
  int unnamed = alice.Subscribe("bob", "");
  EXPECT_TRUE(alice.WaitResponse(unnamed, 489));
}

TEST_F(LocalHub, PublicationReachesSubscribersAndALeavingPublisherEndsTheirSubscriptions) {
  ASSERT_TRUE(ready_) << LastServerStatus();
  Party controller("zvCallController"), first("desk1"), second("desk2");
  ASSERT_TRUE(controller.LogInAuthorized(port_));
  ASSERT_TRUE(first.LogInAuthorized(port_));
  ASSERT_TRUE(second.LogInAuthorized(port_));
  for (Party* desk : {&first, &second}) {
    int cseq = desk->Subscribe("zvCallController", "Call.Phone.x");
    ASSERT_TRUE(desk->WaitResponse(cseq, 200));
  }
  controller.Publish("Call.Phone.x", "ViewClass=CallState\r\n");
  for (Party* desk : {&first, &second}) EXPECT_TRUE(desk->WaitNotify("Call.Phone.x", "ViewClass=CallState\r\n"));

  controller.Leave();
  for (Party* desk : {&first, &second}) {
    EXPECT_TRUE(desk->WaitNotify("Subscription.State", "Event=Call.Phone.x\r\nSubscriptionState=terminated\r\n"));
  }
  // Its record is gone: it is absent to a MESSAGE, and its name can log in again.
  int cseq = first.Message("zvCallController", "Dial=1");
  EXPECT_TRUE(first.WaitResponse(cseq, 404));
  Party again("zvCallController");
  EXPECT_TRUE(again.LogInAuthorized(port_));
}

TEST_F(LocalHub, UnsubscribingFromTheHubsOwnNameEndsTheSubscription) {
  ASSERT_TRUE(ready_) << LastServerStatus();
  Party addin("addin"), desk("desk");
  ASSERT_TRUE(addin.LogInAuthorized(port_));
  ASSERT_TRUE(desk.LogInAuthorized(port_));
  ASSERT_TRUE(addin.WaitResponse(addin.Subscribe("zvLocalSipServer", "LineSelectedRequest"), 200));
  desk.Publish("LineSelectedRequest", "Line=1");
  ASSERT_TRUE(addin.WaitNotify("LineSelectedRequest", "Line=1"));
  ASSERT_TRUE(addin.WaitResponse(addin.Subscribe("zvLocalSipServer", "LineSelectedRequest", false), 200));
  desk.Publish("LineSelectedRequest", "Line=2");
  desk.Message("addin", "marker");  // after the publication, on the same connection
  ASSERT_TRUE(addin.WaitFor([](const Frame& f) { return f.kind == "MESSAGE" && f.payload == "marker"; }));
  EXPECT_EQ(addin.Count([](const Frame& f) { return f.kind == "NOTIFY" && f.payload == "Line=2"; }), 0);
}

TEST_F(LocalHub, AvailabilityFollowsTheLogInStatusAndLogOutOfAParty) {
  ASSERT_TRUE(ready_) << LastServerStatus();
  const std::string tracker = ZvAvailabilityTracker::kName;
  Party watcher("desk");
  ASSERT_TRUE(watcher.LogInAuthorized(port_));
  ASSERT_TRUE(watcher.WaitResponse(watcher.Subscribe(tracker, "Availability.zvCallController"), 200));
  EXPECT_TRUE(watcher.WaitNotify("Availability.zvCallController", TrackerNotify("zvCallController", false)));
  // Three pieces are not an availability event.
  EXPECT_TRUE(watcher.WaitResponse(watcher.Subscribe(tracker, "Availability.a.b"), 401));

  auto controller = std::make_unique<Party>("zvCallController");
  ASSERT_TRUE(controller->LogInAuthorized(port_));
  EXPECT_TRUE(watcher.WaitNotify("Availability.zvCallController", TrackerNotify("zvCallController", true)));
  // The tracker asks every authorized client for its status; the call controller publishes it.
  ASSERT_TRUE(controller->WaitFor([&](const Frame& f) {
    return f.kind == "SUBSCRIBE" && f.from == tracker && f.event == "Tracker.Tracked.Status";
  }));
  controller->Publish("Tracker.Tracked.Status", "ServerStatus=ready\r\n");
  EXPECT_TRUE(watcher.WaitNotify("Availability.zvCallController",
                                 TrackerNotify("zvCallController", true, "ServerStatus=ready\r\n")));
  controller.reset();
  EXPECT_TRUE(watcher.WaitFor([](const Frame& f) {
    return f.kind == "NOTIFY" && f.payload == TrackerNotify("zvCallController", false);
  }));
  EXPECT_EQ(watcher.Count([](const Frame& f) {
    return f.kind == "NOTIFY" && f.payload == TrackerNotify("zvCallController", false);
  }), 2);
}

TEST_F(LocalHub, AClientOfAnotherUserIsRefused) {
  ASSERT_TRUE(ready_) << LastServerStatus();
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
