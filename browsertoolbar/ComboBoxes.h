// The toolbar's combo boxes: XkuComboBox over the extended combo box (its own image list and a map from image
// key to index) and the grey cue text of its edit (XkuDimEdit); the dial box and line box are built on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/common_controls.h"
#include "platform/ui/message_window.h"

class QObject;
class QWidget;

// The cue text shown grey in an empty edit without the focus.
class XkuDimEdit {
 public:
  XkuDimEdit() = default;
  ~XkuDimEdit();
  XkuDimEdit(const XkuDimEdit&) = delete;
  XkuDimEdit& operator=(const XkuDimEdit&) = delete;
  void SetDimColor(uint32_t colour) { m_colour = colour; }
  void SetDimText(const std::u16string& text) { m_text = text; }
  // Takes the edit's focus changes and painting, so that the cue shows in it.
  bool Attach(HWND edit);
  const std::u16string& Text() const { return m_text; }
  uint32_t Color() const { return m_colour; }
  // The cue shows: the edit is empty and has not the focus.
  bool IsDim() const;

  // The edit's handlers: the focus gained and lost, and its painting (true when the cue was painted).
  void OnSetFocus();
  void OnKillFocus();
  bool OnPaint();

 private:
  bool EditEmpty() const;
  std::u16string m_text = u"<Click here...>";
  uint32_t m_colour = 0x808080;
  HWND m_edit{};
  bool m_bDim = false;
  QObject* m_filter = nullptr;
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
