// The band object in a rebar of the test's own process: its band information, its site, its window and focus
// answers, and the toolbar window it makes (buttons, boxes, enabling, the version banner).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_fixture.h"
#include "platform/ui/common_controls.h"

namespace {

namespace com = platform::com;
namespace ui = platform::ui;
using namespace platform::browser;
using namespace toolbar_testing;

using BandTest = SitedBand;

// The dial box's edit, or the combo that holds it (the platform gives the combo the focus for its edit).
bool InDialBox(CStockBar& band, HWND focus) {
  // The null check comes first because GetFocus may give a null handle, which would otherwise
  // equal the handle of a box that has no edit or combo.
  return focus && (focus == band.Toolbar().m_DialBox.EditControl() || focus == band.Toolbar().m_DialBox.ComboControl());
}

// Each case asks for some bits and checks three things: the fields asked for are filled, the
// others keep what the caller put there, and the mask comes back without the background bit. For
// 0x7F that leaves 0x3F, and for the background bit alone it leaves 0.
TEST_F(BandTest, AnswersEachBitOfTheBandInformationItIsAskedFor) {
  struct Case {
    const char* name;
    uint32_t mask;
    uint32_t maskAfter;
  };
  const Case cases[] = {
      {"all seven", 0x7F, 0x3F},
      {"the background alone is taken out", DBIM_BKCOLOR, 0},
      {"mode flags", DBIM_MODEFLAGS, DBIM_MODEFLAGS},
      {"sizes", DBIM_MINSIZE | DBIM_MAXSIZE | DBIM_INTEGRAL, DBIM_MINSIZE | DBIM_MAXSIZE | DBIM_INTEGRAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeskBandInfo info;
    info.mask = c.mask;
    // The values 0x7777 and -5 are marks. A field whose bit is not in the mask must still hold its
    // mark after the call, so an answer written without being asked for shows up.
    info.modeFlags = 0x7777;
    info.actual = {-5, -5};
    EXPECT_EQ(band->GetBandInfo(4, 2, &info), com::S_OK);
    EXPECT_EQ(info.mask, c.maskAfter);
    EXPECT_EQ(info.modeFlags, (c.mask & DBIM_MODEFLAGS) ? 0x180u : 0x7777u);
    if (c.mask & DBIM_MINSIZE) {
      // Both coordinates are folded into one number so that one check covers them: 20 wide and 30
      // high gives 20030.
      EXPECT_EQ(info.minSize.x * 1000 + info.minSize.y, 20 * 1000 + 30);
    }
    if (c.mask & DBIM_MAXSIZE) {
      // With x at 0 and y at -1 the folded number is 0 * 1000 - 1 = -1.
      EXPECT_EQ(info.maxSize.x * 1000 + info.maxSize.y, -1);
    }
    if (c.mask & DBIM_INTEGRAL) {
      // Steps of 1 in both directions fold to 1 * 1000 + 1 = 1001.
      EXPECT_EQ(info.integral.x * 1000 + info.integral.y, 1001);
    }
    // The ideal width is read from the toolbar at this moment and not written as a number, because
    // it depends on the buttons shown and their texts.
    EXPECT_EQ(info.actual.x, (c.mask & DBIM_ACTUAL) ? toolbar().GetIdealWidth() : -5);
  }
  // No record: the identifier and the view mode are still kept.
  EXPECT_EQ(band->GetBandInfo(9, 1, nullptr), com::S_OK);
  // The call with no record passed 9 and 1. They replace the 4 and 2 of the cases above, so the
  // band keeps the values of its latest call.
  EXPECT_EQ(band->BandId(), 9u);
  EXPECT_EQ(band->ViewMode(), 1u);
}

// The width is asked for three times: as created, with Hold and Resume shown, and with both hidden
// again. The difference must be exactly the widths of the two buttons, so the band has to compute
// its answer anew at each request.
TEST_F(BandTest, TheActualWidthIsTheIdealWidthAndShrinksAsButtonsHide) {
  auto actual = [&] {
    DeskBandInfo info;
    info.mask = DBIM_ACTUAL;
    band->GetBandInfo(0, 0, &info);
    EXPECT_EQ(info.actual.y, 30);
    return info.actual.x;
  };
  int withoutHoldAndResume = actual();
  EXPECT_GT(withoutHoldAndResume, 130 + 200);  // the two place-holders at least
  // The last argument says whether to hide, so false shows the button. Both start hidden in a new
  // toolbar.
  ui::ToolbarHideButton(toolbarWindow(), toolbar::ID_HOLD, false);
  ui::ToolbarHideButton(toolbarWindow(), toolbar::ID_RESUME, false);
  ui::ControlRect hold, resume;
  // The rectangles are taken while the two buttons are shown, since their widths are what the next
  // answer must have gained.
  ui::ToolbarGetRect(toolbarWindow(), toolbar::ID_HOLD, hold);
  ui::ToolbarGetRect(toolbarWindow(), toolbar::ID_RESUME, resume);
  // If the button had no width, the sum below would hold even for a band that ignores the change,
  // so the test stops here in that case.
  ASSERT_GT(hold.Width(), 0);
  EXPECT_EQ(actual(), withoutHoldAndResume + hold.Width() + resume.Width());
  ui::ToolbarHideButton(toolbarWindow(), toolbar::ID_HOLD, true);
  ui::ToolbarHideButton(toolbarWindow(), toolbar::ID_RESUME, true);
  EXPECT_EQ(actual(), withoutHoldAndResume);
}

// The band owns two windows, the toolbar and a reflection window. GetWindow must hand out the
// toolbar, and a null place for the answer is refused with E_INVALIDARG.
TEST_F(BandTest, GivesItsToolbarWindowAndRefusesANullPlace) {
  EXPECT_EQ(band->GetWindow(nullptr), com::E_INVALIDARG);
  HWND given{};
  EXPECT_EQ(band->GetWindow(&given), com::S_OK);
  EXPECT_EQ(given, toolbarWindow());
  EXPECT_NE(given, band->Reflection().GetHandle());
  EXPECT_FALSE(ui::IsWindowVisible(band->Reflection().GetHandle()));  // the reflection window is never shown
  EXPECT_EQ(band->ResizeBorderDW(nullptr, nullptr, false), com::E_NOTIMPL);
  // The pointer starts at a value that is not null and not an object, so the call below works only
  // if GetSite really overwrites it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(band->GetSite(IInputObjectSite::kIid, &out), com::S_OK);
  // GetSite hands out a counted reference, which the caller must release, or the site would
  // outlive the test.
  static_cast<IInputObjectSite*>(out)->Release();
}

// The toolbar is shown, closed and taken off its site in that order. Its window has to survive
// each step, because closing a band only changes its visibility.
TEST_F(BandTest, ShowsAndHidesItsToolbarAndCloseOnlyHides) {
  EXPECT_EQ(band->ShowDW(true), com::S_OK);
  EXPECT_TRUE(ui::IsWindowVisible(toolbarWindow()));
  EXPECT_EQ(band->CloseDW(0), com::S_OK);
  EXPECT_FALSE(band->Shown());
  EXPECT_FALSE(ui::IsWindowVisible(toolbarWindow()));
  EXPECT_TRUE(ui::IsWindow(toolbarWindow()));  // hidden, not destroyed
  // Taken off its site, the band keeps its windows until it goes.
  EXPECT_EQ(band->SetSite(nullptr), com::S_OK);
  EXPECT_TRUE(ui::IsWindow(toolbarWindow()));
  // Once the site is gone GetSite has nothing to hand out and answers E_FAIL, so there is no
  // reference to release here.
  void* out = nullptr;
  EXPECT_EQ(band->GetSite(IInputObjectSite::kIid, &out), com::E_FAIL);
}

// HasFocusIO is asked in three states: focus in the dial box, focus in the rebar's window, and the
// reflection window destroyed. The last answers S_OK although the focus has not come back to the
// band.
TEST_F(BandTest, FocusIsTheBandsWhileTheDialBoxHoldsItAndAlwaysOnceItsWindowIsGone) {
  ASSERT_EQ(band->UIActivateIO(true, nullptr), com::S_OK);
  // The focus change may need the event loop to take effect, so the test waits for the band's
  // answer and does not ask just once.
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return band->HasFocusIO() == com::S_OK; }));
  EXPECT_TRUE(InDialBox(*band.get(), ui::GetFocus()));
  // Focus elsewhere in the browser window.
  ui::SetFocus(rebar->Window());
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return !InDialBox(*band.get(), ui::GetFocus()); }));
  EXPECT_EQ(band->HasFocusIO(), com::S_FALSE);
  // Only the reflection window goes, while the focus stays outside the band. The change from
  // S_FALSE to S_OK therefore comes from the missing window alone.
  band->Reflection().Destroy();
  EXPECT_EQ(band->HasFocusIO(), com::S_OK);
  EXPECT_TRUE(LogHolds("CStockBar::HasFocusIO m_ReflectWnd destroyed - quit"));
}

