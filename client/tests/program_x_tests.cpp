// The program zvPopup as a child of the test under a machine root of its own with the hub started there as a real
// service, on a virtual X display with trayer as the tray host: its banners, its docked icon, its single instance,
// its log-in at the hub and its end by SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/tests/tray_picture.h"
#include "config/XkuUtils.h"
#include "lss/src/zvsip/tests/SipPeers.h"
#include "platform/net/net.h"
#include "platform/services/services.h"
#include "testing/database/peer_databases.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"
#include "testing/x/XFixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::ReadFile;
using testing_support::WaitUntil;

constexpr char kStartBanner[] = "############################ zvPopup (2.0.0.7) Start Here ############################";
constexpr char kEndBanner[] = "############################ zvPopup (2.0.0.7) End Here #############################";

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// Whether a line of the log ends with the text.
bool HasLineEnding(const std::string& log, const std::string& text) {
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    const size_t end = at + text.size();
    if (end == log.size() || log[end] == '\r' || log[end] == '\n') return true;
  }
  return false;
}

// The most frequent opaque colour of a picture of the program's resources.
QRgb MainColour(const fs::path& png) { return tray_picture::MainColour(QImage(QString::fromStdString(png.string()))); }

using tray_picture::PixelsNear;

class ProgramUnderX : public ::testing::Test {
 protected:
  // The hub the program logs in to; local mode unless a fixture says otherwise.
  virtual hub_testing::HubSettings HubSettings() { return {}; }
  void SetUp() override {
    hub_ = std::make_unique<hub_testing::HubService>(HubSettings());
    ASSERT_TRUE(hub_->Ready()) << hub_->Status();
    // The application folder with its trace-log folder, as installed.
    fs::create_directories(root() / "app" / "Trace Log");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    display_ = std::make_unique<x_testing::VirtualDisplay>();
    ASSERT_TRUE(display_->ok()) << display_->error();
    tray_ = std::make_unique<x_testing::TrayHost>();
    ASSERT_TRUE(tray_->ok()) << tray_->error();
    setenv("ZV_MESSAGE_BOX_LOG", boxes().c_str(), 1);
    setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    IXKUUtils* config = CreateUtilsObject();
    config->load(config->GetConfigFilePath());
    config->SetWriteLog(1);
    config->SetDebugLogLevel(5);
    config->save(config->GetConfigFilePath());
    DestroyUtilsObject(config);
  }
  void TearDown() override {
    unsetenv("ZV_MESSAGE_BOX_LOG");
    unsetenv("ZV_GUI_SLEEP_SCALE");
    tray_.reset();
    display_.reset();
    hub_.reset();
  }
  const fs::path& root() const { return hub_->Root(); }
  fs::path boxes() const { return root() / "boxes.log"; }
  std::string Log() const { return ReadFile(root() / "app" / "Trace Log" / "zvPopup.log"); }
  std::unique_ptr<Child> Start() { return std::make_unique<Child>(BinDir() / "zvPopup", std::vector<std::string>{}); }
  // The scripted database agent logs in (a program of its own); the logged-in program follows it and asks for
  // its account, which the agent has no row for: it says so in one box, the only one, and ends on SIGTERM.
  void FollowTheDatabaseAgentAndEnd(Child& program) {
    Child agents(BinDir() / "scripted_callcontroller", {std::to_string(hub_->Port()), "zvDatabaseServer"});
    ASSERT_TRUE(agents.WaitForLine("ready", 15000));
    EXPECT_TRUE(WaitUntil([&] { return Log().find("*** Database Server is CONNECTED") != std::string::npos; }, 30000))
        << Log();
    const std::string noAccount = "Can't find your personal setting information.";
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(boxes()).find(noAccount) != std::string::npos; }, 30000))
        << ReadFile(boxes()) << Log();
    EXPECT_EQ(Count(ReadFile(boxes()), "|"), 2u) << ReadFile(boxes());
    program.Kill(SIGTERM);
    EXPECT_EQ(program.Wait(30000), 0);
  }
  // Waits until the program's subscription to the database agent's availability was authorized that often: it is
  // logged in, its start-up done.
  bool WaitLoggedIn(size_t times = 1) {
    const std::string authorized =
        "Subscription for event \"Availability.zvDatabaseServer\" from zvLocalAvailabilityTracker is authorized";
    return WaitUntil([&] { return Count(Log(), authorized) >= times; }, 60000);
  }
  bool WaitBanners(size_t count) {
    return WaitUntil([&] { return Count(Log(), kStartBanner) >= count; }, 30000);
  }
  // The docked icon's place once the host has stopped moving it and it shows; an empty place when none docked.
  x_testing::ScreenRect SettledIcon() {
    std::vector<x_testing::ScreenRect> icons;
    if (!WaitUntil([&] { return !(icons = x_testing::DockedIcons(*tray_)).empty(); }, 30000)) return {};
    x_testing::ScreenRect spot = icons[0];
    WaitUntil(
        [&] {
          icons = x_testing::DockedIcons(*tray_);
          bool settled = icons.size() == 1 && icons[0].x == spot.x && icons[0].y == spot.y;
          if (!icons.empty()) spot = icons[0];
          return settled && x_testing::ScreenPixel(spot.centreX(), spot.centreY()) != 0;
        },
        15000);
    return spot;
  }
  // A right click on the icon at spot, and a bounded wait until the menu it opens shows: one window more of the
  // program's, the program's windows then in shown.
  // Right-clicks the tray icon at spot; the menu is the program's window that maps anew (the start phase's window
  // may still be up, to go on its own timer). Its id is 0 where none mapped.
  x_testing::TopWindow OpenTrayMenu(const Child& program, const x_testing::ScreenRect& spot) {
    const std::vector<x_testing::TopWindow> before = x_testing::MappedWindows(program.pid());
    if (!x_testing::Xdotool({"mousemove", std::to_string(spot.centreX()), std::to_string(spot.centreY()), "click",
                             "3"}))
      return {};
    return x_testing::WaitNewWindow(program.pid(), before, 15000);
  }

  // The test's machine root, with the hub the program logs in to.
  std::unique_ptr<hub_testing::HubService> hub_;
  std::unique_ptr<x_testing::VirtualDisplay> display_;
  std::unique_ptr<x_testing::TrayHost> tray_;
};

