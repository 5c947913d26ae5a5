// The balloon's layout as arithmetic, and its window offscreen: sizes of real texts, the window's mask, the fade
// settings, the closing timer and the references on the module's thread hooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QWindow>
#include <QRegion>
#include <QWidget>

#include "browsertoolbar/BalloonHelp.h"
#include "platform/ui/popup.h"
#include "platform/ui/shell.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"

namespace {

namespace ui = platform::ui;
using balloon::Layout;
using balloon::Point;
using balloon::Rect;
using balloon::Size;
using ui::testing::PumpUntil;

const Rect kScreen{0, 0, 800, 600};

TEST(BalloonGeometry, EachQuadrantPutsTheStemWhereTheAnchorIs) {
  struct Case {
    const char* name;
    Point anchor;
    int quadrant;
    std::array<Point, 3> stem;
  };
  // A window of 200 by 100: b = 45.
  const Case cases[] = {
      {"upper right: stem on top near the right", {600, 100}, 0, {Point{135, 21}, Point{155, 1}, Point{155, 21}}},
      {"upper left: stem on top near the left", {200, 100}, 1, {Point{65, 21}, Point{45, 1}, Point{45, 21}}},
      {"lower left: stem below near the left", {200, 500}, 2, {Point{65, 78}, Point{45, 98}, Point{45, 78}}},
      {"lower right: stem below near the right", {600, 500}, 3, {Point{135, 78}, Point{155, 98}, Point{155, 78}}},
      {"the midpoint itself is lower right", {400, 300}, 3, {Point{135, 78}, Point{155, 98}, Point{155, 78}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout = balloon::Place(c.anchor, {200, 100}, kScreen);
    EXPECT_EQ(layout.quadrant, c.quadrant);
    EXPECT_EQ(layout.stem, c.stem);
    // The tip touches the anchor.
    EXPECT_EQ(layout.topLeft.x + layout.stem[1].x, c.anchor.x);
    EXPECT_EQ(layout.topLeft.y + layout.stem[1].y, c.anchor.y);
    EXPECT_EQ(layout.body, c.quadrant < 2 ? (Rect{0, 20, 200, 100}) : (Rect{0, 0, 200, 80}));
  }
}

TEST(BalloonGeometry, TheWindowStaysInsideTheAreaAndItsTipOnTheAnchor) {
  struct Case {
    const char* name;
    Point anchor;
    Size window;
    int left, tipX;  // window left edge on the screen, tip's x in the window
  };
  const Case cases[] = {
      {"at the right edge: moved left to end there", {799, 100}, {200, 100}, 600, 199},
      {"wider than the room on the right", {790, 500}, {300, 100}, 500, 290},
      {"at the left edge: moved right", {2, 500}, {200, 100}, 0, 2},
      {"room enough: not moved", {300, 100}, {200, 100}, 300 - 45, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout = balloon::Place(c.anchor, c.window, kScreen);
    EXPECT_EQ(layout.topLeft.x, c.left);
    EXPECT_EQ(layout.stem[1].x, c.tipX);
    EXPECT_EQ(layout.topLeft.x + layout.stem[1].x, c.anchor.x);
    EXPECT_GE(layout.topLeft.x, kScreen.left);
    EXPECT_LE(layout.topLeft.x + c.window.cx, kScreen.right);
  }
  // Vertically only the body is kept inside: the stem may stand over the edge.
  Layout above = balloon::Place({100, -30}, {200, 100}, kScreen);
  EXPECT_EQ(above.topLeft.y + 20, kScreen.top);
  Layout below = balloon::Place({100, 650}, {200, 100}, kScreen);
  EXPECT_EQ(below.topLeft.y + 100 - 20, kScreen.bottom);
}

TEST(BalloonGeometry, HeaderContentAndWindowSizes) {
  struct Case {
    const char* name;
    Size icon;
    bool close;
    Size title;
    Size header;
  };
  const Case cases[] = {
      {"nothing: 0 by 0", {}, false, {}, {0, 0}},
      {"icon alone", {16, 16}, false, {}, {16, 16}},
      {"close button alone", {}, true, {}, {14, 14}},
      {"title alone", {}, false, {50, 13}, {50, 13}},
      {"all three, 8 between", {16, 16}, true, {50, 13}, {16 + 8 + 14 + 8 + 50, 16}},
      {"a tall title sets the height", {16, 16}, false, {40, 22}, {16 + 8 + 40, 22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(balloon::HeaderSize(c.icon, c.close, c.title), c.header);
  }
  // Without a header the content starts 8 below the client's top, as wide as half the area.
  EXPECT_EQ(balloon::ContentRect(kScreen, 0), (Rect{0, 8, 400, 600}));
  EXPECT_EQ(balloon::ContentRect({100, 50, 501, 450}, 16), (Rect{0, 24, 200, 400}));
  EXPECT_EQ(balloon::WindowSize({96, 16}, {120, 30}), (Size{136, 90}));
  EXPECT_EQ(balloon::WindowSize({96, 16}, {0, 0}), (Size{112, 60}));
}

TEST(BalloonGeometry, TheClientAreaLeavesTheMarginAndTheStem) {
  EXPECT_EQ(balloon::ClientRect({200, 100}, 0), (Rect{8, 28, 192, 92}));
  EXPECT_EQ(balloon::ClientRect({200, 100}, 1), (Rect{8, 28, 192, 92}));
  EXPECT_EQ(balloon::ClientRect({200, 100}, 2), (Rect{8, 8, 192, 72}));
  EXPECT_EQ(balloon::ClientRect({200, 100}, 3), (Rect{8, 8, 192, 72}));
  // Too small a window gives an empty client area, not an inverted one.
  Rect tiny = balloon::ClientRect({10, 10}, 0);
  EXPECT_GE(tiny.Width(), 0);
  EXPECT_GE(tiny.Height(), 0);
}

// ---- the window -------------------------------------------------------------------------------------------
class BalloonWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::App();
    ASSERT_TRUE(ui::SetTooltipEffects(false, false));
  }
  void TearDown() override {
    // Launched balloons delete themselves: wait for those the test left closing.
    PumpUntil([] { return CBalloonHelpW::LiveBalloons() == 0; }, 3000);
  }
  testing_support::TempRoot root;
};

TEST_F(BalloonWindow, WindowSizesFollowTheMeasuredTexts) {
  CBalloonHelpW shortText, wrapped, tabbed, spaced;
  for (CBalloonHelpW* b : {&shortText, &wrapped, &tabbed, &spaced}) b->SetBoundingRect({0, 0, 400, 300});
  Point anchor{100, 100};
  ASSERT_TRUE(shortText.Create(HWND{}, u"", u"Short", &anchor, 0x8000, "", 0));
  std::u16string words;
  for (int i = 0; i < 40; ++i) words += u"word ";
  ASSERT_TRUE(wrapped.Create(HWND{}, u"", words, &anchor, 0x8000, "", 0));
  ASSERT_TRUE(tabbed.Create(HWND{}, u"", u"a\tb", &anchor, 0x8000, "", 0));
  ASSERT_TRUE(spaced.Create(HWND{}, u"", u"a b", &anchor, 0x8000, "", 0));

  // Word breaks keep the text within half the area and give it more lines.
  EXPECT_LE(wrapped.ContentSize().cx, 200);
  EXPECT_GE(wrapped.ContentSize().cy, 3 * shortText.ContentSize().cy);
  // A tab is expanded, wider than a blank.
  EXPECT_GT(tabbed.ContentSize().cx, spaced.ContentSize().cx);
  // Each window is its own text's size plus a frame, the same for all four (none has a header): a window left at
  // another text's size, or at none, shows as a frame of its own.
  QWidget* first = shortText.GetWidget();
  ASSERT_NE(first, nullptr);
  const Size frame{first->width() - shortText.ContentSize().cx, first->height() - shortText.ContentSize().cy};
  EXPECT_GT(frame.cx, 0);
  EXPECT_GT(frame.cy, 0);
  for (CBalloonHelpW* b : {&shortText, &wrapped, &tabbed, &spaced}) {
    QWidget* widget = b->GetWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(b->CurrentLayout().size, (Size{widget->width(), widget->height()}));
    EXPECT_EQ(widget->width() - b->ContentSize().cx, frame.cx);
    EXPECT_EQ(widget->height() - b->ContentSize().cy, frame.cy);
  }
  // Created without showing.
  EXPECT_FALSE(shortText.GetWidget()->isVisible());
}

TEST_F(BalloonWindow, TheMaskIsTheStemUnitedWithTheRoundedBody) {
  CBalloonHelpW b;
  b.SetBoundingRect(kScreen);
  Point anchor{600, 100};  // upper right: stem on top
  ASSERT_TRUE(b.Create(HWND{}, u"Resume", u"No held line is selected.", &anchor, 0x8000, "", 0));
  const Layout& layout = b.CurrentLayout();
  ASSERT_EQ(layout.quadrant, 0);
  QRegion mask = b.GetWidget()->mask();
  ASSERT_FALSE(mask.isEmpty());
  const Point tip = layout.stem[1];
  EXPECT_TRUE(mask.contains(QPoint(tip.x - 3, 15))) << "inside the stem";
  EXPECT_TRUE(mask.contains(QPoint(layout.size.cx / 2, layout.size.cy / 2))) << "the body";
  EXPECT_FALSE(mask.contains(QPoint(tip.x - 15, 5))) << "beside the stem";
  EXPECT_FALSE(mask.contains(QPoint(0, 20))) << "the rounded corner";
  EXPECT_FALSE(mask.contains(QPoint(layout.size.cx - 1, layout.size.cy - 1))) << "the rounded corner";
  EXPECT_TRUE(mask.contains(QPoint(12, layout.size.cy / 2))) << "the body's left side";
}

TEST_F(BalloonWindow, WithoutTheFadeSettingsItShowsAndClosesAtOnce) {
  auto* b = new CBalloonHelpW;
  Point anchor{300, 300};
  ASSERT_TRUE(b->Create(HWND{}, u"", u"Closing", &anchor, CBalloonHelpW::unDELETE_THIS_ON_CLOSE, "", 0));
  QWidget* widget = b->GetWidget();
  EXPECT_TRUE(widget->isVisible()) << "shown at once";
  EXPECT_FALSE(ui::IsFading(widget));
  b->Hide();
  EXPECT_FALSE(ui::IsFading(widget));
  // The close is posted, not faded: gone on the next turns of the loop.
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelpW::LiveBalloons() == 0; }, 100));

  // A launched balloon, owned by its parent, shows at once as well.
  HWND parent = ui::AdoptWidget(new QWidget);
  ASSERT_TRUE(CBalloonHelpW::LaunchBalloon(parent, u"Answer", u"No ringing line.", {300, 300}, ui::kIdiInformation,
                                           0, "", 20));
  ASSERT_EQ(CBalloonHelpW::LiveBalloons(), 1u);
  QWidget* shown = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == "XkuBalloonW") shown = top;
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->parentWidget(), ui::WidgetOf(parent));
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelpW::LiveBalloons() == 0; }, 3000));
  ui::DestroyWindow(parent);
}

