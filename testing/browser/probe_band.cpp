// A band module that records every call it gets, for the browser host's tests. It is registered like the
// toolbar and does what a toolbar band does with its site: makes its window in the site's window, finds the
// browser, listens to its events, hooks the keyboard, subclasses the rebar's parent for its chevron and takes
// dropped text. Dropped texts "probe:navigate URL", "probe:stop" and "probe:showbar CLSID 0|1" make it drive the
// browser; "probe:menu" and "probe:box" make it show a pop-up menu and a message box.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QColor>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

#include <cstdio>
#include <string>

#include "platform/base/base.h"
#include "platform/browser/browser.h"
#include "platform/ui/drop_target.h"
#include "platform/ui/message_window.h"
#include "platform/ui/subclass.h"
#include "testing/browser/probe_ids.h"

namespace {

using namespace platform;
using namespace platform::browser;
using com::HRESULT;
using com::S_FALSE;
using com::S_OK;

// Opens, appends and closes for each line, so no file stays open between calls and each line is
// one write at the end of the file. A record that cannot be opened loses the line without
// disturbing the caller.
void Record(const std::string& line) {
  std::string text = line + "\n";
  int fd = ::open(browser_testing::ProbeRecordPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written = ::write(fd, text.data(), text.size());
  (void)written;
  ::close(fd);
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string Utf8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

std::string RectText(const Rect& rect) {
  return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
         std::to_string(rect.bottom);
}

// Counts bands of all kinds and never goes down, so a name is not given twice while the module
// stays loaded: "probe#1", then "other#2".
int g_instances = 0;

enum class Kind { Probe, Other, RefusingSite };

const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::Probe:
      return "probe";
    case Kind::Other:
      return "other";
    case Kind::RefusingSite:
      return "refusing";
  }
  return "?";
}

// Keeps its own copy of the band's name and no pointer to the band, so an event can be recorded
// whatever state the band is in.
class EventSink final : public com::Object<com::IDispatch> {
 public:
  explicit EventSink(std::string who) : who_(std::move(who)) {}
  HRESULT Invoke(int32_t id, const std::vector<com::Argument>& arguments) override {
    std::string line = who_ + " Event " + std::to_string(id);
    for (const auto& argument : arguments) {
      // Only texts that are not empty are written; arguments of other kinds leave no trace in the
      // line.
      if (argument.kind == com::Argument::Kind::Text && !argument.text.empty()) line += " " + Utf8(argument.text);
    }
    Record(line);
    return S_OK;
  }

 private:
  std::string who_;
};

// One band from creation to destruction. SetSite gathers the browser, the event connection and the
// window; ShowDW and CloseDW only switch the window's visibility; the destructor undoes the rest.
// The kind changes two things: RefusingSite fails in SetSite, and only Probe handles its chevron.
class ProbeBand final : public com::Object<IDeskBand, IObjectWithSite, IInputObject>, public ui::TextDropTarget {
 public:
  explicit ProbeBand(Kind kind) : kind_(kind), who_(std::string(NameOf(kind)) + "#" + std::to_string(++g_instances)) {
    Record(who_ + " CreateInstance");
  }
  // The line is recorded first, so it precedes whatever the teardown causes to be recorded.
  ~ProbeBand() override {
    Record(who_ + " destroyed");
    TakeDown();
  }

  // IOleWindow
  HRESULT GetWindow(HWND* window) override {
    // The handle is empty until SetSite has got as far as MakeWindow.
    Record(who_ + " GetWindow");
    if (!window) return com::E_INVALIDARG;
    *window = window_;
    return S_OK;
  }
  HRESULT ContextSensitiveHelp(bool) override { return S_OK; }

  // IDockingWindow
  HRESULT ShowDW(bool show) override {
    Record(who_ + " ShowDW " + (show ? "true" : "false"));
    Show(show);
    return S_OK;
  }
  // Only hides the window, so a later ShowDW can bring it back.
  HRESULT CloseDW(uint32_t) override {
    Record(who_ + " CloseDW");
    Show(false);
    return S_OK;
  }
  HRESULT ResizeBorderDW(const Rect*, IUnknown*, bool) override { return com::E_NOTIMPL; }

