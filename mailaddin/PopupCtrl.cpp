/*
 * Draws the dial history or the found contacts as rows of a pop-up window. Create makes the
 * window, loads the pictures and measures the line height; ShowDropDown then gives the window its
 * place and size or takes them away. A repaint runs from the widget's paintEvent through kMsgPaint
 * to WindowProc and on to OnPaint, which chooses the row painter by the view mode. Redraw repaints
 * synchronously, so OnPaint can run inside a caller that already holds m_cs; the mutex is
 * recursive for that reason.
 */
#include "mailaddin/PopupCtrl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include <strings.h>

#include <algorithm>
#include <stdexcept>

#include "addincommon/AddinLog.h"
#include "addincommon/RowPictures.h"
#include "addincommon/ToolbarResources.h"
#include "platform/ui/colors.h"
#include "platform/ui/edit_window.h"
#include "platform/ui/popup.h"

namespace mailaddin {

namespace ui = platform::ui;

namespace {

constexpr const char16_t* kWindowClass = u"XKUPopupCtrl";
constexpr const char* kMeasuredText = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMinLineHeight = 16;

// The rows' pictures of the add-in's own: its presence states and the mail client's contacts.
enum AddinRowPicture : uint32_t {
  IDI_PRESENCE_AWAY = 263,
  IDI_PRESENCE_UNAVAILABLE = 264,
  IDB_SOURCE_OUTLOOK = 264, IDB_SOURCE_OUTLOOK_MASK = 300,
};
// Icons and bitmaps have numbers of their own (264 is both): a bitmap's key in the list is set apart by this bit.
constexpr uint32_t kBitmapKey = 0x10000;

// The border, the scroll bar and the rows; its painting is the control's WM_PAINT.
class PopupWidget : public QWidget {
 public:
  explicit PopupWidget(CPopupCtrl* owner) : owner_(owner) {
    // Tells Qt not to erase the background, so OnPaint has to fill the whole area, including rows
    // without an entry.
    setAttribute(Qt::WA_OpaquePaintEvent);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setRange(0, 100);  // a scroll bar of the window's own starts with this range
  }
  QScrollBar* bar() const { return bar_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    owner_->SendMessage(kMsgPaint, reinterpret_cast<WPARAM>(&painter));
    // The border is drawn after the rows, which would otherwise paint over it. The rectangle is
    // one pixel smaller each way because drawRect puts its right and bottom lines at x + width and
    // y + height.
    painter.setPen(ui::ToQColor(ui::GetSysColor(ui::COLOR_WINDOWTEXT)));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  void resizeEvent(QResizeEvent*) override {
    int width = bar_->sizeHint().width();
    // Keeps the bar inside the border: in a 520 by 200 window a bar 16 wide sits at x 503 and is
    // 198 high. The closed window measures 0 by 0, hence the lower bound of 0.
    bar_->setGeometry(std::max(0, this->width() - width - 1), 1, width, std::max(0, height() - 2));
  }

 private:
  CPopupCtrl* owner_;
  QScrollBar* bar_;
};

QColor Colour(uint32_t value) { return ui::ToQColor(value); }

}  // namespace

// The availability text comes before the source: "away" gives the away picture even for source 3.
// The source matters only when the text is none of the four.
uint32_t CPopupCtrl::PresenceIcon(const std::string& availability, int dataSource) {
  const char* text = availability.c_str();
  if (strcasecmp(text, "AVAILABLE") == 0) return IDI_PRESENCE_AVAILABLE;
  if (strcasecmp(text, "BUSY") == 0) return IDI_PRESENCE_BUSY;
  if (strcasecmp(text, "AWAY") == 0) return IDI_PRESENCE_AWAY;
  if (strcasecmp(text, "UNAVAILABLE") == 0) return IDI_PRESENCE_UNAVAILABLE;
  // The mail client's own contacts have no presence to show.
  return dataSource == 3 ? 0u : static_cast<uint32_t>(IDI_PRESENCE_UNKNOWN);
}

// Returns the plain resource number; the image list holds bitmaps under that number with
// kBitmapKey added. 0 means that no picture is drawn.
uint32_t CPopupCtrl::DataSourcePicture(int dataSource) {
  switch (dataSource) {
    case 1: return IDB_SOURCE_CORPORATE;
    case 2: return IDB_SOURCE_PERSONAL;
    case 3: return IDB_SOURCE_OUTLOOK;
    default: return 0;
  }
}

uint32_t CPopupCtrl::DirectionIcon(int direction) {
  switch (direction) {
    case 0: return IDI_HISTORY_MISSED;
    case 1: return IDI_HISTORY_IN;
    case 2: return IDI_HISTORY_OUT;
    default: return 0;
  }
}

CPopupCtrl::CPopupCtrl() = default;

// The widget calls back through its owner pointer, so it is destroyed while the lists and pictures
// still exist.
CPopupCtrl::~CPopupCtrl() { Destroy(); }

void CPopupCtrl::BuildImageList() {
  m_images = std::make_unique<RowPictureList>();
  const uint32_t icons[] = {IDI_HISTORY_IN, IDI_HISTORY_OUT, IDI_HISTORY_MISSED, IDI_PRESENCE_AVAILABLE,
                            IDI_PRESENCE_BUSY, IDI_PRESENCE_AWAY, IDI_PRESENCE_UNAVAILABLE, IDI_PRESENCE_UNKNOWN};
  for (uint32_t id : icons) m_images->AddIcon(id);
  m_images->AddBitmap(IDB_SOURCE_CORPORATE, IDB_SOURCE_CORPORATE_MASK, IDB_SOURCE_CORPORATE | kBitmapKey);
  m_images->AddBitmap(IDB_SOURCE_PERSONAL, IDB_SOURCE_PERSONAL_MASK, IDB_SOURCE_PERSONAL | kBitmapKey);
  // This bitmap is stored under 264 + 65536 = 65800, while the unavailable icon keeps 264.
  m_images->AddBitmap(IDB_SOURCE_OUTLOOK, IDB_SOURCE_OUTLOOK_MASK, IDB_SOURCE_OUTLOOK | kBitmapKey);
}

// Bitmaps are found only with kBitmapKey in the number. Before Create there is no list and the
// answer is -1.
int CPopupCtrl::ImageIndex(uint32_t resource) const { return m_images ? m_images->Index(resource) : -1; }

bool CPopupCtrl::Create(HWND parent, int listWidth, int listHeight, const QFont& font) {
  // A second call is refused while the window exists, and Qt allows no widgets without a
  // QApplication.
  if (GetHandle() || !QApplication::instance()) return false;
  auto* widget = new PopupWidget(this);
  ui::MakeToolPopup(widget, ui::WidgetOf(parent), true);
  widget->setGeometry(0, 0, 0, 0);
  if (!Attach(widget)) return false;
  ui::SetClassName(GetHandle(), kWindowClass);
  BuildImageList();
  m_nListWidth = listWidth;
  m_nListHeight = listHeight;
  m_font = font;
  QFontMetrics metrics(font);
  // A text height of 13 gives 14 and is raised to 16; a height of 19 gives 20. The result is never
  // 0, so OnPaint can divide by it.
  m_nLineHeight = std::max(kMinLineHeight, metrics.size(Qt::TextSingleLine, kMeasuredText).height() + 1);
  m_nHighlighted = ItemCount() / 2;
  LogDebug("close dropdown by CPopupCtrl::Create");
  ShowDropDown(false);
  return true;
}

// Depends on the view mode, so the same row number means another entry after a change of view.
int CPopupCtrl::ItemCount() const {
  return static_cast<int>(m_nViewMode == kViewLog ? m_dsDialedNumbers.Entries().size() : m_Contacts.size());
}

void CPopupCtrl::ShowDropDown(bool open) {
  LogDebug("ShowDropDown %s", open ? "true" : "false");
  // Opening starts again at the first row; the highlighted row stays as it was.
  if (open) m_nFirstVisible = 0;
  m_bDroppedDown = open;
  if (QWidget* widget = GetWidget()) {
    // Closed, the window has no size: it is out of sight.
    if (open) {
      widget->setGeometry(m_x, m_y, m_nListWidth, m_nListHeight);
      widget->show();
    } else {
      widget->hide();
      widget->setGeometry(0, 0, 0, 0);
    }
  }
  Redraw();
}

// Only stores the place: an open list moves at the next ShowDropDown(true).
void CPopupCtrl::SetPosition(int32_t x, int32_t y) {
  m_x = static_cast<int16_t>(x);
  m_y = static_cast<int16_t>(y);
}

void CPopupCtrl::SetViewMode(int mode) {
  LogDebug("SetViewMode - %s", mode != kViewContact ? "Log" : "Contact");
  // Nothing is repainted here; the new view shows at the next redraw.
  m_nViewMode = mode;
}

void CPopupCtrl::Clear(bool redraw) {
  m_dsDialedNumbers.Clear();
  // In the contact view the first row and the highlight belong to the contacts, which stay, so
  // they are left alone.
  if (m_nViewMode != kViewLog) return;
  m_nFirstVisible = 0;
  // No row has index -1, so nothing is highlighted.
  m_nHighlighted = -1;
  if (redraw) {
    std::lock_guard guard(m_cs);
    Redraw();
  }
}

void CPopupCtrl::AddContact(const ContactInfo& contact) {
  {
    std::lock_guard guard(m_cs);
    m_Contacts.push_back(contact);
    // The new entry changes the row count, and with it the place of the highlighted row on the
    // bar.
    RepositionScrollBar(m_nHighlighted);
  }
  Redraw();
}

void CPopupCtrl::RepositionScrollBar(int row) {
  LogDebug("RepositionScrollBar");
  auto* widget = dynamic_cast<PopupWidget*>(GetWidget());
  if (!widget) return;
  const int maximum = widget->bar()->maximum();
  const int count = ItemCount();
  // An empty view would make the next line divide by zero.
  if (count == 0) return;
  // With a maximum of 100 and five rows, row 2 gives 2 * 100 / 5 = 40, and the last row goes to
  // 100 instead of 80. Row -1 gives a negative value, which the scroll bar limits to its minimum.
  widget->bar()->setValue(row < count - 1 ? row * maximum / count : maximum);
  widget->bar()->update();
}

void CPopupCtrl::Redraw() {
  // Counts requests, including those for a hidden window, where nothing is painted.
  ++m_nRedraws;
  if (QWidget* widget = GetWidget(); widget && widget->isVisible()) widget->repaint();
}

intptr_t CPopupCtrl::WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message != kMsgPaint) return MessageWindow::WindowProc(message, wparam, lparam);
  if (auto* painter = reinterpret_cast<QPainter*>(wparam)) {
    OnPaint(*painter);
  } else if (QWidget* widget = GetWidget()) {
    // A message without a painter only asks for a repaint; paintEvent then sends the message again
    // with one.
    widget->repaint();
  }
  return 0;
}