// New buttons go in at position 0, so the button inserted last stands leftmost. The array lists
// the command numbers from left to right as they end up, which makes 117 the first one inserted.
TEST_F(BandTest, TheToolbarShowsItsButtonsInTheReverseOrderOfInsertion) {
  const uint32_t expected[] = {113, 118, 103, 129, 105, 106, 107, 117};
  ASSERT_EQ(ui::ToolbarButtonCount(toolbarWindow()), 8);
  for (int i = 0; i < 8; ++i) {
    ui::ToolbarButton button;
    ASSERT_TRUE(ui::ToolbarGetButton(toolbarWindow(), i, button));
    EXPECT_EQ(button.command, expected[i]) << "at " << i;
    // These three commands exist as buttons from the start but are hidden, so they count among the
    // eight although the user does not see them.
    bool hidden = button.command == 129 || button.command == 105 || button.command == 106;
    EXPECT_EQ(ui::ToolbarIsButtonHidden(toolbarWindow(), button.command), hidden) << button.command;
  }
  // The dial box lies over its place-holder, the line box over its own, from the left.
  ui::ControlRect dialPlace, linePlace, dial;
  // The two place-holders are ordinary toolbar items that reserve 130 and 200 pixels. The boxes
  // are separate widgets laid over them, so their left edges must match the rectangles the toolbar
  // reports now.
  ui::ToolbarGetRect(toolbarWindow(), toolbar::ID_DIALBOX_PLACE, dialPlace);
  ui::ToolbarGetRect(toolbarWindow(), toolbar::ID_LINEBOX_PLACE, linePlace);
  EXPECT_EQ(dialPlace.Width(), 130);
  EXPECT_EQ(linePlace.Width(), 200);
  QWidget* dialBox = toolbar().m_DialBox.GetWidget();
  QWidget* lineBox = toolbar().m_LineBox.GetWidget();
  ASSERT_TRUE(dialBox && lineBox);
  EXPECT_EQ(dialBox->x(), dialPlace.left);
  EXPECT_EQ(dialBox->y(), 3);
  EXPECT_EQ(lineBox->x(), linePlace.left);
  EXPECT_LT(dialBox->x(), lineBox->x());
  // The opened list is 470 pixels wide for both boxes, far wider than the 130 and 200 pixels of
  // the closed ones.
  EXPECT_EQ(ui::ComboExGetDroppedWidth(toolbar().m_DialBox.GetHandle()), 470);
  EXPECT_EQ(ui::ComboExGetDroppedWidth(toolbar().m_LineBox.GetHandle()), 470);
  EXPECT_EQ(ui::ComboExGetTextLimit(toolbar().m_DialBox.GetHandle()), 40);
  EXPECT_TRUE(ui::ComboExGetExtendedUI(toolbar().m_DialBox.GetHandle()));
  EXPECT_EQ(toolbar().m_DialBox.DimEdit().Text(), u"  Name or Number");
  EXPECT_FALSE(ui::ComboExGetEditControl(toolbar().m_LineBox.GetHandle()));  // a drop-down list has no edit
}

