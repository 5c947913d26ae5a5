// The toolbar's buttons as a grab of the browser host's window shows them, idle, during a call and with the call
// on hold: each shown button that can be used has its own icon, a tile of its own colour with a white sign on it, never the
// colour of the button beside it and never a flat square.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "addincommon/PhoneLine.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/hosted_toolbar.h"
#include "testing/fixtures.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;
using browser_testing::Box;
using browser_testing::BoxOf;
using browser_testing::DumpField;
using browser_testing::DumpLine;

// The icon's tile colour within the button's place of the grab; 0 when the checks fail.
uint32_t CheckedIcon(const QImage& grab, const Box& b) {
  auto at = [&](int x, int y) { return grab.pixel(x, y) & 0xFFFFFF; };
  // The tile is the button's most frequent saturated colour.
  std::map<uint32_t, int> counts;
  for (int y = b.y; y < b.y + b.h; ++y) {
    for (int x = b.x; x < b.x + b.w; ++x) {
      const uint32_t c = at(x, y);
      const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, bl = c & 0xFF;
      if (std::max({r, g, bl}) - std::min({r, g, bl}) > 60) ++counts[c];
    }
  }
  EXPECT_FALSE(counts.empty()) << "no coloured icon";
  uint32_t tile = 0;
  int most = 0;
  for (const auto& [colour, count] : counts) {
    if (count > most) std::tie(tile, most) = std::tie(colour, count);
  }
  int left = b.x + b.w, top = b.y + b.h, right = -1, bottom = -1;
  for (int y = b.y; y < b.y + b.h; ++y) {
    for (int x = b.x; x < b.x + b.w; ++x) {
      if (at(x, y) != tile) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  const int width = right - left + 1, height = bottom - top + 1;
  EXPECT_TRUE(width >= 12 && width <= 16 && height >= 12 && height <= 16) << width << "x" << height;
  int sign = 0, area = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x, ++area) {
      const uint32_t c = at(x, y);
      sign += std::min({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}) >= 200;  // white, smoothed edges included
    }
  }
  EXPECT_GE(sign * 10, area) << "a sign covers at least a tenth of the tile";
  EXPECT_LE(sign * 10, area * 7) << "and leaves the tile showing";
  return tile;
}

TEST_F(ToolbarInHostWithLines, EachShownButtonHasItsOwnIconThatIsNoFlatSquare) {
  struct Shot {
    const char* name;
    int state;                       // of the call on the line; 0: no call
    std::vector<uint32_t> buttons;  // shown, left to right
  };
  const Shot shots[] = {
      {"idle", 0, {ID_ABOUT, ID_DIAL}},
      {"ringing in", line_state::kOffering, {ID_ABOUT, ID_ANSWER}},
      {"connected", line_state::kConnected, {ID_ABOUT, ID_HOLD, ID_HANGUP}},
      {"on hold", line_state::kOnHold, {ID_ABOUT, ID_RESUME}},  // Hang Up waits, grayed
  };
  // The grabs are kept beside the test's output, for a look at them.
  const std::filesystem::path output = testing_support::TestOutputDir();
  std::map<uint32_t, uint32_t> tileOf;
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    if (shot.state) {
      callcontroller_testing::Call call = browser_testing::OwensCallToBob();
      call.type = "Inbound";
      call.state = shot.state;
      ASSERT_TRUE(Publish("CallInfo", call));
    }
    const std::vector<std::string> dump = Dump();
    const Box window = BoxOf(DumpField(DumpLine(dump, "window 1"), "screen") + ",0,0");
    const std::filesystem::path file = output / ("ToolbarInHostWithLines.Icons." + std::to_string(shot.state) + ".png");
    ASSERT_EQ(host->Ask("screenshot " + file.string()), "ok");
    QImage grab(QString::fromStdString(file.string()));
    ASSERT_FALSE(grab.isNull());
    grab = grab.convertToFormat(QImage::Format_RGB32);
    std::vector<uint32_t> tiles;
    for (uint32_t command : shot.buttons) {
      SCOPED_TRACE("button " + std::to_string(command));
      Box b = browser_testing::OnScreen(dump, 0, {"ToolbarWindow32", "ToolbarButton" + std::to_string(command)});
      ASSERT_GT(b.w, 0) << testing::PrintToString(dump);
      b.x -= window.x;
      b.y -= window.y;
      ASSERT_LE(b.x + b.w, grab.width());
      ASSERT_LE(b.y + b.h, grab.height());
      const uint32_t tile = CheckedIcon(grab, b);
      ASSERT_NE(tile, 0u);
      if (!tiles.empty()) {
        EXPECT_NE(tile, tiles.back()) << "the same colour as the button before it";
      }
      tiles.push_back(tile);
      if (tileOf.count(command)) {
        EXPECT_EQ(tileOf[command], tile) << "a button keeps its icon";
      }
      tileOf[command] = tile;
    }
  }
  // The six buttons' icons are six.
  std::set<uint32_t> distinct;
  for (const auto& [command, tile] : tileOf) distinct.insert(tile);
  EXPECT_EQ(distinct.size(), tileOf.size());
}

}  // namespace
