// The tray menu that a right click on the icon opens: its loading, the enabling of its items before each showing,
// the Services submenu with the states of the two services, the items' bitmaps, the handlers of its commands and
// of the answer and resume submenus, the window's three buttons and the exit of the program's main window.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "client/messaging/WindowMessages.h"
#include "client/shell/AboutDlg.h"
#include "client/shell/MyTrayDlg.h"
#include "client/support/ServiceHelper.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"
#include "hooks/XkuHelper.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu_items.h"

using namespace platform::ui;

namespace {

// Positions of the tray menu's popup.
constexpr unsigned kAnswerPosition = 0;
// Positions count from zero over every entry of the popup, so adding, removing or moving an entry
// in the menu resource means changing these constants, kTrayBitmaps and the list in
// EnableTrayMenuOptions together.
constexpr unsigned kResumePosition = 3;
constexpr unsigned kLinesPosition = 5;
constexpr unsigned kSpeedPosition = 7;
constexpr unsigned kGroupPickupPosition = 13;
constexpr unsigned kOptionsPosition = 15;
constexpr unsigned kServicesPosition = 16;
constexpr unsigned kLanguagesPosition = 17;

// Pairs an item's position in the tray popup with the resource id of its bitmap, which MenuBitmap
// loads.
struct PositionBitmap {
  unsigned position, bitmap;
};
// Positions 4, 14 and 18 have no entry and so get no bitmap from InitMenu.
constexpr PositionBitmap kTrayBitmaps[] = {
    {0, 277},  {1, 258},  {2, 178},  {3, 257},  {5, 273},  {6, 272},  {7, 279},  {8, 181},  {9, 175},
    {10, 179}, {11, 182}, {12, 289}, {13, 290}, {15, 177}, {16, 259}, {17, 400}, {19, 326}, {20, 282},
};
// The call items that need a connected call.
constexpr uint32_t kCallCommands[] = {ID_TRAYMENU_TRANSFER, ID_TRAYMENU_CONFERENCE, ID_TRAYMENU_HANGUP,
                                      ID_TRAYMENU_HOLD, ID_TRAYMENU_PARK};
constexpr int kMenuPauseMs = 100;
constexpr uint32_t kIdsCaption = 0x77E5;
constexpr uint32_t kIdsStarted = 30071;
constexpr uint32_t kIdsStopped = 30072;
constexpr uint32_t kIdsUnknown = 30176;
// Both labels end in a tab because LocalizeServicesSubmenuFor_XKUAndSIPServer appends the state
// word directly to them.
constexpr char16_t kCallControllerLabel[] = u"Call Controller    \t";
constexpr char16_t kSipServerLabel[] = u"Local SIP Server    \t";

// Uses the widget's current size, so it has to be called once that size is settled. The available
// geometry leaves out taskbars and docks. For an area of 1920 by 1040 at the origin, a 400 by 300
// widget has its corner moved to (759, 369), since QRect puts the centre at (959, 519).
void CentreOnScreen(QWidget* widget) {
  if (!widget) return;
  QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect area = screen->availableGeometry();
  widget->move(area.center() - QPoint(widget->width() / 2, widget->height() / 2));
}

}  // namespace

// ---- message map ------------------------------------------------------------------------------------------------

