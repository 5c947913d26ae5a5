// The controls of dialogs by kind, as the client's dialogs drive them: edits (limit, caret, the styles of the
// resource scripts), drop lists, list views in report form, and the text of the CLIPBOARD. Each function takes
// the control's widget (ControlOf) and does nothing, or answers as for none, when it is not of that kind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/combo_styles.h"

class QPainter;
class QRect;
class QWidget;

namespace platform::ui {

// Styles of ControlTemplate::style, by kind.
constexpr uint32_t kSsRight = 0x0002;          // statics: right-aligned text
constexpr uint32_t kEsRight = 0x0002;          // edits: right-aligned text
constexpr uint32_t kEsMultiLine = 0x0004;
constexpr uint32_t kEsPassword = 0x0020;
constexpr uint32_t kEsReadOnly = 0x0800;
constexpr uint32_t kEsNumber = 0x2000;         // only digits can be typed
constexpr uint32_t kCbsOwnerDrawFixed = 0x0010;  // combos: the owner draws the rows, all of one height
constexpr uint32_t kCbsSort = 0x0100;          // drop lists: entries kept in order
constexpr uint32_t kCbsUpperCase = 0x2000;     // combos: typed letters become capitals
constexpr uint32_t kCbsTypeMask = 0x0003;
constexpr uint32_t kTcsBottom = 0x0002;        // tab controls: the strip below

// Edit notifications beside kEnChange, kEnSetFocus and kEnKillFocus: typing refused at the limit.
constexpr uint32_t kEnMaxText = 0x0501;
// Combo notifications. kCbnSelChange: the user chose another entry (never for a choice made by code);
// kCbnEditChange: the user changed the edit field's text (never for a text set by code); kCbnDropDown and
// kCbnCloseUp: the list opens and closes.
constexpr uint32_t kCbnSelChange = 1;
constexpr uint32_t kCbnSetFocus = 3;
constexpr uint32_t kCbnKillFocus = 4;
constexpr uint32_t kCbnEditChange = 5;
constexpr uint32_t kCbnDropDown = 7;
constexpr uint32_t kCbnCloseUp = 8;

// A control's notifications taken before its dialog hears them (the control's own handling of what it
// reports): reflect gets each code and the dialog gets none; an empty function gives them back to the dialog.
void ReflectNotifications(QWidget* control, std::function<void(uint32_t code)> reflect);

// Any control's text: edits, statics, buttons, check boxes, group boxes.
std::u16string GetControlText(QWidget* control);
void SetControlText(QWidget* control, const std::u16string& text);  // an edit sends EN_CHANGE

// Edits. The limit counts characters; 0 gives the largest.
void SetEditLimit(QWidget* edit, int characters);
int GetEditLimit(QWidget* edit);
// The selection as character positions, start <= end (both the caret when nothing is selected); -1, -1 for
// no edit. SetEditSel with end -1 (or past the text) selects to the end; start == end places the caret.
void GetEditSel(QWidget* edit, int& start, int& end);
void SetEditSel(QWidget* edit, int start, int end);

// Drop lists. Indexes count from 0; -1 is none.
int ComboAddString(QWidget* combo, const std::u16string& text);  // the index it went to
void ComboResetContent(QWidget* combo);
int ComboGetCount(QWidget* combo);
int ComboGetCurSel(QWidget* combo);
bool ComboSetCurSel(QWidget* combo, int index);  // -1 clears; false for an index out of range
std::u16string ComboGetText(QWidget* combo, int index);
bool ComboSetText(QWidget* combo, int index, const std::u16string& text);
int ComboFindStringExact(QWidget* combo, const std::u16string& text);  // first match, case-blind
bool ComboSetItemData(QWidget* combo, int index, uintptr_t data);
uintptr_t ComboGetItemData(QWidget* combo, int index);

// Combos with an edit field (kCbsDropDown). The edit field's widget, for its text and caret (GetEditSel,
// SetEditSel); null for a drop list.
QWidget* ComboEdit(QWidget* combo);
// The list's width when it is open: at least the combo's own.
void ComboSetDroppedWidth(QWidget* combo, int pixels);
int ComboGetDroppedWidth(QWidget* combo);
// The height of the rows in pixels.
int ComboGetItemHeight(QWidget* combo);
void ComboSetItemHeight(QWidget* combo, int pixels);
// The extended user interface: the down arrow opens the list and F4 does nothing.
void ComboSetExtendedUI(QWidget* combo, bool extended);
bool ComboGetExtendedUI(QWidget* combo);
bool ComboGetDroppedState(QWidget* combo);
void ComboShowDropDown(QWidget* combo, bool show);
// Style bits a live combo takes: kCbsUpperCase.
void ComboSetStyle(QWidget* combo, uint32_t style);
uint32_t ComboGetStyle(QWidget* combo);
// The open list, for pictures of it; null while it is closed.
QWidget* ComboDroppedList(QWidget* combo);

// Owner-drawn rows: the owner paints each row of the list into the painter within rect.
constexpr uint32_t kOdaDrawEntire = 0x0001;
constexpr uint32_t kOdaSelect = 0x0002;
constexpr uint32_t kOdsSelected = 0x0001;
constexpr uint32_t kOdsFocus = 0x0010;
struct DrawItemData {
  QPainter* painter = nullptr;
  int itemId = -1;  // the row
  uint32_t itemAction = 0;
  uint32_t itemState = 0;
  const QRect* rect = nullptr;
};
// With kCbsOwnerDrawFixed the rows are drawn by draw (none: as plain texts).
void ComboSetDrawItem(QWidget* combo, std::function<void(const DrawItemData& item)> draw);

// List views in report form: rows of columns, each row with a check box (with kLvsExCheckBoxes) and item data.
constexpr uint32_t kLvsExHeaderDragDrop = 0x0010;
constexpr uint32_t kLvsExCheckBoxes = 0x0004;
constexpr uint32_t kLvsExFullRowSelect = 0x0020;
constexpr uint32_t kLvcfmtLeft = 0, kLvcfmtRight = 1, kLvcfmtCenter = 2;
void ListSetExtendedStyle(QWidget* list, uint32_t style);
uint32_t ListGetExtendedStyle(QWidget* list);
int ListInsertColumn(QWidget* list, int column, const std::u16string& title, uint32_t format, int width);
int ListGetColumnCount(QWidget* list);
int ListGetColumnWidth(QWidget* list, int column);
int ListInsertItem(QWidget* list, int row, const std::u16string& text);  // row past the end appends
bool ListSetItemText(QWidget* list, int row, int column, const std::u16string& text);
std::u16string ListGetItemText(QWidget* list, int row, int column);
bool ListDeleteItem(QWidget* list, int row);
void ListDeleteAllItems(QWidget* list);
int ListGetItemCount(QWidget* list);
bool ListSetItemData(QWidget* list, int row, uintptr_t data);
uintptr_t ListGetItemData(QWidget* list, int row);
bool ListSetCheck(QWidget* list, int row, bool checked);
bool ListGetCheck(QWidget* list, int row);
// The first selected row after start (-1: from the top); -1 when none.
int ListGetNextSelected(QWidget* list, int start = -1);
// Makes the row the only selected one and the focused one (the list keeps the keyboard focus where it is).
bool ListSelectRow(QWidget* list, int row);
int ListGetFocusedRow(QWidget* list);
bool ListEnsureVisible(QWidget* list, int row);

// The text of the CLIPBOARD selection; empty when it holds none (or there is no GUI application).
std::u16string GetClipboardText();

}  // namespace platform::ui
