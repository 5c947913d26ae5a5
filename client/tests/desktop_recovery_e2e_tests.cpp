// The desktop client's recovery end to end, every part a real program: the call controller's process killed, the
// hub's service stopped, and the Exit of the tray menu, each with what the user sees (the tray picture, the
// restart box) and what the add-ins are told.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/services/services.h"
#include "testing/desktop/DesktopSuite.h"
#include "testing/fixtures.h"
#include "testing/hub/HubParty.h"
#include "testing/x/XFixture.h"

namespace {

namespace fs = std::filesystem;
using desktop_testing::DesktopSuite;
using desktop_testing::kControllerService;
using desktop_testing::kHubService;
using desktop_testing::kStartMs;
using desktop_testing::kStepMs;
using testing_support::WaitUntil;

const std::string kLinesAcquired = std::string("Progress: Acquiring lines for phone [") + desktop_testing::kPhoneName + "] OK";
constexpr char kTrayLoggedIn[] = "zvPopup_FreeToolbar SUCCESSFULLY CONNECTED TO SIP SERVER";
constexpr char kLoginEvent[] = "CallInfo.FreeToolbar";
// The caption of the restart box, spelled as the product shows it.
constexpr char kRestartCaption[] = "Parleon Ofice";

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// The processes of a program of this build that run under the machine root (their ZV_ROOT names it).
std::vector<int> ProcessesOf(const std::string& program, const fs::path& root) {
  std::error_code error;
  const fs::path image = fs::canonical(testing_support::BinDir() / program, error);
  const std::string mark = "ZV_ROOT=" + root.string();
  std::vector<int> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "exe", error) != image || error) continue;
    std::string environment;
    try {
      environment = testing_support::ReadFile(entry.path() / "environ");
    } catch (...) {
      continue;  // ended meanwhile
    }
    for (const std::string& variable : testing_support::SplitLines(environment, std::string(1, '\0'))) {
      if (variable == mark) {
        found.push_back(std::stoi(name));
        break;
      }
    }
  }
  return found;
}

// The visible windows whose name is exactly the text, as xdotool finds them.
std::vector<std::string> WindowsNamed(const std::string& name) {
  testing_support::Child search("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"});
  std::vector<std::string> windows;
  std::string line;
  while (search.ReadLine(line, 5000)) {
    if (!line.empty()) windows.push_back(line);
  }
  search.Wait(5000);
  return windows;
}

// Waits for the client's log-in status on its event.
bool WaitLoginStatus(hub_testing::HubParty& party, const std::string& status) {
  return party.WaitFor(
      [&](const hub_testing::Frame& f) {
        return f.kind == hub_testing::FrameKind::kNotify && f.event == kLoginEvent &&
               f.Text().find("Status=" + status + "\r\n") != std::string::npos;
      },
      nullptr, kStepMs);
}

class DesktopRecovery : public ::testing::Test {
 protected:
  void Start(desktop_testing::SuiteOptions options = {}) {
    suite_ = std::make_unique<DesktopSuite>(std::move(options));
    ASSERT_TRUE(suite_->Start()) << suite_->Failure();
    ASSERT_TRUE(suite_->WaitLinesAcquired()) << suite_->Log() << suite_->ControllerTrace();
    ASSERT_TRUE(suite_->WaitTrayPicture(238)) << suite_->Log();
  }
  // Waits until the lines have been acquired count times since the start.
  bool WaitLinesAcquiredTimes(size_t count) {
    return WaitUntil([&] { return Count(suite_->Log(), kLinesAcquired) >= count; }, kStartMs);
  }
  // A right click on the icon, then Services by its access key, whose submenu opens with its first item, Start
  // All Services, selected; pressed again until it takes (the menu takes the keyboard only once it shows).
  bool ChooseStartAllServices() {
    x_testing::ScreenRect icon;
    if (!suite_->TrayIcon(icon)) return false;
    if (!x_testing::Xdotool({"mousemove", std::to_string(icon.centreX()), std::to_string(icon.centreY()), "click", "3"}))
      return false;
    return WaitUntil(
        [&] {
          x_testing::Xdotool({"key", "--delay", "200", "v", "Return"});
          return suite_->Log().find("[+][CMyTrayDlg::OnStartServices]") != std::string::npos;
        },
        kStepMs);
  }

  std::unique_ptr<DesktopSuite> suite_;
};

