/*
 * Runs the tray window from its start-up to its end: settings, hot keys, language, tab pages,
 * keyboard and mouse hooks, hub client and idle detection. The constructor fills the message map,
 * and OnInitDialog then builds the parts in an order where later ones use earlier ones, the loaded
 * configuration first of all. After that control arrives through the map, as window messages,
 * timer ticks and hook events. The m_exiting flag is shared by these paths and holds timer work
 * and idle changes back while the window is ending. The destructor takes the parts down so that
 * whatever points at this window goes before it.
 */
#include "client/shell/MyTrayDlg.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <strings.h>

#include "client/messaging/Listeners.h"
#include "client/messaging/Messaging.h"
#include "client/messaging/WindowMessages.h"
#include "client/shell/AboutDlg.h"
#include "client/shell/ServicesInfo.h"
#include "client/support/Paths.h"
#include "client/support/Registry.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"
#include "hooks/XkuHelper.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "platform/ui/keys.h"
#include "platform/ui/window.h"

using namespace platform::ui;

// Shared by all windows of the class, so it outlives any one of them; OnInitDialog sets it back
// when automatic recovery is on.
int CMyTrayDlg::siporaTimerCount = 0;

namespace {

constexpr uint32_t kTabControl = 1016;
constexpr uint32_t kIdmAboutBox = 0x10;
// Posted to itself at the end of the start-up: the window goes to the tray once its modal run shows it, as a
// tray program starts (hidden, not minimised: without a window manager nothing would minimise it).
constexpr uint32_t kMsgStartInTray = kMsgUser + 0x7f0;
constexpr char kLssKey[] = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";

// Stands for "nothing was posted" as the type argument of Pending, which then leaves wparam alone.
struct NoObject {};

struct ActionName {
  const char* name;
  HotKeyAction action;
};
constexpr ActionName kActions[] = {
    {"Dial", HOTKEY_DIAL},       {"QuickSearch", HOTKEY_QUICKSEARCH}, {"Answer", HOTKEY_ANSWER},
    {"Hangup", HOTKEY_HANGUP},   {"Menu", HOTKEY_MENU},               {"ActionMenu", HOTKEY_ACTIONMENU},
};

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
// Callers have to skip those themselves.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Brings a line to kBalloonLineWidth: a shorter one is padded with blanks, one of just that width
// stays as it is. A longer one is cut to the width and then gets the ellipsis on top, so with "...
// " it ends up four characters longer than the width. The template lets narrow and wide text share
// the rule.
template <typename Text>
void FitBalloonLine(Text& text, const typename Text::value_type* ellipsis) {
  if (text.size() < kBalloonLineWidth) {
    text.append(kBalloonLineWidth - text.size(), ' ');
  } else if (text.size() > kBalloonLineWidth) {
    text.resize(kBalloonLineWidth);
    text.append(ellipsis);
  }
}

}  // namespace

// The configuration object made here is owned by the window and given back in the destructor; its
// file is not read before OnInitDialog.
CMyTrayDlg::CMyTrayDlg(HWND parent, TrayShell& shell)
    : CTrayDialog(kTemplateId, parent, shell), m_dialogMap(&m_trayMap) {
  SetLogFileName("ZVXKUCallInfo.log");
  m_pConfig = CreateUtilsObject();
  BuildMessageMap();
}

