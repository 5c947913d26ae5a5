// The browser host on a private X server, driven by real input through xdotool.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/browser/host_client.h"
#include "testing/fixtures.h"
#include "testing/x/XFixture.h"

namespace {

using namespace browser_testing;
using testing_support::WaitUntil;
using x_testing::ScreenRect;
using x_testing::Xdotool;

// Reads "x,y,width,height" as the dump prints it. sscanf stops at the first piece that does not
// match, so any later fields keep the values ScreenRect starts with.
ScreenRect BoxOf(const std::string& text) {
  ScreenRect box;
  std::sscanf(text.c_str(), "%d,%d,%d,%d", &box.x, &box.y, &box.width, &box.height);
  return box;
}

// Each test gets its own display, page folder and host process. The tests drive the host two ways,
// by script commands through Ask and by real input through Xdotool, and read the outcome from the
// dump or from the lines the probe module records.
class HostOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion here leaves SetUp and skips the test body, but TearDown still runs, which
    // is why it checks host for null.
    ASSERT_TRUE(x.ok()) << x.error();
    // The host's libraries under the X platform leak what the suite cannot free (see the file).
    setenv("LSAN_OPTIONS", "suppressions=" ZV_X_LEAK_SUPPRESSIONS, 1);
    std::string output;
    ASSERT_EQ(RunRegsvr({ProbeModule().string()}, &output), 0) << output;
    // Lines left by an earlier test would otherwise satisfy WaitForProbe at once.
    std::filesystem::remove(ProbeRecordPath());
    testing_support::WriteFile(root.path() / "index.html",
                               "<html><head><title>Fixture</title></head><body><p>Dragme</p></body></html>\n");
    host = std::make_unique<HostClient>(std::vector<std::string>{(root.path() / "index.html").string()});
    ASSERT_TRUE(host->ok());
    ASSERT_EQ(host->Ask("width 600"), "ok");
    // Without a window manager the window gets the keyboard when asked for it.
    std::string ids;
    RunProgram("/usr/bin/xdotool", {"search", "--name", "zvbrowserhost 1"}, &ids);
    ASSERT_FALSE(ids.empty());
    // The search prints one id per line; the first is used, and text without a line break is taken
    // whole.
    window = ids.substr(0, ids.find('\n'));
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", window}));
  }
  void TearDown() override {
    if (host && host->ok()) {
      EXPECT_EQ(host->Quit(), 0);
    }
  }

  // Members are destroyed in reverse order, so the host goes before the display it draws on and
  // the folder its page lies in.
  testing_support::TempRoot root;
  x_testing::VirtualDisplay x;
  std::unique_ptr<HostClient> host;
  std::string window;
};

TEST_F(HostOnX, CtrlUReachesTheHookOnceAsAFirstPressAndItsRepeatsCarryBit30) {
  ASSERT_EQ(host->Ask("focus 0"), "ok");
  // Both keys stay down so that the X server's auto-repeat produces the further presses.
  ASSERT_TRUE(Xdotool({"keydown", "ctrl", "keydown", "u"}));
  // Flags beginning 0x4 have bit 30 set and bit 31 clear, which marks a repeat; two are awaited
  // before the keys go up.
  bool repeated = WaitUntil([] { return ProbeLines({"vk=0x55 flags=0x4", "ctrl=1"}).size() >= 2; }, 5000);
  // The keys are released before the result is asserted, so a failed wait does not leave them
  // held. U goes up first, which makes the release of Ctrl the last event.
  ASSERT_TRUE(Xdotool({"keyup", "u", "keyup", "ctrl"}));
  ASSERT_TRUE(repeated);
  ASSERT_TRUE(WaitForProbe({"vk=0x11 flags=0xC"}));  // Ctrl released: every event is in
  int first = 0, repeats = 0, releases = 0;
  for (const auto& line : ProbeLines({"probe#1 Hook code=0 vk=0x55 "})) {
    uint32_t flags = std::stoul(DumpField(line, "flags"), nullptr, 16);
    // Bit 31 marks a release and bit 30 a key that was already down: 0x00000001 counts as first,
    // 0x40000001 as a repeat, 0xC0000001 as a release.
    if ((flags & 0xC0000000u) == 0) {
      ++first;
      EXPECT_EQ(DumpField(line, "ctrl"), "1");
      continue;
    }
    if ((flags & 0xC0000000u) == 0x40000000u) {
      ++repeats;
    } else {
      ++releases;
    }
  }
  EXPECT_EQ(first, 1);
  EXPECT_GE(repeats, 2);
  EXPECT_EQ(releases, 1);
}