// The restarted hub refuses the first log-ins while it comes up: the end of the connection that Start All
// Services released, reported only after the new client's first log-in failed, must not log the client out
// (which would stop the call controller just started).
TEST_F(DesktopRecovery, TheCallControllerKilledGivesOutAndTheNotReadyPictureAndStartAllServicesAcquiresTheLinesAgain) {
  Start();
  // The toolbar as it follows the client's log-in status; a new subscriber gets the current one.
  hub_testing::HubParty toolbar("zvXKUIEToolbar");
  ASSERT_TRUE(toolbar.LogInAuthorized(suite_->HubPort()));
  ASSERT_TRUE(toolbar.Subscribe("zvPopup_FreeToolbar", kLoginEvent).ok());
  ASSERT_TRUE(WaitLoginStatus(toolbar, "In")) << suite_->Log();

  const uint32_t killed = DesktopSuite::ServicePid(kControllerService);
  ASSERT_NE(killed, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(killed), SIGKILL), 0);
  EXPECT_TRUE(WaitLoginStatus(toolbar, "Out")) << suite_->Log();
  EXPECT_TRUE(suite_->WaitTrayPicture(335)) << suite_->Log();
  EXPECT_TRUE(suite_->WaitLogged("*** zvCallController is DISCONNECTED")) << suite_->Log();

  ASSERT_TRUE(ChooseStartAllServices()) << suite_->Log();
  ASSERT_TRUE(WaitLinesAcquiredTimes(2)) << suite_->Log() << suite_->ControllerTrace();
  EXPECT_TRUE(suite_->WaitTrayPicture(238)) << suite_->Log() << suite_->ControllerTrace();
  EXPECT_EQ(DesktopSuite::ServiceState(kControllerService), platform::SERVICE_RUNNING);
  EXPECT_NE(DesktopSuite::ServicePid(kControllerService), killed);
  EXPECT_EQ(DesktopSuite::ServiceState(kHubService), platform::SERVICE_RUNNING);
  EXPECT_EQ(suite_->Boxes(), "");
}

TEST_F(DesktopRecovery, TheHubStoppedGivesTheRestartBoxAndItsReturnStartsTheServicesForAWholeNewLogIn) {
  desktop_testing::SuiteOptions options;
  options.logBoxes = false;  // the box shows on the display
  Start(std::move(options));
  const std::string before = suite_->Log();
  ASSERT_EQ(Count(before, kTrayLoggedIn), 1u) << before;
  const uint32_t stopped = DesktopSuite::ServicePid(kHubService);

  ASSERT_EQ(platform::ControlService(kHubService, platform::SERVICE_CONTROL_STOP, nullptr), platform::ERROR_SUCCESS);
  std::vector<std::string> boxes;
  ASSERT_TRUE(WaitUntil([&] { return !(boxes = WindowsNamed(kRestartCaption)).empty(); }, kStepMs)) << suite_->Log();
  EXPECT_EQ(boxes.size(), 1u);
  x_testing::KeepGrab(x_testing::GrabScreen(), "-restart-box");
  EXPECT_EQ(DesktopSuite::ServiceState(kHubService), platform::SERVICE_STOPPED);
  EXPECT_TRUE(suite_->WaitTrayPicture(335)) << suite_->Log();
  // Return on the box, once it has the keyboard, closes it, and the services start.
  ASSERT_TRUE(WaitUntil(
      [&] {
        x_testing::Xdotool({"windowfocus", "--sync", boxes.front()});
        x_testing::Xdotool({"key", "Return"});
        return suite_->WaitLogged("[+][CMyTrayDlg::OnStartServices]", 1000);
      },
      kStepMs))
      << suite_->Log();
  ASSERT_TRUE(WaitLinesAcquiredTimes(2)) << suite_->Log() << suite_->ControllerTrace();
  EXPECT_TRUE(suite_->WaitTrayPicture(238)) << suite_->Log();
  const std::string after = suite_->Log();
  EXPECT_EQ(Count(after, kTrayLoggedIn), 2u) << after;
  // The whole log-in again: the agents' availability reported anew after the services' start (an agent may report
  // itself more than once while it logs in).
  const size_t restarted = after.find("[+][CMyTrayDlg::OnStartServices]");
  ASSERT_NE(restarted, std::string::npos);
  EXPECT_GE(Count(after.substr(restarted), "*** Database Server is CONNECTED"), 1u) << after;
  EXPECT_GE(Count(after.substr(restarted), "*** Call Controller is CONNECTED and READY"), 1u) << after;
  EXPECT_EQ(DesktopSuite::ServiceState(kHubService), platform::SERVICE_RUNNING);
  EXPECT_NE(DesktopSuite::ServicePid(kHubService), stopped);
}

