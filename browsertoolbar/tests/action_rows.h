// The rows of the call actions, and how a row runs on a toolbar under test: each action as its button's (or its
// drop-down menu item's) command, the request the call controller then gets in its key order, the balloon of a
// missing line, number or wrong state with its parent, and the line chosen for dialling. The same rows for a
// toolbar sited in the test's own window and for the registered module in the browser host.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addincommon/PhoneLine.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_under_test.h"

namespace toolbar_testing {

using namespace toolbar;
namespace ls = line_state;

// The line 10 of button 1 (and the line 20 of button 2) in a state, with call 7.
inline void LinesIn(ToolbarUnderTest& t, int state, int function = kButtonCallHandling, bool second = false) {
  std::vector<callcontroller_testing::LineAnswer> lines = {LineOf(0, second ? 2 : 1, 10, 1, "2001", function)};
  if (second) lines.push_back(LineOf(1, 2, 20, 2, "2002"));
  ASSERT_TRUE(t.LoadLines(lines));
  if (state != ls::kIdle) {
    ASSERT_TRUE(t.Publish("CallInfo", CallOn(10, 1, state)));
  }
}

inline const std::string kLineKeys = "line_id=10\r\naddress_id=0\r\nphone_id=SEP0001\r\n";

// An action, its request's kind and text, and whether the dial box is cleared.
struct PayloadCase {
  const char* name;
  int state;
  const char* typed;
  Action act;
  const char* kind;
  std::string text;
  bool clears;
};

inline const std::vector<PayloadCase>& PayloadCases() {
  const std::string& line = kLineKeys;
  static const std::vector<PayloadCase> cases = {
    {"dial", ls::kIdle, "5551234", {CMD_DIAL}, "LineDial",
     "ViewClass=LineDial\r\n" + line + "Name=\r\nNumber=5551234\r\nCompany=\r\n", true},
    {"dial drops every letter", ls::kIdle, "1a2", {CMD_DIAL}, "LineDial",
     "ViewClass=LineDial\r\n" + line + "Name=\r\nNumber=12\r\nCompany=\r\n", true},
    {"answer", ls::kOffering, "", {CMD_ANSWER}, "LineAnswer",
     "ViewClass=LineAnswer\r\nline_id=10\r\ncall_id=7\r\nphone_id=SEP0001\r\n", false},
    {"hang up", ls::kConnected, "99", {CMD_HANGUP}, "LineHangup",
     "ViewClass=LineHangup\r\nline_id=10\r\ncall_id=7\r\nphone_id=SEP0001\r\nType=EndCall\r\n", false},
    {"hold", ls::kConnected, "", {CMD_HOLD}, "LineHold",
     "ViewClass=LineHold\r\nline_id=10\r\ncall_id=7\r\nphone_id=SEP0001\r\n", false},
    {"resume", ls::kOnHold, "", {CMD_RESUME}, "LineUnhold",
     "ViewClass=LineUnhold\r\nline_id=10\r\ncall_id=7\r\nphone_id=SEP0001\r\n", false},
    {"do not disturb on an idle line", ls::kIdle, "", {CMD_PARK, ID_CALL_DND}, "LineDevSpecificDND",
     "ViewClass=LineDevSpecificDND\r\nPhoneID=SEP0001\r\nLineID=1\r\nCallID=0\r\n", false},
    {"do not disturb on a call", ls::kConnected, "", {CMD_PARK, ID_CALL_DND}, "LineDevSpecificDND",
     "ViewClass=LineDevSpecificDND\r\nPhoneID=SEP0001\r\nLineID=10\r\nCallID=7\r\n", false},
    {"park without a number", ls::kConnected, "", {CMD_PARK}, "LinePark",
     "ViewClass=LinePark\r\nline_id=10\r\naddress_id=0\r\ncall_id=7\r\nphone_id=SEP0001\r\nName=\r\nCompany=\r\n",
     true},
    {"park at a number", ls::kConnected, "777", {CMD_PARK}, "LinePark",
     "ViewClass=LinePark\r\nline_id=10\r\naddress_id=0\r\ncall_id=7\r\nphone_id=SEP0001\r\nName=\r\nNumber=777\r\n"
     "Company=\r\n",
     true},
    {"set up a conference", ls::kConnected, "5550002", {CMD_SETUP_CONFERENCE},
     "LineSetupConference",
     "ViewClass=LineSetupConference\r\n" + line + "call_id=7\r\nName=\r\nNumber=5550002\r\nCompany=\r\n", true},
    {"complete a conference", ls::kConnected, "", {CMD_COMPLETE_CONFERENCE},
     "LineCompleteConference",
     "ViewClass=LineCompleteConference\r\n" + line + "Name=\r\ncall_id=7\r\nNumber=\r\nCompany=\r\n", true},
    {"pick up any call", ls::kIdle, "", {CMD_PICKUP}, "LinePickup",
     "ViewClass=LinePickup\r\n" + line + "Type=Directed\r\nNumber=*\r\n", true},
    {"pick up a number's call", ls::kIdle, "2005", {CMD_PICKUP}, "LinePickup",
     "ViewClass=LinePickup\r\n" + line + "Type=Directed\r\nNumber=2005\r\n", true},
    {"group pick-up", ls::kIdle, "", {CMD_GROUP_PICKUP}, "LinePickup",
     "ViewClass=LinePickup\r\n" + line + "Type=Group\r\nNumber=\r\n", true},
    {"set up a transfer", ls::kConnected, "5550003", {CMD_SETUP_TRANSFER}, "LineSetupTransfer",
     "ViewClass=LineSetupTransfer\r\n" + line + "call_id=7\r\nName=\r\nNumber=5550003\r\nCompany=\r\n", true},
    {"complete a transfer", ls::kConnected, "", {CMD_COMPLETE_TRANSFER}, "LineCompleteTransfer",
     "ViewClass=LineCompleteTransfer\r\n" + line + "Name=\r\nNumber=\r\nCompany=\r\n", true},
    {"forward", ls::kIdle, "5550004", {CMD_FORWARD}, "LineForward",
     "ViewClass=LineForward\r\n" + line + "Number=5550004\r\n", true},
    {"cancel forwarding, whatever the dial box holds", ls::kIdle, "5550004", {CMD_CANCEL_FORWARD},
     "LineForward", "ViewClass=LineForward\r\n" + line, true},
  };
  return cases;
}

inline void RunPayloadCase(ToolbarUnderTest& t, const PayloadCase& c) {
  callcontroller_testing::ScriptedController& cc = t.Controller();
  LinesIn(t, c.state);
  t.Type(c.typed);
  const size_t before = cc.Requests(c.kind).size();
  t.Act(c.act);
  ASSERT_TRUE(cc.WaitRequests(c.kind, before + 1));
  EXPECT_EQ(cc.Requests(c.kind).back().Text(), c.text);
  EXPECT_EQ(t.DialBoxText(), c.clears ? "" : c.typed);
}

// An action without a line, a number or in the wrong state: its balloon (null: none), whose parent is the active
// window for a wrong state, the toolbar's window else; nothing is sent.
enum Selection { kNoLine, kLine };
struct PreconditionCase {
  const char* name;
  Selection selection;
  int state;
  const char* typed;  // null: more than the dial box lets a user type
  Action act;
  const char* balloon;
  uint32_t textId;  // the balloon text's string id; its title's is the next one
  bool wrongState;
};

inline const PreconditionCase kPreconditionCases[] = {
    {"dial without a line", kNoLine, ls::kIdle, "5551234", {CMD_DIAL},
     "Please select a line used to make call", 20806, false},
    {"dial without a number", kLine, ls::kIdle, "", {CMD_DIAL},
     "Please enter a number to Dial", 20804, false},
    {"dial more than the dial box holds", kLine, ls::kIdle, nullptr,
     {CMD_DIAL}, "Please enter a number to Dial", 20804, false},
    {"park", kNoLine, ls::kIdle, "", {CMD_PARK}, "Please select a line to be Parked", 20802, false},
    {"conference without a number", kNoLine, ls::kIdle, "", {CMD_SETUP_CONFERENCE},
     "Please enter a number for setting up Conference.", 20808, false},
    {"conference without a line", kNoLine, ls::kIdle, "5", {CMD_SETUP_CONFERENCE},
     "Please select a line used for setting up Conference", 20810, false},
    {"complete a conference", kNoLine, ls::kIdle, "", {CMD_COMPLETE_CONFERENCE},
     "Please select a line used for completing Conference", 20812, false},
    {"pick up", kNoLine, ls::kIdle, "", {CMD_PICKUP}, "Please select a line used for Pick up", 20814,
     false},
    {"group pick-up", kNoLine, ls::kIdle, "", {CMD_GROUP_PICKUP},
     "Please select a line used for Group Pick Up", 20818, false},
    {"transfer without a number", kNoLine, ls::kIdle, "", {CMD_SETUP_TRANSFER},
     "Please enter a number to Transfer.", 20820, false},
    {"transfer without a line", kNoLine, ls::kIdle, "5", {CMD_SETUP_TRANSFER},
     "Please select a line used for Transfering", 20822, false},
    {"complete a transfer", kNoLine, ls::kIdle, "", {CMD_COMPLETE_TRANSFER},
     "Please select a line used for completing Transfer", 20824, false},
    {"forward without a line", kNoLine, ls::kIdle, "5", {CMD_FORWARD},
     "Please select a line used for Forwarding", 20828, false},
    {"forward to no number", kLine, ls::kIdle, "", {CMD_FORWARD},
     "Please enter a number to Forward", 20826, false},
    {"answer without a line", kNoLine, ls::kIdle, "", {CMD_ANSWER},
     "Please select a connected line to Answer", 20832, false},
    {"answer an idle line", kLine, ls::kIdle, "", {CMD_ANSWER},
     "Please select a ringing line to Answer", 20830, true},
    {"hang up a ringing line", kLine, ls::kOffering, "", {CMD_HANGUP},
     "Can't hang up an Offering or OnHold call", 20834, true},
    {"hang up a held line", kLine, ls::kOnHold, "", {CMD_HANGUP},
     "Can't hang up an Offering or OnHold call", 20834, true},
    {"resume without a line", kNoLine, ls::kIdle, "", {CMD_RESUME},
     "Please select an OnHold line to Resume", 20836, false},
    {"hold without a line", kNoLine, ls::kIdle, "", {CMD_HOLD},
     "Please select a connected line to Hold", 20838, false},
    {"hold a ringing line", kLine, ls::kOffering, "", {CMD_HOLD},
     "Please select a connected line to Hold", 20838, true},
    {"hang up without a line", kNoLine, ls::kIdle, "", {CMD_HANGUP}, nullptr, 0, false},
    {"do not disturb without a line", kNoLine, ls::kIdle, "", {CMD_PARK, ID_CALL_DND}, nullptr, 0,
     false},
};

// A string id as the test language's text of it.
inline std::string BracketedId(uint32_t id) { return "[" + std::to_string(id) + "]"; }

// Another window is active while the action runs. With textsById the language's text of a string id reads as the
// id in brackets.
inline void RunPreconditionCase(ToolbarUnderTest& t, const PreconditionCase& c, bool textsById = false) {
  callcontroller_testing::ScriptedController& cc = t.Controller();
  t.CloseBalloons();
  LinesIn(t, c.state);
  if (c.selection == kNoLine) t.SelectEntry(-1);
  if (c.typed) t.Type(c.typed);
  else t.TypeTooLong();
  const size_t before = cc.Requests().size();
  t.MakeOtherWindowActive();
  t.Act(c.act);
  std::vector<ShownBalloon> shown = t.ShownBalloons();
  if (c.balloon) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, textsById ? BracketedId(c.textId) : c.balloon);
    EXPECT_EQ(shown[0].title, textsById ? BracketedId(c.textId + 1) : "");
    EXPECT_EQ(shown[0].parent, c.wrongState ? "other" : "toolbar");
  } else {
    EXPECT_TRUE(shown.empty());
  }
  t.Settle();
  EXPECT_EQ(cc.Requests().size(), before) << "nothing sent";
}