  // IDeskBand
  HRESULT GetBandInfo(uint32_t bandId, uint32_t viewMode, DeskBandInfo* info) override {
    Record(who_ + " GetBandInfo id=" + std::to_string(bandId) + " mode=" + std::to_string(viewMode) +
           " mask=" + Hex(info ? info->mask : 0));
    if (!info) return S_OK;
    static const std::pair<uint32_t, const char*> kBits[] = {
        {DBIM_MINSIZE, "DBIM_MINSIZE"}, {DBIM_MAXSIZE, "DBIM_MAXSIZE"},   {DBIM_INTEGRAL, "DBIM_INTEGRAL"},
        {DBIM_ACTUAL, "DBIM_ACTUAL"},   {DBIM_TITLE, "DBIM_TITLE"},       {DBIM_MODEFLAGS, "DBIM_MODEFLAGS"},
        {DBIM_BKCOLOR, "DBIM_BKCOLOR"}};
    // One line for each requested bit lets a test look for a single bit without decoding the mask.
    for (const auto& [bit, name] : kBits) {
      if (info->mask & bit) Record(who_ + " GetBandInfo " + name);
    }
    if (info->mask & DBIM_MINSIZE) info->minSize = {20, 30};
    // A maximum height of -1 means no limit.
    if (info->mask & DBIM_MAXSIZE) info->maxSize = {0, -1};
    if (info->mask & DBIM_INTEGRAL) info->integral = {1, 1};
    if (info->mask & DBIM_ACTUAL) info->actual = {browser_testing::kProbeIdealWidth, 30};
    if (info->mask & DBIM_TITLE) info->title.clear();
    if (info->mask & DBIM_MODEFLAGS) info->modeFlags = DBIMF_USECHEVRON | DBIMF_BREAK;
    // Clearing the bit tells the host that the band supplies no background colour.
    info->mask &= ~DBIM_BKCOLOR;
    return S_OK;
  }

  // IObjectWithSite
  HRESULT SetSite(IUnknown* site) override {
    if (!site) {
      Record(who_ + " SetSite null");
      // Only the site is let go here; window, hook, browser and events stay until the destructor.
      site_.Reset();
      return S_OK;
    }
    HWND parent{};
    if (auto window = com::Query<IOleWindow>(site)) window->GetWindow(&parent);
    QWidget* parentWidget = ui::WidgetOf(parent);
    Record(who_ + " SetSite window=" + (parentWidget ? parentWidget->objectName().toStdString() : "none"));
    // The refusal comes after the line above, so the record shows that a refusing band was offered
    // a site.
    if (!parentWidget || kind_ == Kind::RefusingSite) return com::E_FAIL;
    auto services = com::Query<IServiceProvider>(site);
    if (!services) return com::E_FAIL;
    services->QueryService(kSidWebBrowserApp, IWebBrowser2::kIid, browser_.Out());
    if (!browser_) return com::E_FAIL;
    // Events are optional: a browser without connection points does not make SetSite fail.
    if (auto container = com::Query<com::IConnectionPointContainer>(browser_.get())) {
      container->FindConnectionPoint(kDiidWebBrowserEvents2, events_.Put());
      if (events_) {
        auto sink = com::MakeObject<EventSink>(who_);
        events_->Advise(sink.get(), &cookie_);
        // The same sink again is refused; the record shows it.
        uint32_t second = 0;
        // The second cookie goes to a local, so cookie_ keeps naming the connection that TakeDown
        // ends.
        if (events_->Advise(sink.get(), &second) == com::CONNECT_E_ADVISELIMIT) Record(who_ + " second advise refused");
      }
    }
    MakeWindow(parentWidget, parent);
    // Set last, so GetSite fails until the other steps have been done.
    site_ = com::Query<IInputObjectSite>(site);
    return site_ ? S_OK : com::E_FAIL;
  }
  HRESULT GetSite(const com::Guid& iid, void** out) override {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    return site_ ? site_->QueryInterface(iid, out) : com::E_FAIL;
  }

