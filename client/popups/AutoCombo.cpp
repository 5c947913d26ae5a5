// The combo's window, its edit filter and its hub client.
#include "client/popups/AutoCombo.h"

#include <QApplication>
#include <QFont>
#include <QWidget>

#include <climits>
#include <exception>

#include "client/messaging/Listeners.h"
#include "client/messaging/WindowMessages.h"
#include "client/support/HubCredential.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/IXKUUtils.h"
#include "config/XkuUtils.h"
#include "ipc/src/ISIPora.h"
#include "platform/ui/colors.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

namespace {

// The length is passed along, so the conversion does not stop at a NUL inside the text.
QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// ---- free tests of typed texts ------------------------------------------------------------------------------------

bool isNumber(char c) { return static_cast<signed char>(c) >= '0' && static_cast<signed char>(c) <= '9'; }

// True only for a non-empty text made up entirely of the digits 0 to 9: "120" passes, while "12a",
// "+12" and "" fail. OnEditChange uses it as the filter for typed input.
bool isDigit(std::string text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isNumber(c)) return false;
  }
  return true;
}

// Changes the caller's string: leading spaces are erased before the first character is tested, so
// "  +49" becomes "+49" and gives true. A text of spaces alone is emptied and gives false.
bool isByPassed(std::string& text) {
  text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
  return !text.empty() && (text[0] == '+' || text[0] == '.');
}

// A text that already starts with a digit is accepted at once and left unchanged; only its first
// character is looked at. Any other text goes through isByPassed, which may strip its leading
// spaces.
bool isPhoneNumber(std::string& text) {
  if (!text.empty() && isNumber(text[0])) return true;
  return isByPassed(text);
}

// Unlike isDigit, an empty text gives true here, because the loop finds nothing to reject. The
// first character that is not a digit ends the test and is logged with its index and code.
bool isAPhoneNumber(const std::string& text) {
  ZvLoggerUtil::Debug("[isAPhoneNumber]: Input: %s", text.c_str());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!isNumber(text[i])) {
      ZvLoggerUtil::Debug("[isAPhoneNumber]: s[%d]: %d", static_cast<int>(i), static_cast<int>(static_cast<signed char>(text[i])));
      return false;
    }
  }
  return true;
}

// ---- construction -------------------------------------------------------------------------------------------------

CAutoCombo::CAutoCombo()
    : m_comboMap(&m_baseMap),
      m_colors{RGB(0, 128, 255), RGB(0, 128, 0), GetSysColor(COLOR_HIGHLIGHTTEXT), GetSysColor(COLOR_HIGHLIGHTTEXT),
               GetSysColor(COLOR_HIGHLIGHT)} {
  m_comboMap.On(WM_COMBO_DIR_QUERY_RESULT, [this](WPARAM wparam, LPARAM lparam) {
    ProcessComboDirQueryResult(wparam, lparam);
    return intptr_t{0};
  });
  SetLogFileName("ZVXKUCallInfo.log");
  m_pConfig = CreateUtilsObject();
  if (m_pConfig) {
    m_pConfig->load(m_pConfig->GetConfigFilePath());
    m_autoPrefixLength = m_pConfig->GetAutoPrefixLength();
  }
  // OnEditChange compares the typed text's size with this length; at 0 or below, even an empty
  // text would pass that comparison.
  if (m_autoPrefixLength < 1) m_autoPrefixLength = 1;
  SIPoraInit();
}

// The three hooks set by SubclassDlgItem capture this object, so each is taken off the control
// here; one left behind would call into a destroyed combo.
CAutoCombo::~CAutoCombo() {
  SIPoraClear();
  if (m_preTranslateStep) RemovePreTranslateStep(m_preTranslateStep);
  if (m_control) ReflectNotifications(m_control, nullptr);
  if (m_control) ComboSetDrawItem(m_control, nullptr);
  if (m_pConfig) DestroyUtilsObject(m_pConfig);
}

