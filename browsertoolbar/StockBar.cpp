/*
 * Connects the toolbar to the browser that hosts it as a band, answering its questions about
 * window, size, focus and keys. The work starts in SetSite, which finds the parent window and the
 * browser object, has RegisterAndCreateWindow build the windows, and only then keeps the site that
 * GetSite and FocusChange use. The keyboard hook is a static function, so it finds its band
 * through g_pStockBar, which SetSite sets and the destructor clears.
 */
#include "browsertoolbar/StockBar.h"

#include "browsertoolbar/ReBarEx.h"

#include <stdexcept>

#include "addincommon/AddinLog.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/keys.h"

namespace com = platform::com;
namespace ui = platform::ui;
using namespace platform::browser;

// The band whose SetSite ran last, held without a reference count.
CStockBar* g_pStockBar = nullptr;

CStockBar::CStockBar() {
  m_ReflectWnd.m_Toolbar.m_DialBox.SetBand(this);
  m_ReflectWnd.m_Toolbar.m_pBand = this;
  // Counts the band as a live object of the module until the destructor gives the lock back.
  com::ModuleLock();
}

CStockBar::~CStockBar() {
  com::ModuleUnlock();
  if (m_hKeyboardHook) {
    LogDebug("CStockBar::~CStockBar unhook keyboard");
    ui::UnhookThreadKeyboardHook(m_hKeyboardHook);
    m_hKeyboardHook = 0;
  }
  // Another band may have put itself here since; clearing its pointer would make the keyboard hook
  // do nothing for it.
  if (g_pStockBar == this) g_pStockBar = nullptr;
  // m_ReflectWnd goes next: its window first, then the toolbar.
}

// The band's window is the toolbar, not the hidden window that owns it.
com::HRESULT CStockBar::GetWindow(HWND* window) {
  if (!window) return com::E_INVALIDARG;
  *window = m_ReflectWnd.m_Toolbar.GetHandle();
  return com::S_OK;
}

com::HRESULT CStockBar::ContextSensitiveHelp(bool enter) {
  m_bEnterHelpMode = enter;
  return com::S_OK;
}

com::HRESULT CStockBar::ShowDW(bool show) {
  m_bShow = show;
  ui::ShowWindow(m_ReflectWnd.m_Toolbar.GetHandle(), show);
  return com::S_OK;
}

// Closing only hides the toolbar; no window is destroyed here.
com::HRESULT CStockBar::CloseDW(uint32_t) {
  ShowDW(false);
  return com::S_OK;
}

com::HRESULT CStockBar::ResizeBorderDW(const Rect*, com::IUnknown*, bool) { return com::E_NOTIMPL; }

// Only the fields whose mask bit is set are filled in. The two ids are kept even when no structure
// is given.
com::HRESULT CStockBar::GetBandInfo(uint32_t bandId, uint32_t viewMode, DeskBandInfo* info) {
  m_dwBandID = bandId;
  m_dwViewMode = viewMode;
  if (!info) return com::S_OK;
  if (info->mask & DBIM_MINSIZE) info->minSize = {20, 30};
  // A height of -1 sets no upper limit.
  if (info->mask & DBIM_MAXSIZE) info->maxSize = {0, -1};
  if (info->mask & DBIM_INTEGRAL) info->integral = {1, 1};
  if (info->mask & DBIM_ACTUAL) info->actual = {m_ReflectWnd.m_Toolbar.GetIdealWidth(), 30};
  if (info->mask & DBIM_TITLE) info->title.clear();
  if (info->mask & DBIM_BKCOLOR) info->mask &= ~DBIM_BKCOLOR;  // the default background
  // The chevron flag asks for the button whose push CReBarEx turns into a menu.
  if (info->mask & DBIM_MODEFLAGS) info->modeFlags = DBIMF_USECHEVRON | DBIMF_BREAK;
  return com::S_OK;
}

com::HRESULT CStockBar::SetSite(com::IUnknown* site) {
  com::Ptr<IServiceProvider> services;
  try {
    LogDebug("CStockBar::SetSite starts");
    // The old site is let go before anything else, so after a call with a null site, or a failed
    // one, GetSite and FocusChange find none.
    if (m_pSite) m_pSite.Reset();
    else LogDebug("CStockBar::SetSite - m_pSite NULL");
    // The hook is set once and stays through later calls, also one with a null site; the
    // destructor removes it.
    if (!m_hKeyboardHook && site) {
      LogDebug("set keyboard hook");
      m_hKeyboardHook = ui::SetThreadKeyboardHook(&CStockBar::IEKeyboardProc);
    }
    g_pStockBar = this;
    if (!site) return com::S_OK;

    // Emptied first, so that a site without IOleWindow fails the window test below and does not
    // pass with the parent of an earlier call.
    m_hWndParent = HWND{};
    if (auto window = com::Query<IOleWindow>(site)) window->GetWindow(&m_hWndParent);
    if (!ui::IsWindow(m_hWndParent)) {
      LogDebug("CStockBar::SetSite - m_hWndParent not window - quit");
      return com::E_FAIL;
    }
    com::HRESULT asked = site->QueryInterface(IServiceProvider::kIid, services.Out());
    // Both throws end in the catch below and so in E_FAIL. E_NOINTERFACE passes this test, but
    // leaves services empty for the next one.
    if (com::Failed(asked) && asked != com::E_NOINTERFACE) throw std::runtime_error("no service provider");
    if (!services) throw std::runtime_error("no service provider");  // E_POINTER
    m_pBrowser.Reset();
    if (com::Failed(services->QueryService(kSidWebBrowserApp, IWebBrowser2::kIid, m_pBrowser.Out()))) {
      LogDebug("CStockBar::SetSite - query service provider failed - quit");
      return com::E_FAIL;
    }
    // Needs m_hWndParent and m_pBrowser, so it comes after both have been found.
    if (!RegisterAndCreateWindow()) {
      LogDebug("CStockBar::SetSite - RegisterAndCreateWindow failed - quit");
      return com::E_FAIL;
    }
    if (com::Failed(site->QueryInterface(IInputObjectSite::kIid, m_pSite.Out()))) {
      LogDebug("CStockBar::SetSite - QueryInterface failed - quit");
      return com::E_FAIL;
    }
    LogDebug("CStockBar::SetSite - ends");
    return com::S_OK;
  } catch (...) {
    // A site without the services a band needs: the band is not set up, and the browser hears so.
    LogDebug("CStockBar::SetSite - exception");
  }
  return com::E_FAIL;
}

