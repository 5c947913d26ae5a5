/*
 * Runs the browser toolbar's window: it builds the buttons and the two combo boxes laid over them,
 * routes window messages to handlers, and ties the toolbar to the browser, the configuration, the
 * log and the language packs. The constructor prepares what needs no window, Create attaches the
 * widget and its message procedure, and OnCreate has InitGUI fill it. Other threads' results
 * arrive as posted objects that the handlers take over and free. Once m_bExiting is set, the
 * window operations guarded by WindowUsable do nothing. Many actions of this edition merely write
 * a log line.
 */
#include "browsertoolbar/MFToolbar.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>

#include "addincommon/AddinLog.h"
#include "addincommon/VersionNote.h"
#include "browsertoolbar/ReBarEx.h"
#include "browsertoolbar/StockBar.h"
#include "browsertoolbar/ToolbarMenus.h"
#include "browsertoolbar/ToolbarIds.h"
#include "addincommon/ToolbarResources.h"
#include "config/XkuUtils.h"
#include "platform/base/base.h"
#include "platform/ui/subclass.h"

namespace ui = platform::ui;
using namespace toolbar;

namespace {

// The process's write-log flag: set until the configuration says otherwise.
bool g_bWriteLog = true;

// The bit Create tests in its style argument to decide whether the new widget starts visible.
constexpr uint32_t kWsVisible = 0x10000000;
constexpr uint32_t kWsExTransparent = 0x00000020;
constexpr uint32_t kDialBoxStyle = 0x50300052;
constexpr uint32_t kLineBoxStyle = 0x50200043;

}  // namespace

// Ownership moves with the call: the object is gone from the caller whatever the result. The
// receiver gets it back through TakePayload, which looks it up under the same reflection window,
// so both sides must use that handle.
bool PostPayload(platform::WindowHandle reflection, uint32_t message, PayloadObject object) {
  return platform::PostOwnedMessage(reflection, message, std::move(object));
}

