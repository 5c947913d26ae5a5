// The call actions of the toolbar: each reads the selected line and the dial box, checks what it needs, shows a
// balloon when something is missing and otherwise sends one request to the call controller, or to the desktop
// client for its three requests. The dial box's own small operations, speed dials and dropped text.
#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include "addincommon/AddinLog.h"
#include "browsertoolbar/BalloonHelp.h"
#include "addincommon/CallPayloads.h"
#include "browsertoolbar/DialBoxHost.h"
#include "browsertoolbar/MFToolbar.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/base/utf.h"
#include "platform/ui/popup.h"
#include "platform/ui/window.h"

namespace ui = platform::ui;
using namespace toolbar;
using namespace line_state;

namespace {

constexpr uint32_t kBalloonOptions = 0x0E38;
constexpr size_t kDialBoxTextLimit = 100;

struct BalloonText {
  uint32_t textId;
  const char16_t* text;
  uint32_t titleId;
};

// The window active at this moment: the wrong-state balloons belong to it.
HWND ActiveWindow() {
  QWidget* active = QApplication::activeWindow();
  return active ? ui::HandleOf(active) : HWND{};
}

}  // namespace

void CMFToolbar::ShowActionBalloon(HWND parent, HWND anchor, uint32_t textId, const char16_t* text, uint32_t titleId,
                                   uint32_t icon) {
  CBalloonHelpW::LaunchBalloonAtWindow(parent, Text(textId, text), Text(titleId, u""), anchor, icon, kBalloonOptions);
}

namespace {

// The three kinds of failure balloon: a missing line, a missing number, a line in the wrong state.
void NoLine(CMFToolbar& t, const BalloonText& b) {
  t.ShowActionBalloon(t.GetHandle(), t.m_LineBox.GetHandle(), b.textId, b.text, b.titleId, ui::kIdiInformation);
}
void NoNumber(CMFToolbar& t, const BalloonText& b) {
  t.ShowActionBalloon(t.GetHandle(), t.m_DialBox.GetHandle(), b.textId, b.text, b.titleId, ui::kIdiInformation);
  t.SetComboBoxExFocus(t.m_DialBox);
}
void WrongState(CMFToolbar& t, const BalloonText& b) {
  t.ShowActionBalloon(ActiveWindow(), t.m_LineBox.GetHandle(), b.textId, b.text, b.titleId, ui::kIdiError);
}

}  // namespace

// ---- dialling -------------------------------------------------------------------------------------------------
void CMFToolbar::dial(const std::string& number) {
  LogDebug("CMFToolbar::dial - number:%s", number.c_str());
  if (!WindowUsable("DialNumber")) return;
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  PhoneLine* line = GetCurrentCall();
  if (!line) {
    NoLine(*this, {20806, u"Please select a line used to make call", 20807});
    SetComboBoxExFocus(m_DialBox);
    return;
  }
  const bool numberEmpty = number.empty();
  const PhoneButton* button = FindPhoneButton(line->buttonId);
  const bool special = button && IsSpecialDN(button->buttonFunction);
  const bool ignored = button && button->ignored;
  const int function = button ? button->buttonFunction : -1;
  if (numberEmpty && !special) {
    NoNumber(*this, {20804, u"Please enter a number to Dial", 20805});
    return;
  }
  if (line->callState != kIdle || (!numberEmpty && special) || ignored) SelectFirstIdleLine(true);
  line = GetCurrentCall();
  if (!line || line->callState != kIdle) {
    LogWarn("DialNumber - no idle line available");
    return;
  }
  const bool autoDial = special && numberEmpty;
  if (autoDial) {
    LogInfo("DialNumber - special DN - Button function:%d - using AutoDial - no number needed", function);
  }
  SendSIPMessage(call_payloads::LineDial(*line, autoDial ? std::string() : TransformNumber(number), !autoDial),
                 controller);
  ClearDialBox();
  FormatPhoneNumber(number);
}

void CMFToolbar::DialFromDialBox() {
  LogDebug("CMFToolbar::dial no param");
  dial(GetDirNumText());
}

void CMFToolbar::DialSpeedDial(uint32_t command) {
  if (command >= 1 && command <= m_SpeedDials.size()) dial(m_SpeedDials[command - 1].number);
}

// ---- the calls of the selected line ---------------------------------------------------------------------------
void CMFToolbar::answer() {
  LogDebug("CMFToolbar::answer");
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  PhoneLine* line = GetCurrentCall();
  if (!line) return NoLine(*this, {20832, u"Please select a connected line to Answer", 20833});
  if (line->callState != kOffering) return WrongState(*this, {20830, u"Please select a ringing line to Answer", 20831});
  SendSIPMessage(call_payloads::LineAnswer(*line), controller);
}

