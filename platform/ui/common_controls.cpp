/*
 * Provides image lists, a toolbar, an extended combo box and basic window calls in the Win32
 * manner on top of Qt widgets. The public functions take an HWND, turn it into the widget behind
 * it and return a neutral value when it is of another kind. The toolbar keeps its buttons' state
 * in its own entries and copies it to the Qt buttons through Refresh and Relayout. User actions
 * travel the other way, as messages to the toolbar's set owner or to the combo's parent window.
 * Image lists are borrowed by pointer, so they must outlive their use by a control.
 */
#include "platform/ui/common_controls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

#include "platform/ui/control_makers.h"
#include "platform/ui/message_window.h"
#include "platform/ui/subclass.h"

namespace platform::ui {

// Makes an Image by writing the picture as PNG in memory and decoding it again, which keeps the
// pixels and their transparency. Null when the decoding yields nothing.
std::unique_ptr<Image> FromQImage(const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  std::unique_ptr<Image> made = Image::FromEncoded(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
  // A picture drawn for a high-density screen keeps its density, which the encoded bytes do not hold.
  if (made) const_cast<QImage&>(made->image()).setDevicePixelRatio(picture.devicePixelRatio());
  return made;
}

namespace {

// The length is passed along, so the text needs no terminator.
QString Q(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
std::u16string U(const QString& text) { return text.toStdU16String(); }

// No list, or an index the list does not hold, gives an empty icon rather than a failure.
QIcon IconOf(const ImageList* images, int index) {
  const Image* picture = images ? images->Picture(index) : nullptr;
  return picture ? QIcon(QPixmap::fromImage(picture->image())) : QIcon();
}

}  // namespace

// ---- image lists ------------------------------------------------------------------------------------------
ImageList::~ImageList() = default;

// Scales the picture to the list's size, cuts out the mask and appends the result. Returns its
// index, or -1 with the list unchanged when there is no picture or it cannot be encoded.
int ImageList::Add(const Image* image, const Image* mask) {
  if (!image) return -1;
  // The list's size in the picture's own density: a 2x picture keeps its 32 by 32 pixels for 16 by 16.
  const qreal ratio = std::max<qreal>(1, image->image().devicePixelRatio());
  const int width = static_cast<int>(width_ * ratio), height = static_cast<int>(height_ * ratio);
  // ARGB32 gives the picture an alpha channel, which the mask loop needs to clear pixels.
  QImage picture = image->image().scaled(width, height).convertToFormat(QImage::Format_ARGB32);
  picture.setDevicePixelRatio(ratio);
  if (mask) {
    // The mask is brought to the same pixel size, so that one x, y names the same spot in both.
    QImage bits = mask->image().scaled(width, height).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The cut is at mid grey: a mask pixel of grey 128 becomes transparent, one of 127 keeps
        // the picture.
        if (qGray(bits.pixel(x, y)) > 127) picture.setPixel(x, y, qRgba(0, 0, 0, 0));  // white: transparent
      }
    }
  }
  auto made = FromQImage(picture);
  if (!made) return -1;
  pictures_.push_back(std::move(made));
  return static_cast<int>(pictures_.size()) - 1;
}

// The picture stays the list's own.
const Image* ImageList::Picture(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return pictures_[static_cast<size_t>(index)].get();
}

// Draws a filled sample picture with a darker frame and, with mark, a diagonal from the bottom
// left to the top right. The colour is 0xRRGGBB here, so 0x0000FF is blue, whereas GetSysColor's
// values hold red in the low byte. Sizes below 1 become 1.
std::unique_ptr<Image> MakePicture(int width, int height, uint32_t colour, bool mark) {
  QImage picture(std::max(1, width), std::max(1, height), QImage::Format_ARGB32);
  QColor fill = QColor::fromRgb(colour & 0xFFFFFF);
  picture.fill(fill);
  QPainter painter(&picture);
  painter.setPen(fill.darker(200));
  // Qt's outline reaches one pixel beyond the given width and height, hence the -1.
  painter.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
  if (mark) painter.drawLine(0, picture.height() - 1, picture.width() - 1, 0);
  // The painter must let go of the picture before it is encoded.
  painter.end();
  return FromQImage(picture);
}

// ---- the toolbar control ----------------------------------------------------------------------------------
namespace {

class ToolbarWidget;

// A button holds no toolbar logic: it passes clicks and tooltip requests on to the toolbar, naming
// itself by its command.
class ButtonWidget final : public QToolButton {
 public:
  ButtonWidget(ToolbarWidget* toolbar, uint32_t command);
  uint32_t command;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  ToolbarWidget* toolbar_;
};

// The entries, in order, are the buttons from left to right. Entry::button is the authority on
// state and image; the Qt button only mirrors it. After a change to an entry, Refresh brings the
// button up to date and Relayout places the row anew if a size or visibility may have changed.
class ToolbarWidget final : public QWidget {
 public:
  explicit ToolbarWidget(QWidget* parent) : QWidget(parent) { setObjectName("ToolbarWindow32"); }

