// The browser and site objects a host hands its bands.
#include "platform/browser/browser.h"

namespace platform::browser {

WebBrowser::WebBrowser(BrowserHost host)
    : host_(std::move(host)),
      events_(com::MakeObject<com::ConnectionPoint>(kDiidWebBrowserEvents2, static_cast<IWebBrowser2*>(this))) {}

HRESULT WebBrowser::Navigate(const std::u16string& url) { return host_.navigate ? host_.navigate(url) : com::E_FAIL; }

HRESULT WebBrowser::Stop() { return host_.stop ? host_.stop() : com::E_FAIL; }

HRESULT WebBrowser::ShowBrowserBar(const std::u16string& clsid, bool show) {
  return host_.showBrowserBar ? host_.showBrowserBar(clsid, show) : com::E_FAIL;
}

HRESULT WebBrowser::LocationURL(std::u16string* url) {
  if (!url) return com::E_POINTER;
  *url = host_.location ? host_.location() : std::u16string();
  return com::S_OK;
}

HRESULT WebBrowser::FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (iid != kDiidWebBrowserEvents2) return com::CONNECT_E_NOCONNECTION;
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

HRESULT BandSite::QueryService(const Guid& service, const Guid& iid, void** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (service != kSidWebBrowserApp || !browser_) return com::E_NOINTERFACE;
  return browser_->QueryInterface(iid, out);
}

void BandSite::Detach() {
  browser_.Reset();
  focusChange_ = nullptr;
}

}  // namespace platform::browser
