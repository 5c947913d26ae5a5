// The toolbar's hub session: the client and its listeners, the log-in on the recovery thread, the subscriptions
// it holds and drops, the handlers of the connection's state and of the availability tracker's notices, the
// four send operations and the status lines of the "Connection Status" menu.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "addincommon/AddinLog.h"
#include "addincommon/CallMessages.h"
#include "addincommon/RequestPayload.h"
#include "browsertoolbar/DirectoryQueries.h"
#include "browsertoolbar/MFToolbar.h"
#include "browsertoolbar/ToolbarIds.h"
#include "config/XkuUtils.h"
#include "platform/base/base.h"
#include "platform/ui/window.h"

namespace ui = platform::ui;
using namespace toolbar;

using namespace hub_session;

namespace {

// Keeps the toolbar connected to the hub and turns connection events into toolbar state.
// CreateSIPObjs builds the hub link, the listeners and the recovery thread; that thread logs in
// through SIPoraConnect and posts notices, which OnConnectionNotice applies on the window thread.
// Once connected, the toolbar subscribes to the tracker, whose notices set the server flags,
// switch controls and start queries. A disconnect clears the flags and starts recovery again.
// DestroySIPObjs takes everything down in an order that ends the thread before the hub goes.
constexpr const char* kClientName = "zvXKUIEToolbar";

// What the recovery thread hands the window thread.
struct ConnectionNotice : Message {
  // Becomes m_nConnectionStep on the window thread. A negative step, posted when there are no
  // settings, leaves the current step alone.
  int step = 2;
  // Whether the status line is rewritten; the credentials notice sets the step silently.
  bool show = false;
  uint32_t suffixId = 0;  // the suffix's language id (0: none) and its default text
  std::u16string suffix;
  // Says that login and password are meant to be applied. They are copied because of this flag,
  // not because they are filled in, so a notice without credentials cannot blank the stored
  // account.
  bool credentials = false;
  std::string login, password;
};

// The listeners post to the reflection window by its handle; a handle is never reused, so a post to a gone
// window fails and frees its object.
class ReflectionTarget : public ListenerTarget {
 public:
  explicit ReflectionTarget(platform::WindowHandle window) : window_(window) {}
  bool IsWindow() override { return platform::IsWindow(window_); }
  // A message without an object is posted plainly; otherwise ownership of the object goes along
  // with the post.
  bool Post(uint32_t message, PayloadObject object) override {
    if (!object) return platform::PostWindowMessage(window_, message);
    return PostPayload(window_, message, std::move(object));
  }

 private:
  platform::WindowHandle window_;
};

// The server items of the "Connection Status" submenu by the server's type.
struct ServerItem {
  int type;
  uint32_t item;
};
// Links the server types to their menu entries in both directions: UpdateServerStatus searches it
// by type, UpdateConnectivityInfo by item. A server without a row here would have its flag set but
// no menu line refreshed.
const ServerItem kServerItems[] = {
    {kServerLocalSip, ID_STATUS_LOCAL_SIP_SERVER},       {kServerPresence, ID_STATUS_PRESENCE_SERVER},
    {kServerCallController, ID_STATUS_CALL_CONTROLLER}, {kServerDatabase, ID_STATUS_DATABASE_SERVER},
    {kServerAutomation, ID_STATUS_AUTOMATION_SERVER},
};

// The "Connection Status" submenu as the About menu carries it.
platform::ui::Menu ConnectionStatusMenu() {
  platform::ui::Menu about;
  platform::ui::MenuItem status;
  status.text = u"Connection Status";
  status.flags = platform::ui::kMenuPopup;
  status.popup = std::make_unique<platform::ui::Menu>();
  for (uint32_t command : {uint32_t(ID_STATUS_CONNECTION), uint32_t(ID_STATUS_LOCAL_SIP_SERVER),
                           uint32_t(ID_STATUS_CALL_CONTROLLER), uint32_t(ID_STATUS_DATABASE_SERVER),
                           uint32_t(ID_STATUS_PRESENCE_SERVER), uint32_t(ID_STATUS_AUTOMATION_SERVER)}) {
    platform::ui::MenuItem item;
    item.command = command;
    status.popup->items().push_back(std::move(item));
  }
  // The entry owns its submenu through a unique_ptr, so it can be moved into the list but not
  // copied.
  about.items().push_back(std::move(status));
  return about;
}

}  // namespace

