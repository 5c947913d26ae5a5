// The hub in normal mode against a private kamailio registrar: a SIP user's clients are answered AUTHORIZED
// once the registrar accepts the user, rejected when it refuses the credentials, and the user's agent goes
// with its last client.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lss/src/Configuration.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/tests/SipPeers.h"
#include "lss/tests/test_server.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace hub_testing;
using testing_support::TempRoot;
using testing_support::WaitUntil;

// A program of a SIP user logged in to the hub: it takes dialog frames, sends its texts as they are (the bodies
// of SIP requests), refuses subscriptions and waits as long as the SIP side may take.
struct HubClient : HubParty {
  explicit HubClient(const char* name)
      : HubParty(name, {.dialogs = true, .sendNul = false, .waitMs = 20000,
                        .rules = {.acceptSubscribe = false, .acceptUnsubscribe = false}}) {}
  // The connection ends before this part of the party goes, so that no callback meets it half destroyed.
  ~HubClient() override { Leave(); }
};

// The RESPONSEs the client got, each as "<cseq> <status>".
std::vector<std::string> Responses(HubParty& client) {
  std::vector<std::string> lines;
  for (const Frame& f : client.Frames(IsKind(FrameKind::kResponse))) {
    lines.push_back(std::to_string(f.cseq) + " " + std::to_string(f.status));
  }
  return lines;
}

// The MESSAGEs the client got, each as "<sender> <cseq> <body>".
std::vector<std::string> Messages(HubParty& client) {
  std::vector<std::string> lines;
  for (const Frame& f : client.Frames(IsKind(FrameKind::kMessage))) {
    lines.push_back(f.from + " " + std::to_string(f.cseq) + " " + f.bytes);
  }
  return lines;
}

// The payloads of the client's NOTIFYs of the event.
std::vector<std::string> Notifies(HubParty& client, const std::string& event) {
  std::vector<std::string> bodies;
  auto of = [&](const Frame& f) { return f.kind == FrameKind::kNotify && f.event == event; };
  for (const Frame& f : client.Frames(of)) bodies.push_back(f.bytes);
  return bodies;
}

// The frames of the client's own dialogs, each as "<type> <dialog id>".
std::vector<std::string> DialogFrames(HubParty& client) {
  static const std::pair<FrameKind, const char*> kTypes[] = {
      {FrameKind::kExMessage, "MESSAGE"},         {FrameKind::kExInvite, "INVITE"}, {FrameKind::kExBye, "BYE"},
      {FrameKind::kExEstablished, "ESTABLISHED"}, {FrameKind::kExTerminated, "TERMINATED"}};
  std::vector<std::string> lines;
  for (const Frame& f : client.Frames()) {
    for (const auto& [kind, type] : kTypes) {
      if (f.kind == kind) lines.push_back(std::string(type) + " " + f.dialog);
    }
  }
  return lines;
}

class SipHub : public ::testing::Test {
 protected:
  void SetUp() override {
    registrar_ = std::make_unique<zvsip_test::Registrar>(root_.path(), "secret");
    if (!registrar_->Started()) GTEST_SKIP() << "kamailio cannot run here: " << registrar_->Failure();
    StartHub("127.0.0.1:" + std::to_string(registrar_->Port()));
  }
  // The hub, with its SIP users in domain (where their MESSAGEs go).
  void StartHub(const std::string& domain) {
    if (server_) server_->StopServer();
    MakeHubKey();
    LoadConfiguration();
    auto& config = TheConfiguration();
    config.SetIntProperty("LSS Mode", 1);
    config.SetIntProperty("LSS SIP UDP port", zvsip_test::FreeUdpPort());
    config.SetStringProperty("System Domain", domain);
    config.SetStringProperty("System Registrar URI", registrar_->Uri());
    config.SetStringProperty("System Registrar Authentication Realm", "zvtest");
    server_ = std::make_unique<TestServer>();
    port_ = StartListening(*server_);
    ASSERT_NE(port_, 0) << "the hub could not listen";
    ASSERT_TRUE(WaitUntil([&] { return server_->GetRecoveryTask()->IsReadyForClients(); }));
  }
  void TearDown() override {
    if (server_) server_->StopServer();
  }
  EnumSIPoraStatus LogIn(HubClient& client, const char* user, const char* password) {
    return client.LogIn("127.0.0.1", port_, user, password);
  }
  // sipp's files go in a folder of the test's own root: a second root would change the process's environment
  // while the hub's threads read it.
  std::filesystem::path SippDir() {
    std::filesystem::path folder = root_.path() / "sipp";
    std::filesystem::create_directories(folder);
    return folder;
  }
  TempRoot root_;
  std::unique_ptr<zvsip_test::Registrar> registrar_;
  std::unique_ptr<TestServer> server_;
  int port_ = 0;
};

struct RegistrationCase {
  const char* name;
  const char* password;
  bool authorized;
};

