/*
 * Keeps one icon record that the setters fill in and that TrayShow, TrayUpdate and TrayHide hand
 * to the shell, so a setter alone does not alter an icon already shown. The window has to be
 * created first, because OnCreate puts its handle into the record and starts the timer. That timer
 * notes the foreground window every 100 ms and retries an icon that waits for a notification area.
 * CopySelectedToClipBoard goes back to the window noted last and sends it Ctrl+C. Clicks on the
 * icon come in as WM_TRAY_NOTIFY and are passed to the virtual OnTray operations.
 */
#include "client/popups/TrayDialog.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include <algorithm>
#include <cstdio>

#include "client/support/ZvLoggerUtil.h"
#include "language/ResourcePack.h"

using namespace platform::ui;

// The record starts with the callback message as its one valid part; the icon and tip setters add
// their own flags, so the shell is not told to read fields that were never filled.
CTrayDialog::CTrayDialog(uint32_t templateId, HWND parent, TrayShell& shell, Desktop& desktop)
    : m_trayMap(&m_baseMap), m_templateId(templateId), m_parent(parent), m_shell(shell), m_desktop(desktop) {
  m_trayIconData.cbSize = kTrayRecordSize;
  m_trayIconData.uID = kTrayIconId;
  m_trayIconData.uFlags = NIF_MESSAGE;
  m_trayIconData.uCallbackMessage = WM_TRAY_NOTIFY;
  m_trayMap.On(kMsgCreate, [this](WPARAM, LPARAM) { return OnCreate(); })
      .On(kMsgDestroy, [this](WPARAM, LPARAM) { OnDestroy(); return intptr_t{0}; })
      .On(kMsgSysCommand, [this](WPARAM command, LPARAM) { OnSysCommand(command); return intptr_t{0}; })
      .On(kMsgTimer, [this](WPARAM id, LPARAM) { OnTimer(id); return intptr_t{0}; })
      .On(WM_TRAY_NOTIFY, [this](WPARAM id, LPARAM mouse) { return OnTrayNotify(id, mouse); });
}

// The window goes with the object (the base could no longer reach this class's handlers).
CTrayDialog::~CTrayDialog() { Destroy(); }

bool CTrayDialog::Create() {
  if (!m_resources) return false;
  auto dialog = m_resources->LoadDialog(m_templateId);
  return dialog && CreateFromTemplate(*dialog, m_parent);
}

void CTrayDialog::TraySetIcon(HICON icon) {
  m_trayIconData.hIcon = icon;
  m_trayIconData.uFlags |= NIF_ICON;
}

void CTrayDialog::TraySetIcon(uint32_t resourceId) {
  if (!m_resources) return;
  auto icon = m_resources->LoadImage("icon", resourceId);
  if (!icon) return;
  // This assignment frees the previous image, so the record must get the new pointer straight
  // after it. A failed load has returned by now and leaves the old icon in use.
  m_loadedIcon = std::move(icon);  // the record points at it until the next icon
  TraySetIcon(m_loadedIcon.get());
}

// Keeps at most kTrayTipLength - 1 UTF-16 units, leaving room for the terminator. An empty tip
// still sets the flag, so the next add or update sends an empty text.
void CTrayDialog::TraySetToolTipW(const std::u16string& tip) {
  size_t length = std::min(tip.size(), kTrayTipLength - 1);
  std::copy_n(tip.data(), length, m_trayIconData.szTip);
  m_trayIconData.szTip[length] = u'\0';
  m_trayIconData.uFlags |= NIF_TIP;
}