TEST_F(BalloonWindow, WithTheFadeSettingsItFadesInAndOut) {
  ASSERT_TRUE(ui::SetTooltipEffects(true, true));
  auto* b = new CBalloonHelpW;
  Point anchor{300, 300};
  ASSERT_TRUE(b->Create(HWND{}, u"", u"Fading", &anchor, CBalloonHelpW::unDELETE_THIS_ON_CLOSE, "", 0));
  QWidget* widget = b->GetWidget();
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(widget->isVisible());
  EXPECT_TRUE(ui::IsFading(widget));
  ASSERT_TRUE(PumpUntil([&] { return !ui::IsFading(widget); }, 3000));
  b->Hide();
  EXPECT_TRUE(ui::IsFading(widget)) << "fading out, still there";
  EXPECT_EQ(CBalloonHelpW::LiveBalloons(), 1u);
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelpW::LiveBalloons() == 0; }, 3000));

  // The fade switched off by either setting.
  ASSERT_TRUE(ui::SetTooltipEffects(true, false));
  CBalloonHelpW plain;
  ASSERT_TRUE(plain.Create(HWND{}, u"", u"Plain", &anchor, 0, "", 0));
  EXPECT_FALSE(ui::IsFading(plain.GetWidget()));
}

TEST_F(BalloonWindow, TheAddInsLauncherTakesTheTextAsContentAndPointsAtTheWindowsCentre) {
  auto* anchorWidget = new QWidget;
  anchorWidget->setGeometry(100, 400, 80, 20);
  anchorWidget->show();
  HWND anchor = ui::AdoptWidget(anchorWidget);
  ASSERT_TRUE(CBalloonHelpW::LaunchBalloonAtWindow(HWND{}, u"No ringing line.", u"Answer", anchor,
                                                   ui::kIdiInformation, CBalloonHelpW::unCLOSE_ON_LBUTTON_DOWN));
  QWidget* shown = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == "XkuBalloonW") shown = top;
  }
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->windowTitle(), "Answer");
  // The stem's tip touches the anchor window's centre: inside the balloon's mask, just off the tip.
  QPoint centre = anchorWidget->mapToGlobal(QPoint(40, 10));
  QPoint tip = centre - shown->pos();
  EXPECT_TRUE(shown->mask().contains(tip + QPoint(0, tip.y() < shown->height() / 2 ? 3 : -3)));
  // A click in the anchor's window closes it.
  ASSERT_TRUE(PumpUntil([&] { return anchorWidget->windowHandle() != nullptr; }));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(centre), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(anchorWidget->windowHandle(), &press);
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelpW::LiveBalloons() == 0; }, 3000));
  ui::DestroyWindow(anchor);
}

