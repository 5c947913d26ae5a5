// The tray window's recovery on a real X display when the hub's own service is stopped under it: the restart
// box is a real window, found by its text and answered with xdotool, and the services it starts and the log-in
// that follows are those of the hub installed as a service in the test's machine root.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/shell/MyTrayDlg.h"
#include "client/tests/log_capture.h"
#include "client/tests/tray_window_test.h"
#include "config/XkuUtils.h"
#include "platform/base/base.h"
#include "platform/services/services.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"
#include "testing/x/XApplication.h"
#include "testing/x/XFixture.h"

namespace {

namespace cc = callcontroller_testing;
using namespace platform::ui;
using platform::ui::testing::PumpUntil;

constexpr char kCallController[] = "zvLocalCallController";
const QString kRestartText = "Parleon Local SIP Server service is not running.\nPress [OK] to restart SIP service";
constexpr char kAuthorized[] =
    "Subscription for event \"Availability.zvDatabaseServer\" from zvLocalAvailabilityTracker is authorized";

x_testing::XApplication& Session() { return x_testing::XApplication::Get(true); }

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

uint32_t State(const std::string& name) {
  platform::ServiceStatus status;
  return platform::QueryServiceStatus(name, status) == platform::ERROR_SUCCESS ? status.currentState : 0;
}

// Every message box the program maps, as the user would meet it: the restart box is counted and, once it has
// been open for a while, found among the display's windows by its caption and answered with Return; any other
// box is kept and closed so that the test goes on to fail instead of waiting.
class BoxWatch : public QObject {
 public:
  explicit BoxWatch(int openMs) : openMs_(openMs) {
    qApp->installEventFilter(this);
    poll_.setInterval(100);
    QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
    poll_.start();
  }
  ~BoxWatch() override { qApp->removeEventFilter(this); }

  int restartShown = 0;
  int mostOpenAtOnce = 0;
  bool answered = false;
  // The reconnect count as the first window after the answer shows (the services window of the restart).
  int countAfterAnswer = -1;
  std::string failure;
  std::vector<std::string> others;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* box = qobject_cast<QMessageBox*>(object);
      if (box && box->text() == kRestartText && seen_.insert(box).second) {
        ++restartShown;
        open_.push_back(box);
      } else if (!box && answered && countAfterAnswer < 0 && object->isWidgetType() &&
                 static_cast<QWidget*>(object)->isWindow()) {
        countAfterAnswer = CMyTrayDlg::siporaTimerCount;
      }
    }
    return false;
  }

 private:
  void Poll() {
    int openNow = 0;
    for (const QPointer<QMessageBox>& box : open_) openNow += box && box->isVisible() ? 1 : 0;
    mostOpenAtOnce = std::max(mostOpenAtOnce, openNow);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible()) continue;
      if (box->text() != kRestartText) {
        others.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString());
        box->reject();
        continue;
      }
      const uint64_t now = platform::TickCount64();
      if (answered) {
        if (now - answeredAt_ > kAnswerMs) {
          failure = "Return left the box open";
          box->reject();
        }
        continue;
      }
      if (!openedAt_) openedAt_ = now;
      if (now - openedAt_ < static_cast<uint64_t>(openMs_)) continue;
      answered = true;
      answeredAt_ = now;
      Answer(*box);
    }
  }
  // The box as a window of the display: found by its caption, with the box's own id.
  void Answer(QMessageBox& box) {
    const uint64_t id = box.winId();
    const std::vector<uint64_t> named = x_testing::VisibleWindowsNamed(box.windowTitle().toStdString());
    if (std::find(named.begin(), named.end(), id) == named.end()) {
      failure = "the box " + std::to_string(id) + " is no visible window captioned " +
                box.windowTitle().toStdString() + " (" + std::to_string(named.size()) + " are)";
      box.reject();
      return;
    }
    if (!x_testing::Xdotool({"windowfocus", "--sync", std::to_string(id)}) || !x_testing::Xdotool({"key", "Return"})) {
      failure = "xdotool could not press Return on " + std::to_string(id);
      box.reject();
    }
  }

  int openMs_;
  QTimer poll_;
  std::set<QMessageBox*> seen_;
  std::vector<QPointer<QMessageBox>> open_;
  uint64_t openedAt_ = 0, answeredAt_ = 0;
  static constexpr uint64_t kAnswerMs = 5000;
};

