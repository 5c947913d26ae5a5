// The tray window's recovery of its hub session on the offscreen platform: the lost connection by the state of
// the configured SIP server service and the user's settings, the reconnect through the worker once the hub is
// back, the log-in from the server page, and one reconnect attempt at a time against a hub that never answers;
// with the hub started as a real service and the scripted call controller.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/log_capture.h"
#include "client/tests/tray_window_test.h"
#include "config/XkuUtils.h"
#include "platform/base/base.h"
#include "platform/services/services.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/tcp_peer.h"

namespace {

namespace cc = callcontroller_testing;
using namespace platform::ui;
using platform::ui::testing::PumpUntil;

constexpr char16_t kRestartText[] = u"Parleon Local SIP Server service is not running.\nPress [OK] to restart SIP service";
constexpr char kTestSipService[] = "zvTestSipServer";

// The settings the window reads at its start, written to the configuration file.
void Configure(const char* sipService, bool autoRecovery) {
  IXKUUtils* config = CreateUtilsObject();
  config->load(config->GetConfigFilePath());
  config->SetSipServiceName(sipService);
  config->SetAutoRecoveryEnable(autoRecovery ? 1 : 0);
  config->save(config->GetConfigFilePath());
  DestroyUtilsObject(config);
}

// A service of the test program under name, running or not.
bool MakeTestService(const std::string& name, bool running) {
  platform::ServiceConfig config;
  config.name = name;
  config.program = (testing_support::BinDir() / "zvtestservice").string();
  if (platform::CreateService(config) != platform::ERROR_SUCCESS) return false;
  return !running || platform::StartService(name) == platform::ERROR_SUCCESS;
}

class TrayRecovery : public TrayWindowTest {
 protected:
  void SetUp() override {
    platform::ui::testing::App();
    setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
    TrayWindowTest::SetUp();
  }
  void TearDown() override {
    tray_.reset();
    log_.reset();
    TrayWindowTest::TearDown();
  }
  // The window logged in at the hub; the controller's agents up with the account of phone 1001 and its line.
  void StartTray(hub_testing::HubService& hub, cc::ScriptedController& controller) {
    log_.reset();  // the log of a case before ends first
    log_ = std::make_unique<LogCapture>(5, true, LogCapture::Root::kCurrent);
    tray_ = std::make_unique<CMyTrayDlg>();
    ASSERT_TRUE(tray_->Create(module_.get()));
    ASSERT_TRUE(PumpUntil([&] { return ReachedCount("ProcessOnSipConnected") == 1; }, 20000));
    cc::RowSet account;
    account.id = "zvPopup_FreeToolbar.LOGIN";
    account.rows = {{{"UsersID", "7"}, {"LoginName", kPlaceholderAccount}, {"PhoneName", "1001"}}};
    controller.AddRows(account);
    controller.AddButton(cc::Button(0, 1, "1001"));
    ASSERT_TRUE(controller.LogIn(hub.Port()));
    ASSERT_TRUE(PumpUntil([&] { return tray_->m_lineReady.load(); }, 20000)) << log_->Text();
  }
  size_t ReachedCount(const std::string& name) const {
    const auto& reached = tray_->HandlersReached();
    return static_cast<size_t>(std::count(reached.begin(), reached.end(), name));
  }
  size_t RestartBoxes() const {
    return static_cast<size_t>(
        std::count_if(boxes.begin(), boxes.end(), [](const MessageBoxCall& box) { return box.text == kRestartText; }));
  }
  // The hub's process ends at once, as in a crash: the window's client loses its connection.
  void KillHub(hub_testing::HubService& hub) {
    const size_t before = ReachedCount("ProcessOnSipDisConnected");
    ASSERT_EQ(::kill(hub.Pid(), SIGKILL), 0);
    ASSERT_TRUE(PumpUntil([&] { return ReachedCount("ProcessOnSipDisConnected") > before; }, 20000));
  }

  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<CMyTrayDlg> tray_;
};

TEST_F(TrayRecovery, ALostConnectionRetriesOrOffersTheRestartByTheConfiguredServiceAndTheSettings) {
  struct Case {
    const char* what;
    bool autoRecovery, serviceRunning, loggedOutOnPage;
    int timerMs;  // 0: no timer
    size_t restartBoxes;
  } cases[] = {
      {"its service runs: a retry in a second", true, true, false, 1000, 0},
      {"its service stopped: the restart offered once", true, false, false, 0, 1},
      {"auto-recovery off: only logged out", false, true, false, 0, 0},
      {"logged out on the server page: not reconnected", true, true, true, 0, 0},
  };
  for (const Case& c : cases) {
    hub_testing::HubService hub;
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    cc::ScriptedController controller;
    // The hub's own service keeps the suite's name; the window is told to look at the test's service.
    hub_testing::ServiceGuard testService(kTestSipService);
    ASSERT_TRUE(MakeTestService(kTestSipService, c.serviceRunning)) << c.what;
    Configure(kTestSipService, c.autoRecovery);
    boxes.clear();
    StartTray(hub, controller);
    CMyTrayDlg::siporaTimerCount = 7;  // a count from before: the lost connection starts again from 0
    if (c.loggedOutOnPage) {
      auto* logout = qobject_cast<QAbstractButton*>(tray_->m_serverPage.Control(CTabPageServer::IDC_BUTTON_LOGOUT));
      ASSERT_TRUE(logout);
      logout->click();
      ASSERT_TRUE(tray_->m_userLoggedOut);
      tray_->SendMessage(WM_SIP_DISCONNECTED);
    } else {
      KillHub(hub);
    }
    PumpMessages(300);  // anything a second report would bring
    EXPECT_FALSE(tray_->m_loggedIn) << c.what;
    EXPECT_FALSE(tray_->m_connected) << c.what;
    EXPECT_EQ(tray_->TimerPeriod(MY_SIPORA_RECONNECT_TIMER), c.timerMs) << c.what;
    EXPECT_EQ(RestartBoxes(), c.restartBoxes) << c.what;
    if (c.timerMs) {
      EXPECT_EQ(CMyTrayDlg::siporaTimerCount, 1) << c.what;
    }
    if (c.restartBoxes) {
      auto box = std::find_if(boxes.begin(), boxes.end(), [](const MessageBoxCall& b) { return b.text == kRestartText; });
      EXPECT_EQ(box->caption, u"Parleon Ofice");
      EXPECT_EQ(box->type, kMbOk | kMbIconError);
      EXPECT_EQ(CMyTrayDlg::siporaTimerCount, 5) << c.what;
      EXPECT_EQ(ReachedCount("OnStartServices"), 1u) << c.what;
    } else {
      EXPECT_EQ(ReachedCount("OnStartServices"), 0u) << c.what;
    }
    tray_->KillTimer(MY_SIPORA_RECONNECT_TIMER);
    tray_.reset();
  }
}

TEST_F(TrayRecovery, AHubKilledWhileItsServiceRunsIsLoggedInAgainOnceItIsBackAndItsLinesAreAcquiredAgain) {
  hub_testing::HubService hub;
  ASSERT_TRUE(hub.Ready()) << hub.Status();
  cc::ScriptedController controller;
  hub_testing::ServiceGuard testService(kTestSipService);
  ASSERT_TRUE(MakeTestService(kTestSipService, true));
  Configure(kTestSipService, true);
  StartTray(hub, controller);
  const size_t lineQueries = controller.Requests("LineQuery").size();

  KillHub(hub);
  EXPECT_EQ(tray_->TimerPeriod(MY_SIPORA_RECONNECT_TIMER), 1000);
  // Attempts while the hub is away fail and keep the timer.
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_reconnectAttempts >= 2; }, 20000));
  EXPECT_FALSE(tray_->m_connected);
  EXPECT_TRUE(tray_->HasTimer(MY_SIPORA_RECONNECT_TIMER));
  EXPECT_EQ(RestartBoxes(), 0u);

  hub_testing::HubKey().DeleteValue("LastServerStatus");
  ASSERT_EQ(platform::StartService(hub_testing::kService), platform::ERROR_SUCCESS);
  ASSERT_TRUE(PumpUntil([] { return hub_testing::LastServerStatus().find("\nReadiness=200") != std::string::npos; },
                        30000));
  ASSERT_TRUE(PumpUntil([&] { return ReachedCount("ProcessOnSipConnected") == 2; }, 30000)) << log_->Text();
  EXPECT_FALSE(tray_->HasTimer(MY_SIPORA_RECONNECT_TIMER));
  EXPECT_FALSE(tray_->m_reconnecting);
  ASSERT_TRUE(controller.LogIn(hub.Port()));
  ASSERT_TRUE(PumpUntil([&] { return controller.Requests("LineQuery").size() > lineQueries && tray_->m_lineReady; },
                        30000))
      << log_->Text();
  EXPECT_TRUE(tray_->m_loggedIn);
}

