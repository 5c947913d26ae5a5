// The status record that a real hub service writes, read back through the client's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "client/support/LSSLastStatus.h"
#include "platform/net/net.h"
#include "platform/services/services.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"

namespace {

TEST(HubStatusRecord, TheRunningHubsRecordNamesItsProcess) {
  hub_testing::HubService hub;
  ASSERT_TRUE(hub.Ready()) << hub.Status();
  LSSLastStatus status;
  EXPECT_EQ(status.getProcessID(), hub.Pid()) << hub.Status();
  EXPECT_EQ(status.getServerState(), 256);
  EXPECT_EQ(status.getReadiness(), 200);
  EXPECT_EQ(LSSLastStatus::getErrorString(READINESS, status.getReadiness()), "Ready");
}

// In SIP mode the hub watches the host's address from its start and records the adapter it runs on.
TEST(HubStatusRecord, TheHubInSipModeRecordsOneOfTheHostsAddresses) {
  std::set<std::string> addresses;
  for (const platform::NetworkAdapter& adapter : platform::ListNetworkAdapters()) {
    if (!adapter.loopback) addresses.insert(adapter.ipv4.begin(), adapter.ipv4.end());
  }
  if (addresses.empty()) GTEST_SKIP() << "the host has no address besides loopback";
  // No registrar answers here, so the hub need not become ready: the record is read once the adapter is in it.
  hub_testing::HubService hub({.mode = 1, .readyMs = 1000});
  ASSERT_TRUE(testing_support::WaitUntil(
      [] { return hub_testing::LastServerStatus().find("\nAdapter=IP:") != std::string::npos; }, 15000))
      << hub.Status();
  platform::ServiceStatus service;
  ASSERT_EQ(platform::QueryServiceStatus(hub_testing::kService, service), platform::ERROR_SUCCESS);
  LSSLastStatus status;
  EXPECT_EQ(status.getProcessID(), static_cast<long>(service.processId)) << hub.Status();
  ASSERT_NE(status.getAdapter(), nullptr);
  std::string ip = status.getAdapter()->getIP();
  EXPECT_EQ(addresses.count(ip), 1u) << "recorded " << ip << "; " << hub.Status();
}

}  // namespace
