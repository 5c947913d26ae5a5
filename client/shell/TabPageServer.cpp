/*
 * Runs the page for the server connection: mode, address, port and account, login and logout, the
 * network adapter dialog and the wizard program. Address and port are filtered while they are
 * typed and stored later, the port when its field loses the focus and the address in
 * ValidateIPAddress; a mode change is stored at once. m_bRestartNeeded collects changes that need
 * the services restarted and decides which message a login posts to the tray window. While
 * m_bInitializing is set, the focus and mode handlers and EnableControls do nothing, so it has to
 * be cleared before the page's controls are switched.
 */
#include "client/shell/TabPageServer.h"

#include <QApplication>
#include <QTreeWidget>
#include <QWidget>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/shell/NetworkAdapters.h"
#include "client/shell/SettingsCommit.h"
#include "client/support/Registry.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"
#include "platform/ui/controls.h"
#include "platform/ui/keys.h"

// POSIX leaves this declaration to the program. It is passed on so that the wizard gets the
// client's environment.
extern char** environ;

using namespace platform::ui;

namespace {

constexpr char kLssKey[] = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";
constexpr char kDirectoryKey[] = "Software\\Kestrin Systems\\zvLocalCallController\\Directory";
constexpr char kWizardKey[] = "Software\\Kestrin Systems\\zvBrelTsp\\SetupInfo";
constexpr char kWizardProgram[] = "zvBrelwizard";
constexpr uint32_t kMsgCancelMode = 0x001F;
// The dialog's OK and Cancel buttons, localised with the page.
constexpr uint32_t kAdaptersLabel = 1186;

// The controls that EnableControls switches. The login button is not among them, because login,
// logout and ShowLoggedOutLook handle it themselves.
constexpr uint32_t kAccountControls[] = {
    CTabPageServer::IDC_SERVER_GROUP,   CTabPageServer::IDC_IP_LABEL,       CTabPageServer::IDC_PORT_LABEL,
    CTabPageServer::IDC_EDIT_SERVER_IP, CTabPageServer::IDC_EDIT_SERVER_PORT, CTabPageServer::IDC_ACCOUNT_GROUP,
    CTabPageServer::IDC_LOGIN_LABEL,    CTabPageServer::IDC_PASSWORD_LABEL, CTabPageServer::IDC_EDIT_LOGINNAME,
    CTabPageServer::IDC_EDIT_PASSWORD,  CTabPageServer::IDC_BUTTON_RESET,
};

constexpr PageText kTexts[] = {
    {CTabPageServer::IDC_MODE_LABEL, 30142, u"Mode"},
    {CTabPageServer::IDC_BUTTON_ADAPTOR, 30146, u"Network Adaptor Options"},
    {CTabPageServer::IDC_BUTTON_TSPWIZARD, 30158, u"Brel TSP Wizard"},
    {CTabPageServer::IDC_SERVER_GROUP, 30159, u"XKU Server Information"},
    {CTabPageServer::IDC_IP_LABEL, 30160, u"XKU IP Address"},
    {CTabPageServer::IDC_PORT_LABEL, 30161, u"SIP Port (UDP)"},
    {CTabPageServer::IDC_ACCOUNT_GROUP, 30162, u"XKU Server User Account"},
    {CTabPageServer::IDC_LOGIN_LABEL, 30163, u"Login Name"},
    {CTabPageServer::IDC_PASSWORD_LABEL, 30164, u"Password"},
    {CTabPageServer::IDC_BUTTON_LOGIN, 30165, u"Login"},
    {CTabPageServer::IDC_BUTTON_RESET, 30171, u"Reset"},
    {CTabPageServer::IDC_STATUS_GROUP, 30172, u"Server Status"},
    {CTabPageServer::IDC_CALLCONTROLLER_LABEL, 30069, u"Call Controller"},
    {CTabPageServer::IDC_CALLCONTROLLER_STATUS, 30176, u"Unknown"},
    {CTabPageServer::IDC_DATABASE_LABEL, 30174, u"Directory Server Agent"},
    {CTabPageServer::IDC_DATABASE_STATUS, 30176, u"Unknown"},
    {CTabPageServer::IDC_BUTTON_LOGOUT, 30170, u"Logout"},
};
// These controls belong to the adapter dialog, not to the page, so Localize looks them up through
// the dialog's handle.
constexpr PageText kAdapterTexts[] = {
    {kAdaptersLabel, 30148, u"Preferred Network Adapters"},
    {IDC_CHECK_ALL, 30152, u"Select All"},
    {IDC_BUTTON_MOVEUP, 30153, u"Up"},
    {IDC_BUTTON_MOVEDOWN, 30154, u"Down"},
    {IDC_BUTTON_ADAPTER_REFRESH, 30155, u"Refresh"},
    {static_cast<uint32_t>(kIdOk), 30592, u"OK"},
    {static_cast<uint32_t>(kIdCancel), 30157, u"Cancel"},
};

// Words accepted in place of a numeric address. Case does not count, so the spelling
// "SIPServerIPAddress" in ValidateIPAddress is the same word.
bool IsAddressWord(const std::string& text) {
  return SameTextNoCase(text, "localhost") || SameTextNoCase(text, "SipServerIPAddress");
}

bool AddressCharacter(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'.'; }

// The non-empty parts between dots.
std::vector<std::string> AddressParts(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t dot = text.find('.', start);
    // The end of the text closes the last part; start then becomes size + 1, which ends the loop.
    if (dot == std::string::npos) dot = text.size();
    // Empty parts vanish: "10..0.1" gives three parts, and "10.0.0.1." gives four.
    if (dot > start) parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// A part has fewer than 4 characters and its leading digits (none: 0) lie between 0 and 255; the first is not 0.
bool PartsInRange(const std::vector<std::string>& parts) {
  // An empty list passes, so a caller that needs a full address has to count the parts itself.
  for (size_t i = 0; i < parts.size(); ++i) {
    // The length is tested before the conversion, so atoi sees three characters at most and cannot
    // overflow.
    if (parts[i].size() >= 4) return false;
    int value = std::atoi(parts[i].c_str());
    if (value < 0 || value > 255) return false;
    if (i == 0 && value == 0) return false;
  }
  return true;
}

// For " 10 " first is 1 and the last non-blank is at 2, so 2 - 1 + 1 = 2 characters are kept. A
// text of blanks has to return early, because substr throws when it starts at npos.
std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Starts the wizard of the folder with an argument vector in that folder, never through a shell or a search path;
// the child is reaped when it ends.
void StartWizard(const std::string& folder) {
  namespace fs = std::filesystem;
  // With an error_code the file tests answer false for an unreadable path instead of throwing.
  std::error_code error;
  const fs::path program = fs::path(folder) / kWizardProgram;
  if (folder.empty() || !fs::is_directory(folder, error) || !fs::is_regular_file(program, error) ||
      ::access(program.c_str(), X_OK) != 0) {
    ZvLoggerUtil::Error("[CTabPageServer::OnButtonTspwizard]: *** no wizard program %s in the folder \"%s\"",
                        kWizardProgram, folder.c_str());
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The change of folder happens in the child before the program starts; the client's own working
  // folder stays as it is.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // argv needs writable characters, hence this copy, which has to live until posix_spawn has
  // returned.
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  int failed = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report through errno.
  if (failed != 0) {
    ZvLoggerUtil::Error("[CTabPageServer::OnButtonTspwizard]: *** %s could not be started (%d)", path.c_str(), failed);
    return;
  }
  // waitpid blocks until the wizard ends, so it gets a thread of its own and the window stays
  // responsive. Without the wait, the ended child would remain a zombie for as long as the client
  // runs. pid is captured by value because this function returns first.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

void SetDBOption(bool enabled) {
  CRegistry::SetValue(HKEY_LOCAL_MACHINE, kDirectoryKey, "DBQueryEnabled", enabled ? 1ul : 0ul);
}

CTabPageServer::CTabPageServer() : COptionPage(kTemplateId, 0) {
  IXKUUtils* config = CreateUtilsObject();
  if (config) {
    config->load(config->GetConfigFilePath());
    CheckClientMode(config);
    DestroyUtilsObject(config);
  }
  m_pageMap.On(kMsgKeyDown, [this](WPARAM, LPARAM) {
    OnKeyDown();
    return intptr_t{0};
  });
  m_pageMap.On(kMsgCancelMode, [](WPARAM, LPARAM) { return intptr_t{0}; });
}

// Called while the members still exist; when the base destructor runs, m_pNetworkDialog is already
// gone.
CTabPageServer::~CTabPageServer() { Destroy(); }

// Ignores the configuration it is given: the page starts in local mode, and later changes come
// through the mode list's handler and CommitModeChange.
void CTabPageServer::CheckClientMode(IXKUUtils*) { m_nMode = kLocalMode; }

// The member is set after Create has succeeded, so a non-null m_pNetworkDialog has its window. On
// failure the local pointer frees the dialog, and ClickButtonAdaptor can try again.
void CTabPageServer::CreateNetworkDialog() {
  auto dialog = std::make_unique<CNetworkAdapters>();
  if (!dialog->Create(m_module)) return;
  dialog->ShowWindow(false);
  m_pNetworkDialog = std::move(dialog);
}

void CTabPageServer::OnInitDialog() {
  CreateNetworkDialog();
  SetFieldText(IDC_EDIT_SERVER_IP, m_strServerIp);
  SetFieldText(IDC_EDIT_SERVER_PORT, m_strServerPort);
  SetFieldText(IDC_EDIT_LOGINNAME, m_strLoginName);
  SetFieldText(IDC_EDIT_PASSWORD, m_strPassword);
  // Cleared last, so the focus and mode handlers stay quiet while the fields get their first
  // texts.
  m_bInitializing = false;
}

void CTabPageServer::OnDestroy() { m_pNetworkDialog.reset(); }

// True means the notification is claimed, even for a code that leads to no action. The port field
// also acts on losing the focus, since that is where its value is stored.
bool CTabPageServer::OnControlCommand(uint32_t id, uint32_t code) {
  switch (id) {
    case IDC_BUTTON_LOGIN:
      if (code == 0) OnButtonServerLogin();
      return true;
    case IDC_BUTTON_RESET:
      if (code == 0) OnButtonServerClear();
      return true;
    case IDC_BUTTON_LOGOUT:
      if (code == 0) OnButtonServerLogout();
      return true;
    case IDC_BUTTON_ADAPTOR:
      if (code == 0) ClickButtonAdaptor();
      return true;
    case IDC_BUTTON_TSPWIZARD:
      if (code == 0) OnButtonTspwizard();
      return true;
    case IDC_MODE_LIST:
      if (code == kCbnSelChange) OnSelchangeServerModeCombo();
      return true;
    case IDC_EDIT_SERVER_IP:
      if (code == kEnSetFocus) OnSetfocusEditServerIp();
      if (code == kEnChange) OnChangeEditServerIp();
      return true;
    case IDC_EDIT_SERVER_PORT:
      if (code == kEnSetFocus) OnSetfocusEditServerPort();
      if (code == kEnKillFocus) OnKillfocusEditServerPort();
      if (code == kEnChange) OnChangeEditServerPort();
      return true;
    default:
      return false;
  }
}

void CTabPageServer::OnShowWindow(bool show) {
  if (!show) return;
  // Keeps OnSelchangeServerModeCombo from taking the selection made here for the user's, which
  // would store the mode again and ask for a restart. It has to be cleared before the
  // EnableControls calls below, which return at once while it is set.
  m_bInitializing = true;
  QWidget* modes = Control(IDC_MODE_LIST);
  ComboSetCurSel(modes, m_nMode == kServerMode ? 1 : 0);
  if (m_nMode == kLocalMode) EnableControl(IDC_BUTTON_TSPWIZARD, true);
  if (m_nMode == kServerMode) EnableControl(IDC_BUTTON_TSPWIZARD, false);
  m_bInitializing = false;
  if (m_bServerModeSet) {
    EnableControls(true);
  } else if (m_bLocalModeSet) {
    EnableControls(false);
  }
  // The tray window's account state comes last and overrides the choice made from the mode flags:
  // in server mode with an account loaded, the fields are enabled above and locked again here.
  if (m_pTrayDlg) EnableControls(!m_pTrayDlg->m_accountLoaded);
  DisableOptionsForQVD();
}

// Enabling depends on the mode, disabling does not. In local mode a call with true enables nothing
// and greys the reset button, so fields that were disabled before stay disabled.
void CTabPageServer::EnableControls(bool enable) {
  if (m_bInitializing) return;
  for (uint32_t id : kAccountControls) {
    if (!enable) {
      EnableControl(id, false);
    } else if (m_nMode > kLocalMode) {
      EnableControl(id, true);
    } else if (id == IDC_BUTTON_RESET) {
      EnableControl(id, false);  // in local mode the account is not the user's to clear
    }
  }
}

// The greyed list keeps its selection, which OnButtonServerLogout needs when it runs the mode
// handler itself.
void CTabPageServer::DisableOptionsForQVD() { EnableControl(IDC_MODE_LIST, false); }

// m_nMode is set before EnableControls, which reads it, and the fields are filled before they are
// locked. Logout also calls this without a change of selection; the current mode is then applied
// again and its fields are refilled.
void CTabPageServer::OnSelchangeServerModeCombo() {
  if (m_bInitializing) return;
  int selection = ComboGetCurSel(Control(IDC_MODE_LIST));
  if (selection == 0) {
    m_nMode = kLocalMode;
    m_bServerModeSet = false;
    m_bLocalModeSet = true;
    SetReg("LSS Mode", 0ul);
    SetDBOption(true);
    LocalModeRoutine();
    EnableControls(false);
    EnableControl(IDC_BUTTON_TSPWIZARD, true);
    CommitModeChange();
    ZvLoggerUtil::Info("[CTabPageServer::OnShowWindow]: *** Switched to Local Mode");
  } else if (selection == 1) {
    m_nMode = kServerMode;
    m_bServerModeSet = true;
    m_bLocalModeSet = false;
    SetReg("LSS Mode", 1ul);
    ServerModeRoutine();
    EnableControls(!(m_pTrayDlg && m_pTrayDlg->m_accountLoaded));
    EnableControl(IDC_BUTTON_TSPWIZARD, false);
    CommitModeChange();
    ZvLoggerUtil::Info("[CTabPageServer::OnShowWindow]: *** Switched to Server Mode");
  }
  // Also set when the mode stayed the same, so the login after a logout posts WM_RESTART_SERVICES
  // and not WM_SIPORA_RECONNECT.
  m_bRestartNeeded = true;
}

// The placeholder in both account fields is not empty, so CheckUsernameAndPassword lets a local
// login through. If the address field does not exist, nothing is read or written.
void CTabPageServer::LocalModeRoutine() {
  if (!Control(IDC_EDIT_SERVER_IP)) return;
  unsigned long port = 0;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kLssKey, "LSS SIP UDP port", &port);
  SetFieldText(IDC_EDIT_SERVER_IP, std::string("localhost"));
  SetFieldText(IDC_EDIT_SERVER_PORT, std::to_string(port));
  SetFieldText(IDC_EDIT_LOGINNAME, std::string(kPlaceholderAccount));
  SetFieldText(IDC_EDIT_PASSWORD, std::string(kPlaceholderAccount));
}

// Address and port come from the registry, the account from the tray window's configuration.
// Without that configuration the account fields keep the text they had.
void CTabPageServer::ServerModeRoutine() {
  std::string domain;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kLssKey, "System Domain", domain);
  unsigned long port = 0;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kLssKey, "LSS SIP UDP port", &port);
  SetFieldText(IDC_EDIT_SERVER_IP, domain);
  SetFieldText(IDC_EDIT_SERVER_PORT, std::to_string(port));
  if (!m_pTrayDlg || !m_pTrayDlg->m_pConfig) return;
  // A configured value equal to the placeholder is no account: the field is emptied.
  auto account = [](const char* value) {
    std::string text = value ? value : "";
    return SameTextNoCase(text, kPlaceholderAccount) ? std::string() : text;
  };
  SetFieldText(IDC_EDIT_LOGINNAME, account(m_pTrayDlg->m_pConfig->GetSipLoginName()));
  SetFieldText(IDC_EDIT_PASSWORD, account(m_pTrayDlg->m_pConfig->GetSipPassword()));
}

void CTabPageServer::CommitModeChange() {
  if (!m_pTrayDlg) return;
  if (IXKUUtils* config = m_pTrayDlg->m_pConfig) {
    int selection = ComboGetCurSel(Control(IDC_MODE_LIST));
    // The list index is used directly as the mode, so the order of the entries has to match the
    // mode constants: entry 0 is local, entry 1 is server.
    m_nMode = selection;
    if (selection == 0) {
      config->SetServerMode(0);
      config->SetLocalTapi(1);
    } else if (selection == 1) {
      // Server mode and local TAPI are stored as opposites; entry 1 gives 1 and 0.
      config->SetServerMode(1);
      config->SetLocalTapi(0);
    }
    config->save(config->GetConfigFilePath());
  }
  // Done even when there is no configuration to save, because the contact and options pages read
  // this mode each time they are shown.
  m_pTrayDlg->m_clientMode = m_nMode;
}

// Returns 0 when both fields hold text and 1 after telling the user. Nothing but emptiness is
// checked.
int CTabPageServer::CheckUsernameAndPassword() {
  if (!FieldTextW(IDC_EDIT_LOGINNAME).empty() && !FieldTextW(IDC_EDIT_PASSWORD).empty()) return 0;
  MessageBox(GetHandle(), u"Username and password must not be empty", u"Parleon Ofice", kMbOk);
  return 1;
}

// Using m_pTrayDlg below relies on TrayHasWindow having returned true.
void CTabPageServer::OnButtonServerLogin() {
  if (CheckUsernameAndPassword() != 0 || !TrayHasWindow()) return;
  // Stays disabled until OnButtonServerLogout or ShowLoggedOutLook enables it again, so a further
  // click in between posts nothing.
  EnableControl(IDC_BUTTON_LOGIN, false);
  m_pTrayDlg->m_userLoggedOut = false;
  PostToTray(m_bRestartNeeded ? WM_RESTART_SERVICES : WM_SIPORA_RECONNECT);
}

void CTabPageServer::OnKeyDown() {
  QWidget* focus = QApplication::focusWidget();
  // The null test is needed: with no focused widget and a missing field, null would equal null and
  // start a login.
  if (focus && (focus == Control(IDC_EDIT_LOGINNAME) || focus == Control(IDC_EDIT_PASSWORD))) OnButtonServerLogin();
}

// m_logOut is optional. It runs before the tray window is marked as logged out, and the mode
// handler then refills the fields for the current mode.
void CTabPageServer::OnButtonServerLogout() {
  if (!m_pTrayDlg) return;
  EnableControl(IDC_BUTTON_LOGIN, true);
  if (m_logOut) m_logOut();
  m_pTrayDlg->m_userLoggedOut = true;
  OnSelchangeServerModeCombo();
}

// Empties the two fields on the page; neither the registry nor the configuration is written here.
void CTabPageServer::OnButtonServerClear() {
  SetFieldText(IDC_EDIT_LOGINNAME, std::string());
  SetFieldText(IDC_EDIT_PASSWORD, std::string());
}

void CTabPageServer::ShowLoggedInLook() {
  ShowControl(IDC_BUTTON_RESET, false);
  ShowControl(IDC_BUTTON_LOGIN, false);
  ShowControl(IDC_BUTTON_LOGOUT, true);
}

// The login button needs enabling as well as showing, because OnButtonServerLogin disabled it.
void CTabPageServer::ShowLoggedOutLook() {
  ShowControl(IDC_BUTTON_RESET, true);
  ShowControl(IDC_BUTTON_LOGIN, true);
  EnableControl(IDC_BUTTON_LOGIN, true);
  ShowControl(IDC_BUTTON_LOGOUT, false);
  EnableControls(true);
}

// The accepted words contain letters that the filter refuses, so they are tested first. The test
// needs the whole word: a partial one such as "localh" goes to the filter.
void CTabPageServer::OnChangeEditServerIp() {
  if (IsAddressWord(FieldText(IDC_EDIT_SERVER_IP))) return;
  RemoveFirstRefused(IDC_EDIT_SERVER_IP, AddressCharacter);
}

void CTabPageServer::OnChangeEditServerPort() {
  QWidget* field = Control(IDC_EDIT_SERVER_PORT);
  std::string text = FieldText(IDC_EDIT_SERVER_PORT);
  // Digits only: a text the field shows is the port that is stored.
  long value = AllDigits(text) && text.size() <= 5 ? std::atol(text.c_str()) : 0;
  // An empty text is allowed so that the user can clear the field and type anew. "70000" is above
  // the limit, and "0" and "123456" both arrive here as 0, so those three are refused; "5060" is
  // kept as the new fallback.
  if (text.empty() || (value >= 1 && value <= 65535)) {
    m_strLastValidPort = text;
    return;
  }
  // The caret is read before the text is replaced, since replacing it can move the caret.
  int start = 0, end = 0;
  GetEditSel(field, start, end);
  SetFieldText(IDC_EDIT_SERVER_PORT, m_strLastValidPort);
  // A plain caret goes back to where it stood; a real selection is not restored.
  if (start == end && start > 0) SetEditSel(field, start, start);
}

// ValidateIPAddress compares with this copy to learn whether the address has changed.
void CTabPageServer::OnSetfocusEditServerIp() {
  if (!m_bInitializing) m_strIpAtFocus = FieldText(IDC_EDIT_SERVER_IP);
}

void CTabPageServer::OnSetfocusEditServerPort() {
  if (!m_bInitializing) m_strPortAtFocus = FieldText(IDC_EDIT_SERVER_PORT);
}

// A port that differs from the one at focus, such as 5061 after 5060, asks for a restart. The
// value is stored whether it changed or not, and an empty field is stored as 0, which is what atol
// gives for it.
void CTabPageServer::OnKillfocusEditServerPort() {
  if (m_bInitializing) return;
  std::string text = FieldText(IDC_EDIT_SERVER_PORT);
  if (!SameTextNoCase(text, m_strPortAtFocus)) m_bRestartNeeded = true;
  SetReg("LSS SIP UDP port", static_cast<unsigned long>(std::atol(text.c_str())));
}

bool CTabPageServer::isValidIPAddress(const char* text) {
  if (!text) return false;
  if (IsAddressWord(text)) return true;
  std::vector<std::string> parts = AddressParts(text);
  return (parts.size() == 4 || parts.size() == 6) && PartsInRange(parts);
}

// Leaves out the count of parts, so the unfinished "192.168" passes while "192.300" fails. An
// empty text passes, a null one does not.
bool CTabPageServer::isPossibleIPAddress(const char* text) { return text && PartsInRange(AddressParts(text)); }

void CTabPageServer::trimValidIPAddress(std::string& text) {
  std::string rebuilt;
  for (const std::string& part : AddressParts(text)) {
    if (!rebuilt.empty()) rebuilt += '.';
    rebuilt += Trimmed(part);
  }
  text = rebuilt;
}

// Returns 0 for an accepted address, or kInvalidAddress after a message, with the focus put back
// in the field. The comparison follows the trimming, so a stray blank or final dot alone does not
// ask for a restart.
int CTabPageServer::ValidateIPAddress() {
  std::string address = FieldText(IDC_EDIT_SERVER_IP);
  if (!isValidIPAddress(address.c_str())) {
    MessageBox(GetHandle(), u"Please enter a valid IP address", u"Parleon Ofice", kMbOk);
    if (QWidget* field = Control(IDC_EDIT_SERVER_IP)) field->setFocus();
    return kInvalidAddress;
  }
  trimValidIPAddress(address);
  if (!SameTextNoCase(address, m_strIpAtFocus)) m_bRestartNeeded = true;
  if (!SameTextNoCase(address, "SIPServerIPAddress")) {
    SetReg("System Domain", address.c_str());
    SetReg("System Registrar URI", ("sip:" + address).c_str());
  }
  return 0;
}

// 0 is connected and 3 is unknown; any other value, negative ones included, reads as disconnected.
void CTabPageServer::ShowStatus(uint32_t controlId, int status) {
  QWidget* control = Control(controlId);
  if (!control) return;
  std::u16string text;
  switch (status) {
    case 0: text = Localized(30175, u"Connected"); break;
    case 3: text = Localized(30176, u"Unknown"); break;
    default: text = Localized(30806, u"Disconnected"); break;
  }
  SetControlText(control, text);
}

void CTabPageServer::ShowCallControllerStatus(int status) { ShowStatus(IDC_CALLCONTROLLER_STATUS, status); }

void CTabPageServer::ShowDatabaseServerStatus(int status) { ShowStatus(IDC_DATABASE_STATUS, status); }

void CTabPageServer::ClickButtonAdaptor() {
  QWidget* button = Control(IDC_BUTTON_ADAPTOR);
  // Creation may have failed in OnInitDialog, so it is tried once more before giving up.
  if (!m_pNetworkDialog) CreateNetworkDialog();
  if (!m_pNetworkDialog || !button) return;
  m_pNetworkDialog->SetLanguage(m_pLanguageManager);
  m_pNetworkDialog->addAllAdapters();
  QWidget* dialog = m_pNetworkDialog->GetWidget();
  // Changing a window flag hides a Qt window, so ShowWindow has to come after this.
  dialog->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The point (0, height) is the button's lower left corner; mapped to the screen, it opens the
  // dialog right below the button.
  dialog->move(button->mapToGlobal(QPoint(0, button->height())));
  m_pNetworkDialog->ShowWindow(true);
  dialog->raise();
}

// If folder is still empty after the read, StartWizard logs that and starts nothing.
void CTabPageServer::OnButtonTspwizard() {
  std::string folder;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kWizardKey, "Wizardpath", folder);
  StartWizard(folder);
}

