/*
 * Turns the user's call commands into requests to the call controller. Each action asks the host
 * for the controller and the selected line, tests what it needs, and sends a text built by
 * call_payloads, or stops with a balloon, a log line or nothing. Answer, Hangup, Hold and Resume
 * share these first steps through CallOn, Dial has its own, and Request is driven by a
 * LineRequest. The class keeps no call state of its own, only references to the host and the
 * rules, so both must outlive it.
 */
#include "addincommon/CallActions.h"

#include "addincommon/AddinLog.h"
#include "addincommon/CallPayloads.h"
#include "addincommon/HubSession.h"

namespace call_actions {

using namespace line_state;

ISIPoraUserAgent* CallActions::CallController() { return host_.Agent(hub_parties::kCallController); }

void CallActions::Dial(const std::string& number) {
  // The rule's text is itself the format here, with the number as its argument, while CallOn
  // passes its entry lines through "%s".
  if (rules_.dialEntry) LogDebug(rules_.dialEntry, number.c_str());
  if (rules_.dialGuard && !host_.MayAct(rules_.dialGuard)) return;
  ISIPoraUserAgent* controller = CallController();
  if (!controller) return;
  Selection selection = host_.Selected();
  if (!selection.selected) return Show(Action::Dial, Failure::NoLine, texts::kDialNoLine);
  if (!selection.line) {
    if (rules_.dialMissingLine) LogError(rules_.dialMissingLine, selection.index);
    return;
  }
  if (rules_.dialNumberLine) LogDebug(rules_.dialNumberLine, number.c_str());
  const PhoneLine* line = selection.line;
  const bool numberEmpty = number.empty();
  const PhoneButtonRecord* button = host_.Button(line->buttonId);
  const bool special = button && IsSpecialDN(button->buttonFunction);
  const bool ignored = button && button->ignored;
  // An empty number is allowed on a special DN only, where it means auto-dial.
  if (numberEmpty && !special) return Show(Action::Dial, Failure::NoNumber, texts::kDialNoNumber);
  // The call controller would dial only a part of a longer number.
  const std::string dialled = numberEmpty ? std::string() : host_.Transform(number);
  if (LongerThanDialled(dialled)) return Show(Action::Dial, Failure::NumberTooLong, texts::kDialNumberTooLong);
  // The selected line cannot be used when it is busy, when its button is ignored, or when a number
  // was entered on a special DN. With "1234" on an idle special DN, the selection therefore moves.
  if (line->callState != kIdle || (!numberEmpty && special) || ignored) host_.SelectFirstIdleLine();
  // SelectFirstIdleLine reports no result, so the selection is read again; the earlier pointer may
  // still be the rejected line.
  line = host_.Selected().line;
  if (!line || line->callState != kIdle) {
    LogWarn("DialNumber - no idle line available");
    return;
  }
  const bool autoDial = special && numberEmpty;
  const bool withoutNumber = autoDial && rules_.autoDialOmitsNumber;
  if (withoutNumber) {
    LogInfo("DialNumber - special DN - Button function:%d - using AutoDial - no number needed",
            button ? button->buttonFunction : -1);
  }
  host_.Send(call_payloads::LineDial(*line, dialled, !withoutNumber), controller);
  // The host gets the number as entered, not the transformed one that was sent.
  host_.Dialled(number);
}

// The connection is tested before the selection, so a disconnected user sees no balloon about
// lines. A non-null result also means that controller is set, which is why callers test the line
// alone.
PhoneLine* CallActions::CallOn(const char* entry, Action action, const BalloonText* noLine, const char* missingLine,
                               ISIPoraUserAgent*& controller) {
  if (entry) LogDebug("%s", entry);
  controller = CallController();
  if (!controller) return nullptr;
  const Selection selection = host_.Selected();
  if (!selection.selected) {
    if (noLine) Show(action, Failure::NoLine, *noLine);
    return nullptr;
  }
  if (!selection.line && missingLine) LogError("%s", missingLine);
  return selection.line;
}

void CallActions::Answer() {
  ISIPoraUserAgent* controller = nullptr;
  const PhoneLine* line = CallOn(rules_.answerEntry, Action::Answer, &texts::kAnswerNoLine, nullptr, controller);
  if (!line) return;
  if (line->callState != kOffering) return Show(Action::Answer, Failure::WrongState, texts::kAnswerNotRinging);
  host_.Send(call_payloads::LineAnswer(*line), controller);
}

// No balloon text is passed to CallOn, so a missing selection ends the action silently.
void CallActions::Hangup() {
  ISIPoraUserAgent* controller = nullptr;
  const PhoneLine* line = CallOn(rules_.hangupEntry, Action::Hangup, nullptr, rules_.hangupMissingLine, controller);
  if (!line) return;
  const int state = line->callState;
  if (rules_.hangupRefusesRingingOrHeld && (state == kOffering || state == kOnHold)) {
    return Show(Action::Hangup, Failure::WrongState, texts::kHangupWrongState);
  }
  host_.Send(call_payloads::LineHangup(*line), controller);
}

void CallActions::Hold() {
  ISIPoraUserAgent* controller = nullptr;
  const PhoneLine* line = CallOn(rules_.holdEntry, Action::Hold, &texts::kHoldNoLine, nullptr, controller);
  if (!line) return;
  const int state = line->callState;
  // The text is the same as without a selection, but the failure kind differs, so the host can
  // tell the two apart.
  if (state != kConnected && state != kConferenced) return Show(Action::Hold, Failure::WrongState, texts::kHoldNoLine);
  host_.Send(call_payloads::LineHold(*line), controller);
}

// The line's state is not tested here: the request goes out for whatever line is selected.
void CallActions::Resume() {
  ISIPoraUserAgent* controller = nullptr;
  const PhoneLine* line = CallOn(rules_.resumeEntry, Action::Resume, &texts::kResumeNoLine, nullptr, controller);
  if (line) host_.Send(call_payloads::LineUnhold(*line), controller);
}

void CallActions::Request(const LineRequest& request) {
  if (request.entry) LogDebug("%s", request.entry);
  if (!host_.MayAct(request.guard)) return;
  ISIPoraUserAgent* controller = CallController();
  if (request.connectionChecked && !controller) return;
  const std::string number = host_.DialBoxNumber();
  if (request.noNumber && number.empty()) return Show(request.action, Failure::NoNumber, *request.noNumber);
  const Selection selection = host_.Selected();
  // A null line covers both cases, no selection and a selected position without a line.
  if (!selection.line) return Show(request.action, Failure::NoLine, request.noLine);
  const std::string sent = request.transform && !number.empty() ? host_.Transform(number) : number;
  host_.Send(request.text(*selection.line, sent), controller);
  // Reached only after the send; the early returns above leave the number in the dial box for
  // another try.
  host_.ClearDialBox();
}

}  // namespace call_actions
