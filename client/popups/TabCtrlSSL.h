// Modeless child dialogs shown as the pages of a tab control: the control places the current page inside its
// client area, swaps pages when another tab is chosen, gives each page back the focus it had, and destroys the
// pages with itself. Enter and Esc inside a page close nothing.
#pragma once

#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/message_window.h"

class QTabBar;
class QWidget;
namespace xku {
class ResourcePack;
}

constexpr uint32_t TCS_BOTTOM = 0x0002;
constexpr uint32_t TCS_VERTICAL = 0x0080;
constexpr uint32_t IDOK = platform::ui::kIdOk;
constexpr uint32_t IDCANCEL = platform::ui::kIdCancel;

class CTabPageSSL : public platform::ui::MessageWindow {
 public:
  CTabPageSSL();
  CTabPageSSL(uint32_t templateId, HWND parent);
  ~CTabPageSSL() override;

  // The page's window from a template, hidden, as a child of parent.
  bool Create(const platform::ui::DialogTemplate& dialog, HWND parent);
  // Where the page receiving a WM_COMMAND or WM_NOTIFY sends it on after its own map (the tab control).
  void SetRouteTarget(platform::ui::MessageWindow* target) { m_routeTarget = target; }

  bool m_bRouteCommand = false;
  bool m_bRouteCmdMsg = false;
  bool m_bRouteNotify = false;

 protected:
  intptr_t WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) override;
  const platform::ui::MessageMap& GetMessageMap() const override { return m_pageMap; }
  virtual void OnOK() {}
  virtual void OnCancel() {}
  platform::ui::MessageMap m_pageMap;

 private:
  uint32_t m_templateId = 0;
  HWND m_parent;
  platform::ui::MessageWindow* m_routeTarget = nullptr;
};

class CTabCtrlSSL : public platform::ui::MessageWindow {
 public:
  struct TabDelete {
    CTabPageSSL* pPage = nullptr;
    bool bDelete = false;
  };

  CTabCtrlSSL();
  ~CTabCtrlSSL() override;

  // The control's window with the tab strip, a child of parent (whose window gets the pages' commands).
  bool Create(platform::ui::MessageWindow* parent, uint32_t style, int width, int height);
  void SetResourceModule(xku::ResourcePack* module) { m_resources = module; }

  int AddSSLPage(const std::u16string& title, int pageId, CTabPageSSL* page);
  int AddSSLPage(const std::u16string& title, int pageId, const platform::ui::DialogTemplate& dialog);
  int AddSSLPage(const std::u16string& title, int pageId, uint32_t templateId);
  bool RemoveSSLPage(int index);
  int GetSSLPageCount() const { return static_cast<int>(m_pages.size()); }
  bool GetSSLPageTitle(int index, std::u16string& title) const;
  bool SetSSLPageTitle(int index, const std::u16string& title);
  int GetSSLPageID(int index) const;
  int SetSSLPageID(int index, int pageId);
  bool ActivateSSLPage(int index);
  int GetSSLActivePage() const;
  CTabPageSSL* GetSSLPage(int index) const;
  int GetSSLPageIndex(int pageId) const;

  QTabBar* TabBar() const { return m_tabBar; }

 protected:
  virtual bool OnInitPage(int index, int pageId);
  virtual void OnActivatePage(int index, int pageId);
  virtual void OnDeactivatePage(int index, int pageId);
  virtual void OnDestroyPage(int index, int pageId);

  intptr_t WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) override;
  const platform::ui::MessageMap& GetMessageMap() const override { return m_tabMap; }
  platform::ui::MessageMap m_tabMap;

  std::vector<TabDelete> m_pages;
  std::vector<QPointer<QWidget>> m_focusWindows;
  std::vector<int> m_pageIds;

 private:
  int AddPage(const std::u16string& title, int pageId, TabDelete entry);
  void ResizeDialog(int index, int width, int height);
  void ShowPage(int index);
  void LeavePage(int index);
  void OnSelChanged(int index);
  void OnDestroy();
  bool InRange(int index) const { return index >= 0 && index < GetSSLPageCount(); }

  platform::ui::MessageWindow* m_parent = nullptr;
  QTabBar* m_tabBar = nullptr;
  uint32_t m_style = 0;
  int m_current = -1;
  bool m_selectingFromCode = false;
  xku::ResourcePack* m_resources = nullptr;
};
