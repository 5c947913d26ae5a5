// The band object the browser makes: it answers the band interfaces, makes its hidden reflection window (which
// makes the toolbar window) in the site's window, finds the browser through the site, and hooks the keyboard so
// that Ctrl+U brings the dial box into focus.
#pragma once

#include <cstdint>

#include "browsertoolbar/ReflectionWnd.h"
#include "platform/browser/browser.h"

class CStockBar final : public platform::com::Object<platform::browser::IDeskBand, platform::browser::IObjectWithSite,
                                                     platform::browser::IInputObject> {
 public:
  CStockBar();
  ~CStockBar() override;

  // IOleWindow
  platform::com::HRESULT GetWindow(HWND* window) override;
  platform::com::HRESULT ContextSensitiveHelp(bool enter) override;
  // IDockingWindow
  platform::com::HRESULT ShowDW(bool show) override;
  platform::com::HRESULT CloseDW(uint32_t reserved) override;
  platform::com::HRESULT ResizeBorderDW(const platform::browser::Rect* border, platform::com::IUnknown* site,
                                        bool reserved) override;
  // IDeskBand
  platform::com::HRESULT GetBandInfo(uint32_t bandId, uint32_t viewMode, platform::browser::DeskBandInfo* info) override;
  // IObjectWithSite
  platform::com::HRESULT SetSite(platform::com::IUnknown* site) override;
  platform::com::HRESULT GetSite(const platform::com::Guid& iid, void** out) override;
  // IInputObject
  platform::com::HRESULT UIActivateIO(bool activate, const platform::ui::KeyMessage* message) override;
  platform::com::HRESULT HasFocusIO() override;
  platform::com::HRESULT TranslateAcceleratorIO(const platform::ui::KeyMessage* message) override;

  // Tells the site that the band gained or lost the focus.
  void FocusChange(bool gained);
  // Makes the reflection window (and with it the toolbar window); whether the toolbar window exists.
  bool RegisterAndCreateWindow();
  // The keyboard hook: Ctrl+U going down for the first time puts the focus into the dial box of the band sited
  // last. The key always goes on.
  static void IEKeyboardProc(int code, uint32_t virtualKey, uint32_t flags);

  CReflectionWnd& Reflection() { return m_ReflectWnd; }
  CMFToolbar& Toolbar() { return m_ReflectWnd.m_Toolbar; }
  uint32_t BandId() const { return m_dwBandID; }
  uint32_t ViewMode() const { return m_dwViewMode; }
  bool Shown() const { return m_bShow; }

 private:
  CReflectionWnd m_ReflectWnd;
  uint32_t m_dwBandID = 0;
  uint32_t m_dwViewMode = 0;
  bool m_bShow = false;
  bool m_bEnterHelpMode = false;
  HWND m_hWndParent{};
  platform::com::Ptr<platform::browser::IInputObjectSite> m_pSite;
  platform::com::Ptr<platform::browser::IWebBrowser2> m_pBrowser;
  uint32_t m_hKeyboardHook = 0;
};

// The band whose site was set last; the keyboard hook serves it.
extern CStockBar* g_pStockBar;
