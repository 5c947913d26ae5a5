// The chevron of the toolbar's band: the rebar's parent window (the browser's) is subclassed, and a push of
// this band's chevron becomes a menu of the toolbar buttons that are cut off, carried out as their clicks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "addincommon/Records.h"
#include "platform/browser/browser.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

class CMFToolbar;

class CReBarEx {
 public:
  explicit CReBarEx(CMFToolbar& toolbar) : m_toolbar(toolbar) {}
  ~CReBarEx();
  CReBarEx(const CReBarEx&) = delete;
  CReBarEx& operator=(const CReBarEx&) = delete;

  // Puts the subclass in front of the window's procedure (again, when it was on another window).
  bool SubclassWindow(HWND window);
  void UnsubclassWindow();
  HWND Window() const { return m_hWnd; }

  intptr_t OnChevronPushed(const platform::browser::RebarChevron& notice);
  void OnDestroy();

 private:
  HWND m_hWnd{};
  uint32_t m_subclass = 0;
  CMFToolbar& m_toolbar;
  std::vector<std::pair<uint32_t, platform::ui::Menu*>> m_subMenus;  // loaded for the menu being shown
  std::map<uint32_t, uint32_t> m_commandMap;                          // submenu command to its menu resource
  std::vector<SpeedDialEntry> m_speedDials;  // what the speed-dial submenu shown lists, item i+1 for entry i
  std::vector<std::unique_ptr<platform::ui::Image>> m_itemBitmaps;    // the buttons' pictures while it shows
};
