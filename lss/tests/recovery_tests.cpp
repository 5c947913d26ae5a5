#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "lss/src/RecoveryTask.h"
#include "lss/src/SipLibraryLogs.h"
#include "platform/base/sync.h"
#include "testing/hub/HubFixture.h"

namespace {

using namespace hub_testing;
using testing_support::TempRoot;
using testing_support::WaitUntil;

// A network whose address and adapter the test sets, and a count of what the task asked of the server.
class FakeHost : public RecoveryHost {
 public:
  void SetNetwork(const std::string& ip, bool acceptable = true) {
    std::lock_guard<std::mutex> guard(lock_);
    ip_ = ip;
    acceptable_ = acceptable;
  }
  bool BindNetworkAdapter(std::string& mac, int& count, bool& changed, bool) override {
    std::lock_guard<std::mutex> guard(lock_);
    mac = "00-01-02-03-04-05";
    count = 1;
    changed = false;
    return acceptable_;
  }
  std::string GetHostIp() override {
    std::lock_guard<std::mutex> guard(lock_);
    return ip_;
  }
  void DisconnectAllClients() override { ++disconnects; }
  bool HasUserAgents() override { return userAgents; }
  void StartTrackerAgent() override {
    // Held as a start of the tracker's SIP agent is while the library is slow.
    if (int holdMs = holdTrackerStartMs.exchange(0); holdMs > 0) {
      trackerStarting.Set();
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    }
    ++trackerStarts;
  }
  void StopTrackerAgent() override { ++trackerStops; }
  void RequestTrackerSubscriptions() override {}

  std::atomic<int> disconnects{0}, trackerStarts{0}, trackerStops{0};
  std::atomic<bool> userAgents{false};
  std::atomic<int> holdTrackerStartMs{0};  // the next start of the tracker's agent takes this long
  platform::Event trackerStarting{true, false};