void CMyTrayDlg::BuildMenuMessageMap() {
  // The stored handler outlives this method, so it captures by value. The name is kept as a bare
  // pointer and must be a string literal. The call is recorded before the handler runs, so a
  // handler that fails still leaves its trace.
  auto command = [this](uint32_t first, uint32_t last, const char* name, std::function<void(uint32_t)> handler) {
    m_dialogMap.OnCommandRange(first, last, [this, name, handler](uint32_t id) {
      RecordReached(name);
      handler(id);
    });
  };
  // Wraps a member function without arguments as a range of one id and drops the id. It captures
  // command by reference, which holds only because it is used within this method; the lambda that
  // gets stored copies what it needs.
  auto plain = [&](uint32_t id, const char* name, void (CMyTrayDlg::*handler)()) {
    command(id, id, name, [this, handler](uint32_t) { (this->*handler)(); });
  };
  plain(ID_TRAYMENU_ABOUT, "OnTraymenuAbout", &CMyTrayDlg::OnTraymenuAbout);
  plain(ID_TRAYMENU_TRANSFER, "OnTraymenuTransfer", &CMyTrayDlg::OnTraymenuTransfer);
  plain(ID_TRAYMENU_CONFERENCE, "OnTraymenuConference", &CMyTrayDlg::OnTraymenuConference);
  plain(ID_TRAYMENU_HANGUP, "OnTraymenuHangUp", &CMyTrayDlg::OnTraymenuHangUp);
  plain(ID_TRAYMENU_OPTIONS, "OnTraymenuOptions", &CMyTrayDlg::OnTraymenuOptions);
  // The menu's close command and the exit button share OnExit; only the recorded name tells them
  // apart.
  plain(ID_TRAYMENU_CLOSE, "OnTraymenuClose", &CMyTrayDlg::OnExit);
  plain(ID_TRAYMENU_ANSWER, "OnTraymenuAnswer", &CMyTrayDlg::OnTraymenuAnswer);
  plain(ID_TRAYMENU_HOLD, "OnTraymenuHold", &CMyTrayDlg::OnTraymenuHold);
  plain(ID_TRAYMENU_FORWARD, "OnTraymenuForward", &CMyTrayDlg::OnTraymenuForward);
  plain(ID_TRAYMENU_PARK, "OnTraymenuPark", &CMyTrayDlg::OnTraymenuPark);
  plain(ID_TRAYMENU_PICKUP, "OnTraymenuPickup", &CMyTrayDlg::OnTraymenuPickup);
  plain(ID_TRAYMENU_GROUP_PICKUP, "OnTraymenuGroupPickup", &CMyTrayDlg::OnTraymenuGroupPickup);
  plain(IDC_BUTTON_HIDE, "OnMinimize", &CMyTrayDlg::OnMinimize);
  plain(IDC_BUTTON_APPLY, "OnButtonApply", &CMyTrayDlg::OnButtonApply);
  plain(IDC_BUTTON_EXIT, "OnExit", &CMyTrayDlg::OnExit);
  plain(kIdOk, "OnOK", &CMyTrayDlg::OnOK);
  plain(kIdCancel, "OnCancel", &CMyTrayDlg::OnCancel);
  command(ID_SPEED_DIAL_FIRST, ID_SPEED_DIAL_LAST, "OnSpeedDial", [this](uint32_t id) { OnSpeedDial(id); });
  command(ID_LINES_FIRST, ID_LINES_LAST, "OnLinesMenuItemV2", [this](uint32_t id) { OnLinesMenuItemV2(id); });
  // The upper bound is inclusive, so each of these two submenus has 1000 command ids. Other
  // commands must stay out of both ranges.
  command(ID_ANSWER_FIRST, ID_ANSWER_FIRST + 999, "OnAnswer", [this](uint32_t id) { OnAnswer(id); });
  command(ID_RESUME_FIRST, ID_RESUME_FIRST + 999, "OnUnhold", [this](uint32_t id) { OnUnhold(id); });

  // The message carries an object through wparam. TakePostedObject claims it for this window, and
  // release() then passes the bare pointer on, so nothing in this lambda frees it afterwards.
  m_dialogMap.On(WM_SPEED_DIAL_DIR_QUERY_RESULT, [this](WPARAM wparam, LPARAM) {
    RecordReached("ProcessSpeedDialDirQueryResult");
    auto result = platform::TakePostedObject<SpeedDialQueryResultMessage>(GetSafeHwnd(), wparam);
    ProcessSpeedDialDirQueryResult(result.release());
    return intptr_t{0};
  });
  m_dialogMap.On(WM_RULE_DIR_QUERY_RESULT, [this](WPARAM wparam, LPARAM) {
    RecordReached("ProcessRuleDirQueryResult");
    auto result = platform::TakePostedObject<RuleQueryResultMessage>(GetSafeHwnd(), wparam);
    ProcessRuleDirQueryResult(result.release());
    return intptr_t{0};
  });
}