TEST_F(ProgramUnderX, StartsWithTheNotReadyIconAndEndsOnSigtermThroughTheStopPhase) {
  auto program = Start();
  ASSERT_TRUE(WaitBanners(1)) << Log();
  std::vector<x_testing::ScreenRect> icons;
  ASSERT_TRUE(WaitUntil([&] { return !(icons = x_testing::DockedIcons(*tray_)).empty(); }, 30000)) << Log();
  ASSERT_EQ(icons.size(), 1u);

  QRgb notReady = MainColour(fs::path(ZV_SOURCE_DIR) / "client/res/icon335.png");
  QRgb ready = MainColour(fs::path(ZV_SOURCE_DIR) / "client/res/icon238.png");
  x_testing::ScreenGrab grab;
  // The host may still move the icon to its place after it docked: the place is read again until it shows.
  WaitUntil(
      [&] {
        icons = x_testing::DockedIcons(*tray_);
        grab = x_testing::GrabScreen();
        return icons.size() == 1 && PixelsNear(grab, icons[0], notReady) > icons[0].width;
      },
      15000);
  fs::path kept = x_testing::KeepGrab(grab);
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_GT(PixelsNear(grab, icons[0], notReady), icons[0].width) << "grab kept at " << kept;
  EXPECT_EQ(PixelsNear(grab, icons[0], ready), 0) << "grab kept at " << kept;

  program->Kill(SIGTERM);
  EXPECT_EQ(program->Wait(30000), 0);
  std::string log = Log();
  EXPECT_NE(log.find("Stopping Services"), std::string::npos) << log;
  EXPECT_NE(log.find("Services Stopped"), std::string::npos) << log;
  EXPECT_EQ(Count(log, kEndBanner), 1u) << log;
  EXPECT_LT(log.find("Services Stopped"), log.find(kEndBanner));
}