// True just for the call that adds the icon: an icon already shown gives false, which OnSysCommand
// relies on. A refusal starts the wait for OnTimer only when there is no notification area; a
// refusal by an existing one is not retried. The wait flag also keeps the warning from being
// repeated on later attempts.
bool CTrayDialog::TrayShow() {
  if (m_bTrayIconVisible) return false;
  bool shown = m_shell.NotifyIcon(NIM_ADD, m_trayIconData);
  if (shown) {
    m_bTrayIconVisible = true;
    m_trayWaitsForHost = false;
  } else if (!m_trayWaitsForHost && !m_shell.HostAvailable()) {
    // Without a word the user would look for an icon that is not there.
    m_trayWaitsForHost = true;
    ZvLoggerUtil::Warn("[CTrayDialog::TrayShow]: *** No notification area on this display: the tray icon is shown "
                       "once one appears");
    std::fprintf(stderr, "zvPopup: no notification area (system tray) on this display; the tray icon is shown once "
                         "one appears\n");
  }
  return shown;
}

std::optional<ControlRect> CTrayDialog::TrayIconPlace() const {
  if (!m_bTrayIconVisible) return std::nullopt;
  return m_shell.IconPlace(m_trayIconData);
}

bool CTrayDialog::TrayHide() {
  // Cleared even when no icon is shown, otherwise OnTimer would later bring up an icon that has
  // been hidden in the meantime.
  m_trayWaitsForHost = false;
  if (!m_bTrayIconVisible) return false;
  bool hidden = m_shell.NotifyIcon(NIM_DELETE, m_trayIconData);
  if (hidden) m_bTrayIconVisible = false;
  return hidden;
}

bool CTrayDialog::TrayUpdate() {
  if (!m_bTrayIconVisible) return false;
  return m_shell.NotifyIcon(NIM_MODIFY, m_trayIconData);
}

bool CTrayDialog::TraySetMenu(uint32_t menuId, uint32_t) {
  if (!m_resources) return false;
  auto menu = m_resources->LoadMenu(menuId);
  if (!menu) return false;
  // Replaced only after a successful load, so a missing menu leaves the previous one in place.
  m_trayMenu = *menu;
  return true;
}

void CTrayDialog::OnTrayLButtonDown(CPoint) {}
void CTrayDialog::OnTrayLButtonDblClk(CPoint) {}
void CTrayDialog::OnTrayRButtonDblClk(CPoint) {}
void CTrayDialog::OnTrayMouseMove(CPoint) {}

void CTrayDialog::OnTrayRButtonDown(CPoint point) {
  // The pop-up is the submenu of the first entry, as in a menu bar resource. With no entries, or a
  // first entry without a submenu, the click shows nothing.
  if (m_trayMenu.items().empty() || !m_trayMenu.items()[0].popup) return;
  Menu& popup = *m_trayMenu.items()[0].popup;
  TrackPopupMenu(popup, kTpmBottomAlign | kTpmRightButton, point.x, point.y, this);
  SetMenuDefaultItem(popup, m_nDefaultMenuItem, true);
}

intptr_t CTrayDialog::OnCreate() {
  m_trayIconData.hWnd = GetSafeHwnd();
  m_trayIconData.uID = kTrayIconId;
  SetTimer(MY_TRAY_TIMER, kTrayTimerPeriodMs);
  return 0;
}

void CTrayDialog::OnDestroy() {
  // The shell is told while the handle in the record is still that of this window. Unlike in
  // TrayHide, the visible flag is cleared whatever the shell answers, as the window is going away.
  if (m_trayIconData.hWnd != 0 && m_trayIconData.uID > 0 && m_bTrayIconVisible) {
    m_shell.NotifyIcon(NIM_DELETE, m_trayIconData);
    m_bTrayIconVisible = false;
  }
  KillTimer(MY_TRAY_TIMER);
}

void CTrayDialog::OnSysCommand(WPARAM command) {
  // The low four bits of a system command are reserved for the system and are masked off: with the
  // Windows value 0xF020 for SC_MINIMIZE, 0xF022 matches too. Once matched, the command never
  // reaches the default handling, so the window is hidden or left alone, not minimised.
  if (m_bMinimizeToTray && (command & 0xFFF0) == SC_MINIMIZE) {
    // An icon shown already (or refused by the shell) leaves the window as it is.
    if (TrayShow()) ShowWindow(false);
    return;
  }
  DefWindowProc(kMsgSysCommand, command, 0);
}