// ---- the menu and its bitmaps -----------------------------------------------------------------------------------

const Image* CMyTrayDlg::MenuBitmap(unsigned bitmapId) {
  // Images are loaded once and kept in m_menuBitmaps, which owns them; menu items hold only the
  // returned pointers, valid until OnExit clears the map. A failed load is not remembered, so the
  // next request tries again.
  auto found = m_menuBitmaps.find(bitmapId);
  if (found != m_menuBitmaps.end()) return found->second.get();
  if (!m_module) return nullptr;
  std::unique_ptr<Image> loaded = m_module->LoadImage("bitmap", bitmapId);
  if (!loaded) return nullptr;
  return (m_menuBitmaps[bitmapId] = std::move(loaded)).get();
}

// Addresses the item by position and gives it the same image for both of its states. The pointer
// may be null when the bitmap could not be loaded.
void CMyTrayDlg::addIconItem(Menu& menu, unsigned position, unsigned bitmapId) {
  const Image* bitmap = MenuBitmap(bitmapId);
  SetMenuItemBitmaps(menu, position, true, bitmap, bitmap);
}

// Addresses the item by command id, which still finds it after an insertion has shifted the
// positions, as happens in the Services submenu.
void CMyTrayDlg::addIconItemCommand(Menu& menu, unsigned command, unsigned bitmapId) {
  const Image* bitmap = MenuBitmap(bitmapId);
  SetMenuItemBitmaps(menu, command, false, bitmap, bitmap);
}

// All pointers are cleared first, so a failed load leaves them null and the next right click tries
// again. The submenu pointers lead into m_trayMenu and are good only as long as that menu is not
// replaced.
void CMyTrayDlg::InitMenu() {
  m_pTrayMenu = m_answerMenu = m_resumeMenu = m_pLinesMenu = m_pSpeedMenu = m_pServicesMenu = m_pLanguagesMenu =
      nullptr;
  // The qualified call matters: it loads the menu, whereas this class's own TraySetMenu only
  // refreshes the Services submenu and returns true even when nothing is loaded.
  if (CTrayDialog::TraySetMenu(kTrayMenuId, 0)) m_pTrayMenu = GetSubMenu(m_trayMenu, 0);
  if (!m_pTrayMenu) return;
  m_pSpeedMenu = GetSubMenu(*m_pTrayMenu, kSpeedPosition);
  m_answerMenu = GetSubMenu(*m_pTrayMenu, kAnswerPosition);
  m_resumeMenu = GetSubMenu(*m_pTrayMenu, kResumePosition);
  m_pLinesMenu = GetSubMenu(*m_pTrayMenu, kLinesPosition);
  m_pServicesMenu = GetSubMenu(*m_pTrayMenu, kServicesPosition);
  m_pLanguagesMenu = GetSubMenu(*m_pTrayMenu, kLanguagesPosition);
  // These four submenus lose their first item here. Services and Languages keep theirs, because
  // TraySetMenu relies on the items already in the Services submenu.
  for (Menu* placeholder : {m_pSpeedMenu, m_answerMenu, m_resumeMenu, m_pLinesMenu}) {
    if (placeholder) DeleteMenuItem(*placeholder, 0, true);
  }
  for (const PositionBitmap& entry : kTrayBitmaps) addIconItem(*m_pTrayMenu, entry.position, entry.bitmap);
}