  // The text is the entry's own copy, taken from the pool at insertion, so changing one button's
  // text leaves the pool and the other buttons alone.
  struct Entry {
    ToolbarButton button;
    ButtonWidget* widget = nullptr;
    int width = 0;  // 0: as its content asks
    std::u16string text;
  };

  // Finds the first entry with the command, or null. The pointer goes into the vector, so
  // inserting a button can make it invalid.
  Entry* Find(uint32_t command) {
    for (auto& entry : entries) {
      if (entry.button.command == command) return &entry;
    }
    return nullptr;
  }

  // Copies one entry's text, icon and state to its Qt button. It moves nothing, so callers that
  // may change the width call Relayout afterwards.
  void Refresh(Entry& entry) {
    ButtonWidget* widget = entry.widget;
    bool separator = entry.button.style & kBtnsSep;
    QString text = separator ? QString() : Q(entry.text);
    if ((entry.button.style & (kBtnsDropDown | kBtnsWholeDropDown)) && (exStyle & kTbStyleExDrawDdArrows)) {
      text += QStringLiteral(" \u25BE");
    }
    widget->setText(text);
    widget->setIcon(separator ? QIcon() : IconOf(images, entry.button.image));
    widget->setToolButtonStyle(entry.text.empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    widget->setEnabled(entry.button.state & kTbStateEnabled);
    // This must come before setChecked, which Qt ignores on a button that is not checkable.
    widget->setCheckable(entry.button.style & kBtnsCheck);
    widget->setChecked(entry.button.state & kTbStateChecked);
  }

  // The first pass finds the common height, at least 22; the second places the visible buttons
  // side by side. Hidden ones take no room. Without set widths, a button asking for 30, a
  // separator and a button asking for 20 get widths 30, 8 and 23, at x 0, 30 and 38.
  void Relayout() {
    int x = 0, height = 22;
    for (auto& entry : entries) {
      if (entry.button.state & kTbStateHidden) continue;
      height = std::max(height, entry.widget->sizeHint().height());
    }
    for (auto& entry : entries) {
      if (entry.button.state & kTbStateHidden) {
        entry.widget->hide();
        continue;
      }
      int width = entry.width > 0 ? entry.width : std::max(23, entry.widget->sizeHint().width());
      if ((entry.button.style & kBtnsSep) && entry.width <= 0) width = 8;
      entry.widget->setGeometry(x, 0, width, height);
      entry.widget->show();
      x += width;
    }
    buttonHeight = height;
  }

  // Without an owner nothing is sent. Callers pass addresses of records on their own stack, so a
  // receiver must not keep them beyond the call.
  void Notify(uint32_t message, WPARAM wparam, LPARAM lparam) {
    if (owner) SendMessageTo(owner, message, wparam, lparam);
  }
  // Decides what a click means. A whole drop-down, or the arrow part of a split one, sends only
  // the drop-down notice; anything else sends the command, after toggling a check button.
  void Clicked(ButtonWidget* widget, bool onArrow) {
    Entry* entry = Find(widget->command);
    if (!entry) return;
    bool whole = entry->button.style & kBtnsWholeDropDown;
    if (whole || (onArrow && (entry->button.style & kBtnsDropDown))) {
      ToolbarNotify notice{{HandleOf(this), 0, kTbnDropDown}, entry->button.command, 0, 0};
      Notify(kMsgNotify, 0, reinterpret_cast<LPARAM>(&notice));
      return;
    }
    if (entry->button.style & kBtnsCheck) {
      // Flipped before the command goes out, so an owner that asks for the checked state while
      // handling it gets the new one.
      entry->button.state ^= kTbStateChecked;
      Refresh(*entry);
    }
    Notify(kMsgCommand, MakeWParam(entry->button.command, 0), static_cast<LPARAM>(HandleOf(this).id));
  }
  // Asks the owner for the text, which it writes into the request; the text stays empty when
  // nobody answers.
  std::u16string Tooltip(uint32_t command) {
    TooltipRequest request{{HandleOf(this), command, kTtnGetDispInfo}, {}};
    Notify(kMsgNotify, 0, reinterpret_cast<LPARAM>(&request));
    return request.text;
  }

  HWND owner{};
  // Borrowed: the caller keeps the list alive while the toolbar uses it.
  const ImageList* images = nullptr;
  uint32_t exStyle = 0;
  // The common height from the last Relayout, which ToolbarAutoSize turns into the minimum height.
  int buttonHeight = 22;
  // Texts that ToolbarAddString collects; a new button refers to one by its index.
  std::vector<std::u16string> pool;
  std::vector<Entry> entries;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    // UINT32_MAX stands where a drop-down notice carries its button's command; the position is in
    // the widget's own coordinates.
    ToolbarNotify notice{{HandleOf(this), 0, kNmRClick}, UINT32_MAX, event->pos().x(), event->pos().y()};
    Notify(kMsgNotify, 0, reinterpret_cast<LPARAM>(&notice));
  }
};

// The object name carries the command, so command 40 is found as ToolbarButton40. Without a focus
// policy, a click leaves the keyboard focus where it was.
ButtonWidget::ButtonWidget(ToolbarWidget* toolbar, uint32_t id) : QToolButton(toolbar), command(id), toolbar_(toolbar) {
  setObjectName(QStringLiteral("ToolbarButton%1").arg(id));
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
}

void ButtonWidget::mouseReleaseEvent(QMouseEvent* event) {
  bool inside = rect().contains(event->position().toPoint());
  // The rightmost 12 pixels count as the arrow: on a button 40 wide, x from 28 on.
  bool onArrow = event->position().x() >= width() - 12;
  bool checkable = isCheckable();
  setCheckable(false);  // the toolbar keeps the checked state itself
  QToolButton::mouseReleaseEvent(event);
  setCheckable(checkable);
  // Only a left release inside an enabled button is a click. It comes last because the owner's
  // handler may change the toolbar, and nothing of this button is touched afterwards.
  if (inside && event->button() == Qt::LeftButton && isEnabled()) toolbar_->Clicked(this, onArrow);
}

// The text is asked for each time a tooltip is due. The event counts as handled even when the text
// is empty, so Qt shows none of its own.
bool ButtonWidget::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    std::u16string text = toolbar_->Tooltip(command);
    if (!text.empty()) QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), Q(text), this);
    return true;
  }
  return QToolButton::event(event);
}

