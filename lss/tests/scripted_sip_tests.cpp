// The hub in normal mode on the scripted SIP back-end: the SIP side's records, waits and lock paths with a far
// end that answers by rule, and no network peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "lss/src/Configuration.h"
#include "lss/tests/test_server.h"
#include "testing/sip/ScriptedSipLibrary.h"

namespace {

using namespace hub_testing;
using sip_testing::Outcome;
using sip_testing::ScriptedSipLibrary;
using testing_support::TempRoot;
using testing_support::WaitUntil;

constexpr int kShortDialogWaitMs = 1500;

// A client of the hub that keeps what reaches it: MESSAGEs as "<sender> <cseq> <body>", answers as
// "<cseq> <status>".
class Party : public ISIPoraNetworkEventListener, public ISIPoraClientDataEventListener {
 public:
  explicit Party(const char* name) : client_(CreateSIPoraClient(name)) {
    client_->SetNetworkEventListener(this);
    client_->SetDataEventListener(this);
  }
  ~Party() override {
    client_->CloseConnection();
    client_->Release();
  }
  EnumSIPoraStatus LogIn(int port, const char* user) { return client_->ConnectTo("127.0.0.1", port, user, "pw"); }
  bool WaitAuthorized() { return WaitUntil([&] { return authorized_.load(); }, 10000); }
  int Message(const char* to, const std::string& text) {
    ISIPoraUserAgent* target = Target(to);
    ISIPoraPayload* payload = CreateSIPoraPayload(256);
    payload->SetData(text.c_str(), static_cast<int>(text.size()));
    int cseq = -1;
    EnumSIPoraStatus sent = Sender().SendSIPoraMessage(target, payload, &cseq, nullptr);
    payload->Release();
    target->Release();
    return sent == SIPORA_OK ? cseq : -1;
  }
  void Respond(const char* to, int status, int cseq) {
    ISIPoraUserAgent* target = Target(to);
    EXPECT_EQ(SIPORA_OK, Sender().SendSIPoraResponse(target, status, nullptr, cseq, nullptr));
    target->Release();
  }
  bool WaitFor(const std::string& line, int timeoutMs = 10000) {
    return WaitUntil([&] {
      std::lock_guard<std::mutex> guard(lock_);
      return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }, timeoutMs);
  }
  bool WaitAnswer(int cseq, int status, int timeoutMs = 10000) {
    return WaitFor(std::to_string(cseq) + " " + std::to_string(status), timeoutMs);
  }
  // The CSeq of the MESSAGE from sender with body once it has come; -1 when it does not come.
  int WaitMessage(const std::string& sender, const std::string& body) {
    int cseq = -1;
    WaitUntil([&] {
      std::lock_guard<std::mutex> guard(lock_);
      for (const std::string& line : lines_) {
        size_t space = line.find(' ', sender.size() + 1);
        if (line.rfind(sender + " ", 0) == 0 && space != std::string::npos && line.substr(space + 1) == body) {
          cseq = std::stoi(line.substr(sender.size() + 1));
        }
      }
      return cseq >= 0;
    });
    return cseq;
  }
  size_t MessageCount(const std::string& sender) {
    std::lock_guard<std::mutex> guard(lock_);
    return std::count_if(lines_.begin(), lines_.end(),
                         [&](const std::string& line) { return line.rfind(sender + " ", 0) == 0; });
  }

  void OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) override {
    std::string body = payload && payload->GetData() ? std::string(payload->GetData(), payload->GetSize()) : "";
    Keep(std::string(from && from->GetName() ? from->GetName() : "") + " " + std::to_string(cseq) + " " + body);
  }
  void OnResponse(ISIPoraUserAgent*, ISIPoraUserAgent*, int status, ISIPoraPayload*, int cseq) override {
    Keep(std::to_string(cseq) + " " + std::to_string(status));
  }
  void OnNotification(ISIPoraUserAgent*, ISIPoraEvent*, ISIPoraPayload*, int) override {}
  bool OnSubscription(ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) override { return false; }
  bool OnUnsubscription(ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) override { return false; }
  void OnConnected() override { authorized_ = true; }
  void OnDisconnected() override {}
  void OnDisconnectedClient(ISIPoraUserAgent*) override {}
  void OnAccepted(ISIPoraUserAgent*) override {}
  int OnAuthorization(ISIPoraUserAgent*, const char*, const char*) override { return 0; }
  void OnError(EnumSIPoraStatus, ISIPoraPayload*) override {}

