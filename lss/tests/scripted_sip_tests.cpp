// The hub in normal mode on the scripted SIP back-end: the SIP side's records, waits and lock paths with a far
// end that answers by rule, and no network peer.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lss/src/Configuration.h"
#include "lss/src/SipLibrary.h"
#include "lss/tests/test_server.h"
#include "testing/hub/HubParty.h"
#include "testing/sip/ScriptedSipLibrary.h"

namespace {

using namespace hub_testing;
using sip_testing::Outcome;
using sip_testing::ScriptedSipLibrary;
using testing_support::TempRoot;
using testing_support::WaitUntil;

constexpr int kShortDialogWaitMs = 1500;

// The hub's clients send their texts as they are, without a NUL, and turn every subscription down.
PartyOptions ClientOptions() {
  PartyOptions options;
  options.sendNul = false;
  options.rules.acceptSubscribe = false;
  options.rules.acceptUnsubscribe = false;
  return options;
}

FramePredicate IsMessageFrom(const std::string& sender) {
  return [sender](const Frame& f) { return f.kind == FrameKind::kMessage && f.from == sender; };
}

// The CSeq of the MESSAGE from sender with body once it has come; -1 when it does not come.
int WaitMessage(HubParty& party, const std::string& sender, const std::string& body) {
  FramePredicate from = IsMessageFrom(sender);
  Frame message;
  return party.WaitFor([&](const Frame& f) { return from(f) && f.bytes == body; }, &message) ? message.cseq : -1;
}

void Respond(HubParty& party, const char* to, int status, int cseq) {
  EXPECT_EQ(SIPORA_OK, party.Respond(to, status, cseq).status);
}

class ScriptedSipHub : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeHubKey();
    LoadConfiguration();
    auto& config = TheConfiguration();
    config.SetIntProperty("LSS Mode", 1);
    config.SetStringProperty("System Domain", "far.end.test");
    config.SetStringProperty("System Registrar URI", "sip:registrar.far.end.test");
    server_ = std::make_unique<TestServer>(sip_, kShortDialogWaitMs);
    port_ = StartListening(*server_);
    ASSERT_TRUE(server_->IsStarted());
    ASSERT_TRUE(WaitUntil([&] { return server_->GetRecoveryTask()->IsReadyForClients(); }, 15000));
  }
  void TearDown() override {
    if (server_) server_->StopServer();
    server_.reset();
  }
  void Admit(HubParty& party, const char* user) {
    ASSERT_EQ(party.LogIn("127.0.0.1", port_, user, "pw"), SIPORA_OK);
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
  HubParty alice("zvToolbar", ClientOptions());
  Admit(alice, "alice");
  int first = alice.Message("bob", "one").cseq;
  int second = alice.Message("bob", "two").cseq;
  EXPECT_TRUE(alice.WaitResponse(first, GetParam().answer));
  EXPECT_TRUE(alice.WaitResponse(second, GetParam().answer));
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
  HubParty alice("zvToolbar", ClientOptions());
  Admit(alice, "alice");
  auto sent = std::chrono::steady_clock::now();
  int cseq = alice.Message("bob", "hello").cseq;
  ASSERT_TRUE(alice.WaitResponse(cseq, 408, nullptr, kShortDialogWaitMs + 8000));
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
  HubParty toolbar("zvToolbar", ClientOptions());
  HubParty controller("zvCallController", ClientOptions());
  Admit(toolbar, "alice");
  Admit(controller, "alice");
  std::string call = BobCallsAlice();
  ASSERT_TRUE(sip_.SendMessage(call, "hi"));
  int toolbarCSeq = WaitMessage(toolbar, "bob", "hi");
  int controllerCSeq = WaitMessage(controller, "bob", "hi");
  EXPECT_EQ((std::set<int>{1, 2}), (std::set<int>{toolbarCSeq, controllerCSeq}));
  Respond(controller, "bob", 200, controllerCSeq);
  EXPECT_TRUE(WaitUntil([&] { return server_->IncomingDialogCount() == 0; }));
  ASSERT_TRUE(sip_.SendMessage(call, "more"));
  EXPECT_EQ(3, WaitMessage(controller, "bob", "more"));
  EXPECT_EQ(1u, toolbar.Count(IsMessageFrom("bob")));
  // The other copy times out and leaves the taken dialog alone.
  EXPECT_TRUE(WaitUntil([&] { return server_->ForkCount() == 0; }));
  EXPECT_FALSE(sip_.DialogEnded(call));
}

// A client that answers its copy the moment it comes takes the dialog, however soon its answer reaches the hub
// after the copy left: an answer lost there would leave the dialog to time out and end with BYE. The far end's
// callbacks, which send the copies, run at idle priority on the process's one CPU, so every copy is answered
// before the callback that sent it goes on.
TEST_F(ScriptedSipHub, AnswerThatComesAtOnceTakesTheDialog) {
  constexpr int kCalls = 2;
  PartyOptions options = ClientOptions();
  options.rules.answerMessages = 200;
  HubParty alice("zvToolbar", options);
  Admit(alice, "alice");
  std::vector<std::string> calls;
  for (int i = 0; i < kCalls; ++i) calls.push_back(BobCallsAlice());
  testing_support::OneCpu oneCpu;
  ASSERT_TRUE(oneCpu.ok());
  ASSERT_TRUE(sip_.RunCallbacksAtIdlePriority());
  for (int i = 0; i < kCalls; ++i) ASSERT_TRUE(sip_.SendMessage(calls[i], "call " + std::to_string(i)));
  // At idle priority the far end runs only while the CPU has nothing else to do: on a busy machine that takes
  // a while.
  ASSERT_TRUE(alice.WaitCount(IsMessageFrom("bob"), kCalls, 30000));
  sip_.RunCallbacksAtNormalPriority();
  // Each fork ends with its one answer, or with the time-out of its copy.
  ASSERT_TRUE(WaitUntil([&] { return server_->IncomingDialogCount() == 0 && server_->ForkCount() == 0; }, 20000));
  for (int i = 0; i < kCalls; ++i) EXPECT_FALSE(sip_.DialogEnded(calls[i])) << "call " << i;
  EXPECT_EQ(0u, sip_.CountRequests("BYE alice bob"));
}