// In local mode the dial box accepts text from the start, while the call buttons and the line box
// are disabled. The log line at the end confirms which mode the toolbar took.
TEST_F(BandTest, AfterCreationTheCallButtonsAndTheLineBoxWaitDisabledAndTheDialBoxTakesInput) {
  for (uint32_t command : {103u, 129u, 105u, 106u, 107u}) {
    EXPECT_EQ(ui::ToolbarIsButtonEnabled(toolbarWindow(), command), 0) << command;
  }
  EXPECT_TRUE(ui::IsWindowEnabled(toolbar().m_DialBox.GetHandle()));
  EXPECT_FALSE(ui::IsWindowEnabled(toolbar().m_LineBox.GetHandle()));
  // The logo button is not among the commands that wait for the hub: its menu stays at hand.
  EXPECT_EQ(ui::ToolbarIsButtonEnabled(toolbarWindow(), toolbar::ID_ABOUT), 1);
  EXPECT_TRUE(ui::ToolbarButtonWidget(toolbarWindow(), toolbar::ID_ABOUT)->isEnabled());
  EXPECT_TRUE(LogHolds("OnCreate - local mode"));
}

// The same sited band with the server mode answer switched to true. In contrast to local mode, the
// dial box must then start disabled as well.
class ServerModeBandTest : public SitedBand {
 protected:
  bool ServerMode() const override { return true; }
};

