// Combos of dialog templates: drop lists, and combos with an edit field whose rows the owner may draw. They
// report the notifications of the resource scripts' combos: the user's choice, focus, the user's edits, and the
// list opening and closing.
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QValidator>

#include <algorithm>

#include "platform/ui/control_makers.h"
#include "platform/ui/controls.h"
#include "platform/ui/popup.h"

namespace platform::ui {
namespace {

// Letters become capitals as they are typed or pasted.
class UpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

class ComboControl : public QComboBox {
 public:
  ComboControl(uint32_t style, QWidget* parent, detail::Notify notify)
      : QComboBox(parent), style_(style), notify_(std::move(notify)) {}

  void showPopup() override {
    if (dropped_) return;
    dropped_ = true;
    Send(kCbnDropDown);
    QComboBox::showPopup();
    QWidget* popup = view()->window();
    if (popup && droppedWidth_ > 0) {
      // The list is as wide as the box or its dropped width, never as wide as its longest entry (a long one is
      // cut), and stays wholly on the screen.
      const int width = std::max(droppedWidth_, this->width());
      const QPoint at = popup->pos();
      const ControlRect kept = KeptInsideWorkArea({at.x(), at.y(), at.x() + width, at.y() + popup->height()});
      popup->setGeometry(kept.left, kept.top, width, popup->height());
    }
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    if (!dropped_) return;
    dropped_ = false;
    Send(kCbnCloseUp);
  }

  void Send(uint32_t code) {
    if (notify_) notify_(code);
  }
  int ItemHeight() const { return itemHeight_ > 0 ? itemHeight_ : fontMetrics().height() + 2; }
  void SetItemHeight(int pixels) {
    itemHeight_ = pixels;
    view()->doItemsLayout();
  }
  void SetStyleBits(uint32_t style) {
    style_ = style;
    if (QLineEdit* edit = lineEdit()) {
      delete upper_;
      upper_ = (style & kCbsUpperCase) ? new UpperCaseValidator(edit) : nullptr;
      edit->setValidator(upper_);
    }
  }

  uint32_t style_;
  bool dropped_ = false;
  bool extendedUi_ = false;
  int droppedWidth_ = 0;
  std::function<void(const DrawItemData&)> draw_;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    bool alt = event->modifiers() & Qt::AltModifier;
    if (extendedUi_ && event->key() == Qt::Key_F4) return;  // F4 does not open the list here
    if (extendedUi_ && !alt && event->key() == Qt::Key_Down && !dropped_) {
      showPopup();
      return;
    }
    QComboBox::keyPressEvent(event);
  }
  void focusInEvent(QFocusEvent* event) override {
    QComboBox::focusInEvent(event);
    Send(kCbnSetFocus);
  }
  void focusOutEvent(QFocusEvent* event) override {
    QComboBox::focusOutEvent(event);
    Send(kCbnKillFocus);
  }

 private:
  detail::Notify notify_;
  int itemHeight_ = 0;
  QPointer<UpperCaseValidator> upper_;
};

// The owner's drawing of the rows, at the combo's row height.
class OwnerDrawDelegate : public QStyledItemDelegate {
 public:
  explicit OwnerDrawDelegate(ComboControl* combo) : QStyledItemDelegate(combo), combo_(combo) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!combo_->draw_) return QStyledItemDelegate::paint(painter, option, index);
    bool selected = option.state & QStyle::State_Selected;
    DrawItemData item;
    item.painter = painter;
    item.itemId = index.row();
    // Qt paints a row whole each time; a row painted highlighted is one the selection moved to.
    item.itemAction = kOdaDrawEntire | (selected ? kOdaSelect : 0);
    item.itemState = (selected ? kOdsSelected : 0) | ((option.state & QStyle::State_HasFocus) ? kOdsFocus : 0);
    item.rect = &option.rect;
    painter->save();
    combo_->draw_(item);
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), combo_->ItemHeight());
  }

 private:
  ComboControl* combo_;
};

ComboControl* Combo(QWidget* widget) { return dynamic_cast<ComboControl*>(widget); }

}  // namespace

namespace detail {

QWidget* MakeDropList(const ControlTemplate& control, QWidget* parent, Notify notify) {
  auto* combo = new ComboControl(control.style, parent, notify);
  // A drop-down (as against a drop list) has a field to type into.
  bool withEdit = (control.style & kCbsTypeMask) == kCbsDropDown;
  combo->setEditable(withEdit);
  combo->setProperty("sorted", bool(control.style & kCbsSort));
  for (const auto& item : control.items) ComboAddString(combo, item);
  combo->setCurrentIndex(-1);
  if (withEdit) {
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->SetStyleBits(control.style);
    // Only the user's edits are reported, as a text set by code is not.
    if (notify) QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [notify] { notify(kCbnEditChange); });
  }
  if (control.style & kCbsOwnerDrawFixed) combo->setItemDelegate(new OwnerDrawDelegate(combo));
  // Only the user's choice is reported, as a choice made by code is not.
  if (notify) QObject::connect(combo, &QComboBox::activated, [notify](int) { notify(kCbnSelChange); });
  return combo;
}

}  // namespace detail

QWidget* ComboEdit(QWidget* widget) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  return combo ? combo->lineEdit() : nullptr;
}

void ComboSetDroppedWidth(QWidget* widget, int pixels) {
  if (ComboControl* combo = Combo(widget)) combo->droppedWidth_ = pixels;
}

int ComboGetDroppedWidth(QWidget* widget) {
  ComboControl* combo = Combo(widget);
  return combo ? std::max(combo->droppedWidth_, combo->width()) : 0;
}

int ComboGetItemHeight(QWidget* widget) {
  ComboControl* combo = Combo(widget);
  return combo ? combo->ItemHeight() : 0;
}

void ComboSetItemHeight(QWidget* widget, int pixels) {
  if (ComboControl* combo = Combo(widget); combo && pixels > 0) combo->SetItemHeight(pixels);
}

void ComboSetExtendedUI(QWidget* widget, bool extended) {
  if (ComboControl* combo = Combo(widget)) combo->extendedUi_ = extended;
}

bool ComboGetExtendedUI(QWidget* widget) {
  ComboControl* combo = Combo(widget);
  return combo && combo->extendedUi_;
}

bool ComboGetDroppedState(QWidget* widget) {
  ComboControl* combo = Combo(widget);
  return combo && combo->dropped_;
}

void ComboShowDropDown(QWidget* widget, bool show) {
  ComboControl* combo = Combo(widget);
  if (!combo || combo->dropped_ == show) return;
  if (show) {
    combo->showPopup();
  } else {
    combo->hidePopup();
  }
}

void ComboSetStyle(QWidget* widget, uint32_t style) {
  if (ComboControl* combo = Combo(widget)) combo->SetStyleBits(style);
}

uint32_t ComboGetStyle(QWidget* widget) {
  ComboControl* combo = Combo(widget);
  return combo ? combo->style_ : 0;
}

QWidget* ComboDroppedList(QWidget* widget) {
  ComboControl* combo = Combo(widget);
  return combo && combo->dropped_ ? combo->view()->viewport() : nullptr;
}

void ComboSetDrawItem(QWidget* widget, std::function<void(const DrawItemData& item)> draw) {
  ComboControl* combo = Combo(widget);
  if (!combo) return;
  combo->draw_ = std::move(draw);
  combo->view()->viewport()->update();
}

}  // namespace platform::ui
