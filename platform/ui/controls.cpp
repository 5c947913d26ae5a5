/*
 * Builds Qt edits, labels, list views and tab strips from control templates, and drives them and
 * combos through row and column numbers, style bits and notification codes. The makers in detail
 * create the widgets, and the other functions cast the widget they are given and answer with a
 * neutral value when the kind does not fit. What Qt does not hold is kept as dynamic properties on
 * the widget itself: the typing limit, the list's extended style and its column count. The key
 * filter reads the limit on each key that could add text, so a limit set later works at once,
 * while list rows get their check boxes from the stored style when they are inserted or when the
 * style changes.
 */
#include "platform/ui/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextBlock>
#include <QTreeWidget>

#include <algorithm>

#include "platform/ui/control_makers.h"

namespace platform::ui {
namespace {

constexpr int kItemDataRole = Qt::UserRole + 1;
// Stands for "no limit": 2147483646, one below the largest int.
constexpr int kLargestLimit = 0x7FFFFFFE;
constexpr const char* kLimitProperty = "editLimit";
constexpr const char* kExtendedStyleProperty = "listExtendedStyle";

// An edit whose limit was never set has no such property, which reads as 0 and so gives the
// largest limit.
int LimitOf(QWidget* edit) {
  int limit = edit->property(kLimitProperty).toInt();
  return limit > 0 ? limit : kLargestLimit;
}

// The edit's text length and selection, for both kinds of edit.
bool EditState(QWidget* edit, int& length, int& start, int& end) {
  // The three outputs are written only when the answer is true. Lengths and positions count UTF-16
  // units, so a character outside the basic plane counts as two.
  if (auto* line = qobject_cast<QLineEdit*>(edit)) {
    length = static_cast<int>(line->text().size());
    // Without a selection Qt reports -1 as its start, so the caret stands for both ends.
    if (line->hasSelectedText()) {
      start = line->selectionStart();
      end = start + static_cast<int>(line->selectedText().size());
    } else {
      start = end = line->cursorPosition();
    }
    return true;
  }
  if (auto* area = qobject_cast<QPlainTextEdit*>(edit)) {
    QTextCursor cursor = area->textCursor();
    // This builds the whole text anew on each call, so its cost grows with the document.
    length = static_cast<int>(area->toPlainText().size());
    start = cursor.selectionStart();
    end = cursor.selectionEnd();
    return true;
  }
  return false;
}

// Focus notifications, digits-only typing and the limit of typed text, which Qt's edits do not have (or, for
// the one-line edit, do without a notification).
class EditWatcher : public QObject {
 public:
  // The edit is the parent and so deletes the watcher, which is why edit_ needs no null check.
  EditWatcher(QWidget* edit, uint32_t style, detail::Notify notify)
      : QObject(edit), edit_(edit), style_(style), notify_(std::move(notify)) {
    edit->installEventFilter(this);
  }

  // Focus events are reported and still reach the edit. Only a refused key is swallowed, by
  // answering true.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::FocusIn: Send(kEnSetFocus); break;
      case QEvent::FocusOut: Send(kEnKillFocus); break;
      case QEvent::KeyPress: return Typed(*static_cast<QKeyEvent*>(event));
      default: break;
    }
    return false;
  }

