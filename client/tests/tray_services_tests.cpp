// The Services submenu's commands of the tray window on the offscreen platform, with the hub started as the real
// service "zvLocalSipServer" and a test service in the call controller's place: a start that stops and starts
// both and logs both hub clients in again, a stop that leaves the icon not ready, the boxes of the failures, the
// restart the server page asks for, and services that are not automatic.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/shell/MyTrayDlg.h"
#include "config/XkuUtils.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/base/utf.h"
#include "platform/services/services.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace platform::ui;
using platform::ui::testing::PumpUntil;

// MakeCallController registers the test service under this name, and State and Pid ask for it by
// the same name.
constexpr char kCallController[] = "zvLocalCallController";
// Caption, colon, space and text, joined just as the answerer in SetUp stores a box. The
// comparison is exact, so a changed letter or line break on either side fails the test.
constexpr char kCannotStart[] =
    "Parleon Ofice: Cannot start Parleon Office Services properly.\nPlease restart services or popup";
// Expected for a failed stop as well as for a failed restart: the last two steps of the failure
// test both compare with it.
constexpr char kCannotRestart[] =
    "Parleon Ofice: Cannot restart Parleon Office Services properly.\nPlease restart services or popup";

// A query that fails, as for a service that is not registered, gives 0, which is no service state.
// TearDown relies on this to tell a missing service from a stopped one.
uint32_t State(const std::string& name) {
  platform::ServiceStatus status;
  return platform::QueryServiceStatus(name, status) == platform::ERROR_SUCCESS ? status.currentState : 0;
}

// Gives 0 when the query fails. TearDown must check for that before it calls kill, because kill
// with process id 0 signals the caller's whole process group.
uint32_t Pid(const std::string& name) {
  platform::ServiceStatus status;
  return platform::QueryServiceStatus(name, status) == platform::ERROR_SUCCESS ? status.processId : 0;
}

class ServicesTray : public CMyTrayDlg {
 public:
  explicit ServicesTray(TrayShell& shell) : CMyTrayDlg(HWND{}, shell) {}
  // Runs before the destructor of CMyTrayDlg, so the hub client is stopped while the window object
  // is still whole.
  ~ServicesTray() override { StopHubClient(); }
};

class TrayServices : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::testing::App();
    // Full waits: the log-in after a start waits its second for the hub that was just started.
    unsetenv("ZV_GUI_SLEEP_SCALE");
    // No box opens, so a command that reports a failure returns without waiting for a user. The
    // answerer captures the fixture, which is why TearDown has to remove it.
    SetMessageBoxAnswerer([this](const MessageBoxCall& call) {
      boxes.push_back(platform::Utf8FromUtf16(call.caption) + ": " + platform::Utf8FromUtf16(call.text));
      return kIdOk;
    });
    module_ = xku::ResourcePack::Open(platform::MainModulePath().string());
    ASSERT_TRUE(module_);
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
    tray_ = std::make_unique<ServicesTray>(shell_);
    ASSERT_TRUE(tray_->Create(module_.get()));
    // The first log-in is over before a test starts. Tests therefore wait for a count of 2 after
    // their first command, and 3 after the next.
    ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessOnSipConnected") == 1; }, 15000));
  }
  void TearDown() override {
    // The window goes first, so that it is no longer there to react when the service below is
    // killed.
    tray_.reset();
    if (State(kCallController) != platform::SERVICE_STOPPED && Pid(kCallController))
      ::kill(static_cast<pid_t>(Pid(kCallController)), SIGKILL);
    // A service that is gone (state 0) counts as finished too, since the failure test ends with it
    // deleted. The wait keeps a dying process from running into the next test.
    testing_support::WaitUntil(
        [] { return State(kCallController) == platform::SERVICE_STOPPED || !State(kCallController); }, 10000);
    SetMessageBoxAnswerer(nullptr);
    unsetenv("ZV_GUI_SLEEP_SCALE");
  }

  int Reached(const std::string& name) const {
    const auto& reached = tray_->HandlersReached();
    return static_cast<int>(std::count(reached.begin(), reached.end(), name));
  }
  // The call controller's place taken by the test service in the mode.
  void MakeCallController(const char* mode) {
    // Frees the name when an earlier step has registered it. The result is ignored because there
    // may be nothing to delete.
    platform::DeleteService(kCallController);
    platform::ServiceConfig config;
    config.name = kCallController;
    config.program = (testing_support::BinDir() / "support_test_service").string();
    config.arguments = {"--name", kCallController, "--mode", mode, "--record", (hub_.Root() / "record").string()};
    ASSERT_EQ(platform::CreateService(config), platform::ERROR_SUCCESS);
  }
  // Changes the tray's own configuration object and saves it to its file, so that memory and file
  // agree whichever of them is read next.
  void SetAutomatic(bool automatic) {
    tray_->m_pConfig->SetServicesAutomatic(automatic ? 1 : 0);
    tray_->m_pConfig->save(tray_->m_pConfig->GetConfigFilePath());
  }
  // The icons are compared by their images, not by their pointers. A missing resource or an icon
  // not yet set gives false.
  bool TrayShows(uint32_t icon) const {
    auto expected = module_->LoadImage("icon", icon);
    const Image* shown = tray_->TrayIconData().hIcon;
    return expected && shown && shown->image() == expected->image();
  }
  // Whether the hub has the client logged in: a message to it is not answered 404.
  bool AtHub(const char* client) {
    // A new party logs in for each call. False can also mean that the probe itself did not get in,
    // so callers repeat the call until a deadline.
    hub_testing::HubParty party("zvServicesProbe");
    return party.LogInAuthorized(hub_.Port(), 5000) && party.Reaches(client);
  }

  hub_testing::HubService hub_;
  std::unique_ptr<xku::ResourcePack> module_;
  RecordingTrayShell shell_;
  std::unique_ptr<ServicesTray> tray_;
  std::vector<std::string> boxes;
};