TEST_F(BalloonWindow, TheProgramsDeactivationClosesOnlyTheBalloonsThatAskForIt) {
  Point anchor{300, 300};
  auto* asking = new CBalloonHelpW;
  ASSERT_TRUE(asking->Create(HWND{}, u"", u"asks", &anchor,
                             CBalloonHelpW::unCLOSE_ON_DEACTIVATE | CBalloonHelpW::unDELETE_THIS_ON_CLOSE, "", 0));
  CBalloonHelpW staying;
  ASSERT_TRUE(staying.Create(HWND{}, u"", u"stays", &anchor, 0, "", 0));
  QEvent deactivate(QEvent::ApplicationDeactivate);
  QApplication::sendEvent(QApplication::instance(), &deactivate);
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelpW::LiveBalloons() == 1; }));
  EXPECT_NE(staying.GetWidget(), nullptr);
}

TEST_F(BalloonWindow, AClickOnABalloonWithALinkOpensIt) {
  ui::RecordingUrlOpener opener;
  ui::SetUrlOpener(&opener);
  Point anchor{300, 300};
  auto* b = new CBalloonHelpW;
  ASSERT_TRUE(b->Create(HWND{}, u"Help", u"Read more", &anchor, CBalloonHelpW::unDELETE_THIS_ON_CLOSE,
                        "https://example.com/help", 0));
  QWidget* widget = b->GetWidget();
  QPoint body(widget->width() / 2, widget->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(body), QPointF(widget->mapToGlobal(body)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(body), QPointF(widget->mapToGlobal(body)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
  ASSERT_EQ(opener.calls.size(), 1u);
  EXPECT_EQ(opener.calls[0].back(), "https://example.com/help");
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelpW::LiveBalloons() == 0; }));
  ui::SetUrlOpener(nullptr);
}