 private:
  // True when the key is refused.
  bool Typed(const QKeyEvent& key) {
    QString typed = key.text();
    // Arrows and lone modifier keys carry no text, and combinations with Ctrl or Alt are commands;
    // all of them go on to the edit unchecked.
    if (typed.isEmpty() || key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    // Backspace and Delete carry a control character as text. They must pass, or a full edit could
    // not be shortened. Return is kept for the checks below because it adds a character to a
    // multi-line edit.
    if (!typed.at(0).isPrint() && key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) return false;
    bool newline = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    // Return adds nothing to a one-line edit, so it is neither counted nor refused there.
    if (newline && !(style_ & kEsMultiLine)) return false;
    // A line break is let through in a digits-only edit that has several lines; it still counts
    // against the limit below.
    if ((style_ & kEsNumber) && !newline && !std::all_of(typed.begin(), typed.end(), [](QChar c) { return c.isDigit(); })) {
      return true;
    }
    int length = 0, start = 0, end = 0;
    if (!EditState(edit_, length, start, end)) return false;
    // Typing replaces the selection, so its length is taken off first. With a limit of 5 and 5
    // characters present, one more key gives 6 and is refused; with 2 of them selected it gives 5
    // - 2 + 1 = 4 and passes.
    if (length - (end - start) + static_cast<int>(typed.size()) > LimitOf(edit_)) {
      Send(kEnMaxText);
      return true;
    }
    return false;
  }
  void Send(uint32_t code) {
    if (notify_) notify_(code);
  }
  QWidget* edit_;
  uint32_t style_;
  detail::Notify notify_;
};

// The one place where a row number is checked. A result that is not null also proves that list is
// a QTreeWidget, which callers rely on when they cast it again.
QTreeWidgetItem* Row(QWidget* list, int row) {
  auto* tree = qobject_cast<QTreeWidget*>(list);
  if (!tree || row < 0 || row >= tree->topLevelItemCount()) return nullptr;
  return tree->topLevelItem(row);
}

bool HasCheckBoxes(QWidget* list) { return ListGetExtendedStyle(list) & kLvsExCheckBoxes; }

// Qt draws a check box whenever the item has a check state, whatever its flags. Turning boxes off
// must therefore empty the role as well, which forgets the check, while turning them on keeps a
// state that is already there.
void ApplyCheckBox(QTreeWidgetItem* item, bool on) {
  if (on) {
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    if (item->data(0, Qt::CheckStateRole).isNull()) item->setCheckState(0, Qt::Unchecked);
  } else {
    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    item->setData(0, Qt::CheckStateRole, QVariant());
  }
}

}  // namespace

