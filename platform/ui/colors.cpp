/*
 * Answers colour and size queries made by Windows-style index from the Qt application's palette
 * and style. GetSysColor looks the index up in kRoles and packs the palette's colour through
 * FromQColor; GetSystemMetrics asks the style. Both cope with there being no QApplication yet.
 */
#include "platform/ui/colors.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyle>

namespace platform::ui {
namespace {

struct ColorRole {
  int index;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

// Searched in order by GetSysColor. Grey text is the one entry taken from the disabled group.
constexpr ColorRole kRoles[] = {
    {COLOR_MENU, QPalette::Active, QPalette::Window},
    {COLOR_WINDOW, QPalette::Active, QPalette::Base},
    {COLOR_MENUTEXT, QPalette::Active, QPalette::WindowText},
    {COLOR_WINDOWTEXT, QPalette::Active, QPalette::Text},
    {COLOR_HIGHLIGHT, QPalette::Active, QPalette::Highlight},
    {COLOR_HIGHLIGHTTEXT, QPalette::Active, QPalette::HighlightedText},
    {COLOR_BTNFACE, QPalette::Active, QPalette::Button},
    {COLOR_BTNSHADOW, QPalette::Active, QPalette::Dark},
    {COLOR_GRAYTEXT, QPalette::Disabled, QPalette::Text},
    {COLOR_BTNTEXT, QPalette::Active, QPalette::ButtonText},
    {COLOR_BTNHIGHLIGHT, QPalette::Active, QPalette::Light},
    {COLOR_INFOTEXT, QPalette::Active, QPalette::ToolTipText},
    {COLOR_INFOBK, QPalette::Active, QPalette::ToolTipBase},
    {COLOR_HOTLIGHT, QPalette::Active, QPalette::Link},
};

}  // namespace

// Half the divisor is added away from zero before the truncating division: 7 * 1 / 2 gives (7 + 1)
// / 2 = 4, and -7 * 1 / 2 gives (-7 - 1) / 2 = -4.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long product = static_cast<long long>(a) * b;
  long long half = (c > 0 ? c : -c) / 2;
  long long rounded = (product >= 0) == (c > 0) ? (product + (c > 0 ? half : -half)) / c
                                                : (product - (c > 0 ? half : -half)) / c;
  return static_cast<int>(rounded);
}

int GetSystemMetrics(int index) {
  if (!QApplication::instance()) return 0;
  QStyle* style = QApplication::style();
  if (index == SM_CXMENUCHECK) return style->pixelMetric(QStyle::PM_IndicatorWidth);
  if (index == SM_CYMENUCHECK) return style->pixelMetric(QStyle::PM_IndicatorHeight);
  if (index == SM_CXSIZE || index == SM_CYSIZE) return style->pixelMetric(QStyle::PM_TitleBarHeight);
  return 0;
}

uint32_t GetSysColor(int index) {
  QPalette palette = QApplication::instance() ? QApplication::palette() : QPalette();
  for (const ColorRole& entry : kRoles) {
    if (entry.index == index) return FromQColor(palette.color(entry.group, entry.role));
  }
  return 0;
}

// Red is the low byte, so 0x000000FF is pure red; the top byte is ignored.
QColor ToQColor(uint32_t colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

uint32_t FromQColor(const QColor& colour) { return RGB(colour.red(), colour.green(), colour.blue()); }

}  // namespace platform::ui