// Falls back when there is no language manager or it returns null. The fallback itself must not be
// null, because a string is built from it.
std::u16string CMFToolbar::Text(uint32_t id, const char16_t* fallback) {
  if (m_pLanguage) {
    if (const char16_t* text = m_pLanguage->GetString(id, fallback)) return text;
  }
  return fallback;
}

// Gives null while there is no hub link, so callers have to test the result, as QueryPhonelines
// does.
ISIPoraUserAgent* CMFToolbar::UserAgent(const char* name) const { return m_pHub ? m_pHub->Agent(name) : nullptr; }

// ---- the hub objects --------------------------------------------------------------------------------------
void CMFToolbar::CreateSIPObjs() {
  Observe("CMFToolbar::CreateSIPObjs", nullptr);
  LogDebug("CMFToolbar::CreateSIPObjs");
  // The menus are built once and before the hub is tried, so the status lines have entries to
  // write to even if the client cannot be created.
  if (m_AboutMenu.items().empty()) m_AboutMenu = ConnectionStatusMenu();
  if (m_hSpeedDialMenu.items().empty()) {
    platform::ui::MenuItem speedDials;
    speedDials.flags = platform::ui::kMenuPopup;
    speedDials.popup = std::make_unique<platform::ui::Menu>();
    m_hSpeedDialMenu.items().push_back(std::move(speedDials));
  }
  // A second call ends here, leaving the existing link, listeners and thread as they are.
  if (m_pHub) return;
  auto hub = std::make_unique<HubLink>(GetExtendedID(kClientName), AgentNames());
  // The link is still a local at this point, so after a failure m_pHub stays null and a later call
  // can try again.
  if (!hub->Client()) {
    LogError("CreateSIPObjs - can't create Sipora Client");
    return;
  }
  m_pHub = std::move(hub);
  // Both listeners keep a raw pointer to this target, so it is created before them and released
  // after them in DestroySIPObjs.
  m_pListenerTarget = std::make_unique<ReflectionTarget>(m_reflection);
  m_pNetworkListener = std::make_unique<MyNetworkListener>(m_pListenerTarget.get(), m_pHub->Client());
  m_pDataListener = std::make_unique<MyDataListener>(m_pListenerTarget.get(), m_pHub->Client(), m_strExtendedIdSuffix);
  m_pHub->SetListeners(m_pNetworkListener.get(), m_pDataListener.get());
  // The first function is the log-in attempt, the second tells the thread whether to go on. Both
  // use this object, so the thread has to be joined before the toolbar is gone.
  m_pRecovery = std::make_unique<RecoveryThread>([this] { return SIPoraConnect(); }, [this] { return !m_bExiting; });
  StartSipReconnectThread(true);
}

void CMFToolbar::DestroySIPObjs() {
  LogDebug("CMFToolbar::DestroySIPObjs");
  try {
    // Nothing the read thread delivers reaches the toolbar from here on.
    if (m_pNetworkListener) m_pNetworkListener->SetTarget(nullptr);
    if (m_pDataListener) m_pDataListener->SetTarget(nullptr);
    StopSipReconnectThread();
    // Unsubscribing comes before m_bExiting is set, because SendSIPNotification refuses to send
    // once that flag is up.
    if (m_pHub) UnsubscribeAll(true);
    // Set before the thread is joined: the thread's go-on test reads this flag, and SIPoraConnect
    // returns false at once when it is set.
    m_bExiting = true;
    m_pRecovery.reset();  // joins the thread: it holds no lock and waits for nothing of the window's
    if (m_pHub) {
      // The hub is closed only after the thread has been joined, since a log-in attempt on that
      // thread works with the same link.
      m_pHub->CloseConnection();
      // The link must forget the listeners before they are destroyed below.
      m_pHub->SetListeners(nullptr, nullptr);
    }
    m_pNetworkListener.reset();
    m_pDataListener.reset();
    m_pHub.reset();
    m_pListenerTarget.reset();
  } catch (...) {
    LogFatal("delete sip listener exception");
  }
}