namespace detail {

QWidget* MakeLabel(const ControlTemplate& control, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdU16String(control.text), parent);
  label->setAlignment(((control.style & kSsRight) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
  return label;
}

// The text goes in through the constructor, before the change signal is connected, so the initial
// text sends no kEnChange.
QWidget* MakeEdit(const ControlTemplate& control, QWidget* parent, Notify notify) {
  QWidget* edit = nullptr;
  bool readOnly = control.style & kEsReadOnly;
  if (control.style & kEsMultiLine) {
    auto* area = new QPlainTextEdit(QString::fromStdU16String(control.text), parent);
    area->setReadOnly(readOnly);
    if (notify) QObject::connect(area, &QPlainTextEdit::textChanged, [notify] { notify(kEnChange); });
    edit = area;
  } else {
    auto* line = new QLineEdit(QString::fromStdU16String(control.text), parent);
    line->setReadOnly(readOnly);
    if (control.style & kEsPassword) line->setEchoMode(QLineEdit::Password);
    if (control.style & kEsRight) line->setAlignment(Qt::AlignRight);
    if (notify) QObject::connect(line, &QLineEdit::textChanged, [notify] { notify(kEnChange); });
    edit = line;
  }
  // The signal handlers above hold their own copies of notify, so it can be moved only here, after
  // they are connected. The edit owns the watcher.
  new EditWatcher(edit, control.style, std::move(notify));
  return edit;
}

// Shows a tree as a flat table: no expand marks, and rows of equal height, which spares Qt from
// measuring each one. Whole-row selection and movable headers stay off until ListSetExtendedStyle
// asks for them.
QWidget* MakeListView(const ControlTemplate&, QWidget* parent) {
  auto* tree = new QTreeWidget(parent);
  tree->setRootIsDecorated(false);
  tree->setItemsExpandable(false);
  tree->setUniformRowHeights(true);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectItems);
  tree->header()->setSectionsMovable(false);
  tree->header()->setStretchLastSection(false);
  return tree;
}

QWidget* MakeTabControl(const ControlTemplate& control, QWidget* parent) {
  auto* tabs = new QTabBar(parent);
  tabs->setShape((control.style & kTcsBottom) ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
  return tabs;
}

// Must be made before the combo's entries change. It remembers text and caret only when no entry
// is selected and the combo has an edit field; otherwise edit_ is null and Restore does nothing.
// The combo must not be null.
TypedInCombo::TypedInCombo(QComboBox* combo)
    : combo_(combo), edit_(combo->currentIndex() < 0 ? combo->lineEdit() : nullptr) {
  if (!edit_) return;
  typed_ = edit_->text();
  caret_ = edit_->cursorPosition();
}

// Acts only when an entry has become selected since construction. The order matters: clearing the
// selection empties the edit field, and setting the text moves the caret to its end, so the caret
// comes last.
void TypedInCombo::Restore() {
  if (!edit_ || combo_->currentIndex() < 0) return;
  combo_->setCurrentIndex(-1);
  edit_->setText(typed_);
  edit_->setCursorPosition(caret_);
}

}  // namespace detail

// Check boxes and radio buttons are covered by QAbstractButton. A widget of no listed kind gives
// its window title, and null gives an empty string.
std::u16string GetControlText(QWidget* control) {
  if (auto* line = qobject_cast<QLineEdit*>(control)) return line->text().toStdU16String();
  if (auto* area = qobject_cast<QPlainTextEdit*>(control)) return area->toPlainText().toStdU16String();
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text().toStdU16String();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text().toStdU16String();
  if (auto* group = qobject_cast<QGroupBox*>(control)) return group->title().toStdU16String();
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText().toStdU16String();
  return control ? control->windowTitle().toStdU16String() : std::u16string();
}

// Text set here does not pass the key filter, so neither the digits rule nor kEnMaxText applies. A
// one-line edit still cuts it to the maximum length held by Qt.
void SetControlText(QWidget* control, const std::u16string& text) {
  if (auto* line = qobject_cast<QLineEdit*>(control))
    line->setText(QString::fromStdU16String(text));
  else if (auto* area = qobject_cast<QPlainTextEdit*>(control))
    area->setPlainText(QString::fromStdU16String(text));
  else if (auto* label = qobject_cast<QLabel*>(control))
    label->setText(QString::fromStdU16String(text));
  else if (auto* button = qobject_cast<QAbstractButton*>(control))
    button->setText(QString::fromStdU16String(text));
  else if (auto* group = qobject_cast<QGroupBox*>(control))
    group->setTitle(QString::fromStdU16String(text));
  else if (control)
    control->setWindowTitle(QString::fromStdU16String(text));
}

void SetEditLimit(QWidget* edit, int characters) {
  if (!edit) return;
  int limit = characters > 0 ? characters : kLargestLimit;
  edit->setProperty(kLimitProperty, limit);
  // Qt's own maximum also covers pasted text and cuts text that is already longer. It is capped at
  // 32767, while the property keeps the number asked for: after 40000, GetEditLimit answers 40000.
  if (auto* line = qobject_cast<QLineEdit*>(edit)) line->setMaxLength(std::min(limit, 32767));
}

int GetEditLimit(QWidget* edit) { return edit ? LimitOf(edit) : 0; }

void GetEditSel(QWidget* edit, int& start, int& end) {
  int length = 0;
  if (!edit || !EditState(edit, length, start, end)) start = end = -1;
}

void SetEditSel(QWidget* edit, int start, int end) {
  int length = 0, oldStart = 0, oldEnd = 0;
  if (!edit || !EditState(edit, length, oldStart, oldEnd)) return;
  // In a text of 10, (4, -1) selects 4 to 10, and (12, 20) becomes (10, 10), which places the
  // caret at the end.
  if (end < 0 || end > length) end = length;
  start = std::clamp(start, 0, length);
  if (auto* line = qobject_cast<QLineEdit*>(edit)) {
    if (start == end) line->setCursorPosition(start);
    else line->setSelection(start, end - start);
  } else if (auto* area = qobject_cast<QPlainTextEdit*>(edit)) {
    // textCursor gives a copy, so the edit changes only at setTextCursor. The first setPosition
    // moves both anchor and caret, the second the caret alone.
    QTextCursor cursor = area->textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    area->setTextCursor(cursor);
  }
}

int ComboAddString(QWidget* widget, const std::u16string& text) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  if (!combo) return -1;
  // The selection stays as it is: Qt would select the first entry added to an empty list, and in a combo with an
  // edit that entry's text would replace what the user typed.
  const bool keepNone = combo->currentIndex() < 0;
  // Has to be taken before the insertion, while the edit field still shows what the user typed.
  detail::TypedInCombo typed(combo);
  int index = combo->count();
  if (combo->property("sorted").toBool()) {
    QString entry = QString::fromStdU16String(text);
    // Equal entries count as smaller, so a new one goes after them. Adding "beta" to "alpha",
    // "Beta", "gamma" passes the first two and lands at 2. Entries from there on move up by one,
    // so indexes kept by a caller go stale.
    index = 0;
    while (index < combo->count() && QString::compare(combo->itemText(index), entry, Qt::CaseInsensitive) <= 0) ++index;
    combo->insertItem(index, entry);
  } else {
    combo->addItem(QString::fromStdU16String(text));
  }
  typed.Restore();
  if (keepNone && combo->currentIndex() >= 0) combo->setCurrentIndex(-1);  // a drop list, which has no edit
  return index;
}