// The services window, like the progress windows, is a top-level window of the program without a title of its
// own: it shows the program's name as its caption (the tray window has its caption, the tray icon lives inside the
// tray host's window).
constexpr char kUntitledCaption[] = "zvPopup";

TEST_F(ProgramUnderX, WithoutAutomaticServicesTheServicesWindowStillShowsAtStartAndAtExit) {
  IXKUUtils* config = CreateUtilsObject();
  config->load(config->GetConfigFilePath());
  config->SetServicesAutomatic(0);
  config->save(config->GetConfigFilePath());
  DestroyUtilsObject(config);

  // The start's window shows for about a second only: its mapping is recorded, not looked for.
  x_testing::MapRecorder maps;
  ASSERT_TRUE(maps.ok());
  auto program = Start();
  using Mapping = x_testing::MapRecorder::Mapping;
  auto untitled = [&](const Mapping& mapping) {
    return mapping.pid == program->pid() && mapping.name == kUntitledCaption;
  };
  ASSERT_TRUE(maps.WaitMappings([&](const Mapping& m) { return m.pid == program->pid() && m.name == "Parleon Office"; },
                                1, 30000))
      << Log();
  // The services window maps before the tray window, the first of the program's windows.
  Mapping first;
  for (const Mapping& mapping : maps.Mappings())
    if (mapping.pid == program->pid()) {
      first = mapping;
      break;
    }
  EXPECT_EQ(first.name, kUntitledCaption) << Log();
  // Its timer closes the start phase's window once the tray window runs.
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (const x_testing::TopWindow& window : x_testing::MappedWindows(program->pid()))
          if (window.id == first.id) return false;
        return true;
      },
      30000))
      << Log();
  ASSERT_TRUE(WaitBanners(1)) << Log();
  ASSERT_TRUE(WaitLoggedIn()) << Log();

  // The stop phase's window is the one that maps after the request.
  const std::vector<Mapping> before = maps.Mappings();
  program->Kill(SIGTERM);
  const auto shown = static_cast<size_t>(std::count_if(before.begin(), before.end(), untitled));
  EXPECT_TRUE(maps.WaitMappings(untitled, shown + 1, 30000)) << Log();
  EXPECT_EQ(program->Wait(30000), 0);
  std::string log = Log();
  EXPECT_EQ(Count(log, kEndBanner), 1u) << log;
  for (const char* touched : {"SIP Server is started", "Failed to start SIP Server", "Call Controller is started",
                              "Failed to start Call Controller", "SIP server is stopped", "Failed to stop SIP server",
                              "Call Controller is stopped", "Failed to stop Call Controller", "be killed"})
    EXPECT_EQ(log.find(touched), std::string::npos) << touched << "\n" << log;
}

TEST_F(ProgramUnderX, ASecondInstanceIsRefusedUntilTheFirstHasDied) {
  auto first = Start();
  ASSERT_TRUE(WaitBanners(1)) << Log();

  auto second = Start();
  EXPECT_EQ(second->Wait(30000), 0);
  EXPECT_EQ(ReadFile(boxes()), "Parleon Office|Kestrin Parleon is already running.|0\n");
  EXPECT_EQ(Count(Log(), kStartBanner), 1u);

  // A holder killed outright leaves the lock to the next start.
  first->Kill(SIGKILL);
  EXPECT_EQ(first->Wait(10000), 128 + SIGKILL);
  auto third = Start();
  ASSERT_TRUE(WaitBanners(2)) << Log();
  EXPECT_EQ(Count(ReadFile(boxes()), "already running"), 1u);
  third->Kill(SIGTERM);
  EXPECT_EQ(third->Wait(30000), 0);
}