void CPopupCtrl::DrawImage(QPainter& painter, uint32_t resource, int x, int y) const {
  const ui::Image* picture = m_images ? m_images->Picture(resource) : nullptr;
  // A resource without a picture is skipped, and the rest of the row is still painted.
  if (picture) painter.drawImage(x, y, picture->image());
}

void CPopupCtrl::OnPaint(QPainter& painter) {
  std::lock_guard guard(m_cs);
  painter.setFont(m_font);
  // The last row is included to cover a partly visible line: 200 / 16 = 12, so 13 rows are filled
  // from the top, 208 pixels in all.
  const int last = m_nFirstVisible + m_nListHeight / m_nLineHeight;
  const int count = ItemCount();
  for (int index = m_nFirstVisible; index <= last; ++index) {
    const QRect row(0, (index - m_nFirstVisible) * m_nLineHeight, m_nListWidth, m_nLineHeight);
    const bool highlighted = index == m_nHighlighted;
    painter.fillRect(row, Colour(ui::GetSysColor(highlighted ? ui::COLOR_HIGHLIGHT : ui::COLOR_WINDOW)));
    painter.setPen(Colour(ui::GetSysColor(highlighted ? ui::COLOR_HIGHLIGHTTEXT : ui::COLOR_BTNTEXT)));
    // The row is already filled at this point, which wipes what stood there before; the loop goes
    // on so that the rows below are filled too.
    if (index >= count) continue;
    if (m_nViewMode == kViewLog) {
      try {
        PaintLogRow(painter, row, index, highlighted);
      } catch (const std::out_of_range&) {
        LogFatal("exception - dsDialedNumbers size may have changed");
        return;
      }
    } else {
      PaintContactRow(painter, row, index, highlighted);
    }
  }
}