CMyTrayDlg::~CMyTrayDlg() {
  m_exiting = true;
  // The step holds this window's pointer, so it must not outlive the window.
  if (m_preTranslateStep) RemovePreTranslateStep(m_preTranslateStep);
  // The client goes first: its listeners post to this window.
  StopHubClient();
  // The server view is the page held as a member here, so it is withdrawn before the pages'
  // windows are destroyed.
  SetServerView(nullptr);
  m_tabCtrl.Destroy();  // the pages' windows go before the window that holds them
  // Undoes StartHooks. The entries and the mouse event name this window as their target, so they
  // are removed while it still exists.
  if (m_hookInstalled) {
    RemoveAllKeyEntries();
    RemoveAllMouseEvents();
    IdleTrackerTerm();
    UninstallKeyHook();
  }
  m_aboutDlg.reset();
  // The open balloons' windows belong to this one: they close before it goes.
  if (m_pBalloonList) m_pBalloonList->RemoveAll();
  Destroy();
  // The about box and the balloons were handed the language manager, so it goes after they are
  // closed.
  DestroyLangMan();
  if (m_pConfig) DestroyUtilsObject(m_pConfig);
}

void CMyTrayDlg::StopHubClient() {
  // Set before the join, so that OnTimer runs no further reconnect tick while the running attempt
  // is waited for.
  m_exiting = true;
  JoinReconnectAttempt();
  ReleaseListenedClient(m_SIPoraClient, m_pNetworkListener, m_pDataListener);
}

// The last two arguments, the SIP address and port, are accepted but not used; just the two
// service names are kept.
void CMyTrayDlg::SetServicesParam(const std::string& sipServiceName, const std::string& callControllerServiceName,
                                  const std::string&, const std::string&) {
  m_strLssServiceName = sipServiceName;
  m_strCallControllerServiceName = callControllerServiceName;
}

// The module is kept as a plain pointer and is used long after creation, for instance by each
// About box, so the caller must keep it alive as long as the window.
bool CMyTrayDlg::Create(xku::ResourcePack* module) {
  m_module = module;
  SetResourceModule(module);
  return CTrayDialog::Create();
}

// Registers a handler that logs and records its name. Posted must be the type the sender
// allocated, because the object is taken over from wparam and freed at once. The name is kept as a
// pointer, so it has to be a literal or something else that outlives the map.
template <typename Posted>
void CMyTrayDlg::Pending(uint32_t message, const char* name) {
  m_dialogMap.On(message, [this, name](WPARAM wparam, LPARAM) {
    if constexpr (!std::is_same_v<Posted, NoObject>) platform::TakePostedObject<Posted>(GetSafeHwnd(), wparam);
    ZvLoggerUtil::Trace("[CMyTrayDlg::%s]: reached", name);
    m_handlersReached.push_back(name);
    return intptr_t{0};
  });
}

// The whole map, the hub session's handlers first. Handlers whose behaviour comes with the call, menu and option
// code log that they were reached and free what was posted with them.
void CMyTrayDlg::BuildMessageMap() {
  BuildHotKeysMessageMap();
  BuildRecoveryMessageMap();
  BuildHubMessageMap();
  BuildLinesMessageMap();
  BuildMenuMessageMap();
  BuildAccountMessageMap();
  BuildPublishMessageMap();
  BuildServicesMessageMap();
  BuildLanguageMessageMap();
  BuildCallStatesMessageMap();
  m_dialogMap.On(kMsgInitDialog, [this](WPARAM, LPARAM) { return intptr_t{OnInitDialog() ? 1 : 0}; })
      .On(kMsgSysCommand, [this](WPARAM id, LPARAM) {
        OnSysCommand(id);
        return intptr_t{0};
      })
      .On(kMsgTimer, [this](WPARAM id, LPARAM) {
        OnTimer(id);
        return intptr_t{0};
      })
      .On(kMsgClose, [this](WPARAM, LPARAM) {
        // Closing hides the window as its Hide button does; the program goes on.
        ShowWindow(false);
        return intptr_t{0};
      })
      .On(kMsgStartInTray, [this](WPARAM, LPARAM) {
        // Only the window the program's run showed: one that is merely created is left as its creator has it.
        if (IsModal()) ShowWindow(false);
        return intptr_t{0};
      })
      .On(WM_KEYHOOK_KBD_EVENT, [this](WPARAM w, LPARAM l) { return OnKbdEventMessage(w, l); })
      .On(WM_KEYHOOK_MOUSE_EVENT, [this](WPARAM w, LPARAM l) { return OnMouseEventMessage(w, l); })
      .On(WM_SIPORA_CANNOT_REACH_TARGET, [](WPARAM, LPARAM) { return intptr_t{0}; })
      .On(WM_MAPI_INITIALIZE_REQUEST, [](WPARAM, LPARAM) { return intptr_t{0}; })
      .On(WM_MAPI_UNINITIALIZE_REQUEST, [](WPARAM, LPARAM) { return intptr_t{0}; })
      .On(WM_BALLOON_MESSAGE, [](WPARAM, LPARAM) { return intptr_t{0}; });

  // The text arrives as a heap object whose ownership passes to this handler; it is appended to
  // what earlier messages brought and then freed.
  m_dialogMap.On(WM_TELEPHONY_MSG, [this](WPARAM wparam, LPARAM) {
    if (std::unique_ptr<std::string> text = platform::TakePostedObject<std::string>(GetSafeHwnd(), wparam))
      m_telephonyText += *text;
    return intptr_t{0};
  });
}