class SipHubRegistration : public SipHub, public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(SipHubRegistration, RegistrarDecidesTheClientsVerdict) {
  HubClient first("zvToolbar");
  ASSERT_EQ(LogIn(first, "alice", GetParam().password), SIPORA_OK);
  ASSERT_TRUE(WaitUntil([&] { return first.Authorized() || first.Ended(); }, 20000));
  EXPECT_EQ(first.Authorized(), GetParam().authorized);
  if (GetParam().authorized) {
    // A second client of the user shares the registered agent; one with another password is refused.
    HubClient second("zvCallController");
    ASSERT_EQ(LogIn(second, "alice", GetParam().password), SIPORA_OK);
    EXPECT_TRUE(WaitUntil([&] { return second.Authorized(); }));
    HubClient intruder("zvOther");
    EXPECT_EQ(LogIn(intruder, "alice", "guess"), SIPORA_AUTHENTICATION_FAILED);
    EXPECT_TRUE(server_->HasUserAgents());
  } else {
    EXPECT_EQ(first.LastError(), SIPORA_AUTHENTICATION_FAILED);
    EXPECT_FALSE(first.Client()->IsConnected());
  }
  first.Leave();
  // The agent goes with the user's last client, and the next log-in registers afresh.
  EXPECT_TRUE(WaitUntil([&] { return !server_->HasUserAgents(); }, 20000));
  HubClient again("zvToolbar");
  ASSERT_EQ(LogIn(again, "alice", "secret"), SIPORA_OK);
  EXPECT_TRUE(WaitUntil([&] { return again.Authorized(); }, 20000));
}

