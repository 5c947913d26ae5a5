// The toolbar module in the browser host (offscreen) on zvLSS run as a service in the test's machine root: it
// logs in, follows the desktop client's log-in through the tracker and asks the directory agent for its user.
#include <gtest/gtest.h>

#include <string>

#include "addincommon/Configure.h"
#include "platform/registry/registry.h"
#include "testing/browser/host_client.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/desktop/ScriptedDesktopClient.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"

namespace {

using namespace browser_testing;

class ToolbarInHostOnHub : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hub.Ready()) << hub.Status();  // its machine root is the test's
    std::filesystem::create_directories(std::filesystem::path(Configure::GetIEToolbarLogFile()).parent_path());
    std::filesystem::create_directories(std::filesystem::path(Configure::GetSettingsFilePath()).parent_path());
    testing_support::WriteFile(Configure::GetSettingsFilePath(),
                               "<XKU><Servers><sipaccount><siploginname>o'brien</siploginname>"
                               "<sippassword isEncrypted=\"0\">Sip-Secret-1</sippassword></sipaccount>"
                               "<config servermode=\"0\"/></Servers><Debug writelog=\"1\" level=\"5\"/></XKU>\n");
    std::string output;
    ASSERT_EQ(RunRegsvr({(testing_support::BinDir() / "zvXKUToolbarIE.so").string()}, &output), 0) << output;
    page = (hub.Root() / "index.html").string();
    testing_support::WriteFile(page, "<html><head><title>Page</title></head><body><p>Text</p></body></html>\n");
  }
  hub_testing::HubService hub;
  std::string page;
};

TEST_F(ToolbarInHostOnHub, LogsInFollowsTheDesktopClientAndAsksForItsUser) {
  HostClient host({page});
  ASSERT_TRUE(host.ok());
  desktop_testing::ScriptedDesktopClient desk;
  ASSERT_TRUE(desk.LogIn(hub.Port()));
  // Whenever the toolbar's log-in comes, the tracker tells it of the desktop client, and it subscribes.
  ASSERT_TRUE(desk.Party().WaitFor(
      [](const hub_testing::Frame& f) {
        return f.kind == hub_testing::FrameKind::kSubscribe && f.event == "CallInfo.FreeToolbar" &&
               f.from.rfind("zvXKUIEToolbar", 0) == 0;
      },
      nullptr, 20000));
  callcontroller_testing::ScriptedController cc;
  ASSERT_TRUE(cc.LogIn(hub.Port()));
  ASSERT_TRUE(cc.WaitRequests("DirQuery", 1, 20000));
  const std::string query = cc.Requests("DirQuery")[0].Text();
  EXPECT_NE(query.find("Id=IETOOLBAR_USER_ACCOUNT_QUERY_ID"), std::string::npos) << query;
  EXPECT_NE(query.find("WHERE LoginName = 'o''brien'"), std::string::npos) << query;
  // Closed, the host lets the module go (and ends with its last window).
  EXPECT_EQ(host.Ask("close"), "ok");
  EXPECT_TRUE(testing_support::WaitUntil(
      [] { return HostLog().find("unloaded") != std::string::npos; }, 20000))
      << HostLog();
}

}  // namespace
