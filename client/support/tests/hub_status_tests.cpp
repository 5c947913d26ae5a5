// The status record that a real hub service writes, read back through the client's reader.
#include <gtest/gtest.h>

#include "client/support/LSSLastStatus.h"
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

}  // namespace
