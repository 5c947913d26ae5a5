// The mail client's objects as a host holds them.
#include "platform/office/model.h"

namespace platform::office {
namespace {

// Every FindConnectionPoint here ends in this helper, with the owner's event point and the one
// event interface it offers. Any other iid gets CONNECT_E_NOCONNECTION, and out is nulled before
// that test, so a refused caller is not left holding a stale pointer.
HRESULT HandOut(com::ConnectionPoint* point, const Guid& events, const Guid& iid, com::IConnectionPoint** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (iid != events) return com::CONNECT_E_NOCONNECTION;
  // The caller receives a reference of its own and must release it; the owner keeps the one it
  // already had.
  point->AddRef();
  *out = point;
  return com::S_OK;
}

// Popups fall through to the button events too. The Control constructor and
// Control::FindConnectionPoint both ask here, so the interface a point is created with and the one
// it is looked up by stay the same.
Guid EventsOf(int32_t type) {
  return type == kControlComboBox || type == kControlDropdown ? kDiidCommandBarComboBoxEvents
                                                               : kDiidCommandBarButtonEvents;
}

}  // namespace

// ---- controls ---------------------------------------------------------------------------------------------
Ptr<ICommandBarControl> Controls::Add(int32_t type, bool temporary) {
  if (refuse_) return {};
  // Refusal is an empty pointer, returned before anything is stored or the changed hook runs.
  if (type != kControlButton && type != kControlDropdown && type != kControlComboBox && type != kControlPopup) {
    return {};
  }
  Ptr<Control> control = com::MakeObject<Control>(type, temporary, hooks_);
  items_.push_back(control);
  // Runs after the push, so a host that walks the bar from this hook already finds the new
  // control.
  if (hooks_->changed) hooks_->changed();
  return Ptr<ICommandBarControl>(control.get());
}

// Indices start at 1, as in the other collections here: 1 gives items_[0], while 0 or Count() + 1
// gives an empty pointer.
Ptr<ICommandBarControl> Controls::Item(int32_t index) {
  if (index < 1 || index > Count()) return {};
  return Ptr<ICommandBarControl>(items_[index - 1].get());
}

Control::Control(int32_t type, bool temporary, SharedHooks hooks)
    : type_(type),
      temporary_(temporary),
      hooks_(std::move(hooks)),
      events_(com::MakeObject<com::ConnectionPoint>(EventsOf(type), static_cast<ICommandBarControl*>(this))) {
  // Only a popup gets a child collection, so an empty items_ marks a control without children. The
  // word class is needed because Control's own Controls() method hides the type name.
  if (type_ == kControlPopup) items_ = com::MakeObject<class Controls>(hooks_);
}

// Combo boxes and dropdowns have nothing to run and simply report success. For a button the cancel
// answer of Click is dropped, so the result is S_OK even when the button is disabled or hidden and
// no event was fired.
HRESULT Control::Execute() {
  if (type_ == kControlPopup) return OpenPopup();
  if (type_ == kControlButton) {
    Click();
    return com::S_OK;
  }
  return com::S_OK;
}

HRESULT Control::SetPicture(int32_t bitmap) {
  if (type_ != kControlButton) return com::E_NOTIMPL;
  Set(picture_, bitmap);
  return com::S_OK;
}

HRESULT Control::SetMask(int32_t bitmap) {
  if (type_ != kControlButton) return com::E_NOTIMPL;
  Set(mask_, bitmap);
  return com::S_OK;
}

Ptr<ICommandBarControls> Control::Controls() {
  if (!items_) return {};
  return Ptr<ICommandBarControls>(items_.get());
}

HRESULT Control::OpenPopup() {
  if (type_ != kControlPopup) return com::E_NOTIMPL;
  // Counted before the hook and whether or not one is set, so the hook sees a count that includes
  // this opening.
  ++opened_;
  if (hooks_->openPopup) hooks_->openPopup(*this);
  return com::S_OK;
}

HRESULT Control::SetFocus() {
  ++focused_;
  if (hooks_->focus) hooks_->focus(*this);
  return com::S_OK;
}

HRESULT Control::AddItem(const std::u16string& text, int32_t index) {
  if (!IsCombo()) return com::E_NOTIMPL;
  // An index outside the list means append, not an error. With three entries, index 2 inserts
  // between the first and second, while 0 or 4 adds at the end.
  if (index <= 0 || index > ListCount()) {
    list_.push_back(text);
  } else {
    list_.insert(list_.begin() + (index - 1), text);
  }
  if (hooks_->changed) hooks_->changed();
  return com::S_OK;
}

HRESULT Control::RemoveItem(int32_t index) {
  if (!IsCombo()) return com::E_NOTIMPL;
  // Unlike AddItem, a position outside the list is an error here.
  if (index < 1 || index > ListCount()) return com::E_INVALIDARG;
  list_.erase(list_.begin() + (index - 1));
  // ListCount() is already the shortened length. With three entries and the third chosen, removing
  // the third leaves 3 > 2, so the choice falls back to 0, meaning none.
  if (listIndex_ > ListCount()) listIndex_ = 0;
  if (hooks_->changed) hooks_->changed();
  return com::S_OK;
}

void Control::Clear() {
  if (!IsCombo()) return;
  list_.clear();
  listIndex_ = 0;
  if (hooks_->changed) hooks_->changed();
}

std::u16string Control::List(int32_t index) {
  if (index < 1 || index > ListCount()) return {};
  return list_[index - 1];
}

HRESULT Control::SetList(int32_t index, const std::u16string& text) {
  if (!IsCombo()) return com::E_NOTIMPL;
  if (index < 1 || index > ListCount()) return com::E_INVALIDARG;
  Set(list_[index - 1], text);
  // The shown text is a separate copy of the chosen entry, so renaming that entry has to update it
  // as well.
  if (listIndex_ == index) Set(text_, text);
  return com::S_OK;
}

// Index 0 clears the choice but leaves the text as it is. A real entry also discards pending
// typing and becomes the text. No change event is fired from here; Choose adds that for a user's
// pick.
void Control::SetListIndex(int32_t index) {
  if (!IsCombo() || index < 0 || index > ListCount()) return;
  Set(listIndex_, index);
  if (index > 0) {
    typed_.reset();
    Set(text_, list_[index - 1]);
  }
}

HRESULT Control::FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) {
  return HandOut(events_.get(), EventsOf(type_), iid, out);
}

