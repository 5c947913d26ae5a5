// The mail client's side of an add-in: the add-in interfaces a module implements (connection and ribbon), the
// mail client's objects it is handed (application, explorer with its 1-based selection, contact and mail items
// with attachments, command bars with their controls) and the events they raise by dispatch id.
//
// A picture on a control is the number of a bitmap resource of the add-in's module (0: none); the host draws
// its own image for each number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/com/com.h"

namespace platform::office {

using com::Guid;
using com::HRESULT;
using com::IUnknown;
using com::Ptr;

// ---- kinds and values -------------------------------------------------------------------------------------
constexpr int32_t kControlButton = 1;
constexpr int32_t kControlDropdown = 3;
constexpr int32_t kControlComboBox = 4;
constexpr int32_t kControlPopup = 10;

constexpr int32_t kButtonCaption = 2;
constexpr int32_t kButtonIconAndCaption = 3;

constexpr int32_t kBarTop = 1;
constexpr int32_t kMailItemType = 0;      // CreateItem's mail item
constexpr int32_t kAttachByValue = 1;     // an attachment's copy of the file

// ---- events -----------------------------------------------------------------------------------------------
// Click (the button, the by-reference cancel flag).
constexpr Guid kDiidCommandBarButtonEvents{0x000C0351, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr int32_t kDispidClick = 1;
// Change (the combo box).
constexpr Guid kDiidCommandBarComboBoxEvents{0x000C0354, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr int32_t kDispidChange = 1;
// OnUpdate (no argument).
constexpr Guid kDiidCommandBarsEvents{0x000C0352, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr int32_t kDispidOnUpdate = 1;
// SelectionChange (no argument).
constexpr Guid kDiidExplorerEvents{0x0006304F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr int32_t kDispidSelectionChange = 0xF007;
// OptionsPagesAdd (the pages) and ItemContextMenuDisplay (the command bar, the selection).
constexpr Guid kDiidApplicationEvents{0x0006304E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr int32_t kDispidOptionsPagesAdd = 0xF005;
constexpr int32_t kDispidItemContextMenuDisplay = 0xFB41;

// ---- command bars -----------------------------------------------------------------------------------------
struct ICommandBarControls;

// A picture the add-in makes itself (a language's flag): its pixels, 0xAARRGGBB row by row. The host keeps a
// copy, so the add-in's bitmap may go at once.
struct Bitmap {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  bool operator==(const Bitmap&) const = default;
};

// A control of any kind; what a kind does not have answers empty and ignores the setting.
struct ICommandBarControl : IUnknown {
  static constexpr Guid kIid{0x000C0308, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }

  virtual int32_t Type() = 0;
  virtual std::u16string Caption() = 0;
  virtual void SetCaption(const std::u16string& text) = 0;
  virtual std::u16string Tag() = 0;
  virtual void SetTag(const std::u16string& text) = 0;
  virtual std::u16string TooltipText() = 0;
  virtual void SetTooltipText(const std::u16string& text) = 0;
  virtual bool Enabled() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Visible() = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool BeginGroup() = 0;
  virtual void SetBeginGroup(bool begin) = 0;
  virtual int32_t Style() = 0;
  virtual void SetStyle(int32_t style) = 0;
  // Screen geometry as the host laid the control out.
  virtual int32_t Left() = 0;
  virtual int32_t Top() = 0;
  virtual int32_t Width() = 0;
  virtual int32_t Height() = 0;
  virtual void SetWidth(int32_t width) = 0;
  // A button's click, or the opening of a popup.
  virtual HRESULT Execute() = 0;
  virtual int32_t Picture() = 0;
  virtual HRESULT SetPicture(int32_t bitmap) = 0;
  virtual int32_t Mask() = 0;
  virtual HRESULT SetMask(int32_t bitmap) = 0;
  // A popup's items; empty for other kinds.
  virtual Ptr<ICommandBarControls> Controls() = 0;
  // The host opens a popup's menu at the popup (E_NOTIMPL for other kinds).
  virtual HRESULT OpenPopup() = 0;
  // The keyboard focus goes to the control.
  virtual HRESULT SetFocus() = 0;

  // Combo boxes and drop-downs; list positions are 1-based, ListIndex 0 means none.
  virtual std::u16string Text() = 0;
  virtual void SetText(const std::u16string& text) = 0;
  virtual HRESULT AddItem(const std::u16string& text, int32_t index = 0) = 0;  // index 0: at the end
  virtual HRESULT RemoveItem(int32_t index) = 0;
  virtual void Clear() = 0;
  virtual std::u16string List(int32_t index) = 0;
  virtual HRESULT SetList(int32_t index, const std::u16string& text) = 0;  // an item's text replaced
  virtual int32_t ListCount() = 0;
  virtual int32_t ListIndex() = 0;
  virtual void SetListIndex(int32_t index) = 0;
  virtual int32_t DropDownWidth() = 0;
  virtual void SetDropDownWidth(int32_t width) = 0;

  // Buttons: a picture and its mask of the add-in's own in place of a resource number.
  virtual HRESULT SetPictureBitmap(const Bitmap& picture) = 0;
  virtual HRESULT SetMaskBitmap(const Bitmap& mask) = 0;
  // The control leaves the controls it is in; later calls on it change nothing that is shown.
  virtual HRESULT Delete() = 0;

 protected:
  ~ICommandBarControl() = default;
};

struct ICommandBarControls : IUnknown {
  static constexpr Guid kIid{0x000C0306, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  // A new control at the end; empty for a kind the host does not know.
  virtual Ptr<ICommandBarControl> Add(int32_t type, bool temporary) = 0;
  virtual int32_t Count() = 0;
  virtual Ptr<ICommandBarControl> Item(int32_t index) = 0;  // 1-based

 protected:
  ~ICommandBarControls() = default;
};

struct ICommandBar : IUnknown {
  static constexpr Guid kIid{0x000C0304, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual std::u16string Name() = 0;
  virtual int32_t Position() = 0;
  virtual bool Visible() = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual Ptr<ICommandBarControls> Controls() = 0;

 protected:
  ~ICommandBar() = default;
};

// The explorer's bars; their OnUpdate events come through IConnectionPointContainer.
struct ICommandBars : IUnknown {
  static constexpr Guid kIid{0x000C0302, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual Ptr<ICommandBar> Add(const std::u16string& name, int32_t position, bool temporary) = 0;
  virtual int32_t Count() = 0;
  virtual Ptr<ICommandBar> Item(int32_t index) = 0;  // 1-based

 protected:
  ~ICommandBars() = default;
};

// ---- items ------------------------------------------------------------------------------------------------
struct ISelection : IUnknown {
  static constexpr Guid kIid{0x00063087, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual int32_t Count() = 0;
  virtual Ptr<IUnknown> Item(int32_t index) = 0;  // 1-based

 protected:
  ~ISelection() = default;
};

struct IContactItem : IUnknown {
  static constexpr Guid kIid{0x00063021, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual std::u16string FullName() = 0;
  virtual std::u16string BusinessTelephoneNumber() = 0;

 protected:
  ~IContactItem() = default;
};

struct IAttachments : IUnknown {
  static constexpr Guid kIid{0x0006303C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual int32_t Count() = 0;
  virtual HRESULT Add(const std::u16string& source, int32_t type, int32_t position,
                      const std::u16string& displayName) = 0;

 protected:
  ~IAttachments() = default;
};

struct IMailItem : IUnknown {
  static constexpr Guid kIid{0x00063034, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual std::u16string To() = 0;
  virtual void SetTo(const std::u16string& text) = 0;
  virtual std::u16string Subject() = 0;
  virtual void SetSubject(const std::u16string& text) = 0;
  virtual std::u16string Body() = 0;
  virtual void SetBody(const std::u16string& text) = 0;
  virtual Ptr<IAttachments> Attachments() = 0;
  // Opens the mail in a compose window (not modal).
  virtual HRESULT Display() = 0;

 protected:
  ~IMailItem() = default;
};

// ---- application ------------------------------------------------------------------------------------------
// Its SelectionChange events come through IConnectionPointContainer.
struct IExplorer : IUnknown {
  static constexpr Guid kIid{0x00063003, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual Ptr<ICommandBars> CommandBars() = 0;
  virtual Ptr<ISelection> Selection() = 0;

 protected:
  ~IExplorer() = default;
};

// Its OptionsPagesAdd and ItemContextMenuDisplay events come through IConnectionPointContainer.
struct IApplication : IUnknown {
  static constexpr Guid kIid{0x00063001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual std::u16string Version() = 0;  // "12.0.6423.1000"
  virtual Ptr<IExplorer> ActiveExplorer() = 0;  // empty when the client runs without one
  virtual Ptr<IUnknown> CreateItem(int32_t type) = 0;

 protected:
  ~IApplication() = default;
};

// ---- the add-in's side ------------------------------------------------------------------------------------
struct IDTExtensibility2 : IUnknown {
  static constexpr Guid kIid{0xB65AD801, 0xABAF, 0x11D0, {0xBB, 0x8B, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x44}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual HRESULT OnConnection(IUnknown* application, int32_t connectMode, IUnknown* addinInstance) = 0;
  virtual HRESULT OnDisconnection(int32_t removeMode) = 0;
  virtual HRESULT OnAddInsUpdate() = 0;
  virtual HRESULT OnStartupComplete() = 0;
  virtual HRESULT OnBeginShutdown() = 0;

 protected:
  ~IDTExtensibility2() = default;
};
constexpr int32_t kConnectAtStartup = 1;
constexpr int32_t kDisconnectHostShutdown = 0;

struct IRibbonExtensibility : IUnknown {
  static constexpr Guid kIid{0x000C0396, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  // The ribbon's definition for ribbonId; an add-in without one leaves xml as it is.
  virtual HRESULT GetCustomUI(const std::u16string& ribbonId, std::u16string* xml) = 0;

 protected:
  ~IRibbonExtensibility() = default;
};

// Texts of the object model are UTF-16.
inline std::string Utf8(const std::u16string& text) { return Utf8FromUtf16(text); }
inline std::u16string Utf16(const std::string& text) { return Utf16FromUtf8(text); }

// Where the mail client lists its add-ins (below HKCU), and the LoadBehavior that loads one at start.
constexpr const char* kAddinsKey = "Software\\Microsoft\\Office\\Outlook\\Addins";
constexpr uint32_t kLoadAtStartup = 3;

}  // namespace platform::office