TEST_F(BalloonWindow, ClosesOnItsTimeoutAndDeletesItself) {
  ASSERT_TRUE(CBalloonHelpW::LaunchBalloon(HWND{}, u"", u"Soon gone", {200, 200}, 0, 0, "", 30));
  EXPECT_EQ(CBalloonHelpW::LiveBalloons(), 1u);
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelpW::LiveBalloons() == 0; }, 3000));
}

TEST_F(BalloonWindow, ALaunchThatCannotMakeItsWindowShowsNothing) {
  HWND gone = ui::AdoptWidget(new QWidget);
  ui::DestroyWindow(gone);
  EXPECT_FALSE(CBalloonHelpW::LaunchBalloon(gone, u"t", u"c", {10, 10}, ui::kIdiError, 3640, "", 0));
  EXPECT_EQ(CBalloonHelpW::LiveBalloons(), 0u);
  EXPECT_EQ(CBalloonHelpW::MouseHookReferences(), 0);
  EXPECT_FALSE(CBalloonHelpW::LaunchBalloonAtControl(HWND{}, u"t", u"c", gone, ui::kIdiError, 3640, "", 0));
  EXPECT_EQ(CBalloonHelpW::LiveBalloons(), 0u);
}

TEST_F(BalloonWindow, TheHooksGoWithTheLastBalloonThatTookThem) {
  Point anchor{300, 300};
  auto first = std::make_unique<CBalloonHelpW>();
  auto second = std::make_unique<CBalloonHelpW>();
  ASSERT_TRUE(first->Create(HWND{}, u"", u"one", &anchor, 3640, "", 0));
  ASSERT_TRUE(second->Create(HWND{}, u"", u"two", &anchor, 3640, "", 0));
  CBalloonHelpW keysOnly;
  ASSERT_TRUE(keysOnly.Create(HWND{}, u"", u"keys", &anchor, CBalloonHelpW::unCLOSE_ON_KEYPRESS, "", 0));
  EXPECT_EQ(CBalloonHelpW::MouseHookReferences(), 2);
  EXPECT_EQ(CBalloonHelpW::KeyboardHookReferences(), 3);
  first->SendMessage(ui::kMsgClose);
  EXPECT_EQ(CBalloonHelpW::MouseHookReferences(), 1);
  first.reset();  // destroyed already: nothing released twice
  EXPECT_EQ(CBalloonHelpW::MouseHookReferences(), 1);
  EXPECT_EQ(CBalloonHelpW::KeyboardHookReferences(), 2);
  second.reset();
  EXPECT_EQ(CBalloonHelpW::MouseHookReferences(), 0);
  EXPECT_EQ(CBalloonHelpW::KeyboardHookReferences(), 1);
  keysOnly.Destroy();
  EXPECT_EQ(CBalloonHelpW::KeyboardHookReferences(), 0);
}