// Accepts exactly four dotted numbers and gives an empty string for anything else, which the
// constructor takes as "no banner".
std::string VersionBanner(const std::string& fileVersion, const std::string& modulePath) {
  unsigned parts[4] = {};
  char end = 0;
  if (std::sscanf(fileVersion.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4) {
    return {};
  }
  char numbers[64];
  // Each part is cut to its low 16 bits, so 65537 prints as 1. That bounds the text at 23
  // characters, well inside the buffer.
  std::snprintf(numbers, sizeof numbers, "%u.%u.%u.%u", parts[0] & 0xFFFF, parts[1] & 0xFFFF, parts[2] & 0xFFFF,
                parts[3] & 0xFFFF);
  return std::string("RELEASE MODE ") + "DLL Version: " + numbers + " - DLL path:" + modulePath;
}

std::string GenerateRandomId() {
  // One generator for the process. Seeded from the thread, the process and the time together, so that two
  // toolbars started at once in two processes (or again in one thread) do not draw the same suffix.
  static std::mutex lock;
  // The static's initializer runs once even when threads race to the first call. The lock below is
  // still needed, because drawing a number changes the generator's state.
  static std::mt19937 generator = [] {
    auto now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::seed_seq seed{platform::CurrentThreadId(), platform::CurrentProcessId(), static_cast<uint32_t>(now),
                       static_cast<uint32_t>(now >> 32)};
    return std::mt19937(seed);
  }();
  std::lock_guard guard(lock);
  char text[16];
  // The 32-bit draw is printed as a signed number, so the suffix may start with a minus sign:
  // 4294967295 becomes "-1". The longest result has 11 characters and fits the buffer.
  std::snprintf(text, sizeof text, "%d", static_cast<int>(generator()));
  return text;
}

// ---- construction and destruction -------------------------------------------------------------------------
CMFToolbar::CMFToolbar() : PhoneLineModel(LineStyle()) {
  // Drawn before anything else because the log prefix contains it. GetExtendedID later appends the
  // same suffix to request ids, so it must stay unchanged for the toolbar's life.
  m_strExtendedIdSuffix = GenerateRandomId();
  const std::string prefix = "<<IEToolbar" + m_strExtendedIdSuffix + ">>";
  m_pConfigure = std::make_unique<Configure>();
  m_pConfig = CreateUtilsObject();
  if (m_pConfig) {
    // The result is kept and reported further down, since the log may not have been started yet
    // when the load fails.
    bool loaded = m_pConfig->load(Configure::GetSettingsFilePath().c_str());
    // Remembers whether this toolbar starts the log. The process-wide flag is replaced by the
    // configuration's value a few lines later, so the destructor must go by this copy to match
    // LogStop with LogStart.
    m_bWriteLog = g_bWriteLog;
    if (m_bWriteLog) {
      LogStart(Configure::GetIEToolbarLogFile(), prefix);
      SetLogEnabled(true);
    }
    if (!loaded) LogError("fails to load xku.xml");
    SetLogLevel(m_pConfig->GetDebugLogLevel());
    // The configured value takes effect at once through SetLogEnabled, and it also decides whether
    // the next toolbar built in this process starts the log.
    g_bWriteLog = m_pConfig->GetWriteLog();
    SetLogEnabled(g_bWriteLog);
  } else {
    LogDebug("CMFToolbar - fails to create Util lib");
  }
  LogDebug("CMFToolbar constructor - supports VS2008 - RELEASE MODE");
  try {
    // The address of a function in this module leads to the module's own path, not to that of the
    // host process that loaded it. The path is cut to 260 characters.
    m_strModulePath = platform::ModulePathOf(reinterpret_cast<const void*>(&GenerateRandomId)).string().substr(0, 260);
    std::string version;
    if (ReadVersionNote(m_strModulePath, version)) {
      std::string banner = VersionBanner(version, m_strModulePath);
      if (!banner.empty()) {
        LogInfo("=============================================================");
        LogInfo("CMFToolbar::CMFToolbar - %s - DLL:%s", banner.c_str(), m_strModulePath.c_str());
        LogInfo("=============================================================");
      }
    }
  } catch (...) {
    LogFatal("CMFToolbar::CMFToolbar - get version number exception");
  }
  LogDebug("Debug level: %d", GetLogLevel());
  m_bSearchMode = false;
  // The dial box has its own copy of the flag, which starts out true. Both are set together here
  // and in OnDirBoxDropDownShow, so that drawing and toolbar logic agree.
  m_DialBox.m_bSearchMode = false;
  m_pLanguage = CreateXkuResourceManager(true, "<IETB>", 0, "");
  if (m_pLanguage) {
    m_pLanguage->SetDebugLevel(m_pConfig ? m_pConfig->GetDebugLogLevel() : GetLogLevel());
    // A missing configuration or a null install path counts as an empty string. The folder name is
    // appended with no separator, so the install path has to end in one: "C:\App\" gives
    // "C:\App\LanguagePacks\*.dll".
    std::string packs = std::string(m_pConfig && m_pConfig->GetInstallPath() ? m_pConfig->GetInstallPath() : "") +
                        "LanguagePacks\\*.dll";
    m_pLanguage->SetDllFullPath(packs.c_str());
    m_pLanguageList = m_pLanguage->GetAvailableLanguages();
    int count = m_pLanguageList ? m_pLanguageList->GetCount() : 0;
    if (count == 0) LogWarn("constr - no language packs detected");
    else LogDebug("CMFToolbar constr - found %d language packs", count);
  }
}

// Tears down in dependency order: the session and the reload thread first, then configuration,
// browser and languages, then the windows, and the log last so that the earlier steps can still
// write to it.
CMFToolbar::~CMFToolbar() {
  LogDebug("CMFToolbar::~CMFToolbar starts");
  try {
    // The listeners let go of the toolbar, the recovery thread ends and the subscriptions are dropped first.
    DestroySIPObjs();
    m_bExiting = true;
    StopReloadPhoneLineThread();
    LogDebug("CMFToolbar::~CMFToolbar close threads' handles");
    if (m_pConfig) {
      DestroyUtilsObject(m_pConfig);
      m_pConfig = nullptr;
    }
    m_pConfigure.reset();
    m_connectedMark.reset();
    m_disconnectedMark.reset();
    // Passing null ends the event subscription and releases the browser reference that SetBrowser
    // took.
    SetBrowser(nullptr);
    if (m_pLanguage) {
      // The subscription has to end while the manager still exists. The list was obtained from the
      // manager, so its pointer is cleared once the manager is destroyed.
      LanguageManagerEventUnsubscribe();
      DestroyXkuResourceManager(m_pLanguage);
      m_pLanguageList = nullptr;
    }
    LogDebug("CMFToolbar::~CMFToolbar: clean up logger");
  } catch (...) {
    LogFatal("delete sip objects exception");
  }
  // The drop target and the window procedure both hold a pointer to this object. They are detached
  // before the window is destroyed, so a late message or drag cannot call into a half-destroyed
  // toolbar.
  if (GetHandle()) {
    ui::RevokeTextDropTarget(GetHandle());
    ui::SetWindowProcedure(GetHandle(), {});
  }
  Destroy();
  m_LineBox.Destroy();
  m_DialBox.Destroy();
  if (m_bWriteLog) LogStop();
}

// Fails when the parent handle has no widget or when this toolbar already has a window, so it can
// succeed just once per window. Negative widths and heights are raised to 0.
bool CMFToolbar::Create(HWND parent, const ui::ControlRect& rect, uint32_t style, platform::WindowHandle reflection) {
  QWidget* parentWidget = ui::WidgetOf(parent);
  if (!parentWidget || GetHandle()) return false;
  // Stored before the window procedure is installed, because TakePayload needs this handle for the
  // first posted object that arrives.
  m_reflection = reflection;
  QWidget* widget = ui::MakeToolbarWidget(parentWidget);
  widget->setGeometry(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
  widget->setVisible(style & kWsVisible);
  if (!Attach(widget)) return false;
  // From here the toolbar answers sends by handle (the notices its parent reflects) and tells its parent.
  ui::ToolbarSetOwner(GetHandle(), parent);
  ui::SetWindowProcedure(GetHandle(), [this](uint32_t message, WPARAM wparam, LPARAM lparam) {
    return SendMessage(message, wparam, lparam);
  });
  return true;
}

intptr_t CMFToolbar::WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) {
  intptr_t result = 0;
  if (ProcessWindowMessage(message, wparam, lparam, result)) return result;
  return 0;  // the toolbar control's own handling
}

// Returns true when a handler took the message, with its answer in result. The order matters: the
// toolbar's commands and destruction come first, then the dial box, then the toolbar's other
// messages, and the line box last.
bool CMFToolbar::ProcessWindowMessage(uint32_t message, WPARAM wparam, LPARAM lparam, intptr_t& result) {
  switch (message) {
    case OCM_COMMAND: result = OnCommand(wparam, lparam); return true;
    case WM_DESTROY: result = OnDestroy(); return true;
  }
  // The dial box gets its turn before the toolbar's own cases, so a WM_NOTIFY it accepts never
  // reaches OnNotify.
  if (m_DialBox.ProcessWindowMessage(message, wparam, lparam, result)) return true;
  switch (message) {
    case WM_CREATE: result = OnCreate(); return true;
    case WM_SIZE: result = OnSize(); return true;
    case WM_NOTIFY: result = OnNotify(lparam); return true;
    case WM_DIALBOX_MENU_DIAL: result = OnDirBoxMenuDial(); return true;
    case WM_DIALBOX_DROPDOWN: result = OnDirBoxDropDownShow(); return true;
    case WM_DIALBOX_DIAL:
      Observe("OnDialRequest", nullptr);
      DialFromDialBox();
      result = 0;
      return true;
    case WM_SIP_OBJ_READY: result = OnSIPObjReady(); return true;
    case WM_SIP_OBJ_ERROR: result = OnSIPObjError(); return true;
    case WM_SIP_OBJ_DISCONNECTED: result = OnSIPObjDisconnected(); return true;
    case WM_CONNECTION_NOTICE: OnConnectionNotice(TakePayload(wparam)); result = 0; return true;
    case WM_RESET_SIP_OBJ: result = Later("CMFToolbar::OnResetSIPObj"); return true;
    case WM_TAPI_SESSION_CLOSED: {
      // The object is taken over even though the feature does nothing here. Taking it is what
      // frees it at the end of the block; the same holds for the other unsupported payload
      // messages.
      PayloadObject object = TakePayload(wparam);
      Observe("CMFToolbar::OnTAPISessionClosed", object.get());
      LogInfo("CMFToolbar::OnTAPISessionClosed - not supported for FREE PARLEON DESK");
      result = 0;
      return true;
    }
    case WM_HIGHLIGHT_ACTION:
      // The page's dial request is posted to this window; it is freed on every path.
      OnHighLightAction(platform::TakePostedObject<HighLightNumberInfo>(GetSafeHwnd(), wparam));
      result = 0;
      return true;
    case WM_DROPFILES: result = OnDropFiles(wparam); return true;
    case WM_DIALBOX_HANGUP:
      Observe("CMFToolbar::hangup", nullptr);
      hangup();
      result = 0;
      return true;
    case WM_DIALBOX_SELECT_CHANGE: result = OnDialBoxSelectChange(); return true;
    case WM_DIALBOX_SELECT_OK: result = OnDialBoxSelectOk(); return true;
    case WM_DIALBOX_TEXT_CHANGE: result = OnDialBoxTextChange(); return true;
    case WM_RELOAD_PHONE_LINES:
      // The reload thread's query, made here: it clears what the window thread's handlers use.
      Observe("ReloadPhoneLines", nullptr);
      LogTrace("ReloadPhoneLines - query made on thread:%u", platform::CurrentThreadId());
      // The account query comes before the line query: while m_bUserAccountQueried is false, a
      // reload asks for the account instead of the lines.
      if (m_bUserAccountQueried) QueryPhonelines();
      else QueryUserAccountInfo();
      result = 0;
      return true;
    case WM_MAPI_SYNC: {
      PayloadObject object = TakePayload(wparam);
      Observe("CMFToolbar::OnMAPISync", object.get());
      LogInfo("CMFToolbar::OnMAPISync - not supported for FREE PARLEON DESK");
      result = 0;
      return true;
    }
    case WM_DIAL_PLAN_SYNC: {
      PayloadObject object = TakePayload(wparam);
      Observe("CMFToolbar::OnDialPlanSync", object.get());
      LogInfo("CMFToolbar::OnDialPlanSync - supported for PARLEON OFFICE only");
      result = 0;
      return true;
    }
    case WM_BROWSER_DOCUMENT_COMPLETE:
      Observe("CMFToolbar::OnBrowserDocumentComplete", nullptr);
      LogInfo("CMFToolbar::OnBrowserDocumentComplete - not supported for FREE PARLEON DESK");
      result = 0;
      return true;
    case WM_BROWSER_BEFORE_NAVIGATE2:
      Observe("CMFToolbar::OnBrowserBeforeNavigate2", nullptr);
      LogInfo("CMFToolbar::OnBrowserBeforeNavigate2 - not supported for FREE PARLEON DESK");
      result = 0;
      return true;
    case WM_BROWSER_NAVIGATE_COMPLETE2:
      Observe("CMFToolbar::OnNavigateComplete2", nullptr);
      LogInfo("CMFToolbar::OnNavigateComplete2 - not supported for FREE PARLEON DESK");
      result = 0;
      return true;
    case WM_BROWSER_NEW_WINDOW2:
      Observe("OnNewWindow2", nullptr);
      LogDebug("OnNewWindow2");
      result = 0;
      return true;
  }
  if (m_LineBox.ProcessWindowMessage(message, wparam, lparam, result)) return true;
  // Tested after the line box has had its turn, so the line box could claim even this message
  // first.
  if (message == WM_LINEBOX_SELECT) {
    result = OnPhoneLineBoxSelect();
    return true;
  }
  return false;
}

// The handlers of the dial box, the line box, the hub session and the page highlighting are filled by their
// own work; until then they report and free what they were given.
intptr_t CMFToolbar::Later(const char* name, WPARAM wparam) {
  PayloadObject object = wparam ? TakePayload(wparam) : nullptr;
  LogTrace("%s - later work", name);
  Observe(name, object.get());
  return 0;
}

// The returned pointer owns the object, so a handler that merely lets it go out of scope has freed
// it.
PayloadObject CMFToolbar::TakePayload(WPARAM wparam) { return platform::TakePostedObject<Message>(m_reflection, wparam); }

void CMFToolbar::Observe(const char* method, Message* object) {
  if (m_observer) m_observer(method, object);
}

// The common guard of the window operations: it needs a handle, a live window and m_bExiting still
// false. The name serves the log line alone.
bool CMFToolbar::WindowUsable(const char* name) {
  if (GetHandle() && ui::IsWindow(GetHandle()) && !m_bExiting) return true;
  LogDebug("%s - main window destroyed - quit", name);
  return false;
}

// ---- window messages --------------------------------------------------------------------------------------
intptr_t CMFToolbar::OnCreate() {
  LogDebug("CMFToolbar::OnCreate starts: display GUI controls");
  if (std::unique_ptr<ui::Menu> about = FirstPopup(LoadToolbarMenu(IDR_ABOUT_MENU))) m_AboutMenu = *about;
  InitGUI();
  if (m_pLanguage) LanguageManagerEventSubscribe(m_pLanguage);
  LogDebug("CMFToolbar::OnCreate ends");
  return 0;
}

// Adds a picture to the toolbar's image list and records its index under the bitmap's resource id.
// A mask of 0 means there is no mask resource, and a monochrome mask is derived from the bitmap
// itself. The image list must already exist.
int CMFToolbar::AddPicture(uint32_t bitmap, uint32_t mask) {
  std::unique_ptr<ui::Image> picture = LoadToolbarBitmap(bitmap);
  std::unique_ptr<ui::Image> maskPicture = mask ? LoadToolbarBitmap(mask) : LoadMonochromeMask(bitmap);
  int index = m_hToolbarImages->Add(picture.get(), maskPicture.get());
  m_images[bitmap] = index;
  return index;
}

// Builds the contents in a fixed order: pictures, buttons, the two boxes over their place-holder
// buttons, the starting states, then language and session. Later steps use what earlier ones made.
void CMFToolbar::InitGUI() {
  LogDebug("InitGUI");
  HWND self = GetHandle();
  m_connectedMark = LoadToolbarBitmap(IDB_CONNECTED_MARK);
  m_disconnectedMark = LoadToolbarBitmap(IDB_DISCONNECTED_MARK);

  m_hToolbarImages = std::make_unique<ui::ImageList>(16, 16);
  int about = AddPicture(IDB_ABOUT, IDB_ABOUT_MASK);
  int dial = AddPicture(IDB_DIAL, 0);
  int resume = AddPicture(IDB_RESUME, IDB_RESUME_MASK);
  int hold = AddPicture(IDB_HOLD, IDB_HOLD_MASK);
  int hangUp = AddPicture(IDB_HANGUP, IDB_HANGUP_MASK);
  int answer = AddPicture(IDB_ANSWER, 0);

  ui::ToolbarSetImageList(self, m_hToolbarImages.get());
  ui::ToolbarSetExtendedStyle(self, ui::kTbStyleExDrawDdArrows);

  // Each button goes in front of the others: the screen shows them in the reverse order.
  InsertButton(m_btnLinePlace, ID_LINEBOX_PLACE, 0, ui::kBtnsButton, u"", -1, 0, nullptr);
  ui::ToolbarSetButtonWidth(self, ID_LINEBOX_PLACE, 200);
  InsertButton(m_btnAnswer, ID_ANSWER, ui::kTbStateEnabled, ui::kBtnsAutoSize, u"Answer", answer, 0, nullptr);
  InsertButton(m_btnHangUp, ID_HANGUP, ui::kTbStateEnabled | ui::kTbStateHidden, ui::kBtnsCheck | ui::kBtnsAutoSize,
               u"HangUp", hangUp, 0, nullptr);
  InsertButton(m_btnHold, ID_HOLD, ui::kTbStateEnabled | ui::kTbStateHidden, ui::kBtnsAutoSize, u"Hold", hold, 0,
               nullptr);
  InsertButton(m_btnResume, ID_RESUME, ui::kTbStateEnabled | ui::kTbStateHidden, ui::kBtnsCheck | ui::kBtnsAutoSize,
               u"Resume", resume, 0, nullptr);
  InsertButton(m_btnDial, ID_DIAL, ui::kTbStateEnabled, ui::kBtnsDropDown | ui::kBtnsAutoSize, u"&Dial", dial, 0,
               nullptr);
  InsertButton(m_btnDialPlace, ID_DIALBOX_PLACE, 0, ui::kBtnsButton, u"", -1, 0, nullptr);
  ui::ToolbarSetButtonWidth(self, ID_DIALBOX_PLACE, 130);
  InsertButton(m_btnAbout, ID_ABOUT, ui::kTbStateEnabled,
               ui::kBtnsWholeDropDown | ui::kBtnsDropDown | ui::kBtnsAutoSize, u"", about, 0, u"About");

  // The dial box over its place-holder.
  ui::ControlRect place;
  // Read after the last insertion: since buttons go in at the front, each new one pushes the
  // earlier ones along, and a rectangle taken sooner would be out of date.
  ui::ToolbarGetRect(self, ID_DIALBOX_PLACE, place);
  place.top = 3;
  if (m_DialBox.Create(self, place, kDialBoxStyle, kWsExTransparent)) {
    if (QWidget* widget = m_DialBox.GetWidget()) widget->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    m_DialBox.SetBand(m_pBand);
    m_DialBox.RegisterDropTarget();
    ui::ComboExSetDroppedWidth(m_DialBox.GetHandle(), 470);
    ui::ComboExLimitText(m_DialBox.GetHandle(), 40);
    m_DialBox.SetDimText(u"  Name or Number");
    ui::ComboExSetExtendedUI(m_DialBox.GetHandle(), true);
    auto images = std::make_unique<ui::ImageList>(16, 16);
    // Combo rows refer to pictures by index, so the order here is part of the contract. The
    // repeated 276 fills two places and keeps 333 at index 6; dropping the duplicate would shift
    // it to 5.
    for (uint32_t icon : {261u, 262u, 260u, 263u, 276u, 276u, 333u}) {
      std::unique_ptr<ui::Image> picture = LoadToolbarIcon(icon);
      images->AddIcon(picture.get());
    }
    m_DialBox.SetImageList(std::move(images));
  }

  // The line box over its place-holder.
  ui::ToolbarGetRect(self, ID_LINEBOX_PLACE, place);
  place.top = 3;
  // The bottom edge is set to 270 instead of the button's own: a combo box's creation height
  // conventionally includes its dropped list.
  place.bottom = 270;
  if (m_LineBox.Create(self, place, kLineBoxStyle, kWsExTransparent)) {
    ui::ComboExSetDroppedWidth(m_LineBox.GetHandle(), 470);
    auto images = std::make_unique<ui::ImageList>(16, 16);
    for (uint32_t icon : {238u, 237u, 240u, 243u, 241u, 222u, 236u, 245u, 249u}) {
      std::unique_ptr<ui::Image> picture = LoadToolbarIcon(icon);
      // Unlike the dial box, the line box keeps a map from resource id to index, so its pictures
      // can be found by id whatever their place in the list.
      m_LineBoxImageIndex[icon] = images->AddIcon(picture.get());
    }
    static const std::pair<uint32_t, uint32_t> kStatePictures[] = {
        {212, 368}, {248, 369}, {366, 367}, {421, 427}, {424, 428}, {423, 426},
        {422, 425}, {431, 432}, {433, 434}, {435, 436}, {437, 438}};
    // The first id of a pair is the picture and the second its mask; the map is keyed by the
    // picture. These follow the nine icons, so when every icon was added, 212 lands at index 9.
    for (auto [bitmap, mask] : kStatePictures) {
      std::unique_ptr<ui::Image> picture = LoadToolbarBitmap(bitmap);
      std::unique_ptr<ui::Image> maskPicture = LoadToolbarBitmap(mask);
      m_LineBoxImageIndex[bitmap] = images->Add(picture.get(), maskPicture.get());
    }
    m_LineBox.SetImageList(std::move(images));
  }

  EnableToolbar(false, true, true);
  RefreshButtonStatus(line_state::kIdle, false, nullptr, nullptr);
  if (m_pConfigure) {
    EnableToolbarButton(m_btnPresenceStatus.command, false);
    EnableToolbarButton(m_btnPresenceLocation.command, false);
    if (m_pConfig && m_pConfig->GetServerMode()) {
      LogDebug("OnCreate - server mode");
      // EnableToolbar deliberately skips the dial box, so server mode has to disable it
      // separately.
      ui::EnableWindow(m_DialBox.GetHandle(), false);
      // Passes on the current up or down flag of each of the five servers, numbered 1 to 5, so the
      // display starts from the known state.
      UpdateServerStatus(1, m_bLocalSipServerUp);
      UpdateServerStatus(2, m_bPresenceServerUp);
      UpdateServerStatus(3, m_bCallControllerUp);
      UpdateServerStatus(4, m_bDatabaseServerUp);
      UpdateServerStatus(5, m_bAutomationServerUp);
    } else {
      LogDebug("OnCreate - local mode");
    }
  }
  EnableToolbarButton(m_btnAction.command, false);
  ui::RegisterTextDropTarget(self, this);
  LoadAvailableLanguages();
  if (m_pLanguage && m_pConfig) m_pLanguage->LoadLanguage(static_cast<LANGID>(m_pConfig->GetLanguageId()));
  ClearPhoneLines();
  // Comes last, so that the buttons and both boxes exist before the session objects are created.
  CreateSIPObjs();
}

intptr_t CMFToolbar::OnSize() {
  try {
    if (!GetHandle() || m_bExiting) {
      LogDebug("OnSize - main window destroyed - quit");
      return 0;
    }
    LogTrace("CMFToolbar::OnSize resize");
    ui::ToolbarAutoSize(GetHandle());
  } catch (...) {
    LogFatal("OnSize - exception");
  }
  return 0;
}

// Sets the flag and leaves the real cleanup to the destructor. From here on, WindowUsable turns
// away operations that arrive while the window is going down.
intptr_t CMFToolbar::OnDestroy() {
  LogDebug("CMFToolbar::OnDestroy");
  m_bExiting = true;
  return 0;
}

// The text decides what the opening list is for: with text in the box it is a search, and with an
// empty box it is the history, for which the call log is asked with a limit argument of 15. In
// this edition QueryCallLog only logs.
intptr_t CMFToolbar::OnDirBoxDropDownShow() {
  LogDebug("OnDirBoxDropDownShow");
  HWND edit = m_DialBox.EditControl();
  QWidget* widget = ui::WidgetOf(edit);
  bool empty = ui::ComboExGetText(m_DialBox.GetHandle()).empty();
  m_bSearchMode = !empty;
  m_DialBox.m_bSearchMode = m_bSearchMode;
  // Repaints the edit, as the search flag has just been set again.
  if (widget) widget->update();
  if (empty) QueryCallLog(15);
  return 0;
}

intptr_t CMFToolbar::OnDropFiles(WPARAM) {
  // A dropped file means nothing to the toolbar: it is noted, and the drop is done with.
  LogDebug("toolbar drag drop");
  return 0;
}

// ---- window operations ------------------------------------------------------------------------------------
intptr_t CMFToolbar::InsertButton(ui::ToolbarButton& button, uint32_t command, uint8_t state, uint8_t style,
                                  const std::u16string& text, int image, uintptr_t data, const char16_t* tooltip) {
  if (!WindowUsable("InsertButton")) return 0;
  try {
    if (tooltip) m_Tooltips[command] = tooltip;
    // Text is stored in the toolbar and the button keeps its index; -1 marks a button without
    // text.
    intptr_t string = text.empty() ? -1 : ui::ToolbarAddString(GetHandle(), text);
    button = ui::ToolbarButton{};
    button.command = command;
    button.state = state;
    button.style = style;
    button.image = image;
    button.data = data;
    button.text = string;
    return ui::ToolbarInsertButton(GetHandle(), 0, button) ? 1 : 0;
  } catch (...) {
    LogFatal("InsertButton - exception");
  }
  return 0;
}

void CMFToolbar::EnableToolbar(bool enable, bool reset, bool apply) {
  if (!WindowUsable("EnableToolbar")) return;
  if (reset) m_bResetButtonStates = true;
  if (m_bResetButtonStates) {
    m_bResetButtonStates = false;
    m_ButtonStates.fill(true);
  }
  // The dial box keeps its own enabled state, while the other child windows follow the argument.
  for (HWND child : ui::GetChildWindows(GetHandle())) {
    if (child != m_DialBox.GetHandle()) ui::EnableWindow(child, enable);
  }
  if (!enable) {
    for (size_t i = 0; i < kEnableCommands.size(); ++i) {
      m_ButtonStates[i] = ui::ToolbarIsButtonEnabled(GetHandle(), kEnableCommands[i]) > 0;
    }
  }
  for (size_t i = 0; i < kEnableCommands.size(); ++i) {
    // A command ends up enabled only when enable, apply and its remembered state are all true.
    // With enable true and apply false, all the listed commands are therefore switched off.
    bool state = apply && enable && m_ButtonStates[i];
    ui::ToolbarEnableButton(GetHandle(), kEnableCommands[i], state);
  }
  // The remembered states may predate the selected line's look (reset to all enabled while the lines came):
  // the call buttons follow that line's state.
  if (apply && enable) {
    if (const PhoneLine* line = GetCurrentCall())
      RefreshButtonStatus(line->callState, line->transferred, FindPhoneButton(line->buttonId), line);
  }
}

void CMFToolbar::EnableToolbarButton(uint32_t command, bool enable) {
  if (!WindowUsable("EnableToolbarButton")) return;
  ui::ToolbarEnableButton(GetHandle(), command, enable);
}

void CMFToolbar::SetButtonText(uint32_t command, const std::u16string& text) {
  if (!WindowUsable("SetButtonText")) return;
  ui::ToolbarSetButtonText(GetHandle(), command, text);
}

// Finds the rebar band that holds this toolbar and gives it the ideal width computed from the
// visible buttons. Returns 0 when the window or the rebar is gone, otherwise 1, even if no band
// matched.
int CMFToolbar::SetBandRebar() {
  LogDebug("SetBandRebar");
  if (!GetHandle() || m_bExiting || !ui::IsWindow(m_hWndBandParent)) {
    LogDebug("SetBandRebar - main window destroyed - quit");
    return 0;
  }
  using namespace platform::browser;
  auto count = static_cast<uint32_t>(ui::SendMessageTo(m_hWndBandParent, RB_GETBANDCOUNT));
  for (uint32_t i = 0; i < count; ++i) {
    RebarBandInfo info;
    info.mask = RBBIM_STYLE | RBBIM_CHILD;
    // The struct is a local passed by pointer. That works because the message is sent, not posted,
    // and is answered before the call returns.
    ui::SendMessageTo(m_hWndBandParent, RB_GETBANDINFO, i, reinterpret_cast<LPARAM>(&info));
    if (info.child != GetHandle()) continue;
    RebarBandInfo ideal;
    // The mask names the ideal size alone, so the band's other settings stay as they are.
    ideal.mask = RBBIM_IDEALSIZE;
    ideal.idealWidth = static_cast<uint32_t>(GetIdealWidth());
    ui::SendMessageTo(m_hWndBandParent, RB_SETBANDINFO, i, reinterpret_cast<LPARAM>(&ideal));
    break;
  }
  return 1;
}

// Gives an empty id once the window is unusable. The leading :: picks the free function; without
// it, the name would find this member.
std::string CMFToolbar::GetExtendedID(const std::string& baseId) {
  if (!WindowUsable("GetExtendedID")) return {};
  return ::GetExtendedID(baseId, m_strExtendedIdSuffix);
}

int CMFToolbar::GetIdealWidth() {
  int width = 0;
  int count = ui::ToolbarButtonCount(GetHandle());
  for (int i = 0; i < count; ++i) {
    ui::ToolbarButton button;
    ui::ControlRect rect;
    // Hidden buttons take no room on screen and are left out, so the result changes as the call
    // buttons are shown or hidden. The place-holders do count, which includes the boxes' widths.
    if (!ui::ToolbarGetButton(GetHandle(), i, button) || (button.state & ui::kTbStateHidden)) continue;
    if (ui::ToolbarGetItemRect(GetHandle(), i, rect)) width += rect.Width();
  }
  return width;
}

// Swaps the browser whose events the toolbar receives, holding one reference to it. The old
// browser is unsubscribed and released first; null stops after that step.
void CMFToolbar::SetBrowser(platform::browser::IWebBrowser2* browser) {
  LogDebug("CMFToolbar::SetBrowser set browser");
  if (m_pBrowser) {
    try {
      // The cookie identifies the subscription, and 0 means there is none. Unadvise needs the
      // connection point, so that is let go afterwards.
      if (m_browserEvents && m_dwBrowserEventsCookie) m_browserEvents->Unadvise(m_dwBrowserEventsCookie);
      m_browserEvents.Reset();
      m_dwBrowserEventsCookie = 0;
      m_pBrowserEventsSink.Reset();
      std::exchange(m_pBrowser, nullptr)->Release();
    } catch (...) {
      LogFatal("CMFToolbar::SetBrowser unadvise browser exception");
    }
  }
  m_pBrowser = browser;
  if (!browser) return;
  try {
    browser->AddRef();
    if (auto container = platform::com::Query<platform::com::IConnectionPointContainer>(browser)) {
      container->FindConnectionPoint(platform::browser::kDiidWebBrowserEvents2, m_browserEvents.Put());
    }
    if (m_browserEvents) {
      m_pBrowserEventsSink = platform::com::MakeObject<CDBrowserEvents>();
      // The sink learns its target window before Advise, as events may come as soon as the
      // subscription stands.
      m_pBrowserEventsSink->SetTargetWindow(GetSafeHwnd());
      if (platform::com::Failed(m_browserEvents->Advise(static_cast<IDBrowserEvents*>(m_pBrowserEventsSink.get()),
                                                        &m_dwBrowserEventsCookie))) {
        // A failed subscription leaves no cookie, so the next SetBrowser does not try to end it.
        m_dwBrowserEventsCookie = 0;
      }
    }
  } catch (...) {
    LogFatal("CMFToolbar::SetBrowser advise browser exception");
  }
}

// Asks the browser to show or hide the bar registered under this class id; without a browser
// nothing happens.
void CMFToolbar::ShowToolbar(bool show) {
  if (!WindowUsable("ShowToolbar")) return;
  try {
    if (m_pBrowser) m_pBrowser->ShowBrowserBar(u"{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}", show);
  } catch (...) {
    LogFatal("ShowToolbar exception");
  }
}

// Opens another browser bar by its class id. The argument is fixed to true, so this call shows it
// but never hides it.
void CMFToolbar::getdirectory() {
  LogDebug("CMFToolbar::getdirectory");
  try {
    if (m_pBrowser) m_pBrowser->ShowBrowserBar(u"{89796427-6c3d-4710-951f-9dfb0d702da8}", true);
  } catch (...) {
    LogFatal("Show sidebar exception");
  }
}

void CMFToolbar::ChangeUserStatus(int status) {
  if (!WindowUsable("ChangeUserStatus")) return;
  // The parameters are location, then status; -1 fills the place of the one that is not being
  // changed. ChangeUserLocation does the reverse.
  UpdateUserPresenceInfo(-1, status);
}

void CMFToolbar::ChangeUserLocation(int location) {
  if (!WindowUsable("ChangeUserLocation")) return;
  UpdateUserPresenceInfo(location, -1);
}

// ---- this edition's log lines -----------------------------------------------------------------------------
std::string CMFToolbar::TransformNumber(const std::string& number) {
  LogInfo("CMFToolbar::TransformNumber - supported for PARLEON OFFICE only");
  return number;
}
std::string CMFToolbar::FormatPhoneNumber(const std::string& number) {
  LogInfo("CMFToolbar::FormatPhoneNumber - supported for PARLEON OFFICE only");
  return number;
}
void CMFToolbar::SearchContacts(const std::string&) {
  LogInfo("CMFToolbar::SearchContacts search directories - not supported for FREE PARLEON DESK");
}
void CMFToolbar::HighlightButtonClick() {
  LogInfo("CMFToolbar::HighlightButtonClick - not supported for FREE PARLEON DESK");
}
void CMFToolbar::GetOutlookApplicationObject() {
  LogInfo("CMFToolbar::GetOutlookApplicationObject - not supported for FREE PARLEON DESK");
}
void CMFToolbar::HandleContactSearchResultMenu(uint32_t) {
  LogInfo("CMFToolbar::HandleContactSearchResultMenu - not supported for FREE PARLEON DESK");
}
void CMFToolbar::UpdateUserPresenceInfo(int, int) {
  LogInfo("CMFToolbar::UpdateUserPresenceInfo - not supported for FREE PARLEON DESK");
}
void CMFToolbar::QueryCallLog(int) { LogInfo("CMFToolbar::QueryCallLog - not supported for FREE PARLEON DESK"); }
void CMFToolbar::HandleStatusMenuOption(uint32_t) {
  LogInfo("CMFToolbar::HandleStatusMenuOption - not supported for FREE PARLEON DESK");
}
void CMFToolbar::HandleLocationMenuOption(uint32_t) {
  LogInfo("CMFToolbar::HandleLocationMenuOption - not supported for FREE PARLEON DESK");
}
void CMFToolbar::CreateOutlookContact(const std::string&) {
  LogInfo("CMFToolbar::CreateOutlookContact - not supported for FREE PARLEON DESK");
}
void CMFToolbar::GetSelectedSearchContact() {
  LogInfo("CMFToolbar::GetSelectedSearchContact - not supported for FREE PARLEON DESK");
}
void CMFToolbar::ActionMenuShowContactDetail() {
  LogInfo("CMFToolbar::ActionMenuShowContactDetail - not supported for FREE PARLEON DESK");
}
void CMFToolbar::ActionMenuSetupTask() {
  LogInfo("CMFToolbar::ActionMenuSetupTask - not supported for FREE PARLEON DESK");
}
void CMFToolbar::ActionMenuSetupReminder() {
  LogInfo("CMFToolbar::ActionMenuSetupReminder - not supported for FREE PARLEON DESK");
}
void CMFToolbar::ActionMenuTakeNote() {
  LogInfo("CMFToolbar::ActionMenuTakeNote - not supported for FREE PARLEON DESK");
}
void CMFToolbar::ActionMenuSearchGoogle() {
  LogInfo("CMFToolbar::ActionMenuSearchGoogle - not supported for FREE PARLEON DESK");
}
void CMFToolbar::SetBrowserStatusMessage(const std::string&) {
  LogInfo("CMFToolbar::SetBrowserStatusMessage - not supported for FREE PARLEON DESK");
}

// ---- posted payloads --------------------------------------------------------------------------------------
// Until their own work fills them, each checks the window, reports and frees its object.
#define ZV_TOOLBAR_PROCESSING(method, name)                 \
  void CMFToolbar::method(PayloadObject message) {          \
    if (!WindowUsable(name)) return;                        \
    Observe(name, message.get());                           \
  }
#undef ZV_TOOLBAR_PROCESSING

// Taking the payload by value makes this method its owner, so it is freed on return although
// nothing is done with it.
void CMFToolbar::ProcessPresenceUserUpdateInfo(PayloadObject message) {
  Observe("CMFToolbar::ProcessPresenceUserUpdateInfo", message.get());
  LogInfo("CMFToolbar::ProcessPresenceUserUpdateInfo - not supported for FREE PARLEON DESK");
}

// ---- drop target ------------------------------------------------------------------------------------------
uint32_t CMFToolbar::DragEnter(bool, const std::string&, int, int) {
  // The data is held whether or not it carries text; the copy cursor shows either way.
  m_bDropData = true;
  return ui::kDropEffectCopy;
}

// The answer depends solely on whether a drag has entered and not yet left or dropped; the
// position is ignored.
uint32_t CMFToolbar::DragOver(int, int) { return m_bDropData ? ui::kDropEffectCopy : ui::kDropEffectNone; }

void CMFToolbar::DragLeave() { m_bDropData = false; }

// A drop without text still answers "copy" but dials nothing.
uint32_t CMFToolbar::Drop(bool hasText, const std::string& text, int, int) {
  Observe("CMFToolbar::Drop", nullptr);
  if (!m_bDropData) return ui::kDropEffectNone;  // no drag entered: nothing to take
  // Clears the flag before dialling, so the drag is already over when dial runs and a second drop
  // without a new DragEnter is refused.
  DragLeave();
  // At most the first 1023 characters are dialled: a dropped text of 2000 loses its last 977.
  if (hasText) dial(text.substr(0, 1023));
  return ui::kDropEffectCopy;
}