 private:
  std::mutex lock_;
  std::string ip_;
  bool acceptable_ = true;
};

class Recovery : public ::testing::Test {
 protected:
  Recovery() { MakeHubKey(); }
  static RecoveryTask::Periods Fast() { return {20, 60, 60}; }
  bool Ready(RecoveryTask& task) {
    return WaitUntil([&] { return task.IsReadyForClients(); }, 10000);
  }
  bool Readiness(const std::string& line) {
    return WaitUntil([&] { return LastServerStatus().find("\nReadiness=" + line + "\n") != std::string::npos; });
  }
  TempRoot root_;
  FakeHost host_;
};

TEST_F(Recovery, NormalModeBecomesReadyAfterTrackerAndNetworkAndRecoversFromALostLink) {
  host_.SetNetwork("10.1.2.3");
  RecoveryTask task(host_, true, Fast());
  task.SetServerConnected(true);
  EXPECT_FALSE(WaitUntil([&] { return task.IsReadyForClients(); }, 300));  // the tracker has not logged in
  task.NotifyTrackerSIPoraConnected();
  ASSERT_TRUE(Ready(task));
  EXPECT_TRUE(Readiness("200 Ready"));
  EXPECT_NE(LastServerStatus().find("\nAdapter=IP:10.1.2.3;MAC:00-01-02-03-04-05\n"), std::string::npos);
  EXPECT_EQ(host_.trackerStarts, 1);

  host_.SetNetwork("");
  ASSERT_TRUE(Readiness("501 Network problem"));
  EXPECT_FALSE(task.IsReadyForClients());
  EXPECT_NE(LastServerStatus().find("\nAdapter=Disconnected\n"), std::string::npos);
  EXPECT_EQ(host_.disconnects, 1);
  EXPECT_EQ(host_.trackerStops, 1);

  host_.SetNetwork("10.1.2.3");
  ASSERT_TRUE(Ready(task));
  EXPECT_TRUE(Readiness("200 Ready"));
  EXPECT_EQ(host_.trackerStarts, 2);
  task.Stop();
}

TEST_F(Recovery, AnAddressChangeOrAnUnacceptableAdapterGoesThroughRecovery) {
  host_.SetNetwork("10.1.2.3");
  RecoveryTask task(host_, true, Fast());
  task.SetServerConnected(true);
  task.NotifyTrackerSIPoraConnected();
  ASSERT_TRUE(Ready(task));
  host_.SetNetwork("10.9.9.9");
  ASSERT_TRUE(WaitUntil([&] { return host_.disconnects == 1; }));
  ASSERT_TRUE(Ready(task));
  host_.SetNetwork("10.9.9.9", false);
  ASSERT_TRUE(WaitUntil([&] { return host_.disconnects == 2; }));
  EXPECT_FALSE(task.IsReadyForClients());
  task.Stop();
}

TEST_F(Recovery, StaysInRecoveryWhileUserAgentsAreLeftAndDoesNothingWhileStopping) {
  host_.SetNetwork("10.1.2.3");
  host_.userAgents = true;
  RecoveryTask task(host_, true, Fast());
  task.SetServerConnected(true);
  task.NotifyTrackerSIPoraConnected();
  ASSERT_TRUE(WaitUntil([&] { return host_.trackerStarts == 1; }));
  EXPECT_FALSE(WaitUntil([&] { return task.IsReadyForClients(); }, 300));
  host_.userAgents = false;
  ASSERT_TRUE(Ready(task));
  task.SetStopping(true);
  EXPECT_FALSE(task.IsReadyForClients());
  host_.SetNetwork("");
  EXPECT_FALSE(WaitUntil([&] { return host_.disconnects > 0; }, 500));
  task.Stop();
}

// A stop waits for a check under way however long it takes, as long as the timers, the lock and the queue that
// it uses are the task's own and go with it.
TEST_F(Recovery, StopWaitsForACheckHeldLongerThanItsOwnWait) {
  host_.SetNetwork("10.1.2.3");
  host_.holdTrackerStartMs = 7000;  // beyond the 5 s a stop once waited
  RecoveryTask task(host_, true, Fast());
  task.SetServerConnected(true);
  task.NotifyTrackerSIPoraConnected();
  ASSERT_TRUE(host_.trackerStarting.Wait(10000));
  task.Stop();
  EXPECT_EQ(host_.trackerStarts, 1) << "the stop returned while the check was still under way";
}

TEST_F(Recovery, LocalModeNeedsOnlyTheTrackerAndNeverChecksTheNetwork) {
  RecoveryTask task(host_, false, Fast());  // no address at all
  task.SetServerConnected(true);
  task.NotifyTrackerSIPoraConnected();
  ASSERT_TRUE(Ready(task));
  ASSERT_TRUE(Readiness("200 Ready"));
  EXPECT_EQ(host_.trackerStarts, 0);
  EXPECT_NE(LastServerStatus().find("\nAdapter=\n"), std::string::npos);
  task.Stop();
}

TEST_F(Recovery, EmergencyLogOpensTheLibraryLogsAndIsNotReset) {
  SipLibraryLogs& logs = SipLibraryLogs::Instance();
  logs.SetTraceFile((root_.path() / "hub.log").c_str());
  RecoveryTask task(host_, false, Fast());
  EXPECT_FALSE(WaitUntil([&] { return logs.SiporaLogOpen(); }, 200));
  HubKey().WriteDword("EmergencyLog", 2);
  ASSERT_TRUE(WaitUntil([&] { return logs.SipLogOpen() && logs.SiporaLogOpen(); }));
  uint32_t value = 0;
  HubKey().ReadDword("EmergencyLog", value);
  EXPECT_EQ(value, 2u);
  task.Stop();
  logs.Close();
}

// The hub is declared ready as soon as what it waits for is there, not at the next round of the recovery check:
// with rounds a minute apart, readiness comes within seconds whichever of the network and the tracker is last.
struct ReadyCase {
  const char* what;
  bool normalMode;
  bool networkLast;  // the address comes after the tracker's log-in
};

class ReadyAtOnce : public Recovery, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(ReadyAtOnce, WhenTheLastConditionIsMet) {
  const ReadyCase& c = GetParam();
  if (!c.networkLast) host_.SetNetwork("10.1.2.3");
  RecoveryTask task(host_, c.normalMode, {20, 60000, 60000});
  task.SetServerConnected(true);
  task.NotifyTrackerSIPoraConnected();
  if (c.networkLast) {
    EXPECT_FALSE(WaitUntil([&] { return task.IsReadyForClients(); }, 300));
    host_.SetNetwork("10.1.2.3");
  }
  ASSERT_TRUE(Ready(task));
  EXPECT_TRUE(Readiness("200 Ready"));
  EXPECT_EQ(host_.trackerStarts, c.normalMode ? 1 : 0);
  task.Stop();
}

INSTANTIATE_TEST_SUITE_P(Recovery, ReadyAtOnce,
                         ::testing::Values(ReadyCase{"LocalMode", false, false},
                                           ReadyCase{"NormalModeNetworkFirst", true, false},
                                           ReadyCase{"NormalModeTrackerFirst", true, true}),
                         [](const ::testing::TestParamInfo<ReadyCase>& info) { return info.param.what; });

}  // namespace
