// The tray window's line query on a real X display with trayer as the tray host, at the hub started as a real
// service with the scripted call controller: the call-event subscription answered, a series of three results,
// the progress window's result and the ready picture in the tray.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/log_capture.h"
#include "client/tests/tray_picture.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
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

TEST(LinesUnderX, ThreeResultsAcquireTheLinesWithTheProgressWindowsOKAndTheReadyPictureInTheTray) {
  ASSERT_TRUE(Session().app()) << Session().error();
  hub_testing::HubService hub;
  ASSERT_TRUE(hub.Ready()) << hub.Status();
  setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
  LogCapture log(5, true, LogCapture::Root::kCurrent);
  std::vector<MessageBoxCall> boxes;
  SetMessageBoxAnswerer([&](const MessageBoxCall& call) {
    boxes.push_back(call);
    return kIdOk;
  });
  cc::ScriptedController controller;
  for (int index = 0; index < 3; ++index) {
    controller.AddButton(cc::Button(index, 3, "1001")
                             .Set("AddressID", std::to_string(index))
                             .Set("ButtonFunction", "0")
                             .Set("Name", std::to_string(1001 + index)));
  }
  auto module = xku::ResourcePack::Open(platform::MainModulePath().string());
  ASSERT_TRUE(module);
  auto tray = std::make_unique<CMyTrayDlg>();
  ASSERT_TRUE(tray->Create(module.get()));
  auto reached = [&](const std::string& name) {
    const auto& all = tray->HandlersReached();
    return std::find(all.begin(), all.end(), name) != all.end();
  };
  ASSERT_TRUE(PumpUntil([&] { return reached("ProcessOnSipConnected") && tray->m_pendingResponses.empty(); }, 20000));
  ASSERT_TRUE(controller.LogIn(hub.Port()));

  // The call controller is there for the phone the account named.
  tray->m_phoneName = "1001";
  tray->m_phonePassword = "phonepw";
  tray->SendMessage(WM_CALLCONTROLLER_CONNECTED);
  ASSERT_TRUE(PumpUntil([&] { return tray->m_lineReady.load(); }, 30000)) << log.Text();
  EXPECT_EQ(controller.Requests("LineQuery").size(), 1u);
  EXPECT_EQ(tray->m_phone.getActualButtonCount(), 3);
  EXPECT_STREQ(tray->m_phone.getButton(2)->getDn()->getNumber(), "1003");
  EXPECT_TRUE(reached("PublishLoginStatus In"));
  EXPECT_FALSE(tray->m_lineQueryPending);
  EXPECT_EQ(tray->m_serverPage.FieldText(CTabPageServer::IDC_CALLCONTROLLER_STATUS), "Connected");

  // The tray shows the ready picture, and none of the not-ready one.
  auto ready = module->LoadImage("icon", CMyTrayDlg::kReadyIcon);
  auto notReady = module->LoadImage("icon", CMyTrayDlg::kNotReadyIcon);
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

  tray.reset();
  SetMessageBoxAnswerer(nullptr);
  unsetenv("ZV_GUI_SLEEP_SCALE");
  const std::string text = log.Text();
  EXPECT_NE(text.find("Acquiring lines... (Payload #3)"), std::string::npos) << text;
  EXPECT_NE(text.find("*** Successfully acquired lines"), std::string::npos) << text;
  EXPECT_NE(text.find("Progress: Acquiring lines for phone [1001] OK"), std::string::npos) << text;
  EXPECT_EQ(text.find("LINE IS UNAVAILABLE"), std::string::npos) << text;
}

}  // namespace
