// The whole desktop suite as a new user meets it, every part a real program: the hub zvLSS and the call controller
// QDZVTLR installed as the services "zvLocalSipServer" and "zvLocalCallController" of a machine root of their own,
// the provider libzvBrelTsp.so registered for the telephony layer with its desk phone at the scripted call-control
// server (a program on loopback), the controller's directory files with the account the client logs in with, and
// zvPopup on a virtual X display with trayer as the tray host, starting and stopping both services itself.
//
//   desktop_testing::DesktopSuite suite;
//   ASSERT_TRUE(suite.Start()) << suite.Failure();
//   ASSERT_TRUE(suite.WaitLinesAcquired()) << suite.Log();
//   EXPECT_TRUE(suite.WaitTrayPicture(238));
//   ASSERT_TRUE(suite.Server().WaitLine("command enbloc 5551234"));
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/callcontroller/ControllerHarness.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/x/XFixture.h"

namespace desktop_testing {

constexpr const char* kHubService = "zvLocalSipServer";
constexpr const char* kControllerService = "zvLocalCallController";
// The local-mode account (its name is its password) and the desk phone it owns.
constexpr const char* kAccount = "plkvdenrow";
constexpr int kAccountUserId = 10;
constexpr const char* kPhoneName = controller_testing::kDeskPhoneName;
constexpr const char* kPhoneNumber = controller_testing::kDeskPhoneNumber;
// The account's one speed dial.
constexpr const char* kSpeedDialName = "Reception";
constexpr const char* kSpeedDialNumber = "5550100";
// What a step of the suite takes at most: one cause and its effect across the programs.
constexpr int kStepMs = 15000;
// The start of the suite: the services stopped and started again, the log-in and the lines.
constexpr int kStartMs = 90000;

struct SuiteOptions {
  // Arguments of the scripted call-control server.
  std::vector<std::string> serverArgs;
  // Message boxes are written to Boxes() and answered with their first button; false shows them on the display.
  bool logBoxes = true;
  // zvPopup's pauses shortened tenfold (ZV_GUI_SLEEP_SCALE); false runs it at its own waits, as a user meets them.
  bool shortPauses = true;
  // Further settings (machine root, directory files, client configuration), written before zvPopup starts.
  std::function<void()> configure;
};

class DesktopSuite {
 public:
  explicit DesktopSuite(SuiteOptions options = {});
  // zvPopup ended (SIGTERM, then SIGKILL), the services stopped, the programs and the root gone.
  ~DesktopSuite();
  DesktopSuite(const DesktopSuite&) = delete;
  DesktopSuite& operator=(const DesktopSuite&) = delete;

  // The server, the hub's root, the services installed, the settings and files written, the display and tray up,
  // zvPopup started. False with Failure() saying which step did not come.
  bool Start();
  const std::string& Failure() const { return failure_; }

  // Waits for the progress line of the lines acquired for the account's phone.
  bool WaitLinesAcquired(int timeoutMs = kStartMs);
  // Waits until the docked icon shows the main colour of the tray picture with that number (client/res/icon<n>.png);
  // the grab is kept beside the test's output either way.
  bool WaitTrayPicture(int picture, int timeoutMs = kStepMs);
  // The docked icon once the tray host has stopped moving it; false when there is none.
  bool TrayIcon(x_testing::ScreenRect& icon, int timeoutMs = kStepMs);
  // A right click on the docked icon, then key pressed until the log shows logged: the menu takes the keyboard
  // only once it shows.
  bool ChooseFromTrayMenu(const std::string& key, const std::string& logged, int timeoutMs = kStepMs);

  // zvPopup's mapped top-level windows; a bounded wait for one whose name holds text (found gets it), and for
  // none to be left.
  std::vector<x_testing::TopWindow> Windows() const;
  bool WaitWindow(const std::string& text, x_testing::TopWindow* found = nullptr, int timeoutMs = kStepMs) const;
  bool WaitNoWindow(const std::string& text, int timeoutMs = kStepMs) const;
  // A bounded wait for such a window to have the keyboard: a window zvPopup shows takes the focus only once the
  // program has seen it mapped, and what is typed before goes elsewhere.
  bool WaitKeyboard(const std::string& text, int timeoutMs = kStepMs) const;

  // zvPopup's log, a bounded wait for a text in it (from the place `from` of the log on), and the message boxes
  // it showed ("caption|text|type" lines). The program writes its log behind what it does: a line comes within a
  // step of its event, not by the time the event's window shows.
  std::string Log() const;
  bool WaitLogged(const std::string& text, int timeoutMs = kStepMs, size_t from = 0) const;
  std::string Boxes() const;
  // The call controller's trace.
  std::string ControllerTrace() const;

  controller_testing::PhoneSystemProgram& Server() { return *server_; }
  testing_support::Child& Program() { return *program_; }
  const std::filesystem::path& Root() const { return hub_->Root(); }
  int HubPort() const { return hub_->Port(); }
  std::filesystem::path Corporate() const { return Root() / "corporate.db"; }
  std::filesystem::path Personal() const { return Root() / "personal.db"; }
  std::filesystem::path CallLog() const { return Root() / "calllog.db"; }
  x_testing::TrayHost& Tray() { return *tray_; }

  // A service's state (0 when it is not installed) and process.
  static uint32_t ServiceState(const char* service);
  static uint32_t ServicePid(const char* service);

  // SIGTERM to zvPopup and its exit status (-1 when it did not end in time).
  int StopProgram(int timeoutMs = 60000);

 private:
  bool Fail(const std::string& why);
  void WriteSettings();

  SuiteOptions options_;
  std::unique_ptr<controller_testing::PhoneSystemProgram> server_;
  std::unique_ptr<hub_testing::HubService> hub_;
  std::unique_ptr<x_testing::VirtualDisplay> display_;
  std::unique_ptr<x_testing::TrayHost> tray_;
  std::unique_ptr<testing_support::Child> program_;
  std::string failure_;
};

}  // namespace desktop_testing
