// The tray window's line query on a real X display with trayer as the tray host, at the hub started as a real
// service with the scripted call controller: the call-event subscription answered, a series of three results,
// the progress window's result and the ready picture in the tray; the log-in's progress window, the server page's
// logged-in look and the directory agent's status on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/shell/ServicesInfo.h"
#include "client/tests/log_capture.h"
#include "client/tests/tray_picture.h"
#include "client/tests/tray_window_test.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/base/utf.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/hub/HubFixture.h"
#include "testing/x/XApplication.h"
#include "testing/x/XFixture.h"

namespace {

namespace cc = callcontroller_testing;
using namespace platform::ui;
using platform::ui::testing::PumpUntil;

x_testing::XApplication& Session() { return x_testing::XApplication::Get(true); }

using tray_picture::MainColour;
using tray_picture::PixelsNear;

// The tray window at the hub started as a service, with the shared scripted call controller.
class LinesUnderX : public TrayWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Session().app()) << Session().error();
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
    log_ = std::make_unique<LogCapture>(5, true, LogCapture::Root::kCurrent);
    TrayWindowTest::SetUp();
  }
  void TearDown() override {
    tray_.reset();
    TrayWindowTest::TearDown();
  }
  bool Reached(const std::string& name) const {
    const auto& all = tray_->HandlersReached();
    return std::find(all.begin(), all.end(), name) != all.end();
  }
  // The tray window made and connected to the hub, with no request of its own left unanswered.
  void StartTray() {
    tray_ = std::make_unique<CMyTrayDlg>();
    ASSERT_TRUE(tray_->Create(module_.get()));
    ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessOnSipConnected") && tray_->m_pendingResponses.empty(); }, 20000));
  }

  hub_testing::HubService hub_;
  std::unique_ptr<LogCapture> log_;
  cc::ScriptedController controller_;
  std::unique_ptr<CMyTrayDlg> tray_;
};

TEST_F(LinesUnderX, ThreeResultsAcquireTheLinesWithTheProgressWindowsOKAndTheReadyPictureInTheTray) {
  setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
  for (int index = 0; index < 3; ++index) {
    controller_.AddButton(cc::Button(index, 3, "1001")
                               .Set("AddressID", std::to_string(index))
                               .Set("ButtonFunction", "0")
                               .Set("Name", std::to_string(1001 + index)));
  }
  StartTray();
  ASSERT_TRUE(controller_.LogIn(hub_.Port()));

  // The call controller is there for the phone the account named.
  tray_->m_phoneName = "1001";
  tray_->m_phonePassword = "phonepw";
  tray_->SendMessage(WM_CALLCONTROLLER_CONNECTED);
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_lineReady.load(); }, 30000)) << log_->Text();
  EXPECT_EQ(controller_.Requests("LineQuery").size(), 1u);
  EXPECT_EQ(tray_->m_phone.getActualButtonCount(), 3);
  EXPECT_STREQ(tray_->m_phone.getButton(2)->getDn()->getNumber(), "1003");
  EXPECT_TRUE(Reached("PublishLoginStatus In"));
  EXPECT_FALSE(tray_->m_lineQueryPending);
  EXPECT_EQ(tray_->m_serverPage.FieldText(CTabPageServer::IDC_CALLCONTROLLER_STATUS), "Connected");

  // The tray shows the ready picture, and none of the not-ready one.
  auto ready = module_->LoadImage("icon", CMyTrayDlg::kReadyIcon);
  auto notReady = module_->LoadImage("icon", CMyTrayDlg::kNotReadyIcon);
  ASSERT_TRUE(ready && notReady);
  const QRgb readyColour = MainColour(ready->image()), notReadyColour = MainColour(notReady->image());
  ASSERT_NE(readyColour, notReadyColour);
  std::vector<x_testing::ScreenRect> icons;
  x_testing::ScreenGrab grab;
  // The host may still move the icon to its place after it docked: the place is read again until it shows.
  PumpUntil(
      [&] {
        icons = x_testing::DockedIcons(*Session().tray());
        grab = x_testing::GrabScreen();
        return icons.size() == 1 && PixelsNear(grab, icons[0], readyColour) > icons[0].width;
      },
      20000);
  std::filesystem::path kept = x_testing::KeepGrab(grab, "-lines");
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_GT(PixelsNear(grab, icons[0], readyColour), icons[0].width) << "grab kept at " << kept;
  EXPECT_EQ(PixelsNear(grab, icons[0], notReadyColour), 0) << "grab kept at " << kept;

  tray_.reset();
  const std::string text = log_->Text();
  EXPECT_NE(text.find("Acquiring lines... (Payload #3)"), std::string::npos) << text;
  EXPECT_NE(text.find("*** Successfully acquired lines"), std::string::npos) << text;
  EXPECT_NE(text.find("Progress: Acquiring lines for phone [1001] OK"), std::string::npos) << text;
  EXPECT_EQ(text.find("LINE IS UNAVAILABLE"), std::string::npos) << text;
}

// What the progress windows on the screen showed while the window logged in, read from their fields: the status
// line and the result.
TEST_F(LinesUnderX, TheLogInShowsItsProgressThenTheLoggedInLookAndTheDirectoryAgentConnected) {
  using Shown = std::pair<std::string, std::string>;
  std::vector<Shown> shown;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      HWND window = HandleOf(top);
      QWidget* status = ControlOf(window, CServicesInfo::kStatusLine);
      QWidget* result = ControlOf(window, CServicesInfo::kResultField);
      if (!status || !result) continue;
      Shown now{platform::Utf8FromUtf16(GetControlText(status)), platform::Utf8FromUtf16(GetControlText(result))};
      if (shown.empty() || shown.back() != now) shown.push_back(now);
    }
  });
  sampler.start(5);
  StartTray();
  sampler.stop();
  auto at = [&](const Shown& wanted) { return std::find(shown.begin(), shown.end(), wanted) - shown.begin(); };
  std::string seen;
  for (const Shown& one : shown) seen += "[" + one.first + "|" + one.second + "] ";
  const auto logging = at({"Logging in to Parleon...", " "}), done = at({"Logging in to Parleon...", "OK"});
  ASSERT_LT(done, static_cast<std::ptrdiff_t>(shown.size())) << seen;
  EXPECT_LT(logging, done) << seen;
  EXPECT_TRUE(boxes.empty());

  const CTabPageServer& page = tray_->m_serverPage;
  EXPECT_TRUE(page.IsControlShown(CTabPageServer::IDC_BUTTON_LOGOUT));
  EXPECT_FALSE(page.IsControlShown(CTabPageServer::IDC_BUTTON_LOGIN));
  EXPECT_FALSE(page.IsControlShown(CTabPageServer::IDC_BUTTON_RESET));
  EXPECT_NE(page.FieldText(CTabPageServer::IDC_DATABASE_STATUS), "Connected");

  ASSERT_TRUE(controller_.LogIn(hub_.Port(), cc::kDatabaseServer));
  ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessDatabaseServerConnected"); }, 20000)) << log_->Text();
  EXPECT_EQ(page.FieldText(CTabPageServer::IDC_DATABASE_STATUS), "Connected");
}

}  // namespace
