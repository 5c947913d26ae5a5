// The toolbar in the browser host on a private X server, with the keyboard driven by xdotool. The probe band
// shares the window: its hook records every key event, so the test knows when the held key has repeated.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

constexpr const char* kFocusLine = "IEKeyboardProc -  setfocus to dial box";

size_t FocusLines() { return ToolbarLogCount(kFocusLine); }

// The dump's line of the toolbar's dial box edit (the first edit of the toolbar band).
std::string DialBoxEdit(const std::vector<std::string>& dump, int band) {
  for (const auto& line : dump) {
    if (line.rfind("hwnd " + std::to_string(band) + " ", 0) == 0 && DumpField(line, "class") == "Edit") return line;
  }
  return {};
}

// Whether the dial box holds the focus: its edit, or the combo that holds the edit (the first of the band).
bool DialBoxFocused(const std::vector<std::string>& dump, int band) {
  for (const auto& line : dump) {
    if (line.rfind("hwnd " + std::to_string(band) + " ", 0) != 0) continue;
    std::string name = DumpField(line, "class");
    if (name == "ComboBox" || name == "Edit") {
      if (DumpField(line, "state").find("focus") != std::string::npos) return true;
      if (name == "Edit") return false;
    }
  }
  return false;
}

class ToolbarOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << x.error();
    setenv("LSAN_OPTIONS", "suppressions=" ZV_X_LEAK_SUPPRESSIONS, 1);
    std::filesystem::create_directories(std::filesystem::path(Configure::GetIEToolbarLogFile()).parent_path());
    std::filesystem::create_directories(std::filesystem::path(Configure::GetSettingsFilePath()).parent_path());
    homePage = "file://" + (root.path() / "home.html").string();
    testing_support::WriteFile(Configure::GetSettingsFilePath(),
                               "<XKU><Servers><config servermode=\"0\"/></Servers><About><HomePage>" + homePage +
                                   "</HomePage></About><Debug writelog=\"1\" level=\"5\"/></XKU>\n");
    std::string output;
    ASSERT_EQ(RunRegsvr({(testing_support::BinDir() / "zvXKUToolbarIE.so").string()}, &output), 0) << output;
    ASSERT_EQ(RunRegsvr({ProbeModule().string()}, &output), 0) << output;
    std::filesystem::remove(ProbeRecordPath());
    testing_support::WriteFile(root.path() / "index.html",
                               "<html><head><title>Page</title></head><body><p>Text</p></body></html>\n");
    host = std::make_unique<HostClient>(std::vector<std::string>{(root.path() / "index.html").string()});
    ASSERT_TRUE(host->ok());
    ASSERT_EQ(host->Ask("width 1000"), "ok");
    std::string ids;
    RunProgram("/usr/bin/xdotool", {"search", "--name", "zvbrowserhost 1"}, &ids);
    ASSERT_FALSE(ids.empty());
    window = ids.substr(0, ids.find('\n'));
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", window}));
    // Which band is the toolbar: the one whose menu text is the toolbar's.
    auto dump = host->Command("dump");
    toolbarBand = DumpField(DumpLine(dump, "band 0"), "menu") == "Parleon" ? 0 : 1;
  }
  void TearDown() override {
    if (host && host->ok()) {
      EXPECT_EQ(host->Quit(), 0);
    }
  }
  // Holds Ctrl+U until the probe's hook has seen it repeat, then lets go.
  void HoldCtrlU() {
    size_t before = ProbeLines({"Hook code=0 vk=0x55 flags=0x4"}).size();
    ASSERT_TRUE(Xdotool({"keydown", "ctrl", "keydown", "u"}));
    bool repeated = WaitUntil(
        [&] { return ProbeLines({"Hook code=0 vk=0x55 flags=0x4", "ctrl=1"}).size() >= before + 2; }, 5000);
    ASSERT_TRUE(Xdotool({"keyup", "u", "keyup", "ctrl"}));
    ASSERT_TRUE(repeated);
    ASSERT_TRUE(WaitForProbe({"vk=0x11 flags=0xC"}));  // Ctrl released: every event is in
  }

  testing_support::TempRoot root;
  x_testing::VirtualDisplay x;
  std::unique_ptr<HostClient> host;
  std::string window;
  std::string homePage;  // the settings' home page, a file of the test
  int toolbarBand = 0;
};