// Reads "action:key,key;action:key" into map and returns the text without blanks and in upper
// case. For example "Dial: Ctrl+D, F5; Menu:" becomes "DIAL:CTRL+D,F5;MENU:", which maps "CTRL+D"
// and "F5" to HOTKEY_DIAL and skips MENU for want of keys. Entries are only added, so the caller
// clears the map; when a key is named twice, the later action wins.
std::string CMyTrayDlg::LoadHotKeys(const char* configured, std::map<std::string, HotKeyAction>& map) {
  std::string text = configured && *configured ? configured : kDefaultHotKeys;
  std::string normalised;
  for (char c : text) {
    if (c == ' ') continue;
    // The range also spans the six signs between 'Z' and 'a', '_' and '^' among them, which
    // toupper leaves unchanged. The cast to unsigned char is what toupper requires of a char
    // argument.
    normalised += c >= 'A' && c <= 'z' ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
  }
  if (normalised.empty()) return normalised;
  ZvLoggerUtil::Info("[CMyTrayDlg::OnInitDialog]: Configured Hotkeys: %s", normalised.c_str());
  for (const std::string& entry : Split(normalised, ';')) {
    size_t colon = entry.find(':');
    // Passes over entries without a name or without keys, including the empty part that a closing
    // ';' leaves behind.
    if (colon == std::string::npos || colon == 0 || colon + 1 == entry.size()) continue;
    std::string name = entry.substr(0, colon), keys = entry.substr(colon + 1);
    ZvLoggerUtil::Info("[CMyTrayDlg::OnInitDialog]: [%s]: {%s}", name.c_str(), keys.c_str());
    const ActionName* action = std::find_if(std::begin(kActions), std::end(kActions),
                                            [&](const ActionName& a) { return strcasecmp(a.name, name.c_str()) == 0; });
    if (action == std::end(kActions)) continue;  // an action of no known name gets no keys
    for (const std::string& key : Split(keys, ',')) {
      if (key.empty()) continue;
      // The stored key is in upper case with no blanks, so a lookup has to use the same form.
      map[key] = action->action;
      ZvLoggerUtil::Info("[CMyTrayDlg::OnInitDialog]: hotkeymap[%s] = %s", key.c_str(), action->name);
    }
  }
  return normalised;
}

// Writes the normalised text back and saves the file, so a missing setting is replaced by the
// default there. As the whole configuration is saved, it must have been loaded before this is
// called.
void CMyTrayDlg::ConfigureHotKeys() {
  m_hotKeyMap.clear();
  m_hotKeyText = LoadHotKeys(m_pConfig->GetPopupHotkey(), m_hotKeyMap);
  m_pConfig->SetPopupHotkey(m_hotKeyText.c_str());
  m_pConfig->save(m_pConfig->GetConfigFilePath());
}

