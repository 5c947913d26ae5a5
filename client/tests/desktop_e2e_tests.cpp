// The desktop client end to end, as a new user meets it: zvPopup on a virtual display starts the hub and the
// call controller as services, logs in with the local account, acquires the lines of the desk phone that the
// suite's provider keeps at the scripted call-control server, and every call goes through all of them.
#include <gtest/gtest.h>

#include <string>

#include "platform/services/services.h"
#include "testing/desktop/DesktopSuite.h"

namespace {

using desktop_testing::DesktopSuite;
using desktop_testing::kControllerService;
using desktop_testing::kHubService;

class DesktopRoad : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(suite_.Start()) << suite_.Failure(); }

  DesktopSuite suite_;
};

TEST_F(DesktopRoad, TheClientStartsBothServicesAndShowsTheReadyPictureOnceTheLinesAreAcquired) {
  ASSERT_TRUE(suite_.WaitLinesAcquired()) << suite_.Log() << suite_.ControllerTrace();
  EXPECT_TRUE(suite_.WaitTrayPicture(238)) << suite_.Log();
  const std::string log = suite_.Log();
  EXPECT_NE(log.find("SIP Server is started"), std::string::npos) << log;
  EXPECT_NE(log.find("Call Controller is started"), std::string::npos) << log;
  EXPECT_EQ(DesktopSuite::ServiceState(kHubService), platform::SERVICE_RUNNING);
  EXPECT_EQ(DesktopSuite::ServiceState(kControllerService), platform::SERVICE_RUNNING);
  EXPECT_EQ(suite_.Boxes(), "");
}

}  // namespace
