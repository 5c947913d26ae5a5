/*
 * Builds owner-drawn menus and paints their items. The append methods put an item's pointer into
 * the data field of a menu entry; when the menu is shown, MeasureItem and DrawItem get that data
 * back and turn it into the item again through ItemOf. A sub-menu is copied into the parent's
 * model but stays bound to its own CMenuXP, so it is drawn with its own colours and font. The
 * pending break flags link one append to the next: a side bar sets them and the following item
 * uses them up.
 */
#include "client/popups/MenuXP.h"

#include <QApplication>
#include <QBitmap>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cstring>

#include "platform/ui/colors.h"

using namespace platform::ui;

namespace {

// Shifts of 0, 8 and 16 pick the three colour bytes: 0x00FF8040 with a shift of 8 gives 0x80, or
// 128.
int Channel(uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// The item behind a menu item's data, when the data carries the signature; the signature is read from memory
// first, as data of another origin is no item object at all.
const CMenuXPItem* ItemOf(uintptr_t data) {
  if (!data) return nullptr;
  // The data points at the CMenuXPItem part of an object, so the distance from there to the
  // signature is measured on a real item, once, at the first call that gets this far.
  static const size_t offset = [] {
    CMenuXPSeparator probe;
    return static_cast<size_t>(reinterpret_cast<const char*>(&probe.m_dwMagicNum) -
                               reinterpret_cast<const char*>(static_cast<CMenuXPItem*>(&probe)));
  }();
  uint32_t signature = 0;
  std::memcpy(&signature, reinterpret_cast<const char*>(data) + offset, sizeof signature);
  return signature == CMenuXPItem::kSignature ? reinterpret_cast<const CMenuXPItem*>(data) : nullptr;
}

}  // namespace

CMenuXPItem::~CMenuXPItem() = default;

CMenuXPText::CMenuXPText(uint32_t id, std::u16string text, std::unique_ptr<Image> icon) {
  m_dwID = id;
  m_strText = std::move(text);
  m_hIcon = std::move(icon);
}

// For a side bar m_nSize is the width of the bar, while for other items MeasureItem and DrawItem
// treat it as the icon size.
CMenuXPSideBar::CMenuXPSideBar(int size, std::u16string text, std::unique_ptr<Image> icon, uint32_t id) {
  m_dwID = id;
  m_bSideBar = true;
  m_nSize = size;
  m_strText = std::move(text);
  m_hIcon = std::move(icon);
}

std::vector<uint32_t> GradientColours(uint32_t start, uint32_t end, int colours) {
  // The clamp keeps the result from being empty, which lets DrawSideBar index up to n - 1 without
  // a check.
  int n = std::clamp(colours, 1, 256);
  std::vector<uint32_t> out;
  for (int i = 0; i < n; ++i) {
    int channels[3];
    for (int c = 0; c < 3; ++c) {
      int from = Channel(start, c * 8), to = Channel(end, c * 8);
      // Both ends are hit exactly: from 200 to 100 in three steps gives 200, 150, 100. A single
      // colour is the start colour, and the test avoids dividing by zero.
      channels[c] = from + (n > 1 ? MulDiv(to - from, i, n - 1) : 0);
    }
    out.push_back(RGB(channels[0], channels[1], channels[2]));
  }
  return out;
}

// The m_clr colours are read once here, whereas separators and button frames ask for the system
// colours at each drawing. Both side bar ends begin as the same colour, so the bar is plain until
// one of them is changed.
CMenuXP::CMenuXP()
    : m_clrBackGround(GetSysColor(COLOR_MENU)),
      m_clrSelectedBar(GetSysColor(COLOR_HIGHLIGHT)),
      m_clrText(GetSysColor(COLOR_MENUTEXT)),
      m_clrSelectedText(GetSysColor(COLOR_HIGHLIGHTTEXT)),
      m_clrDisabledText(GetSysColor(COLOR_GRAYTEXT)),
      m_clrSideBarStart(GetSysColor(COLOR_HIGHLIGHT)),
      m_clrSideBarEnd(GetSysColor(COLOR_HIGHLIGHT)),
      m_fontMenu(QApplication::instance() ? QApplication::font("QMenu") : QFont()) {
  BindOwnerDrawnMenu(&m_menu, this);
}

// Items and sub-menus go with the menu; data of another origin in the model is not ours to delete.
CMenuXP::~CMenuXP() {
  // The shown sub-menus live inside m_menu's entries, so they are unbound here while those entries
  // still exist.
  for (const Menu* shown : m_shownPopups) BindOwnerDrawnMenu(shown, nullptr);
  BindOwnerDrawnMenu(&m_menu, nullptr);
}

bool CMenuXP::Append(uint32_t flags, uint32_t id, CMenuXPItem* item, std::unique_ptr<Menu> popup, bool takeBreaks) {
  if (!item) return false;
  MenuItem entry;
  entry.text = item->m_strText;
  entry.command = id;
  // Break bits passed by the caller are dropped, as the pending flags alone decide where a column
  // starts. The owner-drawn bit is added even if the caller left it out, or the entry would not
  // come to MeasureItem and DrawItem.
  entry.flags = (flags & ~(MF_MENUBREAK | MF_MENUBARBREAK)) | kMenuOwnerDraw;
  if (takeBreaks) {
    if (m_bBreak) entry.flags |= kMenuBreak;
    if (m_bBreakBar) entry.flags |= kMenuBarBreak;
    m_bBreak = m_bBreakBar = false;
  }
  if (flags & MF_SEPARATOR) entry.flags |= kMenuSeparator;
  entry.popup = std::move(popup);
  entry.data = reinterpret_cast<uintptr_t>(item);
  // The entry holds a bare pointer, so m_items has to keep the item for as long as the menu can be
  // shown.
  m_items.emplace_back(item);
  m_menu.items().push_back(std::move(entry));
  return true;
}

bool CMenuXP::AddSideBar(CMenuXPSideBar* item) {
  // A plain break is chosen because a bar break in Win32 menus also draws a dividing line between
  // the columns.
  m_bBreak = true;
  m_bBreakBar = false;
  // Appended as a plain separator that leaves the flags set: the next item opens a new column beside the bar.
  return Append(MF_SEPARATOR | MF_OWNERDRAW, item ? item->m_dwID : 0, item, nullptr, false);
}

bool CMenuXP::AppendODMenu(uint32_t flags, CMenuXPItem* item, const ACCEL* accel) {
  if (!item) return false;
  if (accel) {
    std::string keys;
    CBCGKeyHelper(accel).Format(keys);
    // The tab is what DrawMenuText later splits at to right-align the keys. This must come before
    // Append, which copies the text into the entry. Widening char by char holds for ASCII key
    // names.
    if (!keys.empty()) item->m_strText += u"\t" + std::u16string(keys.begin(), keys.end());
  }
  return Append(flags, item->m_dwID, item, nullptr);
}

bool CMenuXP::AppendSeparator() {
  // A pending break is dropped, so the column beside a side bar opens only when the next entry is
  // not a separator.
  m_bBreak = m_bBreakBar = false;
  return Append(MF_SEPARATOR, 0, new CMenuXPSeparator, nullptr);
}

bool CMenuXP::AppendODPopup(uint32_t flags, CMenuXP* popup, CMenuXPItem* item) {
  if (!popup || !item) return false;
  // The copied entries point to items that the sub-menu's object owns, so that object is kept
  // along with this menu. Fill the sub-menu before this call, as entries added to it later do not
  // reach the copy.
  m_popups.emplace_back(popup);
  // The model holds its own copy of the sub-menu, which the sub-menu's object measures and draws when it opens.
  auto shown = std::make_unique<Menu>(popup->m_menu);
  BindOwnerDrawnMenu(shown.get(), popup);
  m_shownPopups.push_back(shown.get());
  return Append(flags | MF_POPUP, item->m_dwID, item, std::move(shown));
}

void CMenuXP::MeasureItem(MEASUREITEMSTRUCT& measure) {
  const CMenuXPItem* item = ItemOf(measure.itemData);
  if (measure.CtlType != ODT_MENU || !item) return;
  if (item->m_bSideBar) {
    measure.itemWidth = item->m_nSize;
    measure.itemHeight = 0;
  } else if (item->m_bSeparator) {
    measure.itemHeight = GetSystemMetrics(SM_CYMENUCHECK) / 2;
    measure.itemWidth = 0;
  } else {
    // Every item is measured bold, so that the default item fits.
    QFont bold = m_fontMenu;
    bold.setWeight(QFont::Bold);
    QSize text =
        QFontMetrics(bold).size(Qt::TextSingleLine | Qt::TextExpandTabs, QString::fromStdU16String(item->m_strText));
    // The 4 leaves a margin of two pixels around the icon. With text of 60 by 15 and an icon size
    // of 16, the height is max(15, 20) = 20 and the width 60 + 4 + 32 + 8 = 104.
    measure.itemHeight = std::max(text.height(), item->m_nSize + 4);
    measure.itemWidth = item->m_bButtonOnly ? measure.itemHeight : text.width() + 4 + 2 * item->m_nSize + 8;
  }
  // Win32 menus widen an owner-drawn item by the check mark's width, so nearly that much is taken
  // off beforehand: with a check width of 13, 104 becomes 92.
  measure.itemWidth -= GetSystemMetrics(SM_CXMENUCHECK) - 1;
}

void CMenuXP::DrawItem(const DRAWITEMSTRUCT& draw) {
  if (draw.CtlType != ODT_MENU || !draw.itemData || !draw.hDC) return;
  const CMenuXPItem* item = ItemOf(draw.itemData);
  if (!item) return;
  QPainter& painter = *draw.hDC;
  if (item->m_bSideBar) {
    QRect bar = draw.rcItem;
    // The bar was measured with height 0, so its vertical extent comes from the clip box instead
    // of the item's own rectangle.
    bar.setTop(draw.clipBox.top());
    bar.setBottom(draw.clipBox.bottom());
    DrawSideBar(painter, bar, item->m_strText);
    return;
  }
  if (item->m_bSeparator) {
    DrawBackGround(painter, draw.rcItem, false, false);
    // A dark line with a light one directly below looks like a groove. An item at top 40 with
    // height 8 gets them at 44 and 45.
    int y = draw.rcItem.top() + draw.rcItem.height() / 2;
    painter.setPen(ToQColor(GetSysColor(COLOR_BTNSHADOW)));
    painter.drawLine(draw.rcItem.left(), y, draw.rcItem.right(), y);
    painter.setPen(ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
    painter.drawLine(draw.rcItem.left(), y + 1, draw.rcItem.right(), y + 1);
    return;
  }
  bool selected = draw.itemState & ODS_SELECTED, disabled = draw.itemState & ODS_GRAYED,
       checked = draw.itemState & ODS_CHECKED;
  DrawBackGround(painter, draw.rcItem, selected, disabled);
  QRect square = item->m_bButtonOnly ? draw.rcItem
                                     : QRect(draw.rcItem.left(), draw.rcItem.top(), draw.rcItem.height(),
                                             draw.rcItem.height());
  if (item->m_hIcon || checked) DrawButton(painter, square, selected, disabled, checked);
  // A row 20 pixels high leaves a 16 pixel square, which matches the m_nSize + 4 in MeasureItem.
  QRect inner = square.adjusted(2, 2, -2, -2);
  // The icon takes precedence over the check mark; a checked item with an icon shows its state
  // through the button's fill and, unless disabled, its sunken frame.
  if (item->m_hIcon) DrawIcon(painter, inner, *item->m_hIcon, disabled);
  else if (checked) DrawCheckMark(painter, inner);
  if (!item->m_bButtonOnly) {
    QRect text = draw.rcItem;
    text.setLeft(text.left() + square.width() + 2);
    text.setRight(text.right() - item->m_nSize);
    DrawTextA(painter, text, item->m_strText, selected, disabled, draw.itemState & ODS_DEFAULT);
  }
}

void CMenuXP::DrawBackGround(QPainter& painter, const QRect& rect, bool selected, bool) {
  painter.fillRect(rect, ToQColor(selected ? m_clrSelectedBar : m_clrBackGround));
}

void CMenuXP::DrawButton(QPainter& painter, const QRect& rect, bool selected, bool disabled, bool checked) {
  // On a selected item this paints the square back to the menu colour, so the selection bar seems
  // to start beside the icon.
  painter.fillRect(rect, ToQColor(checked && !selected ? GetSysColor(COLOR_BTNHIGHLIGHT) : m_clrBackGround));
  if (disabled || !(selected || checked)) return;
  // Sunken when checked, raised otherwise.
  uint32_t shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  uint32_t topLeft = checked ? shadow : light, bottomRight = checked ? light : shadow;
  QRect r = rect.adjusted(0, 0, -1, -1);
  painter.setPen(ToQColor(topLeft));
  painter.drawLine(r.topLeft(), r.topRight());
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.setPen(ToQColor(bottomRight));
  painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.drawLine(r.topRight(), r.bottomRight());
}

void CMenuXP::DrawIcon(QPainter& painter, const QRect& rect, const Image& icon, bool disabled) {
  // The icon is stretched to the square without keeping its proportions.
  QImage scaled = icon.image().scaled(rect.size());
  if (!disabled) {
    painter.drawImage(rect.topLeft(), scaled);
    return;
  }
  // Embossed: where the icon is dark, first a light copy one pixel down and right, then a shadow in place.
  QImage mask(scaled.size(), QImage::Format_ARGB32);
  mask.fill(Qt::transparent);
  for (int y = 0; y < scaled.height(); ++y) {
    for (int x = 0; x < scaled.width(); ++x) {
      QColor c = scaled.pixelColor(x, y);
      // Opaque dark blue (0, 0, 128) has a grey value of 20 and stays in the mask; yellow (255,
      // 255, 0) has 215 and drops out.
      if (c.alpha() > 127 && qGray(c.rgb()) < 128) mask.setPixelColor(x, y, Qt::black);
    }
  }
  auto Tinted = [&](uint32_t colour) {
    QImage tinted = mask;
    QPainter tint(&tinted);
    // SourceIn keeps the mask's transparency, so the fill colours just the marked pixels.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(tinted.rect(), ToQColor(colour));
    return tinted;
  };
  painter.drawImage(rect.topLeft() + QPoint(1, 1), Tinted(GetSysColor(COLOR_BTNHIGHLIGHT)));
  painter.drawImage(rect.topLeft(), Tinted(GetSysColor(COLOR_BTNSHADOW)));
}

void CMenuXP::DrawCheckMark(QPainter& painter, const QRect& rect) {
  painter.setPen(QPen(Qt::black, 1));
  // Centres an 8 by 8 box. The three passes, each a pixel lower, thicken the stroke and together
  // reach from y to y + 7.
  int x = rect.left() + (rect.width() - 8) / 2, y = rect.top() + (rect.height() - 8) / 2;
  for (int i = 0; i < 3; ++i) {
    const QPoint points[] = {{x, y + 3 + i}, {x + 2, y + 5 + i}, {x + 7, y + i}};
    painter.drawPolyline(points, 3);
  }
}

void CMenuXP::DrawTextA(QPainter& painter, const QRect& rect, const std::u16string& text, bool selected,
                        bool disabled, bool bold) {
  QFont font = m_fontMenu;
  if (bold) font.setWeight(QFont::Bold);
  painter.setFont(font);
  // The offset copy under the grey text gives the embossed look; on the selection bar it is left
  // out.
  if (disabled && !selected) DrawMenuText(painter, rect.translated(1, 1), text, m_clrSelectedText);
  if (disabled) DrawMenuText(painter, rect, text, m_clrDisabledText);
  else DrawMenuText(painter, rect, text, selected ? m_clrSelectedText : m_clrText);
}

void CMenuXP::DrawMenuText(QPainter& painter, const QRect& rect, const std::u16string& text, uint32_t colour) {
  painter.setPen(ToQColor(colour));
  size_t tab = text.find(u'\t');
  std::u16string left = text.substr(0, tab);
  painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdU16String(left));
  // "Open\tCtrl+O" draws "Open" at the left and "Ctrl+O" at the right edge. Without a tab the
  // whole text is the left part.
  if (tab != std::u16string::npos && tab > 0) {
    painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     QString::fromStdU16String(text.substr(tab + 1)));
  }
}

