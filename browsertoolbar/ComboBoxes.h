// The toolbar's combo boxes: XkuComboBox over the extended combo box (its own image list and a map from image
// key to index), the grey cue text of its edit (XkuDimEdit), and the dial box and line box built on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/common_controls.h"
#include "platform/ui/message_window.h"

class QWidget;
class CStockBar;

// The cue text shown grey in an empty edit without the focus.
class XkuDimEdit {
 public:
  void SetDimColor(uint32_t colour) { m_colour = colour; }
  void SetDimText(const std::u16string& text) { m_text = text; }
  // Shows the cue in the combo's edit.
  bool Attach(HWND edit);
  const std::u16string& Text() const { return m_text; }
  uint32_t Color() const { return m_colour; }

 private:
  std::u16string m_text = u"<Click here...>";
  uint32_t m_colour = 0x808080;
  HWND m_edit{};
};

class XkuComboBox : public platform::ui::MessageWindow {
 public:
  XkuComboBox() = default;
  ~XkuComboBox() override;
  // Makes the combo as a child of parent over rect (its height is the combo's own).
  bool Create(HWND parent, const platform::ui::ControlRect& rect, uint32_t style, uint32_t exStyle);
  // Inserts an item with the images of the keys (-1 for the selected image: the same as the image).
  int InsertItem(const std::u16string& text, int imageKey, int selectedImageKey, int position);
  void SetDimText(const std::u16string& text);
  void MapImage(int key, int index) { m_imageIndex[key] = index; }
  void SetImageList(std::unique_ptr<platform::ui::ImageList> images);
  HWND EditControl() const { return platform::ui::ComboExGetEditControl(GetHandle()); }
  HWND ComboControl() const { return platform::ui::ComboExGetComboControl(GetHandle()); }
  const XkuDimEdit& DimEdit() const { return m_dimEdit; }
  // The combo's own map; it takes nothing.
  virtual bool ProcessWindowMessage(uint32_t message, WPARAM wparam, LPARAM lparam, intptr_t& result);

 protected:
  XkuDimEdit m_dimEdit;
  std::unique_ptr<platform::ui::ImageList> m_images;
  std::map<int, int> m_imageIndex;
};

// The dial box: the name-or-number combo. Its keys and list are the dial box's own behaviour.
class CDirNum : public XkuComboBox {
 public:
  CDirNum() = default;
  void SetBand(CStockBar* band) { m_pBand = band; }
  bool m_bSearchMode = true;
  bool m_bHistoryShown = true;
  bool m_bDialBoxChangeActive = true;

 private:
  CStockBar* m_pBand = nullptr;
};

// The line box: the phone-line combo.
class CCallInfo : public XkuComboBox {};
