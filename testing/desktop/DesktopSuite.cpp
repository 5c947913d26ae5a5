/*
 * Runs the desktop client against a scripted call-control server, a hub service and a
 * call-controller service on a virtual display, and lets tests watch and operate it from outside.
 * Start brings the parts up in order of dependency, with databases and settings written before the
 * client is launched, and the destructor takes them down. Tests then poll what the client shows or
 * writes: its X windows, its tray icon and its log files. The Wait methods return false on timeout
 * rather than throwing, and Start leaves its reason in failure_.
 */
#include "testing/desktop/DesktopSuite.h"

#include <signal.h>

#include <QImage>
#include <QString>

#include <cstdlib>

#include "client/tests/tray_picture.h"
#include "config/XkuUtils.h"
#include "platform/services/services.h"
#include "testing/database/peer_databases.h"

namespace desktop_testing {

namespace fs = std::filesystem;
using testing_support::BinDir;
using testing_support::ReadFile;
using testing_support::WaitUntil;

namespace {

// The account of the placeholder name and password with the desk phone and a speed dial; the corporate
// directory as the peer's files have it.
void WriteDirectories(const fs::path& corporate, const fs::path& personal) {
  // Both files get the same standard rows; only the personal one gains the test account. The added
  // IDs avoid those already there, such as phone 3 after 1 and 2, and speed dial 10 after 5. The
  // constants are pasted between quotes, so they must not contain a single quote.
  testing_support::MakeDirectoryDatabase(corporate);
  testing_support::MakeDirectoryDatabase(personal);
  const std::string user = std::to_string(kAccountUserId);
  testing_support::ExecSql(
      personal, "INSERT INTO Users VALUES (" + user + ", 1, '" + kAccount + "', '" + kAccount +
                    "', 1, 'Desk User', 'Front desk');"
                    "INSERT INTO Phones VALUES (3, 12, '" + kPhoneName + "', 'ph3', '127.0.0.1', '00-11-22-33-44-77', '" +
                    kPhoneNumber + "');"
                    "INSERT INTO UserPhones VALUES (3, " + user + ", 3); INSERT INTO UserGroups VALUES (3, " + user +
                    ", 1);"
                    "INSERT INTO Speed VALUES (10, 1, " + user + ", '" + kSpeedDialName + "', '" + kSpeedDialNumber +
                    "');");
}

// The client's configuration as the first run after an installation leaves it, with the log on and the
// services started by the client.
void WriteClientConfiguration() {
  IXKUUtils* config = CreateUtilsObject();
  // Loading first keeps the settings that are not changed here when the whole configuration is
  // saved again.
  config->load(config->GetConfigFilePath());
  config->SetWriteLog(1);
  config->SetDebugLogLevel(5);
  config->SetServicesAutomatic(1);
  config->save(config->GetConfigFilePath());
  DestroyUtilsObject(config);
}

// Asks the service to stop, waits up to 30 seconds, then kills its process and waits up to 10
// more. A service that cannot be queried counts as stopped.
bool StopService(const char* service) {
  platform::ServiceStatus status;
  auto stopped = [&] {
    return platform::QueryServiceStatus(service, status) != platform::ERROR_SUCCESS ||
           status.currentState == platform::SERVICE_STOPPED;
  };
  if (stopped()) return true;
  // Each call of stopped() overwrites status, so the process ID is kept from before the stop
  // request.
  const uint32_t pid = status.processId;
  platform::ControlService(service, platform::SERVICE_CONTROL_STOP, nullptr);
  if (WaitUntil(stopped, 30000)) return true;
  // A pid of 0 must be kept out, as kill would then signal the test's own process group.
  if (pid != 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
  return WaitUntil(stopped, 10000);
}

}  // namespace

DesktopSuite::DesktopSuite(SuiteOptions options) : options_(std::move(options)) {}

// The client ends first, while the services and the display it uses are still there. It gets 60
// seconds to exit on SIGTERM before SIGKILL. Each member is checked or reset on its own, so this
// also cleans up after a Start that failed halfway.
DesktopSuite::~DesktopSuite() {
  if (program_) {
    program_->Kill(SIGTERM);
    if (program_->Wait(60000) < 0) program_->Kill(SIGKILL);
    program_.reset();
  }
  if (hub_) StopService(kControllerService);
  tray_.reset();
  display_.reset();
  hub_.reset();
  if (server_) server_->Quit();
  unsetenv("ZV_MESSAGE_BOX_LOG");
  unsetenv("ZV_GUI_SLEEP_SCALE");
}

// Returns false so that Start can record the reason and leave in one statement.
bool DesktopSuite::Fail(const std::string& why) {
  failure_ = why;
  return false;
}

// Gives 0 when the service cannot be queried, for instance because it is not installed.
uint32_t DesktopSuite::ServiceState(const char* service) {
  platform::ServiceStatus status;
  return platform::QueryServiceStatus(service, status) == platform::ERROR_SUCCESS ? status.currentState : 0;
}

uint32_t DesktopSuite::ServicePid(const char* service) {
  platform::ServiceStatus status;
  return platform::QueryServiceStatus(service, status) == platform::ERROR_SUCCESS ? status.processId : 0;
}

// Needs server_ to be running, because the desk phone is seeded with its port. The configure hook
// comes last so that a test can override anything written here.
void DesktopSuite::WriteSettings() {
  using controller_testing::ControllerHarness;
  WriteDirectories(Corporate(), Personal());
  testing_support::MakeSchemaDatabase(CallLog(), testing_support::SchemaFile::CallLog);
  ControllerHarness::SetString("CallLog", "Path", CallLog().string());
  ControllerHarness::SetString("Directory", "DirCorporatePath", Corporate().string());
  ControllerHarness::SetString("Directory", "DirPersonalPath", Personal().string());
  ControllerHarness::SetNumber("Directory", "DBQueryEnabled", 1);
  ControllerHarness::SetNumber("Phone", "Phone Device", 0);
  controller_testing::SeedDeskPhone(Root(), server_->Port());
  // The application folder with its trace-log folder, as installed.
  fs::create_directories(Root() / "app" / "Trace Log");
  WriteClientConfiguration();
  if (options_.configure) options_.configure();
}

bool DesktopSuite::Start() {
  server_ = std::make_unique<controller_testing::PhoneSystemProgram>(options_.serverArgs);
  if (server_->Port() == 0) return Fail("the scripted call-control server did not start");
  // The hub is installed and started once on a port that is free; the client's own services start stops it and
  // starts it again on that port.
  hub_ = std::make_unique<hub_testing::HubService>();
  if (!hub_->Ready()) return Fail("the hub did not start: " + hub_->Status());
  platform::ServiceConfig controller;
  controller.name = kControllerService;
  controller.program = (BinDir() / "QDZVTLR").string();
  if (platform::CreateService(controller) != platform::ERROR_SUCCESS)
    return Fail("the call controller's service could not be installed");
  WriteSettings();

  // The child inherits this environment, so it has to be set before the launch below. With no
  // reachable session bus, Qt cannot offer its tray icon over D-Bus and docks it in the X11 tray
  // instead.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The else branch clears a value inherited from the caller's environment, so pauses are
  // shortened only on request.
  if (options_.shortPauses) setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
  else unsetenv("ZV_GUI_SLEEP_SCALE");
  if (options_.logBoxes) setenv("ZV_MESSAGE_BOX_LOG", (Root() / "boxes.log").c_str(), 1);
  display_ = std::make_unique<x_testing::VirtualDisplay>();
  if (!display_->ok()) return Fail("no virtual display: " + display_->error());
  tray_ = std::make_unique<x_testing::TrayHost>();
  if (!tray_->ok()) return Fail("no tray host: " + tray_->error());
  // Start returns once the client is launched, without waiting for its windows or lines; tests
  // follow up with the Wait methods.
  program_ = std::make_unique<testing_support::Child>(BinDir() / "zvPopup", std::vector<std::string>{});
  return true;
}

bool DesktopSuite::WaitLinesAcquired(int timeoutMs) {
  return WaitLogged(std::string("Progress: Acquiring lines for phone [") + kPhoneName + "] OK", timeoutMs);
}

// Waits for exactly one docked icon, then for it to hold its place between two polls and show a
// nonzero pixel at its centre. Each phase has the full timeout, so the call can take about twice
// timeoutMs.
bool DesktopSuite::TrayIcon(x_testing::ScreenRect& icon, int timeoutMs) {
  std::vector<x_testing::ScreenRect> icons;
  if (!WaitUntil([&] { return (icons = x_testing::DockedIcons(*tray_)).size() == 1; }, timeoutMs)) return false;
  // The host may still move the icon to its place after it docked: the place is taken once it stays.
  x_testing::ScreenRect spot = icons[0];
  return WaitUntil(
      [&] {
        icons = x_testing::DockedIcons(*tray_);
        const bool settled = icons.size() == 1 && icons[0].x == spot.x && icons[0].y == spot.y;
        // Remembers the latest place for the next poll: an icon that moves from x 0 to x 24 fails
        // this round and passes the next if it stays at 24.
        if (!icons.empty()) spot = icons[0];
        icon = spot;
        return settled && x_testing::ScreenPixel(spot.centreX(), spot.centreY()) != 0;
      },
      timeoutMs);
}

// Recognises the picture by the main colour of its PNG. More pixels near that colour than the icon
// is wide must be found, so a 24-pixel icon needs at least 25. The last grab is kept whether or
// not the picture appeared.
bool DesktopSuite::WaitTrayPicture(int picture, int timeoutMs) {
  const fs::path png = fs::path(ZV_SOURCE_DIR) / "client" / "res" / ("icon" + std::to_string(picture) + ".png");
  const QRgb colour = tray_picture::MainColour(QImage(QString::fromStdString(png.string())));
  x_testing::ScreenGrab grab;
  const bool shown = WaitUntil(
      [&] {
        std::vector<x_testing::ScreenRect> icons = x_testing::DockedIcons(*tray_);
        grab = x_testing::GrabScreen();
        return icons.size() == 1 && tray_picture::PixelsNear(grab, icons[0], colour) > icons[0].width;
      },
      timeoutMs);
  x_testing::KeepGrab(grab, "-icon" + std::to_string(picture));
  return shown;
}

bool DesktopSuite::ChooseFromTrayMenu(const std::string& key, const std::string& logged, int timeoutMs) {
  x_testing::ScreenRect icon;
  if (!TrayIcon(icon, timeoutMs)) return false;
  const std::string x = std::to_string(icon.centreX()), y = std::to_string(icon.centreY());
  // Button 3 is the right button, which opens the menu at the icon's centre.
  if (!x_testing::Xdotool({"mousemove", x, y, "click", "3"})) return false;
  return WaitUntil(
      [&] {
        // The key is sent again on each poll, since the menu may not be ready for the first one.
        // The whole log is searched, so the expected text should not have been logged before this
        // call.
        x_testing::Xdotool({"key", key});
        return Log().find(logged) != std::string::npos;
      },
      timeoutMs);
}

std::vector<x_testing::TopWindow> DesktopSuite::Windows() const {
  return program_ ? x_testing::MappedWindows(program_->pid()) : std::vector<x_testing::TopWindow>{};
}

// An empty text matches the first mapped window. The out parameter may be null and is written only
// on a match.
bool DesktopSuite::WaitWindow(const std::string& text, x_testing::TopWindow* found, int timeoutMs) const {
  return WaitUntil(
      [&] {
        for (const x_testing::TopWindow& window : Windows())
          if (window.name.find(text) != std::string::npos) {
            if (found) *found = window;
            return true;
          }
        return false;
      },
      timeoutMs);
}

// Also succeeds when the client has no mapped windows at all, including before it is started.
bool DesktopSuite::WaitNoWindow(const std::string& text, int timeoutMs) const {
  return WaitUntil(
      [&] {
        for (const x_testing::TopWindow& window : Windows())
          if (window.name.find(text) != std::string::npos) return false;
        return true;
      },
      timeoutMs);
}

// The matching window itself must hold the input focus; being mapped is not enough.
bool DesktopSuite::WaitKeyboard(const std::string& text, int timeoutMs) const {
  return WaitUntil(
      [&] {
        for (const x_testing::TopWindow& window : Windows())
          if (window.name.find(text) != std::string::npos && x_testing::HasInputFocus(window.id)) return true;
        return false;
      },
      timeoutMs);
}

std::string DesktopSuite::Log() const { return ReadFile(Root() / "app" / "Trace Log" / "zvPopup.log"); }

// To match only new lines, pass the log's size from before the action as from. An offset beyond
// the end finds nothing, so the wait simply goes on.
bool DesktopSuite::WaitLogged(const std::string& text, int timeoutMs, size_t from) const {
  return WaitUntil([&] { return Log().find(text, from) != std::string::npos; }, timeoutMs);
}

// A file that does not exist yet reads as empty text, so tests can call this before any box was
// logged.
std::string DesktopSuite::Boxes() const {
  const fs::path boxes = Root() / "boxes.log";
  return fs::exists(boxes) ? ReadFile(boxes) : std::string();
}

std::string DesktopSuite::ControllerTrace() const {
  const fs::path trace = Root() / "zvLocalCallController.log";
  return fs::exists(trace) ? ReadFile(trace) : std::string();
}

// Returns -1 if no client was started, otherwise the result of waiting for it after SIGTERM. It
// does not escalate to SIGKILL, so a test can judge whether the client exits by itself.
int DesktopSuite::StopProgram(int timeoutMs) {
  if (!program_) return -1;
  program_->Kill(SIGTERM);
  return program_->Wait(timeoutMs);
}

}  // namespace desktop_testing