// Null for a handle without a widget or with one of another kind; the toolbar functions below rest
// on this check.
ToolbarWidget* ToolbarOf(HWND toolbar) { return dynamic_cast<ToolbarWidget*>(WidgetOf(toolbar)); }

}  // namespace

QWidget* MakeToolbarWidget(QWidget* parent) { return new ToolbarWidget(parent); }

bool ToolbarSetOwner(HWND toolbar, HWND owner) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  if (!widget) return false;
  widget->owner = owner;
  // Readable as the Qt widget it is, also where the caller holds another copy of this layer (a plug-in's host).
  widget->setProperty("ownerHandle", QVariant::fromValue(owner.id));
  return true;
}

void ToolbarSetImageList(HWND toolbar, const ImageList* images) {
  if (ToolbarWidget* widget = ToolbarOf(toolbar)) {
    widget->images = images;
    // New pictures can change the buttons' widths, hence the Relayout after all of them are
    // refreshed.
    for (auto& entry : widget->entries) widget->Refresh(entry);
    widget->Relayout();
  }
}

void ToolbarSetExtendedStyle(HWND toolbar, uint32_t style) {
  if (ToolbarWidget* widget = ToolbarOf(toolbar)) widget->exStyle = style;
}

uint32_t ToolbarGetExtendedStyle(HWND toolbar) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  return widget ? widget->exStyle : 0;
}

// Returns the index to put into ToolbarButton::text, or -1 when the handle is no toolbar. Longer
// texts are cut at kToolbarTextLimit.
intptr_t ToolbarAddString(HWND toolbar, const std::u16string& text) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  if (!widget) return -1;
  widget->pool.push_back(text.substr(0, kToolbarTextLimit));
  return static_cast<intptr_t>(widget->pool.size()) - 1;
}

int ToolbarStringCount(HWND toolbar) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  return widget ? static_cast<int>(widget->pool.size()) : 0;
}

// A negative index appends, and one past the end is brought back to it: with 3 buttons, index 9
// inserts at 3. A text index outside the pool leaves the button without text.
bool ToolbarInsertButton(HWND toolbar, int index, const ToolbarButton& button) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  if (!widget) return false;
  ToolbarWidget::Entry entry;
  entry.button = button;
  if (button.text >= 0 && static_cast<size_t>(button.text) < widget->pool.size()) {
    entry.text = widget->pool[static_cast<size_t>(button.text)];
  }
  entry.widget = new ButtonWidget(widget, button.command);
  size_t at = index < 0 ? widget->entries.size() : std::min(static_cast<size_t>(index), widget->entries.size());
  widget->entries.insert(widget->entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  // The entry is taken from the vector again, since the local one was moved into it.
  widget->Refresh(widget->entries[at]);
  widget->Relayout();
  return true;
}

