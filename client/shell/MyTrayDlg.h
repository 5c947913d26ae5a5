// The tray window: the desktop client's hidden main window with its notification-area icon. It holds the state
// that its hub client's listeners read and write from the client's read thread (the connection flags, the CSeqs
// of the requests they answer, the table of tracked requests), the hot keys, the timers and the message map
// through which every handler of the window is reached.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "client/messaging/ContactRecords.h"
#include "client/messaging/DirectoryResults.h"
#include "client/messaging/Ephone.h"
#include "client/messaging/PayloadText.h"
#include "client/popups/AutoComboDlg.h"
#include "client/popups/TabCtrlSSL.h"
#include "client/popups/TrayDialog.h"
#include "client/shell/ComboKey.h"
#include "client/shell/TabPageContact.h"
#include "client/shell/TabPageOption.h"
#include "client/shell/TabPageServer.h"
#include "client/support/Utils.h"
#include "hooks/XkuHelper.h"
#include "platform/loop/window.h"

class CMyTrayApp;
class CServicesInfo;
class IXKULanguage;
class ILanguageList;
class IXKUUtils;
class PayloadBuilder;

// The action of a hot key.
enum HotKeyAction : int {
  HOTKEY_QUICKSEARCH = 0,
  HOTKEY_DIAL = 1,
  HOTKEY_ANSWER = 2,
  HOTKEY_HANGUP = 3,
  HOTKEY_MENU = 6,
  HOTKEY_ACTIONMENU = 8,
};

// Timers of the window.
constexpr uint32_t MY_IGNORED_TIMER = 2006;
constexpr uint32_t MY_BALLOONLIST_TIMER = 2007;
constexpr uint32_t MY_IDLE_TIMER = 2008;
constexpr uint32_t MY_SIPORA_RECONNECT_TIMER = 2009;
constexpr uint32_t MY_HOTKEY_TIMER = 2010;

// Messages of the hook library and of the window's own helpers.
constexpr uint32_t WM_BALLOON_MESSAGE = 0x806e;
constexpr uint32_t WM_LINES_QUERY_RESULT = 0x1630;
constexpr uint32_t WM_DIR_QUERY_RESULT = 0x1631;
constexpr uint32_t WM_KEEPALIVE = 0x1a1f;
constexpr uint32_t WM_LINE_DIALING = 0x0d2a;
constexpr uint32_t WM_TELEPHONY_MSG = 0x1b70;
constexpr uint32_t WM_SIPORA_RECONNECT = 0x1e09;
constexpr uint32_t WM_UPDATE_DB_REQUEST = 0x1e0a;
constexpr uint32_t WM_DIALPLAN_REFRESH = 0x1e0b;
constexpr uint32_t WM_RESTART_SERVICES = 0x1e0c;
constexpr uint32_t WM_LINE_QUERY_REQUEST = 0x1a29;
constexpr uint32_t WM_CALLCONTROLLER_LINE_RESET = 0x1a2d;
constexpr uint32_t WM_CALLCONTROLLER_LINE_CONNECTED = 0x1a2e;
constexpr uint32_t WM_CORPORATE_CONTACT_REQUEST = 0x1a5c;
constexpr uint32_t WM_COMBO_DIALOG_CANCEL = 0x1a4e;
constexpr uint32_t WM_LANGUAGE_CHANGE = 0x33d5;
constexpr uint32_t WM_MAPI_INITIALIZE_REQUEST = 0x2261;
constexpr uint32_t WM_MAPI_UNINITIALIZE_REQUEST = 0x2262;
constexpr uint32_t WM_GROUP_PICKUP_ID = 0x2dac;

// The balloon text width: shorter lines are padded with blanks, longer ones cut and followed by "... ".
constexpr size_t kBalloonLineWidth = 39;

class CMyTrayDlg : public CTrayDialog {
 public:
  static constexpr int kNoCSeq = -1;
  static constexpr uint32_t kTemplateId = 102;
  static constexpr uint32_t kReadyIcon = 238;
  static constexpr uint32_t kNotReadyIcon = 335;
  static constexpr char kDefaultHotKeys[] = "Dial:Ctrl+Ctrl;QuickSearch:Pause;Menu:Ctrl+Break;";

  explicit CMyTrayDlg(HWND parent = HWND{}, platform::ui::TrayShell& shell = platform::ui::DesktopTrayShell());
  ~CMyTrayDlg() override;

  // The handle the listeners post to: the window's own once it exists (tests may set m_hWnd to another).
  platform::WindowHandle GetSafeHwnd() const { return m_hWnd ? m_hWnd : MessageWindow::GetSafeHwnd(); }

  void setMainApp(CMyTrayApp* app) { m_pApp = app; }
  void SetServicesParam(const std::string& sipServiceName, const std::string& callControllerServiceName,
                        const std::string& sipAddress, const std::string& sipPort);
  // The window from dialog 102 of the module; its start-up (OnInitDialog) runs inside.
  bool Create(xku::ResourcePack* module);

  void EnableTrayIcon(bool ready);
  void AdjustScreenSize();
  void Awake();
  bool IsPreferredMACSelected();
  void doVerifyPreferredMACSelected();
  static void ProcessString(std::string* text);
  static void ProcessStringW(std::u16string& text);
  // The configured hot-key text normalised (blanks gone, letters upper-cased; the default when empty), its entries
  // put into map by key text.
  static std::string LoadHotKeys(const char* configured, std::map<std::string, HotKeyAction>& map);