void CMFToolbar::hangup() {
  LogDebug("CMFToolbar::hangup");
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  PhoneLine* line = GetCurrentCall();
  if (!line) return;
  if (line->callState == kOffering || line->callState == kOnHold) {
    return WrongState(*this, {20834, u"Can't hang up an Offering or OnHold call", 20835});
  }
  SendSIPMessage(call_payloads::LineHangup(*line), controller);
}

void CMFToolbar::hold() {
  LogDebug("CMFToolbar::hold");
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  PhoneLine* line = GetCurrentCall();
  const BalloonText text{20838, u"Please select a connected line to Hold", 20839};
  if (!line) return NoLine(*this, text);
  if (line->callState != kConnected && line->callState != kConferenced) return WrongState(*this, text);
  SendSIPMessage(call_payloads::LineHold(*line), controller);
}

void CMFToolbar::Resume() {
  LogDebug("Resume");
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  PhoneLine* line = GetCurrentCall();
  if (!line) return NoLine(*this, {20836, u"Please select an OnHold line to Resume", 20837});
  SendSIPMessage(call_payloads::LineUnhold(*line), controller);
}

void CMFToolbar::DoNotDisturb() {
  LogDebug("CMFToolbar::DoNotDisturb");
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  PhoneLine* line = GetCurrentCall();
  if (!line) {
    LogWarn("DoNotDisturb - can't find current line - quit");
    return;
  }
  SendSIPMessage(call_payloads::LineDevSpecificDND(*line), controller);
}

void CMFToolbar::park() {
  LogDebug("CMFToolbar::park");
  if (!WindowUsable("Park")) return;
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  const std::string number = GetDirNumText();
  PhoneLine* line = GetCurrentCall();
  if (!line) return NoLine(*this, {20802, u"Please select a line to be Parked", 20803});
  SendSIPMessage(call_payloads::LinePark(*line, number.empty() ? number : TransformNumber(number)), controller);
  ClearDialBox();
}

void CMFToolbar::SetupConference() {
  LogDebug("CMFToolbar::SetupConference");
  if (!WindowUsable("SetupConference")) return;
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  const std::string number = GetDirNumText();
  if (number.empty()) return NoNumber(*this, {20808, u"Please enter a number for setting up Conference.", 20809});
  PhoneLine* line = GetCurrentCall();
  if (!line) return NoLine(*this, {20810, u"Please select a line used for setting up Conference", 20811});
  SendSIPMessage(call_payloads::LineSetupConference(*line, TransformNumber(number)), controller);
  ClearDialBox();
}

void CMFToolbar::CompleteConference() {
  LogDebug("CMFToolbar::CompleteConference");
  if (!WindowUsable("CompleteConference")) return;
  // No connection check: without the hub the send itself fails and says so.
  const std::string number = GetDirNumText();
  PhoneLine* line = GetCurrentCall();
  if (!line) return NoLine(*this, {20812, u"Please select a line used for completing Conference", 20813});
  SendSIPMessage(call_payloads::LineCompleteConference(*line, number.empty() ? number : TransformNumber(number)),
                 UserAgent(parties::kCallController));
  ClearDialBox();
}

void CMFToolbar::pickup() {
  LogDebug("CMFToolbar::pickup");
  if (!WindowUsable("Pickup")) return;
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  const std::string number = GetDirNumText();
  PhoneLine* line = GetCurrentCall();
  if (!line) return NoLine(*this, {20814, u"Please select a line used for Pick up", 20815});
  SendSIPMessage(call_payloads::LinePickup(*line, number.empty() ? number : TransformNumber(number)), controller);
  ClearDialBox();
}

void CMFToolbar::grouppickup() {
  LogDebug("CMFToolbar::grouppickup");
  if (!WindowUsable("GroupPickup")) return;
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  const std::string number = GetDirNumText();
  PhoneLine* line = GetCurrentCall();
  if (!line) return NoLine(*this, {20818, u"Please select a line used for Group Pick Up", 20819});
  SendSIPMessage(call_payloads::LineGroupPickup(*line, number), controller);
  ClearDialBox();
}