// The entries' item data goes with them. Pointers stored there are plain numbers here, and what
// they point to is not freed.
void ComboResetContent(QWidget* widget) {
  if (auto* combo = qobject_cast<QComboBox*>(widget)) combo->clear();
}

int ComboGetCount(QWidget* widget) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  return combo ? combo->count() : 0;
}

int ComboGetCurSel(QWidget* widget) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  return combo ? combo->currentIndex() : -1;
}

// -1 is in range here, unlike in the other index checks, because it clears the selection.
bool ComboSetCurSel(QWidget* widget, int index) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  if (!combo || index < -1 || index >= combo->count()) return false;
  combo->setCurrentIndex(index);
  return true;
}

std::u16string ComboGetText(QWidget* widget, int index) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  if (!combo || index < 0 || index >= combo->count()) return {};
  return combo->itemText(index).toStdU16String();
}

// The entry keeps its place even in a sorted combo, and ComboAddString goes by the order it finds.
bool ComboSetText(QWidget* widget, int index, const std::u16string& text) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  if (!combo || index < 0 || index >= combo->count()) return false;
  combo->setItemText(index, QString::fromStdU16String(text));
  return true;
}

int ComboFindStringExact(QWidget* widget, const std::u16string& text) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  if (!combo) return -1;
  QString wanted = QString::fromStdU16String(text);
  for (int i = 0; i < combo->count(); ++i) {
    if (QString::compare(combo->itemText(i), wanted, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

// The number lives under a role of its own, so it does not disturb the entry's text, and it
// travels with the entry when others are inserted before it.
bool ComboSetItemData(QWidget* widget, int index, uintptr_t data) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  if (!combo || index < 0 || index >= combo->count()) return false;
  combo->setItemData(index, QVariant::fromValue<qulonglong>(data), kItemDataRole);
  return true;
}

uintptr_t ComboGetItemData(QWidget* widget, int index) {
  auto* combo = qobject_cast<QComboBox*>(widget);
  if (!combo || index < 0 || index >= combo->count()) return 0;
  // An entry that was never given data reads as 0, just like an index out of range.
  return static_cast<uintptr_t>(combo->itemData(index, kItemDataRole).toULongLong());
}

// The style replaces the earlier one as a whole, so a caller who wants to add a bit must pass the
// old bits too.
void ListSetExtendedStyle(QWidget* list, uint32_t style) {
  auto* tree = qobject_cast<QTreeWidget*>(list);
  if (!tree) return;
  tree->setProperty(kExtendedStyleProperty, style);
  tree->setSelectionBehavior((style & kLvsExFullRowSelect) ? QAbstractItemView::SelectRows
                                                           : QAbstractItemView::SelectItems);
  tree->header()->setSectionsMovable(style & kLvsExHeaderDragDrop);
  // Existing rows are brought into line here, later ones by ListInsertItem. Rows keep their checks
  // as long as the check box bit stays set.
  for (int i = 0; i < tree->topLevelItemCount(); ++i) ApplyCheckBox(tree->topLevelItem(i), style & kLvsExCheckBoxes);
}

uint32_t ListGetExtendedStyle(QWidget* list) {
  return qobject_cast<QTreeWidget*>(list) ? list->property(kExtendedStyleProperty).toUInt() : 0;
}

// Qt adds columns only at the right end, so titles, widths and alignments are collected, the new
// column is put among them, and everything is written back after the column count has grown. A
// column past the end is appended.
int ListInsertColumn(QWidget* list, int column, const std::u16string& title, uint32_t format, int width) {
  auto* tree = qobject_cast<QTreeWidget*>(list);
  if (!tree || column < 0) return -1;
  QTreeWidgetItem* header = tree->headerItem();
  int count = ListGetColumnCount(list);
  column = std::min(column, count);
  QStringList titles;
  std::vector<int> widths;
  std::vector<QVariant> alignments;
  for (int i = 0; i < count; ++i) {
    titles << header->text(i);
    widths.push_back(tree->columnWidth(i));
    alignments.push_back(header->data(i, Qt::TextAlignmentRole));
  }
  // A format other than right or centre falls back to left.
  Qt::Alignment alignment = format == kLvcfmtRight ? Qt::AlignRight : format == kLvcfmtCenter ? Qt::AlignHCenter
                                                                                                : Qt::AlignLeft;
  titles.insert(column, QString::fromStdU16String(title));
  widths.insert(widths.begin() + column, width);
  alignments.insert(alignments.begin() + column, QVariant(int(alignment | Qt::AlignVCenter)));
  // The rows' texts move one column on from the new one.
  for (int r = 0; r < tree->topLevelItemCount(); ++r) {
    QTreeWidgetItem* item = tree->topLevelItem(r);
    // Goes from right to left so that no text is overwritten before it is copied. With 3 columns
    // and a new one at 1, column 3 takes the text of 2, 2 takes that of 1, and 1 is emptied.
    for (int c = count; c > column; --c) item->setText(c, item->text(c - 1));
    // An appended column is not emptied, so rows inserted before the first column keep their text
    // in column 0.
    if (column < count) item->setText(column, QString());
  }
  tree->setColumnCount(count + 1);
  tree->setHeaderLabels(titles);
  for (int i = 0; i <= count; ++i) {
    // Widths can be set only now that the columns exist.
    tree->setColumnWidth(i, widths[static_cast<size_t>(i)]);
    header->setData(i, Qt::TextAlignmentRole, alignments[static_cast<size_t>(i)]);
  }
  tree->setProperty("columns", count + 1);
  return column;
}

// Counts the columns added by ListInsertColumn. Qt's own count will not do, since a new
// QTreeWidget already reports one column.
int ListGetColumnCount(QWidget* list) {
  return qobject_cast<QTreeWidget*>(list) ? list->property("columns").toInt() : 0;
}

int ListGetColumnWidth(QWidget* list, int column) {
  auto* tree = qobject_cast<QTreeWidget*>(list);
  return tree && column >= 0 && column < ListGetColumnCount(list) ? tree->columnWidth(column) : 0;
}

int ListInsertItem(QWidget* list, int row, const std::u16string& text) {
  auto* tree = qobject_cast<QTreeWidget*>(list);
  if (!tree) return -1;
  row = std::clamp(row, 0, tree->topLevelItemCount());
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromStdU16String(text));
  // Leaves out editing and dragging. This has to come before ApplyCheckBox, whose checkable flag
  // it would otherwise wipe out.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  ApplyCheckBox(item, HasCheckBoxes(list));
  tree->insertTopLevelItem(row, item);
  return row;
}

bool ListSetItemText(QWidget* list, int row, int column, const std::u16string& text) {
  QTreeWidgetItem* item = Row(list, row);
  // Column 0 can be written even before any column has been inserted.
  if (!item || column < 0 || column >= std::max(1, ListGetColumnCount(list))) return false;
  item->setText(column, QString::fromStdU16String(text));
  return true;
}

std::u16string ListGetItemText(QWidget* list, int row, int column) {
  QTreeWidgetItem* item = Row(list, row);
  return item && column >= 0 ? item->text(column).toStdU16String() : std::u16string();
}

bool ListDeleteItem(QWidget* list, int row) {
  QTreeWidgetItem* item = Row(list, row);
  // Deleting the item also takes it out of the tree, and the rows below move up by one. For a
  // missing row this deletes null, which does nothing.
  delete item;
  return item != nullptr;
}

void ListDeleteAllItems(QWidget* list) {
  if (auto* tree = qobject_cast<QTreeWidget*>(list)) tree->clear();
}

int ListGetItemCount(QWidget* list) {
  auto* tree = qobject_cast<QTreeWidget*>(list);
  return tree ? tree->topLevelItemCount() : 0;
}

bool ListSetItemData(QWidget* list, int row, uintptr_t data) {
  QTreeWidgetItem* item = Row(list, row);
  if (!item) return false;
  // Kept in column 0, where ListInsertColumn leaves it, since that function moves only texts.
  item->setData(0, kItemDataRole, QVariant::fromValue<qulonglong>(data));
  return true;
}

uintptr_t ListGetItemData(QWidget* list, int row) {
  QTreeWidgetItem* item = Row(list, row);
  return item ? static_cast<uintptr_t>(item->data(0, kItemDataRole).toULongLong()) : 0;
}

bool ListSetCheck(QWidget* list, int row, bool checked) {
  QTreeWidgetItem* item = Row(list, row);
  // Without the style the row is refused, because setting a check state would by itself make a box
  // appear.
  if (!item || !HasCheckBoxes(list)) return false;
  item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  return true;
}

bool ListGetCheck(QWidget* list, int row) {
  QTreeWidgetItem* item = Row(list, row);
  return item && HasCheckBoxes(list) && item->checkState(0) == Qt::Checked;
}

int ListGetNextSelected(QWidget* list, int start) {
  auto* tree = qobject_cast<QTreeWidget*>(list);
  if (!tree) return -1;
  // Passing the last answer back as start walks through the selection: with rows 1 and 4 selected,
  // -1 gives 1, 1 gives 4, and 4 gives -1.
  for (int row = std::max(0, start + 1); row < tree->topLevelItemCount(); ++row) {
    if (tree->topLevelItem(row)->isSelected()) return row;
  }
  return -1;
}

bool ListSelectRow(QWidget* list, int row) {
  QTreeWidgetItem* item = Row(list, row);
  if (!item) return false;
  auto* tree = qobject_cast<QTreeWidget*>(list);
  tree->clearSelection();
  // Sets the current row, which ListGetFocusedRow reports, together with the selection.
  tree->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  item->setSelected(true);
  return true;
}

// The current row need not be selected, so this can differ from what ListGetNextSelected finds.
int ListGetFocusedRow(QWidget* list) {
  auto* tree = qobject_cast<QTreeWidget*>(list);
  return tree && tree->currentItem() ? tree->indexOfTopLevelItem(tree->currentItem()) : -1;
}

bool ListEnsureVisible(QWidget* list, int row) {
  QTreeWidgetItem* item = Row(list, row);
  if (!item) return false;
  qobject_cast<QTreeWidget*>(list)->scrollToItem(item);
  return true;
}

std::u16string GetClipboardText() {
  if (!QGuiApplication::instance()) return {};
  // Reads the explicit copy-and-paste clipboard, not the X11 primary selection that marking text
  // fills.
  return QGuiApplication::clipboard()->text(QClipboard::Clipboard).toStdU16String();
}

}  // namespace platform::ui
