// The system colours as the client's drawing code names them, each taken from a role of the application's
// palette (values are 0x00BBGGRR as the drawing code compares them), and the few system sizes it needs.
#pragma once

#include <cstdint>

class QColor;

namespace platform::ui {

constexpr int COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8, COLOR_HIGHLIGHT = 13,
              COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17,
              COLOR_BTNTEXT = 18, COLOR_BTNHIGHLIGHT = 20, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24,
              COLOR_HOTLIGHT = 26;

constexpr uint32_t RGB(int r, int g, int b) {
  return static_cast<uint32_t>(r & 0xFF) | (static_cast<uint32_t>(g & 0xFF) << 8) |
         (static_cast<uint32_t>(b & 0xFF) << 16);
}

// a * b / c rounded half away from zero, in 64 bits; -1 when c is 0.
int MulDiv(int a, int b, int c);

// Sizes of the system the drawing code asks for: the check mark of menus (from the style's indicator).
constexpr int SM_CXMENUCHECK = 71, SM_CYMENUCHECK = 72;
// The size of a caption button (the title bar's height, both ways).
constexpr int SM_CXSIZE = 30, SM_CYSIZE = 31;
int GetSystemMetrics(int index);

// The colour of the index; black for an index the table does not hold.
uint32_t GetSysColor(int index);
QColor ToQColor(uint32_t colour);
uint32_t FromQColor(const QColor& colour);

}  // namespace platform::ui
