#include "browsertoolbar/ComboBoxes.h"

#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace ui = platform::ui;

bool XkuDimEdit::Attach(HWND edit) {
  auto* line = qobject_cast<QLineEdit*>(ui::WidgetOf(edit));
  if (!line) return false;
  m_edit = edit;
  // The edit paints its placeholder only while it is empty and without the focus.
  QPalette palette = line->palette();
  palette.setColor(QPalette::PlaceholderText, QColor::fromRgb(m_colour));
  line->setPalette(palette);
  line->setPlaceholderText(QString::fromStdU16String(m_text));
  return true;
}

XkuComboBox::~XkuComboBox() {
  Destroy();
}

bool XkuComboBox::Create(HWND parent, const ui::ControlRect& rect, uint32_t style, uint32_t) {
  QWidget* parentWidget = ui::WidgetOf(parent);
  if (!parentWidget || GetHandle()) return false;
  QWidget* widget = ui::MakeComboBoxExWidget(parentWidget, style);
  int height = std::max(widget->sizeHint().height(), 22);
  widget->setGeometry(rect.left, rect.top, std::max(0, rect.Width()), height);
  widget->setVisible(style & 0x10000000);  // WS_VISIBLE
  return Attach(widget);
}

int XkuComboBox::InsertItem(const std::u16string& text, int imageKey, int selectedImageKey, int position) {
  auto index = [this](int key) {
    auto found = m_imageIndex.find(key);
    return found == m_imageIndex.end() ? -1 : found->second;
  };
  ui::ComboExItem item;
  item.text = text;
  item.image = index(imageKey);
  item.selectedImage = selectedImageKey == -1 ? item.image : index(selectedImageKey);
  return ui::ComboExInsertItem(GetHandle(), position, item);
}

void XkuComboBox::SetDimText(const std::u16string& text) {
  if (!GetHandle()) return;
  m_dimEdit.SetDimColor(0x808080);
  m_dimEdit.SetDimText(text);
  m_dimEdit.Attach(EditControl());
}

void XkuComboBox::SetImageList(std::unique_ptr<ui::ImageList> images) {
  m_images = std::move(images);
  ui::ComboExSetImageList(GetHandle(), m_images.get());
}

bool XkuComboBox::ProcessWindowMessage(uint32_t, WPARAM, LPARAM, intptr_t&) { return false; }