void CTrayDialog::OnTimer(WPARAM id) {
  if (id != MY_TRAY_TIMER) {
    DefWindowProc(kMsgTimer, id, 0);
    return;
  }
  if (m_trayWaitsForHost && m_shell.HostAvailable() && TrayShow())
    ZvLoggerUtil::Info("[CTrayDialog::OnTimer]: A notification area appeared: the tray icon is shown");
  // The desktop never names the tray host, so a click on the icon leaves the window worked in before it.
  ForeignWindow foreground = m_desktop.Foreground();
  // With no foreground window to name, the last one noted stays the target of the copy.
  if (!foreground) return;
  hwndFocus = foreground;
  // Qt names a focus widget only within this application, so this is null while the user works in
  // another program.
  hwndFocusChild = QApplication::focusWidget();
}

intptr_t CTrayDialog::OnTrayNotify(WPARAM iconId, LPARAM mouseMessage) {
  if (iconId != kTrayIconId) return 0;
  CPoint point;
  m_desktop.CursorPos(point.x, point.y);
  switch (static_cast<uint32_t>(mouseMessage)) {
    case kMsgMouseMove:
      OnTrayMouseMove(point);
      break;
    case kMsgLButtonDown:
      OnTrayLButtonDown(point);
      break;
    case kMsgLButtonDblClk:
      OnTrayLButtonDblClk(point);
      break;
    case kMsgRButtonDown:
      if (QWidget* widget = GetWidget()) {
        widget->raise();
        widget->activateWindow();
      }
      OnTrayRButtonDown(point);
      break;
    case kMsgRButtonDblClk:
      OnTrayRButtonDblClk(point);
      break;
    default:
      break;
  }
  return 0;
}

void CTrayDialog::CopySelectedToClipBoard() {
  ZvLoggerUtil::Trace("[+][CopySelectedToClipBoard]");
  if (!hwndFocus) return;
  // Stopped so that no tick replaces hwndFocus while the steps below move the focus and run
  // events.
  KillTimer(MY_TRAY_TIMER);
  bool failed = false;
  if (!m_desktop.SetForeground(hwndFocus)) {
    ZvLoggerUtil::Trace("[CopySelectedToClipBoard]: Unable to SetForegroundWindow to hwndFocus=0x%lx",
                        static_cast<unsigned long>(hwndFocus.xid));
    failed = true;
  }
  if (!m_desktop.SetFocus(hwndFocus)) {
    ZvLoggerUtil::Trace("[CopySelectedToClipBoard]: Unable to SetFocus to hwndFocus=0x%lx",
                        static_cast<unsigned long>(hwndFocus.xid));
    failed = true;
  }
  // Either failure leads here: the focus goes to the widget noted with the window, and if no
  // widget of this application had it before, the foreign window is asked once more. The keys are
  // sent in any case.
  if (failed) {
    QWidget* previous = QApplication::focusWidget();
    if (hwndFocusChild) hwndFocusChild->setFocus();
    if (!previous) m_desktop.SetFocus(hwndFocus);
  }
  PressCtrlC();
  SetTimer(MY_TRAY_TIMER, kTrayTimerPeriodMs);
  ZvLoggerUtil::Trace("[-][CopySelectedToClipBoard]");
}

void CTrayDialog::PressCtrlC() {
  constexpr uint8_t kControlScan = 0x7D, kCScan = 0x43;
  // Control has to be down before C and up after it, or the target would see a plain C.
  m_desktop.KeyEvent(kVkControl, kControlScan, false);
  m_desktop.KeyEvent(kVkC, kCScan, false);
  m_desktop.KeyEvent(kVkC, kCScan, true);
  m_desktop.KeyEvent(kVkControl, kControlScan, true);
  // The target copies while events run; messages posted to this window wait, in order, until the copy's caller
  // is done, so no handler can free what the caller works on.
  HoldPosts();
  // Ten rounds of 10 ms give the target about 100 ms to react.
  for (int round = 0; round < 10; ++round) GuiSleep(10);
  ReleasePosts();
}