void CMFToolbar::SetupTransfer() {
  LogDebug("SetupTransfer");
  if (!WindowUsable("SetupTransfer")) return;
  const std::string number = GetDirNumText();
  if (number.empty()) return NoNumber(*this, {20820, u"Please enter a number to Transfer.", 20821});
  PhoneLine* line = GetCurrentCall();
  if (!line) return NoLine(*this, {20822, u"Please select a line used for Transfering", 20823});
  SendSIPMessage(call_payloads::LineSetupTransfer(*line, TransformNumber(number)), UserAgent(parties::kCallController));
  ClearDialBox();
}

void CMFToolbar::CompleteTransfer() {
  LogDebug("CompleteTransfer");
  if (!WindowUsable("CompleteTransfer")) return;
  const std::string number = GetDirNumText();
  PhoneLine* line = GetCurrentCall();
  if (!line) return NoLine(*this, {20824, u"Please select a line used for completing Transfer", 20825});
  SendSIPMessage(call_payloads::LineCompleteTransfer(*line, number.empty() ? number : TransformNumber(number)),
                 UserAgent(parties::kCallController));
  ClearDialBox();
}

void CMFToolbar::forward(bool cancel) {
  LogDebug("CMFToolbar::forward");
  if (!WindowUsable("Forward")) return;
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  if (cancel && ui::ComboExGetText(m_DialBox.GetHandle()).empty()) ui::SetFocus(m_DialBox.EditControl());
  const std::string number = cancel ? std::string() : GetDirNumText();
  PhoneLine* line = GetCurrentCall();
  if (!line) return NoLine(*this, {20828, u"Please select a line used for Forwarding", 20829});
  // Forwarding to nowhere is no forward: it asks for the number first.
  if (!cancel && number.empty()) return NoNumber(*this, {20826, u"Please enter a number to Forward", 20827});
  const std::string text = call_payloads::LineForward(*line, cancel ? number : TransformNumber(number), cancel);
  LogDebug("Forward...after TransformNumber");
  SendSIPMessage(text, controller);
  ClearDialBox();
}

// ---- the desktop client's requests ----------------------------------------------------------------------------
void CMFToolbar::PopupOptionsWindow() {
  LogDebug("CMFToolbar::PopupOptionsWindow");
  if (!WindowUsable("PopupOptionsWindow")) return;
  ISIPoraUserAgent* popup = UserAgent(parties::kPopup);
  if (!m_pHub || !popup) return;
  SendSIPMessage(call_payloads::ShowOptions(), popup);
}

void CMFToolbar::PopupIMWindow(ContactInfo contact) {
  if (!WindowUsable("PopupIMWindow")) return;
  ISIPoraUserAgent* popup = UserAgent(parties::kPopup);
  if (!m_pHub || !popup) return;
  const std::string& address = m_UserAccount.contact.imAddress;
  if (address.empty()) return;
  SendSIPMessage(call_payloads::IMStartSession(contact, m_UserAccount.displayName, address), popup);
}

void CMFToolbar::PopupSMSWindow(ContactInfo contact) {
  LogDebug("CMFToolbar::PopupSMSWindow");
  if (!WindowUsable("PopupSMSWindow")) return;
  ISIPoraUserAgent* popup = UserAgent(parties::kPopup);
  if (!m_pHub || !popup) return;
  const ContactInfo& own = m_UserAccount.contact;
  if (own.smsAddress.empty()) return;
  SendSIPMessage(call_payloads::SMSStartSession(contact, own.displayName, own.smsAddress), popup);
}

void CMFToolbar::OnActionButton() {
  HWND self = GetHandle();
  int image = -1;
  for (int i = 0, count = ui::ToolbarButtonCount(self); i < count; ++i) {
    ui::ToolbarButton button;
    if (ui::ToolbarGetButton(self, i, button) && button.command == ID_ACTION_BUTTON) image = button.image;
  }
  auto shows = [&](uint32_t picture) {
    auto found = m_images.find(picture);
    return image >= 0 && found != m_images.end() && found->second == image;
  };
  if (shows(IDB_ACTION_IM)) {
    PopupIMWindow(ContactInfo{});
  } else if (shows(IDB_ACTION_SMS)) {
    PopupSMSWindow(ContactInfo{});
  } else if (shows(IDB_ACTION_EMAIL)) {
    PopupEmailClient({}, {});
  }
}

