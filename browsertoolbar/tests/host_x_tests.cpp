// The toolbar in the browser host on a private X server, with the keyboard driven by xdotool. The probe band
// shares the window: its hook records every key event, so the test knows when the held key has repeated.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "addincommon/Configure.h"
#include "testing/browser/host_client.h"
#include "testing/fixtures.h"
#include "testing/x/XFixture.h"

namespace {

using namespace browser_testing;
using testing_support::WaitUntil;
using x_testing::Xdotool;

constexpr const char* kFocusLine = "IEKeyboardProc -  setfocus to dial box";

size_t FocusLines() {
  std::string log = testing_support::ReadFile(Configure::GetIEToolbarLogFile());
  size_t count = 0;
  for (size_t at = 0; (at = log.find(kFocusLine, at)) != std::string::npos; ++at) ++count;
  return count;
}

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
    testing_support::WriteFile(Configure::GetSettingsFilePath(), "<XKU><Servers><config servermode=\"0\"/></Servers><Debug writelog=\"1\" level=\"5\"/></XKU>\n");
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

// A point of a dump's "x,y,w,h" text, offset by its middle when asked.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
Box BoxOf(const std::string& text) {
  Box box;
  std::sscanf(text.c_str(), "%d,%d,%d,%d", &box.x, &box.y, &box.w, &box.h);
  return box;
}

size_t LogCount(const std::string& text) {
  std::string log = testing_support::ReadFile(Configure::GetIEToolbarLogFile());
  size_t count = 0;
  for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; ++at) ++count;
  return count;
}

TEST_F(ToolbarOnX, ANumberDraggedFromThePageOntoTheDialBoxReplacesItsTextAndDialsOnce) {
  testing_support::WriteFile(root.path() / "number.html",
                             "<html><body><p style=\"font-size:40px\">5551234</p></body></html>\n");
  ASSERT_EQ(host->Ask("open " + (root.path() / "number.html").string()), "ok");
  auto dump = host->Command("dump");
  std::string windowLine = DumpLine(dump, "window 1");
  Box screen = BoxOf(DumpField(windowLine, "screen") + ",0,0");
  Box band = BoxOf(DumpField(DumpLine(dump, "band " + std::to_string(toolbarBand)), "inwindow"));
  // The dial box's edit on the screen: the window, the band, then the box, its combo and its edit.
  Box edit{screen.x + band.x, screen.y + band.y, 0, 0};
  for (const char* name : {"ComboBoxEx32", "ComboBox", "Edit"}) {
    for (const auto& line : dump) {
      if (line.rfind("hwnd " + std::to_string(toolbarBand) + " ", 0) != 0 || DumpField(line, "class") != name) continue;
      Box part = BoxOf(DumpField(line, "geometry"));
      edit.x += part.x;
      edit.y += part.y;
      edit.w = part.w;
      edit.h = part.h;
      break;
    }
  }
  ASSERT_GT(edit.w, 0) << testing::PrintToString(dump);
  Box page = BoxOf(DumpField(DumpLine(dump, "page "), "screen"));
  const std::string wordX = std::to_string(page.x + 40), wordY = std::to_string(page.y + 30);

  // The number selected with a double click, then dragged onto the dial box.
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", wordX, wordY, "click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(Xdotool({"sleep", "0.7", "mousedown", "1"}));
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(page.x + 60), wordY, "sleep", "0.2"}));
  const int toX = edit.x + edit.w / 2, toY = edit.y + edit.h / 2;
  for (int step = 1; step <= 8; ++step) {
    int x = page.x + 60 + (toX - page.x - 60) * step / 8, y = page.y + 30 + (toY - page.y - 30) * step / 8;
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.1"}));
  }
  ASSERT_TRUE(Xdotool({"sleep", "0.3", "mouseup", "1"}));

  ASSERT_TRUE(WaitUntil([&] { return DumpField(DialBoxEdit(host->Command("dump"), toolbarBand), "text") == "5551234"; },
                        10000))
      << testing::PrintToString(host->Command("dump"));
  ASSERT_TRUE(WaitUntil([] { return LogCount("CMFToolbar::dial no param") >= 1; }, 5000));
  host->Ask("dump");  // the host's loop has run past any second post
  EXPECT_EQ(LogCount("CMFToolbar::dial no param"), 1u);
}

}  // namespace
