/*
 * Paints its caption as a link and leads mouse clicks and the Enter key to the virtual OnClicked.
 * The base version hands prefix and address to the shell and, if that fails, sends the parent the
 * registered message; the wide class goes straight to the parent. Create has to come first for the
 * parent to be told, since it stores the parent and the id that the message carries.
 */
#include "client/popups/URLLinkButton.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include "platform/loop/registered_message.h"
#include "platform/ui/colors.h"
#include "platform/ui/shell.h"

using namespace platform::ui;

namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }
QString Text(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
// QString holds 16-bit units, so its buffer can be read as char16_t. The length is passed along,
// so the copy does not stop at an embedded null.
std::u16string Wide(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// A wait cursor for as long as a click runs.
struct WaitCursor {
  // Qt keeps override cursors on a stack, so every set needs its restore; the destructor does it
  // on each way out of the scope.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The system colours are read once here, so a later change of the desktop's colours does not reach
// an existing button.
CURLLinkButton::CURLLinkButton(bool underline)
    : m_regular(GetSysColor(COLOR_HIGHLIGHT)),
      m_hover(GetSysColor(COLOR_HOTLIGHT)),
      m_visited(RGB(128, 0, 128)),
      m_disabled(GetSysColor(COLOR_GRAYTEXT)),
      m_background(GetSysColor(COLOR_INFOBK)),
      m_underline(underline),
      m_tipText(GetSysColor(COLOR_INFOTEXT)),
      m_tipBack(GetSysColor(COLOR_INFOBK)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // The call goes through the virtual OnClicked, so the wide class's own version runs as well.
  connect(this, &QAbstractButton::clicked, [this] { OnClicked(); });
}

CURLLinkButton::~CURLLinkButton() = default;

// Registering the same name yields the same number, so a parent has to compare with this value and
// not with a constant.
uint32_t CURLLinkButton::LinkClickedMessage() {
  static const uint32_t message = platform::RegisterWindowMessage("WM_LINK_CLICKED");
  return message;
}

bool CURLLinkButton::Create(const std::u16string& caption, const QRect& rect, MessageWindow* parent, uint32_t id) {
  QWidget* window = parent ? parent->GetWidget() : nullptr;
  if (!window) return false;
  m_parent = parent;
  m_id = id;
  setParent(window);
  setText(Text(caption));
  setGeometry(rect);
  // Changing its parent hides a Qt widget, so it has to be shown explicitly.
  show();
  return true;
}

void CURLLinkButton::SetDisplayText(const std::u16string& text) {
  setText(Text(text));
  SizeToContent();
}

void CURLLinkButton::SizeToContent() {
  // Before the first painting there is no link font yet and the widget's own font is measured, so
  // the result can differ from a later call.
  QFontMetrics metrics(m_linkFont ? *m_linkFont : font());
  QSize size = metrics.size(Qt::TextSingleLine, text());
  // A text measured as 100 by 16 pixels gives a button of 85 by 15.
  resize(size.width() - 15, size.height() - 1);  // the sizes the client's layouts were made for
}

std::u16string CURLLinkButton::GetDefaultTipText() const {
  // Without an address the caption stands in for it: prefix "tel:" and caption "100" give
  // "tel:100". OnClicked builds its target in the same way.
  std::string target = m_url.empty() ? Utf8(text()) : m_url;
  return Wide(QString::fromStdString(m_prefix + target));
}

// An empty text is replaced by the default as it is now; a later SetURL or SetURLPrefix does not
// change the tip.
void CURLLinkButton::SetToolTipText(const std::u16string& text) { setToolTip(Text(text.empty() ? GetDefaultTipText() : text)); }

void CURLLinkButton::SetToolTipTextColor(uint32_t colour) { SetToolTipColor(colour, m_tipBack); }
void CURLLinkButton::SetToolTipBkColor(uint32_t colour) { SetToolTipColor(m_tipText, colour); }

void CURLLinkButton::SetToolTipColor(uint32_t text, uint32_t background) {
  m_tipText = text;
  m_tipBack = background;
  ApplyTipColours();
}

// The tip takes the colours of the style of the widget it is shown for.
void CURLLinkButton::ApplyTipColours() {
  // This replaces the widget's whole style sheet, so other rules set on the button are lost.
  setStyleSheet(QString("QToolTip { color: %1; background-color: %2; }")
                    .arg(ToQColor(m_tipText).name(), ToQColor(m_tipBack).name()));
}

void CURLLinkButton::SetLinkColor(uint32_t regular, uint32_t hover, uint32_t visited) {
  m_regular = regular;
  m_hover = hover;
  m_visited = visited;
}

void CURLLinkButton::TellParent() {
  if (m_parent) m_parent->SendMessage(LinkClickedMessage(), m_id, 0);
}

void CURLLinkButton::OnClicked() {
  // Needed because the owner and the Enter key call this directly, past Qt's own check for a
  // disabled button.
  if (!isEnabled()) return;
  {
    WaitCursor wait;
    std::string target = m_prefix + (m_url.empty() ? Utf8(text()) : m_url);
    // Only web and mail links are opened; a caption of blanks (the call balloon's buttons) is not one, so the
    // parent hears of the click at once.
    intptr_t result = platform::ui::ShellExecute(m_parent ? m_parent->GetHandle() : HWND{}, "open", target.c_str(),
                                                 nullptr, nullptr, 0);
    // As with the Windows call of this name, a result above 32 means success. The parent's handler
    // runs inside the scope, so the wait cursor stays until it returns.
    if (result <= 32) TellParent();
  }
  // Members are written after the parent has been told, so its handler must not delete the button
  // directly.
  m_bVisited = false;
  m_bHover = true;
}

void CURLLinkButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Later calls of SetUnderline or setFont no longer affect this font.
  if (!m_linkFont) {
    // The first drawing fixes the font.
    m_linkFont = std::make_unique<QFont>(font());
    m_linkFont->setUnderline(m_underline);
    m_linkFont->setWeight(m_underline ? QFont::DemiBold : QFont::Normal);
  }
  painter.fillRect(rect(), ToQColor(m_background));
  uint32_t colour = m_regular;
  if (!isEnabled()) {
    colour = m_disabled;
  } else {
    if (m_bHover) painter.setFont(*m_linkFont);
    colour = m_bHover ? m_hover : m_bVisited ? m_visited : m_regular;
  }
  painter.setPen(ToQColor(colour));
  painter.drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text());
  if (hasFocus()) {
    QPen dotted(ToQColor(GetSysColor(COLOR_BTNTEXT)), 1, Qt::DotLine);
    painter.setPen(dotted);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle's width and height: for an 80 by 20
    // button, 79 by 19 keeps the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void CURLLinkButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    m_keyDown = true;
    event->accept();
    return;
  }
  m_keyDown = false;
  QAbstractButton::keyPressEvent(event);
}

void CURLLinkButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    event->accept();
    return;
  }
  // The press must have been seen here too; otherwise an Enter that was pressed in another window
  // and released over this button would click it. The flag is cleared before the click, as the
  // handler may run for long.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_keyDown) {
    m_keyDown = false;
    event->accept();
    OnClicked();
    return;
  }
  m_keyDown = false;
  QAbstractButton::keyReleaseEvent(event);
}

void CURLLinkButton::enterEvent(QEnterEvent*) {
  m_bTracking = true;
  m_bHover = true;
}

void CURLLinkButton::leaveEvent(QEvent*) {
  m_bTracking = false;
  m_bHover = true;
}

void CURLLinkButtonW::SetDisplayText(const char16_t* text) {
  // Null keeps the earlier text, which Localize sets again without resizing the button.
  if (!text) return;
  m_displayText = text;
  CURLLinkButton::SetDisplayText(m_displayText);
}

void CURLLinkButtonW::Localize() {
  setText(Text(m_displayText));
  update();
}

void CURLLinkButtonW::OnClicked() {
  if (!isEnabled()) return;
  {
    WaitCursor wait;
    TellParent();
  }
  m_bVisited = false;
  m_bHover = true;
}