// Dialling on a line: the request sent (null: none), the line chosen then and a line of the toolbar's log.
struct DialCase {
  const char* name;
  int state;
  int function;
  bool second;
  const char* typed;
  const char* sent;  // null: nothing
  int selected;
  const char* logged = nullptr;
};

inline const DialCase kDialCases[] = {
    {"a connected line gives way to the first idle one", ls::kConnected, kButtonCallHandling, true, "5551234",
     "ViewClass=LineDial\r\nline_id=20\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\nNumber=5551234\r\nCompany=\r\n",
     1},
    {"without an idle line nothing is dialled", ls::kConnected, kButtonCallHandling, false, "5551234", nullptr, 0,
     "DialNumber - no idle line available"},
    {"an intercom line dials without a number", ls::kIdle, kButtonIntercom, false, "",
     "ViewClass=LineDial\r\nline_id=10\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\nCompany=\r\n", 0,
     "DialNumber - special DN - Button function:2 - using AutoDial - no number needed"},
    {"a number on a watch line goes to another idle line", ls::kIdle, kButtonWatch, true, "5551234",
     "ViewClass=LineDial\r\nline_id=20\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\nNumber=5551234\r\nCompany=\r\n",
     1},
};

inline void RunDialCase(ToolbarUnderTest& t, const DialCase& c) {
  callcontroller_testing::ScriptedController& cc = t.Controller();
  LinesIn(t, c.state, c.function, c.second);
  t.SelectEntry(0);
  t.Type(c.typed);
  const size_t before = cc.Requests("LineDial").size();
  t.Act({CMD_DIAL});
  if (c.sent) {
    ASSERT_TRUE(cc.WaitRequests("LineDial", before + 1));
    EXPECT_EQ(cc.Requests("LineDial").back().Text(), c.sent);
  } else {
    t.Settle();
    EXPECT_EQ(cc.Requests("LineDial").size(), before);
  }
  EXPECT_EQ(t.Selected(), c.selected);
  if (c.logged) {
    EXPECT_TRUE(t.Logged(c.logged));
  }
}

}  // namespace toolbar_testing