int ToolbarButtonCount(HWND toolbar) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  return widget ? static_cast<int>(widget->entries.size()) : 0;
}

// Gives the record with its present state and image. Its text field remains the pool index given
// at insertion, even after ToolbarSetButtonText. On failure the caller's record is untouched.
bool ToolbarGetButton(HWND toolbar, int index, ToolbarButton& button) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  if (!widget || index < 0 || static_cast<size_t>(index) >= widget->entries.size()) return false;
  button = widget->entries[static_cast<size_t>(index)].button;
  return true;
}

bool ToolbarSetButtonText(HWND toolbar, uint32_t command, const std::u16string& text) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  ToolbarWidget::Entry* entry = widget ? widget->Find(command) : nullptr;
  if (!entry) return false;
  entry->text = text.substr(0, kToolbarTextLimit);
  widget->Refresh(*entry);
  widget->Relayout();
  return true;
}

std::u16string ToolbarGetButtonText(HWND toolbar, uint32_t command) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  ToolbarWidget::Entry* entry = widget ? widget->Find(command) : nullptr;
  return entry ? entry->text : std::u16string();
}

bool ToolbarSetButtonImage(HWND toolbar, uint32_t command, int image) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  ToolbarWidget::Entry* entry = widget ? widget->Find(command) : nullptr;
  if (!entry) return false;
  entry->button.image = image;
  widget->Refresh(*entry);
  return true;
}

int ToolbarGetButtonImage(HWND toolbar, uint32_t command) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  ToolbarWidget::Entry* entry = widget ? widget->Find(command) : nullptr;
  return entry ? entry->button.image : -1;
}

// A width of 0 or less returns the button to the width its content asks for, or 8 for a separator.
bool ToolbarSetButtonWidth(HWND toolbar, uint32_t command, int width) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  ToolbarWidget::Entry* entry = widget ? widget->Find(command) : nullptr;
  if (!entry) return false;
  entry->width = width;
  widget->Relayout();
  return true;
}

namespace {
// Sets or clears one state bit and keeps the others. The Relayout matters for the hidden bit,
// which closes or opens a gap in the row.
bool ChangeState(HWND toolbar, uint32_t command, uint8_t bit, bool set) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  ToolbarWidget::Entry* entry = widget ? widget->Find(command) : nullptr;
  if (!entry) return false;
  entry->button.state = set ? (entry->button.state | bit) : (entry->button.state & ~bit);
  widget->Refresh(*entry);
  widget->Relayout();
  return true;
}
// False both when the bit is clear and when there is no such button.
bool HasState(HWND toolbar, uint32_t command, uint8_t bit) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  ToolbarWidget::Entry* entry = widget ? widget->Find(command) : nullptr;
  return entry && (entry->button.state & bit);
}
}  // namespace

bool ToolbarEnableButton(HWND toolbar, uint32_t command, bool enable) {
  return ChangeState(toolbar, command, kTbStateEnabled, enable);
}
int ToolbarIsButtonEnabled(HWND toolbar, uint32_t command) { return HasState(toolbar, command, kTbStateEnabled) ? 1 : 0; }
bool ToolbarHideButton(HWND toolbar, uint32_t command, bool hide) {
  return ChangeState(toolbar, command, kTbStateHidden, hide);
}
bool ToolbarIsButtonHidden(HWND toolbar, uint32_t command) { return HasState(toolbar, command, kTbStateHidden); }
bool ToolbarCheckButton(HWND toolbar, uint32_t command, bool check) {
  return ChangeState(toolbar, command, kTbStateChecked, check);
}
bool ToolbarIsButtonChecked(HWND toolbar, uint32_t command) { return HasState(toolbar, command, kTbStateChecked); }

namespace {
// Right and bottom lie just outside the button: one at x 30 and 8 wide spans 30 to 38. They are
// computed from the size because QRect::right() would give 37. A hidden button has an empty
// rectangle.
ControlRect RectOf(const ToolbarWidget::Entry& entry) {
  if (entry.button.state & kTbStateHidden) return {};
  QRect geometry = entry.widget->geometry();
  return {geometry.left(), geometry.top(), geometry.left() + geometry.width(), geometry.top() + geometry.height()};
}
}  // namespace