// Needs the configuration loaded, since the language id comes from it. The path of the language
// packs is set before the list of languages is asked for.
void CMyTrayDlg::InitLanguage() {
  m_pLanguage = CreateXkuResourceManager(true, "<POPUP>", 0, "");
  if (!m_pLanguage) return;  // the built-in texts
  m_pLanguage->SetDllFullPath(support::LanguagePacksMask().c_str());
  m_pLanguageList = m_pLanguage->GetAvailableLanguages();
  m_pLanguage->LoadLanguage(static_cast<LANGID>(m_pConfig->GetLanguageId()));
}

// Asks for keyboard and mouse events to be sent to this window as messages; they serve as signs of
// user activity.
void CMyTrayDlg::StartHooks() {
  uint32_t self = static_cast<uint32_t>(MessageWindow::GetSafeHwnd());
  try {
    long installed = InstallKeyHook();
    tagKeyEntry key{};
    key.uMsgMatch = WM_KEYHOOK_KEY;
    key.uMsgEvent = WM_KEYHOOK_KBD_EVENT;
    key.hWndTarget = self;
    key.hWndFilter = 0;
    key.byKinds = 1;
    // The codes 0 to 255 take in every virtual key, so whichever key is pressed resets the idle
    // count.
    key.byVkFirst = 0;
    key.byVkLast = 255;
    AddKeyEntry(&key);
    IdleTrackerInit();
    tagMouseIdleEvent mouse{};
    mouse.uMsg = WM_KEYHOOK_MOUSE_EVENT;
    mouse.hWndTarget = self;
    AddMouseEvent(&mouse);
    // Set even when InstallKeyHook reported an error, because the entries and the idle tracker
    // exist by now and the destructor has to remove them.
    m_hookInstalled = true;
    if (installed != KEYHOOK_SUCCESS) ZvLoggerUtil::Info("[CMyTrayDlg::OnInitDialog]: Keyhook Error");
  } catch (...) {
    ZvLoggerUtil::Info("[CMyTrayDlg::OnInitDialog]: Keyhook Error");
  }
}