// ---- the recovery thread ----------------------------------------------------------------------------------
void CMFToolbar::StartSipReconnectThread(bool forced) {
  LogDebug("StartSipReconnectThread");
  if (m_bExiting) {
    LogDebug("StartSipReconnectThread - IE exiting - quit");
    return;
  }
  if (!m_pConfig) {
    LogTrace("configuration object NULL - quit");
    return;
  }
  if (!m_pRecovery) return;
  // A thread that already runs is resumed, and neither forced nor the recovery settings are looked
  // at.
  if (m_pRecovery->Running()) {
    m_pRecovery->Resume();
    LogTrace("thread is already started - quit");
    return;
  }
  LogTrace("StartSipReconnectThread forced:%s", forced ? "true" : "false");
  switch (StartRecovery(*m_pRecovery, forced, m_pConfig->GetAutoRecoveryEnable(),
                        m_pConfig->GetAutoRecoveryPollingInterval())) {
    case RecoveryStart::kOff: return;
    case RecoveryStart::kResumed: LogTrace("thread is already started - quit"); break;
    case RecoveryStart::kStarted: LogDebug("StartSipReconnectThread - recovery thread started"); break;
    case RecoveryStart::kFailed: break;
  }
  LogDebug("StartSipReconnectThread ends");
}

void CMFToolbar::StopSipReconnectThread() { StopRecovery(m_pRecovery.get(), true); }

void CMFToolbar::SIPoraReconnect() {
  Reconnect(m_pHub.get(), "CMFToolbar", [this] { return SIPoraConnect(); });
}

// The one way by which the log-in steps change toolbar state. They fill a notice and post it, so
// the members are written on the window thread and need no lock. The steps used are -1 for missing
// settings, 2 for credentials or a failed attempt and 3 for a connection.
void CMFToolbar::PostConnectionNotice(int step, bool show, const std::u16string& suffix, bool credentials,
                                      const std::string& login, const std::string& password, uint32_t suffixId) {
  auto notice = std::make_unique<ConnectionNotice>();
  notice->step = step;
  notice->show = show;
  notice->suffixId = suffixId;
  notice->suffix = suffix;
  notice->credentials = credentials;
  notice->login = login;
  notice->password = password;
  PostPayload(m_reflection, WM_CONNECTION_NOTICE, std::move(notice));
}

bool CMFToolbar::SIPoraConnect() {
  // Runs on the recovery thread: it keeps its own copies of the credentials and hands the window thread every
  // change of the toolbar's state.
  LogDebug("SIPoraConnect");
  if (m_bExiting) {
    LogDebug("CMFToolbar::SIPoraConnect - main window exiting - quit");
    return false;
  }
  // LogIn gets the toolbar itself and reports back through the HandOver methods and NoClient
  // below.
  return LogIn(*this, m_pHub.get(), m_pConfig, "CMFToolbar:SIPoraConnect - settings not read - xkuCfg NULL - quit");
}

// ---- the log-in's steps, from the recovery thread to the window thread ------------------------------------
void CMFToolbar::HandOverNoSettings() { PostConnectionNotice(-1, false, {}, false); }

// Posts step 2 without showing it; the user's login goes to the trace, the password does not.
void CMFToolbar::HandOverCredentials(const std::string& login, const std::string& password) {
  LogTrace("SiporaReconnect - uid:%s", login.c_str());
  PostConnectionNotice(2, false, {}, true, login, password);
}

void CMFToolbar::NoClient() { LogError("CMFToolbar::SIPoraConnect - m_SIPoraClient NULL - quit"); }

void CMFToolbar::HandOverConnected() { PostConnectionNotice(3, true, {}, false); }

// Sends the suffix as an id with a default text, so the translation can be looked up later on the
// window thread. The switch only chooses the trace line; a status not listed gets a general one
// without the login.
void CMFToolbar::HandOverFailure(EnumSIPoraStatus status, const std::string& user) {
  const StatusText suffix = FailureSuffix(status);
  PostConnectionNotice(2, true, suffix.text, false, {}, {}, suffix.id);
  const char* login = user.c_str();
  switch (status) {
    case SIPORA_AUTHENTICATION_FAILED: LogTrace("     ERROR: Authentication failed. %s", login); break;
    case SIPORA_CONFLICT: LogTrace("     ERROR: Conflict. %s", login); break;
    case SIPORA_PROTOCOL_ERROR: LogTrace("     ERROR: Protocol error. %s", login); break;
    case SIPORA_NETWORK_ERROR: LogTrace("     ERROR: Network error. %s", login); break;
    default: LogTrace("     ERROR: Connect failed."); break;
  }
}

