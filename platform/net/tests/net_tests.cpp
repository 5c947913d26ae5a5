/*
 * Checks the network helpers partly with fixed inputs (address texts, a resolver file written for
 * the test) and partly against the machine it runs on. The adapter test therefore checks only
 * relations that hold on any host, and passes with no adapters at all.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/net/net.h"

namespace {

using namespace platform;

TEST(Net, FormatsMacAsUpperCaseHexPairs) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xff}, "00-1A-2B-3C-4D-FF"},
      {{0x0f}, "0F"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatMac(c.bytes), c.text);
}

TEST(Net, ComparesMacTextsWithoutCaseAndSeparatorStyle) {
  EXPECT_TRUE(SameMac("00-1A-2B-3C-4D-FF", "00:1a:2b:3c:4d:ff"));
  EXPECT_FALSE(SameMac("00-1A-2B-3C-4D-FF", "00-1A-2B-3C-4D-FE"));
  EXPECT_FALSE(SameMac("", ""));
}

TEST(Net, ListsNoLoopbackAndGivesEveryAdapterAName) {
  for (const auto& adapter : ListNetworkAdapters()) {
    EXPECT_FALSE(adapter.loopback);
    EXPECT_NE(adapter.name, "lo");
    EXPECT_FALSE(adapter.name.empty());
    if (!adapter.mac.empty()) {
      // Two digits per byte and a separator between bytes: 6 bytes give 6 * 3 - 1 = 17 characters.
      EXPECT_EQ(FormatMac(adapter.mac).size(), adapter.mac.size() * 3 - 1);
    }
    if (adapter.running) {
      EXPECT_TRUE(adapter.up);
    }
    EXPECT_EQ(adapter.ipv4Masks.size(), adapter.ipv4.size());
    for (const auto& mask : adapter.ipv4Masks) {
      in_addr parsed{};
      EXPECT_EQ(inet_pton(AF_INET, mask.c_str(), &parsed), 1) << mask;
    }
  }
}

TEST(Net, NameServersComeFromTheResolverLinesInOrder) {
  // mkstemp writes the chosen name over the X's, so this must be a writable array, not a pointer
  // to a literal.
  char path[] = "/tmp/resolv-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Only two lines may count: the indented one with extra spaces and a trailing comment does,
  // while the longer keyword and the last line without an address do not.
  std::string text = "# local\nsearch example.com\nnameserver 10.0.0.53\n  nameserver   192.168.1.1  # second\n"
                     "nameserverx 1.1.1.1\noptions ndots:2\nnameserver\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  EXPECT_EQ(ResolverNameServers(path), (std::vector<std::string>{"10.0.0.53", "192.168.1.1"}));
  unlink(path);
  EXPECT_TRUE(ResolverNameServers("/nonexistent/resolv.conf").empty());
}

TEST(Net, UdpPortTestSeesABoundPort) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The bind above left the port at 0, so the system chose one; getsockname tells which.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  int port = ntohs(address.sin_port);
  EXPECT_FALSE(IsUdpPortFree(port));
  ::close(fd);
  // The same port is free again once its holder is closed, so the earlier refusal came from that
  // socket.
  EXPECT_TRUE(IsUdpPortFree(port));
  EXPECT_FALSE(IsUdpPortFree(0));
  EXPECT_FALSE(IsUdpPortFree(65536));
}

}  // namespace