TEST_F(BalloonWindow, ABalloonGoesAtOnceWithTheWindowItBelongsToAndReleasesItsHooks) {
  // A browser window with a band, deleted with the band's balloon still shown, as the browser closes.
  auto* window = new QWidget;
  window->setGeometry(100, 100, 300, 200);
  auto* control = new QWidget(window);
  control->setGeometry(10, 10, 100, 20);
  window->show();
  const HWND anchor = ui::AdoptWidget(control);
  constexpr uint32_t kOptions = 0x0E38;  // the toolbar's: closed by the mouse, a key or the deactivation
  ASSERT_TRUE(CBalloonHelpW::LaunchBalloonAtWindow(anchor, u"Please select a line", u"", anchor, ui::kIdiError,
                                                   kOptions));
  ASSERT_EQ(CBalloonHelpW::LiveBalloons(), 1u);
  ASSERT_EQ(CBalloonHelpW::MouseHookReferences(), 1);
  ASSERT_EQ(CBalloonHelpW::KeyboardHookReferences(), 1);
  delete window;
  // Nothing of it waits for the loop: the module its code lies in may be unloaded before the loop runs again.
  EXPECT_EQ(CBalloonHelpW::LiveBalloons(), 0u);
  EXPECT_EQ(CBalloonHelpW::MouseHookReferences(), 0);
  EXPECT_EQ(CBalloonHelpW::KeyboardHookReferences(), 0);
}