TEST_F(HostOnX, PushingTheChevronWithTheMouseReachesTheBandsSubclass) {
  ASSERT_EQ(host->Ask("width 300"), "ok");
  ScreenRect chevron = BoxOf(DumpField(DumpLine(host->Command("dump"), "band 0"), "chevronscreen"));
  ASSERT_GT(chevron.width, 0);
  ASSERT_TRUE(
      Xdotool({"mousemove", std::to_string(chevron.centreX()), std::to_string(chevron.centreY()), "click", "1"}));
  ASSERT_TRUE(WaitForProbe({"probe#1 Chevron band=0 rect="}));
  auto pushed = ProbeLines({"Chevron band=0"});
  // The dump gives a position and a size, the probe left, top, right and bottom: a dump of
  // 10,20,14,30 must appear as rect=10,20,24,50.
  EXPECT_NE(
      pushed[0].find("rect=" + std::to_string(chevron.x) + "," + std::to_string(chevron.y) + "," +
                     std::to_string(chevron.x + chevron.width) + "," + std::to_string(chevron.y + chevron.height)),
      std::string::npos)
      << pushed[0];
}

TEST_F(HostOnX, PageTextDraggedOntoTheBandArrivesAsDropTextDeliversIt) {
  auto dump = host->Command("dump");
  ScreenRect page = BoxOf(DumpField(DumpLine(dump, "page "), "screen"));
  ScreenRect band = BoxOf(DumpField(DumpLine(dump, "band 0"), "inwindow"));
  // The added zeros stand in for a width and height; just main.x and main.y are used, to turn the
  // band's place in the window into a place on the screen.
  ScreenRect main = BoxOf(DumpField(dump.front(), "screen") + ",0,0");
  int wordX = page.x + 12, wordY = page.y + 14;
  int dropX = main.x + band.x + band.width - 40, dropY = main.y + band.centreY();
  // Select the page's text, then drag it in steps onto the band's window, right of its edit.
  ASSERT_EQ(host->Ask("focus page"), "ok");
  // With the text already selected, the press below picks the selection up instead of starting a
  // new one.
  ASSERT_EQ(host->Ask("key ctrl+a"), "ok");
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(wordX), std::to_string(wordY), "mousedown", "1"}));
  for (int step = 1; step <= 8; ++step) {
    // Multiplying before dividing makes step 8 land exactly on the drop point: from 100 to 500 the
    // steps are 150, 200 and so on up to 500.
    int sx = wordX + (dropX - wordX) * step / 8, sy = wordY + (dropY - wordY) * step / 8;
    ASSERT_TRUE(Xdotool({"mousemove", std::to_string(sx), std::to_string(sy)}));
  }
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  ASSERT_TRUE(WaitForProbe({"probe#1 Drop text="}));
  auto entered = ProbeLines({"probe#1 DragEnter text="});
  auto dropped = ProbeLines({"probe#1 Drop text="});
  ASSERT_FALSE(entered.empty());
  // The page's whole text: the word and the blank the view puts after its paragraph.
  EXPECT_EQ(entered[0], "probe#1 DragEnter text=Dragme ");
  EXPECT_EQ(dropped[0], "probe#1 Drop text=Dragme ");

  // The script's drop gives the band the same calls.
  ASSERT_EQ(host->Ask("drop-text 0 Dragme"), "ok copy");
  EXPECT_EQ(ProbeRecord().back(), "probe#1 Drop text=Dragme");
  auto record = ProbeRecord();
  // The mouse drag's text ended in a blank, so this exact match counts the scripted drop alone.
  EXPECT_EQ(std::count(record.begin(), record.end(), "probe#1 DragEnter text=Dragme"), 1);
}

TEST_F(HostOnX, AScreenshotShowsTheBandInItsOwnColour) {
  std::string file = (root.path() / "shot.png").string();
  ASSERT_EQ(host->Ask("screenshot " + file), "ok");
  ScreenRect band = BoxOf(DumpField(DumpLine(host->Command("dump"), "band 0"), "inwindow"));
  QImage shot(QString::fromStdString(file));
  ASSERT_FALSE(shot.isNull());
  // The mask drops the alpha byte that QImage::pixel returns on top of the colour.
  EXPECT_EQ(shot.pixel(band.x + band.width - 10, band.centreY()) & 0xFFFFFF, kProbeBandColour);
  // A point 40 pixels below the band must differ, or a picture filled with the one colour would
  // pass.
  EXPECT_NE(shot.pixel(band.x + band.width - 10, band.y + band.height + 40) & 0xFFFFFF, kProbeBandColour);
}

}  // namespace