void CMFToolbar::OnConnectionNotice(PayloadObject object) {
  auto* notice = PayloadAs<ConnectionNotice>(object);
  if (!notice || !WindowUsable("OnConnectionNotice")) return;
  // Every log-in attempt asks for the account again.
  if (notice->credentials || notice->step < 0) m_bUserAccountQueried = false;
  // Missing settings only reset the account query above; step, credentials and status line keep
  // their values.
  if (notice->step < 0) return;
  if (notice->credentials) {
    m_UserAccount.loginName = notice->login;
    m_strLoginPassword = notice->password;
  }
  m_nConnectionStep = notice->step;
  // The texts are the language manager's, asked for on this thread.
  if (notice->show) {
    // A failure notice carries a suffix id, so its default text goes through Text first. A
    // connected notice has id 0 and an empty suffix, which gives UpdateConnectivityInfo(3, "").
    UpdateConnectivityInfo(notice->step,
                           notice->suffixId ? Text(notice->suffixId, notice->suffix.c_str()) : notice->suffix);
  }
}

// ---- the connection's state -------------------------------------------------------------------------------
intptr_t CMFToolbar::OnSIPObjReady() {
  Observe("CMFToolbar::OnSIPObjReady", nullptr);
  if (!WindowUsable("OnSIPObjReady")) return 0;
  try {
    LogDebug("CMFToolbar::OnSIPObjReady");
    // The connection stands, so recovery is stopped before anything else is sent.
    StopSipReconnectThread();
    UpdateServerStatus(kServerLocalSip, true);
    // Entries are keyed by the sequence numbers of earlier subscriptions, which must not be
    // matched against responses on the new connection.
    m_PresenceGroupSubscriptions.clear();
    SubscribeOnReady(SessionSends(*this), "IETB: sbuscribe to Tracker", m_TrackedNames, m_AvailabilitySubscriptions);
    m_bFirstPopupNotification = true;
  } catch (...) {
    LogFatal("CMFToolbar::OnSIPObjReady - exception");
  }
  return 0;
}

intptr_t CMFToolbar::OnSIPObjDisconnected() {
  Observe("CMFToolbar::OnSIPObjDisconnected", nullptr);
  if (!WindowUsable("OnSIPObjDisconnected")) return 0;
  try {
    LogDebug("OnSIPObjDisconnected - disable toolbar");
    // Relies on the server types being consecutive. Clearing the flags also means that the next
    // tracker notice reporting a server up counts as a change and runs that server's start-up
    // steps again.
    for (int type = kServerLocalSip; type <= kServerAutomation; ++type) UpdateServerStatus(type, false);
    m_nConnectionStep = 1;
    UpdateConnectivityInfo(1, u"");
    EnableToolbar(false, false, true);
    ClearPhoneLines();
    EnableToolbarButton(ID_PRESENCE_STATUS, false);
    EnableToolbarButton(ID_PRESENCE_LOCATION, false);
    if (m_pConfig && m_pConfig->GetServerMode()) ui::EnableWindow(m_DialBox.GetHandle(), false);
    // Without a hub link there is nothing to reconnect, so recovery is not started.
    if (m_pHub) StartSipReconnectThread(false);
    else LogTrace("ProcessSIPObjDisconnected - don't start timer");
  } catch (...) {
    platform::DebugOutput("CMFToolbar::OnSIPObjDisconnected - exception");
  }
  return 0;
}

intptr_t CMFToolbar::OnSIPObjError() {
  Observe("CMFToolbar::OnSIPObjError", nullptr);
  LogTrace("OnSIPObjError");
  if (!WindowUsable("OnSIPObjError")) return 0;
  // An error while the local SIP server counts as up is ignored; otherwise a paused recovery
  // thread is woken for another attempt.
  if (m_bLocalSipServerUp) {
    LogDebug("OnSIPObjError - is connected to SIPora - quit");
    return 0;
  }
  LogDebug("OnSIPObjError - resume SIP recovery thread");
  if (m_pRecovery) m_pRecovery->Resume();
  return 0;
}

// ---- subscriptions ----------------------------------------------------------------------------------------
void CMFToolbar::Initialize() {
  LogDebug("initialize");
  if (m_bExiting) return;
  // Step 0 is the logged-off state: no events are subscribed and no phones queried until the step
  // has moved on.
  if (m_nConnectionStep == 0) {
    LogDebug("Initialize - in logged off state - quit");
    return;
  }
  SubscribeDesktopClientEvents(SessionSends(*this));
  QueryUserPhones();
}