TEST_F(BalloonWindow, ABalloonDestroyedWhileItFadesReleasesItsReferencesOnce) {
  ASSERT_TRUE(ui::SetTooltipEffects(true, true));
  Point anchor{300, 300};
  // The mouse and key options without the deactivation, which windows going offscreen may bring.
  constexpr uint32_t kOptions = 3640 & ~CBalloonHelpW::unCLOSE_ON_DEACTIVATE;
  CBalloonHelpW staying;
  ASSERT_TRUE(staying.Create(HWND{}, u"", u"stays", &anchor, kOptions | CBalloonHelpW::unDISABLE_FADEIN, "", 0));
  auto fading = std::make_unique<CBalloonHelpW>();
  ASSERT_TRUE(fading->Create(HWND{}, u"", u"fades", &anchor, kOptions | CBalloonHelpW::unDISABLE_FADEIN, "", 0));
  fading->Hide();
  ASSERT_TRUE(ui::IsFading(fading->GetWidget()));
  fading.reset();
  EXPECT_EQ(CBalloonHelpW::MouseHookReferences(), 1);
  EXPECT_EQ(CBalloonHelpW::KeyboardHookReferences(), 1);
  // The fade that was running ends with its window: no close reaches anyone afterwards.
  ui::testing::PumpUntil([] { return false; }, 2 * ui::kFadeMs);
  EXPECT_TRUE(staying.GetWidget() != nullptr);
  EXPECT_EQ(CBalloonHelpW::MouseHookReferences(), 1);
  EXPECT_EQ(CBalloonHelpW::LiveBalloons(), 1u);
}

TEST_F(BalloonWindow, SystemIconsGiveTheBalloonAnIconAndOtherIdsNone) {
  CBalloonHelpW b;
  b.SetIcon(ui::kIdiError);
  EXPECT_TRUE(b.HasIcon());
  b.SetIcon(ui::kIdiInformation);
  EXPECT_TRUE(b.HasIcon());
  b.SetIcon(12345);
  EXPECT_FALSE(b.HasIcon());
  b.SetIcon(0);
  EXPECT_FALSE(b.HasIcon());
}

}  // namespace

namespace {

// The frame runs along every edge of the mask: the outermost shown pixel of each side, at the body's middle, is
// drawn in another colour than the balloon's inside.
TEST_F(BalloonWindow, ItsFrameIsDrawnOnEverySideOfTheMask) {
  CBalloonHelpW b;
  b.SetBoundingRect(kScreen);
  Point anchor{600, 100};  // stem on top
  ASSERT_TRUE(b.Create(HWND{}, u"Resume", u"No held line is selected.", &anchor, 0x8000, "", 0));
  const Layout& layout = b.CurrentLayout();
  const QImage picture = b.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(picture.width(), layout.size.cx);
  const QRegion mask = b.GetWidget()->mask();
  const int midX = layout.size.cx / 2, midY = (layout.body.top + layout.body.bottom) / 2;
  const QRgb inside = picture.pixel(midX, midY);
  auto outermost = [&](int x, int y, int dx, int dy) {
    while (mask.contains(QPoint(x + dx, y + dy))) {
      x += dx;
      y += dy;
    }
    return picture.pixel(x, y);
  };
  EXPECT_NE(outermost(midX, midY, 1, 0), inside) << "right";
  EXPECT_NE(outermost(midX, midY, 0, 1), inside) << "bottom";
  EXPECT_NE(outermost(midX, midY, -1, 0), inside) << "left";
  EXPECT_NE(outermost(midX + 40, midY, 0, -1), inside) << "top";
}

}  // namespace
