// Calls identified on a real X display, at the hub with the scripted call controller: the caller's or called
// party's name and number on the call's balloon, the offered call's Answer item and the CallInfoLookup the window
// sends the controller and publishes to the add-ins; and a grab of the screen that shows the offered call's
// balloon at the anchor with its Answer and Busy buttons.
#include "client/tests/call_scenarios.h"

#include <QWindow>

#include "testing/x/XFixture.h"

namespace call_scenarios {
namespace {

// These are single bits with the values of TAPI's LINECALLSTATE constants. The same values go into
// a notice and are expected back from the window's model, the stored message and the balloon.
constexpr int kIdle = 0x1, kOffering = 0x2, kRingBack = 0x20, kConnected = 0x100;
const std::string kMarker = CMyTrayDlg::kConferenceMarker;

// Expected first lines and titles go through this because the balloon's header lines are filled up
// to a fixed width. A bare "Smith" would not equal the padded line, and an empty header line is
// expected as padding rather than as an empty string. The second line is given bare in the rows.
std::string Fitted(const std::string& text) { return Padded(text, kBalloonLineWidth); }

// Runs as a row's .before step, so the options are set before the notices arrive. Both boxes are
// ticked because the table holds inbound offers as well as an outbound ring-back call.
void DisplayCalls(CMyTrayDlg& tray) {
  SetCheckBox(tray, CTabPageOption::IDC_CHECK_INCOMING, true);
  SetCheckBox(tray, CTabPageOption::IDC_CHECK_OUTGOING, true);
}

// The call from 1234 whose caller name starts with two blanks.
cc::Call FromSmith(int state) {
  // Only the state differs between two calls of this helper, so a row can send a later notice
  // about the same call by passing another state.
  cc::Call call = Inbound(state);
  call.callerNumber = "1234";
  // The blanks are there to be trimmed: the rows expect "Smith" on the balloon and in the lookup.
  call.callerName = "  Smith";
  call.calledNumber = "100";
  return call;
}

// The index exists only to fill the parameter of FindByCallID and is dropped. Callers compare the
// pointer with null before they use it.
CBalloonHelp* OpenBalloon(CMyTrayDlg& tray) {
  int index = 0;
  return tray.m_pBalloonList->FindByCallID(kCallId, index);
}

// The command id is built from the line and not from the call, so a second call on the same line
// takes over this item. The text puts the called number first and the caller's number in the
// brackets.
const Item kSmithsAnswer{ID_ANSWER_FIRST + kLineId, "100  -  [From:  1234]", IDB_SELECTED};

// Each row is one parameter of the CallScenarios test. Designated initialisers must follow the
// order in which Scenario declares its fields, and a field left out keeps its default. Checks that
// the fields cannot express go into .more, which gets the window and the log.
const Scenario kCallerIds[] = {
    {.name = "AnOfferedCallShowsTheCallersNameWithoutItsBlanksAndGetsItsAnswerItem",
     .notices = {CallInfo(FromSmith(kOffering))},
     .before = DisplayCalls,
     .modelState = kOffering,
     .answerItems = {kSmithsAnswer},
     .balloon = Balloon{.firstLine = Fitted("Smith"), .title = Fitted("Smith"), .line2 = "1234",
                        .shown = {Button::kAnswer, Button::kBusy}, .hidden = {Button::kHangup}},
     .openBalloons = 1,
     .lookups = {"Smith"},
     .more = [](CMyTrayDlg& tray, const std::string&) {
       // An ASSERT returns only from this lambda, which is enough to keep the lines below from
       // using a null balloon.
       ASSERT_NE(OpenBalloon(tray), nullptr);
       EXPECT_EQ(OpenBalloon(tray)->HeaderText(3).toStdString(), Fitted(""));
       EXPECT_EQ(OpenBalloon(tray)->GetCallState(), kOffering);
       // The count comes first because operator[] on a standard map adds an entry for a missing
       // key, which would hide that the line had none.
       ASSERT_EQ(tray.m_answerMenuCalls.count(kLineId), 1u);
       EXPECT_EQ(tray.m_answerMenuCalls[kLineId].call_id, kCallId);
     }},
    {.name = "ARepeatedOfferChangesNothing",
     .notices = {CallInfo(FromSmith(kOffering)), CallInfo(FromSmith(kOffering))},
     .before = DisplayCalls,
     .modelState = kOffering,
     .answerItems = {kSmithsAnswer},
     .balloon = Balloon{.firstLine = Fitted("Smith"), .line2 = "1234"},
     .openBalloons = 1,
     .more = [](CMyTrayDlg&, const std::string& log) {
       // Two equal notices went in, but the offer may be logged once. This shows that the second
       // one was dropped before processing, which the unchanged balloon alone would not prove.
       EXPECT_EQ(Occurrences(log, "[CMyTrayDlg::ProcessLineOffering]: INBOUND call from 1234"), 1u) << log;
     }},
    {.name = "AnOfferedCallGoingIdleTakesItsAnswerItemAndStoredCallsAndLeavesItsBalloonOpenWhenTheOptionSaysSo",
     .notices = {CallInfo(FromSmith(kOffering)), CallState(FromSmith(kIdle))},
     .before = [](CMyTrayDlg& tray) {
       DisplayCalls(tray);
       // With this option off the balloon outlives its call, which is why the row still expects
       // one open balloon after the idle notice.
       SetCheckBox(tray, CTabPageOption::IDC_CHECK_MINIMIZE, false);
     },
     .after = [](CMyTrayDlg& tray) { tray.OnAnswer(ID_ANSWER_FIRST + kLineId); },
     .modelState = 0,
     .linesText = std::string(kLabel) + "   \tIdle",
     .balloon = Balloon{.firstLine = Fitted("Smith"), .line2 = "1234"},
     .openBalloons = 1,
     .requests = {{"LineAnswer", "-1"}},
     .more = [](CMyTrayDlg& tray, const std::string&) {
       // The idle notice has to empty all three maps. The Answer command given in .after then
       // finds no call for the line, so the expected request carries -1 instead of kCallId.
       EXPECT_TRUE(tray.m_answerMenuCalls.empty());
       EXPECT_EQ(tray.m_callMessages.count(kCallId), 0u);
       EXPECT_EQ(tray.m_offeredShown.count(kCallId), 0u);
     }},
    {.name = "ASecondCallOfferedOnTheLineKeepsOneAnswerItemForTheNewerCall",
     .notices = {CallInfo(FromSmith(kOffering)), CallInfo([] {
                   cc::Call call = FromSmith(kOffering);
                   // Same line, new call id: the Answer item is replaced, while balloons and
                   // lookups are kept per call, hence two of each.
                   call.callId = kCallId + 1;
                   call.callerNumber = "5678";
                   call.callerName = "Jones";
                   return call;
                 }())},
     .before = DisplayCalls,
     .modelState = kOffering,
     .answerItems = {{ID_ANSWER_FIRST + kLineId, "100  -  [From:  5678]", IDB_SELECTED}},
     .balloon = Balloon{.firstLine = Fitted("Smith"), .line2 = "1234"},
     .openBalloons = 2,
     .lookups = {"Smith", "Jones"},
     .more = [](CMyTrayDlg& tray, const std::string&) {
       ASSERT_EQ(tray.m_answerMenuCalls.count(kLineId), 1u);
       EXPECT_EQ(tray.m_answerMenuCalls[kLineId].call_id, kCallId + 1);
     }},
    {.name = "ConferenceAsTheCalledNameIsACallToTheConferenceChannel",
     .notices = {CallInfo([] {
       cc::Call call = Outbound(kRingBack);
       call.calledNumber = "300";
       // The trailing blank must not keep the name from being recognised as the conference.
       call.calledName = "Conference ";
       return call;
     }())},
     .before = DisplayCalls,
     .modelState = kRingBack,
     .balloon = Balloon{.firstLine = Fitted("To Conference"), .title = Fitted("To Conference"), .line2 = " "},
     .openBalloons = 1,
     .lookups = {"To Conference"},
     .more = [](CMyTrayDlg& tray, const std::string&) {
       ASSERT_EQ(tray.m_callMessages.count(kCallId), 1u);
       const CallInfoMessage& stored = *tray.m_callMessages[kCallId];
       // The marker replaces both names and both numbers are emptied, although the notice carried
       // 300 as the called number.
       EXPECT_EQ(stored.called_name, kMarker);
       EXPECT_EQ(stored.caller_name, kMarker);
       EXPECT_EQ(stored.called_number, "");
       EXPECT_EQ(stored.caller_number, "");
       EXPECT_EQ(stored.call_state, kRingBack);
     }},
    {.name = "ACallInfoNoticeOfTheConnectedCallIdentifiesItAfresh",
     .notices = {CallInfo(FromSmith(kOffering)), CallInfo([] {
                   // The id is that of the offered call, so the notice updates the open balloon
                   // instead of adding one. The changed name causes a second lookup.
                   cc::Call call = FromSmith(kConnected);
                   call.callerName = "Smith Jr";
                   return call;
                 }())},
     .before = DisplayCalls,
     .modelState = kConnected,
     .answerItems = {kSmithsAnswer},
     .balloon = Balloon{.firstLine = Fitted("Smith Jr"), .title = Fitted("Smith Jr"), .line2 = "1234",
                        .shown = {Button::kHangup}, .hidden = {Button::kAnswer}},
     .openBalloons = 1,
     .lookups = {"Smith", "Smith Jr"},
     .more = [](CMyTrayDlg& tray, const std::string&) {
       ASSERT_NE(OpenBalloon(tray), nullptr);
       EXPECT_EQ(OpenBalloon(tray)->GetCallState(), kConnected);
       EXPECT_EQ(tray.m_connectedCallId, kCallId);
     }},
};

// Run by the scenario test of the call states.
INSTANTIATE_TEST_SUITE_P(CallerIds, CallScenarios, ::testing::ValuesIn(kCallerIds), RowName);

// The offered call's balloon on the screen: its tail's tip on the anchor, and its Answer and Busy buttons drawn
// inside its own pixels.
class OfferedBalloonOnScreen : public CallScenarios {};

TEST_F(OfferedBalloonOnScreen, AGrabShowsItAtTheAnchorWithItsAnswerAndBusyButtons) {
  DisplayCalls(*tray_);
  // Must be taken before the call is published: it is the reference against which the buttons'
  // pixels are compared.
  const x_testing::ScreenGrab before = x_testing::GrabScreen();
  ASSERT_FALSE(before.empty());
  Publish(CallInfo(FromSmith(kOffering)));
  CBalloonHelp* balloon = OpenBalloon(*tray_);
  ASSERT_NE(balloon, nullptr);
  // Visible only means that Qt has shown the widget; exposed means that the window system has it
  // on the screen. The widget is fetched anew on each pass because it may not exist yet on the
  // first ones.
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] {
    QWidget* widget = balloon->GetWidget();
    return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
  }));
  platform::ui::PumpMessages(200);  // painted
  const call_balloon::Placement& placement = balloon->GetPlacement();
  // The tail's points are relative to the window, so its corner is added to get screen
  // coordinates. With a left edge of 500 and a tip at 20, the anchor must be at 520.
  EXPECT_EQ(placement.windowRect.left + placement.tail[1].x, tray_->m_balloonX);
  EXPECT_EQ(placement.windowRect.top + placement.tail[1].y, tray_->m_balloonY);

  const x_testing::ScreenGrab grab = x_testing::GrabScreen();
  ASSERT_FALSE(grab.empty());
  // Saved ahead of the checks so that their failure messages can name the picture.
  const std::filesystem::path kept = x_testing::KeepGrab(grab, "-offered-call");
  const QRect window(placement.windowRect.left, placement.windowRect.top, placement.windowRect.Width(),
                     placement.windowRect.Height());
  for (Button which : {Button::kAnswer, Button::kBusy}) {
    SCOPED_TRACE(static_cast<int>(which));
    QWidget* button = balloon->ButtonWidget(which);
    ASSERT_TRUE(button && button->isVisible());
    // Moves the button's corner to screen coordinates, the ones used by the window rectangle and
    // the grabs.
    const QRect rect(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_TRUE(window.contains(rect)) << "grab kept at " << kept;
    // Drawn: most of the button's pixels are no longer the root window's.
    int changed = 0;
    // QRect's bottom and right are the last pixels inside the rectangle, so both loops include
    // them.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      for (int x = rect.left(); x <= rect.right(); ++x) changed += grab.At(x, y) != before.At(x, y) ? 1 : 0;
    }
    // A 60 by 20 button has 1200 pixels and needs at least 601 changed ones. The margin allows for
    // button pixels that happen to have the colour that was there before.
    EXPECT_GT(changed, rect.width() * rect.height() / 2) << "grab kept at " << kept;
  }
}

}  // namespace
}  // namespace call_scenarios