void CMFToolbar::UnsubscribeAll(bool includePopup) {
  try {
    LogDebug("UnsubscribeAll - includ popup:%s", includePopup ? "true" : "false");
    // The namespace has to be written out, because inside the class the plain name would find this
    // member and not the free function.
    hub_session::UnsubscribeAll(SessionSends(*this), includePopup, m_Phones, m_TrackedNames,
                                {m_UserAccount.contact.department, m_UserAccount.loginName, m_strLoginPassword});
  } catch (...) {
    LogFatal("UnsubscribeAll exception");
  }
}

// ---- the availability of the other parties ----------------------------------------------------------------
void CMFToolbar::ProcessTrackerNotification(PayloadObject object) {
  Observe("CMFToolbar::ProcessTrackerNotification", object.get());
  if (!WindowUsable("ProcessTrackerNotification")) return;
  if (!m_pConfigure) {
    LogError("CMFToolbar::ProcessTrackerNotification - config obj NULL - quit");
    return;
  }
  LogDebug("CMFToolbar::ProcessTrackerNotification");
  auto* message = PayloadAs<TrackerNotificationMessage>(object);
  if (!message) return;
  LogDebug("OnTrackerNotification - %s - %s", message->trackedName.c_str(), message->availability.c_str());
  // Each server case compares the old flag with the new state and acts on a change, so a repeated
  // notice does not run the start-up steps twice. The presence and automation servers must be
  // connected and "ready"; outside server mode the call controller and database count as up once
  // connected.
  const bool connected = message->connected;
  const bool ready = message->serverStatus == "ready";
  const bool serverMode = m_pConfig && m_pConfig->GetServerMode();
  const int type = ServerTypeOf(message->trackedName);
  auto down = [&](int server) { UpdateServerStatus(server, false); };
  switch (type) {
    case kServerPresence: {
      const bool was = m_bPresenceServerUp, now = connected && ready;
      m_bPresenceServerUp = now;
      if (!now) down(type);
      if (!was && now) {
        LogDebug("Presence Server connected");
        LogDebug("Presence Server ready");
        if (serverMode) {
          // A pkid below 1 means the account has not been loaded yet, so there is no one to show a
          // presence for and the buttons stay as they are.
          if (m_UserAccount.pkid < 1) {
            LogWarn("ProcessTrackerNotification - Presence Server ready - but contact not loaded - quit");
          } else {
            EnableToolbarButton(ID_PRESENCE_STATUS, true);
            EnableToolbarButton(ID_PRESENCE_LOCATION, true);
            // With the contact loaded the subscription can go out at once; otherwise the contact
            // is queried first.
            if (m_UserAccount.contact.pkid > 0) SubscribeToPresenceServer();
            else QueryUserContact(m_UserAccount, false);
          }
        }
      } else if (was && !now) {
        EnableToolbarButton(ID_PRESENCE_STATUS, false);
        EnableToolbarButton(ID_PRESENCE_LOCATION, false);
      }
      break;
    }
    case kServerCallController: {
      const bool was = m_bCallControllerUp, now = serverMode ? connected && ready : connected;
      m_bCallControllerUp = now;
      if (!now) down(type);
      if (!was && now) {
        // The database flag and account id go along because the next step depends on them as well
        // as on the controller.
        CallControllerCameUp(*this, Tracked(), m_bDatabaseServerUp, m_UserAccount.pkid);
      } else if (was && !now) {
        ClearPhoneLines();
        EnableToolbar(false, true, true);
        m_bUserAccountQueried = false;
      }
      // Cleared after the call above, which still has to see whether this is the first time. A
      // notice that reports the controller down clears it too.
      m_bFirstCallControllerUp = false;
      break;
    }
    case kServerDatabase: {
      const bool was = m_bDatabaseServerUp, now = serverMode ? connected && ready : connected;
      m_bDatabaseServerUp = now;
      if (!now) {
        down(type);
        // Allows QueryUserAccountInfo to ask for the account again once the database is back.
        m_bUserAccountQueried = false;
      }
      if (!was && now) {
        LogDebug("DBServer ready");
        ui::EnableWindow(m_DialBox.GetHandle(), true);
        QueryUserAccountInfo();
      } else if (was && !now) {
        // The dial box stays usable while the call controller is still up; it is disabled when
        // both servers are down.
        if (!m_bCallControllerUp) ui::EnableWindow(m_DialBox.GetHandle(), false);
        m_bUserAccountQueried = false;
      }
      break;
    }
    case kServerAutomation: {
      const bool was = m_bAutomationServerUp, now = connected && ready;
      m_bAutomationServerUp = now;
      if (!now) down(type);
      if (!was && now) {
        LogDebug("AutomationServer ready");
      } else if (was && !now) {
        LogDebug("AutomationServer down");
        UpdateServerStatus(kServerAutomation, false);
      }
      break;
    }
    case kServerDesktopClient:
      hub_session::DesktopClientNotice(*this, Tracked(), connected, "CMFToolbar::", false);
      break;
    default:
      break;
  }
}

