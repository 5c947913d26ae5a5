// The mail client's objects as a host holds them: command bars with their controls, the explorer with its
// selection, contact and mail items, the application. A host (zvmailhost, or a test) makes them, hands the
// application to its add-ins and raises the events; what the add-ins set is read back from the same objects
// (the bar's dump lists every control).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/office/office.h"

namespace platform::office {

class Control;
class MailItem;

// What the host does for the objects: open a popup's menu, notice that a bar changed, display a mail, follow a
// displayed mail's changes, give a control the focus.
struct HostHooks {
  std::function<void(Control& popup)> openPopup;
  std::function<void()> changed;
  std::function<void(MailItem& mail)> displayMail;
  std::function<void(MailItem& mail)> mailChanged;  // a field or an attachment of a displayed mail
  std::function<void(Control& control)> focus;
};
using SharedHooks = std::shared_ptr<HostHooks>;

class Controls final : public com::Object<ICommandBarControls> {
 public:
  explicit Controls(SharedHooks hooks) : hooks_(std::move(hooks)) {}
  ~Controls() override;
  Ptr<ICommandBarControl> Add(int32_t type, bool temporary) override;
  int32_t Count() override { return static_cast<int32_t>(items_.size()); }
  Ptr<ICommandBarControl> Item(int32_t index) override;

  const std::vector<Ptr<Control>>& Items() const { return items_; }
  // Fails the next Add calls (the host refusing a control), for tests.
  void RefuseAdds(bool refuse) { refuse_ = refuse; }
  // A control's Delete.
  void Remove(Control* control);

 private:
  SharedHooks hooks_;
  std::vector<Ptr<Control>> items_;
  bool refuse_ = false;
};

class Control final : public com::Object<ICommandBarControl, com::IConnectionPointContainer> {
 public:
  Control(int32_t type, bool temporary, SharedHooks hooks);

  int32_t Type() override { return type_; }
  std::u16string Caption() override { return caption_; }
  void SetCaption(const std::u16string& text) override { Set(caption_, text); }
  std::u16string Tag() override { return tag_; }
  void SetTag(const std::u16string& text) override { Set(tag_, text); }
  std::u16string TooltipText() override { return tooltip_; }
  void SetTooltipText(const std::u16string& text) override { Set(tooltip_, text); }
  bool Enabled() override { return enabled_; }
  void SetEnabled(bool enabled) override { Set(enabled_, enabled); }
  bool Visible() override { return visible_; }
  void SetVisible(bool visible) override { Set(visible_, visible); }
  bool BeginGroup() override { return beginGroup_; }
  void SetBeginGroup(bool begin) override { Set(beginGroup_, begin); }
  int32_t Style() override { return style_; }
  void SetStyle(int32_t style) override { Set(style_, style); }
  int32_t Left() override { return PlaceNow(), left_; }
  int32_t Top() override { return PlaceNow(), top_; }
  int32_t Width() override { return PlaceNow(), width_; }
  int32_t Height() override { return PlaceNow(), height_; }
  void SetWidth(int32_t width) override {
    width_ = width;
    Set(widthSet_, width);
  }
  HRESULT Execute() override;
  int32_t Picture() override { return picture_; }
  HRESULT SetPicture(int32_t bitmap) override;
  int32_t Mask() override { return mask_; }
  HRESULT SetMask(int32_t bitmap) override;
  Ptr<ICommandBarControls> Controls() override;
  HRESULT OpenPopup() override;
  HRESULT SetFocus() override;

  std::u16string Text() override { return typed_ ? *typed_ : text_; }
  void SetText(const std::u16string& text) override {
    typed_.reset();
    Set(text_, text);
  }
  HRESULT AddItem(const std::u16string& text, int32_t index) override;
  HRESULT RemoveItem(int32_t index) override;
  void Clear() override;
  std::u16string List(int32_t index) override;
  HRESULT SetList(int32_t index, const std::u16string& text) override;
  int32_t ListCount() override { return static_cast<int32_t>(list_.size()); }
  int32_t ListIndex() override { return listIndex_; }
  void SetListIndex(int32_t index) override;
  int32_t DropDownWidth() override { return dropDownWidth_; }
  void SetDropDownWidth(int32_t width) override { Set(dropDownWidth_, width); }
  HRESULT SetPictureBitmap(const Bitmap& picture) override;
  HRESULT SetMaskBitmap(const Bitmap& mask) override;
  HRESULT Delete() override;

  HRESULT FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) override;

