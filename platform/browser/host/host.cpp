/*
 * Runs browser windows that host toolbar bands, show local HTML pages and tell connected sinks
 * about each navigation. A window builds its widgets and a rebar first, then Open() creates the
 * bands named in the registry. Bands call back through the browser object, whose callbacks lead
 * into the window, while events travel the other way through Fire(). Navigate() replaces the page
 * together with its parsed links and attached behaviours. Close() takes down behaviours, bands,
 * rebar, browser object and widgets in that order, because the earlier ones may still call into
 * the later ones.
 */
#include "platform/browser/host/host.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <iostream>

#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/message_window.h"
#include "platform/ui/subclass.h"

namespace browser_host {

using namespace platform;
using namespace platform::browser;
using com::Argument;

// The file is opened for appending at the first call and stays open. std::endl flushes each line,
// so the log is complete up to the last call even if a band module brings the process down.
void Log(const std::string& line) {
  static std::ofstream file(RootDir("log") / "zvbrowserhost.log", std::ios::app);
  file << line << std::endl;
  std::cerr << "zvbrowserhost: " << line << std::endl;
}

namespace {

std::u16string U16(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }
std::string U8(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

// The main window tells its owner when the user closes it; the owner takes it down afterwards.
class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(std::function<void()> closed) : closed_(std::move(closed)) {}
  void Forget() { closed_ = nullptr; }

 protected:
  // Ignoring the event keeps Qt from closing the window itself. The callback is queued because the
  // owner deletes this widget, which must not happen inside its own event handler.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (auto closed = closed_) QTimer::singleShot(0, [closed] { closed(); });
  }

