// The call actions both add-ins offer on the selected line: dial, answer, hang up, hold and resume, and the frame
// the toolbar's further actions run in (guard, connection check, the dial box's number, the selected line, the
// balloon of what is missing, the request, the cleared dial box). One implementation; what differs between the
// browser toolbar and the mail add-in is lent by the host (CallActionHost) or written in its CallActionRules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "addincommon/PhoneLine.h"
#include "common/DialledNumber.h"
#include "ipc/src/ISIPora.h"

namespace call_actions {

enum class Action {
  Dial, Answer, Hangup, Hold, Resume, Park, SetupConference, CompleteConference, Pickup, GroupPickup, SetupTransfer,
  CompleteTransfer, Forward,
};

// What a failed precondition's balloon is about.
enum class Failure { NoLine, NoNumber, NumberTooLong, WrongState };

// A balloon's text and title by string id, with the text's default (every title's default is empty).
struct BalloonText {
  uint32_t textId;
  const char16_t* text;
  uint32_t titleId;
};

struct Balloon {
  Action action;
  Failure failure;
  BalloonText text;
};

// The balloon texts of the actions.
namespace texts {
constexpr BalloonText kDialNoLine{20806, u"Please select a line used to make call", 20807};
constexpr BalloonText kDialNoNumber{20804, u"Please enter a number to Dial", 20805};
constexpr BalloonText kDialNumberTooLong{20846, kNumberTooLongText, 20847};
constexpr BalloonText kParkNoLine{20802, u"Please select a line to be Parked", 20803};
constexpr BalloonText kConferenceNoNumber{20808, u"Please enter a number for setting up Conference.", 20809};
constexpr BalloonText kConferenceNoLine{20810, u"Please select a line used for setting up Conference", 20811};
constexpr BalloonText kCompleteConferenceNoLine{20812, u"Please select a line used for completing Conference", 20813};
constexpr BalloonText kPickupNoLine{20814, u"Please select a line used for Pick up", 20815};
constexpr BalloonText kGroupPickupNoLine{20818, u"Please select a line used for Group Pick Up", 20819};
constexpr BalloonText kTransferNoNumber{20820, u"Please enter a number to Transfer.", 20821};
constexpr BalloonText kTransferNoLine{20822, u"Please select a line used for Transfering", 20823};
constexpr BalloonText kCompleteTransferNoLine{20824, u"Please select a line used for completing Transfer", 20825};
constexpr BalloonText kForwardNoNumber{20826, u"Please enter a number to Forward", 20827};
constexpr BalloonText kForwardNoLine{20828, u"Please select a line used for Forwarding", 20829};
constexpr BalloonText kAnswerNotRinging{20830, u"Please select a ringing line to Answer", 20831};
constexpr BalloonText kAnswerNoLine{20832, u"Please select a connected line to Answer", 20833};
constexpr BalloonText kHangupWrongState{20834, u"Can't hang up an Offering or OnHold call", 20835};
constexpr BalloonText kResumeNoLine{20836, u"Please select an OnHold line to Resume", 20837};
constexpr BalloonText kHoldNoLine{20838, u"Please select a connected line to Hold", 20839};
constexpr BalloonText kHangupNoLine{20844, u"Please select a line to Hang Up", 20845};
}  // namespace texts

// The line box's selection: whether an entry is selected, its position (from 0) and the line it stands for
// (null when the position holds none).
struct Selection {
  bool selected = false;
  int index = -1;
  PhoneLine* line = nullptr;
};

// What the host lends the actions.
class CallActionHost {
 public:
  virtual ~CallActionHost() = default;
  // The host may act: false stops the action (the toolbar's closing guard writes its line with the name).
  virtual bool MayAct(const char* name) = 0;
  // The named party while connected to the hub; null otherwise.
  virtual ISIPoraUserAgent* Agent(const char* name) = 0;
  virtual void Send(const std::string& text, ISIPoraUserAgent* target) = 0;
  virtual Selection Selected() = 0;
  virtual const PhoneButtonRecord* Button(int buttonId) = 0;
  // Selects the first idle line that is no special DN.
  virtual void SelectFirstIdleLine() = 0;
  // Shows the balloon where the host shows that kind, with its icon, and moves the focus as the host does after it.
  virtual void ShowBalloon(const Balloon& balloon) = 0;
  // The number as the call controller gets it.
  virtual std::string Transform(const std::string& number) = 0;
  // The dial box's number for the actions that read it.
  virtual std::string DialBoxNumber() = 0;
  virtual void ClearDialBox() = 0;
  // A dial went out.
  virtual void Dialled(const std::string& number) = 0;
};

// What differs in the actions' own steps.
struct CallActionRules {
  // The DEBUG lines written first (null: none); dialEntry takes the number.
  const char* dialEntry = nullptr;
  const char* answerEntry = nullptr;
  const char* hangupEntry = nullptr;
  const char* holdEntry = nullptr;
  const char* resumeEntry = nullptr;
  // The guard's name of a dial (null: a dial is not guarded).
  const char* dialGuard = nullptr;
  // The DEBUG line with the number once the dial found its line (null: none).
  const char* dialNumberLine = nullptr;
  // The ERROR lines for a selected position that holds no line (null: none); the dial's takes the position.
  const char* dialMissingLine = nullptr;
  const char* hangupMissingLine = nullptr;
  // An auto-dial of a special DN leaves the Number line out and says so; otherwise Number goes out empty.
  bool autoDialOmitsNumber = true;
  // A ringing or held call is not hung up.
  bool hangupRefusesRingingOrHeld = true;
};

// One further action of the toolbar on the selected line.
struct LineRequest {
  Action action;
  const char* entry;   // the DEBUG line written first
  const char* guard;   // the guard's name
  // Without the hub the request is not made; false: the send itself fails and says so.
  bool connectionChecked = true;
  // The dial box must hold a number, tested before the line (null: none is needed).
  const BalloonText* noNumber = nullptr;
  BalloonText noLine;
  // The request's text for the line and the dial box's number (transformed unless empty).
  std::function<std::string(const PhoneLine& line, const std::string& number)> text;
  // The empty number is passed on untransformed; false: the number as the dial box has it.
  bool transform = true;
};

class CallActions {
 public:
  CallActions(CallActionHost& host, const CallActionRules& rules) : host_(host), rules_(rules) {}

  void Dial(const std::string& number);
  void Answer();
  void Hangup();
  void Hold();
  void Resume();
  void Request(const LineRequest& request);

 private:
  ISIPoraUserAgent* CallController();
  // The entry line, the call controller and the selected line: null when not connected, without a selection
  // (after the noLine balloon, when given) or when the selected position holds no line (after missingLine).
  PhoneLine* CallOn(const char* entry, Action action, const BalloonText* noLine, const char* missingLine,
                    ISIPoraUserAgent*& controller);
  void Show(Action action, Failure failure, const BalloonText& text) { host_.ShowBalloon({action, failure, text}); }

  CallActionHost& host_;
  const CallActionRules& rules_;
};

}  // namespace call_actions
