/*
 * Turns call states and user actions into plain data for a call balloon: request texts, sets of
 * visible buttons, button captions and menu entries. It neither sends nor draws; callers receive
 * strings, sets and lists. LayoutAtPlacement chooses the first set of buttons and notes a pending
 * transfer or conference in the caller's PendingFlags, which ApplyLayout reads later to replace
 * Hold with the button that completes the pending step. Captions are brought to a common width
 * before they are returned, and the menu functions fall back on built-in English texts.
 */
#include "client/popups/BalloonCalls.h"

#include <QChar>

#include <cstdio>

#include "client/messaging/ContactRecords.h"
#include "client/popups/BalloonIds.h"
#include "language/IXKULanguage.h"
#include "platform/base/utf.h"

namespace call_balloon {

namespace {

// A line of the request text, each ending in CR LF.
void Line(std::string& text, const char* format, int value) {
  // Enough for the short keys used here: "address_id=" with the longest int, CR LF and the NUL
  // takes 25 bytes.
  char line[64];
  std::snprintf(line, sizeof line, format, value);
  text += line;
}
void Line(std::string& text, const char* format, const std::string& value) {
  // The 64 extra bytes hold the key, CR LF and the NUL, so the value itself is not cut however
  // long it is. A new format must keep its fixed part below that.
  std::vector<char> line(value.size() + 64);
  std::snprintf(line.data(), line.size(), format, value.c_str());
  text += line.data();
}

void LineCallPhone(std::string& text, const CallIdentity& call) {
  Line(text, "line_id=%d\r\n", call.lineId);
  Line(text, "call_id=%d\r\n", call.callId);
  Line(text, "phone_id=%s\r\n", call.phoneId);
}

}  // namespace

std::string CallRequestText(CallAction action, const CallIdentity& call, HangupType hangup) {
  std::string text;
  switch (action) {
    case CallAction::kAnswer:
      text = "ViewClass=LineAnswer\r\n";
      LineCallPhone(text, call);
      break;
    case CallAction::kBusy:
      // The do-not-disturb request names its keys in its own casing.
      text = "ViewClass=LineDevSpecificDND\r\n";
      Line(text, "PhoneID=%s\r\n", call.phoneId);
      Line(text, "LineID=%d\r\n", call.lineId);
      Line(text, "CallID=%d\r\n", call.callId);
      break;
    case CallAction::kHangup:
      text = "ViewClass=LineHangup\r\n";
      LineCallPhone(text, call);
      // The type key is added for kEndCall alone; other hang-ups go out without it.
      if (hangup == HangupType::kEndCall) Line(text, "type=%s\r\n", std::string("EndCall"));
      break;
    case CallAction::kHold:
      text = "ViewClass=LineHold\r\n";
      LineCallPhone(text, call);
      break;
    case CallAction::kResume:
      text = "ViewClass=LineUnhold\r\n";
      LineCallPhone(text, call);
      break;
    case CallAction::kTransfer:
      text = "ViewClass=LineCompleteTransfer\r\n";
      // Completing a transfer, like completing a conference below, names only the phone and
      // neither line nor call.
      Line(text, "phone_id=%s\r\n", call.phoneId);
      break;
    case CallAction::kForward:
      text = "ViewClass=LineForward\r\n";
      Line(text, "phone_id=%s\r\n", call.phoneId);
      Line(text, "line_id=%d\r\n", call.lineId);
      break;
    case CallAction::kConference:
      text = "ViewClass=LineCompleteConference\r\n";
      Line(text, "phone_id=%s\r\n", call.phoneId);
      break;
  }
  return text;
}

std::string DialRequestText(int lineId, const std::string& phoneId, const std::string& number) {
  std::string text = "ViewClass=LineDial\r\n";
  Line(text, "line_id=%d\r\n", lineId);
  Line(text, "address_id=%d\r\n", 0);
  Line(text, "phone_id=%s\r\n", phoneId);
  Line(text, "Number=%s\r\n", number);
  return text;
}

// Maps each action to the button that triggers it; a value outside the enumeration falls through
// to kMenu.
Button ButtonOf(CallAction action) {
  switch (action) {
    case CallAction::kAnswer: return Button::kAnswer;
    case CallAction::kBusy: return Button::kBusy;
    case CallAction::kHangup: return Button::kHangup;
    case CallAction::kHold: return Button::kHold;
    case CallAction::kResume: return Button::kResume;
    case CallAction::kTransfer: return Button::kTransfer;
    case CallAction::kForward: return Button::kForward;
    case CallAction::kConference: return Button::kConference;
  }
  return Button::kMenu;
}

// ---- layouts ----------------------------------------------------------------------------------------------
ButtonSet ButtonSet::All() {
  ButtonSet all;
  all.bits_.set();
  return all;
}

ButtonSet& ButtonSet::Show(std::initializer_list<Button> buttons) {
  // The enumerator's value is the bit's position. Both Show and Hide return the set itself so that
  // calls can be chained, and for a button named in both the later call wins.
  for (Button button : buttons) bits_.set(static_cast<size_t>(button));
  return *this;
}

ButtonSet& ButtonSet::Hide(std::initializer_list<Button> buttons) {
  for (Button button : buttons) bits_.reset(static_cast<size_t>(button));
  return *this;
}

ButtonSet LayoutAtPlacement(int callState, PendingFlags& pending, std::string* traceLine, const char* className) {
  using B = Button;
  // Begins with everything shown and takes away what does not fit, so the menu button, which no
  // case names, stays in each layout. Forward is hidden here and no case brings it back. For a
  // call on hold this leaves Hangup, Resume and the menu.
  ButtonSet buttons = ButtonSet::All();
  buttons.Hide({B::kResume, B::kTransfer, B::kConference, B::kForward});
  std::string trace;
  switch (callState) {
    case kCallStateOffering:
      buttons.Hide({B::kHangup, B::kHold}).Show({B::kAnswer, B::kBusy});
      trace = "*** Showing [Answer] Button";
      break;
    case kCallStateConnected:
      buttons.Hide({B::kAnswer, B::kBusy}).Show({B::kHangup, B::kHold});
      trace = "*** Showing [Hangup], [Hold] Button";
      break;
    case kCallStateConferenced:
      buttons.Hide({B::kAnswer, B::kBusy}).Show({B::kHangup, B::kHold});
      break;
    case kCallStateOnHold:
      buttons.Hide({B::kAnswer, B::kBusy, B::kHold}).Show({B::kHangup, B::kResume});
      trace = "*** Showing [Hangup], [Resume] Button";
      break;
    case kCallStateRingBack:
      buttons.Hide({B::kAnswer, B::kBusy, B::kHold}).Show({B::kHangup});
      trace = "*** Showing [Hangup] for outgoing call";
      break;
    case kCallStateBusy:
      buttons.Hide({B::kAnswer, B::kBusy, B::kHold}).Show({B::kHangup});
      break;
    case kCallStateOnHoldPendingTransfer:
      buttons.Hide({B::kAnswer, B::kBusy, B::kHold}).Show({B::kHangup, B::kTransfer});
      // Setting one flag clears the other, so the two are not both set by this function. The other
      // states leave the flags as they were, which lets a pending transfer outlast later changes
      // of state.
      pending.transfer = true;
      pending.conference = false;
      trace = "*** Showing [Hangup], [Transfer] for Transfer call";
      break;
    case kCallStateOnHoldPendingConference:
      buttons.Hide({B::kAnswer, B::kBusy, B::kHold}).Show({B::kHangup});
      pending.transfer = false;
      // The Conference button itself is not shown yet; it appears when ApplyLayout finds this flag
      // with kHangupHold.
      pending.conference = true;
      trace = "*** Showing [Hangup] for Conference call";
      break;
    default:
      // Answer and Hangup share the left place, Hold and Busy the right one.
      buttons.Show({B::kAnswer, B::kHangup, B::kHold, B::kBusy});
      break;
  }
  // The caller's string is overwritten even when there is nothing to trace, so no line from an
  // earlier call remains in it. className is used only when there is a trace and must not be null
  // then.
  if (traceLine) *traceLine = trace.empty() ? trace : "[" + std::string(className) + "::PositionWindow]: " + trace;
  return buttons;
}

// Works on its own copy of the set, so the caller has to take the returned one. Forward and the
// menu button appear in none of the lists and keep the state they came with.
ButtonSet ApplyLayout(ButtonSet buttons, LayoutOperation operation, const PendingFlags& pending) {
  using B = Button;
  switch (operation) {
    case LayoutOperation::kHangup:
      return buttons.Hide({B::kAnswer, B::kBusy, B::kResume, B::kHold, B::kTransfer, B::kConference})
          .Show({B::kHangup});
    case LayoutOperation::kHangupHold:
      buttons.Hide({B::kAnswer, B::kBusy, B::kResume, B::kTransfer, B::kConference}).Show({B::kHold, B::kHangup});
      // A pending transfer is looked at before a pending conference and wins if both are set. The
      // recursion ends after one step, since the two layouts it asks for do not read the flags.
      if (pending.transfer) return ApplyLayout(buttons, LayoutOperation::kHangupTransfer, pending);
      if (pending.conference) return ApplyLayout(buttons, LayoutOperation::kHangupConference, pending);
      return buttons;
    case LayoutOperation::kHangupUnhold:
      // Hangup is hidden here as well, and Resume is the button that gets shown.
      return buttons.Hide({B::kAnswer, B::kBusy, B::kHold, B::kTransfer, B::kConference, B::kHangup})
          .Show({B::kResume});
    case LayoutOperation::kHangupTransfer:
      return buttons.Hide({B::kAnswer, B::kBusy, B::kResume, B::kHold, B::kConference})
          .Show({B::kTransfer, B::kHangup});
    case LayoutOperation::kHangupConference:
      return buttons.Hide({B::kAnswer, B::kBusy, B::kResume, B::kHold, B::kTransfer})
          .Show({B::kConference, B::kHangup});
  }
  return buttons;
}

// ---- button texts -----------------------------------------------------------------------------------------
std::u16string chopText(std::u16string text) {
  while (text.size() >= 26) text.pop_back();
  // At most 25 UTF-16 units are left, cut from the end.
  return text;
}

std::u16string bufText(std::u16string text) {
  while (text.size() < 25) text = u" " + text + u" ";
  // Each round adds a space on both sides, which keeps the text centred but changes the length by
  // two. "Hold" therefore grows from 4 to 26, while a text of five letters ends at exactly 25.
  return text;
}

// Looks at single UTF-16 units, so a letter outside the basic plane, stored as two surrogates, is
// not counted.
int countAlphabet(const std::u16string& text) {
  int letters = 0;
  for (char16_t c : text) {
    if (QChar(c).isLetter()) ++letters;
  }
  return letters;
}

std::u16string process(std::u16string text) {
  // Wide texts need less padding. From 12 letters on, one unit is taken off each end until fewer
  // than 19 are left: a word of 16 letters, padded to 26 with five spaces a side, ends at 18 with
  // one space a side. Captions with fewer letters keep their full padding.
  if (countAlphabet(text) >= 12) {
    while (text.size() >= 19) text = text.substr(1, text.size() - 2);
  }
  return text;
}

// The order matters: cutting first bounds the length, padding then centres the text, and only the
// padded form is narrowed. The default Answer caption has 20 characters, is padded to 26 and stays
// there, as it has only six letters.
std::u16string NormaliseButtonText(std::u16string text) { return process(bufText(chopText(std::move(text)))); }

namespace {
// defaultText is handed to the language lookup along with the id, while fallback is used only if
// that lookup returns null.
struct ButtonString {
  Button button;
  uint32_t stringId;
  const char16_t* defaultText;
  const char16_t* fallback;
};
// Forward and the menu button have no row, so LocalizedButtonText reports false for them. A button
// that is to be translated needs a row here.
constexpr ButtonString kButtonStrings[] = {
    {Button::kAnswer, 30051, u"       Answer       ", u"Answer"},
    {Button::kBusy, 30654, u"        Busy        ", u"Busy"},
    {Button::kHangup, 30052, u"       Hangup       ", u"Hangup"},
    {Button::kHold, 30053, u"        Hold        ", u"Hold"},
    {Button::kResume, 30054, u"       Resume       ", u"Resume"},
    {Button::kTransfer, 30060, u"      Transfer      ", u"Transfer"},
    {Button::kConference, 30061, u"     Conference     ", u"Conference"},
};
}  // namespace

// On false, text is left untouched, so the caller's present caption survives both a missing
// language and a button without a string.
bool LocalizedButtonText(IXKULanguage* language, Button button, std::u16string& text) {
  if (!language) return false;
  for (const ButtonString& entry : kButtonStrings) {
    if (entry.button != button) continue;
    const char16_t* found = language->GetString(entry.stringId, entry.defaultText);
    // The fallback needs no spaces of its own, because normalising pads it like a found string.
    text = NormaliseButtonText(found ? found : entry.fallback);
    return true;
  }
  return false;
}

// Gives captions made only of spaces, between 1 and 11 of them depending on the button. A value
// outside the enumeration gives an empty string.
std::u16string CreationText(Button button) {
  switch (button) {
    case Button::kAnswer: return std::u16string(7, u' ');
    case Button::kBusy: return std::u16string(9, u' ');
    case Button::kHangup: return std::u16string(9, u' ');
    case Button::kHold: return std::u16string(10, u' ');
    case Button::kResume: return std::u16string(11, u' ');
    case Button::kTransfer: return std::u16string(11, u' ');
    case Button::kConference: return std::u16string(10, u' ');
    case Button::kForward: return std::u16string(11, u' ');
    case Button::kMenu: return u" ";
  }
  return {};
}

// ---- the call menu ----------------------------------------------------------------------------------------
std::vector<MenuItemText> ContactMenuItems(const ContactInfo& contact, IXKULanguage* language) {
  struct Item {
    uint32_t id;
    // A pointer to member lets one loop read a different contact field for each row.
    const std::string ContactInfo::*field;
    const char16_t* defaultText;
    uint32_t stringId;
  };
  static const Item kItems[] = {
      {ID_BALLOON_SEND_EMAIL, &ContactInfo::m_email, u"Send &Email to", 30631},
      {ID_BALLOON_CALL_WORK, &ContactInfo::m_businessPhone, u"Call &Work", 30626},
      {ID_BALLOON_CALL_WORK2, &ContactInfo::m_businessPhone2, u"Call &Work 2", 30626},
      {ID_BALLOON_CALL_HOME, &ContactInfo::m_homePhone, u"Call &Home", 30628},
      {ID_BALLOON_CALL_CELL, &ContactInfo::m_mobile, u"Call &Cell", 30627},
      {ID_BALLOON_SEND_SMS, &ContactInfo::m_smsAddress, u"Send &SMS to", 30633},
      {ID_BALLOON_SEND_IM, &ContactInfo::m_imAddress, u"Send &IM to", 30632},
  };
  std::vector<MenuItemText> items;
  for (const Item& item : kItems) {
    const std::string& value = contact.*item.field;
    // A contact without this value still yields an entry, disabled and with empty text. The result
    // thus has all seven entries in table order, and callers must look at enabled before using the
    // text.
    MenuItemText entry{item.id, {}, !value.empty()};
    if (entry.enabled) {
      if (language) {
        const char16_t* text = language->GetString(item.stringId, item.defaultText);
        // The tab separates the label from the value, as menus do for their right-hand column:
        // "Call &Home" with 5551234 becomes "Call &Home \t5551234". The & marks the shortcut
        // letter.
        entry.text = std::u16string(text ? text : item.defaultText) + u" \t" + platform::Utf16FromUtf8(value);
      } else {
        // Without a language the entry shows the label alone and leaves out the number or address.
        entry.text = item.defaultText;
      }
    }
    items.push_back(std::move(entry));
  }
  return items;
}

std::vector<MenuItemText> LocalizedMenuItems(IXKULanguage* language) {
  struct Item {
    uint32_t id;
    uint32_t stringId;
    const char16_t* defaultText;
  };
  static const Item kItems[] = {
      {ID_BALLOON_TAKE_NOTES, 30629, u"Take Call &Notes"},
      {ID_BALLOON_OUTLOOK_DETAILS, 30634, u"Show &Outlook Details"},
      {ID_BALLOON_WEB_SEARCH, 30635, u"Search &Google"},
      {ID_BALLOON_REMINDER, 30636, u"Setup &Reminder"},
      {ID_BALLOON_TASK, 30637, u"Setup Tas&k"},
  };
  std::vector<MenuItemText> items;
  for (const Item& item : kItems) {
    // A missing language and a string that is not found both end at the built-in text. These
    // entries do not depend on the contact, so they are all enabled.
    const char16_t* text = language ? language->GetString(item.stringId, item.defaultText) : nullptr;
    items.push_back({item.id, text ? text : item.defaultText, true});
  }
  return items;
}

const std::vector<MenuItemBitmap>& MenuItemBitmaps() {
  // Built on the first call and then shared, so the returned reference stays valid. It covers the
  // ids of both menu functions above, with the two work numbers sharing a bitmap; an entry added
  // there needs a pair here to get a picture.
  static const std::vector<MenuItemBitmap> kBitmaps{
      {ID_BALLOON_SEND_EMAIL, 321}, {ID_BALLOON_CALL_WORK, 312},      {ID_BALLOON_CALL_WORK2, 312},
      {ID_BALLOON_CALL_HOME, 324},  {ID_BALLOON_CALL_CELL, 311},      {ID_BALLOON_SEND_SMS, 316},
      {ID_BALLOON_SEND_IM, 315},    {ID_BALLOON_TAKE_NOTES, 323},     {ID_BALLOON_OUTLOOK_DETAILS, 320},
      {ID_BALLOON_WEB_SEARCH, 325}, {ID_BALLOON_REMINDER, 318},       {ID_BALLOON_TASK, 319},
  };
  return kBitmaps;
}

}  // namespace call_balloon