// A client holds one dialog of bob's; the copies of bob's second dialog never reuse a CSeq of the first, so the
// client's answer in its own dialog never takes the second one over.
TEST_F(ScriptedSipHub, SecondDialogOfACallerNeverReusesACSeqOfATakenOne) {
  HubParty alice("zvToolbar", ClientOptions());
  Admit(alice, "alice");
  std::string first = BobCallsAlice();
  ASSERT_TRUE(sip_.SendMessage(first, "one"));
  int taking = WaitMessage(alice, "bob", "one");
  Respond(alice, "bob", 200, taking);
  ASSERT_TRUE(WaitUntil([&] { return server_->IncomingDialogCount() == 0; }));
  std::string second = BobCallsAlice();
  ASSERT_TRUE(sip_.SendMessage(second, "two"));
  int copy = WaitMessage(alice, "bob", "two");
  ASSERT_TRUE(sip_.SendMessage(first, "three"));
  int inTaken = WaitMessage(alice, "bob", "three");
  EXPECT_EQ(3u, (std::set<int>{taking, copy, inTaken}).size()) << taking << " " << copy << " " << inTaken;
  Respond(alice, "bob", 200, inTaken);
  // A MESSAGE and its answer after the answer: the hub has handled that by then.
  int probe = alice.Message("bob", "probe").cseq;
  EXPECT_TRUE(alice.WaitResponse(probe, 200));
  EXPECT_EQ(1u, server_->IncomingDialogCount());
}

struct PortCase {
  const char* name;
  int taken;  // how many free-looking ports from the first free one on are bound by another program meanwhile
};

class ScriptedSipHubPorts : public ScriptedSipHub, public ::testing::WithParamInterface<PortCase> {};

// A port bound by another program between the hub's look and its agent's start costs the agent that port, not
// the user's log-in: the agent starts on the next free port, which the status record shows. Only when every
// try meets a taken port does the log-in fail, and then nothing is registered.
TEST_P(ScriptedSipHubPorts, AgentStartsOnTheNextFreePortWhenItsPortIsTakenMeanwhile) {
  std::set<int> inUse;
  for (const auto& [user, port] : sip_.StartedPorts()) inUse.insert(port);
  int configured = 5060;
  GetConfigInt("LSS SIP UDP port", configured);
  auto freeFrom = [&](int port) {
    while (inUse.count(port)) ++port;
    return port;
  };
  int first = freeFrom(configured);
  for (int i = 0; i < GetParam().taken; ++i) sip_.TakePortAtBind(first + i);
  HubParty alice("zvToolbar", ClientOptions());
  ASSERT_EQ(alice.LogIn("127.0.0.1", port_, "alice", "pw"), SIPORA_OK);
  if (GetParam().taken >= kAgentStartTries) {
    EXPECT_TRUE(alice.WaitEnded());
    EXPECT_FALSE(alice.Authorized());
    EXPECT_EQ(0u, sip_.CountRequests("REGISTER alice"));
    return;
  }
  ASSERT_TRUE(alice.WaitAuthorized());
  int expected = freeFrom(first + GetParam().taken);
  EXPECT_EQ(expected, sip_.StartedPorts()["alice"]);
  EXPECT_EQ(1u, sip_.CountRequests("REGISTER alice"));
  EXPECT_NE(std::string::npos, LastServerStatus().find("alice@" + std::to_string(expected) + ";"))
      << LastServerStatus();
}

INSTANTIATE_TEST_SUITE_P(Taken, ScriptedSipHubPorts,
                         ::testing::Values(PortCase{"None", 0}, PortCase{"First", 1}, PortCase{"Three", 3},
                                           PortCase{"EveryTry", kAgentStartTries}),
                         [](const auto& info) { return std::string(info.param.name); });

// Users logging in at once each get an agent on a port of its own, though their ports are picked before any of
// their agents has started.
TEST_F(ScriptedSipHub, UsersLoggingInAtOnceGetAgentsOnPortsOfTheirOwn) {
  HubParty alice("c1", ClientOptions()), bob("c2", ClientOptions()), carol("c3", ClientOptions());
  for (auto [client, user] : {std::pair{&alice, "alice"}, {&bob, "bob"}, {&carol, "carol"}}) {
    ASSERT_EQ(client->LogIn("127.0.0.1", port_, user, "pw"), SIPORA_OK) << user;
  }
  for (HubParty* client : {&alice, &bob, &carol}) EXPECT_TRUE(client->WaitAuthorized()) << client->Name();
  std::map<std::string, int> ports = sip_.StartedPorts();
  std::set<int> distinct;
  for (const char* user : {"alice", "bob", "carol"}) {
    ASSERT_EQ(1u, ports.count(user)) << user;
    distinct.insert(ports[user]);
  }
  EXPECT_EQ(3u, distinct.size()) << ::testing::PrintToString(ports);
}

}  // namespace