// Brings the menu up to date with the calls, the configuration and the services before showing it.
// The point is stored in m_menuPoint because PopUpMenu takes no argument and reads it from there.
void CMyTrayDlg::OnTrayRButtonDown(CPoint point) {
  if (m_exiting) return;  // a click queued before the exit finds the menu and its bitmaps gone
  if (!m_pTrayMenu || m_trayMenu.items().empty() || !m_pSpeedMenu || !m_pLinesMenu) InitMenu();
  if (!m_pTrayMenu) return;
  if (m_accountLoaded) RequestSpeedDial(m_userId);
  HoldingSleep(kMenuPauseMs);
  m_menuPoint = point;

  Menu& menu = *m_pTrayMenu;
  EnableMenuItem(menu, ID_TRAYMENU_CLOSE, false, true);
  const bool connected = m_phone.getConnectedCall() != nullptr;
  // This sets a first state from the connected call alone. Later calls for the same item override
  // it, so the order of these lines decides the result.
  for (uint32_t id : kCallCommands) EnableMenuItem(menu, id, false, connected);
  EnableMenuItem(menu, kAnswerPosition, true, connected);
  EnableMenuItem(menu, kResumePosition, true, connected);
  EnableMenuItem(menu, kAnswerPosition, true, m_phone.hasOfferingCalls());
  EnableMenuItem(menu, kResumePosition, true, m_phone.hasHeldCalls());
  // Hanging up is also possible while an outgoing call is still ringing. With a ringback call and
  // no connected one, the loop above disables the item and this line enables it again.
  EnableMenuItem(menu, ID_TRAYMENU_HANGUP, false, m_phone.hasRingbackCalls() || m_phone.hasConnectedCalls());
  // This can only take the hold item away; it never enables what the loop has left disabled.
  if (!m_phone.hasConnectedCalls()) EnableMenuItem(menu, ID_TRAYMENU_HOLD, false, false);

  // Without a configuration this stays false, so the Services item is disabled and its submenu is
  // not refreshed.
  bool automatic = false;
  if (m_pConfig) {
    // The file is read again on each right click, so a changed services setting takes effect at
    // the next showing.
    m_pConfig->load(m_pConfig->GetConfigFilePath());
    automatic = m_pConfig->GetServicesAutomatic();
    // These commands are left to the quick-search box and the balloons.
    for (unsigned position = kSpeedPosition; position <= kGroupPickupPosition; ++position)
      EnableMenuItem(menu, position, true, false);
  }
  EnableMenuItem(menu, kServicesPosition, true, automatic);
  // The services are queried only when their submenu can be opened. The call goes to this class's
  // version, which ignores its arguments.
  if (automatic) TraySetMenu();

  PopulateLinesMenu();
  PopUpMenu();
}

// Expects m_menuPoint to be set. The loaded menu is only a container, and its first submenu is the
// popup to show. With bottom alignment the menu opens upwards from the click, and the chosen
// command comes back to this window.
void CMyTrayDlg::PopUpMenu() {
  Menu* loaded = TrayGetMenu();
  Menu* popup = loaded ? GetSubMenu(*loaded, 0) : nullptr;
  if (!popup) return;
  SetMenuDefaultItem(*popup, kOptionsPosition, true);
  TrackPopupMenu(*popup, kTpmBottomAlign | kTpmRightButton, m_menuPoint.x, m_menuPoint.y, this);
  SetMenuDefaultItem(*popup, kOptionsPosition, true);
}

// The state is compared as a fixed English key and only the text looked up for it is shown. An
// unrecognised state leaves the label alone, and without a language manager the item keeps its old
// text.
void CMyTrayDlg::LocalizeServicesSubmenuFor_XKUAndSIPServer(const std::string& state, const std::u16string& label,
                                                          unsigned command) {
  if (!m_pLanguage || !m_pServicesMenu) return;
  std::u16string text;
  if (state == "Started") text = Text(kIdsStarted, u"Started");
  else if (state == "Stopped") text = Text(kIdsStopped, u"Stopped");
  else if (state == "Unknown") text = Text(kIdsUnknown, u"Unknown");
  SetMenuItemText(*m_pServicesMenu, command, false, label + text);
}

