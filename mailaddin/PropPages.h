// The two registered option-page classes. The add-in offers neither to the mail client (its options-page
// handler adds nothing); they keep their page behaviour for a client that creates them by class.
#pragma once

#include <optional>

#include "mailaddin/AddinIds.h"

namespace mailaddin {

// The "Preference" page (dialog 104): check boxes 216-218, the radio buttons Red 205, Green 207, Blue 206.
class CPropPage final : public platform::com::Object<IPropertyPage> {
 public:
  static constexpr int kRed = 205, kGreen = 207, kBlue = 206;
  platform::com::HRESULT Dirty(bool* dirty) override;
  platform::com::HRESULT GetPageInfo(std::u16string* helpFile, int32_t* helpContext) override;
  platform::com::HRESULT Apply() override { return platform::com::S_OK; }
  platform::com::HRESULT SetClientSite(platform::com::IUnknown* site) override;

  // The dialog's start: Red is selected.
  void OnInitDialog() { selected_ = kRed; }
  // A radio button clicked: Blue makes the page dirty and tells the site; Green is taken and does nothing.
  void OnClickRadio(int id);
  int Selected() const { return selected_; }

 private:
  std::optional<bool> dirty_;
  platform::com::Ptr<IPropertyPageSite> site_;
  int selected_ = 0;
};

// The "test property page" page (dialog 112, static text 204), without behaviour.
class CLitePage final : public platform::com::Object<IPropertyPage> {
 public:
  platform::com::HRESULT Dirty(bool* dirty) override;
  platform::com::HRESULT GetPageInfo(std::u16string* helpFile, int32_t* helpContext) override;
  platform::com::HRESULT Apply() override { return platform::com::S_OK; }
  platform::com::HRESULT SetClientSite(platform::com::IUnknown*) override { return platform::com::S_OK; }
};

}  // namespace mailaddin
