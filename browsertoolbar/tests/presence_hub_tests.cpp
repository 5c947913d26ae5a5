// The presence-group subscription and the presence request on zvLSS run as a service, with a hub party in the
// presence server's place: the group's event, the request that a 200 brings, and the server's reply.
#include <gtest/gtest.h>

#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_fixture.h"
#include "testing/desktop/ScriptedDesktopClient.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;
using hub_testing::Frame;
using hub_testing::FrameKind;

bool GroupSubscribe(const Frame& f) { return f.kind == FrameKind::kSubscribe && f.event.rfind("Presence.Group.", 0) == 0; }
bool ToolbarMessage(const Frame& f) { return f.kind == FrameKind::kMessage && f.from.rfind("zvXKUIEToolbar", 0) == 0; }

class PresenceOnHub : public SitedBand {
 protected:
  void PrepareMachine() override {
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    WriteSettings(false, "<sipaccount><siploginname>anna</siploginname><sippassword isEncrypted=\"0\">Sip-Word-9"
                         "</sippassword></sipaccount>",
                  "<Options><autorecovery enable=\"1\" pollinginterval=\"1000\"/></Options>");
  }
  bool Pump(const std::function<bool()>& done, int timeoutMs = 15000) {
    return platform::ui::testing::PumpUntil(done, timeoutMs);
  }
  // A frame of the presence party that the predicate takes, looked for while the window thread runs.
  bool PartyGot(const std::function<bool(const Frame&)>& match, Frame* out = nullptr) {
    return Pump([&] { return party.WaitFor(match, out, 0); });
  }
  // Logged in with the desktop client up (the toolbar asks nothing while logged off), the user's contact as the
  // directory gave it, the presence buttons as a toolbar that has them.
  void LoadContact(const std::string& department) {
    ASSERT_TRUE(Pump([&] { return toolbar().m_bLocalSipServerUp; }));
    ASSERT_TRUE(desk.LogIn(hub.Port()));
    ASSERT_TRUE(Pump([&] { return toolbar().m_nConnectionStep > 0; }));
    ASSERT_TRUE(party.LogInAuthorized(hub.Port()));
    toolbar().InsertButton(toolbar().m_btnPresenceStatus, CMD_STATUS, platform::ui::kTbStateEnabled, 0, u"", -1, 0,
                           nullptr);
    toolbar().m_UserAccount.contact.pkid = 12;
    toolbar().m_UserAccount.contact.department = department;
  }

  hub_testing::HubService hub;
  hub_testing::HubParty party{"zvPresenceServer"};
  desktop_testing::ScriptedDesktopClient desk;
};

TEST_F(PresenceOnHub, AnAnsweredGroupSubscriptionAsksForTheUsersPresence) {
  LoadContact("Sales");
  toolbar().SubscribeToPresenceServer();
  Frame subscribe;
  ASSERT_TRUE(PartyGot(GroupSubscribe, &subscribe));
  EXPECT_EQ(subscribe.event, "Presence.Group.Sales.*");
  EXPECT_EQ(subscribe.user, "anna");
  EXPECT_EQ(platform::ui::ToolbarIsButtonEnabled(toolbarWindow(), CMD_STATUS), 0);  // until the user's presence comes
  Frame request;
  ASSERT_TRUE(PartyGot(ToolbarMessage, &request));
  EXPECT_EQ(request.Text(), "ViewClass=PresenceInfoRequest.User\r\nAgent-ID=12\r\nGroupName=Sales\r\n");
  EXPECT_TRUE(toolbar().m_PresenceGroupSubscriptions.empty());

  // A refusal keeps the buttons disabled; the user's presence enables them.
  ASSERT_TRUE(party.Message(request.from, "ViewClass=PresenceInfoResponse.User\r\nStatus=Forbidden\r\n").ok());
  ASSERT_TRUE(Pump([&] { return LogHolds("ProcessPresenceUserInfoResponseMessage - forbidden", 0); }));
  EXPECT_EQ(platform::ui::ToolbarIsButtonEnabled(toolbarWindow(), CMD_STATUS), 0);
  ASSERT_TRUE(party
                  .Message(request.from, "ViewClass=PresenceInfoResponse.User\r\nStatus=Success\r\nAvailability=Busy\r\n"
                                         "Location=Work\r\nMessage=In a meeting\r\n")
                  .ok());
  ASSERT_TRUE(Pump([&] { return toolbar().m_UserAccount.contact.message == "In a meeting"; }));
  EXPECT_EQ(platform::ui::ToolbarIsButtonEnabled(toolbarWindow(), CMD_STATUS), 1);
}

TEST_F(PresenceOnHub, AnEmptyGroupSubscribesToTheBareGroupPattern) {
  LoadContact("");
  toolbar().SubscribeToPresenceServer();
  Frame subscribe, request;
  ASSERT_TRUE(PartyGot(GroupSubscribe, &subscribe));
  EXPECT_EQ(subscribe.event, "Presence.Group..*");
  ASSERT_TRUE(PartyGot(ToolbarMessage, &request));
  EXPECT_EQ(request.Text(), "ViewClass=PresenceInfoRequest.User\r\nAgent-ID=12\r\nGroupName=\r\n");
}

}  // namespace