TEST_F(TrayServices, StartAllStopsAndStartsBothAndLogsBothClientsInAgainAndStopAllLeavesTheIconNotReady) {
  MakeCallController("quick");
  SetAutomatic(true);
  const uint32_t hubBefore = Pid(hub_testing::kService);
  // With 0 here, the later check for a different process id would pass without proving a restart.
  ASSERT_NE(hubBefore, 0u);

  // SendMessage returns when the command has been handled, so the service states can be checked at
  // once. The log-in arrives later through the event loop and has to be pumped for.
  tray_->SendMessage(kMsgCommand, ID_SERVICES_START_ALL);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(State(hub_testing::kService), platform::SERVICE_RUNNING);
  EXPECT_NE(Pid(hub_testing::kService), hubBefore) << "the hub was not started anew";
  EXPECT_EQ(State(kCallController), platform::SERVICE_RUNNING);
  ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessOnSipConnected") == 2; }, 20000));
  for (const char* client : {"zvPopup_FreeToolbar", "zvPopup_QuickSearch"})
    EXPECT_TRUE(PumpUntil([&] { return AtHub(client); }, 15000)) << client;

  tray_->SendMessage(kMsgCommand, ID_SERVICES_STOP_ALL);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_TRUE(TrayShows(CMyTrayDlg::kNotReadyIcon));
  EXPECT_EQ(tray_->m_SIPoraClient, nullptr);
  EXPECT_EQ(State(hub_testing::kService), platform::SERVICE_STOPPED);
  EXPECT_EQ(State(kCallController), platform::SERVICE_STOPPED);
}

// The steps share one tray and run in order, each from the state the one before left: the first
// leaves the hub running without a call controller, the second stops the hub but fails on the
// deleted service, and the third finds the hub already stopped.
TEST_F(TrayServices, FailuresShowTheirBoxAndLeaveTheClientsReleased) {
  SetAutomatic(true);
  struct Step {
    const char* what;
    const char* callController;  // the test service's mode; null: no such service
    // Returns -1 for a command sent as a message, which has no result to check. RestartServices
    // gives its own result, and the loop expects that to be other than 0.
    std::function<int(CMyTrayDlg&)> run;
    bool failed;
    const char* box;
    uint32_t hubState;
  } const steps[] = {
      {"a start whose call controller fails", "failstart",
       [](CMyTrayDlg& tray) {
         tray.SendMessage(kMsgCommand, ID_SERVICES_START_ALL);
         return -1;
       },
       true, kCannotStart, platform::SERVICE_RUNNING},
      {"a restart whose stop fails: no start", nullptr, [](CMyTrayDlg& tray) { return tray.RestartServices(); }, true,
       kCannotRestart, platform::SERVICE_STOPPED},
      {"a stop that fails", nullptr,
       [](CMyTrayDlg& tray) {
         tray.SendMessage(kMsgCommand, ID_SERVICES_STOP_ALL);
         return -1;
       },
       true, kCannotRestart, platform::SERVICE_STOPPED},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    boxes.clear();
    if (step.callController) MakeCallController(step.callController);
    else platform::DeleteService(kCallController);
    const int result = step.run(*tray_);
    if (result != -1) {
      EXPECT_NE(result, 0);
    }
    std::string shown;
    for (const std::string& box : boxes) shown += box + "\n";
    ASSERT_EQ(boxes.size(), 1u) << shown;
    EXPECT_EQ(boxes[0], step.box);
    EXPECT_EQ(State(hub_testing::kService), step.hubState);
    EXPECT_EQ(tray_->m_SIPoraClient, nullptr);
  }
  // Still the single log-in from SetUp: no failed step logs in again, and none leaves a reconnect
  // running.
  EXPECT_EQ(Reached("ProcessOnSipConnected"), 1);
  EXPECT_EQ(Reached("ProcessSIPoraReconnect"), 0);
}

TEST_F(TrayServices, ServicesThatAreNotAutomaticAreLeftAloneAndTheClientsLogInAgain) {
  MakeCallController("quick");
  SetAutomatic(false);
  const uint32_t hubBefore = Pid(hub_testing::kService);
  tray_->SendMessage(kMsgCommand, ID_SERVICES_START_ALL);
  // The clients log in a second time although neither service is touched. The unchanged process id
  // shows that the hub kept running.
  ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessOnSipConnected") == 2; }, 20000));
  EXPECT_EQ(Pid(hub_testing::kService), hubBefore);
  EXPECT_EQ(State(kCallController), platform::SERVICE_STOPPED);

  // The restart reports success and logs in again with the server page's account.
  EXPECT_EQ(tray_->RestartServices(), 0);
  ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessOnSipConnected") == 3; }, 20000));
  EXPECT_EQ(Pid(hub_testing::kService), hubBefore);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

}  // namespace
