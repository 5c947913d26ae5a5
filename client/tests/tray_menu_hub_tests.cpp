// The tray menu's requests at the hub started as a real service with the scripted call controller, on the
// offscreen platform: the speed dials asked for at each right click and filled from the directory agent's pages,
// the dial of a chosen speed dial, of a monitored line and of the support number, and the exit, after which
// neither of the window's hub clients is at the hub.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/shell/AboutDlg.h"
#include "client/shell/MyTrayDlg.h"
#include "config/IXKUUtils.h"
#include "hooks/XkuHelper.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/base/utf.h"
#include "platform/ui/menu_items.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/hub/HubFixture.h"

namespace {

namespace cc = callcontroller_testing;
using namespace platform::ui;
using platform::ui::testing::PumpUntil;

class MenuSessionTray : public CMyTrayDlg {
 public:
  explicit MenuSessionTray(TrayShell& shell) : CMyTrayDlg(HWND{}, shell) {}
  ~MenuSessionTray() override { StopHubClient(); }
};

class TrayMenuSession : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::testing::App();
    setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
    SetMessageBoxAnswerer([](const MessageBoxCall&) { return kIdOk; });
    SetPopupMenuAnswerer([](const Menu&, uint32_t, int, int) { return 0u; });
    module_ = xku::ResourcePack::Open(platform::MainModulePath().string());
    ASSERT_TRUE(module_);
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
    tray_ = std::make_unique<MenuSessionTray>(shell_);
    ASSERT_TRUE(tray_->Create(module_.get()));
    ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessOnSipConnected") && tray_->m_pendingResponses.empty(); },
                          15000));
    ASSERT_TRUE(controller_.LogIn(hub_.Port()));
    tray_->m_phoneName = "1001";
  }
  void TearDown() override {
    tray_.reset();
    SetPopupMenuAnswerer(nullptr);
    SetMessageBoxAnswerer(nullptr);
    unsetenv("ZV_GUI_SLEEP_SCALE");
  }
  bool Reached(const std::string& name) const {
    const auto& reached = tray_->HandlersReached();
    return std::find(reached.begin(), reached.end(), name) != reached.end();
  }
  bool WaitRequests(const std::string& kind, size_t count) {
    return PumpUntil([&] { return controller_.Requests(kind).size() >= count; }, 15000);
  }
  // The speed-dial requests among the directory requests (the log-in's account queries are others).
  std::vector<cc::Request> SpeedDialRequests() {
    std::vector<cc::Request> found;
    for (const cc::Request& request : controller_.Requests("DirQuery"))
      if (cc::Value(request.Text(), "Id") == "XkuSpeedDial") found.push_back(request);
    return found;
  }
  bool WaitSpeedDialRequests(size_t count) {
    return PumpUntil([&] { return SpeedDialRequests().size() >= count; }, 15000);
  }
  std::string LastDialled() {
    auto dials = controller_.Requests("LineDial");
    return dials.empty() ? "" : cc::Value(dials.back().Text(), "Number");
  }
  void ServeSpeedDials(int count) {
    cc::RowSet rows;
    rows.id = "XkuSpeedDial";
    for (int i = 0; i < count; ++i)
      rows.rows.push_back({{"Name", "Speed " + std::to_string(i)}, {"Number", std::to_string(5550100 + i)}});
    controller_.AddRows(rows);
  }
  std::vector<std::string> SpeedItems() {
    std::vector<std::string> items;
    for (const MenuItem& item : tray_->m_pSpeedMenu->items())
      items.push_back(std::to_string(item.command) + " " + platform::Utf8FromUtf16(item.text));
    return items;
  }

  hub_testing::HubService hub_;
  cc::ScriptedController controller_;
  std::unique_ptr<xku::ResourcePack> module_;
  RecordingTrayShell shell_;
  std::unique_ptr<MenuSessionTray> tray_;
};

TEST_F(TrayMenuSession, ARightClickAsksForTheSpeedDialsAgainAndTheirPagesFillTheSubmenuInRowOrder) {
  ServeSpeedDials(5);
  tray_->m_accountLoaded = true;
  tray_->m_userId = 7;
  AppendMenuItem(*tray_->m_pSpeedMenu, 32900, u"left from before");
  tray_->OnTrayRButtonDown(CPoint{20, 20});
  EXPECT_TRUE(tray_->m_pSpeedMenu->items().empty() || SpeedItems()[0] != "32900 left from before");
  ASSERT_TRUE(WaitSpeedDialRequests(1));
  const std::string request = SpeedDialRequests()[0].Text();
  EXPECT_EQ(cc::Value(request, "Id"), "XkuSpeedDial");
  EXPECT_EQ(cc::Value(request, "Query"), "Select * from Speed where [FK_UsersID]=7");
  // five rows come as answers of two, two and one
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_speedDialCount == 5; }, 15000));
  EXPECT_EQ(SpeedItems(), (std::vector<std::string>{"32900 Speed 0", "32901 Speed 1", "32902 Speed 2",
                                                    "32903 Speed 3", "32904 Speed 4"}));

  tray_->SendMessage(kMsgCommand, 32903);
  ASSERT_TRUE(WaitRequests("LineDial", 1));
  EXPECT_EQ(LastDialled(), "5550103");

  // The next click empties the submenu at once and the answers fill it again.
  tray_->OnTrayRButtonDown(CPoint{20, 20});
  EXPECT_LT(tray_->m_speedDialCount, 5);
  ASSERT_TRUE(WaitSpeedDialRequests(2));
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_speedDialCount == 5; }, 15000));
  EXPECT_EQ(SpeedItems().size(), 5u);

  // Without the account nothing is asked.
  tray_->m_accountLoaded = false;
  tray_->OnTrayRButtonDown(CPoint{20, 20});
  PumpMessages(200);
  EXPECT_EQ(SpeedDialRequests().size(), 2u);
}

