/*
 * These tests start and stop real service processes through CServiceHelper and check its result
 * codes, the order of stops and the polling rate. Make registers support_test_service under a
 * chosen mode, and the mode decides how that process answers a start or stop. The wait speed is
 * shared state: SetUp raises it, some tests change it again, and the destructor puts it back to 1.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "client/support/Paths.h"
#include "client/support/ServiceHelper.h"
#include "testing/fixtures.h"

namespace {

using namespace platform;
using testing_support::BinDir;
using testing_support::ReadFile;
using testing_support::TempRoot;
using testing_support::WaitUntil;

// Gives 0 when the query fails, which is none of the Windows service states, as those start at 1.
uint32_t State(const std::string& name) {
  ServiceStatus status;
  return QueryServiceStatus(name, status) == ERROR_SUCCESS ? status.currentState : 0;
}

// Test services under a private root; whatever a test leaves running is ended by its supervisor's shutdown or,
// failing that, killed.
class ServiceControl : public ::testing::Test {
 protected:
  // Four times faster: the 20 s stop limit takes 5 s, ample for a stop on a loaded machine.
  void SetUp() override { support::SetWaitSpeed(4); }
  // This body runs before the members are destroyed, so the root still exists while services are
  // queried and ended. Services that are gone or already stopped are passed over.
  ~ServiceControl() override {
    support::SetWaitSpeed(1);
    for (const auto& name : made_) {
      ServiceStatus status;
      if (QueryServiceStatus(name, status) != ERROR_SUCCESS || status.currentState == SERVICE_STOPPED) continue;
      // The check for zero matters: kill with pid 0 would signal the test's own process group.
      if (status.processId) ::kill(static_cast<pid_t>(status.processId), SIGKILL);
      WaitUntil([&] { return State(name) == SERVICE_STOPPED; }, 10000);
    }
  }

  // A failed ASSERT here leaves only this helper, not the calling test. The name is noted after
  // the creation succeeded, so the destructor sees registered services only.
  void Make(const std::string& name, const std::string& mode, std::vector<std::string> dependencies = {}) {
    ServiceConfig config;
    config.name = name;
    config.program = (BinDir() / "support_test_service").string();
    config.arguments = {"--name", name, "--mode", mode, "--record", (root_.path() / "record").string()};
    config.dependencies = std::move(dependencies);
    ASSERT_EQ(CreateService(config), ERROR_SUCCESS);
    made_.push_back(name);
  }

  TempRoot root_;
  std::vector<std::string> made_;
};

// The rows depend on their order: "start running" needs the start above it, and "stop stopped"
// needs the stop above it. Stopping a stopped service counts as success, while starting a running
// one gives 104.
TEST_F(ServiceControl, StartAndStopResults) {
  Make("Quick", "quick");
  Make("FailStart", "failstart");
  struct Case {
    const char* what;
    int (*call)(const char*);
    const char* name;
    int result;
  } cases[] = {
      {"start", CServiceHelper::StartServiceEx, "Quick", 0},
      {"start running", CServiceHelper::StartServiceEx, "Quick", 104},
      {"stop", CServiceHelper::StopServiceEx, "Quick", 0},
      {"stop stopped", CServiceHelper::StopServiceEx, "Quick", 0},
      {"start missing", CServiceHelper::StartServiceEx, "NoSuchService", 102},
      {"stop missing", CServiceHelper::StopServiceEx, "NoSuchService", 302},
      {"start fails", CServiceHelper::StartServiceEx, "FailStart", 109},
      {"no name", CServiceHelper::StartServiceEx, nullptr, 400},
      {"no name", CServiceHelper::StopServiceEx, nullptr, 400},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(c.name), c.result) << c.what << " " << (c.name ? c.name : "-");
  EXPECT_EQ(State("Quick"), SERVICE_STOPPED);
}

TEST_F(ServiceControl, StopThatTimesOutFails) {
  Make("Stubborn", "ignore");
  // At this speed the 20 s stop limit passes in 1 s. The service refuses STOP and stays running,
  // so it is left for the destructor to kill.
  support::SetWaitSpeed(20);
  ASSERT_EQ(CServiceHelper::StartServiceEx("Stubborn"), 0);
  EXPECT_EQ(CServiceHelper::StopServiceEx("Stubborn"), 303);
  EXPECT_EQ(State("Stubborn"), SERVICE_RUNNING);
}

// The wait clock runs faster in these tests, the service's wait hint does not: a service whose program comes to
// report a while after its start is still started.
TEST_F(ServiceControl, AStartWaitsOutTheServicesOwnHintWhateverTheWaitClocksSpeed) {
  // The program stays start-pending for 600 ms with a hint of 3000 ms. Divided by 20 the hint
  // would be 150 ms, and the start would be given up too early.
  Make("Slow", "slowstart");
  support::SetWaitSpeed(20);
  EXPECT_EQ(CServiceHelper::StartServiceEx("Slow"), 0);
  EXPECT_EQ(State("Slow"), SERVICE_RUNNING);
  EXPECT_EQ(CServiceHelper::StopServiceEx("Slow"), 0);
}

TEST_F(ServiceControl, DependentsStopFirst) {
  Make("Base", "quick");
  Make("Child", "quick", {"Base"});
  ASSERT_EQ(CServiceHelper::StartServiceEx("Base"), 0);
  ASSERT_EQ(CServiceHelper::StartServiceEx("Child"), 0);
  // Only Base is asked to stop. Each program appends its line to the shared record just before
  // reporting stopped, so the file shows that Child finished first.
  EXPECT_EQ(CServiceHelper::StopServiceEx("Base"), 0);
  EXPECT_EQ(State("Child"), SERVICE_STOPPED);
  EXPECT_EQ(ReadFile(root_.path() / "record"), "stopped Child\nstopped Base\n");
}

TEST_F(ServiceControl, ZeroWaitHintDoesNotSpin) {
  support::SetWaitSpeed(1);
  Make("NoHint", "zerohint");
  ASSERT_EQ(CServiceHelper::StartServiceEx("NoHint"), 0);
  // The counter is static and runs on across tests, so only the difference belongs to this stop.
  // The speed was set back to 1 to keep the polls in real time.
  uint64_t before = CServiceHelper::StatusQueries();
  EXPECT_EQ(CServiceHelper::StopServiceEx("NoHint"), 0);
  // The service stays stop-pending for about 0.7 s: some ten polls, not thousands.
  EXPECT_LT(CServiceHelper::StatusQueries() - before, 30u);
  EXPECT_EQ(State("NoHint"), SERVICE_STOPPED);
}

TEST_F(ServiceControl, InstanceOperations) {
  CServiceHelper helper;
  std::string program = (BinDir() / "support_test_service").string();
  helper.SetServiceName("Made");
  EXPECT_FALSE(helper.IsInstalled());
  EXPECT_FALSE(helper.Create());  // no display name and path yet
  helper.SetServiceDisplayName("Made by the client");
  helper.SetServicePath(program.c_str());
  EXPECT_TRUE(helper.Create());
  EXPECT_TRUE(helper.IsInstalled());
  EXPECT_TRUE(helper.IsStopped());
  EXPECT_FALSE(helper.IsRunning());
  EXPECT_TRUE(helper.Delete());
  EXPECT_FALSE(helper.IsInstalled());
}

}  // namespace