// The order matters: the configuration is loaded before hot keys and language read it, the
// language manager exists before the menu and pages are built, and the pages exist before they are
// activated and localised.
bool CMyTrayDlg::OnInitDialog() {
  m_hWnd = MessageWindow::GetSafeHwnd();
  m_loggedIn = false;
  m_lineReady = false;
  m_lineResultInProgress = false;
  m_callEventCSeq = kNoCSeq;

  m_idleStatusText = "Away";
  m_isIdle = false;
  m_callControllerStatus = m_databaseServerStatus = 5;
  m_reconnecting = false;
  m_keepAliveReceived = false;
  AdjustScreenSize();

  ZvLoggerUtil::Info("[CMyTrayDlg::OnInitDialog]: Creating Util object");
  m_hotKeyText = kDefaultHotKeys;
  m_pConfig->load(m_pConfig->GetConfigFilePath());
  ConfigureHotKeys();

  ZvLoggerUtil::Info("[CMyTrayDlg::OnInitDialog]: Enabled MAPI: %s", m_pConfig->GetMapiEnabled() ? "TRUE" : "FALSE");
  ZvLoggerUtil::Info("[CMyTrayDlg::OnInitDialog]: Option      : %d", m_pConfig->GetMapiOption());
  const char* password = m_pConfig->GetSipPassword();
  // The log gets one asterisk for each character of the password, and none when it is null.
  ZvLoggerUtil::Info("[CMyTrayDlg::OnInitDialog]: Username: %s, Password: %s", m_pConfig->GetSipLoginName(),
                     std::string(password ? std::strlen(password) : 0, '*').c_str());

  if (QWidget* widget = GetWidget()) {
    if (auto icon = m_module ? m_module->LoadImage("icon", kReadyIcon) : nullptr)
      widget->setWindowIcon(QIcon(QPixmap::fromImage(icon->image())));
  }
  EnableTrayIcon(false);

  m_autoRecovery = m_pConfig->GetAutoRecoveryEnable();
  if (m_autoRecovery) siporaTimerCount = 0;

  InitLanguage();
  // The handler is given the manager and so is made only when there is one; without it the
  // built-in texts stay.
  if (m_pLanguage) m_pLangChangeHandler = std::make_unique<zvLanguageChangeHandler>(GetSafeHwnd(), m_pLanguage);
  InitMenu();

  CreatePages();
  m_idleLimit = 0;
  m_idleMinutes = 0;

  if (m_module && m_comboDlg.Create(m_module)) m_comboDlg.SetLanguageManager(m_pLanguage);
  m_pBalloonList->SetLanguageManager(m_pLanguage);
  m_aboutDlg = std::make_unique<CAboutDlg>();
  if (m_aboutDlg->Create(m_module)) {
    m_aboutDlg->setDlg(this);
    m_aboutDlg->setMainApp(m_pApp);
    m_aboutDlg->SetLanguageManager(m_pLanguage);
  }
  // The returned handle is kept because the destructor needs it to take the step out again.
  if (QWidget* widget = GetWidget())
    m_preTranslateStep = AddPreTranslateStep(widget, [this](const KeyMessage& key) { return PreTranslateMessage(key); });

  TrayShow();
  ResetCallBookkeeping();
  m_phoneName = "MyInitPhoneName";

  StartHooks();
  ConnectHubClients();

  m_tabCtrl.ActivateSSLPage(1);
  // Being the last to be activated, tab 0 is the one in front when the start-up is done.
  m_tabCtrl.ActivateSSLPage(0);

  ShowAgentStatus(5, 5);

  LocalizeToolTip();
  Localize_Hide_Apply_ExitPopup_Buttons();
  LocalizePages();
  m_comboDlg.Localize();
  if (m_aboutDlg) m_aboutDlg->Localize();
  LocalizeLanguageMenu();
  // While this flag is set, OnTimer drops its ticks and OnStatusReceived sets no idle status; both
  // can act from here on.
  m_exiting = false;

  if (QWidget* widget = GetWidget()) {
    if (QScreen* screen = widget->screen()) {
      QRect area = screen->availableGeometry();
      // Centres the window in the area that panels leave free. In an area of 1920 by 1040 at the
      // origin, whose centre is (959, 519), a 400 by 300 window goes to (759, 369).
      widget->move(area.center() - QPoint(widget->width() / 2, widget->height() / 2));
    }
  }
  // Posted rather than called, because the handler hides the window only if it is in its modal
  // run, which has not begun at this point.
  PostMessage(kMsgStartInTray);

  TraySetMinimizeToTray(true);
  TrayShow();
  m_transferPending = false;
  m_conferenceSetup = false;
  m_comboDlg.setEphone(&m_phone);
  m_optionPage.DisableOptionsForQVD();
  return true;
}