void CTabPageServer::Localize() {
  if (!m_pLanguageManager) return;
  LocalizeControls(kTexts);
  LocalizeTab(30141, u"Server");
  QWidget* modes = Control(IDC_MODE_LIST);
  ComboSetText(modes, 0, Localized(30143, u"Use Local TAPI Driver"));
  ComboSetText(modes, 1, Localized(30144, u"Use XKU Server for extended features"));
  // The adapter dialog is a window of its own and may be missing, in which case the page alone is
  // translated.
  if (m_pNetworkDialog) {
    HWND dialog = m_pNetworkDialog->GetHandle();
    if (QWidget* window = WidgetOf(dialog))
      window->setWindowTitle(QString::fromStdU16String(Localized(30146, u"Network Adapters Option")));
    for (const PageText& t : kAdapterTexts) {
      if (QWidget* control = ControlOf(dialog, t.control)) SetControlText(control, Localized(t.text, t.fallback));
    }
    // The cast gives null when the list is not a tree widget, and the column titles are then left
    // alone.
    if (auto* list = qobject_cast<QTreeWidget*>(m_pNetworkDialog->List())) {
      const std::u16string headers[] = {Localized(30149, u"Name"), Localized(30150, u"MAC Address"),
                                        Localized(30151, u"IP Address")};
      // Two limits apply: there are three titles, and the tree may have fewer columns than that.
      for (int column = 0; column < 3 && column < list->columnCount(); ++column)
        list->headerItem()->setText(column, QString::fromStdU16String(headers[column]));
    }
  }
  DisableOptionsForQVD();
}
