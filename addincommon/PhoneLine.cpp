/*
 * Turns a call record, and the phone button that may stand for it, into the status text and the
 * picture of a line. The text is built piece by piece from the record's callState, with its words
 * taken from the caller's word source. The picture is chosen in two steps, first an enum value and
 * then its resource number. Text and picture both ask FindForwardTarget about an idle line, so
 * they agree on whether it is forwarded. Nothing is kept between calls.
 */
#include "addincommon/PhoneLine.h"

#include "platform/base/utf.h"

using namespace line_state;

// The assignment through the base carries every CallInfoRecord field, so a field added there is
// copied without a change here. A member added to PhoneLine itself needs its own line. The copy is
// a plain PhoneLine even when the source is a derived class.
std::unique_ptr<PhoneLine> CopyPhoneLine(const PhoneLine& line) {
  auto copy = std::make_unique<PhoneLine>();
  static_cast<CallInfoRecord&>(*copy) = line;
  copy->m_Contact = line.m_Contact;
  copy->m_strName = line.m_strName;
  copy->m_strCompany = line.m_strCompany;
  return copy;
}

// On false the target is left as it was, so read it only after true. With forwardBusy "200" and
// forwardNoAnswer "300" the result is 21417 and "200".
bool FindForwardTarget(const PhoneButtonRecord& button, ForwardTarget& target) {
  if (!button.forwardAll.empty()) {
    target = {21415, u"Forward All", button.forwardAll};
  } else if (!button.forwardBusy.empty()) {
    target = {21417, u"Forward Busy", button.forwardBusy};
  } else if (!button.forwardNoAnswer.empty()) {
    target = {21419, u"Forward No Answer", button.forwardNoAnswer};
  } else {
    return false;
  }
  return true;
}

namespace {

std::u16string W(const std::string& text) { return platform::Utf16FromUtf8(text); }

constexpr const char16_t* kLead = u"... - ";
constexpr const char16_t* kDash = u" - ";

// Each method appends to text_ and returns the object, so a chain reads in the order of the
// output. The record and the word source are held by reference and must outlive it.
class Description {
 public:
  Description(const CallInfoRecord& record, const WordSource& words) : r_(record), words_(words) {}
  Description& Word(uint32_t id, const char16_t* fallback) {
    // Calling an empty std::function throws, so without a word source the default word is used.
    text_ += words_ ? words_(id, fallback) : fallback;
    return *this;
  }
  Description& Add(const std::u16string& piece) {
    text_ += piece;
    return *this;
  }
  Description& Add(const std::string& piece) { return Add(W(piece)); }
  // Name "Ann" and number "100" give "Ann [100] - "; an empty name or number still leaves the
  // brackets.
  Description& Caller() { return Add(r_.callerName).Add(u" [").Add(r_.callerNumber).Add(u"] - "); }
  Description& Called() { return Add(r_.calledName).Add(u" [").Add(r_.calledNumber).Add(u"] - "); }
  Description& LineOf(const std::string& number) {
    // Callers pass an empty number on purpose to get the line's name instead.
    return Word(211, u"Line").Add(u" ").Add(number.empty() ? r_.lineName : number);
  }
  // The party and line of a call by its direction; nothing for an unknown one unless always is set.
  Description& Parties(bool always) {
    // On an inbound call the line is the called number and the other party the caller; outbound
    // swaps the two. With always set, direction 0 reads as outbound.
    if (r_.callDirection == kCallInbound) return Caller().LineOf(r_.calledNumber);
    if (always || r_.callDirection == kCallOutbound) return Called().LineOf(r_.callerNumber);
    return *this;
  }
  std::u16string Text() const { return text_; }

 private:
  const CallInfoRecord& r_;
  const WordSource& words_;
  std::u16string text_;
};

}  // namespace