// The log-in at the hub, the subscription to the database agent's availability and what follows when the agent
// logs in (the scripted call controller's database agent, a program of its own).
TEST_F(ProgramUnderX, LogsInAtTheHubAndFollowsTheDatabaseAgent) {
  auto program = Start();
  const std::string authorized =
      "Subscription for event \"Availability.zvDatabaseServer\" from zvLocalAvailabilityTracker is authorized";
  ASSERT_TRUE(WaitUntil([&] { return Log().find(authorized) != std::string::npos; }, 30000)) << Log();
  std::string log = Log();
  const size_t logging = log.find("Progress: Logging in to Parleon...  ");
  EXPECT_NE(logging, std::string::npos) << log;
  EXPECT_LT(logging, log.find("Progress: Logging in to Parleon... OK")) << log;

  IXKUUtils* config = CreateUtilsObject();
  EXPECT_TRUE(config->GetSipConnected());
  DestroyUtilsObject(config);

  const std::string status = hub_testing::LastServerStatus();
  const size_t mac = status.find("MAC:");
  std::string adapter = mac == std::string::npos ? "" : status.substr(mac + 4, status.find('\n', mac) - mac - 4);
  std::string preferred;
  hub_testing::HubKey().ReadString("PreferredMacAddresses", preferred);
  if (!adapter.empty()) {
    EXPECT_NE(preferred.find(adapter), std::string::npos) << preferred << " / " << status;
  }

  FollowTheDatabaseAgentAndEnd(*program);
}

// The hub in SIP mode, with a private kamailio registrar, names the adapter it runs on in its status record:
// the host's first connected adapter, which it was told to prefer. The program and the scripted agents log in
// as locally registering names.
class ProgramOnSipHub : public ProgramUnderX {
 protected:
  hub_testing::HubSettings HubSettings() override {
    return {.mode = 1, .configure = [&](const platform::RegKey& key) {
              key.WriteDword("LSS SIP UDP port", static_cast<uint32_t>(zvsip_test::FreeUdpPort()));
              key.WriteString("System Domain", "127.0.0.1:" + std::to_string(registrar_->Port()));
              key.WriteString("System Registrar URI", registrar_->Uri());
              key.WriteString("System Registrar Authentication Realm", "zvtest");
              key.WriteString("Locally Registering Names", "parleonhub;zvCallController;zvDatabaseServer");
              key.WriteString("PreferredMacAddresses", mac_);
            }};
  }
  void SetUp() override {
    for (const platform::NetworkAdapter& adapter : platform::ListNetworkAdapters()) {
      if (adapter.up && adapter.running && !adapter.loopback && !adapter.ipv4.empty() && !adapter.mac.empty()) {
        ip_ = adapter.ipv4.front();
        mac_ = platform::FormatMac(adapter.mac);
        break;
      }
    }
    if (ip_.empty()) GTEST_SKIP() << "the host has no connected adapter besides loopback";
    registrar_ = std::make_unique<zvsip_test::Registrar>(folder_.path(), "secret");
    if (!registrar_->Started()) GTEST_SKIP() << "kamailio cannot run here: " << registrar_->Failure();
    ProgramUnderX::SetUp();
  }

  testing_support::TempRoot folder_;  // the registrar's files
  std::unique_ptr<zvsip_test::Registrar> registrar_;
  std::string ip_, mac_;
};

TEST_F(ProgramOnSipHub, TheAdapterTheHubNamesJoinsThePreferredOnesAtTheLogIn) {
  const std::string named = "\nAdapter=IP:" + ip_ + ";MAC:" + mac_ + "\n";
  ASSERT_TRUE(WaitUntil([&] { return hub_testing::LastServerStatus().find(named) != std::string::npos; }, 30000))
      << hub_testing::LastServerStatus();
  // The hub keeps the list it read at its start; the program finds none.
  ASSERT_EQ(hub_testing::HubKey().DeleteValue("PreferredMacAddresses"), platform::ERROR_SUCCESS);

  auto program = Start();
  const std::string authorized =
      "Subscription for event \"Availability.zvDatabaseServer\" from zvLocalAvailabilityTracker is authorized";
  ASSERT_TRUE(WaitUntil([&] { return Log().find(authorized) != std::string::npos; }, 30000)) << Log();
  std::string preferred;
  EXPECT_EQ(hub_testing::HubKey().ReadString("PreferredMacAddresses", preferred), platform::ERROR_SUCCESS);
  EXPECT_EQ(preferred, mac_);
  const std::string log = Log();
  EXPECT_TRUE(HasLineEnding(log, "Current IP: " + ip_)) << log;
  EXPECT_TRUE(HasLineEnding(log, "Current MAC: " + mac_)) << log;

  FollowTheDatabaseAgentAndEnd(*program);
}