 private:
  std::function<void()> closed_;
};

// Finds links by pattern, in document order, with only double-quoted attributes read. <a
// href="b.html" target="_blank"><b>Next</b></a> gives href b.html, target _blank and text Next; a
// missing attribute gives an empty string.
std::vector<Anchor> AnchorsOf(const QString& html) {
  std::vector<Anchor> anchors;
  // The lazy (.*?) stops at the first </a>, so neighbouring links stay apart, and the dot option
  // lets a link's text span several lines.
  static const QRegularExpression anchor(R"(<a\s([^>]*)>(.*?)</a>)", QRegularExpression::CaseInsensitiveOption |
                                                                         QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression href(R"re(href\s*=\s*"([^"]*)")re", QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression target(R"re(target\s*=\s*"([^"]*)")re", QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression tags("<[^>]*>");
  for (auto it = anchor.globalMatch(html); it.hasNext();) {
    auto match = it.next();
    QString attributes = match.captured(1);
    Anchor a;
    a.href = href.match(attributes).captured(1).toStdString();
    a.target = target.match(attributes).captured(1).toStdString();
    a.text = match.captured(2).remove(tags).trimmed().toStdString();
    anchors.push_back(a);
  }
  return anchors;
}

std::string RectText(const QRect& rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + "," + std::to_string(rect.width()) + "," +
         std::to_string(rect.height());
}

// The buffer holds the longest result: "0x", eight digits and the terminator make 11 characters.
// 0x88 prints as "0x88".
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

// ---- a browser window -------------------------------------------------------------------------------------
BrowserWindow::BrowserWindow(Host& host, int number) : host_(host), number_(number) {
  // Closing goes to the host by window number, so the host, as owner, decides when this object
  // goes.
  auto* main = new MainWindow([this] { host_.CloseWindow(number_); });
  main_ = main;
  main_->setObjectName("BrowserWindow");
  main_->setWindowTitle(QStringLiteral("zvbrowserhost %1").arg(number));
  auto* central = new QWidget(main_);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  address_ = new QLineEdit(central);
  address_->setObjectName("AddressLine");
  layout->addWidget(address_);
  row_ = new QWidget(central);
  row_->setObjectName("ReBarRow");
  layout->addWidget(row_);
  page_ = new QTextBrowser(central);
  page_->setObjectName("PageView");
  // The view must not load links itself: clicks arrive through anchorClicked and go to
  // FollowLink(), so that the browser's events are fired for them too.
  page_->setOpenLinks(false);
  page_->setOpenExternalLinks(false);
  layout->addWidget(page_, 1);
  main_->setCentralWidget(central);
  viewMenu_ = main_->menuBar()->addMenu(QStringLiteral("&View"));

  // The row needs its handle and procedure before the rebar is made, since the rebar takes that
  // handle as its parent and sends its chevron notifications there.
  rowHandle_ = ui::AdoptWidget(row_);
  ui::SetWindowProcedure(rowHandle_, [this](uint32_t m, WPARAM w, LPARAM l) { return RowProcedure(m, w, l); });
  rebar_ = std::make_unique<platform::browser::Rebar>(rowHandle_);
  auto* rowLayout = new QVBoxLayout(row_);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->addWidget(ui::WidgetOf(rebar_->Window()));

  // These callbacks capture this, and a band may hold the browser object longer than the window
  // lives. Close() therefore calls Detach() on it, which empties them.
  BrowserHost callbacks;
  callbacks.navigate = [this](const std::u16string& url) {
    // A band may navigate from within its own handlers: the navigation runs once the handler is done.
    std::string target = U8(url);
    // With main_ as the timer's context, a navigation still due is dropped when the window is
    // deleted. The band gets S_OK before the navigation has run, so the answer says nothing about
    // its success.
    QTimer::singleShot(0, main_, [this, target] { Navigate(target); });
    return com::S_OK;
  };
  callbacks.stop = [this] {
    Log("window " + std::to_string(number_) + ": stop");
    return com::S_OK;
  };
  callbacks.showBrowserBar = [this](const std::u16string& clsid, bool show) {
    return ShowBar(U8(clsid), show) ? com::S_OK : com::S_FALSE;
  };
  callbacks.location = [this] { return U16(url_); };
  browser_ = com::MakeObject<WebBrowser>(callbacks);

  QObject::connect(page_, &QTextBrowser::anchorClicked, main_, [this](const QUrl& url) {
    FollowLink(url.toString().toStdString());
  });
  QObject::connect(address_, &QLineEdit::returnPressed, main_, [this] { Navigate(address_->text().toStdString()); });
}

// After an explicit Close() this does nothing, as closed_ is already set.
BrowserWindow::~BrowserWindow() { Close(); }

void BrowserWindow::Open() {
  main_->resize(800, 500);
  LoadBands();
  main_->show();
  main_->activateWindow();
  // The layout comes last, when the bands are in the rebar and the window has its size.
  rebar_->Layout();
}

// The value names under the toolbar key are the class ids; their data is not read. A missing key
// is logged and leaves a window without bands.
void BrowserWindow::LoadBands() {
  RegKey toolbars;
  if (RegKey::Open(RegRoot::LocalMachine, kToolbarKey, KEY_READ, toolbars) != ERROR_SUCCESS) {
    Log("no toolbars registered (" + std::string(kToolbarKey) + ")");
    return;
  }
  std::vector<std::string> names;
  std::string name;
  // All names are gathered before the first band loads, because loading runs module code and a
  // change to the key meanwhile would shift the indexes.
  for (uint32_t i = 0; toolbars.EnumValue(i, name) == ERROR_SUCCESS; ++i) names.push_back(name);
  for (const auto& clsid : names) LoadBand(clsid);
}

// Creates one band, gives it its site, asks for its sizes and window, and puts it into the rebar
// and the View menu. A class that fails on the way is logged and skipped, so bands_ holds only
// bands that took their site.
void BrowserWindow::LoadBand(const std::string& clsidText) {
  std::string prefix = "band " + clsidText + ": ";
  auto clsid = com::ParseGuid(clsidText);
  if (!clsid) {
    Log(prefix + "not a class id - no band");
    return;
  }
  RegKey extension;
  std::string visible, menuText;
  // A band needs an Extensions key whose "Default Visible" is exactly "Yes"; "yes" or a missing
  // value leaves it out.
  if (RegKey::Open(RegRoot::LocalMachine, std::string(kExtensionsKey) + "\\" + clsidText, KEY_READ, extension) !=
          ERROR_SUCCESS ||
      extension.ReadString("Default Visible", visible) != ERROR_SUCCESS || visible != "Yes") {
    Log(prefix + "not visible by default - no band");
    return;
  }
  // MenuText is optional: when it cannot be read or is empty, the class id serves as the menu
  // text.
  extension.ReadString("MenuText", menuText);

  auto band = std::make_unique<LoadedBand>();
  band->clsid = *clsid;
  // The text is made again from the parsed id, so the log and the menu handler use one spelling
  // whatever the registry had.
  band->clsidText = com::GuidText(*clsid);
  band->menuText = menuText.empty() ? band->clsidText : menuText;
  std::string reason;
  com::HRESULT result = com::CreateInstance(*clsid, IDeskBand::kIid, band->band.Out(), &reason);
  if (com::Failed(result)) {
    Log(prefix + reason + " - no band");
    return;
  }
  band->site = com::MakeObject<BandSite>(rebar_->Window(), browser_, [this, text = band->clsidText](IUnknown*, bool gained) {
    Log("window " + std::to_string(number_) + ": band " + text + (gained ? " gained" : " lost") + " the focus");
  });
  auto withSite = com::Query<IObjectWithSite>(band->band.get());
  // BandSite has several interfaces, each with its own IUnknown base, so the cast names one of
  // them to make the conversion unambiguous. A band without IObjectWithSite counts as failed.
  result = withSite ? withSite->SetSite(static_cast<IOleWindow*>(band->site.get())) : com::E_NOINTERFACE;
  if (com::Failed(result)) {
    Log(prefix + "SetSite failed (" + com::ResultText(result) + ") - no band");
    if (withSite) withSite->SetSite(nullptr);
    band->site->Detach();
    // Both pointers into the module must be released before unused libraries are freed, as
    // releasing them afterwards would call into unloaded code.
    withSite.Reset();
    band->band.Reset();
    com::FreeUnusedLibraries();
    return;
  }
  // Ids are taken only once the site is accepted, so a failed band uses none up.
  band->bandId = nextBandId_++;
  // The mask asks the band for all seven kinds of information; Dump() later prints the mask as the
  // band left it.
  band->info.mask = DBIM_MINSIZE | DBIM_MAXSIZE | DBIM_INTEGRAL | DBIM_ACTUAL | DBIM_TITLE | DBIM_MODEFLAGS | DBIM_BKCOLOR;
  band->band->GetBandInfo(band->bandId, DBIF_VIEWMODE_NORMAL, &band->info);
  band->band->GetWindow(&band->window);
  RebarBandInfo info;
  info.mask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_ID | RBBIM_IDEALSIZE;
  // Translates band flags to rebar styles: mode flags 0x180 (chevron and break) become style
  // 0x201.
  info.style = (band->info.modeFlags & DBIMF_USECHEVRON ? RBBS_USECHEVRON : 0) |
               (band->info.modeFlags & DBIMF_BREAK ? RBBS_BREAK : 0);
  info.child = band->window;
  // Negative sizes are raised to 0 before the cast, since -1 would become 4294967295 as an
  // unsigned width.
  info.childMinWidth = static_cast<uint32_t>(std::max(0, band->info.minSize.x));
  info.childMinHeight = static_cast<uint32_t>(std::max(0, band->info.minSize.y));
  info.id = band->bandId;
  // The band's actual width becomes its ideal width, and the rebar shows the chevron when the band
  // is narrower than that.
  info.idealWidth = static_cast<uint32_t>(std::max(0, band->info.actual.x));
  rebar_->AddBand(info);
  band->band->ShowDW(true);
  band->menuItem = viewMenu_->addAction(QString::fromStdString(band->menuText));
  band->menuItem->setCheckable(true);
  band->menuItem->setChecked(true);
  // The signal is triggered, not toggled: only a user's choice emits it, so the setChecked() in
  // ShowBar() does not lead back here.
  QObject::connect(band->menuItem, &QAction::triggered, main_,
                   [this, text = band->clsidText](bool checked) { ShowBar(text, checked); });
  Log("window " + std::to_string(number_) + ": band " + band->clsidText + " loaded");
  bands_.push_back(std::move(band));
}

// The band is hidden and closed before it loses its site, so it can still reach the browser while
// it shuts down. The rebar entry is found by the window handle, and the band's own pointer is
// released last.
void BrowserWindow::TakeDown(LoadedBand& band) {
  band.band->ShowDW(false);
  band.band->CloseDW(0);
  if (auto withSite = com::Query<IObjectWithSite>(band.band.get())) withSite->SetSite(nullptr);
  rebar_->RemoveBand(band.window);
  band.site->Detach();
  band.site.Reset();
  band.band.Reset();
}

void BrowserWindow::Close() {
  if (closed_) return;
  // Set before any band code runs, so that a call back into Close() returns at once and Navigate()
  // refuses to start.
  closed_ = true;
  DetachBehaviors();
  for (auto& band : bands_) TakeDown(*band);
  bands_.clear();
  // The row's procedure captures this, so it is removed before the rebar and the widgets go.
  ui::DestroyProcedures(rowHandle_);
  rebar_.reset();
  // Resetting the pointer drops only the window's own reference. Detach() comes first, so that a
  // band still holding the object cannot reach this window.
  browser_->Detach();
  browser_.Reset();
  if (main_) {
    // Without Forget(), a close event during the deletion could call the owner again. The cast
    // holds because the constructor makes main_ as a MainWindow.
    static_cast<MainWindow*>(main_.data())->Forget();
    delete main_.data();  // with it go the timers of navigations still due
  }
}

// The focus usually sits on a control inside the band, so ancestors count as well as the band's
// window itself. The result is null when no band has the focus.
LoadedBand* BrowserWindow::FocusedBand() {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return nullptr;
  for (auto& band : bands_) {
    QWidget* window = ui::WidgetOf(band->window);
    if (window && (window == focus || window->isAncestorOf(focus))) return band.get();
  }
  return nullptr;
}

void BrowserWindow::Fire(int32_t id, const std::vector<Argument>& arguments) {
  // browser_ is null once Close() has reset it, and events are then dropped.
  if (browser_) browser_->Fire(id, arguments);
}

// Resolves the address, lets the sinks cancel, checks that it is a readable local file, and only
// then replaces the page. Each refusal returns false with the old page, links and url_ untouched.
bool BrowserWindow::Navigate(const std::string& requested) {
  if (closed_) return false;
  QUrl url = url_.empty() ? QUrl::fromUserInput(QString::fromStdString(requested))
                          : QUrl(QString::fromStdString(url_)).resolved(QUrl(QString::fromStdString(requested)));
  if (url.isRelative()) url = QUrl::fromLocalFile(QString::fromStdString(requested));
  std::string text = url.toString().toStdString();
  Log("window " + std::to_string(number_) + ": navigate " + text);
  IUnknown* self = static_cast<IWebBrowser2*>(browser_.get());
  bool cancel = false;
  // The last argument points to the local cancel flag, which a sink sets during the call. closed_
  // is tested again afterwards because handlers run inside Fire().
  Fire(DISPID_BEFORENAVIGATE2, {Argument::Unknown(self), Argument::Text(U16(text)), Argument::Int32(0),
                                Argument::Text(u""), Argument{}, Argument::Text(u""), Argument::BoolRef(&cancel)});
  if (cancel || closed_) {
    Log("window " + std::to_string(number_) + ": navigation cancelled");
    return false;
  }
  if (!url.isLocalFile()) {
    Log("window " + std::to_string(number_) + ": " + text + " is no local file - not shown");
    return false;
  }
  // The file is opened before DISPID_DOWNLOADBEGIN, so sinks never see a download begin for a file
  // that cannot be read. Its text is also what the links are parsed from.
  QFile file(url.toLocalFile());
  if (!file.open(QIODevice::ReadOnly)) {
    Log("window " + std::to_string(number_) + ": " + text + " cannot be read - not shown");
    return false;
  }
  QString html = QString::fromUtf8(file.readAll());
  Fire(DISPID_DOWNLOADBEGIN, {});
  Fire(DISPID_STATUSTEXTCHANGE, {Argument::Text(U16("Opening " + text))});
  Fire(DISPID_PROGRESSCHANGE, {Argument::Int32(50), Argument::Int32(100)});
  // The behaviours belong to elements of the old page, so they are detached before the new one is
  // set.
  DetachBehaviors();
  page_->setSource(url);
  anchors_ = AnchorsOf(html);
  // The new address is stored before DISPID_NAVIGATECOMPLETE2, so a sink that asks for the
  // location from its handler gets the new page.
  url_ = text;
  address_->setText(QString::fromStdString(text));
  Fire(DISPID_NAVIGATECOMPLETE2, {Argument::Unknown(self), Argument::Text(U16(text))});
  Fire(DISPID_TITLECHANGE, {Argument::Text(page_->documentTitle().toStdU16String())});
  Fire(DISPID_DOWNLOADCOMPLETE, {});
  Fire(DISPID_DOCUMENTCOMPLETE, {Argument::Unknown(self), Argument::Text(U16(text))});
  return true;
}

// Takes a link's text or its href as written; the first match in document order wins. The answer
// starts with "ok" or "error" and names the window asked to navigate, not whether the page could
// be shown.
std::string BrowserWindow::FollowLink(const std::string& textOrHref) {
  const Anchor* chosen = nullptr;
  for (const auto& anchor : anchors_) {
    if (anchor.text == textOrHref || anchor.href == textOrHref) {
      chosen = &anchor;
      break;
    }
  }
  if (!chosen) {
    // A click on a link the page parse missed: its address, in this window.
    for (const auto& anchor : anchors_) {
      QUrl resolved = QUrl(QString::fromStdString(url_)).resolved(QUrl(QString::fromStdString(anchor.href)));
      if (resolved.toString().toStdString() == textOrHref) chosen = &anchor;
    }
  }
  if (!chosen) return "error no link " + textOrHref;
  // chosen points into anchors_, which Navigate() replaces, so the link is copied first.
  Anchor anchor = *chosen;
  std::string resolved =
      QUrl(QString::fromStdString(url_)).resolved(QUrl(QString::fromStdString(anchor.href))).toString().toStdString();
  if (anchor.target == "_blank") {
    bool cancel = false;
    // Sinks are asked before a window exists, so a cancelled link opens none.
    Fire(DISPID_NEWWINDOW2, {Argument::Unknown(nullptr), Argument::BoolRef(&cancel)});
    if (cancel) return "ok cancelled";
    BrowserWindow* window = host_.NewWindow();
    window->Navigate(resolved);
    return "ok window " + std::to_string(window->Number());
  }
  Navigate(resolved);
  return "ok window " + std::to_string(number_);
}

namespace {

// Names the event interfaces that have sinks, such as "anchor,element", or "none". This shows
// which interface a behaviour chose for its element's tag.
std::string EventsText(const HtmlElement& element) {
  std::string text;
  const std::pair<const char*, Guid> kInterfaces[] = {{"anchor", kDiidHtmlAnchorEvents},
                                                      {"button", kDiidHtmlButtonElementEvents},
                                                      {"element", kDiidHtmlElementEvents}};
  for (const auto& [name, events] : kInterfaces) {
    if (element.Connections(events) > 0) text += (text.empty() ? "" : ",") + std::string(name);
  }
  return text.empty() ? "none" : text;
}

}  // namespace

// Makes an element outside the page's own content and attaches a behaviour to it. If the class
// cannot be created, nothing is added to elements_.
std::string BrowserWindow::AttachBehavior(const std::string& clsidText, const std::string& tag,
                                          const std::string& colour) {
  auto clsid = com::ParseGuid(clsidText);
  if (!clsid) return "error not a class id " + clsidText;
  MarkedElement marked;
  marked.element = com::MakeObject<HtmlElement>(U16(tag), U16(colour));
  std::string reason;
  com::HRESULT result = com::CreateInstance(*clsid, IElementBehavior::kIid, marked.behavior.Out(), &reason);
  if (com::Failed(result)) return "error " + reason;
  marked.site = com::MakeObject<BehaviorSite>(marked.element);
  // Init() hands over the site, through which the behaviour finds its element, so it must precede
  // the ready notice. The sinks are listed after both, when the behaviour has had its chance to
  // connect.
  marked.behavior->Init(marked.site.get());
  marked.behavior->Notify(BEHAVIOREVENT_DOCUMENTREADY, Argument{});
  // The size before push_back is the new element's index, so the first one is number 0, the number
  // FireElement() expects.
  std::string answer = "ok element " + std::to_string(elements_.size()) + " events=" + EventsText(*marked.element.get());
  Log("window " + std::to_string(number_) + ": behaviour " + com::GuidText(*clsid) + " on " +
      (tag.empty() ? std::string("(no tag)") : tag));
  elements_.push_back(std::move(marked));
  return answer;
}

std::string BrowserWindow::FireElement(int number, const std::string& event) {
  // The negative test comes first, since -1 cast to size_t would be a huge index.
  if (number < 0 || static_cast<size_t>(number) >= elements_.size() || !elements_[number].behavior) {
    return "error no element " + std::to_string(number);
  }
  // 0 stands for an unknown name, as neither of the two dispatch ids is 0.
  int32_t id = event == "click"         ? DISPID_HTMLELEMENTEVENTS_ONCLICK
               : event == "contextmenu" ? DISPID_HTMLELEMENTEVENTS_ONCONTEXTMENU
                                        : 0;
  if (!id) return "error unknown event " + event;
  // The element stays while its event runs, whatever the sink does.
  Ptr<HtmlElement> element = elements_[number].element;
  element->Fire(id);
  return "ok";
}

void BrowserWindow::DetachBehaviors() {
  for (MarkedElement& marked : elements_) {
    // The behaviour is detached before its site, which until then still holds the element, so it
    // can reach the element to undo its work.
    if (marked.behavior) marked.behavior->Detach();
    if (marked.site) marked.site->Detach();
  }
  elements_.clear();
}

// Serves both the View menu and the bands' ShowBrowserBar call, and keeps the rebar, the band, the
// shown flag and the menu's check mark in step. Returns false when no loaded band has that class.
bool BrowserWindow::ShowBar(const std::string& clsidText, bool show) {
  auto clsid = com::ParseGuid(clsidText);
  for (auto& band : bands_) {
    // Ids are compared as parsed values, so spelling does not matter, and text that is no class id
    // matches nothing.
    if (clsid && band->clsid == *clsid) {
      int index = rebar_->IndexOf(band->window);
      if (index >= 0) rebar_->ShowBand(static_cast<uint32_t>(index), show);
      band->band->ShowDW(show);
      band->shown = show;
      if (band->menuItem) band->menuItem->setChecked(show);
      Log("window " + std::to_string(number_) + ": bar " + band->clsidText + (show ? " shown" : " hidden"));
      return true;
    }
  }
  Log("window " + std::to_string(number_) + ": ShowBrowserBar " + clsidText + " names no bar here - ignored");
  return false;
}

void BrowserWindow::SetWidth(int width) {
  main_->resize(width, main_->height());
  // The rebar is resized directly so that Layout() works with the new width at once, without
  // waiting for Qt's own layout pass.
  if (QWidget* rebar = ui::WidgetOf(rebar_->Window())) rebar->resize(width, rebar->height());
  rebar_->Layout();
}

intptr_t BrowserWindow::RowProcedure(uint32_t message, WPARAM, LPARAM lparam) {
  if (message == ui::kMsgNotify && lparam) {
    // Every notification starts with this header, so its code is read first; only
    // RBN_CHEVRONPUSHED promises the larger RebarChevron around it.
    auto* header = reinterpret_cast<const NotifyHeader*>(lparam);
    if (header->code == RBN_CHEVRONPUSHED) {
      auto* chevron = reinterpret_cast<const RebarChevron*>(lparam);
      // The host's own chevron: the band's hidden part is the band's affair; the host only notes the push.
      host_.lastMenu = "chevron band " + std::to_string(chevron->band) + " (host)";
      Log("window " + std::to_string(number_) + ": chevron of band " + std::to_string(chevron->band) +
          " handled by the host");
      return 0;
    }
  }
  return 0;
}

// Gives x,y,width,height in screen coordinates, or "none" for a band that is not in the rebar
// (index -1) or has no chevron.
std::string BrowserWindow::ChevronScreen(int index) {
  QWidget* chevron = index >= 0 ? rebar_->ChevronWidget(static_cast<uint32_t>(index)) : nullptr;
  if (!chevron) return "none";
  return RectText(QRect(chevron->mapToGlobal(QPoint(0, 0)), chevron->size()));
}

// Writes the window's state as one line per item, each starting with its kind. The number after
// the kind is a position in elements_ or bands_, except on combo lines, which carry the widget's
// handle id.
void BrowserWindow::Dump(std::vector<std::string>& out) {
  QPoint screen = main_->mapToGlobal(QPoint(0, 0));
  out.push_back("window " + std::to_string(number_) + " url=" + url_ + " width=" + std::to_string(main_->width()) +
                " bands=" + std::to_string(bands_.size()) + " screen=" + std::to_string(screen.x()) + "," +
                std::to_string(screen.y()));
  QWidget* view = page_->viewport();
  out.push_back("page screen=" + RectText(QRect(view->mapToGlobal(QPoint(0, 0)), view->size())) +
                " title=" + page_->documentTitle().toStdString());
  for (size_t i = 0; i < elements_.size(); ++i) {
    std::u16string tag, colour;
    elements_[i].element->GetTagName(&tag);
    elements_[i].element->GetStyleColor(&colour);
    out.push_back("element " + std::to_string(i) + " tag=" + U8(tag) + " colour=" + U8(colour) +
                  " events=" + EventsText(*elements_[i].element.get()));
  }
  for (size_t i = 0; i < bands_.size(); ++i) {
    LoadedBand& band = *bands_[i];
    // The rebar's index may differ from i, the position in bands_, and is -1 when the rebar does
    // not know the window.
    int index = rebar_->IndexOf(band.window);
    QWidget* window = ui::WidgetOf(band.window);
    // Stays empty for a hidden band, which then prints as 0,0,0,0.
    QRect inWindow;
    if (window && window->isVisible()) inWindow = QRect(window->mapTo(main_, QPoint(0, 0)), window->size());
    out.push_back("band " + std::to_string(i) + " clsid=" + band.clsidText + " menu=" + band.menuText +
                  " shown=" + (band.shown ? "1" : "0") +
                  " chevron=" + (index >= 0 && rebar_->ChevronShown(static_cast<uint32_t>(index)) ? "1" : "0") +
                  " inwindow=" + RectText(inWindow) + " chevronscreen=" + ChevronScreen(index));
    if (band.menuItem) {
      out.push_back("view " + std::to_string(i) + " text=" + band.menuItem->text().toStdString() +
                    " checked=" + (band.menuItem->isChecked() ? "1" : "0"));
    }
    const DeskBandInfo& info = band.info;
    out.push_back("info " + std::to_string(i) + " mask=" + Hex(info.mask) + " min=" + std::to_string(info.minSize.x) +
                  "x" + std::to_string(info.minSize.y) + " max=" + std::to_string(info.maxSize.x) + "x" +
                  std::to_string(info.maxSize.y) + " integral=" + std::to_string(info.integral.x) + "x" +
                  std::to_string(info.integral.y) + " actual=" + std::to_string(info.actual.x) + "x" +
                  std::to_string(info.actual.y) + " title=" + U8(info.title) + " modeflags=" + Hex(info.modeFlags));
    // A band whose handle has no widget ends here, with its band, view and info lines already
    // written.
    if (!window) continue;
    std::vector<QWidget*> widgets{window};
    // findChildren searches all levels, so nested controls are listed too, after the band's window
    // itself.
    for (QWidget* child : window->findChildren<QWidget*>()) widgets.push_back(child);
    for (QWidget* widget : widgets) {
      std::string text;
      if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text().toStdString();
      else if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text().toStdString();
      else if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text().toStdString();
      else if (auto* combo = qobject_cast<QComboBox*>(widget)) text = combo->currentText().toStdString();
      // isVisible() is also false when a parent is hidden, so the controls of a hidden band all
      // read "hidden".
      std::string state = std::string(widget->isVisible() ? "visible" : "hidden") +
                          (widget->isEnabled() ? ",enabled" : ",disabled") +
                          (widget->hasFocus() ? ",focus" : "");
      if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isChecked()) state += ",checked";
      // The object name is preferred; the Qt class name only fills in where none is set.
      std::string name = widget->objectName().isEmpty() ? widget->metaObject()->className()
                                                        : widget->objectName().toStdString();
      out.push_back("hwnd " + std::to_string(i) + " " + std::to_string(ui::HandleOf(widget).id) + " class=" + name +
                    " text=" + text + " state=" + state + " geometry=" + RectText(widget->geometry()));
      if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        std::string items;
        // The bar is put before every entry but the first: three entries give "a|b|c", and an
        // empty list gives nothing.
        for (int k = 0; k < combo->count(); ++k) items += (k ? "|" : "") + combo->itemText(k).toStdString();
        out.push_back("combo " + std::to_string(ui::HandleOf(widget).id) + " items=" + items);
      }
      int selected = -1;
      std::vector<ui::ComboExItem> entries;
      // False for a widget that is no extended combo, which then gets no comboex line.
      if (ui::ComboExDescribe(widget, selected, entries)) {
        // The extended combo's chosen entry and, per entry, its image list index and its indent.
        std::string images, indents;
        for (size_t k = 0; k < entries.size(); ++k) {
          images += (k ? "|" : "") + std::to_string(entries[k].image);
          indents += (k ? "|" : "") + std::to_string(entries[k].indent);
        }
        out.push_back("comboex " + std::to_string(i) + " " + std::to_string(ui::HandleOf(widget).id) +
                      " selected=" + std::to_string(selected) + " images=" + images + " indents=" + indents);
      }
    }
  }
}

}  // namespace browser_host
