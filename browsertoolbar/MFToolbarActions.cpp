// The call actions of the toolbar: each reads the selected line and the dial box, checks what it needs, shows a
// balloon when something is missing and otherwise sends one request to the call controller, or to the desktop
// client for its three requests. Dial, answer, hang up, hold, resume and the actions on a line with the dial box's
// number are the add-ins' shared ones, with the toolbar's window, guard and balloons. The dial box's own small
// operations, speed dials and dropped text.
#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include "addincommon/AddinLog.h"
#include "addincommon/BalloonHelp.h"
#include "addincommon/CallActions.h"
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

// The window active at this moment: the wrong-state balloons belong to it. With none active, the toolbar's: a
// balloon of no window would outlive the toolbar and the module its code is in.
HWND ActiveWindow(HWND toolbar) {
  QWidget* active = QApplication::activeWindow();
  return active ? ui::HandleOf(active) : toolbar;
}

}  // namespace

void CMFToolbar::ShowActionBalloon(HWND parent, HWND anchor, uint32_t textId, const char16_t* text, uint32_t titleId,
                                   uint32_t icon) {
  CBalloonHelpW::LaunchBalloonAtWindow(parent, Text(textId, text), Text(titleId, u""), anchor, icon, kBalloonOptions);
}

namespace {

namespace actions = call_actions;
using actions::texts::kForwardNoLine;
using actions::texts::kForwardNoNumber;

// What the toolbar lends the shared call actions: its closing guard, its hub and send, the line box's selection, the
// buttons, the balloons over the toolbar (a wrong state's over the active window) and the dial box.
class ToolbarActionHost final : public actions::CallActionHost {
 public:
  explicit ToolbarActionHost(CMFToolbar& toolbar) : t_(toolbar) {}
  bool MayAct(const char* name) override { return t_.WindowUsable(name); }
  ISIPoraUserAgent* Agent(const char* name) override { return t_.m_pHub ? t_.UserAgent(name) : nullptr; }
  void Send(const std::string& text, ISIPoraUserAgent* target) override { t_.SendSIPMessage(text, target); }
  actions::Selection Selected() override {
    PhoneLine* line = t_.GetCurrentCall();
    return {line != nullptr, line ? line->m_nItemIndex : -1, line};
  }
  const PhoneButtonRecord* Button(int buttonId) override { return t_.FindPhoneButton(buttonId); }
  void SelectFirstIdleLine() override { t_.SelectFirstIdleLine(true); }
  void ShowBalloon(const actions::Balloon& b) override {
    const actions::BalloonText& text = b.text;
    switch (b.failure) {
      case actions::Failure::NoLine:
        t_.ShowActionBalloon(t_.GetHandle(), t_.m_LineBox.GetHandle(), text.textId, text.text, text.titleId,
                             ui::kIdiInformation);
        if (b.action == actions::Action::Dial) t_.SetComboBoxExFocus(t_.m_DialBox);
        break;
      case actions::Failure::NoNumber:
        t_.ShowActionBalloon(t_.GetHandle(), t_.m_DialBox.GetHandle(), text.textId, text.text, text.titleId,
                             ui::kIdiInformation);
        t_.SetComboBoxExFocus(t_.m_DialBox);
        break;
      case actions::Failure::NumberTooLong:
        t_.ShowActionBalloon(t_.GetHandle(), t_.m_DialBox.GetHandle(), text.textId, text.text, text.titleId,
                             ui::kIdiError);
        t_.SetComboBoxExFocus(t_.m_DialBox);
        break;
      case actions::Failure::WrongState:
        t_.ShowActionBalloon(ActiveWindow(t_.GetHandle()), t_.m_LineBox.GetHandle(), text.textId, text.text, text.titleId,
                             ui::kIdiError);
        break;
    }
  }
  std::string Transform(const std::string& number) override { return t_.TransformNumber(number); }
  std::string DialBoxNumber() override { return t_.GetDirNumText(); }
  void ClearDialBox() override { t_.ClearDialBox(); }
  void Dialled(const std::string& number) override {
    t_.ClearDialBox();
    t_.FormatPhoneNumber(number);
  }