// ---- responses, the desktop client's log-in state, ended subscriptions ------------------------------------
void CMFToolbar::ProcessSIPResponse(PayloadObject object) {
  Observe("ProcessSIPResponse", object.get());
  LogDebug("ProcessSIPResponse");
  if (!WindowUsable("ProcessSIPResponse")) return;
  auto* response = PayloadAs<SIPResponseMessage>(object);
  if (!response) {
    LogTrace("ProcessSIPResponse - msg NULL quit");
    return;
  }
  LogDebug("ProcessSIPResponse - err:%d - cseq:%d - %s", response->statusCode, response->sequence,
           response->sender.c_str());
  // The map holds the sequence numbers of pending presence group subscriptions. Responses to other
  // requests are logged and end here.
  auto found = m_PresenceGroupSubscriptions.find(response->sequence);
  if (found == m_PresenceGroupSubscriptions.end()) return;
  const char* sender = response->sender.c_str();
  switch (response->statusCode) {
    case 200:
      LogDebug("CMFToolbar::ProcessSIPResponse - successfully subscribe to Group");
      m_PresenceGroupSubscriptions.erase(found);
      QueryUserPresenceInfo(m_UserAccount);
      break;
    case 401: LogError("***ERROR: Subscription to %s is unauthorized***", sender); break;
    case 403: LogError("***ERROR: Subscription to %s is forbidden***", sender); break;
    case 404: LogError("***ERROR: Subscription to %s is not found***", sender); break;
    case 406: LogError("***ERROR: Subscription to %s is not acceptable***", sender); break;
    case 409: LogError("***ERROR: Subscription to %s is conflict***", sender); break;
    default: break;
  }
  // Erases by key rather than by iterator: after a 200 the entry is already gone and the iterator
  // invalid, and erasing an absent key does nothing. After an error this is what drops the entry.
  m_PresenceGroupSubscriptions.erase(response->sequence);
}

void CMFToolbar::ProcessCallInfoLogin(PayloadObject object) {
  Observe("CMFToolbar::ProcessCallInfoLogin", object.get());
  if (!WindowUsable("ProcessCallInfoLogin")) return;
  LogDebug("CMFToolbar::ProcessCallInfoLogin");
  auto* login = PayloadAs<CallInfoLoginMessage>(object);
  if (!login) return;
  const bool serverMode = m_pConfig && m_pConfig->GetServerMode();
  // The status is compared without regard to case, so "OUT" and "out" both log the user off. A
  // value other than "Out" or "In" changes nothing.
  if (strcasecmp(login->status.c_str(), "Out") == 0) {
    LogDebug("CMFToolbar::ProcessCallInfoLogin - User logging out - Disable Toolbar");
    ClearPhoneLines();
    EnableToolbar(false, false, true);
    EnableToolbarButton(ID_PRESENCE_STATUS, false);
    EnableToolbarButton(ID_PRESENCE_LOCATION, false);
    if (serverMode) ui::EnableWindow(m_DialBox.GetHandle(), false);
  } else if (strcasecmp(login->status.c_str(), "In") == 0) {
    LogDebug("CMFToolbar::ProcessCallInfoLogin - User logging in - Enable Toolbar");
    EnableToolbar(true, false, true);
    EnableToolbarButton(ID_PRESENCE_STATUS, true);
    EnableToolbarButton(ID_PRESENCE_LOCATION, true);
    if (serverMode) ui::EnableWindow(m_DialBox.GetHandle(), true);
  }
}