// A hidden button still counts as found: the result is true, with an empty rectangle.
bool ToolbarGetRect(HWND toolbar, uint32_t command, ControlRect& rect) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  ToolbarWidget::Entry* entry = widget ? widget->Find(command) : nullptr;
  if (!entry) return false;
  rect = RectOf(*entry);
  return true;
}

bool ToolbarGetItemRect(HWND toolbar, int index, ControlRect& rect) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  if (!widget || index < 0 || static_cast<size_t>(index) >= widget->entries.size()) return false;
  rect = RectOf(widget->entries[static_cast<size_t>(index)]);
  return true;
}

// Fixes the toolbar's minimum height to that of its tallest visible button, 22 at the least.
void ToolbarAutoSize(HWND toolbar) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  if (!widget) return;
  widget->Relayout();
  widget->setMinimumHeight(widget->buttonHeight);
}

QWidget* ToolbarButtonWidget(HWND toolbar, uint32_t command) {
  ToolbarWidget* widget = ToolbarOf(toolbar);
  ToolbarWidget::Entry* entry = widget ? widget->Find(command) : nullptr;
  return entry ? entry->widget : nullptr;
}

// ---- the extended combo box -------------------------------------------------------------------------------
namespace {

// The fields of a ComboExItem that Qt's combo has no place for live as data on its rows, so they
// move along when rows are inserted or removed.
constexpr int kRoleData = Qt::UserRole;
constexpr int kRoleImage = Qt::UserRole + 1;
constexpr int kRoleSelectedImage = Qt::UserRole + 2;
constexpr int kRoleIndent = Qt::UserRole + 3;

class ComboExWidget;

// The inner combo: its list's opening and closing are reported to the owner.
class ComboExInner final : public QComboBox {
 public:
  ComboExInner(ComboExWidget* outer, QWidget* parent) : QComboBox(parent), outer_(outer) {}
  void showPopup() override;
  void hidePopup() override;
  // Set from just before the list opens until it is hidden; ComboExGetDroppedState reads it.
  bool dropped = false;

 private:
  ComboExWidget* outer_;
};

// The outer window, which holds a Qt combo filling it and passes that combo's events to the parent
// window as commands. The outer widget, the inner combo and its edit field each have a handle of
// their own, and the ComboEx functions expect the outer one.
class ComboExWidget final : public QWidget {
 public:
  ComboExWidget(QWidget* parent, uint32_t style) : QWidget(parent), dropsDown_((style & 0x3) != 0) {
    setObjectName("ComboBoxEx32");
    combo = new ComboExInner(this, this);
    combo->setObjectName("ComboBox");
    // Only kCbsDropDown (2) has a field to type into; otherwise there is no line edit and
    // editHandle stays empty.
    combo->setEditable((style & 0x3) == kCbsDropDown);
    // Otherwise Qt would add the typed text as a new row when Enter is pressed.
    combo->setInsertPolicy(QComboBox::NoInsert);
    comboHandle = AdoptWidget(combo);
    if (QLineEdit* line = combo->lineEdit()) {
      line->setObjectName("Edit");
      editHandle = AdoptWidget(line);
      // Only the user's edits are reported, as a text set by code is not.
      QObject::connect(line, &QLineEdit::textEdited, this, [this] { Notify(kCbnComboExEditChange); });
    }
    // Only the user's choice is reported: the selection changes, then it is confirmed.
    QObject::connect(combo, &QComboBox::activated, this, [this](int) {
      Notify(kCbnComboExSelChange);
      Notify(kCbnComboExSelEndOk);
    });
    // Qt does not take ownership of a delegate; this widget, as its parent, deletes it.
    if (style & kCbsComboExOwnerDrawFixed) combo->setItemDelegate(new OwnerDrawnRows(this));
  }
  void Refit() { combo->setGeometry(rect()); }
  // WM_COMMAND to the owner (the parent window), naming the inner combo.
  void Notify(uint32_t code) {
    // Looked up for each notification, so a box moved to another parent reports to the new one.
    HWND owner = GetParent(HandleOf(this));
    if (owner) SendMessageTo(owner, kMsgCommand, MakeWParam(0, code), static_cast<LPARAM>(comboHandle.id));
  }
  // Sends the owner a record it may fill in and returns its answer, or 0 when there is no parent
  // window.
  intptr_t Ask(uint32_t message, LPARAM record) {
    HWND owner = GetParent(HandleOf(this));
    return owner ? SendMessageTo(owner, message, 0, record) : 0;
  }
  // The rows' height, as the owner answers it once for the selection field and once for the list.
  int RowHeight() {
    // Negative means not asked yet. The owner is asked once and the answer is kept for the life of
    // the box.
    if (rowHeight < 0) {
      MEASUREITEMSTRUCT field;
      field.CtlType = ODT_COMBOBOX;
      field.itemID = UINT32_MAX;
      field.itemHeight = fontMetrics().height();
      Ask(kMsgMeasureItem, reinterpret_cast<LPARAM>(&field));
      MEASUREITEMSTRUCT row;
      row.CtlType = ODT_COMBOBOX;
      row.itemID = 0;
      // The row starts from the field's answer: if the font is 16 high and the owner sets 20 for
      // the field but leaves the row alone, the rows are 20 high.
      row.itemHeight = field.itemHeight;
      Ask(kMsgMeasureItem, reinterpret_cast<LPARAM>(&row));
      rowHeight = std::max(1, row.itemHeight);
    }
    return rowHeight;
  }