 private:
  static ISIPoraUserAgent* Target(const char* name) {
    ISIPoraUserAgent* target = CreateSIPoraUserAgent();
    target->SetName(name);
    return target;
  }
  ISIPora& Sender() { return *dynamic_cast<ISIPora*>(client_); }
  void Keep(std::string line) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(std::move(line));
  }
  ISIPoraClient* client_;
  std::atomic<bool> authorized_{false};
  std::mutex lock_;
  std::vector<std::string> lines_;
};

class ScriptedSipHub : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeHubKey();
    LoadConfiguration();
    auto& config = TheConfiguration();
    config.SetIntProperty("LSS Mode", 1);
    config.SetStringProperty("System Domain", "far.end.test");
    config.SetStringProperty("System Registrar URI", "sip:registrar.far.end.test");
    // Another program may take the port between its choice and the start: then another one.
    for (int attempt = 0; attempt < 5 && !(server_ && server_->IsStarted()); ++attempt) {
      port_ = FreeTcpPort();
      config.SetIntProperty("LSS Listening TCP Port", port_);
      server_ = std::make_unique<TestServer>(sip_, kShortDialogWaitMs);
      server_->StartServer();
    }
    ASSERT_TRUE(server_->IsStarted());
    ASSERT_TRUE(WaitUntil([&] { return server_->GetRecoveryTask()->IsReadyForClients(); }, 15000));
  }
  void TearDown() override {
    if (server_) server_->StopServer();
    server_.reset();
  }
  void Admit(Party& party, const char* user) {
    ASSERT_EQ(party.LogIn(port_, user), SIPORA_OK);
    ASSERT_TRUE(party.WaitAuthorized());
  }
  // A dialog that bob opens with alice, once the hub holds it as incoming.
  std::string BobCallsAlice() {
    size_t before = server_->IncomingDialogCount();
    std::string callId = sip_.OpenDialog("alice", "bob");
    EXPECT_FALSE(callId.empty());
    EXPECT_TRUE(WaitUntil([&] { return server_->IncomingDialogCount() == before + 1; }));
    return callId;
  }

  TempRoot root_;
  ScriptedSipLibrary sip_;  // outlives the hub
  std::unique_ptr<TestServer> server_;
  int port_ = 0;
};

struct MessageCase {
  const char* name;
  Outcome delivery;
  int answer;
};

class ScriptedSipHubMessages : public ScriptedSipHub, public ::testing::WithParamInterface<MessageCase> {};

// Both MESSAGEs travel in the one dialog the first opened; each is answered as the far end took it.
TEST_P(ScriptedSipHubMessages, ClientsMessagesToARemotePartyShareOneDialog) {
  sip_.SetMessageOutcome(GetParam().delivery);
  Party alice("zvToolbar");
  Admit(alice, "alice");
  int first = alice.Message("bob", "one");
  int second = alice.Message("bob", "two");
  EXPECT_TRUE(alice.WaitAnswer(first, GetParam().answer));
  EXPECT_TRUE(alice.WaitAnswer(second, GetParam().answer));
  std::vector<std::string> requests = sip_.Requests();
  EXPECT_EQ(1u, sip_.CountRequests("REGISTER alice")) << ::testing::PrintToString(requests);
  EXPECT_EQ(1u, sip_.CountRequests("INVITE alice bob")) << ::testing::PrintToString(requests);
  EXPECT_EQ(1u, sip_.CountRequests("MESSAGE alice bob one")) << ::testing::PrintToString(requests);
  EXPECT_EQ(1u, sip_.CountRequests("MESSAGE alice bob two")) << ::testing::PrintToString(requests);
}

