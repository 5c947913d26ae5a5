// The hub in a network namespace of its own whose only link the test takes down and brings back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/hub/HubFixture.h"
#include "platform/services/services.h"

namespace {

using namespace hub_testing;
using namespace platform;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::Ip;
using testing_support::IpProgram;
using testing_support::TempRoot;
using testing_support::WaitUntil;

// Polls the status record until its Readiness line is exactly this one, and gives false once the
// time is up. A test can therefore also use it, with a short time, to show that a state does not
// come.
bool Readiness(const std::string& line, int timeoutMs = 30000) {
  return WaitUntil([&] { return LastServerStatus().find("\nReadiness=" + line + "\n") != std::string::npos; },
                   timeoutMs);
}

class HubNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (IpProgram().empty()) GTEST_SKIP() << "iproute2 (ip) is not installed";
    std::string id = std::to_string(::getpid());
    ns_ = "zvlss" + id;
    host_ = "zvh" + id;
    peer_ = "zvp" + id;
    if (Ip({"netns", "add", ns_}) != 0) {
      // TearDown runs after a skip too; the empty name tells it that there is no namespace or link
      // to remove.
      ns_.clear();
      GTEST_SKIP() << "ip netns is not available here";
    }
    ASSERT_EQ(Ip({"link", "add", host_, "type", "veth", "peer", "name", peer_}), 0);
    ASSERT_EQ(Ip({"link", "set", peer_, "netns", ns_}), 0);
    ASSERT_EQ(Ip({"-n", ns_, "addr", "add", "10.231.0.2/24", "dev", peer_}), 0);
    // A new namespace starts with its loopback down.
    ASSERT_EQ(Ip({"-n", ns_, "link", "set", "lo", "up"}), 0);
    ASSERT_EQ(Ip({"-n", ns_, "link", "set", peer_, "up"}), 0);
    ASSERT_EQ(Ip({"link", "set", host_, "up"}), 0);
    MakeHubKey();
    HubKey().WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(FreeTcpPort()));
  }
  void TearDown() override {
    StopHubService();
    if (!ns_.empty()) {
      // Deleting one end of a veth pair removes the other with it.
      Ip({"link", "del", host_});
      Ip({"netns", "del", ns_});
    }
  }
  TempRoot root_;
  std::string ns_, host_, peer_;
};

TEST_F(HubNetwork, LinkDownEntersRecoveryAndLinkUpReturnsToReady) {
  Child install(BinDir() / "zvLSS", {"install"});
  ASSERT_EQ(install.Wait(), 0);
  // Started from inside the namespace, the supervisor and the hub live there.
  ASSERT_EQ(Ip({"netns", "exec", ns_, (BinDir() / "zvsc").string(), "start", kService}), 0);
  ASSERT_TRUE(Readiness("200 Ready")) << LastServerStatus();
  EXPECT_NE(LastServerStatus().find("\nAdapter=IP:10.231.0.2;MAC:\n"), std::string::npos) << LastServerStatus();
  // This passes only by waiting out the full 4 seconds, so that the later 501 can be put down to
  // the link.
  EXPECT_FALSE(Readiness("501 Network problem", 4000)) << "the hub left readiness on a steady network";

  ASSERT_EQ(Ip({"link", "set", host_, "down"}), 0);  // the namespace's end loses its carrier
  ASSERT_TRUE(Readiness("501 Network problem")) << LastServerStatus();
  EXPECT_NE(LastServerStatus().find("\nAdapter=Disconnected\n"), std::string::npos);

  // The address stayed on the namespace's end throughout, so the carrier alone must bring the hub
  // back to ready with the same adapter line.
  ASSERT_EQ(Ip({"link", "set", host_, "up"}), 0);
  ASSERT_TRUE(Readiness("200 Ready")) << LastServerStatus();
  EXPECT_NE(LastServerStatus().find("\nAdapter=IP:10.231.0.2;MAC:\n"), std::string::npos);
}

}  // namespace
