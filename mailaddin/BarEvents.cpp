// What the add-in does on the clicks of its command bar and on the mail client's events, and the small
// command-bar operations the other parts of the add-in use.
#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "addincommon/AddinLog.h"
#include "config/XkuUtils.h"
#include "mailaddin/AboutBox.h"
#include "mailaddin/Addin.h"
#include "platform/ui/message_window.h"
#include "platform/ui/shell.h"

namespace mailaddin {

using namespace platform::com;
using namespace platform::office;

namespace {

// The product's web site, used when there is no configuration object.
constexpr const char* kBuiltInHomePage = "https://www.zorvane.example/parleon-desk";
constexpr int kSwShowNormal = 1;
constexpr char16_t kOpenerCaption[] = u"Parleon Desk";

}  // namespace

// ---- enabling and clearing ---------------------------------------------------------------------------------
void CAddin::EnableToolbar(bool enable, bool withCallButtons) {
  // Two flags decide two things: enable alone sets the line box, while the five call buttons need
  // both flags. With enable true and withCallButtons false, the line box is usable and the buttons
  // are disabled.
  try {
    LogDebug("EnableToolbar %s", enable ? "true" : "false");
    if (m_spCmdPhoneLineBox) m_spCmdPhoneLineBox->SetEnabled(enable);
    bool buttons = withCallButtons ? enable : false;
    for (const auto* button : {&m_spBtnDial, &m_spBtnAnswer, &m_spBtnHangUp, &m_spBtnResume, &m_spBtnHold}) {
      if (*button) (*button)->SetEnabled(buttons);
    }
    // With the buttons on, the current call's state picks which of them apply.
    if (buttons) {
      // RefreshButtonStatus runs after the loop because the loop enables the buttons alike,
      // whatever the call is doing; called earlier, its choice would be overwritten. Without a
      // current call the uniform state stays.
      if (PhoneLine* line = GetCurrentCall()) {
        RefreshButtonStatus(line->callState, line->transferred, FindPhoneButton(line->buttonId), line);
      }
    }
  } catch (...) {
    LogFatal("EnableToolbar exception");
  }
}

void CAddin::SafelyClearDialBox() {
  try {
    LogDebug("SafelyClearDialBox");
    // There is no box until BuildCommandBar has stored one, so a clear that comes earlier ends
    // here, before the popup's view mode is touched.
    if (!m_spCmdComboNumber) return;
    bool disabled = !m_spCmdComboNumber->Enabled();
    // The text is written while the box is enabled, and the box then goes back to the state it was
    // found in. A box that was already enabled is not switched at all.
    if (disabled) m_spCmdComboNumber->SetEnabled(true);
    m_spCmdComboNumber->SetText(u"");
    if (disabled) m_spCmdComboNumber->SetEnabled(false);
    m_PopupCtrl.SetViewMode(CPopupCtrl::kViewLog);
    // Version 14 keeps the typed text in its edit until the edit is told.
    if (OutlookMajor() == 14 && platform::ui::IsWindow(m_OutlookCBBox.EditWindow())) {
      platform::ui::SendMessageTo(m_OutlookCBBox.EditWindow(), platform::ui::kMsgSetText, 0,
                                  reinterpret_cast<LPARAM>(u""));
    }
  } catch (...) {
    LogFatal("SafelyClearDialBox exception");
  }
}

// The result goes both into the caller's point and into the return value. A box at Left 100 with
// Width 140 gives x = 100 + 70 = 170. Without a box both hold a default Point, because the reset
// comes before the null test.
CAddin::Point CAddin::GetMiddlePointOfComboBox(Point& point, const Ptr<ICommandBarControl>& box) {
  LogDebug("GetMiddlePointOfComboBox");
  point = Point{};
  if (!box) return point;
  point.x = box->Left() + box->Width() / 2;
  point.y = box->Top() + box->Height() / 2;
  return point;
}

void CAddin::ShowButtonDropDown(const Ptr<ICommandBarControl>& control) {
  try {
    // A null control is passed over silently; the error line is for a popup that exists but
    // refuses to open. This is the action behind the icon button, which AddSinks connects with
    // m_spPopupAbout.
    LogDebug("ShowButtonDropDown");
    // The client opens the popup itself: no pointer is moved and no click is made up.
    if (control && Failed(control->OpenPopup())) LogError("ShowButtonDropDown - the popup does not open");
  } catch (...) {
    LogFatal("ShowButtonDropDown - exception");
  }
}

void CAddin::SetCommandBarVisible(bool visible) {
  // The current state is read first, so asking for the state the bar already has writes nothing to
  // the client. The Hide Toolbar button comes through here with false.
  if (m_spCmdBar && m_spCmdBar->Visible() != visible) m_spCmdBar->SetVisible(visible);
}

// ---- the selection -----------------------------------------------------------------------------------------
Ptr<ISelection> CAddin::GetSelectedItems() {
  LogDebug("GetSelectedItems");
  // An empty pointer stands for "no explorer window", and GetSelectedItem tests for it before it
  // counts.
  if (!m_spExplorer) return {};
  return m_spExplorer->Selection();
}

Ptr<IUnknown> CAddin::GetSelectedItem(int32_t index, Ptr<ISelection> selection) {
  LogDebug("GetSelectedItem - single item");
  // A caller that already holds a selection can pass it and save a second request to the explorer;
  // an empty one means the current selection. The parameter is a copy, so filling it here leaves
  // the caller's pointer alone.
  if (!selection) selection = GetSelectedItems();
  if (!selection) {
    LogDebug("GetSelectedItem - no item found - quit");
    return {};
  }
  // An existing but empty selection is a separate case from having none, and must be caught before
  // Item is asked for an element.
  if (selection->Count() <= 0) {
    LogDebug("GetSelectedItem - item count = 0 - return NULL");
    return {};
  }
  // Office collections count from 1, so the first selected item is index 1, as
  // CheckRightclickItemType passes it.
  return selection->Item(index);
}

Ptr<IContactItem> CAddin::GetSelectedContact(int32_t index) {
  Ptr<IUnknown> item = GetSelectedItem(index);
  // The selection can hold mails, appointments and other kinds. Asking for the IContactItem
  // interface sorts them out: an item that does not offer it ends as an empty pointer, which
  // callers must test.
  Ptr<IContactItem> contact = Query<IContactItem>(item.get());
  if (!contact) LogDebug("GetSelectedContact - no contact selected - quit");
  return contact;
}

void CAddin::OnFolderItemSelectionChange() {
  LogDebug("OnFolderItemSelectionChange");
  CheckRightclickItemType();
}

// Selection changes, the item context menu and command bar updates all end here, so it can run
// several times for one user action. Repeating it is harmless to the result, since it writes the
// same contact's number again.
void CAddin::CheckRightclickItemType() {
  try {
    if (!m_spExplorer) {
      LogError("CAddin::CheckRightclickItemType - explorer NULL");
      return;
    }
    LogTrace("CAddin::CheckRightclickItemType - begin");
    // A disabled dial box keeps its text. With an enabled one, only a contact as first selected
    // item replaces the text; any other kind of item leaves what the user typed.
    if (m_spCmdComboNumber && m_spCmdComboNumber->Enabled()) {
      if (Ptr<IContactItem> contact = GetSelectedContact(1)) {
        m_spCmdComboNumber->SetText(contact->BusinessTelephoneNumber());
      }
    }
    LogTrace("end CAddin::CheckRightclickItemType - ");
  } catch (...) {
    LogFatal("CAddin::CheckRightclickItemType -  exception");
  }
}

void CAddin::OnCommandBarUpdate() {
  try {
    // From version 12 on this event is ignored, and the number follows the selection event and,
    // from 14, the context menu event.
    if (OutlookMajor() >= 12) return;
    // Updates are handled in pairs. The first starts the clock and checks the selection; the
    // second stops the clock and checks again only if enough time has passed; a third starts a new
    // pair.
    if (!m_bStopwatchRunning) {
      LogTrace("OnCommandBarUpdate - start clock");
      m_stopwatchStart = stopwatchClock_();
      m_bStopwatchRunning = true;
      CheckRightclickItemType();
      return;
    }
    LogTrace("OnCommandBarUpdate - stop clock");
    int64_t elapsed = stopwatchClock_() - m_stopwatchStart;
    // The flag is cleared before the elapsed time is judged, so a second update that came too fast
    // also ends the pair.
    m_bStopwatchRunning = false;
    // The clock counts microseconds, so the limit is 0.7 seconds. A second update 200000 after the
    // first is dropped as part of the same burst; one at 900000 checks the selection again.
    if (elapsed >= 700000) {
      LogTrace("OnCommandBarUpdate - event triggered elapsed time %d micsec", static_cast<int32_t>(elapsed));
      CheckRightclickItemType();
    } else {
      LogTrace("OnCommandBarUpdate - event triggered too fast - elapsed time %d micsec - quit",
               static_cast<int32_t>(elapsed));
    }
  } catch (...) {
    LogFatal("OnCommandBarUpdate exception");
  }
}

void CAddin::OnApplicationItemContextMenuDisplay() {
  try {
    LogDebug("CAddin::OnApplicationItemContextMenuDisplay");
    CheckRightclickItemType();
  } catch (...) {
    LogFatal("CAddin::OnApplicationItemContextMenuDisplay exception");
  }
}

void CAddin::OnNumberComboBoxSelectChange() { LogDebug("OnNumberComboBoxSelectChange - not doing anything"); }

// ---- pictures and captions ---------------------------------------------------------------------------------
void CAddin::UpdateButton(const Ptr<ICommandBarControl>& control, const std::u16string& caption,
                          const std::u16string& tooltip) {
  // AddButton can leave a control empty when the client refuses it, so an empty one is simply
  // passed over. An exception while writing is logged at trace level and goes no further.
  if (!control) return;
  try {
    control->SetCaption(caption);
    control->SetTooltipText(tooltip);
  } catch (...) {
    LogTrace("UpdateButton exception");
  }
}

bool CAddin::SetButtonIcon(const Ptr<ICommandBarControl>& button, int bitmap, bool) {
  // A negative bitmap counts as "no picture" and fails without a log entry, as does an empty
  // button. Only a refusal by the client is logged.
  if (bitmap < 0 || !button) return false;
  // Every version takes the picture directly; the clipboard is never used for it.
  HRESULT result = button->SetPicture(bitmap);
  if (Failed(result)) {
    LogFatal("SetButtonIcon - %s", ResultText(result).c_str());
    return false;
  }
  return true;
}

bool CAddin::Setbuttonmask(const Ptr<ICommandBarControl>& button, int bitmap) {
  // Masks are set for version 11 alone. Other versions report success without touching the button,
  // so true does not prove that a mask was set.
  if (OutlookMajor() != 11) return true;
  if (!button) return false;
  HRESULT result = button->SetMask(bitmap);
  if (Failed(result)) {
    LogFatal("Setbuttonmask - %s", ResultText(result).c_str());
    return false;
  }
  return true;
}

void CAddin::AttachFileToMail(const Ptr<IAttachments>& attachments, const std::string& path,
                              const std::string& displayName) {
  try {
    // The throw is caught at the end of this same method, so an empty collection and a failing Add
    // look alike to the caller: a log line, no exception and no return value.
    if (!attachments) throw std::invalid_argument("no attachments");
    int32_t count = attachments->Count();
    HRESULT result = attachments->Add(Utf16(path), kAttachByValue, count, Utf16(displayName));
    if (Failed(result)) {
      LogFatal("attach file %s exception - %s", displayName.c_str(), ResultText(result).c_str());
    }
  } catch (...) {
    LogFatal("attach file %s exception", displayName.c_str());
  }
}

// ---- help menu ---------------------------------------------------------------------------------------------
void CAddin::ComposeMail(const std::string& address, const std::string& subject) {
  // Handed to the desktop's opener as one argument, never through a shell.
  std::string link = "mailto:" + address + "?subject=" + subject;
  // Only the result for "no program is registered" brings up a message, and it shows the whole
  // link so that the user can still read the address.
  if (platform::ui::ShellExecute(HWND{}, "open", link.c_str(), nullptr, nullptr, kSwShowNormal) ==
      platform::ui::kShellNoAssociation) {
    platform::ui::TellNoOpener(HWND{}, kOpenerCaption, link);
  }
}

void CAddin::OpenHelpFile() {
  std::string path = Configure::GetHelpFilePath();
  std::error_code error;
  // The overload with an error code does not throw when the path cannot be examined; it returns
  // false, and the method ends with a log entry instead of an exception.
  if (!std::filesystem::is_regular_file(path, error)) {
    LogError("OpenHelpFile - no help file %s", path.c_str());
    return;
  }
  const std::string link = platform::ui::FileLink(path);
  const intptr_t opened = platform::ui::ShellExecute(HWND{}, "open", link.c_str(), nullptr, nullptr, kSwShowNormal);
  // ShellExecute reports success with a value above 32, so 32 and below are failures. The next
  // test stands on its own, so a missing association can be logged and also shown to the user.
  if (opened <= 32) LogError("OpenHelpFile - %s could not be opened", link.c_str());
  if (opened == platform::ui::kShellNoAssociation) platform::ui::TellNoOpener(HWND{}, kOpenerCaption, path);
}

void CAddin::OpenHomePage() {
  const char* page = m_pXkuCfg ? m_pXkuCfg->GetHomePage() : kBuiltInHomePage;
  // There are two fallbacks: the line above covers a missing configuration object, this one a
  // configuration that returns no page.
  platform::ui::ShellExecute(HWND{}, "open", page ? page : kBuiltInHomePage, nullptr, nullptr, kSwShowNormal);
}

void CAddin::OnClickButtonEmailSupport() {
  // Without a configuration there is no address to write to, so the user is told;
  // OnClickButtonFeedback returns silently in the same case.
  if (!m_pXkuCfg) {
    platform::ui::MessageBox(HWND{}, GetString(308, u"Can't read the setting file"), GetString(291, u"Error"),
                             platform::ui::kMbOk);
    return;
  }
  const char* address = m_pXkuCfg->GetSupportEmail();
  // Building a std::string from a null pointer is undefined, so a missing address becomes an empty
  // one and the mail opens without a recipient.
  ComposeMail(address ? address : "", "Support Request for Parleon Desk");
}

void CAddin::OnClickButtonFeedback() {
  if (!m_pXkuCfg) return;
  const char* address = m_pXkuCfg->GetFeedbackEmail();
  ComposeMail(address ? address : "", "Customer Feedback about Parleon Desk");
}

// ---- settings menus ----------------------------------------------------------------------------------------
void CAddin::ChangeDebugOption(bool on, int level) {
  LogDebug("ChangeDebugOption");
  if (!m_pXkuCfg) {
    LogError("ChangeDebugOption - xkuCfg null - quit");
    return;
  }
  m_pXkuCfg->SetWriteLog(on);
  // Only switching on stores a level, limited to 0 to 5, so 9 would become 5. Switching off leaves
  // the stored level as it was, and the settings file keeps the user's last choice.
  if (on) {
    level = std::clamp(level, 0, 5);
    m_pXkuCfg->SetDebugLogLevel(level);
  }
  m_pXkuCfg->save(Configure::GetSettingsFilePath().c_str());
  // The same pair goes to the add-in's own log and to the local SIP log, so both follow one menu
  // choice. When logging is switched off from the menu, level is 0 here.
  SetLogLevel(level);
  SetLogEnabled(on);
  Configure::SetLocalSIPDebugLevel(level);
  Configure::EnableLocalSIPLogging(on);
  if (m_spPopupDebug) m_spPopupDebug->SetCaption(DebugLoggingCaption(on, level, 503, u"Trace"));
}

void CAddin::SetAutoRecovery(bool on) {
  LogDebug("SetAutoRecovery");
  if (!m_pXkuCfg) {
    LogError("SetAutoRecovery - xkuCfg null - quit");
    return;
  }
  // The setting is saved before the menu and the reconnect thread are touched, so the choice is on
  // disk whatever follows.
  m_pXkuCfg->SetAutoRecoveryEnable(on);
  m_pXkuCfg->save(Configure::GetSettingsFilePath().c_str());
  if (m_spPopupAutoRecovery) {
    m_spPopupAutoRecovery->SetCaption(on ? GetString(441, u"Auto Recovery: On") : GetString(442, u"Auto Recovery: Off"));
  }
  ShowAutoRecoveryChoice(on);
  // Switching off ends the reconnect attempts at once. Switching on starts them only while the
  // local SIP server is down, since a running connection has nothing to recover.
  if (!on) {
    StopSipReconnectThread();
  } else if (!m_bLocalSipServerUp) {
    StartSipReconnectThread(false);
  }
}

void CAddin::OnClickButtonAboutReportProblem() {
  LogDebug("CAddin::OnClickButtonAboutReportProblem");
  // The question appears only when a configuration exists and says that logging is off. With no
  // configuration the log files are sent without asking.
  if (m_pXkuCfg && !m_pXkuCfg->GetWriteLog()) {
    std::u16string text = GetString(312, u"Debug Logging is not enabled, please turn it on. ") +
                          GetString(316, u"No useful debugging information was written to the log files.") +
                          u"\r\r\n" + GetString(318, u"Do you want to send the log files anyway?");
    int answer = platform::ui::MessageBox(HWND{}, text, GetString(310, u"Warning: Debug Logging Is Disabled"),
                                          platform::ui::kMbYesNo | platform::ui::kMbIconWarning);
    // Any answer other than Yes gives up, so a dialog that merely gets closed does not send
    // anything.
    if (answer != platform::ui::kIdYes) return;
  }
  EmailLogFile();
}

void CAddin::OnClickButtonAbout() {
  LogDebug("OnClickButtonAbout");
  CDialogBoxAbout about;
  if (about.Run(QApplication::activeWindow()) < 0) LogError("OnClickButtonAbout - the About box cannot be shown");
}

}  // namespace mailaddin
