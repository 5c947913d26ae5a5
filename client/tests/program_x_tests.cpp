// The program zvPopup as a child of the test under a machine root of its own with the hub started there as a real
// service, on a virtual X display with trayer as the tray host: its banners, its docked icon, its single instance,
// its log-in at the hub and its end by SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <QColor>
#include <QImage>

#include <map>
#include <memory>
#include <string>

#include "config/XkuUtils.h"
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

// The most frequent opaque colour of a picture of the program's resources.
QRgb MainColour(const fs::path& png) {
  QImage image(QString::fromStdString(png.string()));
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) == 255) ++counts[image.pixel(x, y) & 0xFFFFFF];
  QRgb best = 0;
  int most = 0;
  for (const auto& [colour, count] : counts)
    if (count > most) most = count, best = colour;
  return best;
}

int PixelsNear(const x_testing::ScreenGrab& grab, const x_testing::ScreenRect& rect, QRgb colour) {
  int near = 0;
  for (int y = rect.y; y < rect.y + rect.height && y < grab.height; ++y)
    for (int x = rect.x; x < rect.x + rect.width && x < grab.width; ++x) {
      uint32_t pixel = grab.At(x, y);
      if (std::abs(qRed(pixel) - qRed(colour)) < 12 && std::abs(qGreen(pixel) - qGreen(colour)) < 12 &&
          std::abs(qBlue(pixel) - qBlue(colour)) < 12)
        ++near;
    }
  return near;
}

class ProgramUnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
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
  }
  const fs::path& root() const { return hub_.Root(); }
  fs::path boxes() const { return root() / "boxes.log"; }
  std::string Log() const { return ReadFile(root() / "app" / "Trace Log" / "zvPopup.log"); }
  std::unique_ptr<Child> Start() { return std::make_unique<Child>(BinDir() / "zvPopup", std::vector<std::string>{}); }
  bool WaitBanners(size_t count) {
    return WaitUntil([&] { return Count(Log(), kStartBanner) >= count; }, 30000);
  }

  // The test's machine root, with the hub the program logs in to.
  hub_testing::HubService hub_;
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

// Whether the services window is mapped: of the program's top-level windows it is the one without a title (the
// tray window has its caption, the tray icon lives inside the tray host's window).
bool ServicesWindowShown(const Child& program) {
  return x_testing::Xdotool({"search", "--all", "--onlyvisible", "--maxdepth", "1", "--pid",
                             std::to_string(program.pid()), "--name", "^$"});
}

TEST_F(ProgramUnderX, WithoutAutomaticServicesTheServicesWindowStillShowsAtStartAndAtExit) {
  IXKUUtils* config = CreateUtilsObject();
  config->load(config->GetConfigFilePath());
  config->SetServicesAutomatic(0);
  config->save(config->GetConfigFilePath());
  DestroyUtilsObject(config);

  auto program = Start();
  ASSERT_TRUE(WaitUntil([&] { return ServicesWindowShown(*program); }, 30000)) << Log();
  // Its timer closes the start phase's window once the tray window runs.
  ASSERT_TRUE(WaitUntil([&] { return !ServicesWindowShown(*program); }, 30000)) << Log();
  ASSERT_TRUE(WaitBanners(1)) << Log();

  program->Kill(SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return ServicesWindowShown(*program); }, 30000)) << Log();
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

  Child agents(BinDir() / "scripted_callcontroller", {std::to_string(hub_.Port()), "zvDatabaseServer"});
  ASSERT_TRUE(agents.WaitForLine("ready", 15000));
  EXPECT_TRUE(WaitUntil([&] { return Log().find("*** Database Server is CONNECTED") != std::string::npos; }, 30000))
      << Log();
  EXPECT_EQ(ReadFile(boxes()), "");

  program->Kill(SIGTERM);
  EXPECT_EQ(program->Wait(30000), 0);
}

// The log-in road: the account of the placeholder name and password, answered by the scripted call controller
// from database files, gives the phone whose call events and lines the program asks for.
TEST_F(ProgramUnderX, ThePlaceholderAccountGivesThePhoneWhoseCallEventsAndLinesAreAskedFor) {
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
  Child agents(BinDir() / "scripted_callcontroller", {std::to_string(hub_.Port()), "zvCallController"});
  ASSERT_TRUE(agents.WaitForLine("ready", 15000));
  agents.Send("directories " + corporate.string() + " " + personal.string() + "\n");
  ASSERT_TRUE(agents.WaitForLine("ok directories", 15000));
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
  std::string log = Log();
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
  ASSERT_TRUE(toolbar.LogInAuthorized(hub_.Port()));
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
