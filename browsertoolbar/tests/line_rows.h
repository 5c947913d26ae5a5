// The rows of the line query and of the call sequences, and how a row runs on a toolbar under test: the same rows
// for a toolbar sited in the test's own window and for the registered module in the browser host.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "addincommon/PhoneLine.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_under_test.h"
#include "testing/fixtures.h"

namespace toolbar_testing {

using callcontroller_testing::Call;
using callcontroller_testing::LineAnswer;
using namespace toolbar;
namespace ls = line_state;

// The flags are shown, enabled and checked, in that order, and the button expectations in the rows
// below follow it: {true, false, true} is a visible button that is pressed but cannot be clicked.
inline const ButtonState kHiddenButton{false, false, false};

// A line query and what its replies leave: the entries, the phone's lines (-1: not seen), the balloon, whether
// the line box is enabled and a line of the toolbar's log.
struct LineQueryCase {
  const char* name;
  // One answer for each phone line, not for each button: two answers with the same button id are
  // two lines behind one entry, so this can be longer than the entries.
  std::vector<LineAnswer> answers;
  std::vector<std::string> entries;
  int lines;
  const char* balloon;  // null: none
  bool enabled;
  // A fragment of the log, not a whole line; it is counted before and after the load, so it may be
  // a text that other rows produce too.
  const char* logged;
};

// The index of -1 together with the empty count sets this apart from an answer with index 0 and
// count 0. Both leave the place-holder entry and the same log line, but only the latter is
// expected to raise a balloon.
inline LineAnswer NoLinesAnswer() {
  LineAnswer noLines;
  noLines.index = -1;
  noLines.countEmpty = true;
  return noLines;
}

inline const LineQueryCase kLineQueryCases[] = {
    {"three lines of two buttons",
     {LineOf(0, 3, 10, 1, "2001"), LineOf(1, 3, 11, 1, "2001"), LineOf(2, 3, 20, 2, "2002")},
     {"2001 - Idle", "2002 - Idle"},
     3,
     nullptr,
     true,
     "ProcessLineQuery - button id:1 found"},
    {"index 0 and count 0", {LineOf(0, 0, 10, 1, "2001")}, {"No Phone Lines Are Available"}, 0,
     "No phone lines are found for your current phone", false, "LineQueryMessage count = 0 , quit"},
    {"index -1 without a count", {NoLinesAnswer()}, {"No Phone Lines Are Available"}, 0, nullptr, false,
     "LineQueryMessage count = 0 , quit"},
};

// Loads the case's lines and checks what they leave.
inline void RunLineQueryCase(ToolbarUnderTest& t, const LineQueryCase& c) {
  // A balloon left by the row before would be counted as this row's: the second row raises one and
  // the third expects none.
  t.CloseBalloons();
  // The rows run one after another on one toolbar: the line must be this row's own.
  const size_t loggedBefore = t.LoggedTimes(c.logged);
  // LoadLines takes the answers by value and sets the auto-select button on its own copy, so the
  // shared row stays as it is. A failed ASSERT leaves only this function; a caller that loops over
  // the rows goes on with the next one.
  ASSERT_TRUE(t.LoadLines(c.answers));
  EXPECT_EQ(t.Entries(), c.entries);
  // A negative count means that this toolbar under test cannot tell its lines, as one in another
  // process may not; the entries are still checked.
  if (t.LineCount() >= 0) {
    EXPECT_EQ(t.LineCount(), c.lines);
  }
  // This holds for the rows without lines as well: the place-holder is then entry 0 and is the
  // chosen one.
  EXPECT_EQ(t.Selected(), 0);
  t.ExpectEntriesAndLinesAgree();
  EXPECT_EQ(t.LineBoxEnabled(), c.enabled);
  std::vector<ShownBalloon> shown = t.ShownBalloons();
  if (c.balloon) {
    // This must be an ASSERT, as the checks after it read shown[0], which does not exist when no
    // balloon came up.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.balloon);
    EXPECT_EQ(shown[0].title, "");
    EXPECT_EQ(shown[0].parent, "toolbar");
  } else {
    EXPECT_TRUE(shown.empty());
  }
  // The line may reach the log after the line box has changed, hence the wait of up to 5 seconds.
  // The count has to rise above the earlier one: the last two rows log the same text, so finding
  // it at all would prove nothing for the second of them.
  EXPECT_TRUE(testing_support::WaitUntil([&] { return t.LoggedTimes(c.logged) > loggedBefore; }, 5000))
      << "no new \"" << c.logged << "\"";
}

// One publication and what the line box and the call buttons show after it.
struct Step {
  const char* kind;  // "CallInfo" or "CallState"; for a notice of the phone "PhoneStatus" or "LineNotification"
  // Left empty for a notice, where RunFlow publishes the notice's text instead.
  Call call;
  std::vector<std::string> entries;
  // One picture for each entry, in the order of the entries; 0 stands for an entry without a
  // picture.
  std::vector<uint32_t> pictures;  // empty: not checked
  int selected;                    // -2: not checked
  // Only the commands listed here are checked, so a button left out may be in any state.
  std::map<uint32_t, ButtonState> buttons{};
  // One indent for each entry; an empty list is not checked, so a row that cares about flat
  // entries has to say {0, 0}.
  std::vector<int> indents{};
  // A text here is what makes the step a notice: with an empty one RunFlow publishes the call,
  // whatever the kind says.
  std::string notice{};  // a notice's text
  bool requery = false;  // the notice has the toolbar ask for the phone's lines again (exactly once)
};

// Steps are compared with this by value, both to expect the missing picture and to expect a
// disabled line box, so a step without lines must use exactly this text.
inline const std::vector<std::string> kNoLines = {"No Phone Lines Are Available"};

// A notice of the phone on its event and what it leaves; the place-holder entry has no picture.
inline Step Notice(const char* kind, std::string text, std::vector<std::string> entries, bool requery = false) {
  // The entries are copied here because the next line still compares them. Each notice expects
  // entry 0 to be chosen, and its pictures go unchecked unless the lines are gone.
  Step step{kind, Call{}, entries, {}, 0};
  if (entries == kNoLines) step.pictures = {0};
  step.notice = std::move(text);
  step.requery = requery;
  return step;
}
// The status is passed on with its case kept, which matters: the rows expect "Connected" to query
// the lines and "connected" to change nothing.
inline Step Status(const std::string& status, std::vector<std::string> entries, bool requery = false) {
  return Notice("PhoneStatus", callcontroller_testing::PhoneStatusText(status), std::move(entries), requery);
}
// The fixed 10 is the id of the line in kOneLine, which the sequences with these notices load.
inline Step LineNotice(const std::string& message, std::vector<std::string> entries, bool requery = false) {
  return Notice("LineNotification", callcontroller_testing::LineNotificationText(message, 10), std::move(entries),
                requery);
}

// The phone's own number 2001 is the caller, so the entries name the called party, "Bob
// [5551234]". Steps that keep the default call id go on with the same call; another id on the same
// line makes a second call.
inline Call Outgoing(int lineId, int buttonId, int state, int callId = 7) {
  Call call = CallOn(lineId, buttonId, state, callId);
  call.type = "Outbound";
  call.callerNumber = "2001";
  call.calledName = "Bob";
  call.calledNumber = "5551234";
  return call;
}

// The other party is the caller here, so the entries read "Ann [5550001]". The default call id is
// the same as for Outgoing: a row that wants both calls on one line has to give one of them
// another id, as the row with 7 and 8 does.
inline Call Incoming(int lineId, int buttonId, int state, int callId = 7) {
  Call call = CallOn(lineId, buttonId, state, callId);
  call.type = "Inbound";
  call.callerName = "Ann";
  call.callerNumber = "5550001";
  call.calledNumber = "2001";
  return call;
}

// Works on its own copy of the call and sets both flags, so a false clears a flag that was set
// before.
inline Call Flagged(Call call, bool transferred, bool remote) {
  call.transferred = transferred;
  call.remoteMultiline = remote;
  return call;
}

struct Flow {
  const char* name;
  std::vector<LineAnswer> lines;
  // A button id, not an entry's index; -1 names no button. LoadLines writes it into every answer
  // of the query.
  int autoSelect;
  // An index into the entries: with auto-select button 2 on kTwoButtons it is 1, the second entry.
  int selectedAfterLoad;
  // The steps build on one another: each starts from what the one before left, so inserting or
  // moving one changes what the later ones must expect.
  std::vector<Step> steps;
};

// kFlows copies these lists, and its notices compare with kNoLines, while it is being initialized,
// so they have to stay defined above it.
inline const std::vector<LineAnswer> kOneLine = {LineOf(0, 1, 10, 1, "2001")};
inline const std::vector<LineAnswer> kTwoButtons = {LineOf(0, 2, 10, 1, "2001"), LineOf(1, 2, 20, 2, "2002")};
// Two lines share button 1, so one can be busy while the other is idle: the idle one keeps the
// entry "2001 - Idle" and the busy one gets an indented entry of its own behind it.
inline const std::vector<LineAnswer> kDnAndOther = {LineOf(0, 3, 10, 1, "2001"), LineOf(1, 3, 11, 1, "2001"),
                                             LineOf(2, 3, 20, 2, "2002")};
inline std::vector<LineAnswer> WithSpecial(int function, bool ignoredFirst = false) {
  std::vector<LineAnswer> lines = {LineOf(0, 2, 10, 1, "2001"), LineOf(1, 2, 30, 3, "3001", function)};
  if (ignoredFirst) lines[0].Set("ButtonIgnored", "1");
  return lines;
}

inline const std::vector<std::string> kBobConnected = {"Connected... - Bob [5551234] - Line 2001"};
// Also what a new query is expected to leave after kBobTalks: the line comes back idle although no
// step ended the call.
inline const std::vector<std::string> kOneIdle = {"2001 - Idle"};
// The call the notices find on the line.
inline const Step kBobTalks{"CallInfo", Outgoing(10, 1, ls::kConnected), kBobConnected, {237}, 0};

inline const Flow kFlows[] = {
    {"an outgoing call rings back, connects and ends",
     kOneLine,
     -1,
     0,
     {{"CallInfo", Outgoing(10, 1, ls::kRingBack), {"Ring back... - Bob [5551234] - Line 2001"}, {245}, 0,
       {{ID_HANGUP, {true, true, true}}, {ID_ANSWER, kHiddenButton}, {ID_HOLD, kHiddenButton},
        {ID_DIAL, {true, false, false}}}},
      {"CallInfo", Outgoing(10, 1, ls::kConnected), {"Connected... - Bob [5551234] - Line 2001"}, {237}, 0,
       {{ID_HANGUP, {true, true, true}}, {ID_HOLD, {true, true, false}}, {ID_RESUME, kHiddenButton},
        {ID_ANSWER, kHiddenButton}, {ID_DIAL, kHiddenButton}}},
      {"CallInfo", Outgoing(10, 1, ls::kOnHold), {"On Hold... - Bob [5551234] - Line 2001"}, {241}, 0,
       {{ID_RESUME, {true, true, true}}, {ID_HANGUP, {true, false, true}}, {ID_HOLD, kHiddenButton}}},
      {"CallInfo", Outgoing(10, 1, ls::kIdle), {"2001 - Idle"}, {222}, 0,
       {{ID_ANSWER, {true, false, false}}, {ID_HANGUP, kHiddenButton}, {ID_HOLD, kHiddenButton},
        {ID_RESUME, kHiddenButton}, {ID_DIAL, {true, true, false}}}}}},
    {"an accepted call rings in and a disconnected one is idle",
     kOneLine,
     -1,
     0,
     {{"CallInfo", Incoming(10, 1, ls::kAccepted), {"Ring In... - Ann [5550001] - Line 2001"}, {236}, 0,
       {{ID_ANSWER, {true, true, false}}, {ID_HANGUP, kHiddenButton}, {ID_DIAL, {true, false, false}}}},
      {"CallInfo", Incoming(10, 1, ls::kDisconnected), {"2001 - Idle"}, {222}, 0,
       {{ID_ANSWER, {true, false, false}}}}}},
    {"a call on a DN moves its busy line behind the idle one, and back",
     kDnAndOther,
     -1,
     0,
     {{"CallInfo", Incoming(10, 1, ls::kOffering),
       {"2001 - Idle", "Ring In... - Ann [5550001] - Line 2001", "2002 - Idle"}, {222, 236, 222}, 1, {}, {0, 3, 0}},
      {"CallInfo", Incoming(10, 1, ls::kConnected),
       {"2001 - Idle", "Connected... - Ann [5550001] - Line 2001", "2002 - Idle"}, {222, 237, 222}, 1, {}, {0, 3, 0}},
      {"CallInfo", Incoming(10, 1, ls::kIdle), {"2001 - Idle", "2002 - Idle"}, {222, 222}, 0, {}, {0, 0}}}},
    {"a second call id on a busy line gets a copy of the line right behind it",
     kTwoButtons,
     -1,
     0,
     {{"CallInfo", Outgoing(10, 1, ls::kConnected, 7), {"Connected... - Bob [5551234] - Line 2001", "2002 - Idle"},
       {237, 222}, 0},
      {"CallInfo", Incoming(10, 1, ls::kOffering, 8),
       {"Connected... - Bob [5551234] - Line 2001", "Ring In... - Ann [5550001] - Line 2001", "2002 - Idle"},
       {237, 236, 222}, 0, {}, {0, 0, 0}},
      {"CallInfo", Incoming(10, 1, ls::kConnected, 8),
       {"Connected... - Bob [5551234] - Line 2001", "Connected... - Ann [5550001] - Line 2001", "2002 - Idle"},
       {237, 237, 222}, 1}}},
    {"late call states do not move a call back",
     kOneLine,
     -1,
     0,
     {{"CallState", Outgoing(10, 1, ls::kConnected), {"Connected... - Bob [5551234] - Line 2001"}, {237}, 0},
      {"CallState", Outgoing(10, 1, ls::kOffering), {"Connected... - Bob [5551234] - Line 2001"}, {237}, 0},
      {"CallState", Outgoing(10, 1, ls::kRingBack), {"Connected... - Bob [5551234] - Line 2001"}, {237}, 0},
      {"CallState", Outgoing(10, 1, ls::kDialTone), {"2001 Dial Tone... - Line 2001"}, {240}, 0},
      {"CallState", Outgoing(10, 1, ls::kRingBack), {"Ring back... - Bob [5551234] - Line 2001"}, {245}, 0},
      {"CallState", Outgoing(10, 1, ls::kDialTone), {"Ring back... - Bob [5551234] - Line 2001"}, {245}, 0}}},
    {"a monitor button's line is busy for every state but idle and is never selected",
     WithSpecial(kButtonMonitor),
     -1,
     0,
     {{"CallInfo", Incoming(30, 3, ls::kOffering), {"2001 - Idle", "Busy - Line 3001"}, {222, 433}, 0},
      {"CallInfo", Incoming(30, 3, ls::kOnHold), {"2001 - Idle", "Busy - Line 3001"}, {222, 433}, 0},
      {"CallInfo", Incoming(30, 3, ls::kIdle), {"2001 - Idle", "3001 - Idle"}, {222, 431}, 0}}},
    {"a watch button's line is idle on hold and in a conference, busy when it rings",
     WithSpecial(kButtonWatch),
     -1,
     0,
     {{"CallInfo", Incoming(30, 3, ls::kOnHold), {"2001 - Idle", "3001 - Idle"}, {222, 431}, 0},
      {"CallInfo", Incoming(30, 3, ls::kConferenced), {"2001 - Idle", "3001 - Idle"}, {222, 431}, 0},
      {"CallInfo", Incoming(30, 3, ls::kOffering), {"2001 - Idle", "Busy - Line 3001"}, {222, 433}, 0}}},
    {"an ignored button's line stays idle, and no free line is chosen there",
     WithSpecial(kButtonCallHandling, true),
     -1,
     1,
     {{"CallInfo", Incoming(10, 1, ls::kConnected), {"2001 - Idle", "3001 - Idle"}, {435, 222}, 1}}},
    {"the auto-select button's line is chosen whenever no line is busy",
     kTwoButtons,
     2,
     1,
     {{"CallInfo", Incoming(10, 1, ls::kOffering), {"Ring In... - Ann [5550001] - Line 2001", "2002 - Idle"}, {}, 0},
      {"CallInfo", Incoming(10, 1, ls::kIdle), {"2001 - Idle", "2002 - Idle"}, {}, 1}}},
    {"the ringing line is chosen when the current call ends",
     kTwoButtons,
     -1,
     0,
     {{"CallInfo", Outgoing(10, 1, ls::kConnected), {"Connected... - Bob [5551234] - Line 2001", "2002 - Idle"}, {}, 0},
      {"CallInfo", Incoming(20, 2, ls::kOffering),
       {"Connected... - Bob [5551234] - Line 2001", "Ring In... - Ann [5550001] - Line 2001"}, {}, 0},
      {"CallInfo", Outgoing(10, 1, ls::kIdle), {"2001 - Idle", "Ring In... - Ann [5550001] - Line 2001"}, {}, 1,
       {{ID_ANSWER, {true, true, false}}}}}},
    {"an auto-select intercom button is never chosen",
     {LineOf(0, 2, 10, 1, "2001"), LineOf(1, 2, 20, 2, "2002", kButtonIntercom)},
     2,
     0,
     {}},
    {"a line busy elsewhere shows hang-up pressed but disabled",
     kOneLine,
     -1,
     0,
     {{"CallInfo", Flagged(Incoming(10, 1, ls::kBusy), false, true), {"Busy - Line 2001"}, {433}, 0,
       {{ID_HANGUP, {true, false, true}}}}}},
    {"a transferred call hides the Dial button while it rings back",
     kOneLine,
     -1,
     0,
     {{"CallInfo", Flagged(Outgoing(10, 1, ls::kRingBack), true, false), {"Ring back... - Bob [5551234] - Line 2001"},
       {245}, 0, {{ID_DIAL, kHiddenButton}, {ID_HANGUP, {true, true, true}}}}}},
    {"each call state's line text names the state, the party and the line", kOneLine, -1, 0,
     {{"CallInfo", Outgoing(10, 1, ls::kDialing), {"2001 Dialing... - Line 2001"}, {}, 0},
      {"CallInfo", Outgoing(10, 1, ls::kConferenced), {"Conference... - Bob [5551234] - Line 2001"}, {}, 0},
      {"CallInfo", Outgoing(10, 1, ls::kOnHoldPendTransfer), {"Transfer... - Bob [5551234] - Line 2001"}, {}, 0},
      {"CallInfo", Outgoing(10, 1, ls::kIdle), kOneIdle, {}, 0},
      {"CallInfo", Incoming(10, 1, ls::kOnHold, 8), {"On Hold... - Ann [5550001] - Line 2001"}, {}, 0},
      {"CallInfo", Incoming(10, 1, ls::kOnHoldPendConf, 8), {"Conference... - Ann [5550001] - Line 2001"}, {}, 0},
      {"CallInfo", Incoming(10, 1, ls::kBusy, 8), {"Busy... - Ann [2001] - Line 2001"}, {}, 0}}},
    // The phone's status and its lines' notices, each on a line with a call.
    {"a lower-case status and the notices of passing line trouble leave the call as it stands", kOneLine, -1, 0,
     {kBobTalks, Status("connected", kBobConnected), LineNotice("LINE_ERR_WRITE", kBobConnected),
      LineNotice("LINE_ERR_RESET", kBobConnected), LineNotice("LINE_ERR_DISCONNECT", kBobConnected),
      LineNotice("LINEDEVSTATE_OUTOFSERVICE", kBobConnected), LineNotice("LINE_SOMETHING", kBobConnected)}},
    {"a read error clears the lines, and only the status Connected queries them again", kOneLine, -1, 0,
     {kBobTalks, LineNotice("LINE_ERR_READ", kNoLines), Status("connected", kNoLines),
      Status("Connected", kOneIdle, true)}},
    {"a closed telephony session clears the lines, and a reinitialized line queries them again", kOneLine, -1, 0,
     {kBobTalks, LineNotice("LINE_CLOSE", kNoLines), LineNotice("LINEDEVSTATE_REINIT", kOneIdle, true)}},
    {"a phone in trouble clears the lines until it is connected again", kOneLine, -1, 0,
     {kBobTalks, Status("Disconnected", kNoLines), Status("Connected", kOneIdle, true),
      Status("OpenPlayerError", kNoLines)}},
    // Last: the session's road runs again, from the phone list to the line query.
    {"a new line device restarts the session, which finds the phone and its lines again", kOneLine, -1, 0,
     {kBobTalks, LineNotice("LINE_CREATE", kOneIdle, true)}},
};

// Each sequence starts from a fresh line query.
inline void RunFlow(ToolbarUnderTest& t, const Flow& flow) {
  // The later expectations hold only for these lines, so a failed load ends the sequence here.
  ASSERT_TRUE(t.LoadLines(flow.lines, flow.autoSelect));
  EXPECT_EQ(t.Selected(), flow.selectedAfterLoad);
  int n = 0;
  for (const Step& step : flow.steps) {
    // Names the step, counted from 1, in each failure until the end of this turn of the loop.
    SCOPED_TRACE("step " + std::to_string(++n));
    if (step.notice.empty()) {
      ASSERT_TRUE(t.Publish(step.kind, step.call));
    } else {
      // Taken before the notice goes out; read afterwards, it could already include the query the
      // notice causes.
      const size_t queries = t.LineQueries();
      // A new query is answered with one reply for each line of the sequence, so that many have to
      // be handled before the entries are read; with 0 only the handling of the notice itself is
      // awaited.
      ASSERT_TRUE(t.PublishNotice(step.kind, step.notice, step.requery ? flow.lines.size() : 0));
      // Gives an unwanted query time to show up. Without the pause the count below could be read
      // before such a query was sent, and the check would pass wrongly. A wanted query has been
      // waited for already.
      if (!step.requery) t.Settle();
      // Exact in both directions: a notice that queries twice fails just as one that queries when
      // it should not.
      EXPECT_EQ(t.LineQueries(), queries + (step.requery ? 1 : 0));
    }
    EXPECT_EQ(t.Entries(), step.entries);
    // Without lines the user has no line to choose.
    if (step.entries == kNoLines) {
      // Checked in this direction only; a step that shows lines says nothing about whether the box
      // is enabled.
      EXPECT_FALSE(t.LineBoxEnabled());
    }
    if (!step.pictures.empty()) {
      EXPECT_EQ(t.Pictures(), step.pictures);
    }
    if (!step.indents.empty()) {
      EXPECT_EQ(t.Indents(), step.indents);
    }
    if (step.selected != -2) {
      EXPECT_EQ(t.Selected(), step.selected);
    }
    // Each button is asked for separately, and the message gives its command, as the compared
    // states do not tell which button they belong to.
    for (const auto& [command, state] : step.buttons) EXPECT_EQ(t.Button(command), state) << "button " << command;
    t.ExpectEntriesAndLinesAgree();
  }
}

}  // namespace toolbar_testing
