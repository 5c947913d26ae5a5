// The base of the client's tray window: one notification-area icon with its record, the icon's mouse callbacks
// as six overridable operations, the tray pop-up menu, minimise-to-tray, and the copy of the selection of the
// window the user worked in last (by sending it Ctrl+C).
#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/desktop.h"
#include "platform/ui/message_window.h"
#include "platform/ui/tray.h"

class QWidget;
namespace xku {
class ResourcePack;
}

constexpr uint32_t WM_TRAY_NOTIFY = 0x0401;
constexpr uint32_t MY_TRAY_TIMER = 1001;
constexpr int kTrayTimerPeriodMs = 100;
constexpr uint32_t kTrayIconId = 1;
// The record's size field holds the narrow record's size, as the tray window always sent it.
constexpr uint32_t kTrayRecordSize = 488;
constexpr uint32_t SC_MINIMIZE = platform::ui::kScMinimize;

struct CPoint {
  int x = 0, y = 0;
};

class CTrayDialog : public platform::ui::MessageWindow {
 public:
  CTrayDialog(uint32_t templateId, HWND parent, platform::ui::TrayShell& shell = platform::ui::DesktopTrayShell(),
              platform::ui::Desktop& desktop = platform::ui::XDesktop());
  ~CTrayDialog() override;

  // Where TraySetMenu, the numbered TraySetIcon and Create find their resources; none by default.
  void SetResourceModule(xku::ResourcePack* module) { m_resources = module; }
  // The window from the template of the resource module; false without one or when creation fails.
  bool Create();

  bool TrayIsVisible() const { return m_bTrayIconVisible; }
  // The icon was to be shown while the desktop had no notification area: it shows once one appears.
  bool TrayWaitsForHost() const { return m_trayWaitsForHost; }
  // Where the notification area shows the icon, when its host tells.
  std::optional<platform::ui::ControlRect> TrayIconPlace() const;
  void TraySetIcon(HICON icon);
  void TraySetIcon(uint32_t resourceId);  // a missing icon changes nothing
  void TraySetToolTipW(const std::u16string& tip);
  bool TrayShow();
  bool TrayHide();
  bool TrayUpdate();
  void TraySetMinimizeToTray(bool minimize) { m_bMinimizeToTray = minimize; }
  platform::ui::Menu* TrayGetMenu() { return &m_trayMenu; }

  virtual bool TraySetMenu(uint32_t menuId, uint32_t defaultItem = 0);
  virtual void OnTrayLButtonDown(CPoint point);
  virtual void OnTrayLButtonDblClk(CPoint point);
  virtual void OnTrayRButtonDown(CPoint point);
  virtual void OnTrayRButtonDblClk(CPoint point);
  virtual void OnTrayMouseMove(CPoint point);

  void CopySelectedToClipBoard();
  void PressCtrlC();

  const platform::ui::NotifyIconData& TrayIconData() const { return m_trayIconData; }

  platform::ui::ForeignWindow hwndFocus;
  QPointer<QWidget> hwndFocusChild;
  std::string m_strLssServiceName;
  std::string m_strCallControllerServiceName;

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_trayMap; }
  intptr_t OnCreate();
  void OnDestroy();
  void OnSysCommand(WPARAM command);
  void OnTimer(WPARAM id);
  intptr_t OnTrayNotify(WPARAM iconId, LPARAM mouseMessage);

  platform::ui::MessageMap m_trayMap;
  bool m_bMinimizeToTray = true;
  bool m_bTrayIconVisible = false;
  platform::ui::NotifyIconData m_trayIconData;
  platform::ui::Menu m_trayMenu;
  uint32_t m_nDefaultMenuItem = 0;

 private:
  uint32_t m_templateId;
  HWND m_parent;
  platform::ui::TrayShell& m_shell;
  platform::ui::Desktop& m_desktop;
  xku::ResourcePack* m_resources = nullptr;
  std::unique_ptr<platform::ui::Image> m_loadedIcon;
  bool m_trayWaitsForHost = false;
};
