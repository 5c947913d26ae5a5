// The toolbar module in the browser host (offscreen) on zvLSS run as a service in the test's machine root: it
// logs in, follows the desktop client's log-in through the tracker and asks the directory agent for its user.
#include <gtest/gtest.h>

#include <string>

#include "addincommon/Configure.h"
#include "browsertoolbar/tests/host_helpers.h"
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
    ASSERT_EQ(SetUpToolbarModule("o'brien", "Sip-Secret-1"), "");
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

namespace {

std::string ButtonState(const std::vector<std::string>& dump, uint32_t command) {
  for (const auto& line : dump) {
    if (line.rfind("hwnd 0 ", 0) == 0 && DumpField(line, "class") == "ToolbarButton" + std::to_string(command)) {
      return DumpField(line, "state");
    }
  }
  return "";
}

TEST_F(ToolbarInHostOnHub, ShowsTheUsersPhoneLineAndACallOnItAsTheCallControllerPublishesIt) {
  HostClient host({page});
  ASSERT_TRUE(host.ok());
  desktop_testing::ScriptedDesktopClient desk;
  ASSERT_TRUE(desk.LogIn(hub.Port()));
  callcontroller_testing::ScriptedController cc;
  ScriptOneLine(cc, "o'brien");
  ASSERT_TRUE(cc.LogIn(hub.Port()));
  ASSERT_TRUE(cc.WaitRequests("LineQuery", 1, 30000));

  // Each state as the dump shows it, once the toolbar has handled it.
  auto shows = [&](const std::string& items) {
    return testing_support::WaitUntil([&] { return LineBoxItems(host.Command("dump")) == items; }, 10000);
  };
  ASSERT_TRUE(shows("2001 - Idle")) << LineBoxItems(host.Command("dump"));
  callcontroller_testing::Call call;
  call.phone = "SEP0001";
  call.lineId = 10;
  call.type = "Outbound";
  call.callerNumber = "2001";
  call.calledName = "Bob";
  call.calledNumber = "5551234";
  call.state = 0x20;  // ringing back
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallInfo", call)).ok());
  EXPECT_TRUE(shows("Ring back... - Bob [5551234] - Line 2001")) << LineBoxItems(host.Command("dump"));
  call.state = 0x100;  // connected
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallInfo", call)).ok());
  ASSERT_TRUE(shows("Connected... - Bob [5551234] - Line 2001")) << LineBoxItems(host.Command("dump"));
  std::vector<std::string> dump = host.Command("dump");
  EXPECT_EQ(ButtonState(dump, 106), "visible,enabled,checked");  // hang up
  EXPECT_EQ(ButtonState(dump, 105), "visible,enabled");          // hold
  EXPECT_EQ(ButtonState(dump, 107).rfind("hidden", 0), 0u);      // answer
  call.state = 0x4000;  // disconnected
  ASSERT_TRUE(cc.PublishToPhone("SEP0001", callcontroller_testing::CallText("CallInfo", call)).ok());
  EXPECT_TRUE(shows("2001 - Idle")) << LineBoxItems(host.Command("dump"));
  EXPECT_EQ(host.Ask("close"), "ok");
}

}  // namespace
