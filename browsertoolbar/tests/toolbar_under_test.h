// The toolbar under test as the line and call tables see it, whichever way it runs (sited in the test's own
// window, or as the registered module in the browser host): the scripted call controller answers its line query
// and publishes on the phone's event; the tables read back the line box, the call buttons and the balloons.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "testing/callcontroller/ScriptedController.h"

namespace toolbar_testing {

constexpr const char* kPhone = "SEP0001";

// One line of the phone as the agent reports it; the button's function and label as given.
inline callcontroller_testing::LineAnswer LineOf(int index, int count, int lineId, int buttonId,
                                                 const std::string& name, int function = 0) {
  callcontroller_testing::LineAnswer answer = callcontroller_testing::Button(index, count, kPhone);
  answer.Set("LineID", std::to_string(lineId))
      .Set("ButtonID", std::to_string(buttonId))
      .Set("Name", name)
      .Set("ButtonFunction", std::to_string(function))
      .Set("ButtonLabel", "")
      .Set("AutoSelectButton", "-1");
  return answer;
}

// A call on a line of the phone.
inline callcontroller_testing::Call CallOn(int lineId, int buttonId, int state, int callId = 7) {
  callcontroller_testing::Call call;
  call.phone = kPhone;
  call.lineId = lineId;
  call.buttonId = buttonId;
  call.state = state;
  call.callId = callId;
  return call;
}

// What a call button shows.
struct ButtonState {
  bool shown = false, enabled = false, pressed = false;
  // A hidden button is hidden, whatever else it keeps.
  bool operator==(const ButtonState& o) const {
    return shown == o.shown && (!shown || (enabled == o.enabled && pressed == o.pressed));
  }
};
inline std::ostream& operator<<(std::ostream& out, const ButtonState& b) {
  return out << (b.shown ? "shown" : "hidden") << (b.enabled ? ",enabled" : ",disabled")
             << (b.pressed ? ",pressed" : "");
}

// A balloon shown now; its parent is "toolbar" (the toolbar's own top window), "other" (the window of another
// program that was active) or what else it is.
struct ShownBalloon {
  std::string text, title, parent;
};

// What the user does: a button's command, or with menuItem the item chosen from the button's drop-down menu.
struct Action {
  uint32_t command = 0;
  uint32_t menuItem = 0;
};

class ToolbarUnderTest {
 public:
  virtual ~ToolbarUnderTest() = default;
  // The agent's answers to a fresh line query of the phone; true once the toolbar handled every answer.
  virtual bool LoadLines(std::vector<callcontroller_testing::LineAnswer> answers, int autoSelectButton = -1) = 0;
  // Publishes "CallInfo" or "CallState" on the phone's event; true once the toolbar handled it.
  virtual bool Publish(const std::string& kind, const callcontroller_testing::Call& call) = 0;
  // Publishes a notice of the phone ("PhoneStatus" or "LineNotification") on its event; true once the toolbar
  // handled it and, with replies above 0, that many replies of the line query it then sent.
  virtual bool PublishNotice(const std::string& kind, const std::string& text, size_t replies) = 0;
  virtual std::vector<std::string> Entries() = 0;
  // The pictures of the entries by their resources (0: none).
  virtual std::vector<uint32_t> Pictures() = 0;
  virtual std::vector<int> Indents() = 0;
  virtual int Selected() = 0;
  virtual bool LineBoxEnabled() = 0;
  virtual ButtonState Button(uint32_t command) = 0;
  virtual std::vector<ShownBalloon> ShownBalloons() = 0;
  virtual void CloseBalloons() = 0;
  // Waits (bounded) until the toolbar's log holds the text.
  virtual bool Logged(const std::string& text) = 0;
  // How often the toolbar's log holds the text so far.
  virtual size_t LoggedTimes(const std::string& text) = 0;

  virtual callcontroller_testing::ScriptedController& Controller() = 0;
  // The line queries this toolbar sent, as the agent recorded them (another client's are not its own).
  virtual size_t LineQueries() = 0;
  virtual void Act(const Action& action) = 0;
  // The dial box's text as a program sets it (no notice); more than the dial box lets a user type.
  virtual void Type(const std::string& text) = 0;
  virtual void TypeTooLong() = 0;
  virtual std::string DialBoxText() = 0;
  // Chooses the line box's entry (-1: none chosen).
  virtual void SelectEntry(int entry) = 0;
  // The window of another program becomes the active one.
  virtual void MakeOtherWindowActive() = 0;
  // Lets what is under way pass, for a check that nothing follows.
  virtual void Settle() = 0;
  // What only a toolbar in the test's own process shows: its count of phone lines (-1: not seen), and that
  // every entry's line knows its entry.
  virtual int LineCount() { return -1; }
  virtual void ExpectEntriesAndLinesAgree() {}
};

}  // namespace toolbar_testing
