// The add-in's call actions on the selected line: dial, answer, hang up, hold and resume, the call buttons that
// lead to them, the dial box's Enter and Escape and the support number. The steps are the shared call actions';
// the add-in lends its exiting flag, its hub link and send lock, its line box's selection, its balloons at the
// middle of the line box or the dial box over the window active when it was made, and its command bar.
#include "addincommon/AddinLog.h"
#include "addincommon/BalloonHelp.h"
#include "addincommon/CallActions.h"
#include "addincommon/HubSession.h"
#include "config/XkuUtils.h"
#include "mailaddin/Addin.h"
#include "platform/ui/message_window.h"
#include "platform/ui/popup.h"
#include "platform/ui/shell.h"

namespace mailaddin {

namespace actions = call_actions;

namespace {

constexpr uint32_t kBalloonOptions = 0x0E38;
constexpr size_t kDialBoxTextLimit = 511;

}  // namespace

void CAddin::ShowComboBoxBalloon(const Ptr<ICommandBarControl>& box, uint32_t textId, const char16_t* text,
                                 uint32_t titleId, uint32_t icon) {
  Point middle;
  GetMiddlePointOfComboBox(middle, box);
  CBalloonHelpW::LaunchBalloon(m_hParentWnd, GetString(titleId, u""), GetString(textId, text), {middle.x, middle.y},
                               icon, kBalloonOptions, "", 0);
}

class AddinActionHost final : public actions::CallActionHost {
 public:
  explicit AddinActionHost(CAddin& addin) : a_(addin) {}
  bool MayAct(const char*) override { return !a_.m_bExiting; }
  ISIPoraUserAgent* Agent(const char* name) override { return a_.m_SIPoraClient ? a_.UserAgent(name) : nullptr; }
  void Send(const std::string& text, ISIPoraUserAgent* target) override { a_.SendSIPMessage(text, target); }
  actions::Selection Selected() override {
    // The line box's position from 1 (0: none) and the line stored for it.
    const int position = a_.SafeGetSelectedLineIndex();
    return {position > 0, position - 1, position > 0 ? a_.GetCurrentCall() : nullptr};
  }
  const PhoneButtonRecord* Button(int buttonId) override { return a_.FindPhoneButton(buttonId); }
  void SelectFirstIdleLine() override { a_.SelectFirstIdleLine(true); }
  void ShowBalloon(const actions::Balloon& b) override {
    using actions::Failure;
    const bool onDialBox = b.failure == Failure::NoNumber || b.failure == Failure::NumberTooLong;
    // The answer's missing line and a missing number are told with the information icon, the rest as errors;
    // after a missing line or a missing or too long number the box it is about takes the focus.
    const bool information =
        b.failure == Failure::NoNumber || (b.action == actions::Action::Answer && b.failure == Failure::NoLine);
    Launch(b.text, onDialBox, information ? platform::ui::kIdiInformation : platform::ui::kIdiError,
           b.failure != Failure::WrongState);
  }
  void Launch(const actions::BalloonText& text, bool onDialBox, uint32_t icon, bool focus) {
    const Ptr<ICommandBarControl>& box = onDialBox ? a_.m_spCmdComboNumber : a_.m_spCmdPhoneLineBox;
    a_.ShowComboBoxBalloon(box, text.textId, text.text, text.titleId, icon);
    if (focus && box) box->SetFocus();
  }
  std::string Transform(const std::string& number) override { return number; }
  std::string DialBoxNumber() override { return a_.GetDirNumText(); }
  void ClearDialBox() override { a_.SafelyClearDialBox(); }
  void Dialled(const std::string&) override {
    a_.SetCommandBarVisible(true);
    a_.SafelyClearDialBox();
  }

 private:
  CAddin& a_;
};

namespace {

const actions::CallActionRules kAddinRules = [] {
  actions::CallActionRules rules;
  rules.resumeEntry = "UnHold";
  rules.dialNumberLine = "Dial - number: %s";
  rules.dialMissingLine = "DialNumber - can't find line at index:%d - quit";
  rules.hangupMissingLine = "HangUp - selected line NULL - quit";
  rules.autoDialOmitsNumber = false;
  rules.hangupRefusesRingingOrHeld = false;
  return rules;
}();

}  // namespace

// ---- the actions ------------------------------------------------------------------------------------------
void CAddin::DialNumber(const std::string& number) {
  AddinActionHost host(*this);
  actions::CallActions(host, kAddinRules).Dial(number);
}

void CAddin::DialFromDialBox() { DialNumber(GetDirNumText()); }

void CAddin::Answer() {
  AddinActionHost host(*this);
  actions::CallActions(host, kAddinRules).Answer();
}

void CAddin::HangUp() {
  AddinActionHost host(*this);
  actions::CallActions(host, kAddinRules).Hangup();
}

void CAddin::Hold() {
  AddinActionHost host(*this);
  actions::CallActions(host, kAddinRules).Hold();
}

void CAddin::Resume() {
  AddinActionHost host(*this);
  actions::CallActions(host, kAddinRules).Resume();
}

std::string CAddin::GetDirNumText() {
  std::u16string text;
  try {
    if (m_spCmdComboNumber) text = m_spCmdComboNumber->Text();
  } catch (...) {
    LogFatal("GetDirNumText - exception m_spCmdComboNumber->GetText");
    LogFatal("GetDirNumText exception");
  }
  if (text.size() > kDialBoxTextLimit) text.resize(kDialBoxTextLimit);
  std::string narrow = platform::office::Utf8(text);
  if (narrow.size() > kDialBoxTextLimit) narrow.resize(kDialBoxTextLimit);
  return narrow;
}

// ---- the call buttons and the dial box's keys -------------------------------------------------------------
void CAddin::OnClickButtonDial() {
  LogDebug("CAddin::OnClickButtonDial");
  DialFromDialBox();
}

void CAddin::OnClickButtonAnswer() {
  AddinActionHost host(*this);
  // The selection is looked at before the connection: the balloon comes also while not connected.
  const PhoneLine* line = host.Selected().line;
  if (!line) return host.Launch(actions::texts::kAnswerNoLine, false, platform::ui::kIdiError, false);
  // The Answer button also ends a call that is not ringing.
  if (line->callState == line_state::kOffering) {
    Answer();
  } else {
    HangUp();
  }
}

void CAddin::OnClickButtonHangUp() {
  AddinActionHost host(*this);
  if (!host.Selected().line) return host.Launch(actions::texts::kHangupNoLine, false, platform::ui::kIdiError, false);
  HangUp();
}

void CAddin::OnClickButtonHold() { Hold(); }

void CAddin::OnClickButtonResume() { Resume(); }

void CAddin::ProcessDirNumEnter() {
  try {
    LogDebug("ProcessDirNumEnter");
    DialFromDialBox();
  } catch (...) {
    LogFatal("ProcessDirNumEnter exception");
  }
}

void CAddin::ProcessDirNumEscape() {
  try {
    LogDebug("ProcessDirNumEscape");
    HangUp();
    if (m_PopupCtrl.IsDroppedDown()) m_PopupCtrl.ShowDropDown(false);
  } catch (...) {
    LogFatal("ProcessDirNumEscape exception");
  }
}

void CAddin::OnClickButtonPhoneSupport() {
  if (!m_pXkuCfg) {
    platform::ui::MessageBox(m_hParentWnd, GetString(308, u"Can't read the setting file"), GetString(291, u"Error"),
                             platform::ui::kMbOk);
    return;
  }
  const char* phone = m_pXkuCfg->GetSupportPhone();
  DialNumber(phone ? phone : "");
}

}  // namespace mailaddin