  // Has the owner paint the list's rows: each paint fills a DRAWITEMSTRUCT and sends it as
  // kMsgDrawItem.
  class OwnerDrawnRows final : public QStyledItemDelegate {
   public:
    explicit OwnerDrawnRows(ComboExWidget* outer) : QStyledItemDelegate(outer), outer_(outer) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
      DRAWITEMSTRUCT draw;
      draw.CtlType = ODT_COMBOBOX;
      draw.itemID = static_cast<uint32_t>(index.row());
      draw.itemState = ((option.state & QStyle::State_Selected) ? ODS_SELECTED : 0) |
                       ((option.state & QStyle::State_HasFocus) ? ODS_FOCUS : 0);
      // The owner draws straight on Qt's painter, so save and restore keep its pens, fonts and
      // clipping from leaking into the next row.
      draw.hDC = painter;
      draw.rcItem = option.rect;
      draw.clipBox = option.rect;
      draw.hwndItem = outer_->comboHandle;
      painter->save();
      outer_->Ask(kMsgDrawItem, reinterpret_cast<LPARAM>(&draw));
      painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
      // The first size query is what sends the measuring messages to the owner.
      return QSize(option.rect.width(), outer_->RowHeight());
    }

   private:
    ComboExWidget* outer_;
  };

  ComboExInner* combo = nullptr;
  HWND comboHandle{}, editHandle{};
  // Borrowed, as in the toolbar; rows inserted later take their icons from it.
  const ImageList* images = nullptr;
  int droppedWidth = 0;
  int rowHeight = -1;
  bool extendedUi = false;

 private:
  const bool dropsDown_;  // kCbsDropDown or kCbsDropDownList: not a simple combo, whose list is always shown

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The height a drop-down combo is made with includes its dropped list; the window itself is only as high
    // as its field (else the field's text is drawn in the middle of the taller window, out of sight).
    const int field = combo->sizeHint().height();
    // The resize brings on another resizeEvent with the field's height, and that one reaches
    // Refit. A box made 200 by 150 with a field 24 high becomes 200 by 24, and the combo then
    // fills it.
    if (dropsDown_ && height() > field) {
      resize(width(), field);
      return;
    }
    Refit();
  }
};

// The flag is set before the owner is told, so a handler that asks to open the list again returns
// at once. The notice precedes the opening, which lets the owner fill the list first.
void ComboExInner::showPopup() {
  if (dropped) return;
  dropped = true;
  outer_->Notify(kCbnComboExDropDown);
  QComboBox::showPopup();
}

void ComboExInner::hidePopup() {
  QComboBox::hidePopup();
  dropped = false;
}

// Null for anything but the outer widget; the inner combo's own handle does not pass either.
ComboExWidget* ComboOf(HWND combo) { return dynamic_cast<ComboExWidget*>(WidgetOf(combo)); }

}  // namespace

QWidget* MakeComboBoxExWidget(QWidget* parent, uint32_t style) { return new ComboExWidget(parent, style); }

HWND ComboExGetEditControl(HWND combo) {
  ComboExWidget* widget = ComboOf(combo);
  return widget ? widget->editHandle : HWND{};
}

HWND ComboExGetComboControl(HWND combo) {
  ComboExWidget* widget = ComboOf(combo);
  return widget ? widget->comboHandle : HWND{};
}

void ComboExSetImageList(HWND combo, const ImageList* images) {
  ComboExWidget* widget = ComboOf(combo);
  if (!widget) return;
  widget->images = images;
  // Rows already present get their icons anew from the image index stored with them.
  for (int i = 0; i < widget->combo->count(); ++i) {
    widget->combo->setItemIcon(i, IconOf(images, widget->combo->itemData(i, kRoleImage).toInt()));
  }
}