void CMFToolbar::ProcessSubscriptionState(PayloadObject object) {
  Observe("ProcessSubscriptionState", object.get());
  LogDebug("ProcessSubscriptionState");
  if (!WindowUsable("ProcessSubscriptionState")) return;
  auto* state = PayloadAs<SubscriptionStateMessage>(object);
  // Only the end of a subscription matters here; RenewPhoneSubscription then gets the event name
  // and the phones to renew it for.
  if (!state || !state->IsTerminated()) return;
  LogDebug("ProcessSubscriptionState - terminated - event:%s", state->event.c_str());
  RenewPhoneSubscription(SessionSends(*this), state->event, m_Phones);
}

void CMFToolbar::QueryPhonelines() {
  if (!WindowUsable("QueryPhonelines")) return;
  try {
    LogDebug("CMFToolbar::QueryPhonelines query phonelines");
    ISIPoraUserAgent* controller = UserAgent(parties::kCallController);
    if (!controller || !m_pHub) return;
    // The lines go before the phones and the step are checked, so an empty phone list or the
    // logged-off state leaves the toolbar without lines.
    ClearPhoneLines();
    if (m_Phones.empty()) {
      LogError("QueryPhonelines - error, no phones found - quit");
      return;
    }
    const PhoneSettingsRecord& phone = m_Phones.front();
    // Tested before the step is set to 6, which would otherwise overwrite the logged-off state.
    if (m_nConnectionStep == 0) {
      LogDebug("QueryPhonelines - in logged off state - quit");
      return;
    }
    m_nConnectionStep = 6;
    UpdateConnectivityInfo(6, u"");
    int cseq = -1;
    // The first phone alone is served. For a phone named "desk1" the event is "Call.Phone.desk1",
    // with the phone's name as user and PhoneWord's result as password.
    SendSubscribeMessage("Call.Phone." + phone.phoneName, controller, phone.phoneName, PhoneWord(phone), &cseq);
    SendSIPMessage(LineQueryPayload(GetExtendedID(toolbar_ids::kLineQuery), phone), controller);
  } catch (...) {
    LogFatal("CMFToolbar::QueryPhonelines exception");
  }
}

// ---- sends ------------------------------------------------------------------------------------------------
// The toolbar sends without a lock of its own: every send is made on the window thread.
SendGuard CMFToolbar::HubSends(int missing) { return {m_pHub.get(), missing, nullptr, "CMFToolbar"}; }

int CMFToolbar::SendSIPMessage(const std::string& text, ISIPoraUserAgent* target) {
  if (!WindowUsable("SendSIPMessage")) return SIPORA_CONFLICT;
  return SendMessageTo(HubSends(SIPORA_NOT_FOUND), "CMFToolbar::SendSIPMessage exception", text, target, false);
}

int CMFToolbar::SendSIPNotification(const std::string& event, const std::string& text) {
  // Tests the handle and the exit flag itself, so notifications stop as soon as DestroySIPObjs has
  // set the flag.
  if (!GetHandle() || m_bExiting) {
    LogWarn("SendSIPNotification - main window destroyed - quit");
    return SIPORA_CONFLICT;
  }
  return SendNotification(HubSends(SIPORA_CONFLICT), event, text);
}

int CMFToolbar::SendSubscribeMessage(const std::string& event, ISIPoraUserAgent* target, const std::string& user,
                                     const std::string& password, int* cseq) {
  if (!WindowUsable("SendSubscribeMessage")) return SIPORA_CONFLICT;
  return GuardedSend(HubSends(SIPORA_NOT_FOUND), "CMFToolbar::SendSubscribeMessage exception",
                     [&](HubLink& hub) { return hub.Subscribe(event, target, user, password, cseq); });
}

int CMFToolbar::SendUnsubscribeMessage(const std::string& event, ISIPoraUserAgent* target, const std::string& user,
                                       const std::string& password, int* cseq) {
  // Unlike subscribing, this does not ask for a usable window first, so subscriptions can still be
  // dropped while the toolbar is closing.
  return GuardedSend(HubSends(SIPORA_NOT_FOUND), "CMFToolbar::SendUnsubscribeMessage exception",
                     [&](HubLink& hub) { return hub.Unsubscribe(event, target, user, password, cseq); });
}

// ---- what the tracker's notices do in the toolbar ---------------------------------------------------------
TrackedState<bool, int> CMFToolbar::Tracked() {
  // The order must match the fields of TrackedState: the first four values are all flags, so two
  // swapped ones would still compile.
  return {m_bPopupUp, m_bFirstPopupNotification, m_bFirstCallControllerUp, m_bUserAccountQueried, m_nConnectionStep};
}