// The tray menu's Exit, chosen by its access key in the menu a right click on the docked icon opened: the icon goes
// and the program ends through the stop phase.
TEST_F(ProgramUnderX, ExitFromTheTrayMenuRemovesTheIconAndEndsTheProgramAfterTheStopPhase) {
  auto program = Start();
  ASSERT_TRUE(WaitBanners(1)) << Log();
  const x_testing::ScreenRect spot = SettledIcon();
  ASSERT_GT(spot.width, 0) << Log();
  const std::string x = std::to_string(spot.centreX()), y = std::to_string(spot.centreY());
  ASSERT_TRUE(x_testing::Xdotool({"mousemove", x, y, "click", "3"}));
  // The menu holds the keyboard once it shows; until then the key goes nowhere and is pressed again.
  ASSERT_TRUE(WaitUntil(
      [&] {
        x_testing::Xdotool({"key", "x"});
        return Log().find("[+] CMyTrayDlg::OnExit") != std::string::npos;
      },
      30000))
      << Log();
  EXPECT_TRUE(WaitUntil([&] { return x_testing::DockedIcons(*tray_).empty(); }, 30000));
  x_testing::KeepGrab(x_testing::GrabScreen(), "-after-exit");
  EXPECT_EQ(program->Wait(60000), 0);
  std::string log = Log();
  EXPECT_NE(log.find("[-] CMyTrayDlg::OnExit"), std::string::npos) << log;
  EXPECT_LT(log.find("[-] CMyTrayDlg::OnExit"), log.find("Stopping Services")) << log;
  EXPECT_LT(log.find("Services Stopped"), log.find(kEndBanner)) << log;
}

// Whether the program shows a window of its own with that caption.
bool WindowShown(const Child& program, const std::string& caption) {
  for (const x_testing::TopWindow& shown : x_testing::MappedWindows(program.pid())) {
    if (shown.name == caption) return true;
  }
  return false;
}
// The options window.
bool OptionsWindowShown(const Child& program) { return WindowShown(program, "Parleon Office"); }

// On a bare X server (no window manager to minimise anything) the program starts in the tray as a tray program
// does: its options window is not on the screen until the tray menu's Options shows it.
TEST_F(ProgramUnderX, TheOptionsWindowStartsInTheTrayAndTheMenusOptionsShowsIt) {
  auto program = Start();
  ASSERT_TRUE(WaitLoggedIn()) << Log();
  const x_testing::ScreenRect spot = SettledIcon();
  ASSERT_GT(spot.width, 0) << Log();
  EXPECT_FALSE(OptionsWindowShown(*program)) << "grab kept at " << x_testing::KeepGrab(x_testing::GrabScreen());

  const x_testing::TopWindow menu = OpenTrayMenu(*program, spot);
  ASSERT_NE(menu.id, 0u) << "grab kept at " << x_testing::KeepGrab(x_testing::GrabScreen(), "-no-menu");
  // The menu of the tray at the screen's top opens below the pointer, so that the click's release lands on no item.
  EXPECT_GE(menu.rect.y, spot.centreY()) << "grab kept at " << x_testing::KeepGrab(x_testing::GrabScreen(), "-menu");
  // The menu holds the keyboard once it shows; until then the key goes nowhere and is pressed again.
  EXPECT_TRUE(WaitUntil(
      [&] {
        x_testing::Xdotool({"key", "o"});
        return OptionsWindowShown(*program);
      },
      30000))
      << Log();
  x_testing::KeepGrab(x_testing::GrabScreen(), "-options");
  program->Kill(SIGTERM);
  EXPECT_EQ(program->Wait(30000), 0);
}

