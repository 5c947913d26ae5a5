// The toolbar's sinks of the browser and its pages: the browser's navigation events become messages to the
// toolbar window, and a marked number in a page, through the behaviour attached to its element, is dialled on a
// click or handed to the toolbar with the action chosen from a context menu.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/browser/browser.h"
#include "platform/com/com.h"
#include "platform/loop/window.h"
#include "platform/ui/resources.h"

class IXKULanguage;

// The dial request of a page's number, posted with WM_HIGHLIGHT_ACTION; its receiver deletes it.
struct HighLightNumberInfo {
  enum Action : int { kNone = 0, kDial = 1, kTransfer = 2, kConference = 3, kCreateSpeedDial = 4, kCreateOutlookContact = 5 };
  int nIndex = -1;  // not set by the page's events
  std::string strNumber;
  int nAction = kNone;
};

// The dispatch interfaces of the toolbar's type library.
struct IDBrowserEvents : platform::com::IDispatch {
  static constexpr platform::com::Guid kIid{
      0x5F1E24B1, 0x2C3D, 0x4E8A, {0x9B, 0x10, 0x6D, 0x2A, 0x71, 0xC4, 0x3E, 0x01}};
  static bool Is(const platform::com::Guid& iid) { return iid == kIid || IDispatch::Is(iid); }

 protected:
  ~IDBrowserEvents() = default;
};
struct IDHTMLEvents : platform::com::IDispatch {
  static constexpr platform::com::Guid kIid{
      0x5F1E24B2, 0x2C3D, 0x4E8A, {0x9B, 0x10, 0x6D, 0x2A, 0x71, 0xC4, 0x3E, 0x01}};
  static bool Is(const platform::com::Guid& iid) { return iid == kIid || IDispatch::Is(iid); }

 protected:
  ~IDHTMLEvents() = default;
};

// The sink of the browser's DWebBrowserEvents2.
class CDBrowserEvents final : public platform::com::Object<IDBrowserEvents> {
 public:
  void SetTargetWindow(platform::WindowHandle target) { m_hWndTarget = target; }
  platform::WindowHandle TargetWindow() const { return m_hWndTarget; }
  // Every event by its dispatch id; always S_OK.
  platform::com::HRESULT Invoke(int32_t dispatchId, const std::vector<platform::com::Argument>& arguments) override;

 private:
  platform::WindowHandle m_hWndTarget = 0;
};

class CBehavior;

// The events of one marked element.
class CDHTMLEvents final : public platform::com::Object<IDHTMLEvents> {
 public:
  // Context menu 357's items.
  enum Command : uint32_t {
    ID_HIGHLIGHT_DIAL = 32868,
    ID_HIGHLIGHT_TRANSFER = 32869,
    ID_HIGHLIGHT_CONFERENCE = 32870,
    ID_HIGHLIGHT_SPEED_DIAL = 32922,
    ID_HIGHLIGHT_OUTLOOK_CONTACT = 32923,
  };
  static constexpr uint32_t IDR_HIGHLIGHT_MENU = 357;

  platform::com::HRESULT Invoke(int32_t dispatchId, const std::vector<platform::com::Argument>& arguments) override;
  // Builds a dial request and posts it to the main window.
  void PostDialMessage(int action, const std::string& number);

  void SetBehavior(CBehavior* behavior) { m_pBehavior = behavior; }
  void SetNumber(const std::u16string& number) { m_bstrNumber = number; }
  void SetMainWindow(platform::WindowHandle window) { m_hWndMain = window; }
  void SetLanguage(IXKULanguage* language) { m_pLanguage = language; }
  const std::u16string& Number() const { return m_bstrNumber; }

  // The action of a menu command; 0 for any other.
  static int ActionOf(uint32_t command);
  // Menu 357 as the module's resources hold it.
  static platform::ui::Menu LoadMenu();

 private:
  uint32_t ShowContextMenu();
  std::string NarrowNumber() const;

  IXKULanguage* m_pLanguage = nullptr;
  CBehavior* m_pBehavior = nullptr;  // the owner, not counted
  std::u16string m_bstrNumber;
  platform::WindowHandle m_hWndMain = 0;
};

// The behaviour attached to a marked number: once the document is ready it connects an events object to its
// element through the element's event interface.
class CBehavior final : public platform::com::Object<platform::browser::IElementBehavior> {
 public:
  ~CBehavior() override;
  platform::com::HRESULT Init(platform::browser::IElementBehaviorSite* site) override;
  platform::com::HRESULT Notify(int32_t event, const platform::com::Argument& value) override;
  platform::com::HRESULT Detach() override;

  // The event interface an element of that tag is connected through.
  static platform::com::Guid EventsOf(const std::u16string& tag);

  CDHTMLEvents* Events() const { return m_pEvents.get(); }
  const std::u16string& SavedColor() const { return m_varColor; }
  uint32_t Cookie() const { return m_dwCookie; }

 private:
  void Disconnect();

  platform::com::Ptr<platform::browser::IElementBehaviorSite> m_pSite;
  platform::com::Ptr<platform::browser::IHTMLElement> m_pElement;
  std::u16string m_varColor;
  platform::com::Ptr<CDHTMLEvents> m_pEvents;
  platform::com::Ptr<platform::com::IConnectionPoint> m_pPoint;
  uint32_t m_dwCookie = 0;
};
