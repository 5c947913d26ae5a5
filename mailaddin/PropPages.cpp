// The option-page classes.
#include "mailaddin/PropPages.h"

namespace mailaddin {

using namespace platform::com;

namespace {

// Either pointer being null gives E_POINTER; otherwise the answer is E_NOTIMPL and both outputs
// stay unwritten.
HRESULT PageInfo(std::u16string* helpFile, int32_t* helpContext) {
  return helpFile && helpContext ? E_NOTIMPL : E_POINTER;
}

}  // namespace

HRESULT CPropPage::Dirty(bool* dirty) {
  if (!dirty) return E_POINTER;
  *dirty = dirty_.value_or(false);
  // Until SetClientSite has run, dirty_ holds no value, so the caller reads false together with
  // S_FALSE.
  return dirty_.has_value() ? S_OK : S_FALSE;
}

HRESULT CPropPage::GetPageInfo(std::u16string* helpFile, int32_t* helpContext) {
  return PageInfo(helpFile, helpContext);
}

HRESULT CPropPage::SetClientSite(IUnknown* site) {
  site_ = Query<IPropertyPageSite>(site);
  dirty_ = false;
  return S_OK;
}

void CPropPage::OnClickRadio(int id) {
  selected_ = id;
  // The selection is stored before this test, so Selected() also follows Red and Green.
  if (id != kBlue) return;
  dirty_ = true;
  if (site_) site_->OnStatusChange();
}

HRESULT CLitePage::Dirty(bool* dirty) {
  if (!dirty) return E_POINTER;
  *dirty = false;
  return S_FALSE;
}

HRESULT CLitePage::GetPageInfo(std::u16string* helpFile, int32_t* helpContext) {
  return PageInfo(helpFile, helpContext);
}

}  // namespace mailaddin
