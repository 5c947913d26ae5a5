// Opening the RTP socket pair through a STUN server, and writes that the far end's closed port refuses.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "phoneproto/media/RtpUdp.h"
#include "phoneproto/media/tests/media_test_support.h"
#include "phoneproto/media/tests/rtp_peer.h"

namespace {

using Address = platform::Ipv4Address;
using Mode = rtp_peer::StunServer::Mode;
// The first octet sits in the top byte, so 0x7F000001 is 127.0.0.1.
constexpr Address kLoopback{0x7F000001};
// The two ranges do not overlap, so a local data port of at least kRtpBase cannot be one that the
// STUN client bound.
constexpr uint16_t kStunBase = 21000, kStunMax = 29999;   // where the STUN client binds its pairs
constexpr uint16_t kRtpBase = 30000, kRtpMax = 60000;     // where the session binds its own
constexpr const char* kStunFailed = "RTP\tSTUN could not create socket pair!";

// Matches whole texts, so a trace that merely contains the text does not count.
int Count(const std::vector<std::string>& texts, const std::string& text) {
  return int(std::count(texts.begin(), texts.end(), text));
}

// Open has to succeed in every case. What differs is whose ports the session then reports: the
// server's view of the STUN client's pair, or a pair the session bound itself after the STUN
// failure was traced.
TEST(RtpUdpStun, OpensThePairTheServerMapsOrGoesOnWithout) {
  struct Case {
    const char* name;
    Mode mode;
    bool mapped;  // the session's local address and ports are the server's view
  };
  const Case cases[] = {
      {"xor-mapped answer", Mode::XorMapped, true},
      {"plain mapped answer", Mode::PlainMapped, true},
      {"a host beside the server answers first", Mode::ForgedFirst, true},
      {"no answer", Mode::Silent, false},
      {"refused", Mode::Refuse, false},
      {"answer to another transaction", Mode::OtherTransaction, false},
      {"control not right above data", Mode::SplitPorts, false},
      {"attribute past the message", Mode::AttributePastEnd, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    media_test::TracedRoot root(4);
    rtp_peer::StunServer server(c.mode);
    platform::StunUdpClient stun(kLoopback, server.Port(), kStunBase, kStunMax);
    // Short retransmissions let the cases without a usable answer give up within the two seconds
    // allowed below.
    stun.SetRetransmissions(3, 150);
    RTP_UDP session(1);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(session.Open(kLoopback, kRtpBase, kRtpMax, RTP_UDP::kTypeOfService, &stun));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(server.BadRequests(), 0);
    const auto ports = server.SourcePorts();
    if (c.mapped) {
      ASSERT_EQ(ports.size(), 2u);  // one request source per socket, retransmissions from the same
      EXPECT_EQ(ports[0] % 2, 0);
      EXPECT_EQ(ports[1], ports[0] + 1);
      EXPECT_GE(ports[0], kStunBase);
      EXPECT_LE(ports[1], kStunMax);
      EXPECT_EQ(session.GetLocalAddress().value, rtp_peer::StunServer::kMappedAddress);
      // The server reports each source port shifted by kPortShift, so a session that returned its
      // bound port instead of the mapped one would fail here.
      EXPECT_EQ(session.GetLocalDataPort(), ports[0] + rtp_peer::StunServer::kPortShift);
      EXPECT_EQ(session.GetLocalControlPort(), ports[1] + rtp_peer::StunServer::kPortShift);
      EXPECT_FALSE(root.Traced(kStunFailed));
    } else {
      EXPECT_TRUE(root.Traced(kStunFailed));
      EXPECT_EQ(session.GetLocalAddress(), kLoopback);
      EXPECT_EQ(session.GetLocalDataPort() % 2, 0);
      EXPECT_GE(session.GetLocalDataPort(), kRtpBase);
      EXPECT_EQ(session.GetLocalControlPort(), session.GetLocalDataPort() + 1);
    }

    // Either way the session's data goes out of the socket it holds.
    rtp_peer::Socket data, control;
    session.SetRemoteSocketInfo(kLoopback, data.Port(), true);
    session.SetRemoteSocketInfo(kLoopback, control.Port(), false);
    RTP_DataFrame frame(20);
    ASSERT_TRUE(session.WriteData(frame));
    const auto got = data.Receive(2000);
    ASSERT_TRUE(got);
    // The 12-byte fixed RTP header plus the 20 bytes of payload.
    EXPECT_EQ(got->bytes.size(), 32u);
    // The packet leaves from the port that was really bound. For a mapped session that is the
    // request's source port, not the shifted port it reports.
    if (c.mapped)
      EXPECT_EQ(got->fromPort, ports[0]);
    else
      EXPECT_EQ(got->fromPort, session.GetLocalDataPort());
  }
}

// A STUN client that cannot bind a pair must not make Open fail, nor send any request from half a
// pair.
TEST(RtpUdpStun, WithoutAFreePairTheSessionBindsItsOwn) {
  rtp_peer::StunServer server(Mode::XorMapped);
  platform::UdpSocket taken;
  ASSERT_TRUE(taken.Bind(kLoopback, 0));
  Address address;
  uint16_t port = 0;
  ASSERT_TRUE(taken.LocalAddress(address, port));
  // A range of one pair, one of whose ports is held.
  const uint16_t base = uint16_t(port & ~1u);
  // A held port of 40001 or of 40000 gives the same range, 40000 to 40001, so the one pair in it
  // includes the held port.
  const uint16_t max = uint16_t(base + 1);
  platform::StunUdpClient stun(kLoopback, server.Port(), base, max);
  media_test::TracedRoot root(4);
  RTP_UDP session(1);
  ASSERT_TRUE(session.Open(kLoopback, kRtpBase, kRtpMax, RTP_UDP::kTypeOfService, &stun));
  EXPECT_TRUE(root.Traced(kStunFailed));
  EXPECT_EQ(server.Requests(), 0);
  EXPECT_EQ(session.GetLocalAddress(), kLoopback);
}

// Every send goes through the socket layer's fault seam, which refuses the far end's port as a closed one would.
class RefusedPort {
 public:
  // The hook captures this, so it must not outlive the object; the destructor replaces it with an
  // empty one. Returning 0 lets a send through, and any other value is the error the sender sees.
  RefusedPort(uint16_t port, int error, int failures) {
    platform::SetSendFault([=, this](Address, uint16_t to) {
      if (to != port) return 0;
      ++calls_;
      // The call is counted before the comparison: with 5 failures, calls one to five return the
      // error and the sixth goes through.
      return calls_ <= failures ? error : 0;
    });
  }
  ~RefusedPort() { platform::SetSendFault({}); }
  int Calls() const { return calls_; }

 private:
  std::atomic<int> calls_{0};
};

TEST(RtpUdpWrite, AClosedFarPortIsTriedSixTimes) {
  // Far above the number of tries, so no attempt gets through.
  constexpr int kForever = 1000;
  struct Case {
    const char* name;
    bool control;
    int error, failures;
    bool written;
    // Each refusal that is followed by another try leaves one "not ready" line. Six refusals give
    // five lines and then the error line; five refusals and a success also give five lines; EPERM
    // stops at the first call and gives none.
    int calls, notReady;
    const char* errorLine;  // null: none
  };
  // The numbers in the error lines are Linux's errno values: 111 is ECONNREFUSED and 1 is EPERM.
  const Case cases[] = {
      {"refused every time", false, ECONNREFUSED, kForever, false, 6, 5,
       "RTP_UDP\tSession 1, Write error on data port (111): Connection refused"},
      {"reset five times, then taken", false, ECONNRESET, 5, true, 6, 5, nullptr},
      {"refused once", false, ECONNREFUSED, 1, true, 2, 1, nullptr},
      {"another error is not tried again", false, EPERM, kForever, false, 1, 0,
       "RTP_UDP\tSession 1, Write error on data port (1): Operation not permitted"},
      {"control refused every time", true, ECONNREFUSED, kForever, false, 6, 5,
       "RTP_UDP\tSession 1, Write error on control port (111): Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    media_test::TracedRoot root(4);
    rtp_peer::Socket data, control;
    RTP_UDP session(1);
    ASSERT_TRUE(session.Open(kLoopback, kRtpBase, kRtpMax, RTP_UDP::kTypeOfService));
    session.SetRemoteSocketInfo(kLoopback, data.Port(), true);
    session.SetRemoteSocketInfo(kLoopback, control.Port(), false);
    // Installed after Open, so the count covers the write alone. Being declared after the session
    // and the sockets, it is removed before they are destroyed.
    RefusedPort refused(c.control ? control.Port() : data.Port(), c.error, c.failures);
    bool written;
    if (c.control) {
      RTP_ControlFrame frame;
      frame.SetPayloadType(RTP_ControlFrame::e_ApplDefined);
      frame.SetPayloadSize(8);
      // An empty compound would leave nothing to send, and the call counts would then say nothing
      // about retries.
      ASSERT_GT(frame.GetCompoundSize(), 0);
      written = session.WriteControl(frame);
    } else {
      RTP_DataFrame frame(20);
      written = session.WriteData(frame);
    }
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(refused.Calls(), c.calls);
    const auto texts = root.Texts();
    const std::string notReady =
        std::string("RTP_UDP\tSession 1, ") + (c.control ? "control" : "data") + " port on remote not ready.";
    EXPECT_EQ(Count(texts, notReady), c.notReady);
    if (c.errorLine) {
      EXPECT_EQ(Count(texts, c.errorLine), 1);
    }
    // Where nothing should arrive the whole wait is spent, so it is kept to 50 ms.
    const auto got = (c.control ? control : data).Receive(c.written ? 2000 : 50);
    EXPECT_EQ(got.has_value(), c.written);
  }
}

}  // namespace
