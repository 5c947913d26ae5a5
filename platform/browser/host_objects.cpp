// The browser and site objects a host hands its bands.
#include "platform/browser/browser.h"

namespace platform::browser {

// host is moved into host_, so the callbacks are reached only through the member from here on. The
// connection point is given this object as an IWebBrowser2 pointer.
WebBrowser::WebBrowser(BrowserHost host)
    : host_(std::move(host)),
      events_(com::MakeObject<com::ConnectionPoint>(kDiidWebBrowserEvents2, static_cast<IWebBrowser2*>(this))) {}

// An empty callback answers E_FAIL; calling an empty std::function would throw
// std::bad_function_call out of the COM call. Stop and ShowBrowserBar keep the same rule.
HRESULT WebBrowser::Navigate(const std::u16string& url) { return host_.navigate ? host_.navigate(url) : com::E_FAIL; }

HRESULT WebBrowser::Stop() { return host_.stop ? host_.stop() : com::E_FAIL; }

HRESULT WebBrowser::ShowBrowserBar(const std::u16string& clsid, bool show) {
  return host_.showBrowserBar ? host_.showBrowserBar(clsid, show) : com::E_FAIL;
}

// A host without a location callback is no failure here: the caller gets S_OK and an empty string.
HRESULT WebBrowser::LocationURL(std::u16string* url) {
  if (!url) return com::E_POINTER;
  *url = host_.location ? host_.location() : std::u16string();
  return com::S_OK;
}

// One event set is served. *out is cleared before the id is compared, so a caller that asked for
// another set finds null beside the error.
HRESULT WebBrowser::FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (iid != kDiidWebBrowserEvents2) return com::CONNECT_E_NOCONNECTION;
  // This reference belongs to the caller, who must release it.
  events_->AddRef();
  *out = events_.get();
  return com::S_OK;
}

BandSite::BandSite(HWND container, com::Ptr<WebBrowser> browser, FocusChange focusChange)
    : container_(container), browser_(std::move(browser)), focusChange_(std::move(focusChange)) {}

HRESULT BandSite::GetWindow(HWND* window) {
  if (!window) return com::E_INVALIDARG;
  *window = container_;
  return com::S_OK;
}

HRESULT BandSite::OnFocusChangeIS(IUnknown* object, bool gained) {
  if (focusChange_) focusChange_(object, gained);
  return com::S_OK;
}

// Offers one service, the browser, and leaves the choice of interface to its QueryInterface. After
// Detach browser_ is empty and the same request ends in E_NOINTERFACE.
HRESULT BandSite::QueryService(const Guid& service, const Guid& iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (service != kSidWebBrowserApp || !browser_) return com::E_NOINTERFACE;
  return browser_->QueryInterface(iid, out);
}

// A band may keep its reference to the site past this call. QueryService then finds no browser and
// OnFocusChangeIS still answers S_OK without telling anyone, while GetWindow goes on returning
// container_.
void BandSite::Detach() {
  browser_.Reset();
  focusChange_ = nullptr;
}

HtmlElement::HtmlElement(std::u16string tag, std::u16string styleColour)
    : tag_(std::move(tag)),
      colour_(std::move(styleColour)),
      anchorEvents_(com::MakeObject<com::ConnectionPoint>(kDiidHtmlAnchorEvents, static_cast<IHTMLElement*>(this))),
      buttonEvents_(
          com::MakeObject<com::ConnectionPoint>(kDiidHtmlButtonElementEvents, static_cast<IHTMLElement*>(this))),
      elementEvents_(com::MakeObject<com::ConnectionPoint>(kDiidHtmlElementEvents, static_cast<IHTMLElement*>(this))) {}

HRESULT HtmlElement::GetTagName(std::u16string* tag) {
  if (!tag) return com::E_POINTER;
  *tag = tag_;
  return com::S_OK;
}

HRESULT HtmlElement::GetStyleColor(std::u16string* colour) {
  if (!colour) return com::E_POINTER;
  *colour = colour_;
  return com::S_OK;
}

HRESULT HtmlElement::SetStyleColor(const std::u16string& colour) {
  colour_ = colour;
  return com::S_OK;
}

HRESULT HtmlElement::FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  // The id picks one of three separate points; an id that matches none leaves point null and is
  // refused below.
  com::ConnectionPoint* point = iid == kDiidHtmlAnchorEvents          ? anchorEvents_.get()
                                : iid == kDiidHtmlButtonElementEvents ? buttonEvents_.get()
                                : iid == kDiidHtmlElementEvents       ? elementEvents_.get()
                                                                      : nullptr;
  if (!point) return com::CONNECT_E_NOCONNECTION;
  point->AddRef();
  *out = point;
  return com::S_OK;
}

// The braced list copies all three pointers before the first sink runs, so the loop reads no
// member of the element afterwards. The order is anchor, button, element.
void HtmlElement::Fire(int32_t dispatchId, const std::vector<com::Argument>& arguments) {
  // A sink may disconnect from within its event: each point is held while it fires.
  for (com::Ptr<com::ConnectionPoint> point : {anchorEvents_, buttonEvents_, elementEvents_}) {
    point->Fire(dispatchId, arguments);
  }
}

// An unknown event id gives 0, the same answer as a point without sinks.
size_t HtmlElement::Connections(const Guid& events) const {
  if (events == kDiidHtmlAnchorEvents) return anchorEvents_->Connections();
  if (events == kDiidHtmlButtonElementEvents) return buttonEvents_->Connections();
  if (events == kDiidHtmlElementEvents) return elementEvents_->Connections();
  return 0;
}

HRESULT BehaviorSite::GetElement(IHTMLElement** element) {
  if (!element) return com::E_POINTER;
  *element = nullptr;
  if (!element_) return com::E_FAIL;
  element_->AddRef();
  *element = element_.get();
  return com::S_OK;
}

}  // namespace platform::browser