bool CAutoCombo::SubclassDlgItem(uint32_t id, MessageWindow* parent, bool showDetails, int offset) {
  QWidget* control = parent ? ControlOf(parent->GetHandle(), id) : nullptr;
  // A null parent, an id without a control and a second call all leave the object as it was. The
  // result is true on these paths too, so it does not tell whether a control was attached.
  if (!control || m_control) return true;
  m_parent = parent;
  m_control = control;
  m_controlId = id;
  // The combo's window: posts for it run on the GUI thread through its map.
  auto* anchor = new QWidget(control);
  // The anchor is a child of the control, so Qt deletes it along with the control. It serves only
  // as a message target and is never meant to be seen.
  anchor->hide();
  Attach(anchor);
  m_hWnd = MessageWindow::GetSafeHwnd();
  ReflectNotifications(control, [this](uint32_t code) { OnNotification(code); });
  m_preTranslateStep = AddPreTranslateStep(control, [this](const KeyMessage& key) { return PreTranslateMessage(key); });
  ComboSetDrawItem(control, [this](const DrawItemData& item) { DrawItem(item); });

  // Without details the list is narrower by the offset: a dropped width of 400 and an offset of
  // 150 give 250.
  ComboSetDroppedWidth(control, showDetails ? m_droppedWidth : m_droppedWidth - offset);
  // Rows become a tenth taller, with the fraction cut off: 15 becomes 16.
  ComboSetItemHeight(control, static_cast<int>(ComboGetItemHeight(control) * 1.1));
  m_showDetails = showDetails;
  // Stored in 16 bits, so the offset has to stay within -32768 to 32767.
  m_secondColumnOffset = static_cast<int16_t>(offset);
  SetFontEx("Arial", true);
  ComboSetExtendedUI(control, true);
  return true;
}

// Builds the font and keeps it in m_font, replacing an earlier one; it is not set on the control
// here. The second argument is ignored, and a null face gives an empty family name.
void CAutoCombo::SetFontEx(const char* face, bool) {
  m_font = std::make_unique<QFont>(QString::fromUtf8(face ? face : ""));
  m_font->setPixelSize(13);
  m_font->setWeight(QFont::Normal);
  m_font->setItalic(false);
  m_font->setUnderline(false);
  m_font->setStrikeOut(false);
}

void CAutoCombo::ResetContent() {
  if (m_control) {
    uint32_t style = ComboGetStyle(m_control);
    // Only the upper-case bit changes with the action; the control's other style bits are written
    // back as read.
    ComboSetStyle(m_control, m_action == CALL_ACTION_GROUP_PICKUP ? style | kCbsUpperCase : style & ~kCbsUpperCase);
  }
  m_items.clear();
  m_rowMap.clear();
  if (m_control) {
    ComboResetContent(m_control);
    SetWindowText("");
  }
}

void CAutoCombo::SetLineContext(int lineId, int addressId, const std::string& phoneId) {
  m_lineID = lineId;
  m_addressID = addressId;
  m_phoneId = phoneId;
}

// ---- hub client ---------------------------------------------------------------------------------------------------

void CAutoCombo::SIPoraInit() {
  // The lock is taken here and the work done in SIPoraInitLocked, because SIPoraConnect already
  // holds the lock when it needs a client.
  std::lock_guard guard(m_clientLock);
  SIPoraInitLocked();
}

// The caller must hold m_clientLock. An existing client is kept, so repeated calls do no harm.
// Failures and exceptions end in the log, which lets the constructor finish without a client.
void CAutoCombo::SIPoraInitLocked() {
  ZvLoggerUtil::Trace("[+] [CAutoCombo::SIPoraInit]: %s", hub_names::kComboClient);
  try {
    if (m_pSIPoraClient) return;
    if (!MakeListenedClient(hub_names::kComboClient, this, m_pSIPoraClient, m_pNetworkListener, m_pDataListener)) {
      ZvLoggerUtil::Error("[CAutoCombo::SIPoraInit]: *** FAILED to create SIPora user agent");
    }
  } catch (...) {
    ZvLoggerUtil::Fatal("[CAutoCombo::SIPoraInit]: *** FATAL ERROR");
  }
}

