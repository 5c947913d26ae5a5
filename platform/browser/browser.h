// The browser's side of a toolbar band: the band interfaces a band module implements (window, docking, band
// information, site, input), the site and browser objects a host gives it (container window, focus changes,
// service lookup of the browser, navigation, browser bars, the browser's events by dispatch id), and the rebar
// that lays bands out with their chevrons.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/ui/keys.h"
#include "platform/ui/window.h"

class QWidget;

namespace platform::browser {

using com::Guid;
using com::HRESULT;
using com::IUnknown;

struct Point {
  int32_t x = 0, y = 0;
};
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// ---- band interfaces --------------------------------------------------------------------------------------
struct IOleWindow : IUnknown {
  static constexpr Guid kIid{0x00000114, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT GetWindow(HWND* window) = 0;
  virtual HRESULT ContextSensitiveHelp(bool enter) = 0;

 protected:
  ~IOleWindow() = default;
};

struct IDockingWindow : IOleWindow {
  static constexpr Guid kIid{0x012DD920, 0x7B26, 0x11D0, {0x8C, 0xA9, 0x00, 0xA0, 0xC9, 0x2D, 0xBF, 0xE8}};
  static bool Is(const Guid& iid) { return iid == kIid || IOleWindow::Is(iid); }
  virtual HRESULT ShowDW(bool show) = 0;
  virtual HRESULT CloseDW(uint32_t reserved) = 0;
  virtual HRESULT ResizeBorderDW(const Rect* border, IUnknown* site, bool reserved) = 0;

 protected:
  ~IDockingWindow() = default;
};

// Band information mask bits and mode flags.
constexpr uint32_t DBIM_MINSIZE = 0x0001;
constexpr uint32_t DBIM_MAXSIZE = 0x0002;
constexpr uint32_t DBIM_INTEGRAL = 0x0004;
constexpr uint32_t DBIM_ACTUAL = 0x0008;
constexpr uint32_t DBIM_TITLE = 0x0010;
constexpr uint32_t DBIM_MODEFLAGS = 0x0020;
constexpr uint32_t DBIM_BKCOLOR = 0x0040;
constexpr uint32_t DBIMF_NORMAL = 0x0000;
constexpr uint32_t DBIMF_VARIABLEHEIGHT = 0x0008;
constexpr uint32_t DBIMF_DEBOSSED = 0x0020;
constexpr uint32_t DBIMF_BKCOLOR = 0x0040;
constexpr uint32_t DBIMF_USECHEVRON = 0x0080;
constexpr uint32_t DBIMF_BREAK = 0x0100;
constexpr uint32_t DBIF_VIEWMODE_NORMAL = 0x0000;

struct DeskBandInfo {
  uint32_t mask = 0;
  Point minSize, maxSize, integral, actual;
  std::u16string title;  // at most 255 characters
  uint32_t modeFlags = 0;
  uint32_t backgroundColor = 0;
};

struct IDeskBand : IDockingWindow {
  static constexpr Guid kIid{0xEB0FE172, 0x1A3A, 0x11D0, {0x89, 0xB3, 0x00, 0xA0, 0xC9, 0x0A, 0x90, 0xAC}};
  static bool Is(const Guid& iid) { return iid == kIid || IDockingWindow::Is(iid); }
  virtual HRESULT GetBandInfo(uint32_t bandId, uint32_t viewMode, DeskBandInfo* info) = 0;

