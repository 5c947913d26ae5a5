// The toolbar's log-in refused: zvLSS in SIP mode, run as a service, whose private kamailio registrar refuses
// the toolbar's credentials for a user it has registered with others.
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>

#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_fixture.h"
#include "lss/src/zvsip/tests/SipPeers.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;

// Checks that credentials the registrar refuses show up in the toolbar's status line and leave
// recovery running. SitedBand's SetUp calls PrepareMachine before it creates the band, so the hub,
// the registered user and the settings are in place when the toolbar is sited. The test then only
// pumps events and reads the menu.
class ToolbarOnSipHub : public SitedBand {
 protected:
  void PrepareMachine() override {
    if (!registrar->Started()) GTEST_SKIP() << "kamailio cannot run here: " << registrar->Failure();
    hub = std::make_unique<hub_testing::HubService>(hub_testing::HubSettings{
        .mode = 1, .configure = [&](const platform::RegKey& key) {
          key.WriteDword("LSS SIP UDP port", static_cast<uint32_t>(zvsip_test::FreeUdpPort()));
          key.WriteString("System Domain", "127.0.0.1:" + std::to_string(registrar->Port()));
          key.WriteString("System Registrar URI", registrar->Uri());
          key.WriteString("System Registrar Authentication Realm", "zvtest");
        }});
    ASSERT_TRUE(hub->Ready()) << hub->Status();
    // The user is registered by a client of its own, with the right password.
    user = std::make_unique<hub_testing::HubParty>("zvCallController");
    ASSERT_EQ(user->LogIn("127.0.0.1", hub->Port(), "alice", "secret"), SIPORA_OK);
    ASSERT_TRUE(user->WaitAuthorized(20000));
    // The toolbar logs in as the same alice but with "guess" where the registrar holds "secret";
    // this mismatch alone causes the refusal.
    WriteSettings(false,
                  "<sipaccount><siploginname>alice</siploginname><sippassword isEncrypted=\"0\">guess</sippassword>"
                  "</sipaccount>",
                  "<Options><autorecovery enable=\"1\" pollinginterval=\"1000\"/></Options>");
  }
  // The band goes first, then the other client. The user is still null when PrepareMachine
  // returned early, for instance on a skip.
  void TearDown() override {
    SitedBand::TearDown();
    if (user) user->Leave();
  }
  // A missing menu item gives an empty string, so the wait fails by timeout instead of
  // dereferencing null.
  std::string StatusLine() {
    platform::ui::MenuItem* item = toolbar().m_AboutMenu.FindCommand(ID_STATUS_CONNECTION);
    return item ? QString::fromStdU16String(item->text).toStdString() : "";
  }

  // Declared before the hub and the user, so it is destroyed after both; root belongs to the base
  // class and already exists here.
  std::unique_ptr<zvsip_test::Registrar> registrar =
      std::make_unique<zvsip_test::Registrar>(root.path(), "secret");
  std::unique_ptr<hub_testing::HubService> hub;
  std::unique_ptr<hub_testing::HubParty> user;
};

TEST_F(ToolbarOnSipHub, RefusedCredentialsShowAuthenticationFailed) {
  const std::string refused =
      "Internet Explorer Toolbar: Step 1/5: Establishing connection (Authentication Failed)...";
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return StatusLine() == refused; }, 30000)) << StatusLine();
  EXPECT_FALSE(toolbar().m_bLocalSipServerUp);
  EXPECT_TRUE(toolbar().m_pRecovery->Running());  // it tries again
}

}  // namespace