TEST_F(ServerModeBandTest, InServerModeTheDialBoxWaitsDisabledToo) {
  EXPECT_FALSE(ui::IsWindowEnabled(toolbar().m_DialBox.GetHandle()));
  EXPECT_EQ(ui::ToolbarIsButtonEnabled(toolbarWindow(), toolbar::ID_DIAL), 0);
  EXPECT_TRUE(LogHolds("OnCreate - server mode"));
}

// Disabling records the state of each command, and enabling with the last argument true puts that
// record back. In the first case Dial goes 1, 0, 1 and Answer 0, 0, 0. In the second the record is
// not applied, so both stay 0.
TEST_F(BandTest, EnableToolbarRemembersWhatItDisabled) {
  HWND bar = toolbarWindow();
  struct Case {
    const char* name;
    bool applyOnEnable;
    bool dialAfter, answerAfter;
  };
  const Case cases[] = {
      {"disable then enable restores each command", true, true, false},
      {"enable without apply leaves all disabled", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dial enabled, Answer disabled before the disabling.
    toolbar().EnableToolbar(true, true, true);
    // Both states are set by hand in each round, because the round before may have left the
    // buttons disabled.
    ui::ToolbarEnableButton(bar, toolbar::ID_DIAL, true);
    ui::ToolbarEnableButton(bar, toolbar::ID_ANSWER, false);
    toolbar().EnableToolbar(false, false, true);
    EXPECT_EQ(ui::ToolbarIsButtonEnabled(bar, toolbar::ID_DIAL), 0);
    // The line box follows the toolbar in both directions, whatever the apply argument says; it is
    // enabled again below even in the case that leaves the buttons disabled.
    EXPECT_FALSE(ui::IsWindowEnabled(toolbar().m_LineBox.GetHandle()));
    EXPECT_TRUE(ui::IsWindowEnabled(toolbar().m_DialBox.GetHandle()));  // never touched
    toolbar().EnableToolbar(true, false, c.applyOnEnable);
    EXPECT_EQ(ui::ToolbarIsButtonEnabled(bar, toolbar::ID_DIAL), c.dialAfter ? 1 : 0);
    EXPECT_EQ(ui::ToolbarIsButtonEnabled(bar, toolbar::ID_ANSWER), c.answerAfter ? 1 : 0);
    EXPECT_TRUE(ui::IsWindowEnabled(toolbar().m_LineBox.GetHandle()));
  }
  // Commands without a button: remembered as disabled, and the toolbar gains no button.
  toolbar().EnableToolbar(false, false, true);
  toolbar().EnableToolbar(true, false, true);
  // The transfer command has no button in this toolbar. Restoring the record must neither enable
  // it nor add a button for it, so the count stays at the eight made at creation.
  EXPECT_EQ(ui::ToolbarIsButtonEnabled(bar, toolbar::ID_TRANSFER), 0);
  EXPECT_EQ(ui::ToolbarButtonCount(bar), 8);
}

// The toolbar keeps button texts in a pool and a button refers to its text by index. An empty text
// gets index -1 and adds nothing to the pool.
TEST_F(BandTest, AButtonWithoutTextTakesNoStringFromThePool) {
  int strings = ui::ToolbarStringCount(toolbarWindow());
  ui::ToolbarButton empty, named;
  toolbar().InsertButton(empty, 900, ui::kTbStateEnabled, ui::kBtnsButton, u"", -1, 0, nullptr);
  EXPECT_EQ(empty.text, -1);
  EXPECT_EQ(ui::ToolbarStringCount(toolbarWindow()), strings);
  toolbar().InsertButton(named, 901, ui::kTbStateEnabled, ui::kBtnsButton, u"Park", -1, 7, u"Park the call");
  // Indexes count from 0, so the first string added gets the number of strings that were there
  // before.
  EXPECT_EQ(named.text, strings);
  EXPECT_EQ(named.data, 7u);
  // Tooltips are kept apart from the button, in a map keyed by the command number.
  EXPECT_EQ(toolbar().m_Tooltips[901], u"Park the call");
  ui::ToolbarButton first;
  ui::ToolbarGetButton(toolbarWindow(), 0, first);
  // 901 was inserted after 900 and still comes first, since each insertion goes to the front.
  EXPECT_EQ(first.command, 901u);  // in front of all others
}

// After WM_DESTROY the toolbar's operations return early with a log line. The underlying window
// still exists in this test, so the unchanged button state and text can be read back as proof that
// nothing was applied.
TEST_F(BandTest, WindowOperationsQuitOnceTheWindowIsBeingDestroyed) {
  toolbar().SendMessage(toolbar::WM_DESTROY);
  toolbar().EnableToolbarButton(toolbar::ID_ABOUT, false);
  toolbar().SetButtonText(toolbar::ID_ANSWER, u"Pick up");
  // The request id is refused too: an empty string comes back in place of the name with its
  // suffix.
  EXPECT_EQ(toolbar().GetExtendedID("Q"), "");
  EXPECT_EQ(ui::ToolbarIsButtonEnabled(toolbarWindow(), toolbar::ID_ABOUT), 1);
  EXPECT_EQ(ui::ToolbarGetButtonText(toolbarWindow(), toolbar::ID_ANSWER), u"Answer");
  EXPECT_TRUE(LogHolds("EnableToolbarButton - main window destroyed - quit"));
  EXPECT_TRUE(LogHolds("SetButtonText - main window destroyed - quit"));
}

// An id is the request's name followed by a suffix that belongs to the toolbar instance, so two
// toolbars asking the same question use different ids.
TEST_F(BandTest, RequestIdsCarryTheInstancesSuffix) {
  std::string id = toolbar().GetExtendedID("UserPhoneListQuery");
  ASSERT_EQ(id, "UserPhoneListQuery" + toolbar().m_strExtendedIdSuffix);
  char* end = nullptr;
  std::strtol(toolbar().m_strExtendedIdSuffix.c_str(), &end, 10);
  // strtol stops at the first character it cannot use. Stopping at the terminator means that
  // nothing follows the number.
  EXPECT_EQ(*end, '\0');  // a "%d" number
  // Another toolbar of the same process draws its own.
  CMFToolbar other;
  EXPECT_NE(other.m_strExtendedIdSuffix, toolbar().m_strExtendedIdSuffix);
}

// The banner is built only for a version of exactly four numbers. Three numbers, or four with
// further text behind them, give an empty string.
TEST(VersionBanner, HoldsTheFourNumbersAndTheModulePath) {
  EXPECT_EQ(VersionBanner("1.7.13.3094", "/opt/parleon/zvXKUToolbarIE.so"),
            "RELEASE MODE DLL Version: 1.7.13.3094 - DLL path:/opt/parleon/zvXKUToolbarIE.so");
  EXPECT_EQ(VersionBanner("1.7.13", "/x"), "");
  EXPECT_EQ(VersionBanner("1.7.13.3094 beta", "/x"), "");
}

// SetSite checks the site's window before it creates anything, so a failed call leaves the band
// without toolbar and reflection window. The test uses no fixture, which is why it sets up the
// application, the folder and the settings itself.
TEST(BandSite, ASiteWhoseWindowIsNoWindowGetsNoBand) {
  platform::ui::testing::App();
  testing_support::TempRoot root;
  WriteSettings(false);
  auto browser = com::MakeObject<WebBrowser>(BrowserHost{});
  // The handle is not null but names no window, so a plain null check in SetSite would not be
  // enough to refuse it.
  auto site = com::MakeObject<BandSite>(HWND{0x7FFFFFF0}, browser, [](com::IUnknown*, bool) {});
  auto band = com::MakeObject<CStockBar>();
  EXPECT_EQ(band->SetSite(static_cast<IOleWindow*>(site.get())), com::E_FAIL);
  EXPECT_FALSE(band->Toolbar().GetHandle());
  EXPECT_FALSE(band->Reflection().GetHandle());
  EXPECT_TRUE(LogHolds("CStockBar::SetSite - m_hWndParent not window - quit"));
  // A band that never had a site is taken off it without harm.
  auto fresh = com::MakeObject<CStockBar>();
  EXPECT_EQ(fresh->SetSite(nullptr), com::S_OK);
  EXPECT_TRUE(LogHolds("CStockBar::SetSite - m_pSite NULL"));
  // The global pointer names the newer band although the older one still lives.
  EXPECT_EQ(g_pStockBar, fresh.get());
  fresh.Reset();
  // When that newer band goes, the pointer becomes null and does not fall back to the older band.
  EXPECT_EQ(g_pStockBar, nullptr);  // the band that went is served no longer
  band->SetSite(nullptr);
}

}  // namespace