std::u16string PhoneStatusDescription(const CallInfoRecord& r, const PhoneButtonRecord* button,
                                      const WordSource& words) {
  Description d(r, words);
  switch (r.callState) {
    case kIdle: {
      // The button's label goes before the line's name. An idle button labelled "Sales" with
      // forwardAll "300" reads "Sales - Forward All [300]".
      d.Add(button && !button->label.empty() ? button->label : r.lineName).Add(kDash);
      ForwardTarget forward;
      if (button && FindForwardTarget(*button, forward)) {
        d.Word(forward.wordId, forward.word).Add(u" [").Add(forward.number).Add(u"]");
      } else {
        d.Word(201, u"Idle");
      }
      break;
    }
    case kOffering:
      d.Word(202, u"Ring In").Add(kLead).Caller().LineOf(r.calledNumber);
      break;
    case kDialTone:
      d.Add(r.callerNumber).Add(u" ").Word(209, u"Dial Tone").Add(kLead).LineOf(std::string());
      break;
    case kDialing:
      d.Add(r.callerNumber).Add(u" ").Word(210, u"Dialing").Add(kLead).LineOf(std::string());
      break;
    case kRingBack:
      d.Word(203, u"Ring back").Add(kLead).Called().LineOf(r.callerNumber);
      break;
    case kBusy:
      d.Word(208, u"Busy");
      // The party is left out for a monitor or watch button and for a remoteMultiline line, which
      // read "Busy - Line Desk" when the line name is "Desk".
      if (!(button && IsMonitorOrWatch(button->buttonFunction)) && !r.remoteMultiline) {
        d.Add(kLead).Add(r.callerName).Add(u" [").Add(r.calledNumber).Add(u"]");
      }
      d.Add(kDash).LineOf(std::string());
      break;
    case kConnected:
      if (r.conferenced) d.Word(206, u"Conferenced");
      else d.Word(204, u"Connected");
      d.Add(kLead).Parties(true);
      break;
    case kOnHold:
      d.Word(207, u"On Hold").Add(kLead);
      if (r.callDirection == kCallInbound) d.Caller().LineOf(std::string());
      else if (r.callDirection == kCallOutbound) d.Called().LineOf(std::string());
      break;
    case kConferenced:
    case kOnHoldPendConf:
      d.Word(110, u"Conference").Add(kLead).Parties(false);
      break;
    case kOnHoldPendTransfer:
      d.Word(109, u"Transfer").Add(kLead).Called().LineOf(std::string());
      break;
    default:
      break;
  }
  return d.Text();
}

// The order of the button tests sets the priority: ignored wins in every call state, and an idle
// forwarded monitor button shows as forwarded, not as monitored. An intercom button that is not
// idle falls through to the picture of its call state.
LineImage PhoneStatusImage(const CallInfoRecord& r, const PhoneButtonRecord* button) {
  if (button) {
    ForwardTarget forward;
    if (button->ignored) return LineImage::kIgnored;
    if (r.callState == kIdle && FindForwardTarget(*button, forward)) return LineImage::kForwarded;
    if (IsMonitorOrWatch(button->buttonFunction)) {
      // Every state but kIdle counts as busy here, the initial -1 included.
      return r.callState == kIdle ? LineImage::kMonitoredIdle : LineImage::kMonitoredBusy;
    }
    if (button->buttonFunction == kButtonIntercom && r.callState == kIdle) return LineImage::kIntercom;
  }
  switch (r.callState) {
    case kIdle: return LineImage::kIdle;
    case kOffering: return LineImage::kRingIn;
    case kDialTone:
    case kDialing: return LineImage::kDialing;
    case kRingBack: return LineImage::kRingBack;
    case kBusy: return r.remoteMultiline ? LineImage::kMonitoredBusy : LineImage::kBusy;
    case kConnected: return LineImage::kConnected;
    case kOnHold: return LineImage::kOnHold;
    case kConferenced: return LineImage::kConference;
    case kOnHoldPendConf: return LineImage::kConferencePending;
    case kOnHoldPendTransfer: return LineImage::kTransferPending;
    // kAccepted, kProceeding, kDisconnected and the initial -1 are among the states that end here,
    // and LineImageResource then gives 0.
    default: return LineImage::kNone;
  }
}

// There is no default label, so a compiler that warns about unhandled enumerators can point at a
// picture added without a resource.
uint32_t LineImageResource(LineImage image) {
  switch (image) {
    case LineImage::kBusy: return 238;
    case LineImage::kConnected: return 237;
    case LineImage::kDialing: return 240;
    case LineImage::kOnHold: return 241;
    case LineImage::kIdle: return 222;
    case LineImage::kRingIn: return 236;
    case LineImage::kRingBack: return 245;
    case LineImage::kTransferPending: return 212;
    case LineImage::kConferencePending: return 248;
    case LineImage::kConference: return 366;
    case LineImage::kIntercom: return 424;
    case LineImage::kMonitoredIdle: return 431;
    case LineImage::kMonitoredBusy: return 433;
    case LineImage::kIgnored: return 435;
    case LineImage::kForwarded: return 437;
    case LineImage::kNone: break;
  }
  return 0;
}