TEST_F(TrayRecovery, AfterALogOutTheServerPagesLogInStoresItsAccountAndLogsInAgainAndAnEmptyFieldChangesNothing) {
  hub_testing::HubService hub;
  ASSERT_TRUE(hub.Ready()) << hub.Status();
  cc::ScriptedController controller;
  StartTray(hub, controller);
  CTabPageServer& page = tray_->m_serverPage;
  auto click = [&](uint32_t id) {
    auto* button = qobject_cast<QAbstractButton*>(page.Control(id));
    ASSERT_TRUE(button && button->isEnabled()) << id;
    button->click();
  };
  click(CTabPageServer::IDC_BUTTON_LOGOUT);
  PumpMessages(500);  // the notices of the connections closed
  EXPECT_FALSE(tray_->m_connected);
  EXPECT_FALSE(tray_->HasTimer(MY_SIPORA_RECONNECT_TIMER));

  // A log-in request with a field left empty.
  SetControlText(page.Control(CTabPageServer::IDC_EDIT_LOGINNAME), u"alice");
  SetControlText(page.Control(CTabPageServer::IDC_EDIT_PASSWORD), u"");
  boxes.clear();
  tray_->SendMessage(WM_SIPORA_RECONNECT);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Username and password must not be empty");
  EXPECT_EQ(tray_->m_userName, kPlaceholderAccount);
  EXPECT_EQ(ReachedCount("ProcessOnSipConnected"), 1u);

  // The page's Login: a log-in again, after a restart of the services when the page asks for one.
  CMyTrayDlg::siporaTimerCount = 9;
  SetControlText(page.Control(CTabPageServer::IDC_EDIT_PASSWORD), u"s3cret'");
  click(CTabPageServer::IDC_BUTTON_LOGIN);
  ASSERT_TRUE(PumpUntil([&] { return ReachedCount("ProcessOnSipConnected") == 2; }, 20000)) << log_->Text();
  const bool restarted = ReachedCount("ProcessRestartServices") == 1;
  EXPECT_EQ(ReachedCount("ProcessSIPoraReconnect"), restarted ? 1u : 2u);
  EXPECT_EQ(restarted, page.m_bRestartNeeded);
  if (restarted) {
    // Stopped, started, then logged in with the page's account.
    const std::string text = log_->Text();
    const size_t stop = text.find("[+][CMyTrayDlg::StopServices]");
    const size_t start = text.find("[+][CMyTrayDlg::StartServices]", stop);
    EXPECT_NE(stop, std::string::npos);
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(text.find("[+][CMyTrayDlg::SIPoraReLogon]", start), std::string::npos);
  } else {
    EXPECT_EQ(CMyTrayDlg::siporaTimerCount, 0);
  }
  EXPECT_FALSE(tray_->m_userLoggedOut);
  EXPECT_EQ(tray_->m_userName, "alice");
  EXPECT_EQ(tray_->m_password, "s3cret'");
  IXKUUtils* config = CreateUtilsObject();
  config->load(config->GetConfigFilePath());
  EXPECT_STREQ(config->GetSipLoginName(), "alice");
  EXPECT_STREQ(config->GetSipPassword(), "s3cret'");
  DestroyUtilsObject(config);
  const std::string text = log_->Text();
  EXPECT_NE(text.find("[CMyTrayDlg::SIPoraReLogon]: Username or password is not valid"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
}

TEST_F(TrayRecovery, ALogInFromTheServerPageWhileLoggedInStaysLoggedInWhenTheOldConnectionsEndIsReported) {
  struct Case {
    const char* what;
    bool autoRecovery;
  } cases[] = {{"auto-recovery on", true}, {"auto-recovery off", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hub_testing::HubService hub;
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    cc::ScriptedController controller;
    hub_testing::ServiceGuard testService(kTestSipService);
    ASSERT_TRUE(MakeTestService(kTestSipService, true));
    Configure(kTestSipService, c.autoRecovery);
    boxes.clear();
    StartTray(hub, controller);

    // The page's log-in (Enter in its password field) while the window is logged in: the client's connection
    // is replaced, and the end of the old one is reported after the new one is up.
    tray_->SendMessage(WM_SIPORA_RECONNECT);
    ASSERT_TRUE(PumpUntil([&] { return ReachedCount("ProcessOnSipDisConnected") == 1; }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return ReachedCount("ProcessOnSipConnected") == 2; }, 20000));
    PumpMessages(300);  // anything the report would bring
    EXPECT_TRUE(tray_->m_loggedIn);
    EXPECT_TRUE(tray_->m_connected);
    ASSERT_NE(tray_->m_SIPoraClient, nullptr);
    EXPECT_TRUE(tray_->m_SIPoraClient->IsConnected());
    EXPECT_FALSE(tray_->HasTimer(MY_SIPORA_RECONNECT_TIMER));
    EXPECT_EQ(ReachedCount("ProcessOnSipDisConnected"), 1u);
    EXPECT_EQ(ReachedCount("ProcessOnSipConnected"), 2u);
    EXPECT_EQ(RestartBoxes(), 0u);
    tray_.reset();
  }
}

TEST_F(TrayRecovery, TicksDuringASlowAttemptStartNoSecondOneAndTheExitWaitsForTheAttempt) {
  testing_support::TempRoot root;
  testing_support::SilentListener silent;
  ASSERT_GT(silent.Port(), 0);
  tray_ = std::make_unique<OfflineTray>();
  ASSERT_TRUE(tray_->Create(module_.get()));
  tray_->m_serverHost = "127.0.0.1";
  tray_->m_serverPort = silent.Port();
  tray_->m_reconnecting = true;

  for (int attempt = 1; attempt <= 2; ++attempt) {
    tray_->m_reconnectPending = true;
    tray_->m_connected = false;
    tray_->SendMessage(kMsgTimer, MY_SIPORA_RECONNECT_TIMER);
    ASSERT_TRUE(tray_->m_reconnectAttemptRunning);
    ASSERT_NE(tray_->m_SIPoraClient, nullptr);  // made for the attempt
    // The attempt took the request: the ticks of its wait find it running.
    for (int tick = 0; tick < 5; ++tick) {
      tray_->m_reconnectPending = true;
      tray_->SendMessage(kMsgTimer, MY_SIPORA_RECONNECT_TIMER);
      PumpMessages(100);
    }
    EXPECT_EQ(tray_->m_reconnectAttempts, attempt);
    if (attempt == 1) {
      ASSERT_TRUE(PumpUntil([&] { return !tray_->m_reconnectAttemptRunning; }, 20000));
      EXPECT_TRUE(PumpUntil([&] { return tray_->HandlersReached().back() == "SIPoraConnectResult"; }, 10000));
    }
  }
  ASSERT_TRUE(tray_->m_reconnectAttemptRunning);
  tray_->OnExit();  // during the second attempt
  EXPECT_FALSE(tray_->m_reconnectAttemptRunning);
  EXPECT_EQ(tray_->m_SIPoraClient, nullptr);
  EXPECT_EQ(tray_->m_reconnectAttempts, 2);
}

// ---- the pieces of the chord and the worker -------------------------------------------------------------------

TEST(HotKeyPieces, ChordTextsKeysAndModifierNames) {
  struct Text {
    const char* text;
    bool hotkey;
  } texts[] = {{"CTRL+CTRL", true}, {"PAUSE", true},  {"ALT+X", true},     {"RIGHT CTRL", true},
               {"ctrl+ctrl", false}, {"A+B", false}, {"", false},          {nullptr, false}};
  for (const Text& t : texts) EXPECT_EQ(isHotkey(t.text), t.hotkey) << (t.text ? t.text : "(null)");
  for (int vk = 0; vk < 256; ++vk) EXPECT_EQ(isHotkeyCode(vk), vk == 0x11 || vk == 0x12 || vk == 0x13) << vk;

  struct Modifiers {
    uint8_t bits;
    const char* text;
  } modifiers[] = {{0x00, ""}, {0x01, "Alt"}, {0x04, "Ctrl"}, {0x10, "Shift"}, {0x15, "Alt,Ctrl,Shift"},
                   {0x14, "Ctrl,Shift"}, {0x02 | 0x08 | 0x20, ""}};
  for (const Modifiers& m : modifiers) EXPECT_EQ(CMyTrayDlg::GetKeyCombStr(m.bits), m.text) << int(m.bits);

  const std::vector<std::string> keys{"Ctrl+Ctrl", "Pause"};
  struct Key {
    const char* key;
    bool listed;
  } tried[] = {{"ctrl+ctrl+", true}, {"PAUSE", true}, {"Pause++", false}, {"Ctrl", false}, {"", false}};
  for (const Key& k : tried) EXPECT_EQ(isClickToDialKey(keys, k.key), k.listed) << k.key;
}

TEST(ReconnectWorker, ANullWindowEndsAtOnceAndAWindowWithNothingDueIsLeftAlone) {
  EXPECT_EQ(CMyTrayDlg::SiporaThreadProc(nullptr), 1u);
  platform::ui::testing::App();
  testing_support::TempRoot root;
  OfflineTray tray;
  tray.m_reconnectPending = false;
  EXPECT_EQ(CMyTrayDlg::SiporaThreadProc(&tray), 0u);
  EXPECT_EQ(tray.m_SIPoraClient, nullptr);
  EXPECT_FALSE(tray.m_reconnectPending);
}

}  // namespace
