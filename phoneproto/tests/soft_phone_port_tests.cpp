// The soft phone when no RTP port pair is free: every even port of its range is held by the test. Run alone,
// since the range is the soft phone's for every test.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "phoneproto/media/tests/media_test_support.h"
#include "phoneproto/tests/soft_phone_support.h"

namespace {

using soft_phone_test::ReceivePackets;
using soft_phone_test::SoftPhone;

// Holds every even UDP port of [first, last] on 127.0.0.1 that it can bind (the others are held already).
class HeldPorts {
 public:
  HeldPorts(uint16_t first, uint16_t last) {
    for (unsigned port = first; port <= last; port += 2) {
      const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(uint16_t(port));
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        fds_.push_back(fd);
      else
        ::close(fd);
    }
  }
  ~HeldPorts() {
    for (int fd : fds_) ::close(fd);
  }

 private:
  std::vector<int> fds_;
};

TEST(SoftPhoneRtpPorts, NoFreePortPairIsAnsweredWithAFailureAndReported) {
  media_test::TracedRoot root(2);
  SoftPhone p;
  ASSERT_TRUE(p.Register());
  {
    HeldPorts held(6000, 7000);
    ASSERT_TRUE(p.server.SendOpenReceiveChannel(31, 20, 4));
    testing_lanko::ChannelAck ack;
    ASSERT_TRUE(p.server.WaitChannelAck(ack));
    EXPECT_EQ(ack.status, 1u);
    EXPECT_EQ(ack.passThruPartyId, 31u);
    ASSERT_TRUE(p.events.WaitFor("LankoError 3 Can not open RTP port"));
    // A start without an open session starts nothing.
    rtp_peer::Socket peer;
    ASSERT_TRUE(p.server.SendStartMediaTransmission("127.0.0.1", peer.Port(), 4, 20));
    EXPECT_TRUE(ReceivePackets(peer, 1, 300).empty());
    EXPECT_TRUE(p.events.Starting("MediaChannelReady").empty());
  }
  // Once a pair is free again, the next OpenReceiveChannel opens one.
  ASSERT_NE(p.OpenChannel(32, 2), 0);
  rtp_peer::Socket peer;
  ASSERT_TRUE(p.server.SendStartMediaTransmission("127.0.0.1", peer.Port(), 4, 20));
  EXPECT_EQ(ReceivePackets(peer, 3).size(), 3u);
}

}  // namespace
