// The presence publisher and subscriber against a presence server played by the test on a loopback port: the
// server reads the requests byte for byte and answers with bytes of its own.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "callcontroller/components/SipConnection.h"
#include "callcontroller/components/ZvSipPublisher.h"
#include "callcontroller/components/ZvSipSubscriber.h"
#include "platform/base/base.h"
#include "platform/loop/thread_loop.h"
#include "testing/tcp_peer.h"

namespace {

constexpr int kWaitMs = 5000;

using PresenceServer = testing_support::TcpPeer;

// What the server reads up to the end of one whole request (its empty line and Content-length bytes of body).
std::string ReadMessage(PresenceServer& server) {
  // The predicate gets the bytes read so far and is true once the empty line and the stated body
  // are there. With "Content-length: 4" and the empty line found at index 200, that takes 208
  // bytes: 200, the 4 of the empty line and the 4 of the body.
  return server.ReadUntil([](const std::string& read) {
    size_t blank = read.find("\r\n\r\n");
    if (blank == std::string::npos) return false;
    std::smatch length;
    // The head keeps the line break of its last header, since the pattern wants one after the
    // digits. It needs a name of its own because the match results point into it.
    std::string head = read.substr(0, blank + 2);
    bool sized = std::regex_search(head, length, std::regex("Content-length: (\\d+)\r\n"));
    // A request without the length line counts as one with an empty body, so the read ends at the
    // empty line.
    size_t body = sized ? std::stoul(length[1].str()) : 0;
    return read.size() >= blank + 4 + body;
  });
}

// The Call-ID line checked by its form and then left out, so that the rest compares byte for byte.
std::string WithoutCallId(const std::string& request, const std::string& localHost) {
  std::smatch line;
  std::regex callId("Call-ID: (\\d+)-(\\d+)-(\\d+)-(\\d+)@([^\r]*)\r\n");
  // The returned text can't equal an expected request, so the caller's comparison fails and prints
  // what came instead.
  if (!std::regex_search(request, line, callId)) return "no Call-ID in: " + request;
  EXPECT_EQ(line[5].str(), localHost);
  // The third and fourth numbers have exclusive upper bounds: 9999 and 29999 are the largest that
  // pass. The first two only have to be digits.
  EXPECT_LT(std::stoi(line[3].str()), 10000);
  EXPECT_LT(std::stoi(line[4].str()), 30000);
  return std::regex_replace(request, callId, "Call-ID: *\r\n");
}

// A component's owner: the thread's loop, where the socket events run.
class ComponentTest : public ::testing::Test {
 protected:
  // The handlers fill the fixture's fields while this runs, on the test's own thread, so the
  // fields need no lock. False means the condition was not met within kWaitMs.
  bool RunUntil(const std::function<bool()>& done) { return loop_.RunUntil(done, kWaitMs); }
  // A failed ASSERT here leaves only Send, not the calling test, whose next wait or check still
  // runs.
  void Send(const std::string& bytes) { ASSERT_TRUE(server_.Write(bytes)); }
  // Opens the component's connection and waits until both ends have it.
  void Connect(bool opened) {
    // The argument is the result of SetActive(true), which has run by the time this is entered.
    // The handler that sets connected_ must therefore be assigned before the call.
    ASSERT_TRUE(opened);
    ASSERT_TRUE(server_.Accept());
    ASSERT_TRUE(RunUntil([this] { return connected_; }));
  }
  bool connected_ = false;
  // Declared ahead of the server and of the derived fixtures' components, so it is destroyed after
  // them: a component never outlives the loop that runs its events.
  platform::ThreadLoop loop_;
  PresenceServer server_;
  std::vector<std::string> debug_;
};

class PublisherTest : public ComponentTest {
 protected:
  // The handlers and addresses are set before SetActive, and Connect comes last. If one of its
  // ASSERTs fails, the framework skips the test body, so the tests can rely on an open connection.
  void SetUp() override {
    publisher_.Sender = "sip:cc@local";
    publisher_.PresenceServer = server_.Address();
    publisher_.OnDebug = [this](TZvSipPublisher*, const std::string& text) { debug_.push_back(text); };
    publisher_.OnConnect = [this](TZvSipPublisher*, TCustomWinSocket*) { connected_ = true; };
    // Both kinds of result go as text into one list, which lets a test check kind, code, publisher
    // and relative order in a single comparison.
    publisher_.OnRegResult = [this](TZvSipPublisher*, int code, const std::string& who) {
      results_.push_back("reg " + std::to_string(code) + " " + who);
    };
    publisher_.OnNotifyResult = [this](TZvSipPublisher*, int code, const std::string& who, const std::string& body) {
      results_.push_back("notify " + std::to_string(code) + " " + who + " " + body);
    };
    Connect(publisher_.SetActive(true));
  }
  TZvSipPublisher publisher_;
  std::vector<std::string> results_;
};

// Checks the four sending calls byte for byte. RegPublisher and Notify carry an expiry of 7200,
// UnregPublisher carries 0 and no body, and RegisterPublisher carries the expiry it is given. The
// CSeq number stays 1 throughout.
TEST_F(PublisherTest, SendsRegistrationAndNotifyBytes) {
  const std::string local = publisher_.LocalHostAddr();
  const std::string server = server_.Address();
  // The part that the four requests share, from the blank after the method name up to the Call-ID.
  // The Via line holds the local address without a port, unlike the subscriber's.
  const std::string head = " sip:" + server + " SIP/2.0\r\nVia: SIP/2.0/TCP " + local +
                           "\r\nFrom: sip:cc@local\r\nTo: sip:101@pbx\r\nCall-ID: *\r\n";
  struct Case {
    std::function<bool()> send;
    std::string bytes;
  } cases[] = {
      {[&] { return publisher_.RegPublisher("sip:101@pbx", "open"); },
       "MYREGISTER" + head + "CSeq: 1 MYREGISTER\r\nExpires: 7200\r\nContent-length: 4\r\n\r\nopen"},
      {[&] { return publisher_.UnregPublisher("sip:101@pbx"); },
       "MYREGISTER" + head + "CSeq: 1 MYREGISTER\r\nExpires: 0\r\nContent-length: 0\r\n\r\n"},
      {[&] { return publisher_.RegisterPublisher("sip:101@pbx", "x", 30); },
       "MYREGISTER" + head + "CSeq: 1 MYREGISTER\r\nExpires: 30\r\nContent-length: 1\r\n\r\nx"},
      {[&] { return publisher_.Notify("sip:101@pbx", "busy line"); },
       "NOTIFY" + head + "CSeq: 1 NOTIFY\r\nExpires: 7200\r\nContent-length: 9\r\n\r\nbusy line"},
  };
  for (const Case& c : cases) {
    // Emptied for each case, so that the comparison below sees the traces of this request alone.
    debug_.clear();
    EXPECT_TRUE(c.send());
    std::string sent = ReadMessage(server_);
    EXPECT_EQ(WithoutCallId(sent, local), c.bytes);
    // The publisher traces a request as two entries, the label and then the bytes. They are
    // compared with the request as sent, its real Call-ID included.
    EXPECT_EQ(debug_, (std::vector<std::string>{"Send the subscribe packet : \r\n", sent}));
  }
  // Results come from the server's answers, and it gave none here. A send that succeeds must not
  // report one by itself.
  EXPECT_TRUE(results_.empty());
}

// Four messages go out in one write. The status picks the code, and 202 becomes 0 as a success.
// The method in the CSeq line picks the event, with "notify" in small letters matching too. The
// NOTIFY request yields no result, and the 500 is held back because its two body bytes are still
// to come.
TEST_F(PublisherTest, ReportsResultsByTheirCSeq) {
  Send(
      "SIP/2.0 180 Ringing\r\nTo: sip:101@pbx\r\nCSeq: 1 MYREGISTER\r\nContent-length: 0\r\n\r\n"
      "SIP/2.0 202 Accepted\r\nTo: sip:102@pbx\r\nCSeq: 1 notify\r\nContent-length: 4\r\n\r\nidle"
      "NOTIFY sip:x SIP/2.0\r\nTo: sip:103@pbx\r\nContent-length: 0\r\n\r\n"
      "SIP/2.0 500 Error\r\nTo: sip:104@pbx\r\nCSeq: 1 MYREGISTER\r\nContent-length: 2\r\n\r\n");
  ASSERT_TRUE(RunUntil([this] { return results_.size() == 2; }));
  // The last one waits for its body.
  Send("ab");
  ASSERT_TRUE(RunUntil([this] { return results_.size() == 3; }));
  EXPECT_EQ(results_, (std::vector<std::string>{"reg 180 sip:101@pbx", "notify 0 sip:102@pbx idle",
                                                "reg 500 sip:104@pbx"}));
  // Each message is traced, the request that has no status too.
  ASSERT_EQ(debug_.size(), 4u);
  // Index 2 is the third message sent. Searching backwards from position 0 can match only there,
  // so this tests for a prefix.
  EXPECT_EQ(debug_[2].rfind("Received the response packet : \r\nNOTIFY sip:x", 0), 0u);
}

// Without a Content-length line the end of the message can't be known, so the 71680 filler bytes
// pile up until they pass the receive bound. The publisher then drops them and closes the
// connection itself.
TEST_F(PublisherTest, EndsTheConnectionWhenNoMessageEndsWithinTheBound) {
  bool disconnected = false;
  publisher_.OnDisconnect = [&](TZvSipPublisher*, TCustomWinSocket*) { disconnected = true; };
  std::string head = "SIP/2.0 200 OK\r\nTo: sip:101@pbx\r\nCSeq: 1 MYREGISTER\r\n\r\n";
  Send(head + std::string(70 * 1024, 'x'));
  EXPECT_TRUE(RunUntil([this] { return !publisher_.GetActive(); }));
  EXPECT_TRUE(server_.SeesClose());
  EXPECT_TRUE(results_.empty());
  ASSERT_FALSE(debug_.empty());
  EXPECT_NE(debug_.back().find("emptied, connection closed"), std::string::npos) << debug_.back();
  // OnDisconnect stays silent when the publisher is the one that closes.
  EXPECT_FALSE(disconnected);
}

TEST_F(PublisherTest, ClosesOnAFailedDisconnect) {
  std::vector<TErrorEvent> errors;
  // The code comes by reference: the handler checks that it arrives non-zero and then clears it.
  publisher_.OnSocketError = [&](TZvSipPublisher*, TCustomWinSocket*, TErrorEvent kind, int& code) {
    errors.push_back(kind);
    EXPECT_NE(code, 0);
    code = 0;
  };
  server_.ResetConnection();
  ASSERT_TRUE(RunUntil([&] { return !errors.empty(); }));
  // Comparing the whole list also shows that the reset was reported once, as a disconnect error
  // and no other kind.
  EXPECT_EQ(errors, std::vector<TErrorEvent>{TErrorEvent::Disconnect});
  EXPECT_FALSE(publisher_.GetActive());
  EXPECT_FALSE(publisher_.RegPublisher("sip:101@pbx", "open"));
}

// Without a connection both calls return false, but only the registration also reports a result,
// with code 500. Notify leaves no entry in the list.
TEST_F(PublisherTest, FailsARegistrationWithoutConnection) {
  publisher_.SetActive(false);
  EXPECT_FALSE(publisher_.GetActive());
  EXPECT_FALSE(publisher_.RegPublisher("sip:101@pbx", "open"));
  EXPECT_FALSE(publisher_.Notify("sip:101@pbx", "open"));
  EXPECT_EQ(results_, std::vector<std::string>{"reg 500 sip:101@pbx"});
}

TEST(PublisherConnect, ReportsAConnectErrorThroughItsEvent) {
  platform::ThreadLoop loop;
  int port = 0;
  {
    PresenceServer closed;  // its port is free once it has gone; another may take it, which only connects
    port = closed.Port();
  }
  TZvSipPublisher publisher;
  publisher.PresenceServer = "127.0.0.1:" + std::to_string(port);
  bool connected = false, failed = false;
  // Starts as a kind the test does not expect, so the later comparison passes only if the event
  // really set it.
  TErrorEvent kind = TErrorEvent::General;
  publisher.OnConnect = [&](TZvSipPublisher*, TCustomWinSocket*) { connected = true; };
  publisher.OnSocketError = [&](TZvSipPublisher*, TCustomWinSocket*, TErrorEvent event, int& code) {
    kind = event;
    failed = code != 0;
  };
  // SetActive returns true although nobody listens on the port, because the outcome of the connect
  // arrives later through an event in the loop.
  ASSERT_TRUE(publisher.SetActive(true));
  ASSERT_TRUE(loop.RunUntil([&] { return connected || failed; }, kWaitMs));
  if (connected) GTEST_SKIP() << "another program took the port";
  EXPECT_EQ(kind, TErrorEvent::Connect);
  EXPECT_FALSE(publisher.GetActive());
}

class SubscriberTest : public ComponentTest {
 protected:
  void SetUp() override {
    subs_.Subscriber = "sip:client@local";
    subs_.PresenceServer = server_.Address();
    subs_.OnDebug = [this](TZvSipCustomSubs*, const std::string& text) { debug_.push_back(text); };
    subs_.OnConnect = [this](TZvSipCustomSubs*) { connected_ = true; };
    // Answers and notifications share one list so that their order can be checked. An empty body
    // leaves a blank at the end of the entry, as in "result 0 b ".
    subs_.OnSubscribeResult = [this](TZvSipCustomSubs*, int code, const std::string& who, const std::string& body) {
      events_.push_back("result " + std::to_string(code) + " " + who + " " + body);
    };
    subs_.OnNotify = [this](TZvSipCustomSubs*, const std::string& who, const std::string& body) {
      events_.push_back("notify " + who + " " + body);
    };
    // The bytes arrive as a zero-ended text and are added up across calls, so captured_ holds what
    // was read, whether or not it formed whole messages.
    subs_.OnCapture = [this](TZvSipTcpSubs*, const char* bytes) { captured_ += bytes; };
    Connect(subs_.SetActive(true));
  }
  TZvSipTcpSubs subs_;
  std::vector<std::string> events_;
  std::string captured_;
};

// Here the local port is part of the Via and Contact lines, while the Call-ID keeps the bare host.
// That is why WithoutCallId gets local and not at.
TEST_F(SubscriberTest, SendsSubscribeWithTheLocalPort) {
  const std::string local = subs_.LocalHostAddr();
  const int port = subs_.Port();
  ASSERT_GT(port, 0);
  const std::string at = local + ":" + std::to_string(port);
  EXPECT_TRUE(subs_.AddPublisher("sip:101@pbx"));
  std::string sent = ReadMessage(server_);
  EXPECT_EQ(WithoutCallId(sent, local),
            "SUBSCRIBE sip:" + server_.Address() + " SIP/2.0\r\nVia: SIP/2.0/TCP " + at +
                "\r\nFrom: sip:client@local\r\nTo: sip:101@pbx\r\nCall-ID: *\r\nCSeq: 1 SUBSCRIBE\r\nContact: <" + at +
                ";transport=TCP>\r\nExpires: 7200\r\nContent-length: 0\r\n\r\n");
  // The subscriber traces the label and the bytes as one entry, where the publisher makes two.
  EXPECT_EQ(debug_, std::vector<std::string>{"Send the subscribe packet : \r\n" + sent});
  EXPECT_EQ(subs_.GetProtoStr(), "TCP");
}

// Two messages arrive in one write and the third in two pieces. The first 20 bytes of the third
// are "SIP/2.0 180 Ringing" and the carriage return, so the cut falls inside a line break.
TEST_F(SubscriberTest, DeliversMessagesOnceAndInOrderHoweverTheyArrive) {
  const std::string first = "SIP/2.0 202 Accepted\r\nTo: sip:101@pbx\r\nContent-length: 4\r\n\r\nidle";
  const std::string second = "NOTIFY sip:client SIP/2.0\r\nTo: sip:102@pbx\r\nContent-length: 4\r\n\r\nbusy";
  const std::string third = "SIP/2.0 180 Ringing\r\nTo: sip:103@pbx\r\nContent-length: 0\r\n\r\n";
  Send(first + second);
  ASSERT_TRUE(RunUntil([this] { return events_.size() == 2; }));
  Send(third.substr(0, 20));
  // The first half is read and kept: nothing more is delivered for it.
  ASSERT_TRUE(RunUntil([&] { return captured_.size() == first.size() + second.size() + 20; }));
  EXPECT_EQ(events_.size(), 2u);
  Send(third.substr(20));
  ASSERT_TRUE(RunUntil([this] { return events_.size() == 3; }));
  EXPECT_EQ(events_, (std::vector<std::string>{"result 0 sip:101@pbx idle", "notify sip:102@pbx busy",
                                               "result 180 sip:103@pbx "}));
  // The capture sees the plain stream once and in order, with the split message joined from its
  // two parts.
  EXPECT_EQ(captured_, first + second + third);
}

// An INVITE is recognised as a request but not handled: the packet is traced first, then the
// notice that its method is not supported, and no event is raised.
TEST_F(SubscriberTest, TracesRequestsItDoesNotServe) {
  const std::string invite = "INVITE sip:client SIP/2.0\r\nTo: sip:101@pbx\r\nContent-length: 0\r\n\r\n";
  Send(invite);
  ASSERT_TRUE(RunUntil([this] { return debug_.size() == 2; }));
  EXPECT_EQ(debug_, (std::vector<std::string>{"\r\nUser Agent Server received the packet : \r\n" + invite + "\r\n",
                                              "User Agent Server received invalid packet (unsupport method)"}));
  EXPECT_TRUE(events_.empty());
}

// A length of -1 gives no way to find the next message, so the buffered bytes are dropped, but the
// connection stays open. The second message shows that reading goes on, and "a" is never reported.
TEST_F(SubscriberTest, EmptiesTheBufferForABadLengthAndReadsOn) {
  Send("SIP/2.0 200 OK\r\nTo: a\r\nContent-length: -1\r\n\r\n");
  ASSERT_TRUE(RunUntil([this] { return !debug_.empty(); }));
  EXPECT_NE(debug_.back().find("bad Content-length"), std::string::npos);
  Send("SIP/2.0 200 OK\r\nTo: b\r\nContent-length: 0\r\n\r\n");
  ASSERT_TRUE(RunUntil([this] { return !events_.empty(); }));
  EXPECT_EQ(events_, std::vector<std::string>{"result 0 b "});
  EXPECT_TRUE(subs_.GetActive());
}

TEST_F(SubscriberTest, EndsTheConnectionWhenNoMessageEndsWithinTheBound) {
  Send("SIP/2.0 200 OK\r\nTo: a\r\n\r\n" + std::string(70 * 1024, 'x'));
  EXPECT_TRUE(RunUntil([this] { return !subs_.GetActive(); }));
  EXPECT_TRUE(server_.SeesClose());
  EXPECT_TRUE(events_.empty());
  ASSERT_FALSE(debug_.empty());
  EXPECT_NE(debug_.back().find("emptied, connection closed"), std::string::npos);
  // After the close there is no local port, which Port reports as -1, and a new subscription is
  // refused.
  EXPECT_EQ(subs_.Port(), -1);
  EXPECT_FALSE(subs_.AddPublisher("sip:101@pbx"));
}

TEST_F(SubscriberTest, ReportsThePeerClosing) {
  bool disconnected = false;
  subs_.OnDisconnect = [&](TZvSipTcpSubs*, platform::ClientSocket*) { disconnected = true; };
  Send("SIP/2.0 200 OK\r\nTo: a\r\nContent-length: 0\r\n\r\n");
  // The message and the close are both sent before the loop runs again, so the subscriber must
  // hand out the received bytes before it reports the disconnect.
  server_.CloseConnection();
  ASSERT_TRUE(RunUntil([&] { return disconnected; }));
  // What came before the close was delivered first.
  EXPECT_EQ(events_, std::vector<std::string>{"result 0 a "});
  EXPECT_FALSE(subs_.GetActive());
}

// A dotted address goes to Address and anything else to Host, with the other one left empty. A
// missing port or port 0 becomes 5060.
TEST(PresenceServerAddress, AimsTheSocketByAddressOrByHostName) {
  struct Case {
    const char* server;
    const char* address;
    const char* host;
    int port;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7", "", 5060},
      {"presence.local:5070", "", "presence.local", 5070},
      {"192.0.2.7:0", "192.0.2.7", "", 5060},
      {"192.0.2:5070", "", "192.0.2", 5070},  // not a whole dotted address: a name
  };
  platform::ClientSocket socket({});
  for (const Case& c : cases) {
    // Old values in both fields show that AimSocket also clears the one it does not use. A
    // leftover would fail the comparison with the empty text.
    socket.Address = "stale";
    socket.Host = "stale";
    zvcc::AimSocket(socket, c.server);
    EXPECT_EQ(socket.Address, c.address) << c.server;
    EXPECT_EQ(socket.Host, c.host) << c.server;
    EXPECT_EQ(socket.Port, c.port) << c.server;
  }
}

TEST(PresenceServerAddress, ConnectsByHostName) {
  platform::ThreadLoop loop;
  PresenceServer server;
  TZvSipTcpSubs subs;
  subs.PresenceServer = "localhost:" + std::to_string(server.Port());
  bool connected = false;
  subs.OnConnect = [&](TZvSipCustomSubs*) { connected = true; };
  ASSERT_TRUE(subs.SetActive(true));
  EXPECT_TRUE(subs.SetActive(true));  // already active
  ASSERT_TRUE(loop.RunUntil([&] { return connected; }, kWaitMs));
  EXPECT_TRUE(server.Accept());
  // The result is the state after the call, not its success: true twice while active, and false
  // for this deactivation.
  EXPECT_FALSE(subs.SetActive(false));
  EXPECT_FALSE(subs.GetActive());
}

TEST(Subscriber, TracesANullMessage) {
  platform::ThreadLoop loop;
  TZvSipTcpSubs subs;
  std::vector<std::string> debug;
  subs.OnDebug = [&](TZvSipCustomSubs*, const std::string& text) { debug.push_back(text); };
  // Both readers trace a null argument under their own name and return. The exact list below shows
  // that they trace nothing else.
  subs.SubscribeSockGetReply(nullptr);
  subs.UserAgentSrv_Read(nullptr);
  EXPECT_EQ(debug, (std::vector<std::string>{" Argument str = NULL in SubscribeSockGetReply()",
                                             " Argument str = NULL in UserAgentSrv_Read()"}));
  EXPECT_EQ(subs.GetPublisher(0), "");
  EXPECT_EQ(subs.GetPort(), -1);
  int port = 0;
  subs.PresenceServer = "presence.local:5070";
  // The host is the return value, and the port comes back through the reference.
  EXPECT_EQ(subs.GetSipServer(port), "presence.local");
  EXPECT_EQ(port, 5070);
}

TEST(CallId, TheFirstOfAProcessCarriesOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, so that the counter has not been used yet.
  EXPECT_EXIT(
      {
        std::string first = zvcc::NewCallId("10.0.0.1");
        std::string second = zvcc::NewCallId("10.0.0.1");
        bool ok = first.rfind("1-", 0) == 0 && second.rfind("2-", 0) == 0 &&
                  first.size() > 9 && first.substr(first.size() - 9) == "@10.0.0.1";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