// Refreshes the Services submenu: its bitmaps, the state of each service and which of the start
// and stop commands make sense. Without the submenu there is nothing to do and that still counts
// as success.
bool CMyTrayDlg::TraySetMenu(uint32_t, uint32_t) {
  if (!m_pServicesMenu) return true;
  Menu& services = *m_pServicesMenu;
  addIconItem(services, 0, IDB_START_SERVICES);
  addIconItem(services, 1, IDB_STOP_SERVICES);
  EnableMenuItem(services, ID_SERVICES_CALL_CONTROLLER, false, true);
  EnableMenuItem(services, ID_SERVICES_SIP_SERVER, false, true);

  auto show = [&](const std::string& service, unsigned command, const char16_t* label) {
    CServiceHelper helper;
    helper.SetServiceName(service.c_str());
    // Any nonzero answer counts as running and zero as stopped, so the "Unknown" state is not used
    // from here.
    const bool running = helper.IsRunning() != 0;
    addIconItemCommand(services, command, running ? IDB_SELECTED : IDB_STOPPED_SERVICE);
    LocalizeServicesSubmenuFor_XKUAndSIPServer(running ? "Started" : "Stopped", label, command);
    EnableMenuItem(services, command, false, true);
    return running;
  };
  const bool sipRunning = show(m_strLssServiceName, ID_SERVICES_SIP_SERVER, kSipServerLabel);
  // The call controller's item is inserted only while the submenu has at most four items. The
  // insertion makes five, so the next refresh adds no second one. It must come before the show
  // call below, which finds the item by its command id.
  if (GetMenuItemCount(services) <= 4) InsertMenuItem(services, 3, ID_SERVICES_CALL_CONTROLLER, kCallControllerLabel);
  const bool callControllerRunning =
      show(m_strCallControllerServiceName, ID_SERVICES_CALL_CONTROLLER, kCallControllerLabel);

  // With both services running only stopping is offered, with neither only starting, and with just
  // one of them both commands are enabled.
  if (sipRunning && callControllerRunning) {
    EnableMenuItem(services, ID_SERVICES_START_ALL, false, false);
    EnableMenuItem(services, ID_SERVICES_STOP_ALL, false, true);
  } else {
    EnableMenuItem(services, ID_SERVICES_START_ALL, false, true);
    EnableMenuItem(services, ID_SERVICES_STOP_ALL, false, sipRunning || callControllerRunning);
  }
  return true;
}

// Position 4 and everything above 13 are left alone, so Options, Services and Languages stay as
// they were. The next right click sets several of these items afresh from the state of the calls.
void CMyTrayDlg::EnableTrayMenuOptions(bool enable) {
  if (!m_pTrayMenu) return;
  for (unsigned position : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u})
    EnableMenuItem(*m_pTrayMenu, position, true, enable);
}

// The distance from ID_LINES_FIRST is the line's position in the Lines submenu: ID_LINES_FIRST + 2
// means position 2. A position without a line leaves the selection unchanged.
void CMyTrayDlg::OnLineItem(unsigned id) {
  const int position = static_cast<int>(id - ID_LINES_FIRST);
  auto line = m_lineTable.find(position);
  if (line == m_lineTable.end()) return;
  // The old line must be looked up before m_selectedLineId changes, or its mark would stay. When
  // the same line is chosen again it is first marked idle and then selected, so it ends up right.
  auto previous = m_linePositions.find(m_selectedLineId);
  if (m_pLinesMenu && previous != m_linePositions.end())
    addIconItem(*m_pLinesMenu, static_cast<unsigned>(previous->second), IDB_IDLE_LINE);
  m_selectedLineId = line->second.lineId;
  m_comboDlg.SetLine(m_selectedLineId, m_phoneName);
  if (m_pLinesMenu) addIconItem(*m_pLinesMenu, static_cast<unsigned>(position), IDB_SELECTED);
}

