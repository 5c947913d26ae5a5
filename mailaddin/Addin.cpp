// The add-in object: construction, IAddin's dispatch, connection and disconnection.
#include "mailaddin/Addin.h"

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <functional>
#include <cstdio>
#include <filesystem>

#include "addincommon/AddinLog.h"
#include "addincommon/VersionNote.h"
#include "config/XkuUtils.h"
#include "mailaddin/Suffix.h"
#include "platform/base/base.h"
#include "platform/com/interface_table.h"

namespace mailaddin {

using namespace platform::com;
using namespace platform::office;

namespace {

// The limit for each single wait in OnDisconnection: the recovery thread, the line reload thread
// and the localization thread each get 5000 ms, one after the other.
constexpr auto kWorkerJoinBound = std::chrono::milliseconds(5000);

// The text argument of an IAddin call, as UTF-8 (an empty argument list gives the empty text).
std::string TextArgument(const std::vector<Argument>& arguments) {
  // A first argument of another kind also gives the empty text, so the parsers further down get an
  // empty string and not a wrongly read value.
  if (arguments.empty() || arguments[0].kind != Argument::Kind::Text) return {};
  return Utf8(arguments[0].text);
}

}  // namespace

// Built on steady_clock, which never runs backwards. Its start is arbitrary, so just the
// difference of two readings means something: 1500 between them is 1.5 ms.
MicrosecondClock PerformanceCounterClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

// The active window is asked for only when a QApplication exists. With no application or no active
// window, m_hParentWnd keeps its zero value.
CAddin::CAddin() : PhoneLineModel(LineStyle()), stopwatchClock_(PerformanceCounterClock()) {
  QWidget* active = QApplication::instance() ? QApplication::activeWindow() : nullptr;
  if (active) m_hParentWnd = platform::ui::HandleOf(active);
}

// Handles the bindings still in m_sinks when the object dies. Every sink is told to forget first,
// advised or not; Unadvise follows just for those that still report a connection.
CAddin::~CAddin() {
  LogDebug("outlook add-in destructor");
  for (auto& binding : m_sinks) {
    binding.sink->Forget();
    if (binding.sink->Advised()) binding.sink->Unadvise();
  }
}

// S_FALSE is the COM answer for "no rich error information on this interface"; it is not a failure
// code.
HRESULT CAddin::InterfaceSupportsErrorInfo(const Guid& iid) { return iid == IAddin::kIid ? S_OK : S_FALSE; }

HRESULT CAddin::GetCustomUI(const std::u16string&, std::u16string*) { return S_OK; }

HRESULT CAddin::OnAddInsUpdate() {
  LogDebug("OnAddInsUpdate");
  return E_NOTIMPL;
}

HRESULT CAddin::OnStartupComplete() {
  LogDebug("OnstartupComplete");
  return E_NOTIMPL;
}

HRESULT CAddin::OnBeginShutdown() {
  LogDebug("OnBeginShutdown");
  return E_NOTIMPL;
}

// ---- IAddin -----------------------------------------------------------------------------------------------
HRESULT CAddin::Invoke(int32_t dispatchId, const std::vector<Argument>& arguments) {
  // Indexed by dispatch id minus kDispRibbon_OnLoad, so the seven texts must stay in id order and
  // the ids from there to kDispOnRibbon_ButtonLocationAction must be seven consecutive numbers. A
  // new id inside that range needs its text at the same place.
  static const char* const kRibbonTexts[] = {
      "CAddin::Ribbon_OnLoad",          "CAddin::OnRibbon_ButtonAboutAction", "CAddin::OnRibbon_ButtonDialAction",
      "CAddin::OnRibbon_ButtonPickupAction", "CAddin::OnRibbon_ButtonForwardAction",
      "CAddin::OnRibbon_ButtonStatusAction", "CAddin::OnRibbon_ButtonLocationAction"};
  // The observer runs before the id is checked, so it also sees ribbon ids and ids that are
  // refused below. Once the exit has begun it is no longer called.
  if (m_invokeObserver && !m_bExiting) m_invokeObserver(dispatchId, TextArgument(arguments));
  LogTrace("IAddin::Invoke - id:%d", dispatchId);
  if (dispatchId >= kDispRibbon_OnLoad && dispatchId <= kDispOnRibbon_ButtonLocationAction) {
    LogDebug("%s", kRibbonTexts[dispatchId - kDispRibbon_OnLoad]);
    return S_OK;
  }
  // These ids are acknowledged without reading an argument and return before the exit check, so
  // their answer is the same during a disconnection.
  switch (dispatchId) {
    case kDispOnRibbon_LoadImage:
      LogDebug("CAddin::OnRibbon_LoadImage");
      return S_OK;
    case kDispOnRibbonButton_GetImage:
      LogDebug("CAddin::OnRibbonButton_GetImage");
      return S_OK;
    case kDispProcessMAPISync:
      return S_OK;
    default:
      break;
  }
  // Two stretches are accepted: kDispProcessSIPObjectsReady up to kDispQueryPhonelines, and the
  // single id kDispProcessCallInfoLogin above it. The gap between them is refused, so an id added
  // there needs this test changed as well as a row in the table.
  if (dispatchId < kDispProcessSIPObjectsReady || dispatchId > kDispProcessCallInfoLogin ||
      (dispatchId > kDispQueryPhonelines && dispatchId < kDispProcessCallInfoLogin)) {
    return E_INVALIDARG;
  }
  // Tested after the range, so a bad id still gets E_INVALIDARG during the exit, while a valid one
  // is dropped and reported as done.
  if (m_bExiting) return S_OK;
  const std::string text = TextArgument(arguments);
  // The optional second argument counts only as an Int32. If it is missing or of another kind, the
  // source is 0, which Contacts takes as "keep what was parsed".
  const int32_t source = arguments.size() > 1 && arguments[1].kind == Argument::Kind::Int32 ? arguments[1].number : 0;
  struct Method {
    int32_t id;
    const char* name;
    std::function<void()> run;
  };
  // The table is rebuilt on each call because its lambdas refer to this call's text and source.
  // They must not be kept beyond the call. A payload is parsed only when its row runs, so the
  // other rows cost no parsing.
  const Method methods[] = {
      {kDispProcessSIPObjectsReady, "ProcessSIPObjectsReady", [&] { ProcessSIPObjectsReady(); }},
      {kDispProcessSIPObjDisconnected, "ProcessSIPObjDisconnected", [&] { ProcessSIPObjDisconnected(); }},
      {kDispProcessSIPObjectsError, "ProcessSIPObjectsError", [&] { ProcessSIPObjectsError(); }},
      {kDispProcessTrackerNotification, "ProcessTrackerNotification",
       [&] { ProcessTrackerNotification(Parsed<TrackerNotificationMessage>(text)); }},
      {kDispProcessSIPResponse, "ProcessSIPResponse", [&] { ProcessSIPResponse(Parsed<SIPResponseMessage>(text)); }},
      {kDispProcessCallInfoLogin, "ProcessCallInfoLogin",
       [&] { ProcessCallInfoLogin(Parsed<CallInfoLoginMessage>(text)); }},
      {kDispProcessSubscriptionState, "ProcessSubscriptionState",
       [&] {
         auto state = Parsed<SubscriptionStateMessage>(text);
         ProcessSubscriptionState(std::move(state));
       }},
      {kDispProcessPresenceUserUpdateInfo, "ProcessPresenceUserUpdateInfo",
       [&] { ProcessPresenceUserUpdateInfo(Parsed<PresenceUserInfoUpdateNotification>(text)); }},
      {kDispProcessDialPlanSyncNotification, "ProcessDialPlanSyncNotification BSTR",
       [&] {
         LogDebug("ProcessDialPlanSyncNotification BSTR");
         // Nothing of the text is read: the object stays empty.
         ProcessDialPlanSyncNotification(std::make_unique<DialPlanSyncMessage>());
       }},
      {kDispSIPoraReconnect, "SIPoraReconnect", [&] { SIPoraReconnect(); }},
      {kDispLocalizeGUI, "LocalizeGUI", [&] { LocalizeGUI(); }},
      {kDispQueryUserAccountInfo, "QueryUserAccountInfo", [&] { QueryUserAccountInfo(); }},
      {kDispQueryPhonelines, "QueryPhonelines BSTR", [&] { QueryPhonelines(); }},
      {kDispProcessLineQuery, "ProcessLineQuery", [&] { ProcessLineQuery(Parsed<LineQueryResultMessage>(text)); }},
      {kDispProcessCallInfoLookup, "ProcessCallInfoLookup",
       [&] { ProcessCallInfoLookup(Parsed<CallInfoLookupMessage>(text)); }},
      {kDispProcessLineNotification, "ProcessLineNotification",
       [&] { ProcessLineNotification(Parsed<LineNotificationMessage>(text)); }},
      {kDispProcessCallInfoMessage, "ProcessCallInfoMessage",
       [&] { ProcessCallInfoMessage(Parsed<CallInfoMessage>(text), true); }},
      {kDispProcessCallStateMessage, "ProcessCallStateMessage",
       [&] { ProcessCallStateMessage(Parsed<CallStateMessage>(text)); }},
      {kDispProcessLineSelect, "ProcessLineSelect", [&] { ProcessLineSelect(Parsed<LineSelectedMessage>(text)); }},
      {kDispProcessLineSelectRequest, "ProcessLineSelectRequest",
       [&] { ProcessLineSelectRequest(Parsed<LineSelectedRequestMessage>(text)); }},
      {kDispProcessPhoneStatusMessage, "ProcessPhoneStatusMessage",
       [&] { ProcessPhoneStatusMessage(Parsed<PhoneStatusMessage>(text)); }},
      {kDispProcessPhoneButtonInfoUpdateNotification, "ProcessPhoneButtonInfoUpdateNotification",
       [&] {
         LogDebug("ThreadId:%d - ProcessPhoneButtonInfoUpdateNotification - char msg", platform::CurrentThreadId());
         ProcessPhoneButtonInfoUpdateNotification(Parsed<ButtonInfoMessage>(text));
       }},
      {kDispProcessUserAccountQueryResult, "ProcessUserAccountQueryResult",
       [&] {
         LogTrace("[+] ProcessUserAccountQueryResult COM");
         ProcessUserAccountQueryResult(Parsed<UserAccountQueryMessage>(text));
         LogTrace("[-] ProcessUserAccountQueryResult COM");
       }},
      {kDispProcessUserContactQueryResult, "ProcessUserContactQueryResult",
       [&] { ProcessUserContactQueryResult(Contacts(text, 0)); }},
      {kDispProcessUserPhoneListQueryResult, "ProcessUserPhoneListQueryResult",
       [&] { ProcessUserPhoneListQueryResult(Parsed<UserPhonesQueryMessage>(text)); }},
      {kDispProcessSpeedQueryResult, "ProcessSpeedQueryResult",
       [&] { ProcessSpeedQueryResult(Parsed<SpeedDialQueryResultMessage>(text)); }},
      {kDispProcessSpeedDialCreateSyncMessage, "ProcessSpeedDialCreateSyncMessage",
       [&] { ProcessSpeedDialCreateSyncMessage(Parsed<SpeedDialCreateSyncMessage>(text)); }},
      {kDispProcessCallContactQueryMessage, "ProcessCallContactQueryMessage",
       [&] { ProcessCallContactQueryMessage(Contacts(text, source)); }},
      {kDispProcessDirQueryResult, "ProcessDirQueryResult", [&] { ProcessDirQueryResult(Contacts(text, source)); }},
      {kDispProcessLogQueryMessage, "ProcessLogQueryMessage",
       [&] {
         LogDebug("ThreadId:%d - ProcessLogQueryMessage - char msg", static_cast<int>(platform::CurrentThreadId()));
         // Built by hand because this message takes AddinPayloads in its constructor, whereas
         // Parsed makes its messages with no arguments.
         auto page = std::make_unique<LogQueryResultMessage>(AddinPayloads());
         page->Parse(text.c_str());
         ProcessLogQueryMessage(std::move(page));
       }},
  };
  // Ids are compared one by one, so the order of the rows doesn't matter; with a duplicate id, the
  // first row would win.
  for (const Method& method : methods) {
    if (method.id != dispatchId) continue;
    try {
      // Parsing and handling both happen inside this try, so an exception from either is logged
      // under the method's name and does not reach the caller across the interface. The caller
      // gets S_OK even then and can't tell that the handler failed.
      method.run();
    } catch (...) {
      LogFatal("%s exception", method.name);
    }
    return S_OK;
  }
  // The line model, the contact searches, the call log and presence take their payloads here as they are
  // built; until then a payload is only noted.
  LogTrace("IAddin %d: %zu bytes", dispatchId, text.size());
  return S_OK;
}

std::unique_ptr<ContactQueryResultMessage> CAddin::Contacts(const std::string& text, int32_t source) {
  auto contacts = std::make_unique<ContactQueryResultMessage>(AddinPayloads());
  contacts->Parse(text.c_str());
  // A positive source replaces the directory type after the parse, which could otherwise overwrite
  // it. With source 3 the list ends as type 3; with 0 it keeps the type it had after parsing.
  if (source > 0) contacts->directoryType = source;
  return contacts;
}

// The template's body is in this source file, so only code here can instantiate it. Kind needs a
// default constructor and a Parse that takes a C string.
template <typename Kind>
std::unique_ptr<Kind> CAddin::Parsed(const std::string& text) {
  auto message = std::make_unique<Kind>();
  message->Parse(text.c_str());
  return message;
}

// ---- connection -------------------------------------------------------------------------------------------
HRESULT CAddin::OnConnection(IUnknown* application, int32_t, IUnknown*) {
  // An application that doesn't offer IApplication leaves m_spApp empty, and so m_spExplorer too.
  // Both early returns report S_OK but leave m_bConnected false, which makes a later
  // OnDisconnection quit at once.
  m_spApp = Query<IApplication>(application);
  if (m_spApp) m_spExplorer = m_spApp->ActiveExplorer();
  if (!m_spExplorer) {
    platform::DebugOutput("OutlookToolbar::OnConnection --  spExplorer NULL");
    return S_OK;
  }
  m_spCmdBars = m_spExplorer->CommandBars();
  if (!m_spCmdBars) {
    platform::DebugOutput("OutlookToolbar::OnConnection --  can't get commandbars");
    return S_OK;
  }
  // Taken here because this call runs on the client's user-interface thread, the one to which
  // other threads must post their work.
  m_uiLoop = platform::ThreadLoop::Current();
  InitMarshaller();
  m_pConfigure = std::make_unique<Configure>();

  m_pXkuCfg = CreateUtilsObject();
  if (!m_pXkuCfg) {
    LogError("fails to create Utils object");
  } else {
    std::string path = Configure::GetSettingsFilePath();
    // The result is kept and not logged at once: whether there is a log, and so a place for the
    // message, is known only after the settings are read.
    bool loaded = m_pXkuCfg->load(path.c_str());
    m_bLoggingStarted = m_pXkuCfg->GetWriteLog();  // the setting just read, not the log's state before
    if (m_bLoggingStarted) StartAddinLog();
    if (loaded) {
      LogDebug("successfully load xku.xml - path:%s", path.c_str());
    } else {
      LogError("fails to load xku.xml - path:%s", path.c_str());
    }
    SetLogEnabled(m_pXkuCfg->GetWriteLog());
    SetLogLevel(m_pXkuCfg->GetDebugLogLevel());
  }

  m_pLangMan = CreateXkuResourceManager(true, "<OLTB>", 0, "");
  if (m_pLangMan) {
    if (m_pXkuCfg) {
      m_pLangMan->SetDebugLevel(m_pXkuCfg->GetDebugLogLevel());
      const char* install = m_pXkuCfg->GetInstallPath();
      std::string packs = std::string(install ? install : "") + "LanguagePacks\\*.dll";
      m_pLangMan->SetDllFullPath(packs.c_str());
    }
    m_pLanguageList = m_pLangMan->GetAvailableLanguages();
    int count = m_pLanguageList ? m_pLanguageList->GetCount() : 0;
    if (count == 0) {
      LogWarn("constructor - no language packs detected");
    } else {
      LogDebug("OnConnection - found %d language packs", count);
    }
  }

  WriteVersionBanner();
  LogDebug("Debug level: %d", GetLogLevel());
  LogDebug("outlook TB OnConnection");
  try {
    // m_spApp can't be empty here, since the explorer checked above came from it. If asking for or
    // parsing the version throws, the connection goes on without it.
    m_OutlookVersion.ParseWide(m_spApp->Version());
    LogDebug("outlook major version: %s", std::to_string(m_OutlookVersion.major).c_str());
  } catch (...) {
    LogFatal("get version exception");
  }

  BuildCommandBar();

  // Set only once the bar is built, and from here on OnDisconnection does its full work. The steps
  // below put the bar into its starting state: no lines, call buttons disabled, number box
  // disabled, then visible.
  m_bConnected = true;
  m_strExtendedIdSuffix = SuffixText(MakeSuffixSeed());

  ClearPhoneLines(true);
  EnableToolbar(false, true);
  RefreshButtonStatus(line_state::kIdle, false, nullptr, nullptr);
  if (m_pConfigure && m_spCmdComboNumber) m_spCmdComboNumber->SetEnabled(false);
  if (m_spCmdBar) m_spCmdBar->SetVisible(true);
  if (m_pLangMan) {
    if (m_pXkuCfg) m_pLangMan->LoadLanguage(static_cast<LANGID>(m_pXkuCfg->GetLanguageId()));
    // Copied before subscribing, because a language event may come on the manager's own thread and
    // needs the cookie by then. It is 0 when the registration failed.
    m_localizeCookie = m_dwGlobalCookie;
    LanguageManagerEventSubscribe(m_pLangMan);
  }
  // Comes last, when the settings, the language manager and the bar that the session's notices act
  // on are in place.
  CreateSIPObjs();
  LogDebug("end of OnConnection");
  return S_OK;
}

void CAddin::WriteVersionBanner() {
  try {
    // The address of a function compiled into this module is used to find the module's own file,
    // not that of the host program.
    std::filesystem::path module = platform::ModulePathOf(reinterpret_cast<const void*>(&SuffixText));
    std::string path = module.string();
    std::string version;
    // The banner is left out without a log line when the path is empty, is longer than 260
    // characters or has no readable version.
    if (path.empty() || path.size() > 260 || !ReadVersionNote(path, version)) return;
    VersionNumber parts;
    parts.Parse(version.c_str());
    std::string line = "RELEASE MODE DLL Version: " + std::to_string(parts.major) + "." + std::to_string(parts.minor) +
                       "." + std::to_string(parts.build) + "." + std::to_string(parts.revision) +
                       " - DLL path:" + path;
    std::string rule(61, '=');
    LogInfo("%s", rule.c_str());
    LogInfo("%s", line.c_str());
    LogInfo("%s", rule.c_str());
  } catch (...) {
    LogFatal("CAddin::OnConnection - get version number exception");
  }
}

void CAddin::InitMarshaller() {
  LogDebug("[+]InitMarshaller");
  // The cast picks which of the object's several interfaces the cookie stands for. A failed
  // registration leaves the cookie 0, the mark for "not registered" that UninitMarshaller tests.
  if (Failed(InterfaceTable::Global().Register(static_cast<IAddin*>(this), &m_dwGlobalCookie))) {
    m_dwGlobalCookie = 0;
  }
  LogDebug("[-]InitMarshaller");
}

void CAddin::UninitMarshaller() {
  LogDebug("[+]UninitMarshaller");
  if (m_dwGlobalCookie != 0) {
    InterfaceTable::Global().Revoke(m_dwGlobalCookie);
    // Cleared so that a second call does not revoke the same cookie again.
    m_dwGlobalCookie = 0;
    LogDebug("UninitMarshaller - revoke global interface done");
  } else {
    LogDebug("UninitMarshaller - pIGlobalInterfaceTable NULL - don't need to revoke");
  }
  LogDebug("[-]UninitMarshaller");
}

void CAddin::StartAddinLog() { LogStart(Configure::GetOLToolbarLogFile(), "<<OLToolBar>>"); }

void CAddin::StopAddinLog() { LogStop(); }

// ---- disconnection ----------------------------------------------------------------------------------------
HRESULT CAddin::OnDisconnection(int32_t) {
  LogDebug("OnDisconnection");
  // Also stops a repeated disconnection, because m_bConnected is cleared further down.
  if (!m_bConnected) {
    LogDebug("OnDisconnection - not connected - quit");
    return S_OK;
  }
  // No new work from here on: the listeners find no add-in, and calls through the interface table fail at once
  // (also those that wait), so that no thread waits for this one while it waits for the threads.
  m_bExiting = true;
  ClearListenerReferences();
  UninitMarshaller();
  // The teardown is split into several try blocks, so an exception in one stage is logged and the
  // later stages still run.
  try {
    StopSipReconnectThread();
    // The recovery thread reads the settings: it ends before they go.
    if (m_pRecovery && !m_pRecovery->WaitEnded(static_cast<int>(kWorkerJoinBound.count()))) {
      LogError("OnDisconnection - the recovery thread overran");
    }
    // Must come before CloseHubSession, as the unsubscribe messages need the session that it
    // closes.
    UnsubscribeAll(true);
    if (m_pLangMan) {
      // The subscription ends before the manager is destroyed, so no event can be asked of a
      // manager that is gone. The language list came from the manager, so its pointer is cleared
      // along with it.
      LanguageManagerEventUnsubscribe();
      DestroyXkuResourceManager(m_pLangMan);
      m_pLangMan = nullptr;
      m_pLanguageList = nullptr;
    }
  } catch (...) {
    LogDebug("OnDisconnection - free LangMan, Unsubsribe, StopRecoveryThread exception");
  }
  UnadviseSinks();
  ReleaseLanguageButtons();
  try {
    if (m_pXkuCfg) {
      // The settings object is a raw pointer from CreateUtilsObject and must be given back by
      // hand. Clearing the pointer makes later null tests skip it.
      DestroyUtilsObject(m_pXkuCfg);
      m_pXkuCfg = nullptr;
    }
    m_bConnected = false;
    m_pConfigure.reset();
    if (m_bProblemReportMade) {
      std::error_code error;
      std::string zip = Configure::GetTraceLogFolder() + "XKUProblemReport.zip";
      // With the error_code form, a file that can't be removed doesn't throw, and the rest of the
      // shutdown goes on.
      bool deleted = std::filesystem::remove(zip, error);
      LogDebug("CAddin::~CAddin: delete problem report zip file - %s", deleted ? "deleted" : "not exist");
    }
  } catch (...) {
    LogFatal("OnDisconnection - clean helper objects exception");
  }
  try {
    LogDebug("wait for recovery thread to exit");
    const bool reloadEnded = m_lineReloadThread.StopAndJoin(kWorkerJoinBound);
    // Both joins run before either result is tested. Joined in one condition, an overrun of the
    // first would skip the wait for the second.
    const bool localizeEnded = JoinLocalizeGUIThread(kWorkerJoinBound);
    if (!reloadEnded || !localizeEnded) LogError("OnDisconnection - a worker thread overran - let go");
    LogDebug("end of OnDisconnection");
    try {
      // Has a try of its own, so that the log is still stopped when closing the session throws.
      CloseHubSession();
    } catch (...) {
      LogFatal("OnDisconnection - clean up SIP objects exception");
    }
    // After the session, whose recovery thread is joined there: its last line goes to the log too.
    if (m_bLoggingStarted) {
      StopAddinLog();
      // The flag records that this object started the log; clearing it keeps the log from being
      // stopped twice.
      m_bLoggingStarted = false;
    }
  } catch (...) {
    LogFatal("OnDisconnection - clean up threads exception");
  }
  return S_OK;
}

// Falls back to defaultText both without a language manager and when the manager returns null. The
// default must not be null, since a string is built from it. The result is a copy, so it stays
// valid after the manager is destroyed.
std::u16string CAddin::GetString(unsigned id, const char16_t* defaultText) {
  if (!m_pLangMan) return defaultText;
  const char16_t* text = m_pLangMan->GetString(id, defaultText);
  return text ? text : defaultText;
}

}  // namespace mailaddin
