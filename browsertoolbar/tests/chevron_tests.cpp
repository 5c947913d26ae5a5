// The band's chevron in a rebar of a window of the test (offscreen): a narrow rebar cuts buttons off, and the
// chevron's menu lists them (the Dial button with the speed dials) and carries a choice out as a click.
#include <gtest/gtest.h>

#include "browsertoolbar/ReBarEx.h"
#include "browsertoolbar/tests/menus_fixture.h"
#include "platform/ui/subclass.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;
namespace ui = platform::ui;
namespace browser = platform::browser;

class Chevron : public MenuBand {
 protected:
  uint32_t BandIndex() { return static_cast<uint32_t>(rebar->IndexOf(toolbarWindow())); }
  // Narrows the rebar until the toolbar shows only up to the Dial button's first pixels.
  void CutAtDial() {
    ui::ControlRect dial;
    ASSERT_TRUE(ui::ToolbarGetRect(toolbarWindow(), ID_DIAL, dial));
    QWidget* bar = ui::WidgetOf(rebar->Window());
    for (int pass = 0; pass < 2; ++pass) {
      const int extra = bar->width() - ui::GetClientRect(toolbarWindow()).Width();
      bar->resize(dial.left + 6 + extra, bar->height());
    }
    ASSERT_TRUE(rebar->ChevronShown(BandIndex()));
  }
  // A chevron notice as the rebar sends it, for a band whose chevron shows or not.
  intptr_t Push(uint32_t index) {
    browser::RebarChevron notice;
    notice.header.from = rebar->Window();
    notice.header.code = browser::RBN_CHEVRONPUSHED;
    notice.band = index;
    return ui::SendMessageTo(window, ui::kMsgNotify, 0, reinterpret_cast<LPARAM>(&notice));
  }
};

TEST_F(Chevron, WithEveryButtonVisibleNothingIsShown) {
  QWidget* bar = ui::WidgetOf(rebar->Window());
  ui::WidgetOf(window)->resize(2400, 80);
  bar->resize(2400, bar->height());
  ASSERT_FALSE(rebar->ChevronShown(BandIndex()));
  EXPECT_EQ(Push(BandIndex()), 0);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(LogHolds("CReBarEx::OnChevronPushed"));
}

TEST_F(Chevron, ANarrowRebarListsTheCutOffButtonsAndTheDialButtonsSpeedDials) {
  const std::vector<SpeedDialEntry> dials = {{1, "Office", "2001"}, {2, "Bank", "5550100"}};
  toolbar().LoadSpeedDialNumber(&dials);
  ui::ToolbarEnableButton(toolbarWindow(), ID_ANSWER, false);
  CutAtDial();
  answer = 2;  // the second speed dial
  EXPECT_EQ(rebar->PushChevron(BandIndex()), 0);
  ASSERT_EQ(shown.size(), 1u);
  const ui::Menu& menu = shown[0];
  // Hidden buttons (resume, hold, hang up) are never listed, nor the place-holder the line box lies over.
  ASSERT_EQ(menu.items().size(), 2u) << testing::PrintToString(Texts(menu));
  EXPECT_EQ(Utf8(menu.items()[0].text), "&Dial");
  ASSERT_NE(menu.items()[0].popup, nullptr);
  EXPECT_EQ(Texts(*menu.items()[0].popup), (std::vector<std::string>{"Speed Dial", "-", "Office [2001]", "Bank [5550100]"}));
  EXPECT_EQ(Utf8(menu.items()[1].text), "Answer");
  EXPECT_EQ(menu.items()[1].command, static_cast<uint32_t>(ID_ANSWER));
  EXPECT_TRUE(menu.items()[1].flags & ui::kMenuGrayed);
  EXPECT_NE(menu.items()[1].bitmap, nullptr);
  EXPECT_TRUE(LogReaches("CMFToolbar::RunCallAction - DialSpeedDial - number:5550100 - contact: - item:2", 1));
  // The kept speed-dial menu stays the toolbar's.
  EXPECT_EQ(toolbar().m_hSpeedDialMenu.items().front().popup->items().size(), 4u);

  // A button chosen: pressed and run as its click.
  ui::ToolbarEnableButton(toolbarWindow(), ID_ANSWER, true);
  answer = ID_ANSWER;
  rebar->PushChevron(BandIndex());
  EXPECT_TRUE(ui::ToolbarIsButtonChecked(toolbarWindow(), ID_ANSWER));
  EXPECT_TRUE(LogReaches("CMFToolbar::RunCallAction - answer", 1));
}

TEST_F(Chevron, AButtonWithoutTextIsListedWithItsTooltip) {
  ui::ToolbarSetButtonText(toolbarWindow(), ID_ANSWER, u"");
  toolbar().m_Tooltips[ID_ANSWER] = u"Answer the ringing call";
  CutAtDial();
  rebar->PushChevron(BandIndex());
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_GE(shown[0].items().size(), 2u);
  EXPECT_EQ(Utf8(shown[0].items()[1].text), "Answer the ringing call");
}

TEST_F(Chevron, AnotherBandsChevronGetsTheWindowsOwnHandling) {
  std::vector<int32_t> heard;
  ui::SetWindowProcedure(window, [&](uint32_t message, WPARAM, LPARAM lparam) -> intptr_t {
    if (message == ui::kMsgNotify) heard.push_back(reinterpret_cast<const browser::NotifyHeader*>(lparam)->code);
    return 5;
  });
  QWidget* other = new QWidget(ui::WidgetOf(window));
  browser::RebarBandInfo info;
  info.mask = browser::RBBIM_STYLE | browser::RBBIM_CHILD | browser::RBBIM_IDEALSIZE;
  info.style = browser::RBBS_USECHEVRON;
  info.child = ui::AdoptWidget(other);
  info.idealWidth = 5000;
  const uint32_t index = rebar->AddBand(info);
  ASSERT_TRUE(rebar->ChevronShown(index));
  EXPECT_EQ(rebar->PushChevron(index), 5);
  EXPECT_EQ(heard, std::vector<int32_t>{browser::RBN_CHEVRONPUSHED});
  EXPECT_TRUE(shown.empty());
  rebar->RemoveBand(info.child);
  ui::DestroyWindow(info.child);
  ui::SetWindowProcedure(window, {});
}

TEST_F(Chevron, TheSubclassGoesWithTheWindowAndWithTheToolbar) {
  ASSERT_NE(toolbar().m_ReBar, nullptr);
  EXPECT_EQ(toolbar().m_ReBar->Window(), window);
  ui::DestroyProcedures(window);  // the browser's window is going
  EXPECT_TRUE(LogHolds("CReBarEx::OnDestroy"));
  EXPECT_FALSE(toolbar().m_ReBar->Window());
}

}  // namespace