// ---- commands ---------------------------------------------------------------------------------------------------

void CMyTrayDlg::OpenComboFor(CallActionType action, int lineId) {
  // Shared by the commands that need a number or target. The box is shown before it is centred,
  // and the line and mode are set last, after ResetContent.
  m_comboDlg.setEphone(&m_phone);
  m_comboDlg.SetAction(action);
  m_comboDlg.ResetContent();
  m_comboDlg.ShowWindow(true);
  CentreOnScreen(m_comboDlg.GetWidget());
  m_comboDlg.SetLine(lineId, m_phoneName);
  m_comboDlg.SetCurrentMode(m_serverPage.m_nMode);
}

// A transfer and a conference exclude each other: each clears the other's flag before opening the
// box, and both work on the line of the connected call.
void CMyTrayDlg::OnTraymenuTransfer() {
  m_conferenceSetup = false;
  OpenComboFor(CALL_ACTION_TRANSFER, m_connectedLineId);
  m_transferPending = true;
}

void CMyTrayDlg::OnTraymenuConference() {
  m_transferPending = false;
  m_conferenceSetup = true;
  OpenComboFor(CALL_ACTION_CONFERENCE, m_connectedLineId);
}

// Both pickups and the forward command use the line selected in the Lines submenu, not the line of
// the connected call.
void CMyTrayDlg::OnTraymenuPickup() { OpenComboFor(CALL_ACTION_PICKUP, m_selectedLineId); }

void CMyTrayDlg::OnTraymenuGroupPickup() { OpenComboFor(CALL_ACTION_GROUP_PICKUP, m_selectedLineId); }

void CMyTrayDlg::OnTraymenuForward() {
  m_comboDlg.setEphone(&m_phone);
  EphoneButton* button = m_phone.getButton(m_phone.getSelectedButton());
  if (!button) {
    MessageBox(GetHandle(), u"Please select a line before to set Forward option", Text(kIdsCaption, u"Parleon Ofice"),
               kMbOk);
    return;
  }
  // A line that already has the forward option gets an empty number and the box does not open;
  // otherwise the box asks for the target.
  if (button->hasCfwdOption()) {
    m_comboDlg.getAutoComboBox().ForwardNoLineId("");
    return;
  }
  OpenComboFor(CALL_ACTION_FORWARD, m_selectedLineId);
}

void CMyTrayDlg::OnTraymenuHold() {
  m_transferPending = false;
  m_conferenceSetup = false;
  Hold(m_connectedLineId);
  auto position = m_linePositions.find(m_connectedLineId);
  // The table is marked at once. m_linePositions leads from line id to position and m_lineTable
  // from position to line; the two must be kept in step, since operator[] would add a blank line
  // for a position it does not know.
  if (position != m_linePositions.end()) m_lineTable[position->second].state = CALL_STATE_ONHOLD;
}

void CMyTrayDlg::OnTraymenuPark() {
  m_comboDlg.setEphone(&m_phone);
  Park("");
}

void CMyTrayDlg::OnTraymenuOptions() {
  ShowWindow(true);
  if (QWidget* widget = GetWidget()) widget->showNormal();
  m_tabCtrl.ActivateSSLPage(1);
  m_tabCtrl.ActivateSSLPage(0);
  TrayShow();
}

void CMyTrayDlg::OnTraymenuAbout() {
  if (!m_aboutDlg) return;
  m_aboutDlg->ShowWindow(true);
  CentreOnScreen(m_aboutDlg->GetWidget());
}