TEST_F(TrayMenuSession, AHundredSpeedDialsGiveTheNinetyTwoItemsTheirCommandsReach) {
  ServeSpeedDials(100);
  tray_->RequestSpeedDial(3);
  ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessSpeedDialDirQueryResult") && tray_->m_speedDialCount == 92; },
                        15000));
  PumpMessages(300);  // the remaining pages add nothing
  EXPECT_EQ(GetMenuItemCount(*tray_->m_pSpeedMenu), 92);
  EXPECT_EQ(tray_->m_pSpeedMenu->items().back().command, 32991u);
  tray_->SendMessage(kMsgCommand, 32991);
  ASSERT_TRUE(WaitRequests("LineDial", 1));
  EXPECT_EQ(LastDialled(), "5550191");
}

TEST_F(TrayMenuSession, AMonitorLineNotInUseIsDialledWithItsNumberAndTheSupportNumberThroughTheDialPlan) {
  Ephone& phone = tray_->m_phone;
  phone.setUsername("1001");
  EphoneDn own, watched;
  own.setNumber("1001");
  watched.setNumber("2001");
  watched.setLabel("Boss");
  watched.setType(1);
  watched.setLineInstance(2);
  EphoneButton line, monitor;
  line.setID(0);
  line.setDn(own);
  monitor.setID(1);
  monitor.setDn(watched);
  monitor.setFunction(BUTTON_FUNCTION_MONITOR);
  phone.setButton(line);
  phone.setButton(monitor);
  phone.setTotalButtons(2);
  tray_->PopulateLinesMenu();

  tray_->SendMessage(kMsgCommand, 45002);
  ASSERT_TRUE(WaitRequests("LineDial", 1));
  EXPECT_EQ(controller_.Requests("LineDial")[0].Text(),
            "ViewClass=LineDial\r\nphone_id=1001\r\nline_id=" + std::to_string(phone.getDialableLineID()) +
                "\r\nNumber=2001\r\n");
  // in use: nothing
  phone.getButton(1)->setInUse(true);
  tray_->SendMessage(kMsgCommand, 45002);

  // The support number is read at the first press and dialled through the dial plan.
  tray_->m_pConfig->SetSupportPhone("5550199");
  tray_->m_aboutDlg->SendMessage(kMsgCommand, CAboutDlg::kSupportTelephone);
  ASSERT_TRUE(WaitRequests("LineDial", 2));
  EXPECT_EQ(LastDialled(), "5550199");
  EXPECT_EQ(cc::Value(controller_.Requests("LineDial")[1].Text(), "Name"), "XKUCallInfo");
  tray_->m_pConfig->SetSupportPhone("5550000");
  tray_->m_aboutDlg->SendMessage(kMsgCommand, CAboutDlg::kSupportTelephone);
  ASSERT_TRUE(WaitRequests("LineDial", 3));
  EXPECT_EQ(LastDialled(), "5550199");
}

// The hub's answer to a MESSAGE from the call-control agent to the client: 404 once the client is not logged in
// (a client that is there leaves it unanswered).
int AnswerTo(cc::ScriptedController& controller, const char* client) {
  hub_testing::HubParty* agent = controller.Party(cc::kCallController);
  hub_testing::Sent sent = agent->Message(client, "ViewClass=Ping\r\n");
  return sent.ok() ? agent->WaitAnswerStatus(sent.cseq, 1500) : -1;
}

TEST_F(TrayMenuSession, ExitRemovesTheIconAndLeavesTheHubWithBothClients) {
  ASSERT_EQ(AnswerTo(controller_, "zvNobody"), 404);
  ASSERT_TRUE(PumpUntil([&] { return AnswerTo(controller_, "zvPopup_QuickSearch") != 404; }, 15000));
  ASSERT_NE(AnswerTo(controller_, "zvPopup_FreeToolbar"), 404);
  tray_->SendMessage(kMsgCommand, ID_TRAYMENU_CLOSE);
  EXPECT_FALSE(tray_->TrayIsVisible());
  ASSERT_FALSE(shell_.calls.empty());
  EXPECT_EQ(shell_.calls.back().action, NIM_DELETE);
  EXPECT_EQ(tray_->m_SIPoraClient, nullptr);
  EXPECT_EQ(tray_->m_pConfig, nullptr);
  EXPECT_EQ(tray_->m_pLanguage, nullptr);
  EXPECT_TRUE(tray_->m_menuBitmaps.empty());
  EXPECT_FALSE(IsKeyHookInstalled());
  for (const char* client : {"zvPopup_FreeToolbar", "zvPopup_QuickSearch"})
    EXPECT_TRUE(PumpUntil([&] { return AnswerTo(controller_, client) == 404; }, 15000)) << client;
}

}  // namespace