// Returns what the sinks left in cancel, which starts as false. A control that is not a button, or
// is disabled or hidden, returns false without firing.
bool Control::Click() {
  bool cancel = false;
  if (type_ != kControlButton || !enabled_ || !visible_) return false;
  Ptr<Control> alive(this);  // a sink may let the bar go meanwhile
  // The sinks write straight into the local cancel through this reference, so it is valid only
  // until Fire returns.
  events_->Fire(kDispidClick, {com::Argument::Unknown(static_cast<ICommandBarControl*>(this)),
                               com::Argument::BoolRef(&cancel)});
  return cancel;
}

void Control::CommitText(const std::u16string& text) {
  if (!IsCombo() || !enabled_) return;
  Ptr<Control> alive(this);
  typed_.reset();
  // Set before firing, so a sink that reads the control's text gets the committed value.
  Set(text_, text);
  events_->Fire(kDispidChange, {com::Argument::Unknown(static_cast<ICommandBarControl*>(this))});
}

void Control::DropTyping() {
  if (!typed_) return;
  // Compared before the reset, which destroys the typed value. Typing that matches the committed
  // text is dropped without calling the hook.
  bool changed = *typed_ != text_;
  typed_.reset();
  if (changed && hooks_->changed) hooks_->changed();
}

// Stricter than SetListIndex: 0 is refused, since a user can only pick an existing entry. Picking
// the entry that is already chosen still fires the event.
void Control::Choose(int32_t index) {
  if (!IsCombo() || !enabled_ || index < 1 || index > ListCount()) return;
  Ptr<Control> alive(this);
  SetListIndex(index);
  events_->Fire(kDispidChange, {com::Argument::Unknown(static_cast<ICommandBarControl*>(this))});
}