// The tab control takes the place of the template's control 1016; the pages follow in their tab order.
void CMyTrayDlg::CreatePages() {
  m_pageCount = 0;
  QWidget* placeholder = ControlOf(GetHandle(), kTabControl);
  if (!m_module || !placeholder) return;
  // Copied as a value, as the placeholder it comes from is deleted a few lines below.
  const QRect place = placeholder->geometry();
  if (!m_tabCtrl.Create(this, 0, place.width(), place.height())) return;
  QWidget* tabs = m_tabCtrl.GetWidget();
  tabs->setGeometry(place);
  delete placeholder;
  // The new widget takes over the control's number, so that a lookup of 1016 can find it in the
  // placeholder's stead.
  tabs->setProperty("controlId", kTabControl);
  tabs->show();
  struct Page {
    COptionPage* page;
    const char16_t* title;
    const char* failure;
  } const pages[] = {
      {&m_serverPage, u"Server", "[CMyTrayDlg::OnInitDialog]: *** FATAL ERROR while creating Server Tab"},
      {&m_optionPage, u"Options", "[CMyTrayDlg::OnInitDialog]: *** FATAL ERROR while creating Option Tab"},
      {&m_contactPage, u"Contact", "[CMyTrayDlg::OnInitDialog]: *** FATAL ERROR while creating Contact Tab"},
  };
  for (const Page& p : pages) {
    p.page->SetLanguageManager(m_pLanguage);
    // The running count serves as the tab index and rises only on success. If the Options page
    // fails, Contact therefore gets index 1 instead of 2, and the failed page keeps no pointer to
    // this window.
    if (!p.page->Create(m_module, m_tabCtrl.GetHandle()) || m_tabCtrl.AddSSLPage(p.title, m_pageCount, p.page) < 0) {
      ZvLoggerUtil::Fatal("%s", p.failure);
      continue;
    }
    p.page->m_pTrayDlg = this;
    ++m_pageCount;
  }
  m_clientMode = m_serverPage.m_nMode;
  // The server page shows the hub session and its Logout button ends it.
  SetServerView(&m_serverPage);
  m_serverPage.SetLogOut([this] { SIPoraLogout(); });
}

void CMyTrayDlg::LocalizePages() {
  m_serverPage.Localize();
  m_optionPage.Localize();
  m_contactPage.Localize();
}

void CMyTrayDlg::EnableTrayIcon(bool ready) {
  TraySetIcon(ready ? kReadyIcon : kNotReadyIcon);
  TrayUpdate();
}

// Chooses the point where balloons open, with 900, 800 standing in when there is no screen. By
// default it lies near the lower right corner: a 1920 by 1080 screen at the origin gives 1805,
// 1060. If the tray icon's place is known, each axis is moved on its own: an icon at the top right
// under a 30-pixel top panel keeps x at 1805 and sets y to 30 + 20 = 50.
void CMyTrayDlg::AdjustScreenSize() {
  m_balloonX = 900;
  m_balloonY = 800;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect desktop = screen->geometry();
  m_balloonX = desktop.x() + desktop.width() - 115;
  m_balloonY = desktop.y() + desktop.height() - 20;
  // Balloons open at the corner where the notification area is, when its host tells where the icon stands.
  const std::optional<platform::ui::ControlRect> icon = TrayIconPlace();
  if (!icon) return;
  const QPoint centre((icon->left + icon->right) / 2, (icon->top + icon->bottom) / 2);
  const QRect area = screen->availableGeometry();
  if (centre.x() < desktop.center().x()) m_balloonX = area.x() + 115;
  if (centre.y() < desktop.center().y()) m_balloonY = area.y() + 20;
}

void CMyTrayDlg::OnSysCommand(WPARAM id) {
  // The low four bits of a system command are reserved for the system's own use, so they are
  // masked off before comparing: 0x13 counts as 0x10.
  if ((id & 0xFFF0) == kIdmAboutBox) {
    ZvLoggerUtil::Trace("[CMyTrayDlg::OnSysCommand]: About box");
    // A box of its own for this modal run, apart from the lasting m_aboutDlg.
    CAboutDlg about;
    about.SetLanguageManager(m_pLanguage);
    about.setDlg(this);
    if (about.Create(m_module)) about.DoModal();
    return;
  }
  CTrayDialog::OnSysCommand(id);
}

