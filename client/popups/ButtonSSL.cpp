/*
 * Draws and runs a push button that can also act as a check box, a radio button, a link or a
 * button with a drop-down menu. The base class sets up the control under its parent window and
 * handles the default-button state, and the derived class adds colours, pictures, menu, cursor and
 * painting. Setters store values and usually ask for a repaint; the mouse handlers and OnClicked
 * change the pressed, hot and checked flags. DrawingState reduces those flags to one state, which
 * paintEvent uses to index both the colours and the pictures. Create must run before clicks can
 * reach the parent.
 */
#include "client/popups/ButtonSSL.h"

#include <QBitmap>
#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "language/ResourcePack.h"
#include "platform/ui/colors.h"
#include "platform/ui/shell.h"

using namespace platform::ui;

namespace {

constexpr uint32_t kGroupStyle = 0x20000;  // WS_GROUP: the first button of a group
constexpr int kShowMaximized = 3;

QString Text(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

void Line(QPainter& painter, uint32_t colour, QPoint from, QPoint to) {
  painter.setPen(ToQColor(colour));
  painter.drawLine(from, to);
}

// A rectangle's edges: top and left in one colour, bottom and right in the other.
void Draw3dRect(QPainter& painter, const QRect& r, uint32_t topLeft, uint32_t bottomRight) {
  Line(painter, topLeft, r.topLeft(), r.topRight());
  Line(painter, topLeft, r.topLeft(), r.bottomLeft());
  // Drawn after the light edges, so the top right and bottom left corner pixels take the second
  // colour.
  Line(painter, bottomRight, r.bottomLeft(), r.bottomRight());
  Line(painter, bottomRight, r.topRight(), r.bottomRight());
}

}  // namespace

COddButton::COddButton() { setFocusPolicy(Qt::StrongFocus); }

// Fails without touching the button when the parent is null or has no widget yet. Run it once for
// a button, since each run adds another click connection and so another command per click.
bool COddButton::Create(const std::u16string& caption, uint32_t style, const QRect& rect, MessageWindow* parent,
                        uint32_t id) {
  QWidget* window = parent ? parent->GetWidget() : nullptr;
  if (!window) return false;
  m_parent = parent;
  m_id = id;
  m_style = style;
  setParent(window);
  setText(Text(caption));
  setGeometry(rect);
  setProperty("controlId", id);
  // Needs m_style as the caller passed it, because the button type is read from it and then
  // overwritten.
  PreSubclassWindow();
  // Qt calls slots in the order they were connected. CButtonSSL connects OnClicked in its
  // constructor, so the check state has already changed when the parent gets the command.
  connect(this, &QAbstractButton::clicked, [this] {
    if (m_parent) m_parent->SendMessage(kMsgCommand, m_id, 0);
  });
  // setParent hides a widget, so it has to be shown again.
  show();
  return true;
}

// Splits the caller's style into the kind of button and the default flag. BS_DEFPUSHBUTTON, for
// instance, is kept as BS_PUSHBUTTON with m_bDefault set.
void COddButton::PreSubclassWindow() {
  m_nControlType = m_style & BS_TYPEMASK;
  if (m_nControlType == BS_DEFPUSHBUTTON) {
    m_bCanBeDefault = m_bDefault = true;
    m_nControlType = BS_PUSHBUTTON;
  } else {
    m_bCanBeDefault = true;
  }
  // The type bits now say owner-drawn for every kind of button, so from here on m_nControlType is
  // the record of what the button is.
  m_style = (m_style & ~BS_TYPEMASK) | BS_OWNERDRAW;
  setDefault(m_bDefault);
}

// Tells the dialog manager what the button is. A radio button never reports a default state;
// another button reports one if it is the default or may become it, and otherwise answers as a
// plain button.
uint32_t COddButton::OnGetDlgCode() const {
  uint32_t code = DLGC_BUTTON;
  if (IsRadioType()) return code | DLGC_RADIOBUTTON;
  if (m_bCanBeDefault || m_bDefault) code |= m_bDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON;
  return code;
}

// Only the two push-button types change the default flag; another type leaves it as it was.
// m_nControlType is not touched, so a check box stays a check box.
void COddButton::OnSetStyle(uint32_t style, bool redraw) {
  uint32_t type = style & BS_TYPEMASK;
  if (type == BS_DEFPUSHBUTTON) m_bDefault = true;
  else if (type == BS_PUSHBUTTON) m_bDefault = false;
  // The control stays owner-drawn whatever type the caller passes.
  m_style = (style & ~BS_TYPEMASK) | BS_OWNERDRAW;
  setDefault(m_bDefault);
  if (redraw) update();
}

// Enabling only sets the permission. Disabling a button that is the default right now also takes
// the default look away and passes it back through the parent.
void COddButton::EnableDefault(bool enable) {
  m_bCanBeDefault = enable;
  if (enable || !m_bDefault) return;
  OnSetStyle(BS_PUSHBUTTON, true);
  if (!m_parent) return;
  // The dialog manager gives the default look back to the dialog's own default button.
  intptr_t answer = m_parent->SendMessage(DM_GETDEFID, 0, 0);
  // The answer holds the id in its low word and DC_HASDEFID (0x534B) in its high word: 0x534B0001
  // means that button 1 is the default. Without that mark there is no id to restore.
  if (HighWord(static_cast<uintptr_t>(answer)) == DC_HASDEFID) {
    m_parent->SendMessage(DM_SETDEFID, LowWord(static_cast<uintptr_t>(answer)), 0);
  }
}

CButtonSSL::CButtonSSL() {
  SetSSLDefaultColors();
  connect(this, &QAbstractButton::clicked, [this] { OnClicked(); });
}

CButtonSSL::~CButtonSSL() = default;

void CButtonSSL::PreSubclassWindow() { COddButton::PreSubclassWindow(); }

// Fills three pairs, for up, over and down: the background at the even index, the text colour at
// the odd one after it.
void CButtonSSL::SetSSLDefaultColors(bool redraw) {
  for (int i = 0; i < 6; i += 2) {
    m_colors[i] = GetSysColor(COLOR_INFOBK);
    m_colors[i + 1] = GetSysColor(COLOR_BTNTEXT);
  }
  if (redraw) update();
}

// Indexes run from 0 to 5, so 3 is the text colour under the mouse. A higher index is refused and
// changes nothing.
bool CButtonSSL::SetSSLColor(uint8_t index, uint32_t colour, bool redraw) {
  if (index > 5) return false;
  m_colors[index] = colour;
  if (redraw) update();
  return true;
}

bool CButtonSSL::GetSSLColor(uint8_t index, uint32_t* colour) const {
  if (index > 5 || !colour) return false;
  *colour = m_colors[index];
  return true;
}

// Replaces all the flags, including the menu flag that SetSSLButtonMenu adds. A style set after
// the menu must carry that flag again, or the arrow part goes.
void CButtonSSL::SetSSLButtonStyle(uint32_t flags) {
  m_style_flags = flags;
  if (flags & SSL_BS_AUTOSIZE) AutoSize();
  update();
}

// The pictures must come in the order up, over, down, disabled, because paintEvent uses the state
// as the index. The first one's size places them all, and it is read before the vector is moved
// away.
bool CButtonSSL::SetImages(std::vector<QPixmap> images) {
  if (images.empty() || images.front().isNull()) return false;
  m_imageSize = images.front().size();
  m_images = std::move(images);
  m_bImageListValid = true;
  if (m_style_flags & SSL_BS_AUTOSIZE) AutoSize();
  update();
  return true;
}

// Null for id 0 or when no resource pack is set, so 0 can stand for "no picture" in the setters
// below.
std::unique_ptr<Image> CButtonSSL::LoadResourceImage(const char* kind, uint32_t id) const {
  return m_resources && id != 0 ? m_resources->LoadImage(kind, id) : nullptr;
}

bool CButtonSSL::SetSSLButtonBitmap(const Image* picture, uint32_t maskColour) {
  return SetSSLButtonBitmaps(picture, maskColour, nullptr, 0, nullptr, 0, nullptr, 0);
}

bool CButtonSSL::SetSSLButtonBitmap(uint32_t id, uint32_t maskColour) {
  auto picture = LoadResourceImage("bitmap", id);
  return SetSSLButtonBitmap(picture.get(), maskColour);
}

bool CButtonSSL::SetSSLButtonBitmaps(const Image* up, uint32_t upMask, const Image* over, uint32_t overMask,
                                     const Image* down, uint32_t downMask, const Image* disabled,
                                     uint32_t disabledMask) {
  if (!up) return false;
  auto Masked = [](const Image& picture, uint32_t mask) {
    QPixmap pixmap = QPixmap::fromImage(picture.image());
    // Pixels of exactly the mask colour become transparent; the rest stay as they are.
    pixmap.setMask(pixmap.createMaskFromColor(ToQColor(mask), Qt::MaskInColor));
    return pixmap;
  };
  // One picture alone serves every state.
  if (!over && !down && !disabled) return SetImages({Masked(*up, upMask)});
  QPixmap upImage = Masked(*up, upMask);
  // Missing pictures fall back in a chain, over to up and down to over. With only up and down
  // given, the hot button shows the up picture.
  QPixmap overImage = over ? Masked(*over, overMask) : upImage;
  QPixmap downImage = down ? Masked(*down, downMask) : overImage;
  std::vector<QPixmap> images = {upImage, overImage, downImage};
  // A missing disabled picture gets no fallback here. The vector then ends at three, which is how
  // paintEvent knows to grey the first picture instead.
  if (disabled) images.push_back(Masked(*disabled, disabledMask));
  return SetImages(std::move(images));
}

bool CButtonSSL::SetSSLButtonBitmaps(uint32_t up, uint32_t upMask, uint32_t over, uint32_t overMask, uint32_t down,
                                     uint32_t downMask, uint32_t disabled, uint32_t disabledMask) {
  auto upImage = LoadResourceImage("bitmap", up), overImage = LoadResourceImage("bitmap", over),
       downImage = LoadResourceImage("bitmap", down), disabledImage = LoadResourceImage("bitmap", disabled);
  return SetSSLButtonBitmaps(upImage.get(), upMask, overImage.get(), overMask, downImage.get(), downMask,
                             disabledImage.get(), disabledMask);
}

bool CButtonSSL::SetSSLButtonIcon(uint32_t id) { return SetSSLButtonIcons(id, 0, 0, 0); }

// Only the up icon is required. An over or down icon that fails to load falls back like a missing
// bitmap, and a failed disabled icon is left out.
bool CButtonSSL::SetSSLButtonIcons(uint32_t up, uint32_t over, uint32_t down, uint32_t disabled) {
  auto upImage = LoadResourceImage("icon", up);
  if (!upImage) return false;
  if (!over && !down && !disabled) return SetImages({QPixmap::fromImage(upImage->image())});
  auto Or = [&](uint32_t id, const QPixmap& fallback) {
    auto picture = LoadResourceImage("icon", id);
    return picture ? QPixmap::fromImage(picture->image()) : fallback;
  };
  QPixmap upPixmap = QPixmap::fromImage(upImage->image());
  QPixmap overPixmap = Or(over, upPixmap);
  std::vector<QPixmap> images = {upPixmap, overPixmap, Or(down, overPixmap)};
  if (auto picture = LoadResourceImage("icon", disabled)) images.push_back(QPixmap::fromImage(picture->image()));
  return SetImages(std::move(images));
}

// The old cursor goes first, so after a failed load the button has the inherited cursor and the
// result is false. Id 0 asks for just that and counts as success.
bool CButtonSSL::SetSSLButtonCursor(uint32_t id) {
  m_cursor.reset();
  unsetCursor();
  if (id == 0) return true;
  if (auto picture = LoadResourceImage("cursor", id)) {
    m_cursor = std::make_unique<QCursor>(QPixmap::fromImage(picture->image()));
    setCursor(*m_cursor);
  }
  return m_cursor != nullptr;
}

void CButtonSSL::SetSSLImageAlign(uint32_t align) {
  m_imageAlign = align;
  update();
}

bool CButtonSSL::SetSSLButtonFont(const std::string& face, int points, bool underline, bool bold, bool strikeOut,
                                  bool italic) {
  QFont made(QString::fromStdString(face));
  // Qt does not accept a point size of zero or less, so such a size becomes 1.
  made.setPointSize(std::max(1, points));
  made.setUnderline(underline);
  made.setWeight(bold ? QFont::Bold : QFont::Normal);
  made.setStrikeOut(strikeOut);
  made.setItalic(italic);
  setFont(made);
  return true;
}

bool CButtonSSL::SetSSLButtonFont(const QFont& font) {
  setFont(font);
  return true;
}

// Ignored for push buttons. Unlike SetCheck it takes any non-zero value as checked and leaves
// m_bDown alone.
void CButtonSSL::SetSSLCheck(int check, bool redraw) {
  if (!IsCheckType() && !IsRadioType()) return;
  m_bCheck = check != 0;
  if (redraw) update();
}

// Null removes the menu but keeps the menu flag: the arrow part is still drawn, yet a press there
// counts as a press on the button itself.
bool CButtonSSL::SetSSLButtonMenu(const Menu* menu) {
  m_style_flags |= SSL_BS_MENU_BTN;
  m_menu = Menu();
  m_bMenuLoaded = menu != nullptr;
  if (menu) m_menu = *menu;
  if (m_style_flags & SSL_BS_AUTOSIZE) AutoSize();
  return m_bMenuLoaded;
}

bool CButtonSSL::SetSSLButtonMenu(uint32_t id) {
  auto menu = m_resources ? m_resources->LoadMenu(id) : nullptr;
  return SetSSLButtonMenu(menu.get());
}

// Keeps at most the first 259 bytes of the address; null or empty clears it, and OnClicked then
// opens nothing.
void CButtonSSL::SetSSLButtonURL(const char* url) {
  m_url = url ? std::string(url).substr(0, 259) : std::string();
  // A link shows the hand unless the button holds a cursor of its own.
  if (!m_url.empty() && !m_cursor) {
    m_cursor = std::make_unique<QCursor>(Qt::PointingHandCursor);
    setCursor(*m_cursor);
  }
}

// Empty text leaves the present tip in place; to remove it, pass some text with activate false.
void CButtonSSL::SetSSLButtonToolTip(const std::u16string& text, bool activate) {
  if (text.empty()) return;
  setToolTip(activate ? Text(text) : QString());
}

int CButtonSSL::GetSSLMenuItemCount() const {
  return m_bMenuLoaded ? static_cast<int>(m_menu.items().size()) : -1;
}

// Gives -1 for a popup entry, which has no command, as well as for a bad position or when no menu
// is loaded.
int CButtonSSL::GetSSLMenuItemID(int position) const {
  if (!m_bMenuLoaded || position < 0 || position >= GetSSLMenuItemCount()) return -1;
  const MenuItem& item = m_menu.items()[static_cast<size_t>(position)];
  return item.popup ? -1 : static_cast<int>(item.command);
}

// Returns the earlier state, as the flag's value or 0, and -1 when the command is not in the menu,
// so a caller must tell -1 from a set flag.
int CButtonSSL::CheckSSLMenuItem(uint32_t command, bool check) {
  MenuItem* item = m_bMenuLoaded ? m_menu.FindCommand(command) : nullptr;
  if (!item) return -1;
  int previous = (item->flags & kMenuChecked) ? static_cast<int>(kMenuChecked) : 0;
  item->flags = check ? (item->flags | kMenuChecked) : (item->flags & ~kMenuChecked);
  return previous;
}

// The menu stores "greyed", not "enabled", so enabling clears the flag and a non-zero result means
// the item was greyed before.
int CButtonSSL::EnableSSLMenuItem(uint32_t command, bool enable) {
  MenuItem* item = m_bMenuLoaded ? m_menu.FindCommand(command) : nullptr;
  if (!item) return -1;
  int previous = (item->flags & kMenuGrayed) ? static_cast<int>(kMenuGrayed) : 0;
  item->flags = enable ? (item->flags & ~kMenuGrayed) : (item->flags | kMenuGrayed);
  return previous;
}

int CButtonSSL::GetCheck() const { return (IsCheckType() || IsRadioType()) && m_bCheck ? 1 : 0; }

// Values other than 0 and 1 are ignored. Both flags are set together, so a checked button is drawn
// pressed and an unchecked one is released.
void CButtonSSL::SetCheck(int check) {
  if (check != 0 && check != 1) return;
  m_bCheck = m_bDown = check == 1;
  update();
}

void CButtonSSL::OnClicked() {
  if (IsCheckType()) {
    // With the mouse, the press has already set m_bDown. On an unchecked box the click gives
    // checked and not down, and m_bCheck alone keeps it drawn pressed; the next press and click
    // clear both.
    m_bCheck = !m_bCheck;
    m_bDown = !m_bDown;
  } else if (IsRadioType()) {
    SetCheck(1);
    // The other buttons of the group: the siblings from the last one with the group style before this one up to
    // the next one with it.
    QWidget* holder = parentWidget();
    if (!holder) return;
    std::vector<CButtonSSL*> siblings;
    for (QObject* child : holder->children()) {
      if (auto* button = dynamic_cast<CButtonSSL*>(child)) siblings.push_back(button);
    }
    // Take siblings A (group), B, C and D (group), with C clicked: the walk back stops at A, the
    // loop clears A and B, and D ends it. A clicked button that starts a group is itself the
    // first.
    auto self = std::find(siblings.begin(), siblings.end(), this);
    auto first = self;
    while (first != siblings.begin() && !((*first)->m_style & kGroupStyle)) --first;
    for (auto it = first; it != siblings.end(); ++it) {
      if (it != first && ((*it)->m_style & kGroupStyle)) break;
      if (*it != this && (*it)->IsRadioType()) (*it)->SetCheck(0);
    }
  } else if (!m_url.empty()) {
    platform::ui::ShellExecute(m_parent ? m_parent->GetHandle() : HWND{}, "open", m_url.c_str(), nullptr, nullptr,
                               kShowMaximized);
  }
  update();
}

// The 6 leaves 3 pixels on each side of the text, the inset paintEvent uses. A 16-pixel picture
// and a 40-pixel text give a width of 46, or 65 with the menu part. SetSSLButtonFont does not call
// this, so set the font first.
void CButtonSSL::AutoSize() {
  QSize text = QFontMetrics(font()).size(Qt::TextSingleLine, this->text());
  int width = std::max(m_imageSize.width(), text.width() + 6);
  if (m_style_flags & SSL_BS_MENU_BTN) width += 19;
  int height = std::max(m_imageSize.height(), text.height() + 6);
  resize(width, height);
}

// The order decides: disabled wins over pressed, and pressed wins over hot. A checked box or radio
// button counts as pressed.
CButtonSSL::ButtonState CButtonSSL::DrawingState() const {
  if (!isEnabled()) return disabled;
  bool pressed = m_bDown || ((IsCheckType() || IsRadioType()) && m_bCheck);
  if (pressed) return down;
  return m_bHot ? over : up;
}

void CButtonSSL::mousePressEvent(QMouseEvent* event) {
  // A press that arrives while the menu is open only clears the flag and is swallowed, so it
  // neither presses the button nor opens the menu again.
  if (m_bMenuOpen) {
    m_bMenuOpen = false;
    event->accept();
    return;
  }
  bool menuPart = m_bMenuLoaded && (m_style_flags & SSL_BS_MENU_BTN) &&
                  event->position().x() >= width() - kMenuPartWidth;
  // The drop-down is the popup under the menu's first entry; if that entry has none, nothing
  // opens. A press on this part does not set m_bDown, so the button is not drawn pressed.
  if (menuPart && !m_menu.items().empty() && m_menu.items()[0].popup) {
    m_bMenuOpen = true;
    // The button's bottom right corner on the screen. With right alignment the menu's right edge
    // lines up with the button's.
    QPoint corner = mapToGlobal(QPoint(width(), height()));
    TrackPopupMenu(*m_menu.items()[0].popup, kTpmRightAlign, corner.x(), corner.y(), m_parent);
    m_bMenuOpen = false;
  } else if (!menuPart) {
    m_bDown = true;
  }
  QPushButton::mousePressEvent(event);
}

void CButtonSSL::mouseReleaseEvent(QMouseEvent* event) {
  // The base class emits clicked from here, so OnClicked runs while m_bDown is still set. Check
  // and radio buttons keep the flag, because OnClicked has already given it its value.
  QPushButton::mouseReleaseEvent(event);
  if (!IsCheckType() && !IsRadioType() && m_bDown) m_bDown = false;
}

void CButtonSSL::enterEvent(QEnterEvent*) { m_bHot = true; }
void CButtonSSL::leaveEvent(QEvent*) { m_bHot = false; }

void CButtonSSL::DrawBackground(QPainter& painter, const QRect& rect) {
  ButtonState state = DrawingState();
  // The colour table holds pairs for up, over and down only, so the disabled state must not index
  // it and takes the system's face colour.
  uint32_t colour = state == disabled ? GetSysColor(COLOR_BTNFACE) : m_colors[state * 2];
  painter.fillRect(rect, ToQColor(colour));
}

void CButtonSSL::DrawBorder(QPainter& painter, const QRect& rect) {
  uint32_t shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  // Pressed swaps the edge colours so that the button looks sunken. A flat button has no border
  // until it is pressed or hot.
  if (DrawingState() == down) Draw3dRect(painter, rect, shadow, light);
  else if (!(m_style_flags & SSL_BS_FLAT)) Draw3dRect(painter, rect, light, GetSysColor(COLOR_WINDOWTEXT));
  else if (m_bHot) Draw3dRect(painter, rect, light, shadow);
}

void CButtonSSL::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  ButtonState state = DrawingState();
  QRect item = rect();
  // The default button gives up one pixel on each side for the black frame drawn below.
  QRect drawing = m_bDefault ? item.adjusted(1, 1, -1, -1) : item;
  DrawBackground(painter, item);
  DrawBorder(painter, drawing.adjusted(0, 0, -1, -1));
  // Serves as both the dotted focus frame and the text area, so the menu part is cut off it to
  // keep the text clear of the arrow.
  QRect focus = drawing.adjusted(3, 3, -3, -3);
  bool menuArrow = m_style_flags & SSL_BS_MENU_BTN;
  if (menuArrow) focus.setRight(focus.right() - kMenuPartWidth);
  if (m_bDefault && isEnabled() && !(m_style_flags & SSL_BS_FLAT)) {
    painter.setPen(Qt::black);
    // A one-pixel pen draws one pixel beyond the rectangle's size, so it is shrunk by one: on a
    // button 75 wide the frame runs from 0 to 74.
    painter.drawRect(item.adjusted(0, 0, -1, -1));
  }
  if ((hasFocus() || state == down) && !(m_style_flags & SSL_BS_FLAT) && !IsCheckType() && !m_bMenuOpen) {
    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
    painter.drawRect(focus);
  }
  if (m_bImageListValid && !m_images.empty()) {
    int areaWidth = width() - (menuArrow ? kMenuPartWidth : 0);
    // Bit 1 centres and wins over bit 2, which aligns right; with neither, the picture starts 3
    // pixels from the left. A 16-pixel picture centred on a 75-pixel button without a menu starts
    // at 29. Bits 4 and 8 do the same for the height.
    int x = (m_imageAlign & 1) ? (areaWidth - m_imageSize.width()) / 2
            : (m_imageAlign & 2) ? width() - m_imageSize.width() - 3 - (menuArrow ? kMenuPartWidth : 0)
                                 : 3;
    int y = (m_imageAlign & 4) ? (height() - m_imageSize.height()) / 2
            : (m_imageAlign & 8) ? height() - m_imageSize.height() - 3
                                 : 3;
    if (state == down) ++x, ++y;
    // A state without a picture of its own draws the first, greyed as the system does when disabled.
    bool own = static_cast<size_t>(state) < m_images.size();
    if (state == disabled && !own) painter.setOpacity(0.4);
    painter.drawPixmap(x, y, own ? m_images[state] : m_images.front());
    // Restored so that the text and the arrow are not faded along with the picture.
    painter.setOpacity(1.0);
  }
  int flags = Qt::TextSingleLine | ((m_textAlign & 1) ? Qt::AlignHCenter : (m_textAlign & 2) ? Qt::AlignRight : Qt::AlignLeft) |
              ((m_textAlign & 4) ? Qt::AlignVCenter : (m_textAlign & 8) ? Qt::AlignBottom : Qt::AlignTop);
  if (state == disabled) {
    // The window colour goes down first, one pixel lower and to the right, and the grey text over
    // it, which gives the engraved look of disabled text.
    painter.setPen(ToQColor(GetSysColor(COLOR_WINDOW)));
    painter.drawText(focus.translated(1, 1), flags, text());
    painter.setPen(ToQColor(GetSysColor(COLOR_GRAYTEXT)));
    painter.drawText(focus, flags, text());
  } else {
    painter.setPen(ToQColor(m_colors[state * 2 + 1]));
    painter.drawText(focus, flags, text());
  }
  if (menuArrow) {
    QRect box = drawing.adjusted(2, 2, -2, -2);
    int edge = box.right() - kMenuPartWidth;
    if (!(m_style_flags & SSL_BS_FLAT) || m_bHot) {
      Line(painter, GetSysColor(COLOR_BTNSHADOW), QPoint(edge, box.top()), QPoint(edge, box.bottom()));
      Line(painter, GetSysColor(COLOR_BTNHIGHLIGHT), QPoint(edge + 1, box.top()), QPoint(edge + 1, box.bottom()));
    }
    // The arrow's lowest pixel, in the middle of the menu part. The rows above it widen by a pixel
    // on each side, to 3, 5 and 7 pixels, and form a triangle pointing down.
    QPoint tip(edge + kMenuPartWidth / 2, box.center().y());
    if (state == down) tip += QPoint(1, 1);
    painter.setPen(Qt::black);
    painter.drawPoint(tip);
    painter.setPen(ToQColor(GetSysColor(state == disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT)));
    for (int row = 1; row <= 3; ++row) {
      painter.drawLine(tip.x() - row, tip.y() - row, tip.x() + row, tip.y() - row);
    }
  }
}
