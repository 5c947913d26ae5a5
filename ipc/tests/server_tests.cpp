// The server with a relaying test host and real clients on loopback.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <ostream>
#include <thread>
#include <vector>

#include "ipc/src/SIPoraClient.h"
#include "ipc/src/SIPoraServer.h"
#include "ipc/src/SIPoraNet.h"
#include "ipc/src/SIPoraSettings.h"
#include "ipc/src/SIPoraValues.h"
#include "ipc/tests/server_host.h"
#include "platform/portlib/socket.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace {

ISIPoraPayload* Text(const char* text) {
  ISIPoraPayload* payload = CreateSIPoraPayload(4096);
  payload->SetData(text, static_cast<int>(std::strlen(text)));
  return payload;
}

class ServerTest : public ::testing::Test {
 protected:
  testing_support::TempRoot root;
  TestHost host;
  int port = host.Start();

  int WaitingRoomSize() { return static_cast<SIPoraServer*>(host.server())->WaitingRoomSize(); }
};

// The process may open at most 512 files while it lives (the limit is given back after): a server started
// meanwhile has its smallest waiting room.
struct FewDescriptors {
  FewDescriptors() {
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min<rlim_t>(512, saved.rlim_cur);
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~FewDescriptors() { setrlimit(RLIMIT_NOFILE, &saved); }
  rlimit saved{};
};

// A room that fills in a moment on any machine.
class SmallRoomServerTest : protected FewDescriptors, public ServerTest {};

TEST_F(ServerTest, RelaysEveryRequestKindAndTheResponses) {
  ASSERT_NE(port, 0);
  TestParty alice("alice"), bob("bob");
  ASSERT_TRUE(alice.Join(port));
  ASSERT_TRUE(bob.Join(port));
  Agent toBob("bob");
  ISIPoraPayload* hello = Text("hello");
  ISIPoraEvent* event = CreateSIPoraEvent("Call.Phone.100");

  int cseq = 0;
  EXPECT_EQ(alice.send()->SendSIPoraMessage(toBob.get(), hello, &cseq, nullptr), SIPORA_OK);
  EXPECT_TRUE(bob.lines.WaitFor("message alice hello " + std::to_string(cseq)));
  EXPECT_EQ(alice.send()->SendSIPoraNotify(toBob.get(), event, hello, &cseq, nullptr), SIPORA_OK);
  EXPECT_TRUE(bob.lines.WaitFor("notify alice Call.Phone.100 hello"));

  // Bob's library answers SUBSCRIBE and UNSUBSCRIBE itself; the host relays the answers back to alice.
  EXPECT_EQ(alice.send()->SendSIPoraSubscribe(toBob.get(), event, &cseq, nullptr, nullptr, nullptr), SIPORA_OK);
  EXPECT_TRUE(alice.lines.WaitFor("response bob 200 " + std::to_string(cseq)));
  EXPECT_EQ(alice.send()->SendSIPoraUnsubscribe(toBob.get(), event, &cseq, nullptr, nullptr, nullptr), SIPORA_OK);
  EXPECT_TRUE(bob.lines.WaitFor("unsubscribe alice Call.Phone.100"));
  EXPECT_TRUE(alice.lines.WaitFor("response bob 200 " + std::to_string(cseq)));

  // The host hears the log-in credentials in place of empty ones; the relayed frame keeps only the user.
  EXPECT_EQ(host.lines.Count("subscribe alice user secret"), 1);
  EXPECT_EQ(bob.lines.Count("subscribe alice Call.Phone.100 user "), 1);
  for (auto& line : bob.lines.All()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;

  event->Release();
  hello->Release();
}

TEST_F(ServerTest, AFrameSpeaksForItsOwnConnectionOnly) {
  TestParty alice("alice"), bob("bob");
  ASSERT_TRUE(alice.Join(port));
  ASSERT_TRUE(bob.Join(port));
  Agent toBob("bob"), forged("zvCallController");
  ISIPoraPayload* hello = Text("forged");
  int cseq = 0;
  EXPECT_EQ(alice.send()->SendSIPoraMessage(toBob.get(), hello, &cseq, forged.get()), SIPORA_OK);
  EXPECT_TRUE(bob.lines.WaitFor("message alice forged " + std::to_string(cseq)));
  EXPECT_EQ(host.lines.Count("message zvCallController bob forged"), 0);
  hello->Release();
}

TEST_F(ServerTest, ADuplicateNameGetsConflictAndTheFirstStays) {
  TestParty first("alice"), second("alice");
  ASSERT_TRUE(first.Join(port));
  EXPECT_EQ(second.Connect(port), SIPORA_CONFLICT);
  EXPECT_TRUE(first.client()->IsConnected());
  EXPECT_EQ(host.lines.Count("accepted alice"), 1);
}

TEST_F(ServerTest, ALogInAgainRightAfterTheCloseWaitsForTheHubToEndTheOldConnection) {
  // The hub's end of the first connection is held inside the host's notice of it, so that the second log-in
  // meets the name still held by a connection whose peer has closed it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ends{0};
  host.duringDisconnectedClient = [&] {
    if (ends++ == 0) released.wait_for(std::chrono::seconds(10));
  };
  TestParty alice("alice");
  ASSERT_TRUE(alice.Join(port));
  auto again = std::async(std::launch::async,
                          [&] { return alice.client()->ConnectTo("127.0.0.1", port, "user", "secret"); });
  ASSERT_TRUE(host.lines.WaitFor("gone alice"));
  // No refusal while the hub has not ended the old connection...
  EXPECT_EQ(again.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  release.set_value();
  // ...and the log-in once it has.
  EXPECT_EQ(again.get(), SIPORA_OK);
  EXPECT_TRUE(host.lines.WaitFor("accepted alice", 2));
  EXPECT_TRUE(alice.lines.WaitFor("connected", 2));
}

TEST_F(ServerTest, TwoRacingLogInsOfOneNameGiveOneAuthorized) {
  // The first verdict takes a while, so that the second log-in passes the early name check.
  std::atomic<int> calls{0};
  host.duringAuthorization = [&] {
    if (calls++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  TestParty one("carol"), two("carol");
  auto a = std::async(std::launch::async, [&] { return one.Connect(port); });
  auto b = std::async(std::launch::async, [&] { return two.Connect(port); });
  EnumSIPoraStatus ra = a.get(), rb = b.get();
  EXPECT_EQ((ra == SIPORA_OK) + (rb == SIPORA_OK), 1) << ra << " " << rb;
  // The loser hears 409 before the challenge (CONFLICT) or after its credentials (a protocol error to it).
  for (EnumSIPoraStatus r : {ra, rb}) EXPECT_TRUE(r == SIPORA_OK || r == SIPORA_CONFLICT || r == SIPORA_PROTOCOL_ERROR);
  TestParty& winner = ra == SIPORA_OK ? one : two;
  EXPECT_TRUE(winner.lines.WaitFor("connected"));
  EXPECT_EQ(host.lines.Count("accepted carol"), 1);
}

TEST_F(ServerTest, VerdictsAndRejection) {
  struct Case {
    int verdict;
    EnumSIPoraStatus result;
  };
  for (Case c : {Case{0, SIPORA_AUTHENTICATION_FAILED}, Case{-1, SIPORA_INTERNAL_SERVER_ERROR}}) {
    host.verdict = c.verdict;
    TestParty party("dave");
    EXPECT_EQ(party.Connect(port), c.result) << c.verdict;
  }

  host.verdict = 1;
  host.authorizeOnAccept = false;
  TestParty eve("eve");
  ASSERT_EQ(eve.Connect(port), SIPORA_OK);
  ASSERT_TRUE(host.lines.WaitFor("accepted eve"));
  Agent agent("eve"), nobody("nobody");
  EXPECT_EQ(host.server()->RejectClient(nobody.get()), SIPORA_NOT_FOUND);
  EXPECT_EQ(host.server()->RejectClient(nullptr), SIPORA_INVALID_ARGUMENT);
  // The host hears of the log-in inside OnAccepted; a rejection counts only once that has returned.
  EXPECT_TRUE(testing_support::WaitUntil([&] { return host.server()->RejectClient(agent.get()) == SIPORA_OK; }));
  EXPECT_TRUE(eve.lines.WaitFor("error 1"));
  EXPECT_TRUE(host.lines.WaitFor("gone eve"));
  EXPECT_EQ(eve.lines.Count("connected"), 0);

  // An authorized client cannot be rejected, only disconnected.
  host.authorizeOnAccept = true;
  TestParty frank("frank");
  ASSERT_TRUE(frank.Join(port));
  Agent frankAgent("frank");
  EXPECT_EQ(host.server()->RejectClient(frankAgent.get()), SIPORA_INVALID_ARGUMENT);
  EXPECT_EQ(host.server()->DisconnectClient(frankAgent.get()), SIPORA_OK);
  EXPECT_TRUE(frank.lines.WaitFor("disconnected"));
  EXPECT_TRUE(host.lines.WaitFor("gone frank"));
}

TEST_F(ServerTest, AuthorizedOnceWhicheverComesSecond) {
  host.authorizeOnAccept = false;
  TestParty party("gina");
  ASSERT_EQ(party.Connect(port), SIPORA_OK);
  ASSERT_TRUE(host.lines.WaitFor("accepted gina"));
  Agent agent("gina");
  EXPECT_EQ(host.server()->AuthorizeClient(agent.get()), SIPORA_OK);
  EXPECT_EQ(host.server()->AuthorizeClient(agent.get()), SIPORA_OK);
  EXPECT_TRUE(party.lines.WaitFor("connected"));
  // A frame behind the second call would have arrived by the time a round trip has.
  Agent self("gina");
  ISIPoraEvent* event = CreateSIPoraEvent("Ping");
  int cseq = 0;
  ASSERT_EQ(party.send()->SendSIPoraSubscribe(self.get(), event, &cseq, nullptr, nullptr, nullptr), SIPORA_OK);
  EXPECT_TRUE(party.lines.WaitFor("response gina 200 " + std::to_string(cseq)));
  EXPECT_EQ(party.lines.Count("connected"), 1);
  event->Release();
}

TEST_F(ServerTest, StopEndsEveryConnectionAndASecondStopFails) {
  TestParty a("a"), b("b"), c("c");
  for (TestParty* party : {&a, &b, &c}) ASSERT_TRUE(party->Join(port));
  // One more connection that never logs in, and one that stopped half-way.
  auto idle = platform::TcpConnection::Connect("127.0.0.1", port);
  ASSERT_NE(idle, nullptr);
  host.authorizeOnAccept = false;
  TestParty waiting("waiting");
  ASSERT_EQ(waiting.Connect(port), SIPORA_OK);

  EXPECT_EQ(host.server()->Stop(), SIPORA_OK);
  EXPECT_FALSE(host.server()->IsStarted());
  for (const char* name : {"a", "b", "c", "waiting"}) EXPECT_EQ(host.lines.Count(std::string("gone ") + name), 1);
  auto all = host.lines.All();
  EXPECT_EQ(all.back(), "disconnected");
  for (TestParty* party : {&a, &b, &c}) EXPECT_TRUE(party->lines.WaitFor("disconnected"));
  char byte;
  EXPECT_EQ(idle->Read(&byte, 1, 5000), 0);  // closed by the server, not left hanging
  EXPECT_EQ(host.server()->Stop(), SIPORA_NETWORK_ERROR);

  // It can be started again.
  host.authorizeOnAccept = true;
  int again = host.Start();
  ASSERT_NE(again, 0);
  TestParty d("d");
  EXPECT_TRUE(d.Join(again));
}

// Silent connections cost no task and give way: the oldest is closed first when the waiting room is full, and
// each is closed once its time for the first bytes is up; a log-in meanwhile gets in at once.
TEST_F(SmallRoomServerTest, SilentConnectionsGiveWayOldestFirstAndEndAfterTheirFirstBytesTime) {
  ASSERT_TRUE(testing_support::WaitUntil([&] { return host.server()->IsStarted(); }));
  ASSERT_EQ(WaitingRoomSize(), SIPoraServer::kMinWaitingConnections);
  const auto opened = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<platform::TcpConnection>> idle;
  for (int i = 0; i < WaitingRoomSize() + 1; ++i) {
    idle.push_back(platform::TcpConnection::Connect("127.0.0.1", port));
    ASSERT_NE(idle.back(), nullptr);
  }
  char byte;
  // The first one made room for the last, or its time was up.
  EXPECT_EQ(idle.front()->Read(&byte, 1, SIPoraServer::kFirstBytesTimeoutMs + 10000), 0);
  EXPECT_FALSE(idle.back()->IsEnding());
  TestParty party("party");
  EXPECT_TRUE(party.Join(port));
  for (auto& connection : idle) EXPECT_EQ(connection->Read(&byte, 1, SIPoraServer::kFirstBytesTimeoutMs + 10000), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - opened,
            std::chrono::milliseconds(SIPoraServer::kFirstBytesTimeoutMs / 2));
  EXPECT_EQ(host.lines.Starting("authorization").size(), 1u);
}

// A full waiting room turns newcomers away from no one who may still be about to send: a connection that
// sends its REGISTER a moment after the room filled up behind it is answered.
TEST_F(SmallRoomServerTest, AConnectionThatSendsAMomentAfterTheWaitingRoomFilledIsNotClosedForANewcomer) {
  ASSERT_TRUE(testing_support::WaitUntil([&] { return host.server()->IsStarted(); }));
  std::vector<char> frame(SIPoraNet::kMaxFrameLength);
  int length = SIPoraNet::EncodeRegister(frame.data(), static_cast<int>(frame.size()), "late");
  // The case needs the room filled and the REGISTER sent within the time a silent one holds its place; a
  // machine too slow for that this time gets another try with a fresh room.
  constexpr int kTries = 5;
  bool inTime = false;
  for (int attempt = 0; attempt < kTries && !inTime; ++attempt) {
    const auto opened = std::chrono::steady_clock::now();
    auto first = platform::TcpConnection::Connect("127.0.0.1", port);
    ASSERT_NE(first, nullptr);
    std::vector<std::unique_ptr<platform::TcpConnection>> idle;
    for (int i = 0; i < WaitingRoomSize(); ++i) {
      idle.push_back(platform::TcpConnection::Connect("127.0.0.1", port));
      ASSERT_NE(idle.back(), nullptr);
    }
    // The moment of silence is the case: time for the hub to meet the last newcomer while the first is silent.
    std::this_thread::sleep_for(std::chrono::milliseconds(SIPoraServer::kSilentBeforeGivingWayMs / 4));
    ASSERT_TRUE(first->WriteAll(frame.data(), length));
    const auto sent = std::chrono::steady_clock::now();
    inTime = sent - opened < std::chrono::milliseconds(SIPoraServer::kSilentBeforeGivingWayMs);
    if (!inTime) continue;
    char reply[256];
    EXPECT_GT(first->Read(reply, sizeof reply, 5000), 0)
        << "closed for a newcomer after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(sent - opened).count() << " ms";
  }
  EXPECT_TRUE(inTime) << "the room was never filled within " << SIPoraServer::kSilentBeforeGivingWayMs << " ms in "
                      << kTries << " tries";
}

// A log-in stalled at any step where the hub waits for its client holds a slot only until others wait for it:
// with every slot held by such log-ins, a newcomer gets in and one of the stalled is closed for it.
struct StalledStep {
  const char* what;
  bool wholeRegister;   // else half of it
  bool answerStarted;   // after the challenge: half an answer, else none
};

void PrintTo(const StalledStep& step, std::ostream* out) { *out << step.what; }

class StalledLogIns : public ServerTest, public ::testing::WithParamInterface<StalledStep> {};

TEST_P(StalledLogIns, GiveWayToANewcomer) {
  const StalledStep& step = GetParam();
  ASSERT_TRUE(testing_support::WaitUntil([&] { return host.server()->IsStarted(); }));
  std::vector<char> registerFrame(SIPoraNet::kMaxFrameLength);
  const int registerLength =
      SIPoraNet::EncodeRegister(registerFrame.data(), static_cast<int>(registerFrame.size()), "slow");
  std::vector<char> answer(SIPoraNet::kMaxFrameLength);
  const int answerLength = SIPoraNet::EncodeAuthenResponse(answer.data(), static_cast<int>(answer.size()), "u", "p");
  std::vector<std::unique_ptr<platform::TcpConnection>> stalled;
  for (int i = 0; i < SIPoraServer::kMaxPendingLogins; ++i) {
    stalled.push_back(platform::TcpConnection::Connect("127.0.0.1", port));
    ASSERT_NE(stalled.back(), nullptr);
    auto& connection = *stalled.back();
    if (!step.wholeRegister) {
      ASSERT_TRUE(connection.WriteAll(registerFrame.data(), registerLength / 2));
      continue;
    }
    ASSERT_TRUE(connection.WriteAll(registerFrame.data(), registerLength));
    char challenge[256];
    ASSERT_GT(connection.Read(challenge, sizeof challenge, 5000), 0) << i;
    if (step.answerStarted) {
      ASSERT_TRUE(connection.WriteAll(answer.data(), answerLength / 2));
    }
  }
  // The newcomer logs in as the library's client does, each step within the time the client waits for it: the
  // challenge, which comes once a stalled log-in has given way, and the answer to its credentials.
  const int newcomerLength =
      SIPoraNet::EncodeRegister(registerFrame.data(), static_cast<int>(registerFrame.size()), "newcomer");
  auto newcomer = platform::TcpConnection::Connect("127.0.0.1", port);
  ASSERT_NE(newcomer, nullptr);
  char reply[512];
  auto logInStep = [&](const char* frame, int length, int expected, const char* what) {
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(newcomer->WriteAll(frame, length)) << what;
    const int got = newcomer->Read(reply, sizeof reply, SIPoraClient::kLoginStepMs);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    ASSERT_GT(got, 0) << what << ": nothing within the client's " << SIPoraClient::kLoginStepMs << " ms";
    EXPECT_EQ(SIPoraNet::PeekFrameType(reply, got), expected) << what;
    EXPECT_LT(tookMs, SIPoraClient::kLoginStepMs) << what;
  };
  logInStep(registerFrame.data(), newcomerLength, SIPORA_TYPE_AUTHENCHALLENGE, "the challenge");
  logInStep(answer.data(), answerLength, SIPORA_TYPE_OK, "the answer to the credentials");
  int closed = 0;
  for (auto& connection : stalled) {
    if (connection->IsEnding()) ++closed;
  }
  EXPECT_GE(closed, 1);
}

INSTANTIATE_TEST_SUITE_P(Server, StalledLogIns,
                         ::testing::Values(StalledStep{"InItsRegister", false, false},
                                           StalledStep{"WithoutAnAnswerToTheChallenge", true, false},
                                           StalledStep{"InItsAnswerToTheChallenge", true, true}),
                         [](const ::testing::TestParamInfo<StalledStep>& info) { return info.param.what; });

TEST_F(ServerTest, APortInUseFailsTheStart) {
  TestHost other("other");
  EXPECT_EQ(other.server()->Start(port), SIPORA_NETWORK_ERROR);
  EXPECT_FALSE(other.server()->IsStarted());
  EXPECT_EQ(other.server()->Stop(), SIPORA_NETWORK_ERROR);
}

TEST_F(ServerTest, AdmissionOperationsBeforeStartAndOnUnknownNames) {
  TestHost stopped("stopped");
  Agent agent("x");
  EXPECT_EQ(stopped.server()->DisconnectClient(agent.get()), SIPORA_NETWORK_ERROR);
  EXPECT_EQ(stopped.server()->AuthorizeClient(agent.get()), SIPORA_NETWORK_ERROR);
  int cseq = 0;
  EXPECT_EQ(stopped.server()->SendSIPoraMessage(agent.get(), nullptr, &cseq, nullptr), SIPORA_NETWORK_ERROR);
  EXPECT_EQ(host.server()->DisconnectClient(nullptr), SIPORA_INVALID_ARGUMENT);
  EXPECT_EQ(host.server()->AuthorizeClient(agent.get()), SIPORA_NOT_FOUND);
  EXPECT_EQ(host.server()->SendSIPoraResponse(agent.get(), 99, nullptr, 1, nullptr), SIPORA_INVALID_ARGUMENT);
  EXPECT_EQ(host.server()->SendSIPoraResponse(agent.get(), 404, nullptr, 1, nullptr), SIPORA_NOT_FOUND);
  // The server's own requests count up from 1.
  EXPECT_EQ(host.server()->SendSIPoraMessage(agent.get(), nullptr, &cseq, nullptr), SIPORA_NOT_FOUND);
  EXPECT_EQ(cseq, 1);
  EXPECT_EQ(host.server()->SendSIPoraUnsubscribe(agent.get(), nullptr, &cseq, nullptr, nullptr, nullptr),
            SIPORA_NOT_FOUND);
  EXPECT_EQ(cseq, 2);
}

TEST_F(ServerTest, ListensOn127001UnlessTold) {
  // Every 127.x address reaches this machine, but only one bound to every interface answers on 127.0.0.2.
  EXPECT_NE(platform::TcpConnection::Connect("127.0.0.1", port), nullptr);
  EXPECT_EQ(platform::TcpConnection::Connect("127.0.0.2", port), nullptr);
  TestHost any("any");
  any.server()->SetListenAddress("0.0.0.0");
  int anyPort = any.Start();
  ASSERT_NE(anyPort, 0);
  EXPECT_NE(platform::TcpConnection::Connect("127.0.0.2", anyPort), nullptr);
  any.server()->SetListenAddress("not an address");
  EXPECT_EQ(any.server()->Start(0), SIPORA_NETWORK_ERROR);
}

TEST_F(ServerTest, ReservedUsersNeedAProvisionedPassword) {
  TestParty monitor("zvSIPoraMonitor1");
  EXPECT_EQ(monitor.Connect(port, kMonitorUser, ""), SIPORA_AUTHENTICATION_FAILED);
  EXPECT_EQ(monitor.Connect(port, kMonitorClientUser, ""), SIPORA_AUTHENTICATION_FAILED);

  // An ordinary value under the same name is not enough: only the service-only part counts.
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kSIPoraSettingsKey, platform::KEY_ALL_ACCESS,
                                     key),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(key.WriteString(kMonitorPasswordValue, "planted"), platform::ERROR_SUCCESS);
  EXPECT_EQ(monitor.Connect(port, kMonitorUser, "planted"), SIPORA_AUTHENTICATION_FAILED);

  ASSERT_EQ(key.SetServiceValue(kMonitorPasswordValue, platform::RegStringValue("provisioned")),
            platform::ERROR_SUCCESS);
  EXPECT_EQ(monitor.Connect(port, kMonitorUser, "wrong"), SIPORA_AUTHENTICATION_FAILED);
  // The monitor is authorized at once, without asking the host.
  ASSERT_EQ(monitor.Connect(port, kMonitorUser, "provisioned"), SIPORA_OK);
  EXPECT_TRUE(monitor.lines.WaitFor("connected"));
  EXPECT_EQ(host.lines.Starting("authorization zvSIPoraMonitor").size(), 0u);
}

// A peer that speaks the log-in frames itself, so that a test decides which bytes travel in one write.
class RawPeer {
 public:
  explicit RawPeer(int port) : socket_(platform::TcpConnection::Connect("127.0.0.1", port)) {}
  bool Send(const std::string& bytes) {
    return socket_ && socket_->WriteAll(bytes.data(), static_cast<int>(bytes.size()));
  }
  // The next whole frame, or "" when none came in time.
  std::string ReadFrame(int timeoutMs = 5000) {
    while (socket_) {
      if (buffer_.size() >= 2) {
        size_t length = static_cast<size_t>(SIPoraNet::FrameLength(buffer_.data()));
        if (length >= 2 && buffer_.size() >= length) {
          std::string frame = buffer_.substr(0, length);
          buffer_.erase(0, length);
          return frame;
        }
      }
      char chunk[4096];
      int got = socket_->Read(chunk, sizeof chunk, timeoutMs);
      if (got < 1) return {};
      buffer_.append(chunk, static_cast<size_t>(got));
    }
    return {};
  }
  // REGISTER, then the challenge; true when it came.
  bool Register(const char* name) {
    if (!Send(Frame([&](char* o, int c) { return SIPoraNet::EncodeRegister(o, c, name); }))) return false;
    std::string challenge = ReadFrame();
    return SIPoraNet::PeekFrameType(challenge.data(), static_cast<int>(challenge.size())) ==
           SIPORA_TYPE_AUTHENCHALLENGE;
  }

  template <class Encoder>
  static std::string Frame(Encoder encode) {
    std::vector<char> out(SIPoraNet::kMaxFrameLength);
    int length = encode(out.data(), static_cast<int>(out.size()));
    return std::string(out.data(), static_cast<size_t>(std::max(length, 0)));
  }
  static std::string AuthenResponse(const char* user, const char* password) {
    return Frame([&](char* o, int c) { return SIPoraNet::EncodeAuthenResponse(o, c, user, password); });
  }
  static std::string Message(const char* from, const char* to, const std::string& text, int cseq) {
    SIPoraUserAgent sender, target;
    sender.SetName(from);
    target.SetName(to);
    SIPoraPayload payload(4096);
    payload.SetData(text.data(), static_cast<int>(text.size()));
    return Frame([&](char* o, int c) { return SIPoraNet::EncodeMessage(o, c, &sender, &target, &payload, cseq); });
  }

 private:
  std::unique_ptr<platform::TcpConnection> socket_;
  std::string buffer_;
};

// A REGISTER whose name holds CR, LF, "|" or NUL, as bytes on the wire (the NUL stands for the X).
std::string RegisterOf(std::string name) {
  const size_t nul = name.find('X');
  std::string frame = RawPeer::Frame([&](char* o, int c) { return SIPoraNet::EncodeRegister(o, c, name.c_str()); });
  if (nul != std::string::npos) frame[frame.find(name) + nul] = '\0';
  return frame;
}

int StatusOf(const std::string& frame) {
  return frame.size() < SIPoraNet::kHeaderLength ? 0 : SIPoraNet::PeekFrameType(frame.data(), int(frame.size()));
}

// The empty name is the one a MESSAGE without addressee names.
const char* const kBadNames[] = {"zv\r\nEvil|x=1", "cr\rname", "lf\nname", "bar|name", "nulXname", ""};

TEST_F(ServerTest, NamesHoldingLineOrFieldEndsOrANulAreRefusedAsABadLogIn) {
  for (const char* name : kBadNames) {
    SCOPED_TRACE(name);
    RawPeer peer(port);
    ASSERT_TRUE(peer.Send(RegisterOf(name)));
    EXPECT_EQ(StatusOf(peer.ReadFrame()), SIPORA_TYPE_AUTHENCHALLENGE);
    ASSERT_TRUE(peer.Send(RawPeer::AuthenResponse("alice", "secret")));
    EXPECT_EQ(StatusOf(peer.ReadFrame()), SIPORA_TYPE_UNAUTHORIZED);
    EXPECT_EQ(peer.ReadFrame(), "");  // and closed
  }
  // The host never heard of any of them, not even of the name a NUL would have cut it to, but of each refusal.
  EXPECT_TRUE(host.lines.Starting("authorization").empty());
  EXPECT_TRUE(host.lines.Starting("accepted").empty());
  EXPECT_EQ(host.lines.Starting("error 1 [Server] Client").size(), std::size(kBadNames));
  TestParty nul("nul");
  EXPECT_TRUE(nul.Join(port));
}

TEST_F(ServerTest, SubscriptionsAndNotificationsWithSuchAnEventAreRefusedAsABadEvent) {
  TestParty bob("bob");
  ASSERT_TRUE(bob.Join(port));
  RawPeer peer(port);
  ASSERT_TRUE(peer.Register("raw"));
  ASSERT_TRUE(peer.Send(RawPeer::AuthenResponse("alice", "secret")));
  ASSERT_EQ(StatusOf(peer.ReadFrame()), SIPORA_TYPE_OK);
  ASSERT_EQ(StatusOf(peer.ReadFrame()), SIPORA_TYPE_AUTHORIZED);
  SIPoraUserAgent from, to;
  from.SetName("raw");
  to.SetName("bob");
  int cseq = 0;
  SIPoraPayload payload(16);
  payload.SetData("x", 2);
  for (const char* kind : {"subscribe", "unsubscribe", "notify"}) {
    for (const char* event : {"Call\r\nEvil: 1", "Call\rPhone", "Call\nPhone", "Call|Phone", "CallXPhone"}) {
      SCOPED_TRACE(std::string(kind) + " " + event);
      std::string text = event;
      std::string frame = RawPeer::Frame([&](char* o, int c) {
        if (kind == std::string("notify")) {
          return SIPoraNet::EncodeNotify(o, c, &from, &to, text.c_str(), &payload, ++cseq);
        }
        return (kind == std::string("subscribe") ? SIPoraNet::EncodeSubscribe : SIPoraNet::EncodeUnsubscribe)(
            o, c, &from, &to, text.c_str(), nullptr, nullptr, ++cseq);
      });
      if (size_t nul = text.find('X'); nul != std::string::npos) frame[frame.find(text) + nul] = '\0';
      ASSERT_TRUE(peer.Send(frame));
      std::string answer = peer.ReadFrame();
      SIPoraUserAgent sender, target;
      int status = 0, answered = 0;
      ASSERT_TRUE(SIPoraNet::IsDecoded(SIPoraNet::DecodeResponse(answer.data(), int(answer.size()), &sender, &target,
                                                                 &status, nullptr, &answered),
                                       answer.data(), int(answer.size())));
      EXPECT_EQ(status, 489);
      EXPECT_EQ(answered, cseq);
    }
  }
  // The connection goes on; a clean event still reaches the host.
  std::string clean = RawPeer::Frame([&](char* o, int c) {
    return SIPoraNet::EncodeSubscribe(o, c, &from, &to, "Call.Phone", nullptr, nullptr, ++cseq);
  });
  ASSERT_TRUE(peer.Send(clean));
  EXPECT_TRUE(host.lines.WaitFor("subscribe raw alice secret"));
  EXPECT_EQ(host.lines.Count("subscribe raw alice secret"), 1);
  EXPECT_TRUE(host.lines.Starting("unsubscribe").empty());
  EXPECT_TRUE(host.lines.Starting("notify").empty());
  // Each refusal was reported to the host, with the event escaped.
  EXPECT_EQ(host.lines.Starting("error 7 [Server] ").size(), 15u);
  EXPECT_EQ(host.lines.Count("error 7 [Server] SIPORA_TYPE_NOTIFY of client \"raw\" refused: its event "
                             "\"Call\\x7CPhone\" holds CR, LF, \"|\" or NUL."),
            1);
}

// The host hears the credentials as they were sent, and frames that followed them in the same write are
// handled as the client's first frames, also when the last of them is still incomplete.
TEST_F(ServerTest, CredentialsAndTheFramesBehindThemInOneWrite) {
  TestParty bob("bob");
  ASSERT_TRUE(bob.Join(port));
  const std::string first = RawPeer::Message("raw", "bob", "first", 7);
  const std::string second = RawPeer::Message("raw", "bob", std::string(3000, 's'), 8);
  struct Case {
    const char* name;
    std::string behind;  // sent with the credentials
    std::string later;   // sent on its own afterwards
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"alone", "", "", {}},
      {"one message", first, "", {"message raw1 first 7"}},
      {"a message and half of one", first + second.substr(0, 100), second.substr(100),
       {"message raw2 first 7", "message raw2 " + std::string(3000, 's') + " 8"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = "raw" + std::to_string(n++);
    RawPeer peer(port);
    ASSERT_TRUE(peer.Register(name.c_str()));
    // The server speaks for the connection: the sender named in the frames does not matter.
    ASSERT_TRUE(peer.Send(RawPeer::AuthenResponse("alice", "secret") + c.behind));
    EXPECT_TRUE(host.lines.WaitFor("authorization " + name + " alice secret"));
    if (!c.later.empty()) {
      ASSERT_TRUE(peer.Send(c.later));
    }
    for (const std::string& line : c.heard) EXPECT_TRUE(bob.lines.WaitFor(line)) << line;
  }
}

// A frame for a client whose send FIFO is full is dropped, and the send says so.
TEST_F(ServerTest, ASendThatTheTargetsFifoDropsFails) {
  RawPeer sink(port);
  ASSERT_TRUE(sink.Register("sink"));
  ASSERT_TRUE(sink.Send(RawPeer::AuthenResponse("user", "secret")));
  ASSERT_TRUE(host.lines.WaitFor("accepted sink"));
  // The sink never reads: the socket's buffers fill, then the FIFO.
  Agent target("sink");
  ISIPoraPayload* big = CreateSIPoraPayload(32768);
  std::string bulk(30000, 'b');
  big->SetData(bulk.data(), static_cast<int>(bulk.size()));
  EnumSIPoraStatus status = SIPORA_OK;
  int sent = 0;
  for (; sent < 4000 && status == SIPORA_OK; ++sent) {
    int cseq = 0;
    status = host.server()->SendSIPoraMessage(target.get(), big, &cseq, nullptr);
  }
  EXPECT_EQ(status, SIPORA_NETWORK_ERROR) << "after " << sent << " sends";
  big->Release();
}

// Records the copies a monitor receives.
class MonitorListener : public IExSIPoraServerDataEventListener, public ISIPoraNetworkEventListener {
 public:
  Lines lines;
  void OnConnected() override { lines.Add("connected"); }
  void OnDisconnected() override { lines.Add("disconnected"); }
  void OnDisconnectedClient(ISIPoraUserAgent*) override {}
  void OnAccepted(ISIPoraUserAgent*) override {}
  int OnAuthorization(ISIPoraUserAgent*, const char*, const char*) override { return 0; }
  void OnError(EnumSIPoraStatus, ISIPoraPayload*) override {}
  void OnMessage(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraPayload* payload, int) override {
    lines.Add(std::string("message ") + from->GetName() + " " + to->GetName() + " " + payload->GetData());
  }
  void OnNotification(ISIPoraUserAgent*, ISIPoraUserAgent*, ISIPoraEvent*, ISIPoraPayload*, int) override {}
  bool OnSubscription(ISIPoraUserAgent*, ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) override {
    return false;
  }
  bool OnUnsubscription(ISIPoraUserAgent*, ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*,
                        int) override {
    return false;
  }
  void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload*, int) override {
    lines.Add(std::string("response ") + from->GetName() + " " + to->GetName() + " " + std::to_string(status));
  }
  void OnExMessage(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, ISIPoraPayload*, int) override {}
  void OnExInvite(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, const char*, const char*, int) override {}
  void OnExBye(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, const char*, const char*, int) override {}
  void OnExEstablished(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, int) override {}
  void OnExTerminated(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, int) override {}
};

TEST_F(ServerTest, TheMonitorGetsACopyOfEverythingTheServerSends) {
  MonitorListener listener;
  IExSIPoraMonitor* monitor = CreateExSIPoraMonitor();
  monitor->SetExDataEventListener(&listener);
  monitor->SetNetworkEventListener(&listener);
  // Not provisioned: refused, and no companion is made.
  EXPECT_EQ(monitor->ConnectTo("127.0.0.1", port, kMonitorClientUser, "companion"), SIPORA_AUTHENTICATION_FAILED);
  EXPECT_EQ(monitor->GetClient(), nullptr);

  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kSIPoraSettingsKey, platform::KEY_ALL_ACCESS,
                                     key),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(key.SetServiceValue(kMonitorPasswordValue, platform::RegStringValue("m")), platform::ERROR_SUCCESS);
  ASSERT_EQ(key.SetServiceValue(kMonitorClientPasswordValue, platform::RegStringValue("companion")),
            platform::ERROR_SUCCESS);
  ASSERT_EQ(monitor->ConnectTo("127.0.0.1", port, kMonitorClientUser, "companion"), SIPORA_OK);
  EXPECT_TRUE(listener.lines.WaitFor("connected"));  // the host authorized the companion
  EXPECT_TRUE(monitor->IsConnected());
  ASSERT_NE(monitor->GetServerUserAgent(), nullptr);
  EXPECT_STREQ(monitor->GetServerUserAgent()->GetName(), "zvLocalSipServer");

  TestParty alice("alice"), bob("bob");
  ASSERT_TRUE(alice.Join(port));
  ASSERT_TRUE(bob.Join(port));
  Agent toBob("bob");
  ISIPoraPayload* hello = Text("hello");
  int cseq = 0;
  ASSERT_EQ(alice.send()->SendSIPoraMessage(toBob.get(), hello, &cseq, nullptr), SIPORA_OK);
  EXPECT_TRUE(listener.lines.WaitFor("message alice bob hello"));
  EXPECT_EQ(host.server()->SendSIPoraResponse(toBob.get(), 200, nullptr, cseq, nullptr), SIPORA_OK);
  EXPECT_TRUE(listener.lines.WaitFor("response zvLocalSipServer bob 200"));

  // A second monitor of the same second has the same name.
  IExSIPoraMonitor* twin = CreateExSIPoraMonitor();
  if (std::string(twin->GetName()) == monitor->GetName()) {
    EXPECT_EQ(twin->ConnectTo("127.0.0.1", port, kMonitorClientUser, "companion"), SIPORA_CONFLICT);
  }
  twin->Release();

  // The companion's end closes the monitor too.
  Agent companion((std::string(monitor->GetName()) + "CLIENT").c_str());
  EXPECT_EQ(host.server()->DisconnectClient(companion.get()), SIPORA_OK);
  EXPECT_TRUE(listener.lines.WaitFor("disconnected"));
  EXPECT_TRUE(testing_support::WaitUntil([&] { return !monitor->IsConnected(); }));
  monitor->Release();
  hello->Release();
}

}  // namespace