void CAutoCombo::SIPoraConnect(const char* host, int port, const char* user, const char* password) {
  // The user is the hub word: it is not logged.
  ZvLoggerUtil::Trace("[+] [CAutoCombo::SIPoraConnect]: host=%s, port=%d", host ? host : "(null)", port);
  if (!host || !user || !password) {
    ZvLoggerUtil::Trace("[-] [CAutoCombo::SIPoraConnect]: *** INVALID SIP PARAM");
    return;
  }
  // Held through the log-in: a clear on another thread waits for it.
  std::lock_guard guard(m_clientLock);
  // Kept before the attempt, so the values stay stored even when the log-in fails.
  m_host = host;
  m_port = port;
  m_user = user;
  m_password = password;
  // Gives client creation another chance when the constructor's attempt failed.
  if (!m_pSIPoraClient) SIPoraInitLocked();
  if (!m_pSIPoraClient) {
    ZvLoggerUtil::Error("[CAutoCombo::SIPoraConnect]: %s's SIP object is not Initialized", hub_names::kComboClient);
    return;
  }
  // The hub word serves as both name and password of the log-in; the user and password arguments
  // are checked and stored but not sent here.
  const std::string word = support::HubLogInWord();
  switch (m_pSIPoraClient->ConnectTo(host, port, word.c_str(), word.c_str())) {
    case SIPORA_AUTHENTICATION_FAILED:
      ZvLoggerUtil::Error("[CAutoCombo::SIPoraConnect]: *** FAILED to AUTHENTICATE with SIP Server");
      break;
    case SIPORA_CONFLICT: ZvLoggerUtil::Error("[CAutoCombo::SIPoraConnect]: *** SIP Conflict"); break;
    case SIPORA_PROTOCOL_ERROR: ZvLoggerUtil::Error("[CAutoCombo::SIPoraConnect]: *** SIP Protocol Error"); break;
    case SIPORA_NETWORK_ERROR: ZvLoggerUtil::Error("[CAutoCombo::SIPoraConnect]: *** SIP Network Error"); break;
    // Other results pass without a log line. The method returns nothing, so the caller does not
    // learn the outcome from the call.
    default: break;
  }
}

// Closes the connection but keeps the client, so a later SIPoraConnect can use it again.
void CAutoCombo::SIPoraDisconnect() {
  std::lock_guard guard(m_clientLock);
  if (m_pSIPoraClient) m_pSIPoraClient->CloseConnection();
}

// Gives up the client together with the two listeners that MakeListenedClient supplied with it.
void CAutoCombo::SIPoraClear() {
  std::lock_guard guard(m_clientLock);
  ReleaseListenedClient(m_pSIPoraClient, m_pNetworkListener, m_pDataListener);
}

void CAutoCombo::DestroyMapi() {
  m_mapiFolder = nullptr;
  m_mapiSession = nullptr;  // no log-on was ever made, so there is none to end
}

// ---- edit filter and notifications --------------------------------------------------------------------------------