// The user with no preferred adapter whose hub stops: the program asks for one once, in a box and the adapters
// dialog, however often it tries to reach the hub meanwhile; the dialog takes the user's choice, which the next
// log-in keeps. An adapter that is down is never taken for the one in use (the local hub names none).
TEST_F(ProgramUnderX, WhenTheHubStopsTheAdaptersDialogIsOfferedOnceAndItsChoiceOutlivesTheNextLogIn) {
  auto program = Start();
  ASSERT_TRUE(WaitLoggedIn()) << Log();
  std::string preferred;
  hub_testing::HubKey().ReadString("PreferredMacAddresses", preferred);
  for (const platform::NetworkAdapter& adapter : platform::ListNetworkAdapters()) {
    if (!adapter.up && !adapter.mac.empty()) {
      EXPECT_EQ(preferred.find(platform::FormatMac(adapter.mac)), std::string::npos);
    }
  }
  // A machine with one adapter had it written at the start; this user has none.
  hub_testing::HubKey().DeleteValue("PreferredMacAddresses");

  ASSERT_EQ(platform::ControlService(hub_testing::kService, platform::SERVICE_CONTROL_STOP, nullptr),
            platform::ERROR_SUCCESS);
  const std::string ask = "Please select at least one preferred network adapter";
  std::vector<uint64_t> dialogs;
  ASSERT_TRUE(WaitUntil([&] { return !(dialogs = x_testing::VisibleWindowsNamed("Network Adapters Option")).empty(); },
                        30000))
      << ReadFile(boxes()) << Log();
  EXPECT_EQ(dialogs.size(), 1u);
  // The attempts to reach the hub go on behind the dialog and ask no more.
  const std::string attempt = "[+][SiporaThreadProc]: *** RECONNECTING";
  const size_t attempts = Count(Log(), attempt);
  EXPECT_TRUE(WaitUntil([&] { return Count(Log(), attempt) >= attempts + 3; }, 30000)) << Log();
  EXPECT_EQ(Count(ReadFile(boxes()), ask), 1u) << ReadFile(boxes());
  EXPECT_EQ(x_testing::VisibleWindowsNamed("Network Adapters Option").size(), 1u);
  x_testing::KeepGrab(x_testing::GrabScreen(), "-adapters");

  // Space checks the first row, which the dialog selected, and Return is its OK.
  const std::string firstMac = [] {
    std::vector<platform::NetworkAdapter> adapters = platform::ListNetworkAdapters();
    return adapters.empty() ? std::string() : platform::FormatMac(adapters.front().mac);
  }();
  ASSERT_TRUE(WaitUntil(
      [&] {
        x_testing::Xdotool({"windowfocus", "--sync", std::to_string(dialogs.front())});
        return x_testing::HasInputFocus(dialogs.front());
      },
      15000));
  ASSERT_TRUE(x_testing::Xdotool({"key", "--delay", "100", "space", "Return"}));
  EXPECT_TRUE(WaitUntil(
      [&] {
        preferred.clear();
        hub_testing::HubKey().ReadString("PreferredMacAddresses", preferred);
        return !preferred.empty();
      },
      15000))
      << ReadFile(boxes());
  EXPECT_EQ(preferred, firstMac);
  EXPECT_TRUE(WaitUntil([&] { return x_testing::VisibleWindowsNamed("Network Adapters Option").empty(); }, 15000));

  ASSERT_EQ(platform::StartService(hub_testing::kService), platform::ERROR_SUCCESS);
  ASSERT_TRUE(WaitLoggedIn(2)) << Log();
  preferred.clear();
  hub_testing::HubKey().ReadString("PreferredMacAddresses", preferred);
  EXPECT_EQ(preferred, firstMac);
  EXPECT_EQ(Count(ReadFile(boxes()), ask), 1u) << ReadFile(boxes());
  program->Kill(SIGTERM);
  EXPECT_EQ(program->Wait(30000), 0);
}