// Does not call the changed hook, so a host can store positions while handling that hook without
// setting it off again.
void Control::SetGeometry(int32_t left, int32_t top, int32_t width, int32_t height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

// ---- bars -------------------------------------------------------------------------------------------------
CommandBar::CommandBar(std::u16string name, int32_t position, bool temporary, SharedHooks hooks)
    : name_(std::move(name)),
      position_(position),
      temporary_(temporary),
      hooks_(std::move(hooks)),
      controls_(com::MakeObject<class Controls>(hooks_)) {}

void CommandBar::SetVisible(bool visible) {
  // Setting the same state again must not reach the changed hook.
  if (visible_ == visible) return;
  visible_ = visible;
  if (hooks_->changed) hooks_->changed();
}

Ptr<ICommandBarControls> CommandBar::Controls() { return Ptr<ICommandBarControls>(controls_.get()); }

CommandBars::CommandBars(SharedHooks hooks)
    : hooks_(std::move(hooks)),
      events_(com::MakeObject<com::ConnectionPoint>(kDiidCommandBarsEvents, static_cast<ICommandBars*>(this))) {}

Ptr<ICommandBar> CommandBars::Add(const std::u16string& name, int32_t position, bool temporary) {
  Ptr<CommandBar> bar = com::MakeObject<CommandBar>(name, position, temporary, hooks_);
  bars_.push_back(bar);
  // temporary_ runs parallel to bars_: the flag at i belongs to the bar at i, so both must grow
  // and shrink together.
  temporary_.push_back(temporary);
  if (hooks_->changed) hooks_->changed();
  return Ptr<ICommandBar>(bar.get());
}

Ptr<ICommandBar> CommandBars::Item(int32_t index) {
  if (index < 1 || index > Count()) return {};
  return Ptr<ICommandBar>(bars_[index - 1].get());
}

HRESULT CommandBars::FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) {
  return HandOut(events_.get(), kDiidCommandBarsEvents, iid, out);
}

// Names are not checked for duplicates in Add, so the earliest bar with the name wins; no match
// gives an empty pointer.
Ptr<CommandBar> CommandBars::Find(const std::u16string& name) const {
  for (const auto& bar : bars_) {
    if (bar->Name() == name) return bar;
  }
  return {};
}

void CommandBars::DropTemporary() {
  // Walks backwards so that an erase shifts only bars already visited. With three bars i takes 2,
  // 1, 0; the test comes before the decrement, so the unsigned index ends the loop properly.
  for (size_t i = bars_.size(); i-- > 0;) {
    if (temporary_[i]) {
      bars_.erase(bars_.begin() + static_cast<long>(i));
      temporary_.erase(temporary_.begin() + static_cast<long>(i));
    }
  }
}

// ---- items ------------------------------------------------------------------------------------------------
HRESULT Attachments::Add(const std::u16string& source, int32_t type, int32_t position, const std::u16string& name) {
  // A failure code set in refuseWith is returned as is, and nothing is recorded.
  if (com::Failed(refuseWith)) return refuseWith;
  entries.push_back(Entry{source, name, type, position});
  return com::S_OK;
}

MailItem::MailItem(SharedHooks hooks) : hooks_(std::move(hooks)), attachments_(com::MakeObject<class Attachments>()) {}

Ptr<IAttachments> MailItem::Attachments() { return Ptr<IAttachments>(attachments_.get()); }

HRESULT MailItem::Display() {
  displayed_ = true;
  if (hooks_->displayMail) hooks_->displayMail(*this);
  return com::S_OK;
}

std::string MailItem::EmlText() const {
  std::string text = "To: " + Utf8(to_) + "\r\nSubject: " + Utf8(subject_) + "\r\n";
  // Attachments appear as header lines giving display name and source; their contents are not
  // read.
  for (const auto& file : attachments_->entries) {
    text += "X-Attachment: " + Utf8(file.displayName) + "; " + Utf8(file.source) + "\r\n";
  }
  // The previous line already ended in CRLF, so this one makes the blank line that separates
  // headers from body.
  return text + "\r\n" + Utf8(body_) + "\r\n";
}

Ptr<IUnknown> Selection::Item(int32_t index) {
  if (index < 1 || index > Count()) return {};
  return items_[index - 1];
}

Explorer::Explorer(SharedHooks hooks)
    : bars_(com::MakeObject<class CommandBars>(hooks)),
      selection_(com::MakeObject<class Selection>(std::vector<Ptr<IUnknown>>{})),
      events_(com::MakeObject<com::ConnectionPoint>(kDiidExplorerEvents, static_cast<IExplorer*>(this))) {}

Ptr<ICommandBars> Explorer::CommandBars() {
  if (refuseBars_) return {};
  return Ptr<ICommandBars>(bars_.get());
}