INSTANTIATE_TEST_SUITE_P(Delivery, ScriptedSipHubMessages,
                         ::testing::Values(MessageCase{"Accepted", Outcome::kAccept, 200},
                                           MessageCase{"Refused", Outcome::kRefuse, 408}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  Outcome dialog;
  int minimumMs;  // how long the answer may not come
};

class ScriptedSipHubRefusals : public ScriptedSipHub, public ::testing::WithParamInterface<RefusalCase> {};

// A dialog the far end refuses, or never answers within the wait, fails the MESSAGE with 408; nothing is sent.
TEST_P(ScriptedSipHubRefusals, MessageWhoseDialogFailsIsAnswered408) {
  sip_.SetDialogOutcome("bob", GetParam().dialog);
  Party alice("zvToolbar");
  Admit(alice, "alice");
  auto sent = std::chrono::steady_clock::now();
  int cseq = alice.Message("bob", "hello");
  ASSERT_TRUE(alice.WaitAnswer(cseq, 408, kShortDialogWaitMs + 8000));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(GetParam().minimumMs));
  EXPECT_EQ(1u, sip_.CountRequests("INVITE alice bob"));
  EXPECT_EQ(0u, sip_.CountRequests("MESSAGE alice bob"));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, ScriptedSipHubRefusals,
                         ::testing::Values(RefusalCase{"Refused", Outcome::kRefuse, 0},
                                           RefusalCase{"Unanswered", Outcome::kSilent, kShortDialogWaitMs}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each client of the called user gets its own copy; the first to answer takes the dialog and alone gets what
// follows in it.
TEST_F(ScriptedSipHub, IncomingDialogIsForkedToEveryClientOfTheUser) {
  Party toolbar("zvToolbar");
  Party controller("zvCallController");
  Admit(toolbar, "alice");
  Admit(controller, "alice");
  std::string call = BobCallsAlice();
  ASSERT_TRUE(sip_.SendMessage(call, "hi"));
  int toolbarCSeq = toolbar.WaitMessage("bob", "hi");
  int controllerCSeq = controller.WaitMessage("bob", "hi");
  EXPECT_EQ((std::set<int>{1, 2}), (std::set<int>{toolbarCSeq, controllerCSeq}));
  controller.Respond("bob", 200, controllerCSeq);
  EXPECT_TRUE(WaitUntil([&] { return server_->IncomingDialogCount() == 0; }));
  ASSERT_TRUE(sip_.SendMessage(call, "more"));
  EXPECT_EQ(3, controller.WaitMessage("bob", "more"));
  EXPECT_EQ(1u, toolbar.MessageCount("bob"));
  // The other copy times out and leaves the taken dialog alone.
  EXPECT_TRUE(WaitUntil([&] { return server_->ForkCount() == 0; }));
  EXPECT_FALSE(sip_.DialogEnded(call));
}

// A client holds one dialog of bob's; the copies of bob's second dialog never reuse a CSeq of the first, so the
// client's answer in its own dialog never takes the second one over.
TEST_F(ScriptedSipHub, SecondDialogOfACallerNeverReusesACSeqOfATakenOne) {
  Party alice("zvToolbar");
  Admit(alice, "alice");
  std::string first = BobCallsAlice();
  ASSERT_TRUE(sip_.SendMessage(first, "one"));
  int taking = alice.WaitMessage("bob", "one");
  alice.Respond("bob", 200, taking);
  ASSERT_TRUE(WaitUntil([&] { return server_->IncomingDialogCount() == 0; }));
  std::string second = BobCallsAlice();
  ASSERT_TRUE(sip_.SendMessage(second, "two"));
  int copy = alice.WaitMessage("bob", "two");
  ASSERT_TRUE(sip_.SendMessage(first, "three"));
  int inTaken = alice.WaitMessage("bob", "three");
  EXPECT_EQ(3u, (std::set<int>{taking, copy, inTaken}).size()) << taking << " " << copy << " " << inTaken;
  alice.Respond("bob", 200, inTaken);
  // A MESSAGE and its answer after the answer: the hub has handled that by then.
  int probe = alice.Message("bob", "probe");
  EXPECT_TRUE(alice.WaitAnswer(probe, 200));
  EXPECT_EQ(1u, server_->IncomingDialogCount());
}

}  // namespace
