// What the call balloon's buttons and call menu do, apart from its window: the request each call button sends
// to the call controller, which buttons each call state and each layout operation shows, the button texts a
// language gives, and the call menu's item texts. The call balloon and its wide twin both run on it.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "client/popups/BalloonLayout.h"

class ContactInfo;
class IXKULanguage;

namespace call_balloon {

// Where the call buttons' requests go: the tray window's hub client, which sends each text (with its closing
// zero byte) as a MESSAGE to the call controller's agent "zvCallController".
class CallRequestSink {
 public:
  virtual ~CallRequestSink() = default;
  virtual void SendCallRequest(const std::string& payloadText) = 0;
};

enum class CallAction { kAnswer, kBusy, kHangup, kHold, kResume, kTransfer, kForward, kConference };
// The call the requests name.
struct CallIdentity {
  int lineId = -1;
  int callId = -1;
  std::string phoneId;
};
// The request text of a call button; the wide twin's hang-up carries no "type" line.
enum class HangupType { kEndCall, kNone };
std::string CallRequestText(CallAction action, const CallIdentity& call, HangupType hangup = HangupType::kEndCall);
// The wide twin's own dialling: a LineDial of the number on the line, address 0.
std::string DialRequestText(int lineId, const std::string& phoneId, const std::string& number);
// The button whose click is that action.
Button ButtonOf(CallAction action);

// TAPI call states the balloon's layout knows.
constexpr int kCallStateOffering = 0x2;
constexpr int kCallStateRingBack = 0x20;
constexpr int kCallStateBusy = 0x40;
constexpr int kCallStateConnected = 0x100;
constexpr int kCallStateOnHold = 0x400;
constexpr int kCallStateConferenced = 0x800;
constexpr int kCallStateOnHoldPendingConference = 0x1000;
constexpr int kCallStateOnHoldPendingTransfer = 0x2000;

// The visible buttons of the row, and the two pending flags the tray window and the layout share.
class ButtonSet {
 public:
  ButtonSet() = default;
  static ButtonSet All();
  bool Visible(Button button) const { return bits_.test(static_cast<size_t>(button)); }
  ButtonSet& Show(std::initializer_list<Button> buttons);
  ButtonSet& Hide(std::initializer_list<Button> buttons);
  bool operator==(const ButtonSet&) const = default;

 private:
  std::bitset<kButtonCount> bits_;
};
struct PendingFlags {
  bool transfer = false;
  bool conference = false;
};

// The row right after a placement: every button made visible, then Resume, Transfer, Conference and Forward
// hidden, then the call state's own layout; the state may set the pending flags. traceLine is the log line the
// state writes (empty for none), with className in it.
ButtonSet LayoutAtPlacement(int callState, PendingFlags& pending, std::string* traceLine = nullptr,
                            const char* className = "CBalloonHelp");

// The tray window's layout operations; none of them touches Forward.
enum class LayoutOperation { kHangup, kHangupHold, kHangupUnhold, kHangupTransfer, kHangupConference };
ButtonSet ApplyLayout(ButtonSet buttons, LayoutOperation operation, const PendingFlags& pending);

// The button texts: a translated text is cut to 25 characters, padded to 25 or 26, and a long word (12 or more
// letters) trimmed from both ends to at most 18.
std::u16string chopText(std::u16string text);
std::u16string bufText(std::u16string text);
int countAlphabet(const std::u16string& text);
std::u16string process(std::u16string text);
std::u16string NormaliseButtonText(std::u16string text);
// The text a call button shows with that language; false for the buttons that keep their creation text
// (Forward and the menu button).
bool LocalizedButtonText(IXKULanguage* language, Button button, std::u16string& text);
// The text a button is made with, before any language.
std::u16string CreationText(Button button);

// One item of the call menu as the balloon sets it.
struct MenuItemText {
  uint32_t id = 0;
  std::u16string text;
  bool enabled = true;
};
// The contact items, in the order they are set: enabled with the language's text, a space, a tab and the
// contact's value, or grayed when the value is empty; without a language the default text alone.
std::vector<MenuItemText> ContactMenuItems(const ContactInfo& contact, IXKULanguage* language);
// The five action items' texts from the language.
std::vector<MenuItemText> LocalizedMenuItems(IXKULanguage* language);
// The items' check-mark pictures.
struct MenuItemBitmap {
  uint32_t id;
  uint32_t bitmap;
};
const std::vector<MenuItemBitmap>& MenuItemBitmaps();

}  // namespace call_balloon
