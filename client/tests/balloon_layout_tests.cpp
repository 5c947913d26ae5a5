// The call balloon's layout as arithmetic: the tail for each quadrant and its clamp, the wider window and its
// rounded body, the call menu's point, the steps of further balloons at the tray's anchor, and the button row.
#include <gtest/gtest.h>

#include <vector>

#include "client/popups/BalloonIds.h"
#include "client/popups/BalloonLayout.h"

namespace {

using call_balloon::Placement;
using call_balloon::Point;
using call_balloon::Rect;
using call_balloon::Size;

// A desktop of 1024 by 768 with a 40 pixel panel at the bottom.
const Rect kWorkArea{0, 0, 1024, 728};

TEST(CallBalloonLayout, TailBodyAndPlaceByQuadrant) {
  struct Case {
    const char* name;
    Point anchor;
    Size window;
    int quadrant;
    std::array<Point, 3> tail;
    Rect body;
    Point topLeft;
  };
  // A window of 200 by 100 has its tail a quarter (45) in from its side.
  const Case cases[] = {
      {"upper right: tail on top near the right", {800, 100}, {200, 100}, call_balloon::kUpperRight,
       {Point{135, 21}, Point{155, 1}, Point{155, 21}}, {0, 20, 200, 100}, {645, 99}},
      {"upper left: tail on top near the left", {100, 100}, {200, 100}, call_balloon::kUpperLeft,
       {Point{65, 21}, Point{45, 1}, Point{45, 21}}, {0, 20, 200, 100}, {55, 99}},
      {"lower right: tail below near the right", {800, 600}, {200, 100}, call_balloon::kLowerRight,
       {Point{135, 78}, Point{155, 98}, Point{155, 78}}, {0, 0, 200, 80}, {645, 502}},
      {"lower left: tail below near the left", {100, 600}, {200, 100}, call_balloon::kLowerLeft,
       {Point{65, 78}, Point{45, 98}, Point{45, 78}}, {0, 0, 200, 80}, {55, 502}},
      {"the work area's middle is the lower right", {512, 364}, {200, 100}, call_balloon::kLowerRight,
       {Point{135, 78}, Point{155, 98}, Point{155, 78}}, {0, 0, 200, 80}, {357, 266}},
      // 30 wide: a quarter is 2, and every x is kept within 8 and 22.
      {"narrow upper right: clamped to 8 and W - 8", {800, 100}, {30, 60}, call_balloon::kUpperRight,
       {Point{8, 21}, Point{22, 1}, Point{22, 21}}, {0, 20, 30, 60}, {778, 99}},
      {"narrow upper left: clamped to 8 and W - 8", {100, 100}, {30, 60}, call_balloon::kUpperLeft,
       {Point{22, 21}, Point{8, 1}, Point{8, 21}}, {0, 20, 30, 60}, {92, 99}},
      {"narrow lower left: clamped to 8 and W - 8", {100, 600}, {30, 60}, call_balloon::kLowerLeft,
       {Point{22, 38}, Point{8, 58}, Point{8, 38}}, {0, 0, 30, 40}, {92, 542}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement placement = call_balloon::Place(c.anchor, c.window, kWorkArea, 1);
    EXPECT_EQ(placement.quadrant, c.quadrant);
    EXPECT_EQ(placement.tail, c.tail);
    EXPECT_EQ(placement.body, c.body);
    EXPECT_EQ((Point{placement.windowRect.left, placement.windowRect.top}), c.topLeft);
    // The tip lands on the anchor.
    EXPECT_EQ(placement.windowRect.left + placement.tail[1].x, c.anchor.x);
    EXPECT_EQ(placement.windowRect.top + placement.tail[1].y, c.anchor.y);
    // The window and its rounded body are 50 wider than the computed width.
    EXPECT_EQ(placement.windowRect.Width(), c.window.cx + 50);
    EXPECT_EQ(placement.windowRect.Height(), c.window.cy);
    EXPECT_EQ(placement.outlineBody, (Rect{c.body.left, c.body.top, c.body.right + 50, c.body.bottom}));
  }
}

TEST(CallBalloonLayout, BalloonsAtTheTrayAnchorStepAsideInsideTheWorkArea) {
  struct Case {
    const char* name;
    Point anchor;
    int openBalloons;
    Point topLeft;
  };
  // The tray's anchor is 115 left of the desktop's right edge and 20 above its bottom, below the work area: each
  // balloon lies wholly inside the work area, its extra width included.
  const Case cases[] = {
      {"first, pushed up from the bottom", {909, 748}, 1, {754, 628}},
      {"second, pushed up from the bottom: H higher", {909, 748}, 2, {754, 528}},
      {"third: 2 H higher", {909, 748}, 3, {754, 428}},
      {"first, pushed in from the right too", {1010, 748}, 1, {774, 628}},
      {"second from the right: 5 further left, H higher", {1010, 748}, 2, {769, 528}},
      {"eighth: H higher each time, then held at the work area's top", {909, 748}, 8, {754, 0}},
      {"at the top right, where a tray at the top puts the anchor", {909, 20}, 1, {754, 19}},
      {"at the top, past the right edge", {1020, 20}, 1, {774, 19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Placement placement = call_balloon::Place(c.anchor, {200, 100}, kWorkArea, c.openBalloons);
    EXPECT_EQ((Point{placement.windowRect.left, placement.windowRect.top}), c.topLeft);
    EXPECT_EQ(placement.windowRect.Width(), 250);
    EXPECT_GE(placement.windowRect.left, kWorkArea.left);
    EXPECT_GE(placement.windowRect.top, kWorkArea.top);
    EXPECT_LE(placement.windowRect.right, kWorkArea.right);
    EXPECT_LE(placement.windowRect.bottom, kWorkArea.bottom);
  }
}

// Where the work area reaches the anchor's edge the first balloon stands off it and the next one, stepped a window
// from the edge, would cover its top; balloons at a top tray would cover each other wholly. Each stands clear of
// the others that show, while the work area has room.
TEST(CallBalloonLayout, ABalloonStandsClearOfTheOpenOnesWhileTheWorkAreaHasRoom) {
  struct Case {
    const char* name;
    Point anchor;
    std::vector<Rect> open;
    Point topLeft;
  };
  const Rect first{754, 610, 1004, 710};  // the first at {909, 708}, 18 above the work area's bottom
  const Rect firstAtTop{754, 19, 1004, 119};
  const Case cases[] = {
      {"second above the first", {909, 708}, {first}, {754, 510}},
      {"third above both", {909, 708}, {first, {754, 510, 1004, 610}}, {754, 410}},
      {"second below the first at the top", {909, 20}, {firstAtTop}, {754, 119}},
      {"third below both at the top", {909, 20}, {firstAtTop, {754, 119, 1004, 219}}, {754, 219}},
      {"no room beside a balloon as tall as the area: held inside", {909, 708}, {kWorkArea}, {754, 528}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Placement placement =
        call_balloon::Place(c.anchor, {200, 100}, kWorkArea, static_cast<int>(c.open.size()) + 1, c.open);
    const Rect& at = placement.windowRect;
    EXPECT_EQ((Point{at.left, at.top}), c.topLeft);
    EXPECT_EQ(at.Height(), 100);
    EXPECT_GE(at.top, kWorkArea.top);
    EXPECT_LE(at.bottom, kWorkArea.bottom);
  }
}

TEST(CallBalloonLayout, SizesClientAreaAndButtonRow) {
  // Client: the wider part, both heights and 8; window: 34 narrower, 36 taller.
  EXPECT_EQ(call_balloon::ClientSize({120, 16}, {300, 40}), (Size{300, 64}));
  EXPECT_EQ(call_balloon::ClientSize({320, 18}, {300, 40}), (Size{320, 66}));
  EXPECT_EQ(call_balloon::WindowSize({300, 64}), (Size{266, 100}));
  // The client area leaves 8 around and the tail's 20 on its side.
  EXPECT_EQ(call_balloon::ClientRect({200, 100}, call_balloon::kUpperRight), (Rect{8, 28, 192, 92}));
  EXPECT_EQ(call_balloon::ClientRect({200, 100}, call_balloon::kLowerLeft), (Rect{8, 8, 192, 72}));
  EXPECT_EQ(call_balloon::CloseButtonRect({8, 8, 192, 72}, {18, 18}), (Rect{180, 8, 192, 20}));

  Placement placement = call_balloon::Place({800, 600}, {200, 100}, kWorkArea, 1);
  EXPECT_EQ(placement.buttonCentre, 116);
  EXPECT_EQ(placement.buttonBottom, 80);
  // A tail on top moves the client area down, not the row inside it: the same bottom in client coordinates.
  EXPECT_EQ(call_balloon::Place({800, 100}, {200, 100}, kWorkArea, 1).buttonBottom, 80);
  struct Row {
    call_balloon::Button button;
    uint32_t id;
    Rect rect;
  };
  const Row rows[] = {
      {call_balloon::Button::kAnswer, IDC_BALLOON_ANSWER, {31, 51, 106, 64}},
      {call_balloon::Button::kHangup, IDC_BALLOON_HANGUP, {31, 51, 106, 64}},
      {call_balloon::Button::kBusy, IDC_BALLOON_BUSY, {126, 51, 201, 64}},
      {call_balloon::Button::kHold, IDC_BALLOON_HOLD, {126, 51, 201, 64}},
      {call_balloon::Button::kResume, IDC_BALLOON_RESUME, {126, 51, 201, 64}},
      {call_balloon::Button::kTransfer, IDC_BALLOON_TRANSFER, {126, 51, 201, 64}},
      {call_balloon::Button::kConference, IDC_BALLOON_CONFERENCE, {126, 51, 201, 64}},
      {call_balloon::Button::kForward, IDC_BALLOON_FORWARD, {126, 51, 201, 64}},
      {call_balloon::Button::kMenu, IDC_BALLOON_MENU, {1, 50, 26, 64}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(call_balloon::ButtonId(row.button), row.id);
    EXPECT_EQ(call_balloon::ButtonRect(row.button, placement.buttonCentre, placement.buttonBottom), row.rect);
  }
}

TEST(CallBalloonLayout, HeaderSizeCountsOnlyThePartsThatAreThere) {
  // An 18 by 18 icon, an 18 by 18 close glyph and a title of 90 by 16, 8 between each.
  EXPECT_EQ(balloon::HeaderSize({18, 18}, {18, 18}, {90, 16}), (Size{18 + 8 + 18 + 8 + 90, 18}));
  EXPECT_EQ(balloon::HeaderSize({18, 18}, {18, 18}, {}), (Size{44, 18}));
  EXPECT_EQ(balloon::HeaderSize({}, {}, {90, 16}), (Size{90, 16}));
  EXPECT_EQ(balloon::HeaderSize({}, {}, {}), (Size{}));
}

}  // namespace
