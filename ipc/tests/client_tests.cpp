/*
 * Runs the real client against a scripted server on the loopback and checks what it returns, what
 * it puts on the wire and which callbacks it makes. ConnectTo blocks until the log-in is decided,
 * so it runs on a thread of its own while the test thread plays the server. The party records the
 * callbacks, and Line turns them into text that tests wait for or compare as a whole list. A
 * log-in has two steps: the 200 answer lets ConnectTo return, and a later AUTHORIZED brings
 * "connected" and allows sends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraNet.h"
#include "ipc/tests/scripted_server.h"
#include "testing/fixtures.h"
#include "testing/hub/HubParty.h"

namespace {

using Clock = std::chrono::steady_clock;

using hub_testing::Frame;
using hub_testing::FrameKind;

// A recorded callback as one line of text.
std::string Line(const Frame& f) {
  // Messages and responses carry their cseq in the line, so two frames with the same text stay
  // apart: Ring from zvCallController with cseq 77 becomes "message zvCallController Ring 77".
  // Tests compare these strings exactly, so a change of format here changes what they expect.
  switch (f.kind) {
    case FrameKind::kConnected: return "connected";
    case FrameKind::kDisconnected: return "disconnected";
    case FrameKind::kDisconnectedClient: return "disconnected client";
    case FrameKind::kAccepted: return "accepted";
    case FrameKind::kError: return "error " + std::to_string(f.status) + (f.hasPayload ? " with payload" : "");
    case FrameKind::kMessage: return "message " + f.from + " " + f.bytes + " " + std::to_string(f.cseq);
    case FrameKind::kNotify: return "notify " + f.event;
    case FrameKind::kSubscribe: return "subscribe " + f.event;
    case FrameKind::kResponse: return "response " + std::to_string(f.status) + " " + std::to_string(f.cseq);
    case FrameKind::kExMessage: return "exmessage " + f.dialog + " " + f.Text();
    case FrameKind::kExInvite: return "invite " + f.dialog;
    default: return hub_testing::KindName(f.kind);
  }
}

// Each test gets a fresh server, party and client, so recorded lines and cseq numbers start anew.
class ClientTest : public ::testing::Test {
 protected:
  // Waits until line has been recorded count times.
  bool WaitFor(const std::string& line, int count = 1) {
    // The count covers everything recorded since the test began, not just new lines. Waiting for a
    // second "connected" therefore needs a count of 2.
    return party.WaitCount([&](const Frame& f) { return Line(f) == line; }, static_cast<size_t>(count));
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (const Frame& f : party.Frames()) lines.push_back(Line(f));
    return lines;
  }

  // The async policy is needed: a deferred call would start only at get(), while the test thread
  // is already waiting for the client to connect. The future's destructor also waits for
  // ConnectTo, so the captured this stays valid when a test leaves early.
  std::future<EnumSIPoraStatus> StartConnect() {
    return std::async(std::launch::async, [this] { return client->ConnectTo("127.0.0.1", server.Port(), "alice", "secret"); });
  }
  // Logs in and waits for AUTHORIZED.
  void LogInAuthorized() {
    // AUTHORIZED goes out together with the log-in's last answer, so "connected" may be recorded
    // before or after ConnectTo returns; hence the wait at the end.
    auto login = StartConnect();
    ASSERT_TRUE(server.RunLogIn(frames::Authorized()));
    ASSERT_EQ(login.get(), SIPORA_OK);
    ASSERT_TRUE(WaitFor("connected", ++logIns));
  }
  // The number of "connected" lines expected so far. It goes up before each wait, and a test that
  // sends AUTHORIZED by itself must raise it too, or the next LogInAuthorized would be content
  // with an old line.
  int logIns = 0;
  // The cseq is handed back whatever the status, so a caller should look at the status before
  // relying on it.
  EnumSIPoraStatus SendMessage(const std::string& text, int* cseq) {
    hub_testing::Sent sent = party.Message("zvCallController", text);
    *cseq = sent.cseq;
    return sent.status;
  }

  // Declared before the party, so it is destroyed after it: the server outlives the client that
  // talks to it.
  ScriptedServer server;
  // The client refuses subscriptions until a test's rule says otherwise.
  hub_testing::HubParty party{"zvPopup_FreeToolbar",
                              {.dialogs = true, .sendNul = false, .waitMs = 5000, .rules = {.acceptSubscribe = false}}};
  // Both pointers are borrowed from the party and must be declared after it, as members are
  // initialized in the order of their declaration.
  IExSIPoraClient* client = party.Client();
  ISIPora* sender = party.Sender();
};

// ---- log-in outcomes ------------------------------------------------------------------------------------------

struct LogInCase {
  // Also becomes the end of the test's name, so it must stay unique in the table once its spaces
  // have turned into underscores.
  const char* what;
  // Plays the server's side once the client has connected.
  std::function<void(ScriptedServer&)> serve;
  EnumSIPoraStatus expected;
  // Zero means the outcome must come without waiting for a time-out.
  int atLeastMs;  // the time-out the outcome waits for
};

// Needs an accepted connection. The two reads take the client's REGISTER and its credentials; each
// must come before the next send, since the client speaks first in both rounds. An empty answer
// sends nothing and leaves the client waiting with the connection open.
void ChallengeThen(ScriptedServer& server, const std::string& answer) {
  ASSERT_FALSE(server.ReadFrame().empty());
  server.Send(frames::Challenge("zvLocalSipServer"));
  ASSERT_FALSE(server.ReadFrame().empty());
  if (!answer.empty()) server.Send(answer);
}

// The same code means different things by stage: 200, 401 and 500 answer the credentials, 409
// answers REGISTER, and a well-formed frame that does not belong to its stage is a protocol error.
// The cases with 3000 keep the connection open and let the client's own time-out decide.
const LogInCase kLogInCases[] = {
    {"accepted", [](ScriptedServer& s) { ChallengeThen(s, frames::Response(200)); }, SIPORA_OK, 0},
    {"refused", [](ScriptedServer& s) { ChallengeThen(s, frames::Response(401)); }, SIPORA_AUTHENTICATION_FAILED, 0},
    {"name taken",
     [](ScriptedServer& s) {
       s.ReadFrame();
       s.Send(frames::Response(409));
     },
     SIPORA_CONFLICT, 0},
    {"server error", [](ScriptedServer& s) { ChallengeThen(s, frames::Response(500)); }, SIPORA_INTERNAL_SERVER_ERROR,
     0},
    {"unknown answer to the credentials", [](ScriptedServer& s) { ChallengeThen(s, frames::Response(404)); },
     SIPORA_PROTOCOL_ERROR, 0},
    {"other answer to REGISTER",
     [](ScriptedServer& s) {
       s.ReadFrame();
       // AUTHORIZED is a valid frame, but no answer to REGISTER, so it must not be taken as a
       // short cut past the credentials.
       s.Send(frames::Authorized());
     },
     SIPORA_PROTOCOL_ERROR, 0},
    {"challenge that does not decode",
     [](ScriptedServer& s) {
       s.ReadFrame();
       std::string bad = frames::Challenge("srv");
       bad.back() = 'x';  // the server name loses its NUL
       s.Send(bad);
     },
     SIPORA_PROTOCOL_ERROR, 0},
    {"no answer to REGISTER", [](ScriptedServer& s) { s.ReadFrame(); }, SIPORA_TIMEOUT, 3000},
    {"half a challenge, then nothing",
     [](ScriptedServer& s) {
       s.ReadFrame();
       // Fourteen bytes are the 12-byte header and two bytes of the name. The header is complete
       // and promises more, so the client has to keep waiting rather than decode what it has.
       s.Send(frames::Challenge("zvLocalSipServer").substr(0, 14));
     },
     SIPORA_TIMEOUT, 3000},
    {"server closes after REGISTER",
     [](ScriptedServer& s) {
       s.ReadFrame();
       // A close in the middle of the log-in counts as a protocol error; SIPORA_NETWORK_ERROR is
       // what a connection that cannot be made gives.
       s.CloseClient();
     },
     SIPORA_PROTOCOL_ERROR, 0},
    {"no answer to the credentials", [](ScriptedServer& s) { ChallengeThen(s, ""); }, SIPORA_TIMEOUT, 3000},
    {"half an answer to the credentials, then nothing",
     [](ScriptedServer& s) { ChallengeThen(s, frames::Response(200).substr(0, 6)); }, SIPORA_TIMEOUT, 3000},
};

class LogInOutcome : public ClientTest, public ::testing::WithParamInterface<LogInCase> {};

TEST_P(LogInOutcome, GivesItsStatus) {
  const LogInCase& c = GetParam();
  // Taken before the connect, so the measured time covers the whole log-in and cannot come out
  // shorter than the client's wait.
  auto start = Clock::now();
  auto login = StartConnect();
  ASSERT_TRUE(server.Accept());
  c.serve(server);
  EnumSIPoraStatus status = login.get();
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_EQ(status, c.expected);
  // The 50 ms allow for coarse timers. A time-out case must take from 2950 to 5499 ms; a case with
  // 0 must end below 2500 ms, which is less than the time-out, so an outcome that only came by
  // waiting fails here.
  EXPECT_GE(took, c.atLeastMs - 50);
  EXPECT_LT(took, c.atLeastMs + 2500);
  // The 200 answer alone makes the client connected; no case in the table goes on to send
  // AUTHORIZED after it.
  EXPECT_EQ(client->IsConnected(), c.expected == SIPORA_OK);
  if (c.expected != SIPORA_OK) {
    EXPECT_TRUE(server.WaitForEnd());  // a failed log-in leaves no socket behind
  }
}

INSTANTIATE_TEST_SUITE_P(Client, LogInOutcome, ::testing::ValuesIn(kLogInCases),
                         [](const ::testing::TestParamInfo<LogInCase>& info) {
                           // Test names may hold only letters, digits and underscores, so "no
                           // answer to REGISTER" becomes "no_answer_to_REGISTER".
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
                           return name;
                         });

TEST_F(ClientTest, NothingListeningGivesNetworkError) {
  int port = 0;
  {
    // The server lives just long enough to be given a port. Leaving the block destroys it, which
    // gives a port number that was valid a moment ago and has no listener now.
    ScriptedServer gone;
    port = gone.Port();
  }
  EXPECT_EQ(client->ConnectTo("127.0.0.1", port, "alice", "secret"), SIPORA_NETWORK_ERROR);
  EXPECT_FALSE(client->IsConnected());
}

// ---- after the log-in -----------------------------------------------------------------------------------------

TEST_F(ClientTest, LogInSendsNameAndCredentialsAndFillsTheServerAgent) {
  LogInAuthorized();
  EXPECT_EQ(server.registeredName, "zvPopup_FreeToolbar");
  EXPECT_EQ(server.user, "alice");
  EXPECT_EQ(server.password, "secret");
  // The agent is put together from two sources: its name comes from the challenge, its host and
  // port from the arguments of ConnectTo.
  ISIPoraUserAgent* agent = client->GetServerUserAgent();
  ASSERT_NE(agent, nullptr);
  EXPECT_STREQ(agent->GetName(), "zvLocalSipServer");
  EXPECT_STREQ(agent->GetHost(), "127.0.0.1");
  EXPECT_EQ(agent->GetPort(), server.Port());
  EXPECT_EQ(client->GetPort(), server.Port());
}

// True puts the two frames behind the 200, where the client may read them while still logging in
// and must keep them for its read loop. False sends them after ConnectTo has returned.
class AuthorizedWithMessage : public ClientTest, public ::testing::WithParamInterface<bool> {};

// AUTHORIZED and a MESSAGE in one segment, either behind the 200 answer or on their own.
TEST_P(AuthorizedWithMessage, BothAreHandledInOrder) {
  bool behindTheAnswer = GetParam();
  std::string both = frames::Authorized() + frames::Message("zvCallController", "Ring", 77);
  auto login = StartConnect();
  ASSERT_TRUE(server.RunLogIn(behindTheAnswer ? both : ""));
  ASSERT_EQ(login.get(), SIPORA_OK);
  if (!behindTheAnswer) server.Send(both);
  ASSERT_TRUE(WaitFor("message zvCallController Ring 77"));
  // Comparing the whole list shows that neither frame was lost or handled twice, and that
  // "connected" came before the message.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"connected", "message zvCallController Ring 77"}));
}

INSTANTIATE_TEST_SUITE_P(Client, AuthorizedWithMessage, ::testing::Bool());

TEST_F(ClientTest, FramesSplitOverSegmentsAreHandledOnce) {
  auto login = StartConnect();
  ASSERT_TRUE(server.Accept());
  ASSERT_FALSE(server.ReadFrame().empty());
  // Pieces of 5 bytes split even the 12-byte header, so the client must gather bytes before it can
  // know the length of a frame.
  ASSERT_TRUE(server.SendInChunks(frames::Challenge("zvLocalSipServer"), 5));
  ASSERT_FALSE(server.ReadFrame().empty());
  ASSERT_TRUE(server.SendInChunks(frames::Response(200), 7));
  ASSERT_EQ(login.get(), SIPORA_OK);
  std::string text(3000, 'm');
  // With pieces of 1000 bytes, the first holds all of AUTHORIZED and the start of the MESSAGE, and
  // the rest of the text comes in later pieces. The client must handle the first frame and keep
  // the remainder.
  ASSERT_TRUE(server.SendInChunks(frames::Authorized() + frames::Message("peer", text, 5), 1000));
  ASSERT_TRUE(WaitFor("message peer " + text + " 5"));
  EXPECT_EQ(Lines().size(), 2u);
}

TEST_F(ClientTest, BadAuthenInfoIsEchoedAndEndsWithAuthenticationError) {
  auto login = StartConnect();
  // AUTHORIZED is left out on purpose: the log-in is not complete, so the connection ends with an
  // error line and not with "disconnected".
  ASSERT_TRUE(server.RunLogIn());
  ASSERT_EQ(login.get(), SIPORA_OK);
  // Started before the send, so the client's wait lies wholly inside the measured span; 900
  // instead of 1000 ms leaves room for timer error.
  auto start = Clock::now();
  server.Send(frames::BadAuthenInfo());
  EXPECT_EQ(frames::TypeOf(server.ReadFrame()), SIPORA_TYPE_BADAUTHENINFO);
  EXPECT_TRUE(server.WaitForEnd());
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));  // the client gives the server a second
  ASSERT_TRUE(WaitFor("error 1"));
  EXPECT_EQ(Lines(), std::vector<std::string>{"error 1"});
  // Polled, because the recorded error does not prove that the client's state has already changed.
  EXPECT_TRUE(testing_support::WaitUntil([&] { return !client->IsConnected(); }));
}

TEST_F(ClientTest, ServerClosingMidFrameEndsTheConnection) {
  LogInAuthorized();
  std::string message = frames::Message("peer", "partial", 3);
  // Half a frame is neither delivered nor reported as an error: the log-in was complete, so the
  // close gives "disconnected" alone.
  server.Send(message.substr(0, message.size() / 2));
  server.CloseClient();
  ASSERT_TRUE(WaitFor("disconnected"));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"connected", "disconnected"}));
  EXPECT_FALSE(client->IsConnected());
  int cseq = 0;
  EXPECT_EQ(SendMessage("late", &cseq), SIPORA_NETWORK_ERROR);
}

struct BadFrame {
  // Used unchanged as the test's name, so letters and digits only.
  const char* what;
  std::string bytes;
};

class BadFrameAfterLogIn : public ClientTest, public ::testing::WithParamInterface<BadFrame> {};

// A frame the client cannot take ends the connection at once; nothing behind it is delivered.
TEST_P(BadFrameAfterLogIn, EndsTheConnection) {
  LogInAuthorized();
  // The good MESSAGE travels in the same send. A client that skipped the bad frame and read on
  // would record "message peer after 1" and fail the comparison below.
  server.Send(GetParam().bytes + frames::Message("peer", "after", 1));
  ASSERT_TRUE(WaitFor("disconnected"));
  EXPECT_TRUE(server.WaitForEnd());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"connected", "disconnected"}));
}

// Overwrites the total length at the front of the frame, high byte first, and leaves the real size
// alone: 40 becomes 00 28. The frame must have at least two bytes.
std::string WithLength(std::string frame, int length) {
  frame[0] = static_cast<char>(length >> 8);
  frame[1] = static_cast<char>(length & 0xFF);
  return frame;
}

// The challenge is well formed but out of place after the log-in. Lengths 0 and 11 are below the
// 12-byte header. UnknownType replaces the low type byte, giving type 15. In NoMagic the first two
// bytes claim 30840 bytes, so the client must reject the magic without waiting for them. In
// FieldsShort the MESSAGE is really 27 bytes long; 13 zeros fill it up to the stated 40, so it is
// complete but its fields end too early.
INSTANTIATE_TEST_SUITE_P(Client, BadFrameAfterLogIn,
                         ::testing::Values(BadFrame{"LogInFrame", frames::Challenge("again")},
                                           BadFrame{"LengthZero", WithLength(frames::Authorized(), 0)},
                                           BadFrame{"LengthEleven", WithLength(frames::Authorized(), 11)},
                                           BadFrame{"UnknownType", frames::Authorized().substr(0, 11) + "\x0F"},
                                           BadFrame{"NoMagic", std::string(12, 'x')},
                                           BadFrame{"FieldsShort", WithLength(frames::Message("p", "x", 1), 40) +
                                                                       std::string(40 - 27, '\0')}),
                         [](const ::testing::TestParamInfo<BadFrame>& info) { return info.param.what; });

// ---- sends --------------------------------------------------------------------------------------------------

TEST_F(ClientTest, SendsNeedAuthorizedAndNumberFromOneAfterEachLogIn) {
  auto login = StartConnect();
  ASSERT_TRUE(server.RunLogIn());
  ASSERT_EQ(login.get(), SIPORA_OK);
  EXPECT_TRUE(client->IsConnected());
  int cseq = 0;
  // ConnectTo has succeeded and IsConnected is true, yet sends are refused until AUTHORIZED. The
  // refused send uses up no number, as the first accepted one below gets 1.
  EXPECT_EQ(SendMessage("early", &cseq), SIPORA_NETWORK_ERROR);

  server.Send(frames::Authorized());
  ASSERT_TRUE(WaitFor("connected", ++logIns));
  EXPECT_EQ(SendMessage("one", &cseq), SIPORA_OK);
  EXPECT_EQ(cseq, 1);
  EXPECT_EQ(SendMessage("two", &cseq), SIPORA_OK);
  EXPECT_EQ(cseq, 2);
  std::string first = server.ReadFrame();
  EXPECT_EQ(frames::TypeOf(first), SIPORA_TYPE_MESSAGE);
  EXPECT_EQ(frames::SenderOf(first), "zvPopup_FreeToolbar");
  EXPECT_EQ(frames::CSeqOf(first), 1);
  EXPECT_EQ(frames::CSeqOf(server.ReadFrame()), 2);

  // The 5 is the caller's own cseq and goes out as given: a response repeats the number of the
  // request it answers and takes none from the client's count.
  EXPECT_EQ(sender->SendSIPoraResponse(nullptr, 99, nullptr, 5, nullptr), SIPORA_INVALID_ARGUMENT);
  EXPECT_EQ(sender->SendSIPoraResponse(nullptr, 200, nullptr, 5, nullptr), SIPORA_OK);
  std::string response = server.ReadFrame();
  EXPECT_EQ(frames::TypeOf(response), 200);  // the 99 queued nothing
  EXPECT_EQ(frames::CSeqOf(response), 5);

  // The same client logs in a second time, which must start the numbering again at 1 rather than
  // go on from 2.
  EXPECT_EQ(client->CloseConnection(), SIPORA_OK);
  EXPECT_TRUE(WaitFor("disconnected"));
  LogInAuthorized();
  EXPECT_EQ(SendMessage("again", &cseq), SIPORA_OK);
  EXPECT_EQ(cseq, 1);
}

TEST_F(ClientTest, FramesOfConcurrentSendersStayWholeAndInOrder) {
  LogInAuthorized();
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([this, t] {
      int cseq = 0;
      // Each text names its thread and its place, such as "1:57", so the reader below can check
      // order for each sender.
      for (int i = 0; i < 1000; ++i) ASSERT_EQ(SendMessage(std::to_string(t) + ":" + std::to_string(i), &cseq), SIPORA_OK);
    });
  }
  // Nothing is read until both threads have ended, so the socket buffers and the send FIFO have to
  // hold what is still unread for each send to succeed.
  for (auto& thread : threads) thread.join();
  // The place each thread's next text must have. The two threads may interleave freely, but the
  // frames of one thread must arrive in the order it sent them.
  int next[2] = {0, 0};
  std::set<int> cseqs;
  for (int n = 0; n < 2000; ++n) {
    std::string frame = server.ReadFrame();
    ASSERT_EQ(frames::TypeOf(frame), SIPORA_TYPE_MESSAGE) << n;
    std::string text = frames::PayloadOf(frame);
    int t = text[0] - '0';
    // Checked before t is used as an index; text from a damaged frame could start with anything.
    ASSERT_TRUE(t == 0 || t == 1) << text;
    EXPECT_EQ(text.substr(2), std::to_string(next[t]++));
    cseqs.insert(frames::CSeqOf(frame));
  }
  EXPECT_EQ(cseqs.size(), 2000u);  // every send got its own number
}

// Sends that race the end of the connection each go out whole or fail: the end clears the client's host while
// another thread may be encoding the client as the sender of a frame, whether the send names no sender or the
// client itself (as the add-ins do), or reading the host the client handed out.
class SendsRacingTheEnd : public ClientTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The first way names no sender and lets the client fill itself in; the second passes the client
  // as the sender, so encoding reads its name and host through the interface.
  EnumSIPoraStatus Send(bool clientAsSender) {
    if (!clientAsSender) {
      int cseq = 0;
      return SendMessage("racing", &cseq);
    }
    // Objects from the factory functions are given back with Release, not delete, hence the custom
    // deleters.
    std::unique_ptr<ISIPoraUserAgent, void (*)(ISIPoraUserAgent*)> to(CreateSIPoraUserAgent(),
                                                                       [](ISIPoraUserAgent* a) { a->Release(); });
    std::unique_ptr<ISIPoraPayload, void (*)(ISIPoraPayload*)> payload(CreateSIPoraPayload(8),
                                                                       [](ISIPoraPayload* p) { p->Release(); });
    to->SetName("zvCallController");
    payload->SetData("racing", 6);
    int cseq = 0;
    return sender->SendSIPoraMessage(to.get(), payload.get(), &cseq, client);
  }
};

TEST_P(SendsRacingTheEnd, GoOutWholeOrFail) {
  const bool clientAsSender = GetParam();
  LogInAuthorized();
  // True until the end of the connection has been recorded. Both loops depend on it to stop.
  std::atomic<bool> sending{true};
  auto sends = std::async(std::launch::async, [&] {
    std::set<EnumSIPoraStatus> statuses;
    // A full send FIFO fails sends too: the loop goes on until a send fails once the end has been told.
    for (bool told = false;; told = !sending) {
      EnumSIPoraStatus status = Send(clientAsSender);
      statuses.insert(status);
      // The value of told was read before this send began, so a failure here belongs to a
      // connection that has ended. A failure while told is false may be just a full FIFO, and the
      // loop goes on.
      if (told && status != SIPORA_OK) return statuses;
    }
  });
  auto hosts = std::async(std::launch::async, [&] {
    std::set<std::string> seen;
    while (sending) {
      // The pointer is read while the read loop may be clearing the host. Only the full address or
      // null may be seen; a half-cleared text would end up in the set and fail the test.
      const char* host = client->GetHost();
      seen.insert(host ? host : "none");
    }
    return seen;
  });
  // Reading one frame first makes sure that the sends are under way before the server closes.
  std::string first = server.ReadFrame();
  EXPECT_EQ(frames::TypeOf(first), SIPORA_TYPE_MESSAGE);
  EXPECT_EQ(frames::SenderOf(first), "zvPopup_FreeToolbar");
  server.CloseClient();
  // A fatal assertion must not stand here: returning while sending is still true would block for
  // good in the destructors of the two futures, whose loops would not end.
  EXPECT_TRUE(WaitFor("disconnected"));
  sending = false;
  std::set<EnumSIPoraStatus> statuses = sends.get();
  EXPECT_TRUE(statuses.count(SIPORA_NETWORK_ERROR));
  // Whatever is left after the two expected results have been taken out is a status the race must
  // not produce, and the message prints it.
  statuses.erase(SIPORA_NETWORK_ERROR);
  statuses.erase(SIPORA_OK);
  EXPECT_TRUE(statuses.empty()) << ::testing::PrintToString(statuses);
  std::set<std::string> seen = hosts.get();
  seen.erase("127.0.0.1");
  seen.erase("none");
  EXPECT_TRUE(seen.empty()) << ::testing::PrintToString(seen);
  EXPECT_EQ(client->GetHost(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Client, SendsRacingTheEnd, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ClientNamedAsSender" : "NoSenderNamed"; });

TEST_F(ClientTest, FullSendBufferAndOversizedFramesAreReported) {
  LogInAuthorized();
  int cseq = 0;
  // The server reads nothing, so the socket buffers and then the send FIFO fill up.
  std::string big(60000, 'b');
  EnumSIPoraStatus status = SIPORA_OK;
  // The limit of 2000 sends, 120 MB in all, ends the loop even if the buffers never fill.
  for (int i = 0; i < 2000 && status == SIPORA_OK; ++i) status = SendMessage(big, &cseq);
  EXPECT_EQ(status, SIPORA_NETWORK_ERROR);

  std::string tooBig(65535, 't');
  // The text alone reaches the largest frame length, so header and fields push it over. The status
  // differs from that of a full FIFO, although the server has still read nothing: the size is
  // judged first.
  EXPECT_EQ(SendMessage(tooBig, &cseq), SIPORA_INVALID_ARGUMENT);
}

TEST_F(ClientTest, SubscriptionsAreAnsweredByTheListenersVerdict) {
  LogInAuthorized();
  // The fixture's rule refuses, which gives 401; the rule changed below applies to the next frame
  // without a new log-in.
  server.Send(frames::Subscribe("peer", "Call.Phone.x", 11));
  EXPECT_EQ(frames::TypeOf(server.ReadFrame()), 401);
  party.SetRules({.acceptSubscribe = true});
  server.Send(frames::Subscribe("peer", "Call.Phone.x", 12));
  std::string answer = server.ReadFrame();
  EXPECT_EQ(frames::TypeOf(answer), 200);
  EXPECT_EQ(frames::CSeqOf(answer), 12);
  EXPECT_EQ(frames::SenderOf(answer), "zvPopup_FreeToolbar");

  client->SetDataEventListener(&party);  // no dialog listener now
  // The two frames are treated differently without a dialog listener: the message is dropped in
  // silence, the invite is refused with 505. The next answer read has cseq 14, which shows that 13
  // got none.
  server.Send(frames::ExMessage("d1", "peer", "dropped", 13));
  server.Send(frames::ExInvite("d1", "peer", 14));
  std::string refused = server.ReadFrame();
  EXPECT_EQ(frames::TypeOf(refused), 505);
  EXPECT_EQ(frames::CSeqOf(refused), 14);

  client->SetDataEventListener(nullptr);
  server.Send(frames::Subscribe("peer", "Call.Phone.x", 15));
  EXPECT_EQ(frames::TypeOf(server.ReadFrame()), 401);
  // The search from position 0 tests for a prefix. The answer to cseq 15 has arrived by now, so
  // the dropped message, sent earlier, has been dealt with and cannot still turn up.
  for (auto& line : Lines()) EXPECT_NE(line.rfind("exmessage", 0), 0u) << line;
}

}  // namespace

namespace {

// ---- what the desktop client's listeners rely on --------------------------------------------------------------

// A log-in that fails is told by ConnectTo's result; the network listener hears nothing of it.
TEST_F(ClientTest, FailedLogInsRaiseNoCallback) {
  struct Case {
    const char* what;
    std::function<void(ScriptedServer&)> serve;
    EnumSIPoraStatus expected;
  } cases[] = {
      {"refused", [](ScriptedServer& s) { ChallengeThen(s, frames::Response(401)); }, SIPORA_AUTHENTICATION_FAILED},
      {"name taken",
       [](ScriptedServer& s) {
         s.ReadFrame();
         s.Send(frames::Response(409));
       },
       SIPORA_CONFLICT},
      {"server error", [](ScriptedServer& s) { ChallengeThen(s, frames::Response(500)); },
       SIPORA_INTERNAL_SERVER_ERROR},
      {"server closes",
       [](ScriptedServer& s) {
         s.ReadFrame();
         s.CloseClient();
       },
       SIPORA_PROTOCOL_ERROR},
  };
  // All cases use one client in turn, so each also shows that a failed log-in leaves it able to
  // try again.
  for (const auto& c : cases) {
    auto login = StartConnect();
    ASSERT_TRUE(server.Accept()) << c.what;
    c.serve(server);
    EXPECT_EQ(login.get(), c.expected) << c.what;
    // Waiting for the old connection to end keeps the next Accept from mixing two log-ins.
    EXPECT_TRUE(server.WaitForEnd()) << c.what;
  }
  EXPECT_EQ(client->ConnectTo("127.0.0.1", 0, "alice", "secret"), SIPORA_NETWORK_ERROR);
  // Nothing can still be on its way: every failed log-in has ended its socket and started no read loop.
  EXPECT_TRUE(Lines().empty());
}

// OnError ends a read loop that began before the log-in completed (no AUTHORIZED yet); after it, the end of the
// loop is OnDisconnected alone.
TEST_F(ClientTest, AnErrorOnlyEndsALoopBeforeTheLogInCompleted) {
  auto login = StartConnect();
  ASSERT_TRUE(server.RunLogIn());
  ASSERT_EQ(login.get(), SIPORA_OK);
  server.CloseClient();  // before AUTHORIZED
  ASSERT_TRUE(WaitFor("error 6"));
  // The same client logs in again after the error; this time the close comes after AUTHORIZED and
  // must add "disconnected" without a second error.
  LogInAuthorized();
  server.CloseClient();
  ASSERT_TRUE(WaitFor("disconnected"));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"error 6", "connected", "disconnected"}));
}

// When CloseConnection returns, its OnDisconnected has run and no callback runs any more, whatever the server
// still sends: the host may delete its listeners at once.
TEST_F(ClientTest, NoCallbackRunsAfterCloseConnection) {
  LogInAuthorized();
  server.Send(frames::Message("peer", "before", 1));
  ASSERT_TRUE(WaitFor("message peer before 1"));
  EXPECT_EQ(client->CloseConnection(), SIPORA_OK);
  // Taken at once, without waiting: "disconnected" must already be there, and the last comparison
  // finds any line added later.
  std::vector<std::string> atClose = Lines();
  EXPECT_EQ(atClose, (std::vector<std::string>{"connected", "message peer before 1", "disconnected"}));
  server.Send(frames::Message("peer", "after", 2));
  EXPECT_TRUE(server.WaitForEnd());
  // a short bounded wait for what must not come
  EXPECT_FALSE(party.WaitCount([](const Frame& f) { return Line(f) == "message peer after 2"; }, 1, 300));
  EXPECT_EQ(Lines(), atClose);
}

}  // namespace
