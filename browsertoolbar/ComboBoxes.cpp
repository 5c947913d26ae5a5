/*
 * Shows a cue in an empty, unfocused edit and wraps the extended combo box that holds such an
 * edit. An event filter passes focus and paint events to XkuDimEdit, whose focus handlers set
 * m_bDim and whose paint handler replaces the edit's own painting while the cue is due.
 * XkuComboBox must be created before its cue is set, and image keys must be mapped before the
 * items that use them are inserted, because the index is looked up on insertion.
 */
#include "browsertoolbar/ComboBoxes.h"

#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "addincommon/AddinLog.h"
#include "platform/ui/colors.h"

namespace ui = platform::ui;

namespace {

// The edit's events for its cue: a child of the edit, so it goes with it.
class DimFilter : public QObject {
 public:
  DimFilter(QLineEdit* edit, XkuDimEdit* owner) : QObject(edit), edit_(edit), owner_(owner) {}
  bool eventFilter(QObject* receiver, QEvent* event) override {
    switch (event->type()) {
      case QEvent::FocusIn: owner_->OnSetFocus(); return false;
      case QEvent::FocusOut: owner_->OnKillFocus(); return false;
      // The filter also sits on the parent combo, so the receiver is compared to keep the cue from
      // replacing the combo's painting. Returning true stops the edit from painting over the cue.
      case QEvent::Paint: return receiver == edit_ && owner_->OnPaint();
      default: return false;
    }
  }

 private:
  QLineEdit* edit_;
  XkuDimEdit* owner_;
};

}  // namespace

XkuDimEdit::~XkuDimEdit() {
  if (QWidget* edit = ui::WidgetOf(m_edit)) {
    // The filter points back to this object and must not outlive it. It is looked at only when the
    // edit's widget is still found, since an edit that is gone has deleted its child filter.
    if (m_filter && m_filter->parent() == edit) delete m_filter;
  }
}

bool XkuDimEdit::Attach(HWND edit) {
  auto* line = qobject_cast<QLineEdit*>(ui::WidgetOf(edit));
  if (!line) return false;
  // Attaching again removes the earlier filter first, otherwise two filters would forward the same
  // events.
  if (QWidget* old = ui::WidgetOf(m_edit); old && m_filter && m_filter->parent() == old) delete m_filter;
  m_edit = edit;
  m_filter = new DimFilter(line, this);
  line->installEventFilter(m_filter);
  // Inside a combo the combo takes the focus for its edit, and hands the edit its focus changes directly.
  if (auto* combo = qobject_cast<QComboBox*>(line->parentWidget())) combo->installEventFilter(m_filter);
  m_bDim = EditEmpty() && !line->hasFocus();
  line->update();
  return true;
}

bool XkuDimEdit::EditEmpty() const {
  auto* line = qobject_cast<QLineEdit*>(ui::WidgetOf(m_edit));
  // A missing edit counts as empty, so OnPaint still has to test the widget itself.
  return !line || line->text().isEmpty();
}

bool XkuDimEdit::IsDim() const { return m_bDim && EditEmpty(); }

void XkuDimEdit::OnSetFocus() {
  LogDebug("XkuDimEdit::OnSetFocus");
  if (EditEmpty()) {
    m_bDim = false;
    if (QWidget* edit = ui::WidgetOf(m_edit)) edit->update();
  }
}

void XkuDimEdit::OnKillFocus() {
  LogDebug("XkuDimEdit::OnKillFocus");
  if (EditEmpty()) {
    m_bDim = true;
    if (QWidget* edit = ui::WidgetOf(m_edit)) edit->update();
  }
}

bool XkuDimEdit::OnPaint() {
  // A text set while the cue showed is the edit's to paint.
  if (!IsDim()) return false;
  QWidget* edit = ui::WidgetOf(m_edit);
  if (!edit) return false;
  QPainter painter(edit);
  painter.fillRect(edit->rect(), ui::ToQColor(ui::GetSysColor(ui::COLOR_WINDOW)));
  // The cue whole, centred without its blanks: a font larger than the box was made for is made smaller until
  // the cue fits.
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  const QString cue = QString::fromStdU16String(m_text).trimmed();
  const int room = edit->width() - 4;
  // The size falls in half points and stops at 6 even if the cue is still too wide, which bounds
  // the loop.
  while (QFontMetrics(font).horizontalAdvance(cue) > room && font.pointSizeF() > 6) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  painter.setFont(font);
  painter.setPen(QColor::fromRgb(m_colour));
  int width = painter.fontMetrics().horizontalAdvance(cue);
  // drawText takes the baseline, so adding the ascent puts the top of the text 3 pixels down.
  painter.drawText(edit->width() / 2 - width / 2, 3 + painter.fontMetrics().ascent(), cue);
  return true;
}

XkuComboBox::~XkuComboBox() {
  // Runs before the members are destroyed, so m_images, which the combo knows only by raw pointer,
  // still exists at this point.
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
  // With key 5 mapped to 2, keys 5 and -1 give 2 for both images; a key that is not mapped gives
  // -1.
  item.selectedImage = selectedImageKey == -1 ? item.image : index(selectedImageKey);
  return ui::ComboExInsertItem(GetHandle(), position, item);
}

void XkuComboBox::SetDimText(const std::u16string& text) {
  if (!GetHandle()) return;
  m_dimEdit.SetDimColor(0x808080);
  m_dimEdit.SetDimText(text);
  // Attached last, because Attach asks for the repaint that shows the new text and colour.
  m_dimEdit.Attach(EditControl());
}

void XkuComboBox::SetImageList(std::unique_ptr<ui::ImageList> images) {
  m_images = std::move(images);
  ui::ComboExSetImageList(GetHandle(), m_images.get());
}

bool XkuComboBox::ProcessWindowMessage(uint32_t, WPARAM, LPARAM, intptr_t&) { return false; }