// Returns the row actually used, or -1 when the handle is no such box. A negative index, or one
// above the count, appends: with 3 rows, index 7 gives row 3.
int ComboExInsertItem(HWND combo, int index, const ComboExItem& item) {
  ComboExWidget* widget = ComboOf(combo);
  if (!widget) return -1;
  int count = widget->combo->count();
  int at = index < 0 || index > count ? count : index;
  // A row inserted selects nothing where the user may have typed.
  detail::TypedInCombo typed(widget->combo);
  widget->combo->insertItem(at, IconOf(widget->images, item.image), Q(item.text));
  typed.Restore();
  // Stored as a 64-bit number, which holds a pointer-sized value; ComboExGetItem reads it back the
  // same way.
  widget->combo->setItemData(at, QVariant::fromValue<qulonglong>(item.data), kRoleData);
  widget->combo->setItemData(at, item.image, kRoleImage);
  widget->combo->setItemData(at, item.selectedImage, kRoleSelectedImage);
  widget->combo->setItemData(at, item.indent, kRoleIndent);
  return at;
}

// On failure the caller's item is left as it was.
bool ComboExGetItem(HWND combo, int index, ComboExItem& item) {
  ComboExWidget* widget = ComboOf(combo);
  if (!widget || index < 0 || index >= widget->combo->count()) return false;
  item.text = U(widget->combo->itemText(index));
  item.data = static_cast<uintptr_t>(widget->combo->itemData(index, kRoleData).toULongLong());
  item.image = widget->combo->itemData(index, kRoleImage).toInt();
  item.selectedImage = widget->combo->itemData(index, kRoleSelectedImage).toInt();
  item.indent = widget->combo->itemData(index, kRoleIndent).toInt();
  return true;
}

// Describes a box given as a plain widget. It recognises the box and its inner combo by the object
// names set in the ComboExWidget constructor, not by type, so those names must stay the same in
// both places. The items' data field is not filled in.
bool ComboExDescribe(QWidget* widget, int& selected, std::vector<ComboExItem>& items) {
  auto* combo = widget && widget->objectName() == QStringLiteral("ComboBoxEx32")
                    ? widget->findChild<QComboBox*>(QStringLiteral("ComboBox"), Qt::FindDirectChildrenOnly)
                    : nullptr;
  if (!combo) return false;
  items.clear();
  for (int k = 0; k < combo->count(); ++k) {
    ComboExItem item;
    item.text = U(combo->itemText(k));
    item.image = combo->itemData(k, kRoleImage).toInt();
    item.selectedImage = combo->itemData(k, kRoleSelectedImage).toInt();
    item.indent = combo->itemData(k, kRoleIndent).toInt();
    items.push_back(item);
  }
  selected = combo->currentIndex();
  // The same rule as in ComboExGetCurSel: with "Home" chosen and "Home2" typed over it, Qt still
  // holds the row but the result is -1.
  if (selected >= 0 && combo->lineEdit() && combo->lineEdit()->text() != combo->itemText(selected)) selected = -1;
  return true;
}

bool ComboExDeleteItem(HWND combo, int index) {
  ComboExWidget* widget = ComboOf(combo);
  if (!widget || index < 0 || index >= widget->combo->count()) return false;
  widget->combo->removeItem(index);
  return true;
}

void ComboExResetContent(HWND combo) {
  if (ComboExWidget* widget = ComboOf(combo)) widget->combo->clear();
}

int ComboExGetCount(HWND combo) {
  ComboExWidget* widget = ComboOf(combo);
  return widget ? widget->combo->count() : 0;
}

int ComboExGetCurSel(HWND combo) {
  ComboExWidget* widget = ComboOf(combo);
  if (!widget) return -1;
  int index = widget->combo->currentIndex();
  // Text typed over the chosen entry leaves no entry chosen.
  if (index >= 0 && widget->combo->lineEdit() && widget->combo->lineEdit()->text() != widget->combo->itemText(index)) {
    return -1;
  }
  return index;
}

bool ComboExGetDroppedState(HWND combo) {
  ComboExWidget* widget = ComboOf(combo);
  return widget && widget->combo->dropped;
}

void ComboExSetText(HWND combo, const std::u16string& text) {
  ComboExWidget* widget = ComboOf(combo);
  if (!widget) return;
  // With a field the text is simply put there, and no edit is reported since textEdited fires only
  // for the user. Without one, the row of exactly this text is chosen, or none if there is no such
  // row.
  if (QLineEdit* line = widget->combo->lineEdit()) line->setText(Q(text));
  else widget->combo->setCurrentIndex(widget->combo->findText(Q(text)));
}