void CMFToolbar::ClearLinesOnCallControllerUp() { ClearPhoneLines(); }

void CMFToolbar::EnableOptions(bool enable) {
  if (platform::ui::MenuItem* options = m_AboutMenu.FindCommand(ID_OPTIONS)) {
    // Only the grayed bit is changed, and the entry's other flags survive. If the menu has no
    // options entry, nothing happens.
    options->flags =
        enable ? (options->flags & ~platform::ui::kMenuGrayed) : (options->flags | platform::ui::kMenuGrayed);
  }
}

void CMFToolbar::SubscribeToServers() {
  SubscribeOnDesktopClient(SessionSends(*this), m_TrackedNames, m_AvailabilitySubscriptions);
}

void CMFToolbar::DisableForLogOff() {
  // The argument false goes on as includePopup, whereas DestroySIPObjs passes true to drop the
  // popup subscription as well.
  UnsubscribeAll(false);
  ClearPhoneLines();
  EnableToolbar(false, false, true);
  EnableToolbarButton(ID_PRESENCE_STATUS, false);
  EnableToolbarButton(ID_PRESENCE_LOCATION, false);
  if (m_pConfig && m_pConfig->GetServerMode()) ui::EnableWindow(m_DialBox.GetHandle(), false);
}

// ---- status lines -----------------------------------------------------------------------------------------
void CMFToolbar::UpdateConnectivityInfo(int step, const std::u16string& suffix) {
  if (!WindowUsable("UpdateConnectivityInfo")) return;
  try {
    LogTrace("UpdateConnectivityInfo");
    const std::u16string text = StatusLine([this](uint32_t id, const char16_t* fallback) { return Text(id, fallback); },
                                           {21002, u"Internet Explorer Toolbar"}, step, suffix);
    // The line lives in the About menu's entry and is seen when that menu is opened; if the entry
    // is absent the text is dropped.
    if (platform::ui::MenuItem* item = m_AboutMenu.FindCommand(ID_STATUS_CONNECTION)) item->text = text;
  } catch (...) {
    LogFatal("UpdateConnectivityInfo(step,char*) - exception");
  }
}

// The flag is taken by non-const reference, which keeps this overload apart from the one above.
// With a plain bool, a call such as UpdateConnectivityInfo(1, u"") would become ambiguous, since a
// literal also converts to bool.
void CMFToolbar::UpdateConnectivityInfo(uint32_t item, bool& connected) {
  if (!WindowUsable("UpdateConnectivityInfo")) return;
  try {
    LogTrace("UpdateConnectivityInfo - item id:%d", static_cast<int>(item));
    platform::ui::MenuItem* entry = m_AboutMenu.FindCommand(item);
    if (!entry) return;
    // The entry borrows the mark's pointer; the toolbar's members go on owning both marks.
    entry->bitmap = connected ? m_connectedMark.get() : m_disconnectedMark.get();
    // Stays kServerNone for an item that is not in kServerItems, and ServerItemText is then asked
    // with that type.
    int type = kServerNone;
    for (const ServerItem& server : kServerItems) {
      if (server.item == item) type = server.type;
    }
    entry->text =
        ServerItemText([this](uint32_t id, const char16_t* fallback) { return Text(id, fallback); }, type, connected);
  } catch (...) {
    LogFatal("UpdateConnectivityInfo(int, bool) - exception");
  }
}

void CMFToolbar::UpdateServerStatus(int server, bool up) {
  if (!WindowUsable("UpdateServerStatus")) return;
  // Indexed by server type, so the order has to follow the enum from kServerLocalSip to
  // kServerAutomation. Slot 0 has no flag behind it.
  bool* flags[] = {nullptr, &m_bLocalSipServerUp, &m_bPresenceServerUp, &m_bCallControllerUp, &m_bDatabaseServerUp,
                   &m_bAutomationServerUp};
  // Must come before the flag is written: it keeps out the null slot and types beyond the array.
  // For kServerDatabase and true, the code below sets m_bDatabaseServerUp and then refreshes the
  // ID_STATUS_DATABASE_SERVER line.
  if (server < kServerLocalSip || server > kServerAutomation) return;
  *flags[server] = up;
  for (const ServerItem& entry : kServerItems) {
    if (entry.type == server) UpdateConnectivityInfo(entry.item, *flags[server]);
  }
}