void CPopupCtrl::PaintLogRow(QPainter& painter, const QRect& row, int index, bool highlighted) {
  const DialedNumber& entry = m_dsDialedNumbers.Entries().at(static_cast<size_t>(index));
  const QPen rowPen = painter.pen();
  auto text = [&](int offset, const std::string& value, uint32_t colour) {
    // Colour 0 stands for the row's own pen. A highlighted row uses that pen for all its columns,
    // so the text stays readable on the highlight.
    painter.setPen(highlighted || colour == 0 ? rowPen : QPen(Colour(colour)));
    // The rectangle reaches to the row's right edge, so a long text runs on into the next column
    // instead of being cut at its start.
    painter.drawText(QRect(row.left() + offset, row.top(), row.width() - offset, row.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(value));
  };
  if (uint32_t icon = DirectionIcon(entry.direction)) DrawImage(painter, icon, row.left(), row.top());
  text(18, entry.number, 0);
  text(118, entry.name, ui::RGB(71, 135, 54));
  text(238, entry.company, ui::RGB(236, 176, 8));
  text(343, entry.timeText, ui::RGB(8, 46, 236));
  painter.setPen(rowPen);
}

void CPopupCtrl::PaintContactRow(QPainter& painter, const QRect& row, int index, bool highlighted) {
  const ContactInfo& contact = m_Contacts.at(static_cast<size_t>(index));
  if (uint32_t icon = PresenceIcon(contact.availability, contact.dataSource)) {
    DrawImage(painter, icon, row.left(), row.top());
  }
  if (uint32_t picture = DataSourcePicture(contact.dataSource)) {
    // Without kBitmapKey the number 264 would fetch the unavailable icon instead of the contact
    // source's bitmap.
    DrawImage(painter, picture | kBitmapKey, row.left() + 17, row.top());
  }
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  // In a list 520 wide the name has 260 - 34 = 226 pixels, and the company starts at 260.
  painter.drawText(QRect(row.left() + 34, row.top(), m_nListWidth / 2 - 34, row.height()), flags,
                   QString::fromStdString(contact.displayName));
  const QPen rowPen = painter.pen();
  if (!highlighted) painter.setPen(Colour(ui::RGB(71, 173, 54)));
  painter.drawText(QRect(row.left() + m_nListWidth / 2, row.top(), m_nListWidth / 2, row.height()), flags,
                   QString::fromStdString(contact.company));
  painter.setPen(rowPen);
}

}  // namespace mailaddin