// An index of -1 is valid and means no choice; anything lower, or past the last row, is refused.
bool ComboExSetCurSel(HWND combo, int index) {
  ComboExWidget* widget = ComboOf(combo);
  if (!widget || index < -1 || index >= widget->combo->count()) return false;
  widget->combo->setCurrentIndex(index);
  // With nothing chosen the field must be empty too, so that no typed text is left behind.
  if (index < 0 && widget->combo->lineEdit()) widget->combo->lineEdit()->clear();
  return true;
}

void ComboExSetDroppedWidth(HWND combo, int width) {
  if (ComboExWidget* widget = ComboOf(combo)) {
    widget->droppedWidth = width;
    // A minimum for the list, which may still be wider than this but not narrower.
    widget->combo->view()->setMinimumWidth(width);
  }
}

int ComboExGetDroppedWidth(HWND combo) {
  ComboExWidget* widget = ComboOf(combo);
  return widget ? widget->droppedWidth : 0;
}

void ComboExLimitText(HWND combo, int characters) {
  ComboExWidget* widget = ComboOf(combo);
  // A limit of 0 or less restores Qt's default of 32767 characters. A box without a field is left
  // alone.
  if (widget && widget->combo->lineEdit()) widget->combo->lineEdit()->setMaxLength(characters > 0 ? characters : 32767);
}

int ComboExGetTextLimit(HWND combo) {
  ComboExWidget* widget = ComboOf(combo);
  return widget && widget->combo->lineEdit() ? widget->combo->lineEdit()->maxLength() : 0;
}

void ComboExSetExtendedUI(HWND combo, bool extended) {
  if (ComboExWidget* widget = ComboOf(combo)) widget->extendedUi = extended;
}

bool ComboExGetExtendedUI(HWND combo) {
  ComboExWidget* widget = ComboOf(combo);
  return widget && widget->extendedUi;
}

void ComboExShowDropDown(HWND combo, bool show) {
  ComboExWidget* widget = ComboOf(combo);
  if (!widget) return;
  if (show) widget->combo->showPopup();
  else widget->combo->hidePopup();
}

std::u16string ComboExGetText(HWND combo) {
  ComboExWidget* widget = ComboOf(combo);
  // With an edit field this is what stands in it, chosen or typed; otherwise it is the chosen
  // row's text.
  return widget ? U(widget->combo->currentText()) : std::u16string();
}

// ---- window states ----------------------------------------------------------------------------------------
HWND GetFocus() {
  // Climbs from the focused widget to the nearest one that has a handle, so focus on an inner part
  // without a handle is reported as its container. Empty when no widget of the application has the
  // focus.
  for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
    if (HWND handle = HandleOf(widget)) return handle;
  }
  return HWND{};
}

// True means that the window exists, not that it has the focus already: Qt gives it only once the
// window is active.
bool SetFocus(HWND window) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return false;
  widget->setFocus(Qt::OtherFocusReason);
  return true;
}

// The result tells whether the handle names a widget, not the former state; ShowWindow answers the
// same way.
bool EnableWindow(HWND window, bool enable) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return false;
  widget->setEnabled(enable);
  return true;
}

bool IsWindowEnabled(HWND window) {
  QWidget* widget = WidgetOf(window);
  // Qt also counts the ancestors: a child of a disabled window is disabled.
  return widget && widget->isEnabled();
}

bool ShowWindow(HWND window, bool show) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return false;
  widget->setVisible(show);
  return true;
}

bool IsWindowVisible(HWND window) {
  QWidget* widget = WidgetOf(window);
  // Likewise false while an ancestor is hidden, even if the widget itself was shown.
  return widget && widget->isVisible();
}

// Places the window in its parent's coordinates. An inverted rectangle gives size 0 instead of a
// negative one: left 10 and right 5 make a width of 0.
bool MoveWindow(HWND window, const ControlRect& rect) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return false;
  widget->setGeometry(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
  return true;
}

ControlRect GetClientRect(HWND window) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return {};
  // In the window's own coordinates, so the origin is always 0, 0 and right and bottom equal the
  // size.
  return {0, 0, widget->width(), widget->height()};
}

// Lists direct children only, topmost first, which is why Qt's list is walked backwards. Child
// objects that are no widgets, and widgets without a handle, are left out.
std::vector<HWND> GetChildWindows(HWND window) {
  std::vector<HWND> children;
  QWidget* widget = WidgetOf(window);
  if (!widget) return children;
  const QObjectList& list = widget->children();  // bottom of the stack first
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    if (auto* child = qobject_cast<QWidget*>(*it)) {
      if (HWND handle = HandleOf(child)) children.push_back(handle);
    }
  }
  return children;
}

}  // namespace platform::ui
