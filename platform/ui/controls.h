// The controls of dialogs by kind, as the client's dialogs drive them: edits (limit, caret, the styles of the
// resource scripts), drop lists, list views in report form, and the text of the CLIPBOARD. Each function takes
// the control's widget (ControlOf) and does nothing, or answers as for none, when it is not of that kind.
#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace platform::ui {

// Styles of ControlTemplate::style, by kind.
constexpr uint32_t kSsRight = 0x0002;          // statics: right-aligned text
constexpr uint32_t kEsRight = 0x0002;          // edits: right-aligned text
constexpr uint32_t kEsMultiLine = 0x0004;
constexpr uint32_t kEsPassword = 0x0020;
constexpr uint32_t kEsReadOnly = 0x0800;
constexpr uint32_t kEsNumber = 0x2000;         // only digits can be typed
constexpr uint32_t kCbsSort = 0x0100;          // drop lists: entries kept in order
constexpr uint32_t kCbsDropDown = 0x0002;      // drop lists: a field to type into above the list
constexpr uint32_t kCbsTypeMask = 0x0003;
constexpr uint32_t kTcsBottom = 0x0002;        // tab controls: the strip below

// Edit notifications beside kEnChange, kEnSetFocus and kEnKillFocus: typing refused at the limit.
constexpr uint32_t kEnMaxText = 0x0501;
// Drop-list notification: the user chose another entry (never for a choice made by code).
constexpr uint32_t kCbnSelChange = 1;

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