void CMyTrayDlg::OnTimer(WPARAM id) {
  if (m_exiting) return;
  switch (id) {
    // Works as a one-shot: when the time for a combination runs out, the keys gathered so far are
    // dropped and the timer is stopped.
    case MY_HOTKEY_TIMER:
      m_pressedKeys.clear();
      m_comboKey.clear();
      KillTimer(MY_HOTKEY_TIMER);
      break;
    case MY_IGNORED_TIMER:
      break;
    case MY_SIPORA_RECONNECT_TIMER:
      // The logged figure grows by 2000 per count: 2000 at count 0, 8000 at count 3.
      ZvLoggerUtil::Info("[-][CMyTrayDlg::OnTimer]: Current Timer: %d", siporaTimerCount * 2000 + 2000);
      OnReconnectTick();
      break;
    case MY_TRAY_TIMER:
      CTrayDialog::OnTimer(id);
      break;
    case MY_BALLOONLIST_TIMER:
      break;
    case MY_IDLE_TIMER:
      try {
        ++m_idleMinutes;
        // A limit below 1 turns idle detection off. The comparison is strict, so with a limit of 5
        // the sixth tick without activity triggers it, and the count then starts again.
        if (m_idleLimit >= 1 && m_idleMinutes > m_idleLimit) {
          m_idleMinutes = 0;
          if (!m_isIdle && !m_idleStatusPending) {
            // The idle status is set once the current status is known; nothing waits for it here.
            m_idleStatusPending = true;
            m_statusReceived = false;
            QueryStatus();
          }
        }
      } catch (...) {
        ZvLoggerUtil::Info("[CMyTrayDlg::OnTimer]: *** FATAL ERROR while processing IDLE timer");
      }
      break;
    default:
      break;
  }
}

// Second half of the idle change begun in OnTimer. If the user became active in the meantime,
// Awake has cleared the pending flag and the answer changes nothing.
void CMyTrayDlg::OnStatusReceived() {
  m_statusReceived = true;
  m_statusQueryPending = false;
  if (m_idleStatusPending && !m_exiting) SetIdleStatus();
}

void CMyTrayDlg::SetIdleStatus() {
  m_idleStatusPending = false;
  UpdateStatus(m_idleStatusText);
  m_isIdle = true;
  ZvLoggerUtil::Info("[CMyTrayDlg::OnTimer]: *** No user activity for %d minute(s). Change user's status to '%s'",
                     m_idleLimit, m_idleStatusText.c_str());
}

// Runs on each keyboard or mouse event. It cancels an idle change still waiting for its answer,
// and sends a status update only when the idle status was really set.
void CMyTrayDlg::Awake() {
  m_idleStatusPending = false;
  if (!m_isIdle) return;
  UpdateStatus(m_activeStatusText);
  ZvLoggerUtil::Info("[CMyTrayDlg::Awake]: *** User's activity DETECTED. Change user's status to '%s'",
                     m_activeStatusText.c_str());
  m_isIdle = false;
}

intptr_t CMyTrayDlg::OnKbdEventMessage(WPARAM, LPARAM) {
  m_idleMinutes = 0;
  Awake();
  return 0;
}

intptr_t CMyTrayDlg::OnMouseEventMessage(WPARAM wparam, LPARAM lparam) { return OnKbdEventMessage(wparam, lparam); }

// An empty value and a missing one both count as no choice, since the text starts out empty.
bool CMyTrayDlg::IsPreferredMACSelected() {
  std::string value;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kLssKey, "PreferredMacAddresses", value);
  return !value.empty();
}

void CMyTrayDlg::doVerifyPreferredMACSelected() {
  if (m_adapterChoiceAsked || IsPreferredMACSelected()) return;
  // Set before the box opens, because the box runs a message loop in which this method could be
  // entered again. The question is thus asked at most once per window.
  m_adapterChoiceAsked = true;
  MessageBox(GetHandle(),
             u"Please select at least one preferred network adapter that can reach the XKU server. If you do not "
             u"have this knowledge, please contact your Administrator for further support.",
             u"Parleon Office", kMbOk);
  m_serverPage.ClickButtonAdaptor();
}

void CMyTrayDlg::ProcessString(std::string* text) {
  if (text) FitBalloonLine(*text, "... ");
}

void CMyTrayDlg::ProcessStringW(std::u16string& text) { FitBalloonLine(text, u"... "); }
