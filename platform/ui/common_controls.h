// The common controls a band window is built of: the toolbar control (buttons inserted by index, a string pool,
// texts, widths, enable, hide and check states, rectangles by command and by index, auto-size, an image list,
// drop-down arrows), the extended combo box (items with text, images, indent and item data, its inner edit and
// combo, dropped width, text limit, extended UI, selection, drop-down), 16 by 16 image lists with masks, and the
// window states a band asks about (focus, enabled, shown, children in Z order).
//
// A control reports to its owner window (given when it is made) through the owner's procedure (subclass.h):
// WM_COMMAND with the command id in the low word and the control's handle in LPARAM for a click, WM_NOTIFY for
// drop-downs, right clicks and tooltip requests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/combo_styles.h"
#include "platform/ui/resources.h"
#include "platform/ui/window.h"

class QImage;
class QWidget;

namespace platform::ui {

struct ControlRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// ---- image lists ------------------------------------------------------------------------------------------
constexpr uint32_t kIlcMask = 0x0001;
constexpr uint32_t kIlcColor8 = 0x0008;

// Pictures of one size; a picture added with a mask shows only where the mask is black.
class ImageList {
 public:
  ImageList(int width, int height) : width_(width), height_(height) {}
  ~ImageList();
  // The index of the new picture; -1 for a null picture.
  int Add(const Image* image, const Image* mask);
  int AddIcon(const Image* icon) { return Add(icon, nullptr); }
  int Count() const { return static_cast<int>(pictures_.size()); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The picture at index as an image the size of the list; null for an index out of range.
  const Image* Picture(int index) const;

 private:
  int width_, height_;
  std::vector<std::unique_ptr<Image>> pictures_;
};

// The picture as an image of the resources (through its PNG encoding, as packs hold them).
std::unique_ptr<Image> FromQImage(const QImage& picture);

// A plain picture of the given size, for generated resources: filled with colour (0xRRGGBB), a frame of the
// darker half and, where mark is not 0, a diagonal mark.
std::unique_ptr<Image> MakePicture(int width, int height, uint32_t colour, bool mark);

// ---- the toolbar control ----------------------------------------------------------------------------------
constexpr uint8_t kTbStateChecked = 0x01;
constexpr uint8_t kTbStatePressed = 0x02;
constexpr uint8_t kTbStateEnabled = 0x04;
constexpr uint8_t kTbStateHidden = 0x08;
constexpr uint8_t kBtnsButton = 0x00;
constexpr uint8_t kBtnsSep = 0x01;
constexpr uint8_t kBtnsCheck = 0x02;
constexpr uint8_t kBtnsDropDown = 0x08;
constexpr uint8_t kBtnsAutoSize = 0x10;
constexpr uint8_t kBtnsWholeDropDown = 0x80;
constexpr uint32_t kTbStyleExDrawDdArrows = 0x0001;
constexpr size_t kToolbarTextLimit = 256;  // a button text is cut to this many characters

// WM_NOTIFY codes of the toolbar: a drop-down arrow (or a whole drop-down button) pressed, a right click, and the
// request for a button's tooltip.
constexpr int32_t kTbnDropDown = -710;
constexpr int32_t kNmRClick = -5;
constexpr int32_t kTtnGetDispInfo = -530;

struct ControlNotify {
  HWND from{};
  uintptr_t idFrom = 0;
  int32_t code = 0;
};
struct ToolbarNotify {
  ControlNotify header;
  uint32_t command = 0;  // the button's command id (-1 as unsigned for a right click beside the buttons)
  int x = 0, y = 0;      // the point of a right click, in the toolbar's coordinates
};
struct TooltipRequest {
  ControlNotify header;  // idFrom is the command id
  std::u16string text;   // the owner fills it
};

struct ToolbarButton {
  int image = -1;
  uint32_t command = 0;
  uint8_t state = 0;
  uint8_t style = 0;
  uintptr_t data = 0;
  intptr_t text = -1;  // string pool index, -1 for none
};

// A toolbar widget without a handle, for a MessageWindow to attach; owner hears its notifications.
QWidget* MakeToolbarWidget(QWidget* parent);
bool ToolbarSetOwner(HWND toolbar, HWND owner);
void ToolbarSetImageList(HWND toolbar, const ImageList* images);
void ToolbarSetExtendedStyle(HWND toolbar, uint32_t style);
uint32_t ToolbarGetExtendedStyle(HWND toolbar);
// The pool's index of the text; -1 when it is no toolbar.
intptr_t ToolbarAddString(HWND toolbar, const std::u16string& text);
int ToolbarStringCount(HWND toolbar);
// Inserts in front of the button at index (past the end: last); false when it is no toolbar.
bool ToolbarInsertButton(HWND toolbar, int index, const ToolbarButton& button);
int ToolbarButtonCount(HWND toolbar);
// The button at index; false when there is none.
bool ToolbarGetButton(HWND toolbar, int index, ToolbarButton& button);
bool ToolbarSetButtonText(HWND toolbar, uint32_t command, const std::u16string& text);
std::u16string ToolbarGetButtonText(HWND toolbar, uint32_t command);
bool ToolbarSetButtonWidth(HWND toolbar, uint32_t command, int width);
// The button's picture: an index into the toolbar's image list (-1: none, also when there is no such button).
bool ToolbarSetButtonImage(HWND toolbar, uint32_t command, int image);
int ToolbarGetButtonImage(HWND toolbar, uint32_t command);
bool ToolbarEnableButton(HWND toolbar, uint32_t command, bool enable);
// 1 when the command's button is enabled, 0 when it is not or there is no such button.
int ToolbarIsButtonEnabled(HWND toolbar, uint32_t command);
bool ToolbarHideButton(HWND toolbar, uint32_t command, bool hide);
bool ToolbarIsButtonHidden(HWND toolbar, uint32_t command);
bool ToolbarCheckButton(HWND toolbar, uint32_t command, bool check);
bool ToolbarIsButtonChecked(HWND toolbar, uint32_t command);
// Rectangles in the toolbar's coordinates; a hidden button has an empty one. False when there is no button.
bool ToolbarGetRect(HWND toolbar, uint32_t command, ControlRect& rect);
bool ToolbarGetItemRect(HWND toolbar, int index, ControlRect& rect);
// Lays the buttons out again and gives the toolbar the height of its tallest button.
void ToolbarAutoSize(HWND toolbar);
// The button's own widget (tests and dumps find it there); null when none.
QWidget* ToolbarButtonWidget(HWND toolbar, uint32_t command);

// ---- the extended combo box -------------------------------------------------------------------------------

struct ComboExItem {
  std::u16string text;
  int image = -1;
  int selectedImage = -1;
  int indent = 0;
  uintptr_t data = 0;
};

// With it the owner measures (WM_MEASUREITEM) and draws (WM_DRAWITEM) the list's rows, of one height.
constexpr uint32_t kCbsComboExOwnerDrawFixed = 0x0010;
// WM_COMMAND notices to the combo's parent window, in the high word of wparam, LPARAM the inner combo's handle:
// the user's edits of the text, the user's choice of an entry (a change, then its confirmation) and the list
// about to open.
constexpr uint32_t kCbnComboExSelChange = 1;
constexpr uint32_t kCbnComboExEditChange = 5;
constexpr uint32_t kCbnComboExDropDown = 7;
constexpr uint32_t kCbnComboExSelEndOk = 9;

// A combo box widget without a handle: with kCbsDropDown (in style's low two bits) it has an edit.
QWidget* MakeComboBoxExWidget(QWidget* parent, uint32_t style);
// The inner edit (none for a drop-down list) and the inner combo, each with a handle of its own.
HWND ComboExGetEditControl(HWND combo);
HWND ComboExGetComboControl(HWND combo);
void ComboExSetImageList(HWND combo, const ImageList* images);
// Inserts at index (-1: last); the index it went to, -1 when it is no combo.
int ComboExInsertItem(HWND combo, int index, const ComboExItem& item);
bool ComboExGetItem(HWND combo, int index, ComboExItem& item);
bool ComboExDeleteItem(HWND combo, int index);
void ComboExResetContent(HWND combo);
int ComboExGetCount(HWND combo);
int ComboExGetCurSel(HWND combo);  // -1 also when the text typed differs from the chosen entry
bool ComboExGetDroppedState(HWND combo);
// The edit's text (the entry of that text for a drop-down list); no notice.
void ComboExSetText(HWND combo, const std::u16string& text);
bool ComboExSetCurSel(HWND combo, int index);  // -1 clears the selection (and the edit)
void ComboExSetDroppedWidth(HWND combo, int width);
int ComboExGetDroppedWidth(HWND combo);
void ComboExLimitText(HWND combo, int characters);
int ComboExGetTextLimit(HWND combo);
void ComboExSetExtendedUI(HWND combo, bool extended);
bool ComboExGetExtendedUI(HWND combo);
void ComboExShowDropDown(HWND combo, bool show);
std::u16string ComboExGetText(HWND combo);
// The same of an extended combo box's widget made by any copy of this layer (a module's own among them), for a
// host's dump: the chosen entry as ComboExGetCurSel tells it, and the entries with their images and indents;
// false when the widget is none.
bool ComboExDescribe(QWidget* widget, int& selected, std::vector<ComboExItem>& items);

// ---- window states ----------------------------------------------------------------------------------------
HWND GetFocus();
bool SetFocus(HWND window);
bool EnableWindow(HWND window, bool enable);
bool IsWindowEnabled(HWND window);
bool ShowWindow(HWND window, bool show);
bool IsWindowVisible(HWND window);
bool MoveWindow(HWND window, const ControlRect& rect);
ControlRect GetClientRect(HWND window);
// The direct children that have a handle, top of the Z order first.
std::vector<HWND> GetChildWindows(HWND window);

}  // namespace platform::ui