Ptr<ISelection> Explorer::Selection() { return Ptr<ISelection>(selection_.get()); }

HRESULT Explorer::FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) {
  return HandOut(events_.get(), kDiidExplorerEvents, iid, out);
}

void Explorer::Select(std::vector<Ptr<IUnknown>> items) {
  // Builds a new collection instead of changing the old one, so whoever still holds the earlier
  // selection keeps its items. It is in place before the event, so a sink that asks for the
  // selection gets the new one.
  selection_ = com::MakeObject<class Selection>(std::move(items));
  events_->Fire(kDispidSelectionChange, {});
}

Application::Application(std::u16string version, bool withExplorer)
    : version_(std::move(version)),
      hooks_(std::make_shared<HostHooks>()),
      events_(com::MakeObject<com::ConnectionPoint>(kDiidApplicationEvents, static_cast<IApplication*>(this))) {
  // The explorer shares this hooks_ object, so hooks set later on it reach the bars and controls
  // too. Without an explorer, ActiveExplorer returns an empty pointer.
  if (withExplorer) explorer_ = com::MakeObject<class Explorer>(hooks_);
}

Ptr<IExplorer> Application::ActiveExplorer() {
  if (!explorer_) return {};
  return Ptr<IExplorer>(explorer_.get());
}

Ptr<IUnknown> Application::CreateItem(int32_t type) {
  if (type != kMailItemType) return {};
  Ptr<MailItem> mail = com::MakeObject<MailItem>(hooks_);
  // The application keeps its own reference, so the mail outlives the caller's release and stays
  // available to the host.
  mails_.push_back(mail);
  return Ptr<IUnknown>(static_cast<IMailItem*>(mail.get()));
}

HRESULT Application::FindConnectionPoint(const Guid& iid, com::IConnectionPoint** out) {
  return HandOut(events_.get(), kDiidApplicationEvents, iid, out);
}

// The event's one argument is a null object, so sinks must cope with getting no pages object.
void Application::FireOptionsPagesAdd() { events_->Fire(kDispidOptionsPagesAdd, {com::Argument::Unknown(nullptr)}); }

void Application::FireItemContextMenuDisplay(IUnknown* commandBar, IUnknown* selection) {
  events_->Fire(kDispidItemContextMenuDisplay, {com::Argument::Unknown(commandBar), com::Argument::Unknown(selection)});
}

// ---- dump -------------------------------------------------------------------------------------------------
namespace {

// Writes one line per control, depth first, with fields split by "|". The path counts from 1 at
// each level: if the third control is a popup with two children, the lines start with 3, 3.1 and
// 3.2.
void DumpInto(Controls& controls, const std::string& prefix, std::vector<std::string>& out) {
  int position = 0;
  for (const auto& control : controls.Items()) {
    std::string path = prefix + std::to_string(++position);
    std::string line = path + "|" + std::to_string(control->Type()) + "|" + Utf8(control->Caption()) + "|" +
                       Utf8(control->TooltipText()) + "|" + Utf8(control->Tag()) + "|" +
                       std::to_string(control->Picture()) + "|" + std::to_string(control->Mask()) + "|" +
                       (control->Visible() ? "1" : "0") + "|" + (control->Enabled() ? "1" : "0") + "|" +
                       (control->BeginGroup() ? "1" : "0") + "|" + std::to_string(control->Style());
    // Combos carry five more fields: text, entries joined by ";", chosen index, width and
    // drop-down width.
    if (control->IsCombo()) {
      std::string list;
      for (int32_t i = 1; i <= control->ListCount(); ++i) list += (i > 1 ? ";" : "") + Utf8(control->List(i));
      line += "|" + Utf8(control->Text()) + "|" + list + "|" + std::to_string(control->ListIndex()) + "|" +
              std::to_string(control->Width()) + "|" + std::to_string(control->DropDownWidth());
    }
    out.push_back(line);
    // Comes after the push, so a popup's line stands before those of its children.
    if (auto items = control->Items()) DumpInto(*items.get(), path + ".", out);
  }
}

}  // namespace

std::vector<std::string> DumpControls(Controls& controls) {
  std::vector<std::string> out;
  DumpInto(controls, "", out);
  return out;
}

}  // namespace platform::office