// The settings are stored before anything is hidden, and the three pages are hidden one by one
// along with the window.
void CMyTrayDlg::OnMinimize() {
  UpdateXml(false);
  TraySetMinimizeToTray(true);
  ShowWindow(false);
  m_contactPage.ShowWindow(false);
  m_serverPage.ShowWindow(false);
  m_optionPage.ShowWindow(false);
  TrayShow();
}

// Returning true marks the key as handled, so Escape and Return do not reach the dialog's default
// handling and cannot close it by accident.
bool CMyTrayDlg::PreTranslateMessage(const KeyMessage& message) {
  return message.message == kMsgKeyDown && (message.virtualKey == kVkEscape || message.virtualKey == kVkReturn);
}

void CMyTrayDlg::DestroyLangMan() {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::DestroyLangMan]");
  m_pLangChangeHandler.reset();  // it leaves the manager before the manager goes
  // The open balloons hold the manager too: they close first.
  if (m_pBalloonList) {
    m_pBalloonList->RemoveAll();
    m_pBalloonList->SetLanguageManager(nullptr);
  }
  // Nothing that still runs may reach the manager through a copy of the pointer.
  m_serverPage.SetLanguageManager(nullptr);
  m_optionPage.SetLanguageManager(nullptr);
  m_contactPage.SetLanguageManager(nullptr);
  m_comboDlg.SetLanguageManager(nullptr);
  if (m_aboutDlg) m_aboutDlg->SetLanguageManager(nullptr);
  // With the copies cleared above, the manager can go. Both pointers are nulled afterwards, so a
  // second call finds nothing left to destroy.
  if (m_pLanguage) DestroyXkuResourceManager(m_pLanguage);
  m_pLanguage = nullptr;
  m_pLanguageList = nullptr;  // the manager's own
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::DestroyLangMan]");
}

// The order matters throughout: the flag goes up first so that no right click rebuilds the menu,
// and the reconnect attempt is joined before the logout so that it does not run on into the
// teardown.
void CMyTrayDlg::OnExit() {
  ZvLoggerUtil::Trace("[+] CMyTrayDlg::OnExit");
  if (m_aboutDlg) m_aboutDlg->close();
  m_exiting = true;
  JoinReconnectAttempt();
  SIPoraLogout();
  m_autoRecovery = false;
  // The cleanup is split into two guarded blocks, so an exception in the first still lets the
  // second run, and an exception in either still reaches EndDialog.
  try {
    m_lineTable.clear();
    m_linePositions.clear();
    ResetCallBookkeeping();
    m_lineResultParts.clear();
    KillTimer(MY_IGNORED_TIMER);
    KillTimer(MY_SIPORA_RECONNECT_TIMER);
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::OnExit]: *** FATAL ERROR when trying to free all the array list");
  }
  try {
    UpdateXml(false);
    // Key entries and mouse events are removed before the hook itself, and only if it was
    // installed. Clearing the flag keeps the hook from being removed twice.
    if (m_hookInstalled) {
      RemoveAllKeyEntries();
      RemoveAllMouseEvents();
      IdleTrackerTerm();
      UninstallKeyHook();
      m_hookInstalled = false;
    }
    TrayHide();
    SIPoraClearBoth();
    if (m_pConfig) DestroyUtilsObject(m_pConfig);
    m_pConfig = nullptr;
    m_comboDlg.DestroyMapi();
    // The menu's items point at the bitmaps: both go.
    m_pTrayMenu = m_answerMenu = m_resumeMenu = m_pLinesMenu = m_pSpeedMenu = m_pServicesMenu = m_pLanguagesMenu =
        nullptr;
    // The pointers into this menu were nulled just above; the menu is emptied next and the images
    // it refers to are freed last.
    m_trayMenu = Menu();
    m_menuBitmaps.clear();
    DestroyLangMan();
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::OnExit]: *** FATAL ERROR");
  }
  ZvLoggerUtil::Trace("[-] CMyTrayDlg::OnExit");
  EndDialog(kIdOk);
}