INSTANTIATE_TEST_SUITE_P(Credentials, SipHubRegistration,
                         ::testing::Values(RegistrationCase{"Accepted", "secret", true},
                                           RegistrationCase{"Refused", "wrong", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SipHub, AtMostThreeSipUsersHaveAnAgent) {
  HubClient alice("c1"), bob("c2"), carol("c3"), dave("c4");
  for (auto [client, user] : {std::pair{&alice, "alice"}, {&bob, "bob"}, {&carol, "carol"}}) {
    ASSERT_EQ(LogIn(*client, user, "secret"), SIPORA_OK) << user;
  }
  EXPECT_EQ(LogIn(dave, "dave", "secret"), SIPORA_INTERNAL_SERVER_ERROR);
  for (HubClient* client : {&alice, &bob, &carol}) {
    EXPECT_TRUE(WaitUntil([&] { return client->Authorized(); }, 20000));
  }
}

TEST_F(SipHub, EndedRegistrationDisconnectsTheUsersClients) {
  // Registrations of at most 2 seconds: the refresh comes soon.
  int port = registrar_->Port();
  registrar_.reset();
  registrar_ = std::make_unique<zvsip_test::Registrar>(root_.path(), "secret", 2, port);
  ASSERT_TRUE(registrar_->Started()) << registrar_->Failure();
  HubClient first("zvToolbar"), second("zvCallController");
  for (HubClient* client : {&first, &second}) {
    ASSERT_EQ(LogIn(*client, "alice", "secret"), SIPORA_OK);
    ASSERT_TRUE(WaitUntil([&] { return client->Authorized(); }, 20000));
  }
  // The registrar comes back with another password: the refresh is refused and the registration ends.
  registrar_.reset();
  registrar_ = std::make_unique<zvsip_test::Registrar>(root_.path(), "changed", 2, port);
  ASSERT_TRUE(registrar_->Started()) << registrar_->Failure();
  EXPECT_TRUE(WaitUntil([&] { return first.Ended() && second.Ended(); }, 20000));
  EXPECT_TRUE(WaitUntil([&] { return !server_->HasUserAgents(); }, 20000));
  // The next log-in registers afresh, and the registrar now refuses the old password.
  HubClient again("zvToolbar");
  ASSERT_EQ(LogIn(again, "alice", "secret"), SIPORA_OK);
  EXPECT_TRUE(WaitUntil([&] { return again.Ended(); }, 20000));
  EXPECT_EQ(again.LastError(), SIPORA_AUTHENTICATION_FAILED);
}

// The remote party of the MESSAGE tests: sipp takes the dialog and each MESSAGE in it, then the BYE.
std::string Callee(int messages) {
  std::string ok200 =
      "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n[last_CSeq:]\n"
      "Content-Length: 0\n\n]]></send>\n";
  std::string steps =
      "<recv request=\"INVITE\"/>\n"
      "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]c[call_number]\n"
      "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\nContent-Length: 0\n\n"
      "]]></send>\n<recv request=\"ACK\"/>\n";
  for (int i = 0; i < messages; ++i) steps += "<recv request=\"MESSAGE\"/>\n" + ok200;
  steps += "<recv request=\"BYE\"/>\n" + ok200;
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"callee\">\n" + steps + "</scenario>\n";
}

TEST_F(SipHub, MessagesToARemotePartyShareOneDialogAndAreAnswered) {
  std::filesystem::path sippDir = SippDir();
  zvsip_test::Sipp bob(sippDir, Callee(2));
  StartHub("127.0.0.1:" + std::to_string(bob.Port()));
  HubClient alice("zvToolbar");
  ASSERT_EQ(LogIn(alice, "alice", "secret"), SIPORA_OK);
  ASSERT_TRUE(WaitUntil([&] { return alice.Authorized(); }, 20000));
  // The second MESSAGE waits for the dialog that the first one opens, and travels in it.
  int first = alice.Message("bob", "hello").cseq;
  int second = alice.Message("bob", "again").cseq;
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_TRUE(alice.WaitResponse(first, 200)) << ::testing::PrintToString(Responses(alice));
  EXPECT_TRUE(alice.WaitResponse(second, 200)) << ::testing::PrintToString(Responses(alice));
  // The user's agent goes with the client and ends the dialog: sipp saw one INVITE, two MESSAGEs, one BYE.
  alice.Leave();
  EXPECT_EQ(0, bob.Wait(20000)) << testing_support::ReadFile(sippDir / "errors.log");
  EXPECT_EQ(Responses(alice).size(), 2u);
}

TEST_F(SipHub, MessageWhoseDialogIsRefusedOrWithoutAgentIsAnswered) {
  // The registrar answers the INVITE 404: the MESSAGE is answered 408.
  HubClient alice("zvToolbar");
  ASSERT_EQ(LogIn(alice, "alice", "secret"), SIPORA_OK);
  ASSERT_TRUE(WaitUntil([&] { return alice.Authorized(); }, 20000));
  int refused = alice.Message("bob", "hello").cseq;
  EXPECT_TRUE(alice.WaitResponse(refused, 408)) << ::testing::PrintToString(Responses(alice));
  // A locally registering client has no SIP agent: 404 rather than silence.
  TheConfiguration().SetStringProperty("Locally Registering Names", "zvCallController");
  HubClient local("zvCallController");
  ASSERT_EQ(LogIn(local, "zvCallController", ""), SIPORA_OK);
  ASSERT_TRUE(WaitUntil([&] { return local.Authorized(); }));
  int orphan = local.Message("bob", "hello").cseq;
  EXPECT_TRUE(local.WaitResponse(orphan, 404)) << ::testing::PrintToString(Responses(local));
}

// ---- a client's own dialogs: EX_INVITE, EX_MESSAGE, EX_BYE ----

enum class DialogRequest { kInvite, kMessage, kBye };

// Sends a dialog request for session to the named party and gives its cseq.
int SendDialogRequest(HubClient& client, DialogRequest kind, const char* session, const char* to) {
  switch (kind) {
    case DialogRequest::kInvite: return client.Invite(session, to).cseq;
    case DialogRequest::kBye: return client.Bye(session, to).cseq;
    case DialogRequest::kMessage: return client.ExMessage(session, to, "in the dialog").cseq;
  }
  return -1;
}

bool HasFrame(HubClient& client, const std::string& frame) {
  return WaitUntil([&] {
    auto all = DialogFrames(client);
    return std::find(all.begin(), all.end(), frame) != all.end();
  }, 20000);
}

TEST_F(SipHub, ClientOpensSendsInAndClosesItsOwnDialog) {
  std::filesystem::path sippDir = SippDir();
  zvsip_test::Sipp bob(sippDir, Callee(1));
  StartHub("127.0.0.1:" + std::to_string(bob.Port()));
  HubClient alice("zvToolbar");
  HubClient other("zvCallController");  // another client of the same SIP user
  for (HubClient* client : {&alice, &other}) {
    ASSERT_EQ(LogIn(*client, "alice", "secret"), SIPORA_OK);
    ASSERT_TRUE(WaitUntil([&] { return client->Authorized(); }, 20000));
  }
  int open = SendDialogRequest(alice, DialogRequest::kInvite, "s1", "bob");
  EXPECT_TRUE(alice.WaitResponse(open, 200)) << ::testing::PrintToString(Responses(alice));
  EXPECT_TRUE(HasFrame(alice, "ESTABLISHED s1")) << ::testing::PrintToString(DialogFrames(alice));
  struct Case {
    HubClient* client;
    DialogRequest kind;
    const char* session;
    int status;
  } cases[] = {
      {&alice, DialogRequest::kInvite, "s1", 409},   // the session is open
      {&other, DialogRequest::kInvite, "s1", 409},   // whoever asks
      {&other, DialogRequest::kMessage, "s1", 404},  // another client's session
      {&other, DialogRequest::kBye, "s1", 404},
      {&alice, DialogRequest::kMessage, "s9", 404},  // nobody opened it
      {&alice, DialogRequest::kBye, "s9", 404},
      {&alice, DialogRequest::kMessage, "s1", 200},  // the one MESSAGE bob sees
  };
  for (const Case& c : cases) {
    int cseq = SendDialogRequest(*c.client, c.kind, c.session, "bob");
    EXPECT_TRUE(c.client->WaitResponse(cseq, c.status))
        << static_cast<int>(c.kind) << " " << c.session << ": "
        << ::testing::PrintToString(Responses(*c.client));
  }
  int close = SendDialogRequest(alice, DialogRequest::kBye, "s1", "bob");
  EXPECT_TRUE(alice.WaitResponse(close, 200)) << ::testing::PrintToString(Responses(alice));
  EXPECT_TRUE(HasFrame(alice, "TERMINATED s1")) << ::testing::PrintToString(DialogFrames(alice));
  EXPECT_TRUE(DialogFrames(other).empty());
  EXPECT_EQ(0, bob.Wait(20000)) << testing_support::ReadFile(sippDir / "errors.log");
}

TEST_F(SipHub, RefusedDialogOfAClientIsAnswered408) {
  // The registrar answers the INVITE 404.
  HubClient alice("zvToolbar");
  ASSERT_EQ(LogIn(alice, "alice", "secret"), SIPORA_OK);
  ASSERT_TRUE(WaitUntil([&] { return alice.Authorized(); }, 20000));
  int refused = SendDialogRequest(alice, DialogRequest::kInvite, "r1", "bob");
  EXPECT_TRUE(alice.WaitResponse(refused, 408)) << ::testing::PrintToString(Responses(alice));
  int bye = SendDialogRequest(alice, DialogRequest::kBye, "r1", "bob");
  EXPECT_TRUE(alice.WaitResponse(bye, 404)) << ::testing::PrintToString(Responses(alice));
  EXPECT_TRUE(DialogFrames(alice).empty());
}

// A remote party calls a local user: sipp, as bob of the hub's domain, INVITEs alice's agent and sends MESSAGEs
// in the dialog, which the hub forks to alice's clients until one of them answers.
class SipHubIncoming : public SipHub {
 protected:
  void SetUp() override {
    SipHub::SetUp();
    if (IsSkipped()) return;
    sippDir_ = SippDir();
  }
  // Logs the client in and waits until it is authorized.
  void Admit(HubClient& client, const char* user) {
    ASSERT_EQ(LogIn(client, user, "secret"), SIPORA_OK);
    ASSERT_TRUE(WaitUntil([&] { return client.Authorized(); }, 20000));
  }
  // Where alice's agent listens, as the hub's status record tells.
  std::string AliceAddress() {
    std::string status = LastServerStatus();
    size_t at = status.find("alice@");
    if (at == std::string::npos) return "";
    return zvsip_test::AgentAddress() + ":" + std::to_string(std::atoi(status.c_str() + at + 6));
  }
  // A request of bob's side of the call; tags and route come from the 200 to the INVITE.
  std::string Request(const std::string& method, int cseq, const std::string& body = "") {
    return std::string(method == "ACK" ? "<send>" : "<send retrans=\"500\">") + "<![CDATA[\n" + method +
           (method == "INVITE" ? " sip:" + callee_ + "@[remote_ip]:[remote_port]" : std::string(" [next_url]")) +
           " SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:bob@127.0.0.1:" + std::to_string(registrar_->Port()) + ">;tag=[pid]s[call_number]\n"
           "To: <sip:" + callee_ + "@[remote_ip]:[remote_port]>" + (method == "INVITE" ? "" : "[peer_tag_param]") +
           "\nCall-ID: [call_id]\nCSeq: " + std::to_string(cseq) + " " + method +
           "\nContact: <sip:bob@[local_ip]:[local_port]>\nMax-Forwards: 70\n" +
           (body.empty() ? "" : "Content-Type: text/plain\n") + "Content-Length: [len]\n\n" + body + "]]></send>\n" +
           (method == "INVITE" ? "<recv response=\"100\" optional=\"true\"/>\n<recv response=\"200\" rrs=\"true\"/>\n"
            : method == "ACK"  ? ""
                               : "<recv response=\"200\"/>\n");
  }
  // Takes a request of the hub's side and answers it 200.
  static std::string Answer(const std::string& method) {
    return "<recv request=\"" + method +
           "\"/>\n<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n[last_Call-ID:]\n"
           "[last_CSeq:]\nContent-Length: 0\n\n]]></send>\n";
  }
  std::unique_ptr<zvsip_test::Sipp> Call(const std::string& steps, const std::string& folder = "") {
    std::string address = AliceAddress();
    EXPECT_FALSE(address.empty()) << LastServerStatus();
    std::filesystem::path where = folder.empty() ? sippDir_ : sippDir_ / folder;
    std::filesystem::create_directories(where);
    return std::make_unique<zvsip_test::Sipp>(
        where, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"caller\">\n" +
                      Request("INVITE", 1) + Request("ACK", 1) + steps + "</scenario>\n",
        address);
  }
  static bool WaitMessages(HubClient& client, size_t count) {
    return WaitUntil([&] { return Messages(client).size() >= count; }, 20000);
  }
  // The CSeq of the n-th MESSAGE the client got, after checking that bob sent it with body.
  static int CSeqOf(HubClient& client, size_t n, const std::string& body) {
    std::string message = Messages(client).at(n);
    EXPECT_EQ(0u, message.rfind("bob ", 0)) << message;
    EXPECT_EQ(message.substr(message.size() - body.size() - 1), " " + body);
    return std::atoi(message.c_str() + 4);
  }
  std::string SippErrors() { return testing_support::ReadFile(sippDir_ / "errors.log"); }
  std::filesystem::path sippDir_;
  std::string callee_ = "alice";  // the local user sipp calls, on alice's agent
};

TEST_F(SipHubIncoming, FirstClientToAnswerTakesTheDialogAndGetsItsMessagesAlone) {
  HubClient first("zvToolbar");
  HubClient second("zvCallController");
  Admit(first, "alice");
  Admit(second, "alice");
  // The winner's own MESSAGE travels in the dialog it took over: it tells sipp to go on.
  auto bob = Call(Request("MESSAGE", 2, "first") + Answer("MESSAGE") + Request("MESSAGE", 3, "second") +
                  Answer("BYE"));
  ASSERT_TRUE(WaitMessages(first, 1) && WaitMessages(second, 1)) << SippErrors();
  int firstCSeq = CSeqOf(first, 0, "first");
  int secondCSeq = CSeqOf(second, 0, "first");
  EXPECT_EQ(3, firstCSeq + secondCSeq);
  EXPECT_EQ(2, firstCSeq * secondCSeq);
  // Any status takes the dialog over. The other copy times out later and leaves the dialog alone.
  EXPECT_TRUE(first.Respond("bob", 486, firstCSeq).ok());
  EXPECT_TRUE(WaitUntil([&] { return server_->IncomingDialogCount() == 0 && server_->ForkCount() == 0; }, 15000));
  int reply = first.Message("bob", "reply").cseq;
  EXPECT_TRUE(first.WaitResponse(reply, 200)) << SippErrors();
  ASSERT_TRUE(WaitMessages(first, 2)) << SippErrors();
  EXPECT_EQ(3, CSeqOf(first, 1, "second"));
  EXPECT_EQ(1u, Messages(second).size());
  // The winner's leaving ends the dialog.
  first.Leave();
  EXPECT_EQ(0, bob->Wait(20000)) << SippErrors();
}

TEST_F(SipHubIncoming, UnansweredDialogEndsWithByeAndAnotherUsersClientCannotTakeIt) {
  HubClient first("zvToolbar");
  HubClient second("zvCallController");
  HubClient carol("zvOther");
  Admit(first, "alice");
  Admit(second, "alice");
  Admit(carol, "carol");
  auto bob = Call(Request("MESSAGE", 2, "first") + Answer("BYE"));
  ASSERT_TRUE(WaitMessages(first, 1) && WaitMessages(second, 1)) << SippErrors();
  auto copies = std::chrono::steady_clock::now();
  int secondCSeq = CSeqOf(second, 0, "first");
  // Carol answers for the remote party with guessed CSeqs, then takes the name of alice's second client and
  // answers its copy.
  EXPECT_TRUE(carol.Respond("bob", 200, 1).ok());
  EXPECT_TRUE(carol.Respond("bob", 200, 2).ok());
  size_t clients = server_->ClientCount();
  second.Leave();
  ASSERT_TRUE(WaitUntil([&] { return server_->ClientCount() == clients - 1; }));
  HubClient impostor("zvCallController");
  Admit(impostor, "carol");
  EXPECT_TRUE(impostor.Respond("bob", 200, secondCSeq).ok());
  // Nobody of alice answered: 4000 ms after the copies the hub says BYE and forgets the dialog.
  EXPECT_EQ(0, bob->Wait(20000)) << SippErrors();
  EXPECT_GE(std::chrono::steady_clock::now() - copies, std::chrono::milliseconds(3000));
  EXPECT_TRUE(WaitUntil([&] { return server_->IncomingDialogCount() == 0 && server_->ForkCount() == 0; }));
  EXPECT_EQ(1u, Messages(first).size());
  EXPECT_TRUE(Messages(carol).empty());
  EXPECT_TRUE(Messages(impostor).empty());
}

TEST_F(SipHubIncoming, TwoUnansweredDialogsOfOneCallerEachEndWithBye) {
  HubClient first("zvToolbar");
  Admit(first, "alice");
  auto one = Call(Request("MESSAGE", 2, "one") + Answer("BYE"));
  ASSERT_TRUE(WaitMessages(first, 1)) << SippErrors();
  auto two = Call(Request("MESSAGE", 2, "two") + Answer("BYE"), "two");
  ASSERT_TRUE(WaitMessages(first, 2)) << SippErrors();
  // Each copy is tracked on its own, so each times out and each dialog ends.
  EXPECT_NE(CSeqOf(first, 0, "one"), CSeqOf(first, 1, "two"));
  EXPECT_EQ(0, one->Wait(20000)) << SippErrors();
  EXPECT_EQ(0, two->Wait(20000)) << testing_support::ReadFile(sippDir_ / "two" / "errors.log");
  EXPECT_TRUE(WaitUntil([&] { return server_->IncomingDialogCount() == 0 && server_->ForkCount() == 0; }));
}

TEST_F(SipHubIncoming, DialogForALocalUserWithoutAgentEndsAtOnce) {
  HubClient first("zvToolbar");
  Admit(first, "alice");
  callee_ = "dave";
  auto bob = Call(Answer("BYE"));
  EXPECT_EQ(0, bob->Wait(20000)) << SippErrors();
  EXPECT_EQ(0u, server_->IncomingDialogCount());
}

// bob as the callee of a client's own dialog: he takes the INVITE, then plays steps, in which he may send requests
// of his own in the dialog (CalleeRequest).
std::string CalleeOf(const std::string& steps) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"callee\">\n"
         "<recv request=\"INVITE\" rrs=\"true\"><action>\n"
         "<ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" assign_to=\"caller\"/>\n"
         "<ereg regexp=\".*\" search_in=\"hdr\" header=\"To:\" assign_to=\"callee\"/>\n</action></recv>\n"
         "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]c[call_number]\n"
         "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:bob@[local_ip]:[local_port]>\nContent-Length: 0\n\n]]></send>\n"
         "<recv request=\"ACK\"/>\n" +
         steps + "</scenario>\n";
}

std::string CalleeRequest(const std::string& method, const std::string& body = "") {
  return "<send retrans=\"500\"><![CDATA[\n" + method + " [next_url] SIP/2.0\n"
         "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\nFrom:[$callee];tag=[pid]c[call_number]\n"
         "To:[$caller]\nCall-ID: [call_id]\nCSeq: 1 " + method + "\nContact: <sip:bob@[local_ip]:[local_port]>\n"
         "Max-Forwards: 70\n" + (body.empty() ? "" : "Content-Type: text/plain\n") + "Content-Length: [len]\n\n" +
         body + "]]></send>\n<recv response=\"200\"/>\n";
}

TEST_F(SipHubIncoming, RemoteMessageInAClientsOwnDialogComesAsItsDialogFrame) {
  // bob answers the client's EX_INVITE and then sends a MESSAGE of his own in the dialog.
  zvsip_test::Sipp bob(sippDir_, CalleeOf(CalleeRequest("MESSAGE", "news") + Answer("BYE")));
  StartHub("127.0.0.1:" + std::to_string(bob.Port()));
  HubClient alice("zvToolbar");
  Admit(alice, "alice");
  int open = SendDialogRequest(alice, DialogRequest::kInvite, "s1", "bob");
  EXPECT_TRUE(alice.WaitResponse(open, 200)) << ::testing::PrintToString(Responses(alice));
  EXPECT_TRUE(HasFrame(alice, "MESSAGE s1")) << SippErrors();
  EXPECT_TRUE(Messages(alice).empty());
  int close = SendDialogRequest(alice, DialogRequest::kBye, "s1", "bob");
  EXPECT_TRUE(alice.WaitResponse(close, 200)) << ::testing::PrintToString(Responses(alice));
  EXPECT_EQ(0, bob.Wait(20000)) << SippErrors();
}

TEST_F(SipHubIncoming, RemoteByeEndsTheClientsOwnDialog) {
  // bob answers the client's EX_INVITE and hangs up himself once the client has had its answer.
  zvsip_test::Sipp bob(sippDir_, CalleeOf("<pause milliseconds=\"1500\"/>\n" + CalleeRequest("BYE")));
  StartHub("127.0.0.1:" + std::to_string(bob.Port()));
  HubClient alice("zvToolbar");
  Admit(alice, "alice");
  int open = SendDialogRequest(alice, DialogRequest::kInvite, "s1", "bob");
  EXPECT_TRUE(alice.WaitResponse(open, 200)) << ::testing::PrintToString(Responses(alice));
  EXPECT_TRUE(HasFrame(alice, "TERMINATED s1")) << SippErrors();
  EXPECT_EQ(0, bob.Wait(20000)) << SippErrors();
  // The session is gone with the dialog.
  int message = SendDialogRequest(alice, DialogRequest::kMessage, "s1", "bob");
  EXPECT_TRUE(alice.WaitResponse(message, 404)) << ::testing::PrintToString(Responses(alice));
}

// ---- SUBSCRIBE and UNSUBSCRIBE to a remote party ------------------------------------------------------------

std::string NotifyStep(int cseq, const std::string& state, const std::string& body) {
  return "<send><![CDATA[\nNOTIFY [$contact] SIP/2.0\nVia: SIP/2.0/[transport] [local_ip]:[local_port];"
         "branch=[branch]\nFrom: <sip:bob@[local_ip]:[local_port]>;tag=[pid]n[call_number]\nTo:[$from]\n"
         "Call-ID: [call_id]\nCSeq: " + std::to_string(cseq) + " NOTIFY\nMax-Forwards: 70\n"
         "Contact: <sip:bob@[local_ip]:[local_port]>\nEvent: Presence\nSubscription-State: " + state +
         "\nContent-Type: text/plain\nContent-Length: [len]\n\n" + body + "]]></send>\n<recv response=\"200\"/>\n";
}

// When the remote party sends its first report: after its answer to the SUBSCRIBE, or before it, as SIP allows.
enum class FirstReport { kAfterTheAnswer, kBeforeTheAnswer };

// The remote party as notifier: it accepts the SUBSCRIBE (with challenge, only with presence-user's digest) and
// reports "open" in the given order, the answer and the report after the steps of hold; then plays ending. A
// request it does not expect (a second SUBSCRIBE, an early un-SUBSCRIBE) fails the scenario.
std::string Notifier(bool challenge, const std::string& ending, FirstReport first = FirstReport::kAfterTheAnswer,
                     const std::string& hold = "") {
  std::string steps =
      challenge ? "<recv request=\"SUBSCRIBE\"/>\n"
                  "<send><![CDATA[\nSIP/2.0 401 Unauthorized\n[last_Via:]\n[last_From:]\n[last_To:];"
                  "tag=[pid]c[call_number]\n[last_Call-ID:]\n[last_CSeq:]\n"
                  "WWW-Authenticate: Digest realm=\"presence\", nonce=\"5f1e8c\"\nContent-Length: 0\n\n]]></send>\n"
                : "";
  // The answer is made of the SUBSCRIBE's own headers: the last message received may be another by then.
  steps += "<recv request=\"SUBSCRIBE\"><action>"
           "<ereg regexp=\"sip:[^>;]*\" search_in=\"hdr\" header=\"Contact:\" assign_to=\"contact\"/>"
           "<ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" assign_to=\"from\"/>"
           "<ereg regexp=\".*\" search_in=\"hdr\" header=\"To:\" assign_to=\"to\"/>"
           "<ereg regexp=\".*\" search_in=\"hdr\" header=\"Via:\" assign_to=\"via\"/>"
           "<ereg regexp=\".*\" search_in=\"hdr\" header=\"CSeq:\" assign_to=\"cseq\"/>";
  if (challenge) {
    steps += "<verifyauth assign_to=\"authorized\" username=\"presence-user\" password=\"presence-pw\"/>"
             "</action></recv>\n"
             "<nop test=\"authorized\" next=\"authorized\"/>\n<recv request=\"NEVER\" timeout=\"100\"/>\n"
             "<label id=\"authorized\"/>\n";
  } else {
    steps += "</action></recv>\n";
  }
  std::string answer = "<send><![CDATA[\nSIP/2.0 200 OK\nVia:[$via]\nFrom:[$from]\nTo:[$to];tag=[pid]n[call_number]\n"
                       "Call-ID: [call_id]\nCSeq:[$cseq]\nContact: <sip:bob@[local_ip]:[local_port]>\nExpires: 60\n"
                       "Content-Length: 0\n\n]]></send>\n";
  std::string report = NotifyStep(1, "active;expires=60", "open");
  if (first == FirstReport::kAfterTheAnswer) {
    steps += answer + hold + report;
  } else {
    // The SUBSCRIBE comes again until it is answered. sipp passes over a copy of the last message it received
    // and takes any other for a fault; so after its hold it waits for the next copy and reports at once after it.
    steps += (hold.empty() ? "" : hold + "<recv request=\"SUBSCRIBE\"/>\n") + report + answer;
  }
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<scenario name=\"notifier\">\n" + steps + ending +
         "</scenario>\n";
}

const std::string kTerminated = std::string("Event=Presence\r\nSubscriptionState=terminated\r\n") + '\0';

// The hub with its SIP users' remote parties at sipp, and alice's clients.
class SipHubSubscriptions : public SipHub {
 protected:
  void StartNotifier(const std::string& scenario) {
    sippDir_ = SippDir();
    bob_ = std::make_unique<zvsip_test::Sipp>(sippDir_, scenario);
    StartHub("127.0.0.1:" + std::to_string(bob_->Port()));
  }
  // sipp's verdict once its scenario ran through.
  ::testing::AssertionResult NotifierDone() {
    if (int status = bob_->Wait(20000)) {
      return ::testing::AssertionFailure() << "sipp " << status << ": "
                                           << testing_support::ReadFile(sippDir_ / "errors.log");
    }
    return ::testing::AssertionSuccess();
  }
  void LogInAlice(std::initializer_list<HubClient*> clients) {
    for (HubClient* client : clients) {
      ASSERT_EQ(LogIn(*client, "alice", "secret"), SIPORA_OK);
      ASSERT_TRUE(WaitUntil([&] { return client->Authorized(); }, 20000));
    }
  }
  static int Subscribe(HubClient& client, const char* to, const char* event) {
    return client.Subscribe(to, event, "presence-user", "presence-pw").cseq;
  }
  static int Unsubscribe(HubClient& client, const char* to, const char* event) {
    return client.Unsubscribe(to, event, "presence-user", "presence-pw").cseq;
  }
  std::filesystem::path sippDir_;
  std::unique_ptr<zvsip_test::Sipp> bob_;
};

// The shared subscription with the remote party's first report after its answer or before it.
class SipHubSharedSubscription : public SipHubSubscriptions, public ::testing::WithParamInterface<FirstReport> {};

TEST_P(SipHubSharedSubscription, ClientsOfOneUserShareASubscriptionAndAreToldItsEnd) {
  // The remote party answers and reports only once the hub has both clients' SUBSCRIBEs; its second report waits
  // until the third client has joined and left.
  std::string hold = zvsip_test::SippHold(SippDir());
  StartNotifier(Notifier(true, hold + NotifyStep(2, "active;expires=60", "busy") +
                                   NotifyStep(3, "terminated;reason=noresource", ""), GetParam(), hold));
  HubClient toolbar("zvToolbar"), controller("zvCallController"), popup("zvPopup");
  LogInAlice({&toolbar, &controller, &popup});
  // One SIP SUBSCRIBE for both, with the credentials of the request that opens it rather than those of the user's
  // agent.
  int first = Subscribe(toolbar, "bob", "Presence");
  int second = Subscribe(controller, "bob", "Presence");
  // Nothing to end: another remote party, another event. The hub reads each client's requests in order, so once
  // these are answered it has both SUBSCRIBEs, and the one that did not open the subscription waits for it.
  struct Case {
    HubClient* client;
    const char* to;
    const char* event;
  } unknown[] = {{&toolbar, "carol", "Presence"}, {&controller, "bob", "Other"}};
  for (const auto& c : unknown) {
    int cseq = Unsubscribe(*c.client, c.to, c.event);
    EXPECT_TRUE(c.client->WaitResponse(cseq, 481)) << c.to << " " << c.event;
  }
  ASSERT_TRUE(bob_->GoOn()) << "sipp did not tell its Call-ID";
  EXPECT_TRUE(toolbar.WaitResponse(first, 200)) << ::testing::PrintToString(Responses(toolbar));
  EXPECT_TRUE(controller.WaitResponse(second, 200)) << ::testing::PrintToString(Responses(controller));
  // Nor for a client that does not hold the subscription.
  int notHeld = Unsubscribe(popup, "bob", "Presence");
  EXPECT_TRUE(popup.WaitResponse(notHeld, 481));
  // A third client joins and leaves; the subscription stays for the other two.
  int joined = Subscribe(popup, "bob", "Presence");
  EXPECT_TRUE(popup.WaitResponse(joined, 200));
  int left = Unsubscribe(popup, "bob", "Presence");
  EXPECT_TRUE(popup.WaitResponse(left, 200));
  ASSERT_TRUE(bob_->GoOn()) << "sipp did not tell its Call-ID";

  // The remote party reports, then ends it: each holder gets the report and is told of the end once, and holds
  // it no more.
  EXPECT_TRUE(NotifierDone());
  auto got = [](HubClient& client, const std::string& body) {
    return WaitUntil([&] {
      auto bodies = Notifies(client, "Presence");
      return std::find(bodies.begin(), bodies.end(), body) != bodies.end();
    }, 20000);
  };
  // Both got the first report too, which came before their answers.
  for (const char* report : {"open", "busy"}) {
    EXPECT_TRUE(got(toolbar, report)) << report;
    EXPECT_TRUE(got(controller, report)) << report;
  }
  for (HubClient* holder : {&toolbar, &controller}) {
    EXPECT_TRUE(WaitUntil([&] { return !Notifies(*holder, "Subscription.State").empty(); }, 20000));
    // Its answer comes after any NOTIFY sent before it.
    int after = Unsubscribe(*holder, "bob", "Presence");
    EXPECT_TRUE(holder->WaitResponse(after, 481));
    EXPECT_EQ(Notifies(*holder, "Subscription.State"), std::vector<std::string>{kTerminated});
  }
  EXPECT_TRUE(Notifies(popup, "Subscription.State").empty());
  auto reports = Notifies(popup, "Presence");
  EXPECT_EQ(std::count(reports.begin(), reports.end(), "busy"), 0);
}

INSTANTIATE_TEST_SUITE_P(FirstReport, SipHubSharedSubscription,
                         ::testing::Values(FirstReport::kAfterTheAnswer, FirstReport::kBeforeTheAnswer),
                         [](const auto& info) {
                           return info.param == FirstReport::kAfterTheAnswer ? "AfterTheAnswer" : "BeforeTheAnswer";
                         });

TEST_F(SipHubSubscriptions, TheLastUnsubscribeEndsTheSubscriptionTowardsTheRemoteParty) {
  StartNotifier(Notifier(false, "<recv request=\"SUBSCRIBE\"/>\n"
                                "<send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:]\n"
                                "[last_Call-ID:]\n[last_CSeq:]\nExpires: 0\nContent-Length: 0\n\n]]></send>\n" +
                                    NotifyStep(2, "terminated;reason=timeout", "")));
  HubClient toolbar("zvToolbar"), controller("zvCallController");
  LogInAlice({&toolbar, &controller});
  // A client that subscribes twice is answered twice and counted once.
  int first = Subscribe(toolbar, "bob", "Presence");
  int second = Subscribe(controller, "bob", "Presence");
  int again = Subscribe(toolbar, "bob", "Presence");
  EXPECT_TRUE(toolbar.WaitResponse(first, 200));
  EXPECT_TRUE(controller.WaitResponse(second, 200));
  EXPECT_TRUE(toolbar.WaitResponse(again, 200));
  for (HubClient* client : {&toolbar, &controller}) {
    int cseq = Unsubscribe(*client, "bob", "Presence");
    EXPECT_TRUE(client->WaitResponse(cseq, 200));
  }
  // sipp saw the un-SUBSCRIBE; nobody held the subscription when it ended.
  EXPECT_TRUE(NotifierDone());
  int after = Unsubscribe(toolbar, "bob", "Presence");
  EXPECT_TRUE(toolbar.WaitResponse(after, 481));
  EXPECT_TRUE(Notifies(toolbar, "Subscription.State").empty());
  EXPECT_TRUE(Notifies(controller, "Subscription.State").empty());
}

TEST_F(SipHubSubscriptions, RefusedSubscriptionIsAnswered408AndItsUnsubscribe481) {
  // The registrar answers the SUBSCRIBE 404. The UNSUBSCRIBE waits for the pending SUBSCRIBE and, once that
  // has failed, is answered rather than left without an answer.
  HubClient alice("zvToolbar");
  LogInAlice({&alice});
  int subscribed = Subscribe(alice, "bob", "Presence");
  int unsubscribed = Unsubscribe(alice, "bob", "Presence");
  EXPECT_TRUE(alice.WaitResponse(subscribed, 408)) << ::testing::PrintToString(Responses(alice));
  EXPECT_TRUE(alice.WaitResponse(unsubscribed, 481)) << ::testing::PrintToString(Responses(alice));
  // A new SUBSCRIBE of the key is refused as well.
  int again = Subscribe(alice, "bob", "Presence");
  EXPECT_TRUE(alice.WaitResponse(again, 408)) << ::testing::PrintToString(Responses(alice));
}

}  // namespace
