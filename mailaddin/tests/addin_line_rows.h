// What the add-in's line box shows of the toolbar's call sequences, and the call actions' requests as the agent
// receives them: the same rows for the add-in in the test's own process and for the registered add-in in the
// mail host.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "addincommon/PhoneLine.h"
#include "browsertoolbar/tests/line_rows.h"

namespace addin_testing {

namespace ls = line_state;

constexpr const char* kSecondLine = "      ";

// Where the add-in's items differ from the toolbar's entries: a line that is not its button's own shows six
// blanks first (step numbers from 1, item positions from 0).
struct SecondLineItems {
  const char* flow;
  std::map<int, std::vector<size_t>> itemsByStep;
};
inline const SecondLineItems kSecondLineItems[] = {
    {"a call on a DN moves its busy line behind the idle one, and back", {{1, {1}}, {2, {1}}}},
    {"a second call id on a busy line gets a copy of the line right behind it", {{2, {1}}, {3, {1}}}},
};

inline std::vector<std::string> AddinItems(const toolbar_testing::Flow& flow, int step,
                                           std::vector<std::string> entries) {
  for (const SecondLineItems& rows : kSecondLineItems) {
    if (std::string(rows.flow) != flow.name) continue;
    auto found = rows.itemsByStep.find(step);
    if (found == rows.itemsByStep.end()) continue;
    for (size_t item : found->second) entries[item] = kSecondLine + entries[item];
  }
  return entries;
}

// The toolbar's command ids to the add-in's buttons.
inline const std::map<uint32_t, std::u16string> kButtonTags = {{toolbar::ID_ANSWER, u"AnswerTag"},
                                                               {toolbar::ID_HANGUP, u"HangUpTag"},
                                                               {toolbar::ID_HOLD, u"HoldTag"},
                                                               {toolbar::ID_RESUME, u"ResumeTag"},
                                                               {toolbar::ID_DIAL, u"DialTag"}};

// Runs a call sequence of the toolbar's on an add-in under test (in the test's process or in the mail host): its
// line box after every step, with the add-in's item texts.
template <typename AddinUnderTest>
void RunAddinFlow(AddinUnderTest& t, callcontroller_testing::ScriptedController& cc, const toolbar_testing::Flow& flow) {
  ASSERT_TRUE(t.LoadLines(flow.lines, flow.autoSelect));
  EXPECT_EQ(t.Selected(), flow.selectedAfterLoad);
  t.ExpectListAndItemsAgree();
  int n = 0;
  for (const toolbar_testing::Step& step : flow.steps) {
    SCOPED_TRACE("step " + std::to_string(++n));
    if (step.notice.empty()) {
      ASSERT_TRUE(t.Publish(step.kind, step.call));
    } else {
      const size_t queries = cc.Requests("LineQuery").size();
      ASSERT_TRUE(t.PublishNotice(step.kind, step.notice, step.requery ? flow.lines.size() : 0));
      EXPECT_EQ(cc.Requests("LineQuery").size(), queries + (step.requery ? 1 : 0));
    }
    EXPECT_EQ(t.Items(), AddinItems(flow, n, step.entries));
    if (step.selected != -2) {
      EXPECT_EQ(t.Selected(), step.selected);
    }
    for (const auto& [command, state] : step.buttons) {
      const toolbar_testing::ButtonState shown = t.Button(command);
      EXPECT_EQ(shown.shown, state.shown) << "button " << command;
      if (state.shown) {
        EXPECT_EQ(shown.enabled, state.enabled) << "button " << command;
      }
    }
    t.ExpectListAndItemsAgree();
  }
}

// An action on line 10 of button 1 (call 7 on it unless idle, its item selected) with the dial box holding typed,
// and the request it sends. The support number is the settings' "555-0100".
enum How { kClick, kEnter, kEscape };
struct ActionCase {
  const char* name;
  int state;
  int function;
  const char* typed;
  How how;
  const char16_t* tag;  // the button clicked
  const char* kind;
  std::string text;
};

inline std::vector<ActionCase> ActionCases() {
  const std::string dial = "ViewClass=LineDial\r\nline_id=10\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\n";
  const std::string call = "line_id=10\r\ncall_id=7\r\nphone_id=SEP0001\r\n";
  const std::string hangup = "ViewClass=LineHangup\r\n" + call + "Type=EndCall\r\n";
  return {
      {"dial", ls::kIdle, kButtonCallHandling, "5551234", kClick, u"DialTag", "LineDial",
       dial + "Number=5551234\r\nCompany=\r\n"},
      {"letters are dialled as typed", ls::kIdle, kButtonCallHandling, "1a2", kClick, u"DialTag", "LineDial",
       dial + "Number=1a2\r\nCompany=\r\n"},
      {"a line break adds no key", ls::kIdle, kButtonCallHandling, "2001\r\nType=Group", kEnter, nullptr, "LineDial",
       dial + "Number=2001Type=Group\r\nCompany=\r\n"},
      {"an intercom line with an empty box", ls::kIdle, kButtonIntercom, "", kClick, u"DialTag", "LineDial",
       dial + "Number=\r\nCompany=\r\n"},
      {"answer a ringing call", ls::kOffering, kButtonCallHandling, "", kClick, u"AnswerTag", "LineAnswer",
       "ViewClass=LineAnswer\r\n" + call},
      {"the Answer button ends a connected call", ls::kConnected, kButtonCallHandling, "", kClick, u"AnswerTag",
       "LineHangup", hangup},
      {"hang up a held call", ls::kOnHold, kButtonCallHandling, "", kClick, u"HangUpTag", "LineHangup", hangup},
      {"hang up a ringing call", ls::kOffering, kButtonCallHandling, "", kClick, u"HangUpTag", "LineHangup", hangup},
      {"Escape hangs up a held call", ls::kOnHold, kButtonCallHandling, "", kEscape, nullptr, "LineHangup", hangup},
      {"hold", ls::kConnected, kButtonCallHandling, "", kClick, u"HoldTag", "LineHold", "ViewClass=LineHold\r\n" + call},
      {"resume", ls::kOnHold, kButtonCallHandling, "", kClick, u"ResumeTag", "LineUnhold",
       "ViewClass=LineUnhold\r\n" + call},
      {"the support number", ls::kIdle, kButtonCallHandling, "", kClick, u"ContactPhoneTag", "LineDial",
       dial + "Number=555-0100\r\nCompany=\r\n"},
  };
}

}  // namespace addin_testing
