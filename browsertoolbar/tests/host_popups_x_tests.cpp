// The toolbar in the browser host on a private X server with no script answering its menus and boxes: a user's
// clicks (xdotool) open the logo's menu, the chevron's and the toolbar's right-click menu, each mapped on the
// screen with its items, and the About box lies wholly on the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addincommon/Configure.h"
#include "browsertoolbar/tests/host_helpers.h"
#include "testing/browser/host_client.h"
#include "testing/fixtures.h"
#include "testing/x/XFixture.h"

namespace {

using namespace browser_testing;
using testing_support::WaitUntil;
using x_testing::Xdotool;

constexpr int kScreenWidth = 800, kScreenHeight = 600;

std::vector<std::string> LinesStarting(const std::vector<std::string>& dump, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& line : dump) {
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

bool WhollyOnScreen(const Box& box) {
  return box.w > 0 && box.h > 0 && box.x >= 0 && box.y >= 0 && box.x + box.w <= kScreenWidth &&
         box.y + box.h <= kScreenHeight;
}

class ToolbarPopupsOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    setenv("LSAN_OPTIONS", "suppressions=" ZV_X_LEAK_SUPPRESSIONS, 1);
    ASSERT_EQ(SetUpToolbarSettings("<XKU><Servers><config servermode=\"0\"/></Servers>"
                                   "<Debug writelog=\"1\" level=\"5\"/></XKU>\n"),
              "");
    testing_support::WriteFile(root.path() / "index.html",
                               "<html><head><title>Page</title></head><body><p>Text</p></body></html>\n");
    host = std::make_unique<HostClient>(std::vector<std::string>{(root.path() / "index.html").string()}, false);
    ASSERT_TRUE(host->ok());
    ASSERT_EQ(host->Ask("width 780"), "ok");
    std::string ids;
    RunProgram("/usr/bin/xdotool", {"search", "--name", "zvbrowserhost 1"}, &ids);
    ASSERT_FALSE(ids.empty());
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", ids.substr(0, ids.find('\n'))}));
  }
  void TearDown() override {
    if (host && host->ok()) {
      EXPECT_EQ(host->Quit(), 0);
    }
  }
  Box ButtonOnScreen(uint32_t command) {
    return OnScreen(host->Command("dump"), 0, {"ToolbarWindow32", "ToolbarButton" + std::to_string(command)});
  }
  bool Click(int x, int y, const char* button = "1") {
    return Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", button});
  }
  // Waits until a menu is up; its dump lines ("popup" and "popup-item"). A grab of the screen is kept.
  std::vector<std::string> ShownMenu(const std::string& name) {
    std::vector<std::string> dump;
    EXPECT_TRUE(WaitUntil([&] { return !LinesStarting(dump = host->Command("dump"), "popup 0 ").empty(); }, 10000))
        << "no menu shown";
    x_testing::KeepGrab(x_testing::GrabScreen(), "." + name);
    return dump;
  }
  // The menu is mapped on the screen, whole, as an X window of the host. The X server maps it a moment after
  // the toolbar shows it.
  void ExpectMappedWhole(const std::vector<std::string>& dump, const std::string& line) {
    const Box box = BoxOf(DumpField(line, "screen"));
    EXPECT_TRUE(WhollyOnScreen(box)) << line;
    const bool mapped = WaitUntil([&] {
      for (const auto& window : x_testing::MappedWindows(host->child().pid())) {
        if (window.rect.x == box.x && window.rect.y == box.y && window.rect.width == box.w &&
            window.rect.height == box.h) {
          return true;
        }
      }
      return false;
    }, 5000);
    EXPECT_TRUE(mapped) << line << "\n" << testing::PrintToString(dump);
  }
  bool MenuGone() {
    return WaitUntil([&] { return LinesStarting(host->Command("dump"), "popup ").empty(); }, 10000);
  }

  testing_support::TempRoot root;
  x_testing::VirtualDisplay x{kScreenWidth, kScreenHeight};
  std::unique_ptr<HostClient> host;
};

TEST_F(ToolbarPopupsOnX, TheLogoChevronAndRightClickMenusAreShownAndAboutShowsTheWholeBox) {
  // The right click on the toolbar (on its logo: the other buttons wait for the hub): the lines menu.
  const Box logo = ButtonOnScreen(113);
  ASSERT_GT(logo.w, 0);
  ASSERT_TRUE(Click(logo.x + logo.w / 2, logo.y + logo.h / 2, "3"));
  std::vector<std::string> dump = ShownMenu("lines");
  std::string popup = DumpLine(dump, "popup 0 ");
  EXPECT_NE(popup.find("items=Reload Phone Lines|Reload User Status"), std::string::npos) << popup;
  ExpectMappedWhole(dump, popup);
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  ASSERT_TRUE(MenuGone());

  // The chevron of a window too narrow for the toolbar: the buttons cut off.
  ASSERT_EQ(host->Ask("width 260"), "ok");
  ASSERT_TRUE(WaitUntil([&] { return DumpField(DumpLine(host->Command("dump"), "band 0"), "chevron") == "1"; }, 5000));
  const Box chevron = BoxOf(DumpField(DumpLine(host->Command("dump"), "band 0"), "chevronscreen"));
  ASSERT_GT(chevron.w, 0);
  ASSERT_TRUE(Click(chevron.x + chevron.w / 2, chevron.y + chevron.h / 2));
  dump = ShownMenu("chevron");
  popup = DumpLine(dump, "popup 0 ");
  EXPECT_NE(popup.find("Answer"), std::string::npos) << popup;
  ExpectMappedWhole(dump, popup);
  ASSERT_TRUE(Xdotool({"key", "Escape"}));
  ASSERT_TRUE(MenuGone());
  ASSERT_EQ(host->Ask("width 780"), "ok");

  // The logo: the About menu, then its About item.
  ASSERT_TRUE(Click(logo.x + logo.w / 2, logo.y + logo.h / 2));
  dump = ShownMenu("about-menu");
  popup = DumpLine(dump, "popup 0 ");
  for (const char* item : {"Help", "Parleon Desk Online", "About Parleon Desk"}) {
    EXPECT_NE(popup.find(item), std::string::npos) << item << ": " << popup;
  }
  ExpectMappedWhole(dump, popup);
  Box about;
  for (const auto& line : LinesStarting(dump, "popup-item 0 ")) {
    if (line.find(" text=About Parleon Desk") != std::string::npos) about = BoxOf(DumpField(line, "screen"));
  }
  ASSERT_GT(about.w, 0) << testing::PrintToString(dump);
  ASSERT_TRUE(Click(about.x + about.w / 2, about.y + about.h / 2));
  ASSERT_TRUE(WaitUntil([&] { return !LinesStarting(dump = host->Command("dump"), "box 0 ").empty(); }, 10000));
  const std::string box = DumpLine(dump, "box 0 ");
  EXPECT_NE(box.find("title=About Kestrin Parleon Desk"), std::string::npos) << box;
  ExpectMappedWhole(dump, box);
  x_testing::KeepGrab(x_testing::GrabScreen(), ".about-box");
  // Its OK button closes it.
  const Box ok = BoxOf(DumpField(DumpLine(dump, "box-button 0 "), "screen"));
  ASSERT_GT(ok.w, 0) << testing::PrintToString(dump);
  ASSERT_TRUE(Click(ok.x + ok.w / 2, ok.y + ok.h / 2));
  EXPECT_TRUE(WaitUntil([&] { return LinesStarting(host->Command("dump"), "box ").empty(); }, 10000));
}

}  // namespace