  // ---- the host's side ----
  bool IsCombo() const { return type_ == kControlComboBox || type_ == kControlDropdown; }
  // The width the add-in set (0 when it set none): the widget is drawn at it, whatever it was placed at.
  int32_t WidthSet() const { return widthSet_; }
  bool Temporary() const { return temporary_; }
  // The user clicks the button: Click to this control's sinks; true when a sink cancelled the default.
  bool Click();
  // The user commits the combo's text, or chooses a list item (1-based): Change to this control's sinks.
  void CommitText(const std::u16string& text);
  void Choose(int32_t index);
  void SetGeometry(int32_t left, int32_t top, int32_t width, int32_t height);
  // Where the control's widget is on the screen at the moment it is asked, as the client reads a control's
  // Left, Top, Width and Height from its window; false while it is not drawn, and the geometry set last stands.
  using Place = std::function<bool(int32_t& left, int32_t& top, int32_t& width, int32_t& height)>;
  void SetPlace(Place place) { place_ = std::move(place); }
  // The combo's edit window as the user types in it: Text reads the typed text at once (nothing is redrawn);
  // when the edit loses the focus the typing is dropped and the text set last comes back.
  void TypeText(const std::u16string& text) { typed_ = text; }
  void DropTyping();
  bool Typing() const { return typed_.has_value(); }
  size_t EventConnections() const { return events_->Connections(); }
  int OpenCount() const { return opened_; }
  int FocusCount() const { return focused_; }
  com::Ptr<class Controls> Items() const { return items_; }
  const Bitmap& PictureBitmap() const { return pictureBitmap_; }
  const Bitmap& MaskBitmap() const { return maskBitmap_; }

 private:
  friend class Controls;
  void PlaceNow() {
    if (place_) place_(left_, top_, width_, height_);
  }
  template <typename T>
  void Set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    if (hooks_->changed) hooks_->changed();
  }
  int32_t type_;
  bool temporary_;
  SharedHooks hooks_;
  std::u16string caption_, tag_, tooltip_, text_;
  std::optional<std::u16string> typed_;
  bool enabled_ = true, visible_ = true, beginGroup_ = false;
  int32_t style_ = 0, left_ = 0, top_ = 0, width_ = 0, height_ = 0, widthSet_ = 0;
  Place place_;
  int32_t picture_ = 0, mask_ = 0;
  std::vector<std::u16string> list_;
  int32_t listIndex_ = 0, dropDownWidth_ = 0;
  int opened_ = 0, focused_ = 0;
  Ptr<com::ConnectionPoint> events_;
  Ptr<class Controls> items_;  // popups only
  Bitmap pictureBitmap_, maskBitmap_;
  class Controls* parent_ = nullptr;  // the controls it is in; cleared when they go or it is deleted
};

class CommandBar final : public com::Object<ICommandBar> {
 public:
  CommandBar(std::u16string name, int32_t position, bool temporary, SharedHooks hooks);
  std::u16string Name() override { return name_; }
  int32_t Position() override { return position_; }
  bool Visible() override { return visible_; }
  void SetVisible(bool visible) override;
  Ptr<ICommandBarControls> Controls() override;
  com::Ptr<class Controls> Items() const { return controls_; }

 private:
  std::u16string name_;
  int32_t position_;
  bool temporary_;
  bool visible_ = false;
  SharedHooks hooks_;
  com::Ptr<class Controls> controls_;
};

class CommandBars final : public com::Object<ICommandBars, com::IConnectionPointContainer> {
 public:
  explicit CommandBars(SharedHooks hooks);
  Ptr<ICommandBar> Add(const std::u16string& name, int32_t position, bool temporary) override;
  int32_t Count() override { return static_cast<int32_t>(bars_.size()); }
  Ptr<ICommandBar> Item(int32_t index) override;
  HRESULT FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) override;

  // The bar with that name; empty when none.
  Ptr<CommandBar> Find(const std::u16string& name) const;
  const std::vector<Ptr<CommandBar>>& Bars() const { return bars_; }
  void FireUpdate() { events_->Fire(kDispidOnUpdate, {}); }
  size_t EventConnections() const { return events_->Connections(); }
  // Forgets every temporary bar, as the client does when it ends.
  void DropTemporary();

 private:
  SharedHooks hooks_;
  std::vector<Ptr<CommandBar>> bars_;
  std::vector<bool> temporary_;
  Ptr<com::ConnectionPoint> events_;
};

class ContactItem final : public com::Object<IContactItem> {
 public:
  ContactItem(std::u16string fullName, std::u16string businessPhone)
      : fullName_(std::move(fullName)), businessPhone_(std::move(businessPhone)) {}
  std::u16string FullName() override { return fullName_; }
  std::u16string BusinessTelephoneNumber() override { return businessPhone_; }