com::HRESULT CStockBar::GetSite(const com::Guid& iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  // The caller's pointer is already null here, as COM expects of a failed request.
  if (!m_pSite) return com::E_FAIL;
  return m_pSite->QueryInterface(iid, out);
}

com::HRESULT CStockBar::UIActivateIO(bool activate, const ui::KeyMessage*) {
  if (activate) ui::SetFocus(m_ReflectWnd.m_Toolbar.m_DialBox.EditControl());
  return com::S_OK;
}

com::HRESULT CStockBar::HasFocusIO() {
  if (!ui::IsWindow(m_ReflectWnd.GetHandle())) {
    LogDebug("CStockBar::HasFocusIO m_ReflectWnd destroyed - quit");
    return com::S_OK;
  }
  HWND focus = ui::GetFocus();
  if (!focus) return com::S_FALSE;
  CDirNum& dialBox = m_ReflectWnd.m_Toolbar.m_DialBox;
  if (focus == dialBox.EditControl() || focus == dialBox.ComboControl()) return com::S_OK;
  // Looks at the toolbar's direct children and at the first child of each; focus any deeper is not
  // recognised.
  for (HWND child : ui::GetChildWindows(m_ReflectWnd.m_Toolbar.GetHandle())) {
    if (focus == child) return com::S_OK;
    std::vector<HWND> inner = ui::GetChildWindows(child);
    if (!inner.empty() && focus == inner.front()) return com::S_OK;  // its first child (the top of the stack)
  }
  return com::S_FALSE;
}

com::HRESULT CStockBar::TranslateAcceleratorIO(const ui::KeyMessage* message) {
  try {
    CDirNum& dialBox = m_ReflectWnd.m_Toolbar.m_DialBox;
    HWND focus = ui::GetFocus();
    // Keys are translated only while the dial box has the focus. S_FALSE leaves the key to the
    // browser.
    if (!message || !focus || (focus != dialBox.EditControl() && focus != dialBox.ComboControl())) return com::S_FALSE;
    ui::KeyMessage key = *message;
    return dialBox.TranslateAccelerator(key) == 1 ? com::S_OK : com::S_FALSE;
  } catch (...) {
    LogDebug("TranslateAcceleratorIO exception");
  }
  return com::S_FALSE;
}

void CStockBar::FocusChange(bool gained) {
  if (!m_pSite) {
    LogFatal("FocusChange m_pSite NULL");
    return;
  }
  com::Ptr<com::IUnknown> self = com::Query<com::IUnknown>(static_cast<IDeskBand*>(this));
  m_pSite->OnFocusChangeIS(self.get(), gained);
}

bool CStockBar::RegisterAndCreateWindow() {
  ui::ControlRect client = ui::GetClientRect(m_hWndParent);
  // The result is not used: on a second SetSite the window exists and Create returns false, while
  // the test of the toolbar's handle at the end still holds.
  m_ReflectWnd.Create(m_hWndParent, client);
  CMFToolbar& toolbar = m_ReflectWnd.m_Toolbar;
  if (m_pBrowser) {
    toolbar.SetBrowser(m_pBrowser.get());
    LogDebug("RegisterAndCreateWindow - subclass window:%x", ui::GetParent(m_hWndParent).id);
    toolbar.m_hWndBandParent = m_hWndParent;
    toolbar.SetBandRebar();
    if (!toolbar.m_ReBar) toolbar.m_ReBar = std::make_unique<CReBarEx>(toolbar);
    // A rebar sends its notices to its parent, so the subclass goes on the window above
    // m_hWndParent. The CReBarEx is made once and moved by later calls.
    toolbar.m_ReBar->SubclassWindow(ui::GetParent(m_hWndParent));
  }
  return ui::IsWindow(toolbar.GetHandle());
}

void CStockBar::IEKeyboardProc(int code, uint32_t virtualKey, uint32_t flags) {
  try {
    constexpr uint32_t kFirstPress = ui::kKeyFlagPreviousState | ui::kKeyFlagTransition;
    // Both flag bits must be 0, which leaves out the repeats of a held key and its release. A
    // negative code must not be processed, by the rule for hooks. Control with key 0x55, the
    // letter U, moves the focus to the dial box.
    if (g_pStockBar && code >= 0 && (flags & kFirstPress) == 0 && ui::IsKeyDown(ui::kVkControl) &&
        virtualKey == 0x55) {
      LogDebug("IEKeyboardProc -  setfocus to dial box");
      ui::SetFocus(g_pStockBar->m_ReflectWnd.m_Toolbar.m_DialBox.EditControl());
    }
  } catch (...) {
    LogFatal("CStockBar::IEKeyboardProc  - exception");
  }
}
