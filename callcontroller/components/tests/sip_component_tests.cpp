// The presence publisher and subscriber against a presence server played by the test on a loopback port: the
// server reads the requests byte for byte and answers with bytes of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "callcontroller/components/ZvSipPublisher.h"
#include "callcontroller/components/ZvSipSubscriber.h"
#include "platform/base/base.h"
#include "platform/loop/thread_loop.h"

namespace {

constexpr int kWaitMs = 5000;

// A presence server on 127.0.0.1 that accepts one connection.
class PresenceServer {
 public:
  PresenceServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~PresenceServer() {
    if (peer_ >= 0) close(peer_);
    close(listener_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }

  bool Accept() {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, kWaitMs) != 1) return false;
    peer_ = accept(listener_, nullptr, nullptr);
    return peer_ >= 0;
  }
  // Reads until what was read holds a whole message of this protocol (an empty line and its body).
  std::string ReadMessage() {
    std::string read;
    uint64_t end = platform::TickCount64() + kWaitMs;
    for (;;) {
      size_t blank = read.find("\r\n\r\n");
      if (blank != std::string::npos) {
        std::smatch length;
        std::string head = read.substr(0, blank + 2);
        size_t body = std::regex_search(head, length, std::regex("Content-length: (\\d+)\r\n"))
                          ? std::stoul(length[1].str())
                          : 0;
        if (read.size() >= blank + 4 + body) return read;
      }
      std::string more = ReadSome(end);
      if (more.empty()) return read;
      read += more;
    }
  }
  void Write(const std::string& bytes) { ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
  // True when the component ended the connection (end of stream or reset) within the bound.
  bool SeesClose() {
    uint64_t end = platform::TickCount64() + kWaitMs;
    for (;;) {
      int left = static_cast<int>(end - platform::TickCount64());
      pollfd ready{peer_, POLLIN, 0};
      if (left <= 0 || poll(&ready, 1, left) != 1) return false;
      char buffer[4096];
      ssize_t got = recv(peer_, buffer, sizeof buffer, 0);
      if (got <= 0) return true;
    }
  }
  void CloseConnection() {
    close(peer_);
    peer_ = -1;
  }

 private:
  std::string ReadSome(uint64_t end) {
    int left = static_cast<int>(end - platform::TickCount64());
    pollfd ready{peer_, POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, left) != 1) return {};
    char buffer[4096];
    ssize_t got = recv(peer_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  }
  int listener_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

// The Call-ID line checked by its form and then left out, so that the rest compares byte for byte.
std::string WithoutCallId(const std::string& request, const std::string& localHost) {
  std::smatch line;
  std::regex callId("Call-ID: (\\d+)-(\\d+)-(\\d+)-(\\d+)@([^\r]*)\r\n");
  if (!std::regex_search(request, line, callId)) return "no Call-ID in: " + request;
  EXPECT_EQ(line[5].str(), localHost);
  EXPECT_LT(std::stoi(line[3].str()), 10000);
  EXPECT_LT(std::stoi(line[4].str()), 30000);
  return std::regex_replace(request, callId, "Call-ID: *\r\n");
}

// A component's owner: the thread's loop, where the socket events run.
class ComponentTest : public ::testing::Test {
 protected:
  bool RunUntil(const std::function<bool()>& done) { return loop_.RunUntil(done, kWaitMs); }
  // Opens the component's connection and waits until both ends have it.
  void Connect(bool opened) {
    ASSERT_TRUE(opened);
    ASSERT_TRUE(server_.Accept());
    ASSERT_TRUE(RunUntil([this] { return connected_; }));
  }
  bool connected_ = false;
  platform::ThreadLoop loop_;
  PresenceServer server_;
  std::vector<std::string> debug_;
};

class PublisherTest : public ComponentTest {
 protected:
  void SetUp() override {
    publisher_.Sender = "sip:cc@local";
    publisher_.PresenceServer = server_.Address();
    publisher_.OnDebug = [this](TZvSipPublisher*, const std::string& text) { debug_.push_back(text); };
    publisher_.OnConnect = [this](TZvSipPublisher*, TCustomWinSocket*) { connected_ = true; };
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

TEST_F(PublisherTest, SendsRegistrationAndNotifyBytes) {
  const std::string local = publisher_.LocalHostAddr();
  const std::string server = server_.Address();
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
    debug_.clear();
    EXPECT_TRUE(c.send());
    std::string sent = server_.ReadMessage();
    EXPECT_EQ(WithoutCallId(sent, local), c.bytes);
    EXPECT_EQ(debug_, (std::vector<std::string>{"Send the subscribe packet : \r\n", sent}));
  }
  EXPECT_TRUE(results_.empty());
}

TEST_F(PublisherTest, ReportsResultsByTheirCSeq) {
  server_.Write(
      "SIP/2.0 180 Ringing\r\nTo: sip:101@pbx\r\nCSeq: 1 MYREGISTER\r\nContent-length: 0\r\n\r\n"
      "SIP/2.0 202 Accepted\r\nTo: sip:102@pbx\r\nCSeq: 1 notify\r\nContent-length: 4\r\n\r\nidle"
      "NOTIFY sip:x SIP/2.0\r\nTo: sip:103@pbx\r\nContent-length: 0\r\n\r\n"
      "SIP/2.0 500 Error\r\nTo: sip:104@pbx\r\nCSeq: 1 MYREGISTER\r\nContent-length: 2\r\n\r\n");
  ASSERT_TRUE(RunUntil([this] { return results_.size() == 2; }));
  // The last one waits for its body.
  server_.Write("ab");
  ASSERT_TRUE(RunUntil([this] { return results_.size() == 3; }));
  EXPECT_EQ(results_, (std::vector<std::string>{"reg 180 sip:101@pbx", "notify 0 sip:102@pbx idle",
                                                "reg 500 sip:104@pbx"}));
  // Each message is traced, the request that has no status too.
  ASSERT_EQ(debug_.size(), 4u);
  EXPECT_EQ(debug_[2].rfind("Received the response packet : \r\nNOTIFY sip:x", 0), 0u);
}

TEST_F(PublisherTest, EndsTheConnectionWhenNoMessageEndsWithinTheBound) {
  bool disconnected = false;
  publisher_.OnDisconnect = [&](TZvSipPublisher*, TCustomWinSocket*) { disconnected = true; };
  std::string head = "SIP/2.0 200 OK\r\nTo: sip:101@pbx\r\nCSeq: 1 MYREGISTER\r\n\r\n";
  server_.Write(head + std::string(70 * 1024, 'x'));
  EXPECT_TRUE(RunUntil([this] { return !publisher_.GetActive(); }));
  EXPECT_TRUE(server_.SeesClose());
  EXPECT_TRUE(results_.empty());
  ASSERT_FALSE(debug_.empty());
  EXPECT_NE(debug_.back().find("emptied, connection closed"), std::string::npos) << debug_.back();
  EXPECT_FALSE(disconnected);
}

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
  TErrorEvent kind = TErrorEvent::General;
  publisher.OnConnect = [&](TZvSipPublisher*, TCustomWinSocket*) { connected = true; };
  publisher.OnSocketError = [&](TZvSipPublisher*, TCustomWinSocket*, TErrorEvent event, int& code) {
    kind = event;
    failed = code != 0;
  };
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
    subs_.OnSubscribeResult = [this](TZvSipCustomSubs*, int code, const std::string& who, const std::string& body) {
      events_.push_back("result " + std::to_string(code) + " " + who + " " + body);
    };
    subs_.OnNotify = [this](TZvSipCustomSubs*, const std::string& who, const std::string& body) {
      events_.push_back("notify " + who + " " + body);
    };
    subs_.OnCapture = [this](TZvSipTcpSubs*, const char* bytes) { captured_ += bytes; };
    Connect(subs_.SetActive(true));
  }
  TZvSipTcpSubs subs_;
  std::vector<std::string> events_;
  std::string captured_;
};

TEST_F(SubscriberTest, SendsSubscribeWithTheLocalPort) {
  const std::string local = subs_.LocalHostAddr();
  const int port = subs_.Port();
  ASSERT_GT(port, 0);
  const std::string at = local + ":" + std::to_string(port);
  EXPECT_TRUE(subs_.AddPublisher("sip:101@pbx"));
  std::string sent = server_.ReadMessage();
  EXPECT_EQ(WithoutCallId(sent, local),
            "SUBSCRIBE sip:" + server_.Address() + " SIP/2.0\r\nVia: SIP/2.0/TCP " + at +
                "\r\nFrom: sip:client@local\r\nTo: sip:101@pbx\r\nCall-ID: *\r\nCSeq: 1 SUBSCRIBE\r\nContact: <" + at +
                ";transport=TCP>\r\nExpires: 7200\r\nContent-length: 0\r\n\r\n");
  EXPECT_EQ(debug_, std::vector<std::string>{"Send the subscribe packet : \r\n" + sent});
  EXPECT_EQ(subs_.GetProtoStr(), "TCP");
}

TEST_F(SubscriberTest, DeliversMessagesOnceAndInOrderHoweverTheyArrive) {
  const std::string first = "SIP/2.0 202 Accepted\r\nTo: sip:101@pbx\r\nContent-length: 4\r\n\r\nidle";
  const std::string second = "NOTIFY sip:client SIP/2.0\r\nTo: sip:102@pbx\r\nContent-length: 4\r\n\r\nbusy";
  const std::string third = "SIP/2.0 180 Ringing\r\nTo: sip:103@pbx\r\nContent-length: 0\r\n\r\n";
  server_.Write(first + second);
  ASSERT_TRUE(RunUntil([this] { return events_.size() == 2; }));
  server_.Write(third.substr(0, 20));
  // The first half is read and kept: nothing more is delivered for it.
  ASSERT_TRUE(RunUntil([&] { return captured_.size() == first.size() + second.size() + 20; }));
  EXPECT_EQ(events_.size(), 2u);
  server_.Write(third.substr(20));
  ASSERT_TRUE(RunUntil([this] { return events_.size() == 3; }));
  EXPECT_EQ(events_, (std::vector<std::string>{"result 0 sip:101@pbx idle", "notify sip:102@pbx busy",
                                               "result 180 sip:103@pbx "}));
  EXPECT_EQ(captured_, first + second + third);
}

TEST_F(SubscriberTest, TracesRequestsItDoesNotServe) {
  const std::string invite = "INVITE sip:client SIP/2.0\r\nTo: sip:101@pbx\r\nContent-length: 0\r\n\r\n";
  server_.Write(invite);
  ASSERT_TRUE(RunUntil([this] { return debug_.size() == 2; }));
  EXPECT_EQ(debug_, (std::vector<std::string>{"\r\nUser Agent Server received the packet : \r\n" + invite + "\r\n",
                                              "User Agent Server received invalid packet (unsupport method)"}));
  EXPECT_TRUE(events_.empty());
}

TEST_F(SubscriberTest, EmptiesTheBufferForABadLengthAndReadsOn) {
  server_.Write("SIP/2.0 200 OK\r\nTo: a\r\nContent-length: -1\r\n\r\n");
  ASSERT_TRUE(RunUntil([this] { return !debug_.empty(); }));
  EXPECT_NE(debug_.back().find("bad Content-length"), std::string::npos);
  server_.Write("SIP/2.0 200 OK\r\nTo: b\r\nContent-length: 0\r\n\r\n");
  ASSERT_TRUE(RunUntil([this] { return !events_.empty(); }));
  EXPECT_EQ(events_, std::vector<std::string>{"result 0 b "});
  EXPECT_TRUE(subs_.GetActive());
}

TEST_F(SubscriberTest, EndsTheConnectionWhenNoMessageEndsWithinTheBound) {
  server_.Write("SIP/2.0 200 OK\r\nTo: a\r\n\r\n" + std::string(70 * 1024, 'x'));
  EXPECT_TRUE(RunUntil([this] { return !subs_.GetActive(); }));
  EXPECT_TRUE(server_.SeesClose());
  EXPECT_TRUE(events_.empty());
  ASSERT_FALSE(debug_.empty());
  EXPECT_NE(debug_.back().find("emptied, connection closed"), std::string::npos);
  EXPECT_EQ(subs_.Port(), -1);
  EXPECT_FALSE(subs_.AddPublisher("sip:101@pbx"));
}

TEST_F(SubscriberTest, ReportsThePeerClosing) {
  bool disconnected = false;
  subs_.OnDisconnect = [&](TZvSipTcpSubs*, platform::ClientSocket*) { disconnected = true; };
  server_.Write("SIP/2.0 200 OK\r\nTo: a\r\nContent-length: 0\r\n\r\n");
  server_.CloseConnection();
  ASSERT_TRUE(RunUntil([&] { return disconnected; }));
  // What came before the close was delivered first.
  EXPECT_EQ(events_, std::vector<std::string>{"result 0 a "});
  EXPECT_FALSE(subs_.GetActive());
}

TEST(Subscriber, TracesANullMessage) {
  platform::ThreadLoop loop;
  TZvSipTcpSubs subs;
  std::vector<std::string> debug;
  subs.OnDebug = [&](TZvSipCustomSubs*, const std::string& text) { debug.push_back(text); };
  subs.SubscribeSockGetReply(nullptr);
  subs.UserAgentSrv_Read(nullptr);
  EXPECT_EQ(debug, (std::vector<std::string>{" Argument str = NULL in SubscribeSockGetReply()",
                                             " Argument str = NULL in UserAgentSrv_Read()"}));
  EXPECT_EQ(subs.GetPublisher(0), "");
  EXPECT_EQ(subs.GetPort(), -1);
  int port = 0;
  subs.PresenceServer = "presence.local:5070";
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