  // The settings commit: the option pages' display options and start with the session, with withContact the
  // contact page's fields (and their directory update), and the fixed local-mode settings. Always 0.
  int UpdateXml(bool withContact);
  // The directory update of the user's own record, for a record id of digits only.
  void UpdateDB();

  // Written by the listeners and the GUI thread.
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_reconnectPending{false};
  std::atomic<bool> m_callEventSubscribed{false};
  std::atomic<bool> m_lineReady{false};
  std::atomic<bool> m_lineQueryPending{false};
  // Written by the GUI thread when it sends the request, compared by the listeners; -1 while none is out.
  std::atomic<int> m_lineQueryCSeq{kNoCSeq};
  std::atomic<int> m_callEventCSeq{kNoCSeq};
  std::atomic<int> m_callEventUnsubscribeCSeq{kNoCSeq};
  // Requests awaiting their response by CSeq; every access on either thread holds m_sentRequestsLock.
  std::map<int, XKUMessage> m_sentRequests;
  utils::CriticalSection m_sentRequestsLock;

  platform::WindowHandle m_hWnd = 0;

  // The window's state (start values as the constructor and OnInitDialog give them).
  Ephone m_phone;
  std::map<int, std::string> m_lineResultParts;
  CAutoComboDlg m_comboDlg;
  CTabPageContact m_contactPage;
  CTabPageServer m_serverPage;
  CTabPageOption m_optionPage;
  CMyTrayApp* m_pApp = nullptr;
  IXKULanguage* m_pLanguage = nullptr;
  ILanguageList* m_pLanguageList = nullptr;
  std::map<std::string, HotKeyAction> m_hotKeyMap;
  std::string m_pressedKeys;
  CComboKey m_comboKey;
  std::string m_hotKeyText = kDefaultHotKeys;
  bool m_authFailedShown = false;
  IXKUUtils* m_pConfig = nullptr;
  std::string m_previousLoginName;
  CServicesInfo* m_pServicesInfo = nullptr;
  int m_callControllerStatus = 5;
  int m_databaseServerStatus = 5;
  bool m_accountLoaded = false;
  bool m_reconnecting = false;
  bool m_userLoggedOut = false;
  int m_clientMode = 0;
  bool m_autoRecovery = false;
  std::string m_phoneName = "MyInitPhoneName";
  std::string m_phonePassword;
  std::string m_idleStatusText = "Away";
  XkuContact m_contact;
  std::string m_contactPKID;
  std::string m_activeStatusText;
  int m_idleLimit = 0;
  int m_idleMinutes = 0;
  unsigned m_callControllerTrackerCSeq = static_cast<unsigned>(kNoCSeq);
  unsigned m_databaseTrackerCSeq = static_cast<unsigned>(kNoCSeq);
  std::atomic<bool> m_statusReceived{false};
  bool m_statusQueryPending = false;
  bool m_idleStatusPending = false;  // the idle status waits for the status answer
  bool m_isIdle = false;
  std::string m_serverHost = "localhost";
  int m_serverPort = 5067;
  std::string m_userName;
  std::string m_password;
  bool m_keepAliveReceived = false;
  int m_balloonX = 900;
  int m_balloonY = 800;
  // The options window's tab control in the place of control 1016, holding the three pages.
  CTabCtrlSSL m_tabCtrl;
  int m_pageCount = 0;
  int m_userType = 0;  // the account's user type; 2 may edit the department
  bool m_lineResultInProgress = false;
  bool m_transferPending = false;
  bool m_conferenceSetup = false;
  bool m_loggedIn = false;
  std::string m_telephonyText;
  bool m_exiting = false;
  bool m_hookInstalled = false;

  static int siporaTimerCount;

  // What the window did at start-up and in its timers, for the tests (the names of the handlers reached).
  const std::vector<std::string>& HandlersReached() const { return m_handlersReached; }

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_dialogMap; }
  virtual bool OnInitDialog();
  void OnTimer(WPARAM id);
  void OnSysCommand(WPARAM id);
  intptr_t OnKbdEventMessage(WPARAM wparam, LPARAM lparam);
  intptr_t OnMouseEventMessage(WPARAM wparam, LPARAM lparam);
  // Asks for the user's status; the idle status follows once it is answered (or at once without a hub).
  virtual void QueryStatus();
  virtual void UpdateStatus(const std::string& status);
  // The status answer arrived: a pending idle status is set now.
  void OnStatusReceived();
  // Where UpdateDB's payload leaves for the directory agent; the window has no hub client yet, so nothing is sent.
  virtual bool SendContactUpdate(const PayloadBuilder& update);

 private:
  void BuildMessageMap();
  void ConfigureHotKeys();
  void StartHooks();
  void InitLanguage();
  void CreatePages();
  void LocalizePages();
  void SetIdleStatus();
  // A handler whose behaviour comes later: logs that it was reached and frees the object posted with it.
  template <typename Posted>
  void Pending(uint32_t message, const char* name);
  void PendingCommand(uint32_t first, uint32_t last, const char* name);

  platform::ui::MessageMap m_dialogMap;
  xku::ResourcePack* m_module = nullptr;
  std::vector<std::string> m_handlersReached;
};