TEST_F(ToolbarOnX, CtrlUPutsTheFocusInTheDialBoxOnceAndItsRepeatsAndAPlainUGoOn) {
  ASSERT_EQ(host->Ask("focus page"), "ok");
  HoldCtrlU();
  ASSERT_TRUE(WaitUntil([] { return FocusLines() >= 1; }, 5000));
  EXPECT_EQ(FocusLines(), 1u);  // the repeats changed nothing
  auto focused = host->Command("dump");
  EXPECT_TRUE(DialBoxFocused(focused, toolbarBand)) << testing::PrintToString(focused);

  // A plain U on the page: passed on, and the dial box stays out of it.
  ASSERT_EQ(host->Ask("focus page"), "ok");
  size_t before = ProbeLines({"Hook code=0 vk=0x55 flags=0x"}).size();
  ASSERT_TRUE(Xdotool({"key", "u"}));
  ASSERT_TRUE(WaitUntil([&] { return ProbeLines({"Hook code=0 vk=0x55 flags=0x"}).size() >= before + 2; }, 5000));
  EXPECT_EQ(FocusLines(), 1u);
  auto dump = host->Command("dump");
  EXPECT_EQ(DumpField(DialBoxEdit(dump, toolbarBand), "text"), "");
  EXPECT_FALSE(DialBoxFocused(dump, toolbarBand));
}

TEST_F(ToolbarOnX, WithTwoWindowsCtrlUServesTheBandSitedLast) {
  ASSERT_EQ(host->Ask("newwindow"), "ok window 2");
  ASSERT_TRUE(Xdotool({"windowfocus", "--sync", window}));
  ASSERT_EQ(host->Ask("focus page window=1"), "ok");
  HoldCtrlU();
  // Each window's band hooks the keyboard; both hooks serve the second window's band.
  ASSERT_TRUE(WaitUntil([] { return FocusLines() >= 2; }, 5000));
  EXPECT_EQ(FocusLines(), 2u);
  auto first = host->Command("dump window=1");
  ASSERT_FALSE(DialBoxEdit(first, toolbarBand).empty());
  EXPECT_FALSE(DialBoxFocused(first, toolbarBand));
  EXPECT_EQ(host->Ask("close 2"), "ok");
}

TEST_F(ToolbarOnX, ANumberDraggedFromThePageOntoTheDialBoxReplacesItsTextAndDialsOnce) {
  testing_support::WriteFile(root.path() / "number.html",
                             "<html><body><p style=\"font-size:40px\">5551234</p></body></html>\n");
  ASSERT_EQ(host->Ask("open " + (root.path() / "number.html").string()), "ok");
  auto dump = host->Command("dump");
  Box edit = DialBoxOnScreen(dump, toolbarBand);
  ASSERT_GT(edit.w, 0) << testing::PrintToString(dump);
  // The number selected with a double click, then dragged onto the dial box.
  ASSERT_TRUE(DragWordOfThePage(BoxOf(DumpField(DumpLine(dump, "page "), "screen")), edit));

  ASSERT_TRUE(WaitUntil([&] { return DumpField(DialBoxEdit(host->Command("dump"), toolbarBand), "text") == "5551234"; },
                        10000))
      << testing::PrintToString(host->Command("dump"));
  ASSERT_TRUE(WaitUntil([] { return ToolbarLogCount("CMFToolbar::dial no param") >= 1; }, 5000));
  host->Ask("dump");  // the host's loop has run past any second post
  EXPECT_EQ(ToolbarLogCount("CMFToolbar::dial no param"), 1u);
}

TEST_F(ToolbarOnX, TheAboutMenusOnlineItemStopsTheBrowserAndNavigatesItToTheHomePage) {
  testing_support::WriteFile(root.path() / "home.html",
                             "<html><head><title>Home</title></head><body><p>Home</p></body></html>\n");
  ASSERT_EQ(host->Ask("menu-answer 32838"), "ok");  // "Parleon Desk Online"
  std::vector<std::string> dump = host->Command("dump");
  Box about = OnScreen(dump, toolbarBand, {"ToolbarWindow32", "ToolbarButton113"});
  ASSERT_GT(about.w, 0) << testing::PrintToString(dump);
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(about.x + about.w / 2),
                       std::to_string(about.y + about.h / 2), "click", "1"}));

  // The probe band beside the toolbar hears the navigation's BeforeNavigate2, and the window shows the page.
  ASSERT_TRUE(WaitForProbe({"Event 250 " + homePage})) << testing::PrintToString(ProbeRecord());
  ASSERT_TRUE(testing_support::WaitUntil(
      [&] { return DumpField(DumpLine(host->Command("dump"), "window 1"), "url") == homePage; }, 10000))
      << DumpLine(host->Command("dump"), "window 1");
  EXPECT_EQ(DumpField(DumpLine(host->Command("dump"), "page "), "title"), "Home");
  EXPECT_NE(DumpLine(host->Command("dump"), "menu ").find("=32838"), std::string::npos);
  // The current navigation was stopped first.
  const std::string log = HostLog();
  const size_t stop = log.rfind("window 1: stop"), navigate = log.rfind("window 1: navigate " + homePage);
  ASSERT_NE(stop, std::string::npos) << log;
  ASSERT_NE(navigate, std::string::npos) << log;
  EXPECT_LT(stop, navigate);
  ASSERT_EQ(host->Ask("menu-answer 0"), "ok");
}

}  // namespace