 protected:
  ~IDeskBand() = default;
};

struct IObjectWithSite : IUnknown {
  static constexpr Guid kIid{0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT GetSite(const Guid& iid, void** out) = 0;

 protected:
  ~IObjectWithSite() = default;
};

struct IInputObject : IUnknown {
  static constexpr Guid kIid{0x68284FAA, 0x6A48, 0x11D0, {0x8C, 0x78, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xB4}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT UIActivateIO(bool activate, const ui::KeyMessage* message) = 0;
  virtual HRESULT HasFocusIO() = 0;
  // S_OK when the band took the key (nothing else sees it), S_FALSE when it goes on.
  virtual HRESULT TranslateAcceleratorIO(const ui::KeyMessage* message) = 0;

 protected:
  ~IInputObject() = default;
};

struct IInputObjectSite : IUnknown {
  static constexpr Guid kIid{0xF1DB8392, 0x7331, 0x11D0, {0x8C, 0x99, 0x00, 0xA0, 0xC9, 0x2D, 0xBF, 0xE8}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT OnFocusChangeIS(IUnknown* object, bool gained) = 0;

 protected:
  ~IInputObjectSite() = default;
};

struct IServiceProvider : IUnknown {
  static constexpr Guid kIid{0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT QueryService(const Guid& service, const Guid& iid, void** out) = 0;

 protected:
  ~IServiceProvider() = default;
};

// ---- the browser ------------------------------------------------------------------------------------------
constexpr Guid kSidWebBrowserApp{0x0002DF05, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// DWebBrowserEvents2, the event interface of the browser's connection point.
constexpr Guid kDiidWebBrowserEvents2{0x34A715A0, 0x6587, 0x11D0, {0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D}};

struct IWebBrowser2 : IUnknown {
  static constexpr Guid kIid{0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT Navigate(const std::u16string& url) = 0;
  virtual HRESULT Stop() = 0;
  // Shows or hides the bar (band) of that class, given as its {...} text.
  virtual HRESULT ShowBrowserBar(const std::u16string& clsid, bool show) = 0;
  virtual HRESULT LocationURL(std::u16string* url) = 0;

 protected:
  ~IWebBrowser2() = default;
};

// Dispatch ids of DWebBrowserEvents2.
constexpr int32_t DISPID_STATUSTEXTCHANGE = 102;
constexpr int32_t DISPID_DOWNLOADCOMPLETE = 104;
constexpr int32_t DISPID_COMMANDSTATECHANGE = 105;
constexpr int32_t DISPID_DOWNLOADBEGIN = 106;
constexpr int32_t DISPID_PROGRESSCHANGE = 108;
constexpr int32_t DISPID_PROPERTYCHANGE = 112;
constexpr int32_t DISPID_TITLECHANGE = 113;
constexpr int32_t DISPID_BEFORENAVIGATE2 = 250;
constexpr int32_t DISPID_NEWWINDOW2 = 251;
constexpr int32_t DISPID_NAVIGATECOMPLETE2 = 252;
constexpr int32_t DISPID_ONQUIT = 253;
constexpr int32_t DISPID_DOCUMENTCOMPLETE = 259;

// The registry places a host reads its bands from.
constexpr const char* kToolbarKey = "Software\\Microsoft\\Internet Explorer\\Toolbar";
constexpr const char* kExtensionsKey = "Software\\Microsoft\\Internet Explorer\\Extensions";
constexpr const char* kVersionVectorKey = "Software\\Microsoft\\Internet Explorer\\Version Vector";

// ---- host objects -----------------------------------------------------------------------------------------
// What a host does for the objects it gives its bands.
struct BrowserHost {
  std::function<HRESULT(const std::u16string& url)> navigate;
  std::function<HRESULT()> stop;
  std::function<HRESULT(const std::u16string& clsid, bool show)> showBrowserBar;
  std::function<std::u16string()> location;
};

// The browser object of one browser window, with its DWebBrowserEvents2 connection point.
class WebBrowser final : public com::Object<IWebBrowser2, com::IConnectionPointContainer> {
 public:
  explicit WebBrowser(BrowserHost host);
  HRESULT Navigate(const std::u16string& url) override;
  HRESULT Stop() override;
  HRESULT ShowBrowserBar(const std::u16string& clsid, bool show) override;
  HRESULT LocationURL(std::u16string* url) override;
  HRESULT FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) override;

  void Fire(int32_t dispatchId, const std::vector<com::Argument>& arguments) { events_->Fire(dispatchId, arguments); }
  size_t EventConnections() const { return events_->Connections(); }
  // The window is gone: later calls of its bands do nothing.
  void Detach() { host_ = BrowserHost{}; }

 private:
  BrowserHost host_;
  com::Ptr<com::ConnectionPoint> events_;
};

// The site of one band: its container window, focus changes, and the browser through its service provider.
class BandSite final : public com::Object<IOleWindow, IInputObjectSite, IServiceProvider> {
 public:
  using FocusChange = std::function<void(IUnknown* object, bool gained)>;
  BandSite(HWND container, com::Ptr<WebBrowser> browser, FocusChange focusChange);
  HRESULT GetWindow(HWND* window) override;
  HRESULT ContextSensitiveHelp(bool) override { return com::S_OK; }
  HRESULT OnFocusChangeIS(IUnknown* object, bool gained) override;
  HRESULT QueryService(const Guid& service, const Guid& iid, void** out) override;
  void Detach();

 private:
  HWND container_;
  com::Ptr<WebBrowser> browser_;
  FocusChange focusChange_;
};

// ---- page elements and their behaviours -------------------------------------------------------------------
// Event interfaces of an element, chosen by its tag; events arrive by dispatch id.
constexpr Guid kDiidHtmlAnchorEvents{0x3050F29D, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
constexpr Guid kDiidHtmlButtonElementEvents{0x3050F2B3, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
constexpr Guid kDiidHtmlElementEvents{0x3050F33C, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
constexpr int32_t DISPID_HTMLELEMENTEVENTS_ONCLICK = -600;
constexpr int32_t DISPID_HTMLELEMENTEVENTS_ONCONTEXTMENU = 1023;
// Notices a behaviour gets from its element's page.
constexpr int32_t BEHAVIOREVENT_CONTENTREADY = 0;
constexpr int32_t BEHAVIOREVENT_DOCUMENTREADY = 1;

struct IHTMLElement : IUnknown {
  static constexpr Guid kIid{0x3050F1FF, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  // The tag in capitals ("A", "BUTTON", "SPAN"); empty for an element without one.
  virtual HRESULT GetTagName(std::u16string* tag) = 0;
  // The colour of its style ("#RRGGBB", a colour name or empty).
  virtual HRESULT GetStyleColor(std::u16string* colour) = 0;
  virtual HRESULT SetStyleColor(const std::u16string& colour) = 0;

 protected:
  ~IHTMLElement() = default;
};

struct IElementBehaviorSite : IUnknown {
  static constexpr Guid kIid{0x3050F427, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  // The element the behaviour is attached to (counted); null once the page has gone.
  virtual HRESULT GetElement(IHTMLElement** element) = 0;

 protected:
  ~IElementBehaviorSite() = default;
};

struct IElementBehavior : IUnknown {
  static constexpr Guid kIid{0x3050F425, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT Init(IElementBehaviorSite* site) = 0;
  virtual HRESULT Notify(int32_t event, const com::Argument& value) = 0;
  virtual HRESULT Detach() = 0;

 protected:
  ~IElementBehavior() = default;
};

// An element of a page: its tag, its style colour and a connection point for each of the three event
// interfaces; an event fired reaches the sinks of all three.
class HtmlElement final : public com::Object<IHTMLElement, com::IConnectionPointContainer> {
 public:
  HtmlElement(std::u16string tag, std::u16string styleColour);
  HRESULT GetTagName(std::u16string* tag) override;
  HRESULT GetStyleColor(std::u16string* colour) override;
  HRESULT SetStyleColor(const std::u16string& colour) override;
  HRESULT FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) override;

  void Fire(int32_t dispatchId, const std::vector<com::Argument>& arguments = {});
  // Sinks connected through the event interface's point.
  size_t Connections(const Guid& events) const;

 private:
  std::u16string tag_, colour_;
  com::Ptr<com::ConnectionPoint> anchorEvents_, buttonEvents_, elementEvents_;
};

// The site of a behaviour attached to one element.
class BehaviorSite final : public com::Object<IElementBehaviorSite> {
 public:
  explicit BehaviorSite(com::Ptr<HtmlElement> element) : element_(std::move(element)) {}
  HRESULT GetElement(IHTMLElement** element) override;
  void Detach() { element_.Reset(); }

 private:
  com::Ptr<HtmlElement> element_;
};

// ---- the rebar --------------------------------------------------------------------------------------------
// Rebar messages and the band information they carry (lparam points to a RebarBandInfo).
constexpr uint32_t RB_SETBANDINFO = 0x0400 + 11;
constexpr uint32_t RB_GETBANDCOUNT = 0x0400 + 12;
constexpr uint32_t RB_GETBANDINFO = 0x0400 + 28;
constexpr uint32_t RBBIM_STYLE = 0x0001;
constexpr uint32_t RBBIM_CHILD = 0x0010;
constexpr uint32_t RBBIM_CHILDSIZE = 0x0020;
constexpr uint32_t RBBIM_SIZE = 0x0040;
constexpr uint32_t RBBIM_ID = 0x0100;
constexpr uint32_t RBBIM_IDEALSIZE = 0x0200;
constexpr uint32_t RBBS_BREAK = 0x0001;
constexpr uint32_t RBBS_HIDDEN = 0x0008;
constexpr uint32_t RBBS_USECHEVRON = 0x0200;
constexpr uint32_t kRebarBandInfoSize = 80;

struct RebarBandInfo {
  uint32_t size = kRebarBandInfoSize;
  uint32_t mask = 0;
  uint32_t style = 0;
  HWND child{};
  uint32_t childMinWidth = 0, childMinHeight = 0;
  uint32_t width = 0;
  uint32_t id = 0;
  uint32_t idealWidth = 0;
};

// WM_NOTIFY's header and the chevron notification a rebar sends its parent.
constexpr int32_t RBN_CHEVRONPUSHED = -841;
struct NotifyHeader {
  HWND from{};
  uintptr_t idFrom = 0;
  int32_t code = 0;
};
struct RebarChevron {
  NotifyHeader header;
  uint32_t band = 0;  // index
  uint32_t id = 0;
  intptr_t param = 0;
  Rect chevron;       // in screen coordinates
  intptr_t notifyParam = 0;
};

// Bands in rows, each band's child laid over its part of the row; a band narrower than its ideal width shows a
// chevron (when its style asks for one), whose push is sent to the rebar's parent as WM_NOTIFY
// RBN_CHEVRONPUSHED, with the chevron's rectangle in screen coordinates.
class Rebar {
 public:
  // Makes the rebar's widget as a child of parent's widget.
  explicit Rebar(HWND parent);
  ~Rebar();
  Rebar(const Rebar&) = delete;
  Rebar& operator=(const Rebar&) = delete;

  HWND Window() const { return window_; }
  // A new band (last); its index.
  uint32_t AddBand(const RebarBandInfo& info);
  bool RemoveBand(HWND child);
  int IndexOf(HWND child) const;
  size_t BandCount() const { return bands_.size(); }
  bool GetBand(uint32_t index, RebarBandInfo& info) const;
  bool SetBand(uint32_t index, const RebarBandInfo& info);
  void ShowBand(uint32_t index, bool show);
  // Places the bands again (after a resize or a change of widths).
  void Layout();
  // Whether the band shows its chevron now, and where (rebar coordinates; the notification carries screen ones).
  bool ChevronShown(uint32_t index) const;
  Rect ChevronRect(uint32_t index) const;
  Rect BandRect(uint32_t index) const;
  // Pushes a band's chevron: the notification to the parent; the parent's answer.
  intptr_t PushChevron(uint32_t index);
  // The chevron's button (for tests and input); null when none.
  QWidget* ChevronWidget(uint32_t index) const;

 private:
  struct Band;
  intptr_t Procedure(uint32_t message, WPARAM wparam, LPARAM lparam);
  HWND parent_;
  HWND window_{};
  std::vector<std::unique_ptr<Band>> bands_;
  class Widget;
  Widget* widget_ = nullptr;
};

}  // namespace platform::browser