class RecoveryUnderX : public TrayWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Session().app()) << Session().error();
    // The progress windows keep their whole pauses: the half second after each service's start is what lets the
    // hub just started listen before the log-in comes (it reports running before it listens).
    TrayWindowTest::SetUp();
    SetMessageBoxAnswerer(nullptr);  // the boxes are real windows here
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
    // The call controller's service: a test service under the suite's name, stopped until the tray starts it.
    platform::ServiceConfig service;
    service.name = kCallController;
    service.program = (testing_support::BinDir() / "zvtestservice").string();
    ASSERT_EQ(platform::CreateService(service), platform::ERROR_SUCCESS);
    IXKUUtils* config = CreateUtilsObject();
    config->load(config->GetConfigFilePath());
    config->SetSipServiceName(hub_testing::kService);
    config->SetCallControllerServiceName(kCallController);
    config->SetAutoRecoveryEnable(1);
    config->SetServicesAutomatic(1);
    config->save(config->GetConfigFilePath());
    DestroyUtilsObject(config);

    log_ = std::make_unique<LogCapture>(5, true, LogCapture::Root::kCurrent);
    tray_ = std::make_unique<CMyTrayDlg>();
    ASSERT_TRUE(tray_->Create(module_.get()));
    ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessOnSipConnected") == 1; }, 20000));
    cc::RowSet account;
    account.id = "zvPopup_FreeToolbar.LOGIN";
    account.rows = {{{"UsersID", "7"}, {"LoginName", kPlaceholderAccount}, {"PhoneName", "1001"}}};
    controller_.AddRows(account);
    controller_.AddButton(cc::Button(0, 1, "1001"));
    ASSERT_TRUE(controller_.LogIn(hub_.Port()));
    ASSERT_TRUE(PumpUntil([&] { return tray_->m_lineReady.load(); }, 20000));
  }
  void TearDown() override {
    tray_.reset();
    log_.reset();
    if (State(kCallController) != platform::SERVICE_STOPPED) {
      platform::ServiceStatus status;
      platform::ControlService(kCallController, platform::SERVICE_CONTROL_STOP, &status);
      testing_support::WaitUntil([] { return State(kCallController) == platform::SERVICE_STOPPED; }, 10000);
    }
    TrayWindowTest::TearDown();
  }
  size_t Reached(const std::string& name) const {
    const auto& reached = tray_->HandlersReached();
    return static_cast<size_t>(std::count(reached.begin(), reached.end(), name));
  }
  // Whether the hub has the client logged in: a message to it is not answered 404.
  bool AtHub(const char* client) {
    hub_testing::HubParty party("zvRecoveryProbe");
    return party.LogInAuthorized(hub_.Port(), 5000) && party.Reaches(client);
  }

  hub_testing::HubService hub_;
  cc::ScriptedController controller_;
  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<CMyTrayDlg> tray_;
};

TEST_F(RecoveryUnderX, TheHubsServiceStoppedGivesOneRestartBoxAndReturnOnItStartsTheServicesAndLogsInAgain) {
  const size_t lineQueries = controller_.Requests("LineQuery").size();
  // Open for a second and a half before Return: long enough for a second notice of the lost connection to
  // have brought a second box.
  BoxWatch watch(1500);
  platform::ServiceStatus status;
  ASSERT_EQ(platform::ControlService(hub_testing::kService, platform::SERVICE_CONTROL_STOP, &status),
            platform::ERROR_SUCCESS);
  ASSERT_TRUE(PumpUntil([&] { return watch.answered || !watch.failure.empty(); }, 30000));
  ASSERT_EQ(watch.failure, "");
  int retryMs = 0;  // the period of a reconnect timer on the way to the log-in
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (tray_->HasTimer(MY_SIPORA_RECONNECT_TIMER)) retryMs = tray_->TimerPeriod(MY_SIPORA_RECONNECT_TIMER);
        return Reached("ProcessOnSipConnected") == 2;
      },
      30000)) << log_->Text();
  EXPECT_TRUE(tray_->m_loggedIn);
  EXPECT_EQ(watch.countAfterAnswer, 5);
  EXPECT_FALSE(tray_->HasTimer(MY_SIPORA_RECONNECT_TIMER));
  EXPECT_EQ(State(hub_testing::kService), platform::SERVICE_RUNNING);
  EXPECT_EQ(State(kCallController), platform::SERVICE_RUNNING);
  for (const char* client : {"zvPopup_FreeToolbar", "zvPopup_QuickSearch"})
    EXPECT_TRUE(PumpUntil([&] { return AtHub(client); }, 15000)) << client;
  // The agents back at the hub: the lines are acquired again.
  ASSERT_TRUE(controller_.LogIn(hub_.Port()));
  EXPECT_TRUE(PumpUntil([&] { return controller_.Requests("LineQuery").size() > lineQueries && tray_->m_lineReady; },
                        30000));
  PumpUntil([] { return false; }, 300);  // anything a late notice would bring

  EXPECT_EQ(watch.restartShown, 1);
  EXPECT_EQ(watch.mostOpenAtOnce, 1);
  EXPECT_EQ(watch.others, std::vector<std::string>{});
  EXPECT_EQ(Reached("OnStartServices"), 1u);
  const std::string text = log_->Text();
  EXPECT_EQ(Count(text, kAuthorized), 2u) << text;
  const size_t box = text.find("[CMyTrayDlg::ProcessOnSipDisConnected]: *** zvLocalSipServer is stopped");
  ASSERT_NE(box, std::string::npos) << text;
  EXPECT_NE(text.find("Progress: Logging in to Parleon... OK", box), std::string::npos) << text;
  // A hub that was still starting answers the first log-in with its internal error: the retry waits from the
  // count of the restart (5 x 2000 + 500 ms).
  if (text.find("*** SIPORA_INTERNAL_SERVER_ERROR", box) != std::string::npos) {
    EXPECT_EQ(retryMs, 10500);
    EXPECT_EQ(CMyTrayDlg::siporaTimerCount, 6);
  } else {
    EXPECT_EQ(retryMs, 0);
    EXPECT_EQ(CMyTrayDlg::siporaTimerCount, 5);
  }
}

}  // namespace