 private:
  std::u16string fullName_, businessPhone_;
};

class Attachments final : public com::Object<IAttachments> {
 public:
  struct Entry {
    std::u16string source, displayName;
    int32_t type = 0, position = 0;
  };
  int32_t Count() override { return static_cast<int32_t>(entries.size()); }
  HRESULT Add(const std::u16string& source, int32_t type, int32_t position, const std::u16string& displayName) override;
  std::vector<Entry> entries;
  HRESULT refuseWith = com::S_OK;  // a failure to answer Add with, for tests
  std::function<void()> added;     // told after each Add
};

class MailItem final : public com::Object<IMailItem> {
 public:
  explicit MailItem(SharedHooks hooks);
  ~MailItem() override { attachments_->added = nullptr; }  // the collection may outlive the mail
  std::u16string To() override { return to_; }
  void SetTo(const std::u16string& text) override { Set(to_, text); }
  std::u16string Subject() override { return subject_; }
  void SetSubject(const std::u16string& text) override { Set(subject_, text); }
  std::u16string Body() override { return body_; }
  void SetBody(const std::u16string& text) override { Set(body_, text); }
  Ptr<IAttachments> Attachments() override;
  HRESULT Display() override;

  com::Ptr<class Attachments> Files() const { return attachments_; }
  bool Displayed() const { return displayed_; }
  // The mail as an .eml text (headers To and Subject, a blank line, the body; attachments named in headers).
  std::string EmlText() const;

 private:
  // A displayed mail shows each change in its window.
  void Set(std::u16string& field, const std::u16string& text);
  void Changed();
  SharedHooks hooks_;
  std::u16string to_, subject_, body_;
  com::Ptr<class Attachments> attachments_;
  bool displayed_ = false;
};

class Selection final : public com::Object<ISelection> {
 public:
  explicit Selection(std::vector<Ptr<IUnknown>> items) : items_(std::move(items)) {}
  int32_t Count() override { return static_cast<int32_t>(items_.size()); }
  Ptr<IUnknown> Item(int32_t index) override;

 private:
  std::vector<Ptr<IUnknown>> items_;
};

class Explorer final : public com::Object<IExplorer, com::IConnectionPointContainer> {
 public:
  explicit Explorer(SharedHooks hooks);
  Ptr<ICommandBars> CommandBars() override;
  Ptr<ISelection> Selection() override;
  HRESULT FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) override;

  com::Ptr<class CommandBars> Bars() const { return bars_; }
  // The user selects these items (none for an empty selection): SelectionChange to the sinks.
  void Select(std::vector<Ptr<IUnknown>> items);
  size_t EventConnections() const { return events_->Connections(); }
  // Hands out no command bars, for tests of an add-in that cannot build its bar.
  void RefuseCommandBars(bool refuse) { refuseBars_ = refuse; }

 private:
  com::Ptr<class CommandBars> bars_;
  Ptr<class Selection> selection_;
  Ptr<com::ConnectionPoint> events_;
  bool refuseBars_ = false;
};

class Application final : public com::Object<IApplication, com::IConnectionPointContainer> {
 public:
  // version: "11.0.8217"; withExplorer false: the client runs without an explorer window.
  Application(std::u16string version, bool withExplorer);
  std::u16string Version() override { return version_; }
  Ptr<IExplorer> ActiveExplorer() override;
  Ptr<IUnknown> CreateItem(int32_t type) override;
  HRESULT FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) override;

  HostHooks& Hooks() { return *hooks_; }
  com::Ptr<class Explorer> MainExplorer() const { return explorer_; }
  // The user opens Tools > Options: OptionsPagesAdd (with no pages object).
  void FireOptionsPagesAdd();
  // The user right-clicks an item: ItemContextMenuDisplay with the context bar and the selection.
  void FireItemContextMenuDisplay(IUnknown* commandBar, IUnknown* selection);
  size_t EventConnections() const { return events_->Connections(); }
  // Mails CreateItem made.
  const std::vector<Ptr<MailItem>>& Mails() const { return mails_; }

 private:
  std::u16string version_;
  SharedHooks hooks_;
  com::Ptr<class Explorer> explorer_;
  Ptr<com::ConnectionPoint> events_;
  std::vector<Ptr<MailItem>> mails_;
};

// One line per control of the bar, its items after each popup: "path|type|caption|tooltip|tag|picture|mask|
// visible|enabled|group|style", the path the 1-based positions ("2.5.1"); combo boxes and drop-downs add
// "|text|list item;list item|listindex|width|dropdownwidth". Texts in UTF-8.
std::vector<std::string> DumpControls(Controls& controls);

}  // namespace platform::office