 private:
  CMFToolbar& t_;
};

const actions::CallActionRules kToolbarRules = [] {
  actions::CallActionRules rules;
  rules.dialEntry = "CMFToolbar::dial - number:%s";
  rules.answerEntry = "CMFToolbar::answer";
  rules.hangupEntry = "CMFToolbar::hangup";
  rules.holdEntry = "CMFToolbar::hold";
  rules.resumeEntry = "Resume";
  rules.dialGuard = "DialNumber";
  return rules;
}();

void Run(CMFToolbar& t, void (actions::CallActions::*action)()) {
  ToolbarActionHost host(t);
  actions::CallActions run(host, kToolbarRules);
  (run.*action)();
}

void Run(CMFToolbar& t, const actions::LineRequest& request) {
  ToolbarActionHost host(t);
  actions::CallActions(host, kToolbarRules).Request(request);
}

}  // namespace

// ---- dialling -------------------------------------------------------------------------------------------------
void CMFToolbar::dial(const std::string& number) {
  ToolbarActionHost host(*this);
  actions::CallActions(host, kToolbarRules).Dial(number);
}

void CMFToolbar::DialFromDialBox() {
  LogDebug("CMFToolbar::dial no param");
  dial(GetDirNumText());
}

void CMFToolbar::DialSpeedDial(uint32_t command) {
  // The entry the menu shows under that command: the list behind it may be being refilled page by page.
  if (command >= 1 && command <= m_SpeedDialMenuEntries.size()) dial(m_SpeedDialMenuEntries[command - 1].number);
}

// ---- the calls of the selected line ---------------------------------------------------------------------------
void CMFToolbar::answer() { Run(*this, &actions::CallActions::Answer); }
void CMFToolbar::hangup() { Run(*this, &actions::CallActions::Hangup); }
void CMFToolbar::hold() { Run(*this, &actions::CallActions::Hold); }
void CMFToolbar::Resume() { Run(*this, &actions::CallActions::Resume); }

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
  Run(*this, {actions::Action::Park, "CMFToolbar::park", "Park", true, nullptr, actions::texts::kParkNoLine,
              call_payloads::LinePark});
}

void CMFToolbar::SetupConference() {
  Run(*this, {actions::Action::SetupConference, "CMFToolbar::SetupConference", "SetupConference", true,
              &actions::texts::kConferenceNoNumber, actions::texts::kConferenceNoLine,
              call_payloads::LineSetupConference});
}

void CMFToolbar::CompleteConference() {
  // No connection check: without the hub the send itself fails and says so.
  Run(*this, {actions::Action::CompleteConference, "CMFToolbar::CompleteConference", "CompleteConference", false,
              nullptr, actions::texts::kCompleteConferenceNoLine, call_payloads::LineCompleteConference});
}

void CMFToolbar::pickup() {
  Run(*this, {actions::Action::Pickup, "CMFToolbar::pickup", "Pickup", true, nullptr, actions::texts::kPickupNoLine,
              call_payloads::LinePickup});
}

void CMFToolbar::grouppickup() {
  Run(*this, {actions::Action::GroupPickup, "CMFToolbar::grouppickup", "GroupPickup", true, nullptr,
              actions::texts::kGroupPickupNoLine, call_payloads::LineGroupPickup, false});
}

void CMFToolbar::SetupTransfer() {
  Run(*this, {actions::Action::SetupTransfer, "SetupTransfer", "SetupTransfer", false,
              &actions::texts::kTransferNoNumber, actions::texts::kTransferNoLine, call_payloads::LineSetupTransfer});
}

void CMFToolbar::CompleteTransfer() {
  Run(*this, {actions::Action::CompleteTransfer, "CompleteTransfer", "CompleteTransfer", false, nullptr,
              actions::texts::kCompleteTransferNoLine, call_payloads::LineCompleteTransfer});
}

void CMFToolbar::forward(bool cancel) {
  LogDebug("CMFToolbar::forward");
  if (!WindowUsable("Forward")) return;
  ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
  if (!m_pHub || !controller) return;
  if (cancel && ui::ComboExGetText(m_DialBox.GetHandle()).empty()) ui::SetFocus(m_DialBox.EditControl());
  std::string number = GetDirNumText();
  if (cancel) number.clear();  // a cancel names no target, whatever the dial box holds
  PhoneLine* line = GetCurrentCall();
  ToolbarActionHost host(*this);
  if (!line) return host.ShowBalloon({actions::Action::Forward, actions::Failure::NoLine, kForwardNoLine});
  // Forwarding to nowhere is no forward: it asks for the number first.
  if (!cancel && number.empty()) {
    return host.ShowBalloon({actions::Action::Forward, actions::Failure::NoNumber, kForwardNoNumber});
  }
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
      // The character whole: its lead byte and the continuation bytes behind it.
      size_t length = 1;
      while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
      LogDebug("GetDirNumText - found unsupported character: %.*s at position: %i", static_cast<int>(length),
               text.c_str() + i, static_cast<int>(i));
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