void CMenuXP::DrawSideBar(QPainter& painter, const QRect& area, const std::u16string& text) {
  QRect rect = area.adjusted(0, 0, 3, 0);
  std::vector<uint32_t> colours = GradientColours(m_clrSideBarStart, m_clrSideBarEnd, 256);
  int n = static_cast<int>(colours.size());
  // Rows from the bottom up: the start colour at the bottom.
  for (int row = 0; row < rect.height(); ++row) {
    // MulDiv rounds to nearest, so the top rows of a tall bar can reach n: with 256 colours and
    // height 1000, row 999 gives 256, which is cut to 255.
    int index = std::min(n - 1, MulDiv(n, row, std::max(1, rect.height())));
    painter.setPen(ToQColor(colours[static_cast<size_t>(index)]));
    int y = rect.bottom() - row;
    painter.drawLine(rect.left(), y, rect.right(), y);
  }
  QFont font("Arial");
  font.setPixelSize(13);
  font.setWeight(QFont::Bold);
  painter.save();
  painter.setFont(font);
  painter.setPen(Qt::white);
  // The origin becomes the start of the baseline. Once turned, the letters' tops face left, so the
  // ascent is added to keep them two pixels inside the edge. Restoring the painter afterwards
  // keeps the rotation away from the items drawn next.
  painter.translate(rect.left() + 2 + QFontMetrics(font).ascent(), rect.bottom() - 4);
  painter.rotate(-90);  // reads upwards
  painter.drawText(0, 0, QString::fromStdU16String(text));
  painter.restore();
}