  // IInputObject
  HRESULT UIActivateIO(bool activate, const ui::KeyMessage*) override {
    Record(who_ + " UIActivateIO " + (activate ? "true" : "false"));
    // Deactivation is only recorded; the focus is not moved away.
    if (activate && edit_) edit_->setFocus();
    return S_OK;
  }
  // The focus counts when it is on the band's window or on anything inside it, such as the edit
  // field.
  HRESULT HasFocusIO() override {
    QWidget* widget = ui::WidgetOf(window_);
    QWidget* focus = QApplication::focusWidget();
    return widget && focus && (focus == widget || widget->isAncestorOf(focus)) ? S_OK : S_FALSE;
  }
  // S_OK claims the key and S_FALSE leaves it to the host. Z going up is therefore recorded but
  // not claimed.
  HRESULT TranslateAcceleratorIO(const ui::KeyMessage* message) override {
    if (!message) return S_FALSE;
    Record(who_ + " TranslateAcceleratorIO msg=" + Hex(message->message) + " vk=" + Hex(message->virtualKey));
    // 'Z' going down is the probe's own key.
    return message->virtualKey == 0x5A && message->message == ui::kMsgKeyDown ? S_OK : S_FALSE;
  }

  // ui::TextDropTarget
  uint32_t DragEnter(bool hasText, const std::string& text, int, int) override {
    Record(who_ + " DragEnter " + (hasText ? "text=" + text : "no text"));
    return ui::kDropEffectCopy;
  }
  uint32_t DragOver(int, int) override { return ui::kDropEffectCopy; }
  void DragLeave() override { Record(who_ + " DragLeave"); }
  // Recorded before the command runs, so the drop stands ahead of the lines the command adds.
  uint32_t Drop(bool hasText, const std::string& text, int, int) override {
    Record(who_ + " Drop " + (hasText ? "text=" + text : "no text"));
    Command(text);
    return ui::kDropEffectCopy;
  }

 private:
  void MakeWindow(QWidget* parentWidget, HWND parent) {
    auto* widget = new QWidget(parentWidget);
    widget->setObjectName("ProbeBandWindow");
    // A plain child widget paints no background of its own; with this the palette colour below is
    // really drawn.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor::fromRgb(browser_testing::kProbeBandColour));
    widget->setPalette(palette);
    widget->setGeometry(parentWidget->rect());
    edit_ = new QLineEdit(widget);
    edit_->setObjectName("ProbeEdit");
    edit_->setGeometry(2, 2, 120, 24);
    // An explicit hide keeps the child from appearing together with its parent; only ShowDW(true)
    // shows it.
    widget->hide();
    // From here the handle owns the widget: destroying the window deletes the edit field with it.
    window_ = ui::AdoptWidget(widget);
    ui::RegisterTextDropTarget(window_, this);
    // Captures a copy of the name instead of this, so the hook does not reach into the band.
    hook_ = ui::SetThreadKeyboardHook([who = who_](int code, uint32_t vk, uint32_t flags) {
      Record(who + " Hook code=" + std::to_string(code) + " vk=" + Hex(vk) + " flags=" + Hex(flags) +
             " ctrl=" + (ui::IsKeyDown(ui::kVkControl) ? "1" : "0"));
    });
    rebar_ = parent;
    // The rebar sends its notifications to its parent, so that is the window to subclass.
    rebarParent_ = ui::GetParent(parent);
    // The second band leaves its chevron to the host.
    if (kind_ != Kind::Probe) return;
    // The procedure captures this, so it must be removed before the band goes; TakeDown does that.
    subclass_ = ui::SubclassWindow(rebarParent_, [this](uint32_t message, WPARAM wparam, LPARAM lparam,
                                                        const ui::WindowProcedure& next) -> intptr_t {
      if (message == ui::kMsgNotify && lparam) {
        // lparam is read as the common header first, and as the larger chevron structure only once
        // the code has shown which notification it is.
        auto* header = reinterpret_cast<const NotifyHeader*>(lparam);
        if (header->code == RBN_CHEVRONPUSHED) {
          auto* chevron = reinterpret_cast<const RebarChevron*>(lparam);
          RebarBandInfo info;
          // Asks for the child window alone. The notification gives just a band index, and
          // comparing that band's child with window_ tells whether the chevron is this band's;
          // other bands' chevrons go on to next.
          info.mask = RBBIM_CHILD;
          ui::SendMessageTo(rebar_, RB_GETBANDINFO, chevron->band, reinterpret_cast<LPARAM>(&info));
          if (info.child == window_) {
            Record(who_ + " Chevron band=" + std::to_string(chevron->band) + " rect=" + RectText(chevron->chevron));
            // Returning without calling next keeps the host from handling the same chevron.
            return 0;
          }
        }
      }
      if (message == ui::kMsgDestroy) {
        Record(who_ + " rebar parent destroyed");
        // Zeroing subclass_ first keeps TakeDown from removing the subclass a second time. The
        // rest of the chain still gets the message before the removal.
        uint32_t subclass = std::exchange(subclass_, 0);
        intptr_t result = next(message, wparam, lparam);
        ui::RemoveSubclass(rebarParent_, subclass);
        return result;
      }
      return next(message, wparam, lparam);
    });
  }