// ---- the dial box -------------------------------------------------------------------------------------------
std::string CMFToolbar::GetDirNumText() {
  if (!WindowUsable("GetDirNumText")) return {};
  std::string text;
  try {
    const std::u16string wide = ui::ComboExGetText(m_DialBox.GetHandle());
    if (wide.size() > kDialBoxTextLimit) {
      LogWarn("Text in dial combo box is too long > 100 chars");
      return {};
    }
    text = platform::Utf8FromUtf16(wide);
    LogDebug("GetDirNumText - Free toolbar supports only numbers");
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] >= '0' && text[i] <= '9') continue;
      LogDebug("GetDirNumText - found unsupported character: %c at position: %i", text[i], static_cast<int>(i));
      // Every character that is no digit goes, so that no letter is ever dialled.
      text = call_payloads::DigitsOnly(text);
      LogDebug("GetDirNumText - new string: %s", text.c_str());
      break;
    }
  } catch (...) {
    LogFatal("Dial - exception GetDirNumText");
  }
  return text;
}

void CMFToolbar::ClearDialBox() {
  if (!WindowUsable("ClearDialBox")) return;
  ui::ComboExSetText(m_DialBox.GetHandle(), u"");
  ui::SetFocus(m_DialBox.EditControl());
}

void CMFToolbar::SetComboBoxExFocus(CDirNum& box) {
  if (!WindowUsable("SetComboBoxExFocus")) return;
  ui::SetFocus(box.EditControl());
}

void CMFToolbar::ShowHideConnectedOptions(bool hide) {
  if (!WindowUsable("ShowHideConnectedOptions")) return;
  ui::ToolbarHideButton(GetHandle(), ID_DIAL, hide);
}

void CMFToolbar::DeselectDialBoxText() {
  if (!WindowUsable("DeselectDialBoxText")) return;
  const std::string text = GetDirNumText();
  const bool changeActive = m_DialBox.m_bDialBoxChangeActive, historyShown = m_DialBox.m_bHistoryShown;
  m_DialBox.m_bDialBoxChangeActive = false;
  m_DialBox.m_bHistoryShown = false;
  HWND box = m_DialBox.GetHandle();
  ui::ComboExSetCurSel(box, -1);
  // The caret after the text, nothing selected.
  ui::ComboExSetText(box, platform::Utf16FromUtf8(text));
  m_DialBox.m_bDialBoxChangeActive = changeActive;
  m_DialBox.m_bHistoryShown = historyShown;
}

namespace {
// Empties the drop-down list; the edit keeps what was typed, as the list control's own reset does.
void ResetDialList(CDirNum& box) {
  const std::u16string typed = ui::ComboExGetText(box.GetHandle());
  ui::ComboExResetContent(box.GetHandle());
  ui::ComboExSetText(box.GetHandle(), typed);
}
}  // namespace

intptr_t CMFToolbar::OnDialBoxTextChange() {
  Observe("OnDialBoxTextChange", nullptr);
  if (!WindowUsable("OnDialBoxTextChange")) return 0;
  HWND box = m_DialBox.GetHandle();
  bool empty = ui::ComboExGetText(box).empty();
  if (empty) DeselectDialBoxText();
  if (m_bSearchMode && empty) ui::ComboExShowDropDown(box, false);
  m_DialBox.m_bDialBoxChangeActive = false;
  if (empty) {
    m_DialBox.m_bHistoryShown = false;
    m_bSearchMode = m_DialBox.m_bSearchMode = false;
    ResetDialList(m_DialBox);
    DeselectDialBoxText();
    DialBoxHost host(*this, true);
    LoadRedialingList(host, &m_DialBox.m_dsDialedNumbers.Entries());
    ui::ComboExSetCurSel(box, -1);
    m_DialBox.m_bHistoryShown = true;
  } else {
    m_bSearchMode = m_DialBox.m_bSearchMode = true;
    ResetDialList(m_DialBox);
    DeselectDialBoxText();
    SearchContacts(platform::Utf8FromUtf16(ui::ComboExGetText(box)));
  }
  m_DialBox.m_bDialBoxChangeActive = true;
  return 0;
}

intptr_t CMFToolbar::OnDirBoxMenuDial() {
  Observe("OnDirBoxMenuDial", nullptr);
  if (!WindowUsable("OnDirBoxMenuDial")) return 0;
  if (m_bSearchMode) {
    ShowSearchContactResultMenuOption();
    return 0;
  }
  DialFromDialBox();
  ui::ComboExShowDropDown(m_DialBox.GetHandle(), false);
  return 0;
}

intptr_t CMFToolbar::OnDialBoxSelectOk() {
  Observe("OnDialBoxSelectOk", nullptr);
  LogDebug("OnDialBoxSelectOk - not supported");
  return 0;
}

intptr_t CMFToolbar::OnDialBoxSelectChange() {
  Observe("OnDialBoxSelectChange", nullptr);
  LogDebug("OnDialBoxSelectChange - not supported");
  return 0;
}
