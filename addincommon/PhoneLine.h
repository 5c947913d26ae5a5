// One line or call appearance of the user's desk phone, the phone buttons that stand for them, and what a line
// shows: its status text and its picture. Nothing here knows a window: the toolbar (and later the mail add-in)
// puts the results into its own line box.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "addincommon/Records.h"

// The call states as the call controller publishes them (one bit each).
namespace line_state {
constexpr int kIdle = 0x1;
constexpr int kOffering = 0x2;
constexpr int kAccepted = 0x4;
constexpr int kDialTone = 0x8;
constexpr int kDialing = 0x10;
constexpr int kRingBack = 0x20;
constexpr int kBusy = 0x40;
constexpr int kSpecialInfo = 0x80;
constexpr int kConnected = 0x100;
constexpr int kProceeding = 0x200;
constexpr int kOnHold = 0x400;
constexpr int kConferenced = 0x800;
constexpr int kOnHoldPendConf = 0x1000;
constexpr int kOnHoldPendTransfer = 0x2000;
constexpr int kDisconnected = 0x4000;
}  // namespace line_state

// The call direction of a record.
constexpr int kCallInbound = 1;
constexpr int kCallOutbound = 2;

// What a phone button does.
enum ButtonFunction : int {
  kButtonCallHandling = 0,
  kButtonMonitor = 1,
  kButtonIntercom = 2,
  kButtonWatch = 3,
  kButtonOverlay = 4,
  kButtonParkSlot = 5,
};
// Monitor, intercom and watch buttons: dialled without a number, never chosen as a free line.
inline bool IsSpecialDN(int function) {
  return function == kButtonMonitor || function == kButtonIntercom || function == kButtonWatch;
}
// Null: false; otherwise every character a decimal digit (the empty text too).
inline bool IsAllDigits(const char* text) {
  if (!text) return false;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

inline bool IsMonitorOrWatch(int function) { return function == kButtonMonitor || function == kButtonWatch; }

class PhoneLine : public CallInfoRecord {
 public:
  PhoneLine() = default;
  virtual ~PhoneLine() = default;
  // The line's identity on the call controller.
  virtual bool SameLine(const LineRecord& other) const {
    return lineId == other.lineId && addressId == other.addressId;
  }
  // The line part: line id, address id, name, phone, shared-elsewhere flag and button.
  void TakeLinePart(const LineRecord& record) { static_cast<LineRecord&>(*this) = record; }
  // The call part: everything of a call record but its line part.
  void TakeCallPart(const CallInfoRecord& record) {
    const LineRecord keep = *this;
    static_cast<CallInfoRecord&>(*this) = record;
    static_cast<LineRecord&>(*this) = keep;
  }
  // The other party's name: the called party of an outbound call, else the caller.
  std::string& OtherPartyName() { return callDirection == kCallOutbound ? calledName : callerName; }

  int m_nItemIndex = -1;  // its entry in the line box; -1: none
  bool m_bHasContact = false;
  bool m_bNameFromContact = false;
  ContactInfo m_Contact;
  // The other party's name and company as the call requests send them; nothing of the toolbar sets them.
  std::string m_strName, m_strCompany;
};

// Both parts and the contact; no entry and neither flag.
std::unique_ptr<PhoneLine> CopyPhoneLine(const PhoneLine& line);

// A phone button and the line that stands for it in the line box (not owned).
struct PhoneButton : PhoneButtonRecord {
  PhoneButton() = default;
  explicit PhoneButton(const PhoneButtonRecord& record) : PhoneButtonRecord(record) {}
  PhoneLine* assignedLine = nullptr;
};

// The button's forward target: the first of forward all, busy, no answer that is set; its word id and the
// word's default text. False without one.
struct ForwardTarget {
  uint32_t wordId = 0;
  const char16_t* word = u"";
  std::string number;
};
bool FindForwardTarget(const PhoneButtonRecord& button, ForwardTarget& target);

// A localized word by its string id, with its English default.
using WordSource = std::function<std::u16string(uint32_t id, const char16_t* fallback)>;

// The status text of a line's call record; button is the line's button (may be none).
std::u16string PhoneStatusDescription(const CallInfoRecord& record, const PhoneButtonRecord* button,
                                      const WordSource& words);

// The pictures of the line box.
enum class LineImage {
  kNone,
  kBusy,
  kConnected,
  kDialing,
  kOnHold,
  kIdle,
  kRingIn,
  kRingBack,
  kTransferPending,
  kConferencePending,
  kConference,
  kIntercom,
  kMonitoredIdle,
  kMonitoredBusy,
  kIgnored,
  kForwarded,
};
LineImage PhoneStatusImage(const CallInfoRecord& record, const PhoneButtonRecord* button);
// The picture's resource: an icon, or a bitmap with a mask; 0 for none.
uint32_t LineImageResource(LineImage image);