// The start records the suite's build as an installation does, for the About boxes of the tray and of both
// add-ins; the tray's About box, opened from its menu, shows it.
TEST_F(ProgramUnderX, TheStartRecordsTheSuitesBuildAndTheTraysAboutBoxShowsIt) {
  auto program = Start();
  ASSERT_TRUE(WaitLoggedIn()) << Log();
  platform::RegKey product;
  ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine, "SOFTWARE\\Kestrin Systems\\Parleon Office",
                                   platform::KEY_READ, product),
            platform::ERROR_SUCCESS);
  std::string build;
  EXPECT_EQ(product.ReadString("Build", build), platform::ERROR_SUCCESS);
  EXPECT_EQ(build, ZV_SUITE_FILE_VERSION);

  const x_testing::ScreenRect spot = SettledIcon();
  ASSERT_GT(spot.width, 0) << Log();
  ASSERT_NE(OpenTrayMenu(*program, spot).id, 0u)
      << "grab kept at " << x_testing::KeepGrab(x_testing::GrabScreen(), "-no-menu");
  // About is the item above the last (its access key is Pick up's too).
  ASSERT_TRUE(x_testing::Xdotool({"key", "--delay", "100", "Up", "Up", "Return"}));
  EXPECT_TRUE(WaitUntil([&] { return WindowShown(*program, "Parleon Desk Toolbar"); }, 15000)) << Log();
  x_testing::KeepGrab(x_testing::GrabScreen(), "-about");
  program->Kill(SIGTERM);
  EXPECT_EQ(program->Wait(30000), 0);
}

// A termination request (the desktop's stop script, the session's end) ends the program while a box or menu of its
// own is open and waits for the user: the open run ends with the rest, and the services are stopped as at any end.
TEST_F(ProgramUnderX, ATerminationRequestEndsTheProgramWhateverBoxOrMenuIsOpen) {
  unsetenv("ZV_MESSAGE_BOX_LOG");  // real boxes, on the screen
  std::unique_ptr<Child> agents;
  struct Case {
    const char* open;
    std::function<bool(Child& program)> openIt;
  } const cases[] = {
      {"the box that the account is unknown",
       [&](Child&) {
         // The database agent logs in; the program asks for the account, which has no row: a box says so.
         agents = std::make_unique<Child>(BinDir() / "scripted_callcontroller",
                                          std::vector<std::string>{std::to_string(hub_->Port()), "zvDatabaseServer"});
         return agents->WaitForLine("ready", 15000) &&
                WaitUntil([] { return !x_testing::VisibleWindowsNamed("Parleon Ofice").empty(); }, 30000);
       }},
      {"the tray menu",
       [&](Child& program) {
         const x_testing::ScreenRect spot = SettledIcon();
         return spot.width > 0 && OpenTrayMenu(program, spot).id != 0;
       }},
  };
  size_t run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    auto program = Start();
    // A start that wrote nothing: the grab shows what is on the screen (a refused start says so in a box).
    ASSERT_TRUE(WaitBanners(++run)) << Log() << "grab kept at "
                                    << x_testing::KeepGrab(x_testing::GrabScreen(), "-no-banner");
    ASSERT_TRUE(WaitLoggedIn(run)) << Log();
    ASSERT_TRUE(c.openIt(*program)) << Log();
    x_testing::KeepGrab(x_testing::GrabScreen(), "-" + std::to_string(run));

    program->Kill(SIGTERM);
    EXPECT_EQ(program->Wait(5000), 0) << Log();
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Services Stopped"), run) << log;
    EXPECT_EQ(Count(log, kEndBanner), run) << log;
    agents.reset();
  }
}