namespace {

// A key event of the GUI thread, as the keyboard delivers it to the focused widget.
void Key(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool repeat) {
  // sendEvent delivers before it returns and does not take ownership, so the event can live on the
  // stack and its effects can be checked right after the call.
  QKeyEvent event(type, key, modifiers, 0, 0, 0, QString(), repeat);
  QApplication::sendEvent(target, &event);
}

// Two bands live in one thread, each with its own keyboard hook. One press of Ctrl+U must put the
// focus in the dial box of the band sited last, no matter which hook handles it, and the page must
// still receive every key.
TEST_F(BandTest, CtrlUFocusesTheDialBoxOfTheBandSitedLastOnceAndPassesEveryKeyOn) {
  // A second browser window with its own band, sited after the fixture's.
  auto* second = new QWidget;
  second->resize(900, 80);
  HWND secondWindow = ui::AdoptWidget(second);
  auto secondRebar = std::make_unique<Rebar>(secondWindow);
  auto secondSite = com::MakeObject<BandSite>(secondRebar->Window(), browser, [](com::IUnknown*, bool) {});
  auto secondBand = com::MakeObject<CStockBar>();
  ASSERT_EQ(secondBand->SetSite(static_cast<IOleWindow*>(secondSite.get())), com::S_OK);
  AddToRebar(*secondRebar, *secondBand.get());
  second->show();
  EXPECT_EQ(g_pStockBar, secondBand.get());

  // Every key the browser gets passes the hooks; the focused widget still receives it.
  QWidget* page = ui::WidgetOf(rebar->Window());  // stands for the page: the focus is outside the bands
  ui::SetFocus(rebar->Window());
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return QApplication::focusWidget() == page; }));
  int seen = 0;
  // Counts the presses that reach the page. It returns false so that the event goes on to the
  // widget as if nobody were watching.
  struct Counter : QObject {
    int* seen;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::KeyPress) ++*seen;
      return false;
    }
  } counter;
  counter.seen = &seen;
  page->installEventFilter(&counter);
  Key(page, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, false);
  Key(page, QEvent::KeyPress, Qt::Key_U, Qt::ControlModifier, false);
  Key(page, QEvent::KeyPress, Qt::Key_U, Qt::ControlModifier, true);  // held: the repeats change nothing
  Key(page, QEvent::KeyRelease, Qt::Key_U, Qt::ControlModifier, false);
  Key(page, QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, false);
  Key(page, QEvent::KeyPress, Qt::Key_U, Qt::NoModifier, false);  // a plain U neither
  Key(page, QEvent::KeyRelease, Qt::Key_U, Qt::NoModifier, false);
  page->removeEventFilter(&counter);
  // The four presses are Ctrl, U, the repeated U and the plain U. Releases are not counted.
  EXPECT_EQ(seen, 4);
  // Each window is asked for its own focus widget, because the application's focus can be in only
  // one window and may not be in the second one yet.
  EXPECT_TRUE(InDialBox(*secondBand.get(), ui::HandleOf(second->focusWidget())));
  EXPECT_FALSE(InDialBox(*band.get(), ui::HandleOf(ui::WidgetOf(window)->focusWidget())));
  // Both bands' hooks saw the first press; each served the band sited last.
  auto lines = [] {
    size_t count = 0;
    std::string log = ToolbarLog();
    // The search goes on one character after the last match, otherwise it would find the same line
    // for ever.
    for (size_t at = 0; (at = log.find("IEKeyboardProc -  setfocus to dial box", at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  };
  // First wait until at least two lines are in the log, then demand exactly two. A third would
  // mean that the repeat or the plain U was served as well.
  EXPECT_TRUE(testing_support::WaitUntil([&] { return lines() >= 2; }, 5000));
  EXPECT_EQ(lines(), 2u);

  // The second band is taken down from the inside out: off its site, then the band, its site, the
  // rebar and at last the window that holds them. The global pointer is null afterwards although
  // the fixture's band is still there.
  secondBand->SetSite(nullptr);
  secondBand.Reset();
  EXPECT_EQ(g_pStockBar, nullptr);
  secondSite.Reset();
  secondRebar.reset();
  ui::DestroyWindow(secondWindow);
}

}  // namespace