std::string CAutoCombo::WindowText() const {
  if (!m_control) return {};
  QWidget* edit = ComboEdit(m_control);
  // The edit's text is preferred, the combo's own is the fallback. The result is UTF-8, so its
  // size counts bytes: "é" counts as 2 in OnEditChange's length test.
  std::u16string text = GetControlText(edit ? edit : m_control.data());
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

void CAutoCombo::SetWindowText(const std::string& text) {
  if (QWidget* edit = m_control ? ComboEdit(m_control) : nullptr) {
    QString value = Text(text);
    SetControlText(edit, std::u16string(reinterpret_cast<const char16_t*>(value.utf16()), value.size()));
  }
}

void CAutoCombo::CaretToEnd() {
  // Both ends past the text: the caret after its last character, nothing selected.
  if (QWidget* edit = m_control ? ComboEdit(m_control) : nullptr) SetEditSel(edit, INT_MAX, INT_MAX);
}

void CAutoCombo::NotifyParent(uint32_t code) {
  // Packs the control's id and the notification code into wParam. Before SubclassDlgItem has set a
  // parent, the notification is dropped.
  if (m_parent) m_parent->SendMessage(kMsgCommand, MakeWParam(m_controlId, code), 0);
}

void CAutoCombo::OnNotification(uint32_t code) {
  switch (code) {
    case kCbnEditChange: OnEditChange(); break;
    case kCbnSelChange: OnSelChange(); break;
    case kCbnSetFocus: OnSetFocus(); break;
    case kCbnKillFocus: OnKillFocus(); break;
    case kCbnDropDown: OnCloseList(); break;
    case kCbnCloseUp: OnCloseUp(); break;
    default: NotifyParent(code); break;
  }
}

// Filters typing to digits and closes the list while a search is incomplete. The parent is
// notified only when the text ends up empty or an exception was caught; accepted and rejected
// input both return earlier.
void CAutoCombo::OnEditChange() {
  try {
    std::string text = WindowText();
    if (text.empty()) {
      if (QWidget* focus = QApplication::focusWidget()) {
        std::u16string focused = GetControlText(focus);
        text = QString::fromUtf16(focused.data(), static_cast<qsizetype>(focused.size())).toStdString();
      }
    }
    // Group pickup takes text as typed: neither the digit filter nor the search flags apply, and
    // the parent is not notified.
    if (m_action == CALL_ACTION_GROUP_PICKUP) return;
    // Has to be saved before the list is closed below, since closing empties the field.
    m_typedText = text;
    bool dropped = m_control && ComboGetDroppedState(m_control);
    // Resetting the flags makes the searchDone test below fail, so an empty text or a closed list
    // always takes the branch that restores the text.
    if (text.empty() || !dropped) ResetFlag();
    bool searchDone = m_corporateComplete && m_personalComplete &&
                      static_cast<int>(text.size()) >= m_autoPrefixLength;
    if (!searchDone) {
      if (m_control) ComboShowDropDown(m_control, false);  // its close-up empties the field: put the text back
      SetWindowText(m_typedText);
      if (!m_typedText.empty()) CaretToEnd();
    }
    if (!text.empty()) {
      // With "12" accepted, typing "12a" puts "12" back and moves the caret behind it.
      if (isDigit(text)) {
        m_lastAccepted = text;
      } else {
        SetWindowText(m_lastAccepted);
        CaretToEnd();
      }
      return;
    }
    // An emptied field forgets the last number, so a rejected first character afterwards leaves
    // the field empty instead of bringing the old number back.
    m_lastAccepted.clear();
  } catch (...) {
    ZvLoggerUtil::Fatal("[CAutoCombo::OnEditChange]: *** FATAL ERROR");
  }
  NotifyParent(kCbnEditChange);
}

void CAutoCombo::OnSelChange() {
  try {
    // While the list is open, a selection change is only passed to the parent; ProcessComboBox
    // runs once the list is closed. An exception from it is swallowed so that the parent is still
    // notified.
    if (!(m_control && ComboGetDroppedState(m_control))) ProcessComboBox();
  } catch (...) {
  }
  NotifyParent(kCbnSelChange);
}

void CAutoCombo::OnSetFocus() {
  // Each focus starts with nothing accepted, so a rejected key cannot restore a number from an
  // earlier entry.
  m_lastAccepted.clear();
  NotifyParent(kCbnSetFocus);
}

void CAutoCombo::OnKillFocus() { NotifyParent(kCbnKillFocus); }

void CAutoCombo::OnCloseList() { NotifyParent(kCbnDropDown); }

// Enter runs the same ProcessComboBox as a selection made with the list closed, and gives true;
// every other message gives false.
bool CAutoCombo::PreTranslateMessage(const KeyMessage& message) {
  if (message.message == kMsgKeyDown && message.virtualKey == kVkReturn) {
    ProcessComboBox();
    return true;
  }
  return false;
}

// With both completion flags at 0, OnEditChange treats the search as unfinished until they are set
// again.
void CAutoCombo::ResetFlag() {
  m_corporateComplete = 0;
  m_personalComplete = 0;
  m_searchPending = 0;
}