  void Show(bool show) {
    // A window already destroyed has no widget, and the call then does nothing.
    if (QWidget* widget = ui::WidgetOf(window_)) widget->setVisible(show);
  }

  // Until SetSite has found a browser every command is ignored, the menu and the box included.
  // Unknown text does nothing.
  void Command(const std::string& text) {
    if (!browser_) return;
    if (text.rfind("probe:navigate ", 0) == 0) {
      // 15 is the length of "probe:navigate " with its blank.
      std::string url = text.substr(15);
      // Each call is recorded before it is made, so events raised during the call come after it in
      // the record.
      Record(who_ + " calls Stop");
      browser_->Stop();
      Record(who_ + " calls Navigate " + url);
      HRESULT result = browser_->Navigate(QString::fromStdString(url).toStdU16String());
      Record(who_ + " Navigate answered " + com::ResultText(result));
    } else if (text == "probe:stop") {
      Record(who_ + " calls Stop");
      browser_->Stop();
    } else if (text == "probe:menu") {
      ui::Menu menu;
      menu.items().push_back(ui::MenuItem{u"Dial", 32868, ui::kMenuDefault, nullptr});
      menu.items().push_back(ui::MenuItem{u"", 0, ui::kMenuSeparator, nullptr});
      menu.items().push_back(ui::MenuItem{u"Transfer", 32869, 0, nullptr});
      // With the return-command flag the chosen item's id comes back as the result: 32868 for
      // Dial, 32869 for Transfer.
      uint32_t chosen = ui::TrackPopupMenu(menu, ui::kTpmReturnCmd, 10, 10, nullptr);
      Record(who_ + " menu chose " + std::to_string(chosen));
    } else if (text == "probe:box") {
      int answer = ui::MessageBox(window_, u"Delete it?", u"Probe", ui::kMbYesNo | ui::kMbIconWarning);
      // Written only once the box has been answered, so a test can wait for this line.
      Record(who_ + " box answered " + std::to_string(answer));
    } else if (text.rfind("probe:showbar ", 0) == 0) {
      // 14 is the length of "probe:showbar ". From "probe:showbar {X} 1" come the class id "{X}"
      // and show = true. Without a second blank the whole rest is the id and show is false, as it
      // is for anything but exactly "1".
      std::string rest = text.substr(14);
      size_t blank = rest.find(' ');
      std::string clsid = rest.substr(0, blank);
      bool show = blank != std::string::npos && rest.substr(blank + 1) == "1";
      Record(who_ + " calls ShowBrowserBar " + clsid + " " + (show ? "1" : "0"));
      browser_->ShowBrowserBar(QString::fromStdString(clsid).toStdU16String(), show);
    }
  }

  // Subclass and hook go first, so neither fires while the window is being destroyed. The drop
  // target is revoked while the handle still names a window, and Unadvise must come before events_
  // is released. Members still zero or empty are skipped, so a band that never got a site passes
  // through unharmed.
  void TakeDown() {
    if (subclass_) ui::RemoveSubclass(rebarParent_, std::exchange(subclass_, 0));
    if (hook_) ui::UnhookThreadKeyboardHook(std::exchange(hook_, 0));
    if (window_) {
      ui::RevokeTextDropTarget(window_);
      ui::DestroyWindow(window_);
      window_ = HWND{};
    }
    if (events_ && cookie_) events_->Unadvise(cookie_);
    events_.Reset();
    browser_.Reset();
    site_.Reset();
  }