TEST_F(DesktopRecovery, ExitFromTheTrayMenuStopsBothServicesAndLeavesNoProgramOfThem) {
  Start();
  const fs::path root = suite_->Root();
  // The search finds what runs: one hub and one call controller of this root.
  EXPECT_EQ(ProcessesOf("zvLSS", root).size(), 1u);
  EXPECT_EQ(ProcessesOf("QDZVTLR", root).size(), 1u);

  ASSERT_TRUE(suite_->ChooseFromTrayMenu("x", "[+] CMyTrayDlg::OnExit")) << suite_->Log();
  EXPECT_EQ(suite_->Program().Wait(60000), 0) << suite_->Log();
  EXPECT_EQ(DesktopSuite::ServiceState(kHubService), platform::SERVICE_STOPPED);
  EXPECT_EQ(DesktopSuite::ServiceState(kControllerService), platform::SERVICE_STOPPED);
  EXPECT_EQ(ProcessesOf("zvLSS", root), std::vector<int>{});
  EXPECT_EQ(ProcessesOf("QDZVTLR", root), std::vector<int>{});
  EXPECT_NE(suite_->Log().find("Services Stopped"), std::string::npos) << suite_->Log();
}

// A termination request (the desktop's stop script, the session's end) at the client's own waits, while a box or
// the tray menu is open and waits for the user: the client ends through its stop phase, which stops both services,
// and spends none of it on the hub's end (the time it took is printed).
TEST_F(DesktopRecovery, ATerminationRequestAtTheClientsOwnWaitsEndsItThroughTheStopPhaseWithoutRecoveringTheHubsEnd) {
  struct Case {
    const char* open;
    std::function<bool()> openIt;
  } const cases[] = {
      {"the box of a number too long for a call",
       [&] {
         // The quick-search box by its hot key (pressed again until the box shows), a number of 21 digits, Return.
         if (!WaitUntil([&] {
               x_testing::Xdotool({"key", "Pause"});
               return suite_->WaitWindow("Enter Number", nullptr, 1500);
             }, kStepMs) ||
             !suite_->WaitKeyboard("Enter Number"))
           return false;
         x_testing::Xdotool({"type", "--delay", "20", "123456789012345678901"});
         x_testing::Xdotool({"key", "Return"});
         return suite_->WaitWindow("Parleon Ofice");
       }},
      {"the tray menu",
       [&] {
         x_testing::ScreenRect icon;
         if (!suite_->TrayIcon(icon)) return false;
         const std::vector<x_testing::TopWindow> before = suite_->Windows();
         if (!x_testing::Xdotool({"mousemove", std::to_string(icon.centreX()), std::to_string(icon.centreY()), "click",
                                  "3"}))
           return false;
         return x_testing::WaitNewWindow(suite_->Program().pid(), before, kStepMs).id != 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    desktop_testing::SuiteOptions options;
    options.logBoxes = false;
    options.shortPauses = false;
    Start(std::move(options));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(c.openIt()) << "grab kept at " << x_testing::KeepGrab(x_testing::GrabScreen(), "-not-open")
                            << suite_->Log();
    x_testing::KeepGrab(x_testing::GrabScreen(), "-open");

    const auto asked = std::chrono::steady_clock::now();
    const int status = suite_->StopProgram(60000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    EXPECT_EQ(status, 0) << suite_->Log();
    std::cout << "[ measured ] " << c.open << ": ended " << took.count() << " ms after SIGTERM" << std::endl;
    const std::string log = suite_->Log();
    const size_t stopping = log.find("Stopping Services");
    ASSERT_NE(stopping, std::string::npos) << log;
    EXPECT_LT(stopping, log.find("Services Stopped")) << log;
    // The window's run is over before the services stop: the hub's end is no lost connection for the window, which
    // neither logs out (its pause, a stop of its own of the call controller) nor tries the hub again meanwhile.
    for (const char* recovery : {"[CMyTrayDlg::SIPoraDisconnect]: Disconnecting from SIP Server",
                                 "[CMyTrayDlg::UpdateStatus]: Unavailable", "waiting for the reconnect attempt",
                                 "*** RECONNECTING"})
      EXPECT_EQ(log.find(recovery, stopping), std::string::npos) << recovery << "\n" << log;
    EXPECT_EQ(log.find("be killed"), std::string::npos) << log;
    EXPECT_EQ(DesktopSuite::ServiceState(kHubService), platform::SERVICE_STOPPED);
    EXPECT_EQ(DesktopSuite::ServiceState(kControllerService), platform::SERVICE_STOPPED);
    suite_.reset();
  }
}

}  // namespace