// The log-in road: the account of the placeholder name and password, answered by the scripted call controller
// from database files, gives the phone whose call events and lines the program asks for.
TEST_F(ProgramUnderX, ThePlaceholderAccountGivesThePhoneWhoseCallEventsAndLinesAreAcquired) {
  const fs::path corporate = root() / "corporate.db", personal = root() / "personal.db";
  testing_support::MakeDirectoryDatabase(corporate);
  testing_support::MakeDirectoryDatabase(personal);
  testing_support::ExecSql(personal,
                           "INSERT INTO Users VALUES (10, 1, 'plkvdenrow', 'plkvdenrow', 1, 'Desk User', 'Front desk');"
                           "INSERT INTO Phones VALUES (3, 12, 'SEP0003', 'ph3', '10.0.0.3', '00-11-22-33-44-77', '2003');"
                           "INSERT INTO UserPhones VALUES (3, 10, 3); INSERT INTO UserGroups VALUES (3, 10, 1)");
  auto program = Start();
  const std::string authorized =
      "Subscription for event \"Availability.zvDatabaseServer\" from zvLocalAvailabilityTracker is authorized";
  ASSERT_TRUE(WaitUntil([&] { return Log().find(authorized) != std::string::npos; }, 30000)) << Log();

  // The call controller's agent first; the directory agent once its files are set.
  Child agents(BinDir() / "scripted_callcontroller", {std::to_string(hub_->Port()), "zvCallController"});
  ASSERT_TRUE(agents.WaitForLine("ready", 15000));
  agents.Send("directories " + corporate.string() + " " + personal.string() + "\n");
  ASSERT_TRUE(agents.WaitForLine("ok directories", 15000));
  // The phone's three buttons, answered as a series of three results.
  for (int i = 0; i < 3; ++i) {
    agents.Send("button " + std::to_string(i) + " 3 SEP0003 Name=200" + std::to_string(i + 1) + "\n");
    ASSERT_TRUE(agents.WaitForLine("ok button", 15000));
  }
  agents.Send("login zvDatabaseServer\n");
  const std::string subscribed = "subscribe zvPopup_FreeToolbar Call.Phone.SEP0003 SEP0003 ph3 granted";
  const std::string lineQuery =
      "ViewClass=LineQuery\\r\\nId=XkuLineQuery\\r\\nphone_id=SEP0003\\r\\n\\0";
  bool seenSubscription = false, seenLineQuery = false;
  std::vector<std::string> lines;
  for (std::string line; !seenLineQuery && agents.ReadLine(line, 30000);) {
    lines.push_back(line);
    seenSubscription = seenSubscription || line == subscribed;
    seenLineQuery = seenSubscription && line.rfind("request zvCallController zvPopup_FreeToolbar ", 0) == 0 &&
                    line.find(lineQuery) != std::string::npos;
  }
  ASSERT_TRUE(seenLineQuery) << ::testing::PrintToString(lines) << Log();
  // The series of three acquires the lines: the progress window's "OK" for the phone.
  EXPECT_TRUE(WaitUntil(
      [&] { return Log().find("Progress: Acquiring lines for phone [SEP0003] OK") != std::string::npos; }, 20000))
      << Log();
  std::string log = Log();
  EXPECT_NE(log.find("Acquiring lines... (Payload #3)"), std::string::npos) << log;
  EXPECT_NE(log.find("[CMyTrayDlg::ProcessLoginQueryResult]: Phone ID = SEP0003"), std::string::npos) << log;
  EXPECT_NE(log.find("Subscription for event \"Availability.zvCallController\" from zvLocalAvailabilityTracker is "
                     "authorized"),
            std::string::npos)
      << log;

  // Another process's store reads the account's phone.
  IXKUUtils* config = CreateUtilsObject();
  EXPECT_STREQ(config->GetLoginText3(), "SEP0003");
  DestroyUtilsObject(config);

  // The toolbar subscribing to the log-in status gets the current one.
  hub_testing::HubParty toolbar("zvXKUIEToolbar");
  ASSERT_TRUE(toolbar.LogInAuthorized(hub_->Port()));
  ASSERT_TRUE(toolbar.Subscribe("zvPopup_FreeToolbar", "CallInfo.FreeToolbar").ok());
  EXPECT_TRUE(toolbar.WaitNotify("CallInfo.FreeToolbar", "ViewClass=LoginStatus\r\nStatus=In\r\n", 15000));

  // The account shows the ready picture in the tray.
  QRgb ready = MainColour(fs::path(ZV_SOURCE_DIR) / "client/res/icon238.png");
  std::vector<x_testing::ScreenRect> icons;
  x_testing::ScreenGrab grab;
  EXPECT_TRUE(WaitUntil(
      [&] {
        icons = x_testing::DockedIcons(*tray_);
        grab = x_testing::GrabScreen();
        return icons.size() == 1 && PixelsNear(grab, icons[0], ready) > icons[0].width;
      },
      15000))
      << "grab kept at " << x_testing::KeepGrab(grab);
  EXPECT_EQ(ReadFile(boxes()), "");

  program->Kill(SIGTERM);
  EXPECT_EQ(program->Wait(30000), 0);
}

}  // namespace