  Kind kind_;
  std::string who_;
  // rebar_ is the site's window, asked about bands; rebarParent_ is the window that carries the
  // subclass.
  HWND window_{}, rebar_{}, rebarParent_{};
  // Owned by the band's widget, so it is valid only as long as that window lives.
  QLineEdit* edit_ = nullptr;
  // Zero means not set, which is what TakeDown tests before undoing each one.
  uint32_t hook_ = 0, subclass_ = 0, cookie_ = 0;
  com::Ptr<IInputObjectSite> site_;
  com::Ptr<IWebBrowser2> browser_;
  com::Ptr<com::IConnectionPoint> events_;
};

// Each kind becomes a function of its own, because the class table takes a plain function pointer
// with no room for an argument. The local reference ends on return: the band lives on through the
// interface handed out, or is destroyed at once if the interface is refused.
template <Kind kind>
HRESULT Create(const com::Guid& iid, void** out) {
  com::Ptr<ProbeBand> band = com::MakeObject<ProbeBand>(kind);
  return band->QueryInterface(iid, out);
}

// Built once, at first use. Creation, registration and unregistration all read this table, so a
// class is added or changed here alone.
const com::ModuleClasses& Classes() {
  static const com::ModuleClasses classes = [] {
    com::ModuleClasses module;
    com::Guid probe = com::MakeGuid(browser_testing::kProbeBandClsid);
    com::RegistrationScript script = com::ClassScript({probe, "zvProbeBand.1", "zvProbeBand", "Probe Band",
                                                       "Probe Band Toolbar", com::MakeGuid(browser_testing::kProbeTypeLib)});
    // Listed among the browser's toolbars (an empty binary value), and as an extension shown by default.
    script.roots.push_back(
        {com::ScriptRoot::LocalMachine,
         com::NoRemoveKey(kToolbarKey).Set(browser_testing::kProbeBandClsid, RegValue{REG_BINARY, {}})});
    script.roots.push_back({com::ScriptRoot::LocalMachine,
                            com::NoRemoveKey(kExtensionsKey)
                                .Key(com::ForceRemoveKey(browser_testing::kProbeBandClsid)
                                         .Default("Probe Band")
                                         .Text("BandClsid", browser_testing::kProbeBandClsid)
                                         .Text("Clsid", "{1FBA04EE-3024-11d2-8F1F-0000F87ABD16}")
                                         .Text("Default Visible", "Yes")
                                         .Text("MenuStatusBar", "Probe Band")
                                         .Text("MenuText", "Probe Band"))});
    module.classes.push_back({probe, &Create<Kind::Probe>, std::move(script)});
    // These two have empty scripts: they can be created by class id, but bring no registry entries
    // of their own.
    module.classes.push_back({com::MakeGuid(browser_testing::kProbeOtherBandClsid), &Create<Kind::Other>, {}});
    module.classes.push_back({com::MakeGuid(browser_testing::kProbeRefusingSiteClsid), &Create<Kind::RefusingSite>, {}});
    module.typeLib = com::TypeLibRegistration{com::MakeGuid(browser_testing::kProbeTypeLib), 1, 0, "ProbeBandLib"};
    return module;
  }();
  return classes;
}

// The address of a function in this module is enough to find the file it was loaded from; Record
// serves only as such an address.
std::filesystem::path ThisModule() { return platform::ModulePathOf(reinterpret_cast<const void*>(&Record)); }

// Runs when the module is unloaded or the process exits normally, and so marks the end of the
// module's life in the record.
__attribute__((destructor)) void Unloaded() { Record("module unloaded"); }

}  // namespace

// Both ids are checked because they are dereferenced here, the class id already for the record. A
// call with either one null leaves no line.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const com::Guid* clsid, const com::Guid* iid,
                                                                           void** out) {
  if (!clsid || !iid) return com::E_INVALIDARG;
  Record(std::string("module DllGetClassObject ") + com::GuidText(*clsid));
  return com::GetClassObject(Classes(), *clsid, *iid, out);
}

// The answer is only passed on and recorded, so a test sees both that the host asked and what it
// was told; S_FALSE asks it to keep the module loaded.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  HRESULT result = com::CanUnloadNow();
  Record(std::string("module DllCanUnloadNow ") + (result == S_OK ? "S_OK" : "S_FALSE"));
  return result;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return com::RegisterServer(Classes(), ThisModule());
}

// Uses the same table and module path as registration, so both work on the same entries.
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return com::UnregisterServer(Classes(), ThisModule());
}
