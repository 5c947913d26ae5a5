// The tray window's call states on a real X display, at the hub with the scripted call controller: the dial-tone
// and busy balloons, connected and held calls with their balloon buttons and Resume items, idle calls leaving the
// model and the menus (and their balloon when the options say so), and a forwarded line's item.
#include "client/tests/call_scenarios.h"

namespace call_scenarios {
namespace {

// Each state is a single bit that goes into a notice through Outbound or Inbound and is expected
// back as the row's modelState. kIdle does not come back: where a row ends with it and names a
// modelState, that is 0, because the idle call leaves the model instead of staying in it.
constexpr int kIdle = 0x1, kOffering = 0x2, kDialTone = 0x8, kRingBack = 0x20, kBusy = 0x40, kConnected = 0x100,
              kOnHold = 0x400,
              kPendingConference = 0x1000, kPendingTransfer = 0x2000;
// The control's identifier speaks of minimizing, yet the idle rows show what the box decides:
// unchecked, the balloon of an ended call stays open; checked, the idle notice closes it.
constexpr uint32_t kHideWhenDisconnected = CTabPageOption::IDC_CHECK_MINIMIZE;

// The trailing blanks are part of the expected text and are counted per title: "Dialing..." has 10
// characters and 13 blanks, 23 in all, while the transfer and conference titles come to 26 and the
// busy one to 34. One shared padding width would not give these strings.
const std::string kDialing = "Dialing..." + std::string(13, ' ');
const std::string kTransfering = "Transfering..." + std::string(12, ' ');
const std::string kConferencing = "Conferencing..." + std::string(11, ' ');
const std::string kBusyTitle = "Busy..." + std::string(27, ' ');
// The ring-back balloon of the outbound call names the called party.
const std::string kJones = Padded("Jones", kBalloonLineWidth);
// An item's text is the label, blanks, a tab and the state. The forwarded row puts two blanks
// before its forward text and one after it, so the three blanks here are what is left when the
// line forwards nowhere.
const std::string kIdleItem = std::string(kLabel) + "   \tIdle";

// The dial-tone balloon's wide title is the language's text of its own id followed by "..."; the narrow one keeps
// the built-in words.
const std::map<UINT, std::u16string> kTitles = {{30651, u"Waehlen"}, {30796, u"Vermitteln"}, {30797, u"Konferenz"}};

// Works on a copy, so it can wrap a call as Outbound builds it. In its row the ring-back comes
// without the flag and the connected notice alone carries it, which is enough to put Transfer in
// the place of Hold.
cc::Call Transferred(cc::Call call) {
  call.transferred = true;
  return call;
}

// Clears the number and leaves the rest of the call as it was. The connected balloon then reads No
// Caller ID where the same call with its number reads Jones, and a hold notice without the number
// still turns the open balloon's button to Resume.
cc::Call NoCalledNumber(cc::Call call) {
  call.calledNumber.clear();
  return call;
}

cc::Call NoCallerNumber(cc::Call call) {
  call.callerNumber.clear();
  return call;
}

// What an offered call on the line leaves for the Answer command: the caller identification's copy of it.
void OfferedEarlier(CMyTrayDlg& tray) {
  CallInfoMessage offered;
  offered.call_id = kCallId;
  offered.line_id = kLineId;
  offered.phone_id = kPhone;
  // The map is keyed by line, as m_resumeMenuCalls is, because the commands are numbered by line:
  // ID_ANSWER_FIRST + kLineId leads back to this entry.
  tray.m_answerMenuCalls[kLineId] = offered;
}

// Has the parameters of a row's more function, so rows can name it directly. The two menu maps are
// keyed by line and have to be wholly empty, while the kept notices are keyed by call id and are
// checked for this call alone.
void NoStoredCalls(CMyTrayDlg& tray, const std::string&) {
  EXPECT_TRUE(tray.m_answerMenuCalls.empty());
  EXPECT_TRUE(tray.m_resumeMenuCalls.empty());
  EXPECT_EQ(tray.m_callMessages.count(kCallId), 0u);
}

// The notices of a row run in the order given, and the expectations describe what the last one
// leaves behind. Designated initializers have to follow the member order of Scenario, so a value
// added to a row goes where that member is declared. The strings and maps above are initialized
// from top to bottom, so they have to stay above the table that copies them.
const Scenario kCallStates[] = {
    {.name = "TwoBusyNoticesRaiseOneBusyBalloonWithTheCalledNumber",
     .notices = {CallState(Outbound(kBusy)), CallState(Outbound(kBusy))},
     .modelState = kBusy,
     .linesText = std::string(kLabel) + "   \tBusy",
     .linesBitmap = IDB_BUSY,
     .balloon = Balloon{.firstLine = kBusyTitle, .title = kBusyTitle, .line2 = "2000"},
     .openBalloons = 1,
     .more = [](CMyTrayDlg&, const std::string& log) {
       // One open balloon would also be found if the second notice had closed the first balloon
       // and raised another. The log count rules that out: two busy notices may raise it once.
       EXPECT_EQ(Occurrences(log, "[CMyTrayDlg::ProcessLineBusy]: LINE IS BUSY"), 1u) << log;
     }},
    {.name = "ABusyInboundCallRaisesNoBalloon",
     .notices = {CallState(Inbound(kBusy))},
     .modelState = kBusy,
     .linesBitmap = IDB_BUSY},
    {.name = "DialToneOfAnOutboundCallTitlesItsBalloonDialing",
     .notices = {CallState(Outbound(kDialTone))},
     .texts = kTitles,
     .modelState = kDialTone,
     .linesText = std::string(kLabel) + "   \tDial Tone",
     .linesBitmap = IDB_OUTBOUND_CALL,
     .balloon = Balloon{.firstLine = kDialing, .title = Padded("Waehlen...", kBalloonLineWidth)},
     .openBalloons = 1},
    {.name = "DialToneWhileATransferIsPendingTitlesTheBalloonTransfering",
     .notices = {CallState(Outbound(kDialTone))},
     .before = [](CMyTrayDlg& tray) { tray.m_transferPending = true; },
     .texts = kTitles,
     .modelState = kDialTone,
     .balloon = Balloon{.firstLine = kTransfering, .title = Padded("Vermitteln...", kBalloonLineWidth)},
     .openBalloons = 1},
    {.name = "DialToneWhileAConferenceIsSetUpTitlesTheBalloonConferencing",
     .notices = {CallState(Outbound(kDialTone))},
     .before = [](CMyTrayDlg& tray) { tray.m_conferenceSetup = true; },
     .texts = kTitles,
     .modelState = kDialTone,
     .balloon = Balloon{.firstLine = kConferencing, .title = Padded("Konferenz...", kBalloonLineWidth)},
     .openBalloons = 1},
    {.name = "ASecondDialToneOfTheCallRaisesNoSecondBalloon",
     .notices = {CallState(Outbound(kDialTone)), CallState(Outbound(kDialTone))},
     .modelState = kDialTone,
     .balloon = Balloon{.firstLine = kDialing},
     .openBalloons = 1,
     .more = [](CMyTrayDlg&, const std::string& log) {
       EXPECT_EQ(Occurrences(log, "[CMyTrayDlg::ProcessLineDialTone]: DIALTONE"), 1u) << log;
     }},
    {.name = "DialToneOfAnInboundCallLeavesTheModelAlone",
     .notices = {CallState(Inbound(kDialTone))},
     .modelState = 0,
     .linesText = kIdleItem},
    {.name = "ACallStateConnectedNoticeKeepsTheOpenBalloonWithHangupAndHold",
     .notices = {CallInfo(Outbound(kRingBack)), CallState(Outbound(kConnected))},
     .modelState = kConnected,
     .linesText = std::string(kLabel) + "   \tConnected",
     .linesBitmap = IDB_OUTBOUND_CALL,
     .balloon = Balloon{.firstLine = kJones,
                        .shown = {Button::kHangup, Button::kHold},
                        .hidden = {Button::kResume, Button::kTransfer, Button::kConference}},
     .openBalloons = 1,
     .more = [](CMyTrayDlg& tray, const std::string& log) {
       EXPECT_EQ(tray.m_connectedCallId, kCallId);
       EXPECT_EQ(tray.m_connectedLineId, kLineId);
       // Removing the balloon and raising a new one would again leave one balloon that reads
       // Jones, so the absence of this log text is what shows that the ring-back's balloon was
       // kept. The dial-tone rows below expect the opposite, a balloon replaced when the call
       // connects.
       EXPECT_EQ(Occurrences(log, "[CMyTrayDlg::searchCallIdentifierInformation]: REMOVE BALLOON"), 0u) << log;
     }},
    // The dial-tone balloon says the call is dialled and names no party: the connected call gets its own, also
    // where the notices carry no number (as the consultation call of a transfer has none).
    {.name = "ADialToneBalloonGivesWayToTheConnectedCallsOwn",
     .notices = {CallState(Outbound(kDialTone)), CallState(Outbound(kConnected))},
     .modelState = kConnected,
     .balloon = Balloon{.firstLine = kJones, .line2 = "2000", .shown = {Button::kHangup, Button::kHold}},
     .openBalloons = 1},
    {.name = "ADialToneBalloonGivesWayToTheConnectedCallsOwnWithoutANumber",
     .notices = {CallState(NoCalledNumber(Outbound(kDialTone))), CallState(NoCalledNumber(Outbound(kConnected)))},
     .modelState = kConnected,
     .balloon = Balloon{.firstLine = Padded("No Caller ID", kBalloonLineWidth),
                        .shown = {Button::kHangup, Button::kHold}},
     .openBalloons = 1},
    {.name = "ARepeatedCallInfoOfTheConnectedCallIsDroppedAndLeavesTheBalloon",
     .notices = {CallState(Outbound(kDialTone)), CallState(Outbound(kConnected)), CallInfo(Outbound(kConnected))},
     .modelState = kConnected,
     .balloon = Balloon{.firstLine = kJones, .shown = {Button::kHangup, Button::kHold}},
     .openBalloons = 1,
     .more = [](CMyTrayDlg& tray, const std::string&) {
       // Not handed on to the caller identification, which would keep it in place of the connected CallState.
       ASSERT_EQ(tray.m_callMessages.count(kCallId), 1u);
       // The second and third notice carry the same call id and the same state 0x100, so ViewClass
       // is what tells which of the two was kept.
       EXPECT_EQ(tray.m_callMessages.at(kCallId)->ViewClass, "CallState");
     }},
    {.name = "AnOfferedCallWithoutCallerNumberIsDroppedBeforeTheModel",
     .notices = {CallInfo(NoCallerNumber(Inbound(kOffering)))},
     .modelState = 0,
     .linesText = kIdleItem},
    {.name = "ATransferredCallConnectedShowsHangupAndTransfer",
     .notices = {CallInfo(Outbound(kRingBack)), CallState(Transferred(Outbound(kConnected)))},
     .modelState = kConnected,
     .balloon = Balloon{.firstLine = kJones,
                        .shown = {Button::kHangup, Button::kTransfer},
                        .hidden = {Button::kHold}},
     .openBalloons = 1},
    {.name = "RepeatedHoldForTransferNoticesGiveOneResumeItem",
     .notices = {CallState(Inbound(kPendingTransfer)), CallState(Inbound(kPendingTransfer))},
     .modelState = kPendingTransfer,
     .linesText = std::string(kLabel) + "   \tOn Hold Pending Transfer",
     .resumeItems = {{ID_RESUME_FIRST + kLineId, "1001  -  [From:  3000]", IDB_SELECTED}},
     .more = [](CMyTrayDlg& tray, const std::string&) {
       // A map keyed by line holds one entry however often the hold is repeated; the row's
       // resumeItems are what check that the submenu got no second item. The count is asserted
       // first because at() throws for a missing line.
       ASSERT_EQ(tray.m_resumeMenuCalls.count(kLineId), 1u);
       EXPECT_EQ(tray.m_resumeMenuCalls.at(kLineId).call_id, kCallId);
     }},
    {.name = "AHeldCallWithItsBalloonOpenShowsResume",
     .notices = {CallState(Outbound(kDialTone)), CallState(Outbound(kPendingTransfer))},
     .modelState = kPendingTransfer,
     .resumeItems = {{ID_RESUME_FIRST + kLineId, "1001  -  [To:  2000]", IDB_SELECTED}},
     .balloon = Balloon{.firstLine = kDialing, .shown = {Button::kResume}, .hidden = {Button::kHold}},
     .openBalloons = 1},
    {.name = "AHeldCallWithItsBalloonOpenShowsResumeAndAResumeItem",
     .notices = {CallState(Outbound(kDialTone)), CallState(Outbound(kOnHold))},
     .modelState = kOnHold,
     .resumeItems = {{ID_RESUME_FIRST + kLineId, "1001  -  [To:  2000]", IDB_SELECTED}},
     .balloon = Balloon{.firstLine = kDialing, .shown = {Button::kResume}, .hidden = {Button::kHold}},
     .openBalloons = 1},
    // Without the called number the notice is the call's information only: it still shows Resume.
    {.name = "AHeldCallWithoutItsNumberShowsResumeOnItsOpenBalloon",
     .notices = {CallState(Outbound(kDialTone)), CallState(NoCalledNumber(Outbound(kOnHold)))},
     .modelState = kOnHold,
     .balloon = Balloon{.firstLine = kDialing, .shown = {Button::kResume}, .hidden = {Button::kHold}},
     .openBalloons = 1},
    {.name = "ConnectingAHeldCallWithItsBalloonOpenTakesItsResumeItemAndTheNextHoldAddsItAgain",
     .notices = {CallInfo(Outbound(kRingBack)), CallState(Outbound(kPendingTransfer)),
                 CallState(Outbound(kConnected)), CallState(Outbound(kPendingTransfer))},
     .modelState = kPendingTransfer,
     .resumeItems = {{ID_RESUME_FIRST + kLineId, "1001  -  [To:  2000]", IDB_SELECTED}},
     .balloon = Balloon{.firstLine = kJones},
     .openBalloons = 1},
    // With outgoing calls not displayed no balloon shows the call: the Resume submenu holds it all the same.
    {.name = "AHeldCallWithoutABalloonGetsItsResumeItemWhichResumesIt",
     .notices = {CallState(Outbound(kConnected)), CallState(Outbound(kOnHold))},
     .before = [](CMyTrayDlg& tray) { SetCheckBox(tray, CTabPageOption::IDC_CHECK_OUTGOING, false); },
     .after = [](CMyTrayDlg& tray) { tray.OnUnhold(ID_RESUME_FIRST + kLineId); },
     .modelState = kOnHold,
     .linesText = std::string(kLabel) + "   \tOn Hold",
     .resumeItems = {{ID_RESUME_FIRST + kLineId, "1001  -  [To:  2000]", IDB_SELECTED}},
     .requests = {{"LineUnhold", std::to_string(kCallId)}}},
    {.name = "AHeldCallWithoutABalloonLeavesTheResumeSubmenuWhenConnectedAgain",
     .notices = {CallState(Outbound(kConnected)), CallState(Outbound(kOnHold)), CallState(Outbound(kConnected))},
     .before = [](CMyTrayDlg& tray) { SetCheckBox(tray, CTabPageOption::IDC_CHECK_OUTGOING, false); },
     .modelState = kConnected,
     .more = [](CMyTrayDlg& tray, const std::string&) {
       // It was listed while held: the Resume command's copy of it stays, as for a call with a balloon.
       ASSERT_EQ(tray.m_resumeMenuCalls.count(kLineId), 1u);
       // The submenu and the map part ways here: the connected call loses its item but keeps this
       // entry, and it is after an idle notice that NoStoredCalls expects the map to be empty.
       EXPECT_EQ(tray.m_resumeMenuCalls.at(kLineId).call_id, kCallId);
     }},
    {.name = "AHeldCallWithoutABalloonConnectedAndHeldAgainGetsOneResumeItem",
     .notices = {CallState(Outbound(kConnected)), CallState(Outbound(kOnHold)), CallState(Outbound(kConnected)),
                 CallInfo(Outbound(kOnHold))},
     .before = [](CMyTrayDlg& tray) { SetCheckBox(tray, CTabPageOption::IDC_CHECK_OUTGOING, false); },
     .modelState = kOnHold,
     .resumeItems = {{ID_RESUME_FIRST + kLineId, "1001  -  [To:  2000]", IDB_SELECTED}}},
    {.name = "HoldPendingConferenceShowsItsOwnStateText",
     .notices = {CallState(Inbound(kPendingConference))},
     .modelState = kPendingConference,
     .linesText = std::string(kLabel) + "   \tOn Hold Pending Conferenced",
     .resumeItems = {{ID_RESUME_FIRST + kLineId, "1001  -  [From:  3000]", IDB_SELECTED}}},
    {.name = "IdleWithHideWhenDisconnectedUncheckedKeepsTheBalloonAndClearsModelAndMenus",
     .notices = {CallState(Outbound(kDialTone)), CallState(Outbound(kPendingTransfer)), CallState(Outbound(kIdle))},
     .before = [](CMyTrayDlg& tray) { SetCheckBox(tray, kHideWhenDisconnected, false); },
     .modelState = 0,
     .linesText = kIdleItem,
     .linesBitmap = IDB_IDLE_LINE,
     .balloon = Balloon{.firstLine = kDialing},
     .openBalloons = 1,
     .more = NoStoredCalls},
    {.name = "IdleWithHideWhenDisconnectedCheckedClosesTheBalloon",
     .notices = {CallState(Outbound(kDialTone)), CallState(Outbound(kPendingTransfer)), CallState(Outbound(kIdle))},
     .before = [](CMyTrayDlg& tray) { SetCheckBox(tray, kHideWhenDisconnected, true); },
     .modelState = 0,
     .linesText = kIdleItem,
     .openBalloons = 0,
     .more = NoStoredCalls},
    {.name = "IdleEndsAPendingTransferAndConference",
     .notices = {CallState(Outbound(kIdle))},
     .before = [](CMyTrayDlg& tray) {
       // The flags are set by hand and no other notice comes first, so the idle notice has to
       // clear them even for a call that the tray has not shown before.
       tray.m_transferPending = true;
       tray.m_conferenceSetup = true;
       tray.m_transferSetup = true;
     },
     .more = [](CMyTrayDlg& tray, const std::string&) {
       // The first two flags choose the dial-tone title, as the rows above show. Left set, they
       // would title the next outbound call Transfering... or Conferencing... though it is an
       // ordinary one.
       EXPECT_FALSE(tray.m_transferPending);
       EXPECT_FALSE(tray.m_conferenceSetup);
       EXPECT_FALSE(tray.m_transferSetup);
     }},
    {.name = "AnswerAndResumeAfterIdleNameNoEndedCall",
     .notices = {CallState(Inbound(kPendingTransfer)), CallState(Inbound(kIdle))},
     .before = OfferedEarlier,
     .after = [](CMyTrayDlg& tray) {
       // Both commands run after the idle notice, when the line no longer has a stored call. The
       // requests still go out, but with -1 as the call id instead of kCallId, so they name no
       // ended call.
       tray.OnAnswer(ID_ANSWER_FIRST + kLineId);
       // OfferedEarlier filled the Answer map and the hold notice the Resume map, so each had an
       // entry for the idle notice to remove; without them the -1 would prove nothing about the
       // ended call.
       tray.OnUnhold(ID_RESUME_FIRST + kLineId);
     },
     .modelState = 0,
     .requests = {{"LineAnswer", "-1"}, {"LineUnhold", "-1"}}},
    {.name = "AForwardAllButtonNoticeShowsTheTargetOnTheLinesItem",
     .notices = {ButtonInfo({{"ButtonFunction", "0"},
                             {"ButtonType", "1"},
                             {"ButtonLabel", kLabel},
                             {"ButtonCallForwardAll", "5555"}})},
     .linesText = std::string(kLabel) + "  Forwarded To (All): 5555 \tIdle",
     .linesBitmap = IDB_FORWARDED,
     .more = [](CMyTrayDlg& tray, const std::string&) {
       // The target goes to two places, the model's button and the item's text. The line has no
       // call, so the item still ends in Idle while its bitmap changes to the forwarded one.
       EXPECT_STREQ(tray.m_phone.getButton(kButtonId)->getCfwdAll(), "5555");
     }},
    {.name = "AButtonNoticeWithoutForwardLeavesTheLinesItem",
     .notices = {ButtonInfo({{"ButtonFunction", "0"}, {"ButtonType", "1"}, {"ButtonLabel", "Desk"}})},
     .linesText = kIdleItem,
     .linesBitmap = IDB_SELECTED,
     .more = [](CMyTrayDlg& tray, const std::string&) {
       // The notice renames the button in the model, yet linesText still expects kLabel: without
       // ButtonCallForwardAll the item is not written anew.
       EXPECT_STREQ(tray.m_phone.getButton(kButtonId)->getDn()->getLabel(), "Desk");
     }},
};

}  // namespace

TEST_P(CallScenarios, Run) { Run(GetParam()); }

// GoogleTest requires the names a generator returns to be unique and made of letters, digits and
// underscores, which is how the rows' names are written. A full test name reads
// CallStates/CallScenarios.Run/ followed by what RowName returns.
INSTANTIATE_TEST_SUITE_P(CallStates, CallScenarios, ::testing::ValuesIn(kCallStates), RowName);

}  // namespace call_scenarios
