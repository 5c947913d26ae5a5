// The toolbar's dial box as the dialled-number history's loader meets it.
#pragma once

#include "addincommon/DialHistory.h"
#include "addincommon/Payload.h"
#include "browsertoolbar/MFToolbar.h"
#include "platform/ui/common_controls.h"

// Lets the history loader work on the toolbar's dial box: both flags come back as references, so
// the loader writes the dial box's own state, and its rows go straight into the combo.
class DialBoxHost : public IDialBoxHost {
 public:
  DialBoxHost(CMFToolbar& toolbar, bool usable) : toolbar_(toolbar), usable_(usable) {}
  bool WindowUsable() override { return usable_; }
  bool& DialBoxChangeActive() override { return toolbar_.m_DialBox.m_bDialBoxChangeActive; }
  bool& HistoryShown() override { return toolbar_.m_DialBox.m_bHistoryShown; }
  void InsertDialBoxItem(int position, const std::string& text, int image, int selectedImage) override {
    platform::ui::ComboExItem item;
    item.text = ToWide(text);
    item.image = image;
    // A negative selected image falls back to the plain one: 2 with -1 gives 2 for both.
    item.selectedImage = selectedImage < 0 ? image : selectedImage;
    platform::ui::ComboExInsertItem(toolbar_.m_DialBox.GetHandle(), position, item);
  }

 private:
  CMFToolbar& toolbar_;
  bool usable_;
};
