// The add-in's hub session: the client and its listeners, the log-in on the recovery thread, the subscriptions
// it holds and drops, the handlers of the connection's state and of the availability tracker's notices, the
// four send operations and the status items of the "Connection Status" menu. The logic is shared with the
// browser toolbar (the hub link, the recovery thread, the log-in, the sends, the subscriptions and the tracker's
// notices); what differs is the add-in's: no window (the exiting flag is the guard), command-bar controls for
// the status lines, no presence-group map, a send lock, and its own client name and request ids.
#include <strings.h>

#include <algorithm>

#include "addincommon/AddinLog.h"
#include "addincommon/CallPayloads.h"
#include "addincommon/HubSession.h"
#include "config/XkuUtils.h"
#include "mailaddin/Addin.h"

namespace mailaddin {

using namespace hub_session;

namespace {

constexpr size_t kStatusLineWidth = 65;
constexpr int kConnectedPicture = 380, kDisconnectedPicture = 381;

}  // namespace

// The leading :: is needed: inside the class the plain name would find this one-argument member
// instead of the shared function. The data listener is given the same suffix.
std::string CAddin::GetExtendedID(const std::string& baseId) const {
  return ::GetExtendedID(baseId, m_strExtendedIdSuffix);
}

// Gives null while there is no client, so callers can test the agent alone before they use it.
ISIPoraUserAgent* CAddin::UserAgent(const char* name) const {
  return m_SIPoraClient ? m_SIPoraClient->Agent(name) : nullptr;
}

void CAddin::OnUiThread(std::function<void()> work) {
  // Without a loop to post to, the work is dropped silently.
  if (m_uiLoop.Empty()) return;
  // The posted closure holds its own share of the flag, so the flag outlives the add-in. Once
  // ClearListenerReferences has set it to false, work still in the queue is skipped and touches no
  // member.
  std::shared_ptr<std::atomic<bool>> alive = m_alive;
  m_uiLoop.Post([alive, work = std::move(work)] {
    if (*alive) work();
  });
}

// ---- the hub objects --------------------------------------------------------------------------------------
void CAddin::CreateSIPObjs() {
  LogDebug("Create sip objects");
  try {
    // An existing client is kept, so a second call creates nothing.
    if (!m_SIPoraClient) {
      auto hub = std::make_unique<HubLink>(GetExtendedID(addin_ids::kClientName), AgentNames());
      // The link is held in a local until it proves to have a client, so a failed attempt leaves
      // m_SIPoraClient null and a later call can try again.
      if (!hub->Client()) {
        LogError("CreateSIPObjs - can't create Sipora Client");
      } else {
        m_SIPoraClient = std::move(hub);
        auto* table = &platform::com::InterfaceTable::Global();
        m_pNetworkListener = std::make_unique<MyNetworkListener>(table, m_dwGlobalCookie);
        m_pDataListener = std::make_unique<MyDataListener>(table, m_dwGlobalCookie, m_strExtendedIdSuffix);
        // The link gets plain pointers while the add-in owns the listeners. They must live until
        // CloseHubSession has set both pointers back to null.
        m_SIPoraClient->SetListeners(m_pNetworkListener.get(), m_pDataListener.get());
        // The first callable makes one log-in attempt and the second tells whether the add-in is
        // still running. The object must exist before the start below, which does nothing without
        // it.
        m_pRecovery =
            std::make_unique<RecoveryThread>([this] { return SIPoraConnect(); }, [this] { return !m_bExiting; });
        StartSipReconnectThread(true);
      }
    }
  } catch (...) {
    LogFatal("CreateSIPObjs exception");
  }
  LogDebug("SIP objs initialized");
}

void CAddin::ClearListenerReferences() {
  // Cuts the paths by which late events could reach the add-in: both listeners, the speed dial
  // timer and the work already posted to Outlook's thread.
  if (m_pNetworkListener) m_pNetworkListener->Detach();
  if (m_pDataListener) m_pDataListener->Detach();
  m_speedDialTimer.Cancel();
  *m_alive = false;
}

void CAddin::CloseHubSession() {
  m_pRecovery.reset();  // joins: the thread waits for nothing of Outlook's thread
  // The order matters. The recovery thread uses the client, so it has ended by now; the connection
  // is then closed and the listener pointers withdrawn before the listeners are freed, and the
  // client goes last.
  if (m_SIPoraClient) {
    m_SIPoraClient->CloseConnection();
    m_SIPoraClient->SetListeners(nullptr, nullptr);
  }
  m_pNetworkListener.reset();
  m_pDataListener.reset();
  m_SIPoraClient.reset();
}

// ---- the recovery thread ----------------------------------------------------------------------------------
void CAddin::StartSipReconnectThread(bool forced) {
  try {
    // The settings are read further down for the recovery switch and the polling interval, so
    // nothing is started without them.
    if (!m_pXkuCfg) {
      LogTrace("configuration object NULL - quit");
      return;
    }
    // A running thread is only resumed. The forced argument has no effect in that case, and no
    // second thread is started.
    if (m_pRecovery && m_pRecovery->Running()) {
      m_pRecovery->Resume();
      LogTrace("thread is already started - quit");
      return;
    }
    if (m_bExiting) {
      LogDebug("StartSipReconnectThread - exiting - do nothing");
      return;
    }
    LogDebug("StartSipReconnectThread begins");
    if (!m_pRecovery) return;
    // Creation of the client and the reconnect button pass forced as true, a lost connection
    // passes false. The helper weighs it together with the two settings.
    if (StartRecovery(*m_pRecovery, forced, m_pXkuCfg->GetAutoRecoveryEnable(),
                      m_pXkuCfg->GetAutoRecoveryPollingInterval()) == RecoveryStart::kOff) {
      return;
    }
    LogTrace("StartSipReconnectThread ends");
  } catch (...) {
    LogFatal("StartSipReconnectThread exception");
  }
}

void CAddin::StopSipReconnectThread() { StopRecovery(m_pRecovery.get(), false); }

void CAddin::SIPoraReconnect() {
  Reconnect(m_SIPoraClient.get(), "CAddin", [this] { return SIPoraConnect(); });
}

bool CAddin::SIPoraConnect() {
  // On the recovery thread: the credentials stay in copies of its own, and every change of the add-in's state
  // and every status line is handed to Outlook's thread.
  try {
    LogDebug("SIPoraConnect");
    // The result is that of the shared log-in; an exception ends in the false below, so the
    // recovery thread sees it as a failed attempt.
    return LogIn(*this, m_SIPoraClient.get(), m_pXkuCfg,
                 "CAddin::SIPoraConnect - settings not read - xkuCfg NULL - quit");
  } catch (...) {
    LogFatal("SIPoraConnect exception");
  }
  return false;
}

// ---- the log-in's steps, from the recovery thread to Outlook's thread -------------------------------------
// No log-in under a built-in word: without the settings there is no account to log in with.
void CAddin::HandOverNoSettings() {
  OnUiThread([this] { m_bUserAccountQueried = false; });
}

void CAddin::HandOverCredentials(const std::string& login, const std::string& password) {
  // Login and password are captured by value, because the closure runs later on another thread,
  // when the caller's strings may be gone.
  OnUiThread([this, login, password] {
    if (m_bExiting) return;
    // Cleared with each new set of credentials, so that the account is asked for again under this
    // login.
    m_bUserAccountQueried = false;
    m_UserAccount.loginName = login;
    m_strLoginPassword = password;
    m_nConnectionStep = 2;
  });
}

void CAddin::HandOverConnected() {
  OnUiThread([this] {
    if (m_bExiting) return;
    // The step and its status line change together on Outlook's thread, so the line does not run
    // ahead of the state.
    m_nConnectionStep = 3;
    UpdateConnectivityInfo(3, u"");
  });
}

void CAddin::HandOverFailure(EnumSIPoraStatus status, const std::string&) {
  // The suffix is chosen on the calling thread and carried over as a copy; its text is looked up
  // on Outlook's thread. The step returns to 2, the value set when the credentials were handed
  // over.
  const StatusText suffix = FailureSuffix(status);
  OnUiThread([this, suffix] {
    if (m_bExiting) return;
    m_nConnectionStep = 2;
    UpdateConnectivityInfo(2, GetString(suffix.id, suffix.text));
  });
}

// ---- the connection's state -------------------------------------------------------------------------------
void CAddin::ProcessSIPObjectsReady() {
  LogDebug("ProcessSIPObjectsReady - stop timer");
  // Comes before the exiting test, so recovery is stopped even when the add-in is already closing.
  StopSipReconnectThread();
  if (m_bExiting) return;
  LogDebug("ProcessSIPObjectsReady");
  UpdateServerStatus(kServerLocalSip, true);
  SubscribeOnReady(SessionSends(*this), "subscribe to Tracker", m_TrackedNames, m_AvailabilitySubscriptions);
  // A new connection starts with no desktop client subscription held. Resetting the flags makes
  // the next Initialize subscribe again, unless SubscribeToServers has done so first.
  m_bFirstPopupNotification = true;
  m_bDesktopClientSubscribed = false;
}

// Used when the call controller goes down, when the user logs out and when the add-in drops its
// subscriptions. It leaves the dial box alone; callers that want it disabled do that themselves.
void CAddin::DisableForLostCalls() {
  ClearPhoneLines(true);
  EnableToolbar(false, true);
  if (m_spCmdPhoneLineBox) {
    // The command bar redraws the box only when its width changes.
    m_spCmdPhoneLineBox->SetWidth(211);
    m_spCmdPhoneLineBox->SetWidth(210);
  }
}

void CAddin::ProcessSIPObjDisconnected() {
  if (m_bExiting) {
    LogDebug("ProcessSIPObjDisconnected - exiting - do nothing");
    return;
  }
  try {
    LogDebug("ProcessSIPObjDisconnected begins");
    m_bUserAccountQueried = false;
    // The loop relies on the server types being consecutive from local SIP to automation. With the
    // flags down, the first ready notice after a reconnection counts as a change from down to up
    // and starts the queries again.
    for (int type = kServerLocalSip; type <= kServerAutomation; ++type) UpdateServerStatus(type, false);
    m_nConnectionStep = 1;
    UpdateConnectivityInfo(1, u"");
    EnableToolbar(false, true);
    ClearPhoneLines(true);
    if (m_spCmdComboNumber) m_spCmdComboNumber->SetEnabled(false);
    if (m_spCmdPhoneLineBox) {
      // Set to another width and back, because the box is redrawn only on a change; it ends at
      // 210.
      m_spCmdPhoneLineBox->SetWidth(211);
      m_spCmdPhoneLineBox->SetWidth(210);
    }
    // Recovery is started unforced here, and only if there is a client to log in with.
    if (m_SIPoraClient) {
      StartSipReconnectThread(false);
    } else {
      LogTrace("ProcessSIPObjDisconnected - don't start timer");
    }
    LogDebug("ProcessSIPObjDisconnected ends");
  } catch (...) {
    LogFatal("ProcessSIPObjDisconnected exception");
  }
}

void CAddin::ProcessSIPObjectsError() {
  LogTrace("ProcessSIPObjectsError");
  // An error while the local SIP server is marked as up does not wake the recovery thread.
  if (m_bExiting || m_bLocalSipServerUp) return;
  LogDebug("OnSIPObjError - resume SIP recovery thread");
  // This only resumes an existing thread; starting one is left to StartSipReconnectThread.
  if (m_pRecovery) m_pRecovery->Resume();
}

// ---- subscriptions ----------------------------------------------------------------------------------------
void CAddin::Initialize() {
  LogDebug("initializing ends");
  try {
    if (m_bExiting) return;
    // In the logged-off state neither the subscriptions nor the phone query go out.
    if (m_nConnectionStep == 0) {
      LogDebug("Initialize - in logged off state - quit");
      return;
    }
    // Once the desktop client's first notice of this log-in subscribed its events, they are held: a second
    // subscription is granted again and makes it send its log-in state and look-ups a second time.
    if (!m_bDesktopClientSubscribed) SubscribeDesktopClientEvents(SessionSends(*this));
    // Sent on each pass, even when the subscriptions are already held, so the phones and then the
    // lines are read again.
    QueryUserPhoneList();
  } catch (...) {
    LogFatal("Initialize exception");
  }
}

void CAddin::UnsubscribeAll(bool withDesktopClient) {
  try {
    LogDebug("UnsubscribeAll - includ popup:%s", withDesktopClient ? "true" : "false");
    if (!m_SIPoraClient) return;
    // The phones, tracked names and credentials are handed over as they stand now, so they must
    // still be filled when this is called.
    hub_session::UnsubscribeAll(SessionSends(*this), withDesktopClient, m_Phones, m_TrackedNames,
                                {m_UserAccount.contact.department, m_UserAccount.loginName, m_strLoginPassword});
  } catch (...) {
    LogFatal("UnsubscribeAll exception");
  }
}

// ---- the availability of the other parties ----------------------------------------------------------------
void CAddin::ProcessTrackerNotification(std::unique_ptr<TrackerNotificationMessage> message) {
  if (m_bExiting) return;
  if (!m_pConfigure) {
    LogError("CAddin::ProcessTrackerNotification - config obj NULL - quit");
    return;
  }
  LogDebug("CAddin::ProcessTrackerNotification");
  if (!message) {
    LogDebug("ProcessTrackerNotification - msg NULL - quit");
    return;
  }
  LogDebug("OnTrackerNotification - %s - %s", message->trackedName.c_str(), message->availability.c_str());
  const bool connected = message->connected;
  const bool ready = message->serverStatus == "ready";
  // Without settings the add-in counts as not in server mode, and a connection alone then marks
  // the call controller and the database as up.
  const bool serverMode = m_pXkuCfg && m_pXkuCfg->GetServerMode();
  const int type = ServerTypeOf(message->trackedName);
  // A server's item follows its flag, unless the notice says connected but not ready.
  auto refreshItem = [&](bool flag) {
    // For a presence server reported as connected but not "ready", the flag turns false while the
    // menu item keeps its last picture. A notice of a lost connection does switch the item.
    if (!(connected && !ready)) UpdateConnectivityInfo(static_cast<ServerType>(type), flag);
  };
  switch (type) {
    case kServerPresence: {
      // The old value is read before the flag is overwritten, so that work runs only on a change:
      // a repeated ready notice starts no second query. The other server cases follow the same
      // pattern.
      const bool was = m_bPresenceServerUp, now = connected && ready;
      m_bPresenceServerUp = now;
      if (!was && now) {
        LogDebug("Presence Server ready");
        // A pkid below 1 means not loaded. Without the account there is no basis for the contact
        // query, and the account's own reply will ask for the contact.
        if (m_UserAccount.pkid < 1) {
          LogWarn("ProcessTrackerNotification - Presence Server ready - but contact not loaded - quit");
        } else if (m_UserAccount.contact.pkid < 1) {
          QueryUserContact(false);
        }
      }
      refreshItem(m_bPresenceServerUp);
      break;
    }
    case kServerCallController: {
      // With connected true and a status other than "ready", now is false in server mode and true
      // outside it.
      const bool was = m_bCallControllerUp, now = serverMode ? connected && ready : connected;
      m_bCallControllerUp = now;
      if (!was && now) {
        CallControllerCameUp(*this, Tracked(), m_bDatabaseServerUp, m_UserAccount.pkid);
      } else if (was && !now) {
        LogDebug("CallController Up to Down - disable toolbar buttons");
        DisableForLostCalls();
        // Allows a fresh account query once the servers are back.
        m_bUserAccountQueried = false;
      }
      // Cleared after the call above, because Tracked() hands this flag to the helper, which must
      // still find the old value.
      m_bFirstCallControllerUp = false;
      refreshItem(m_bCallControllerUp);
      break;
    }
    case kServerDatabase: {
      const bool was = m_bDatabaseServerUp, now = serverMode ? connected && ready : connected;
      m_bDatabaseServerUp = now;
      // Cleared on each notice that the database is not up, not only when it goes from up to down.
      if (!now) m_bUserAccountQueried = false;
      if (!was && now) {
        LogDebug("DBServer ready");
        if (m_spCmdComboNumber) m_spCmdComboNumber->SetEnabled(true);
        QueryUserAccountInfo();
      } else if (was && !now) {
        // The dial box stays usable while the call controller is still up; it is disabled here
        // only when both are down.
        if (!m_bCallControllerUp) {
          if (m_spCmdComboNumber) m_spCmdComboNumber->SetEnabled(false);
          LogDebug("DBServer Up to Down - disable dial box");
        }
        m_bUserAccountQueried = false;
      }
      refreshItem(m_bDatabaseServerUp);
      break;
    }
    case kServerAutomation: {
      const bool was = m_bAutomationServerUp, now = connected && ready;
      m_bAutomationServerUp = now;
      // Nothing else hangs on the automation server: a change is logged and its menu item
      // refreshed.
      if (!was && now) LogDebug("AutomationServer ready");
      else if (was && !now) LogDebug("AutomationServer down");
      refreshItem(m_bAutomationServerUp);
      break;
    }
    // Only the connection counts here; the ready status is not passed on, and the desktop client
    // has no item in the status menu.
    case kServerDesktopClient:
      DesktopClientNotice(connected);
      break;
    default:
      break;
  }
}

void CAddin::DesktopClientNotice(bool connected) {
  hub_session::DesktopClientNotice(*this, Tracked(), connected, "", true);
}

// ---- what the tracker's notices do in the add-in ----------------------------------------------------------
TrackedState<std::atomic<bool>, std::atomic<int>> CAddin::Tracked() {
  // Atomics cannot be copied, so the helpers work on the add-in's own flags and step through this,
  // and what they write is seen here at once.
  return {m_bPopupUp, m_bFirstPopupNotification, m_bFirstCallControllerUp, m_bUserAccountQueried, m_nConnectionStep};
}

void CAddin::ClearLinesOnCallControllerUp() { ClearPhoneLines(true); }

void CAddin::EnableOptions(bool enable) {
  if (m_spBtnOptions) m_spBtnOptions->SetEnabled(enable);
}

void CAddin::SubscribeToServers() {
  // Once these subscriptions are made, the flag below keeps Initialize from making them a second
  // time.
  SubscribeOnDesktopClient(SessionSends(*this), m_TrackedNames, m_AvailabilitySubscriptions);
  m_bDesktopClientSubscribed = true;
}

void CAddin::DisableForLogOff() {
  // The subscriptions are dropped while the lines and the login data are still in place; after
  // that the flag is cleared, so a later Initialize subscribes anew.
  UnsubscribeAll(false);
  m_bDesktopClientSubscribed = false;
  DisableForLostCalls();
  if (m_spCmdComboNumber) m_spCmdComboNumber->SetEnabled(false);
}

// ---- responses, the desktop client's log-in state, ended subscriptions ------------------------------------
void CAddin::ProcessSIPResponse(std::unique_ptr<SIPResponseMessage> message) {
  LogDebug("ProcessSIPResponse");
  // The add-in subscribes to no presence group: no response asks for more than the listener's line.
  if (!message) LogTrace("ProcessSIPResponse - msg NULL quit");
}

void CAddin::ProcessCallInfoLogin(std::unique_ptr<CallInfoLoginMessage> message) {
  if (m_bExiting) return;
  if (!message) {
    LogDebug("ProcessCallInfoLogin msg NULL quit");
    return;
  }
  // The comparison ignores case, so "out" and "OUT" count as well. A status that is neither "Out"
  // nor "In" changes nothing.
  if (strcasecmp(message->status.c_str(), "Out") == 0) {
    LogDebug("CAddin::ProcessCallInfoLogin - User logging out - Disable Toolbar");
    DisableForLostCalls();
    if (m_spCmdComboNumber) m_spCmdComboNumber->SetEnabled(false);
  } else if (strcasecmp(message->status.c_str(), "In") == 0) {
    LogDebug("CMFToolbar::ProcessCallInfoLogin - User logging in - Enable Toolbar");
    EnableToolbar(true, true);
    if (m_spCmdComboNumber) m_spCmdComboNumber->SetEnabled(true);
    if (m_spCmdPhoneLineBox) {
      m_spCmdPhoneLineBox->SetWidth(211);
      m_spCmdPhoneLineBox->SetWidth(210);
    }
  }
}

void CAddin::ProcessSubscriptionState(std::unique_ptr<SubscriptionStateMessage> message) {
  LogDebug("ProcessSubscriptionState parser");
  // States other than terminated need no action. For an ended subscription the event name and the
  // current phones go to the shared renewal.
  if (m_bExiting || !message || !message->IsTerminated()) return;
  LogDebug("ProcessSubscriptionState - terminated - event:%s", message->event.c_str());
  RenewPhoneSubscription(SessionSends(*this), message->event, m_Phones);
}

// ---- sends ------------------------------------------------------------------------------------------------
// One MESSAGE, NOTIFY or SUBSCRIBE at a time under the send lock; an unsubscription does not take it.
SendGuard CAddin::HubSends() { return {m_SIPoraClient.get(), SIPORA_INVALID_ARGUMENT, &m_csSend, "CAddin"}; }

void CAddin::SendSIPMessage(const std::string& text, ISIPoraUserAgent* target) {
  SendMessageTo(HubSends(), "SendSIPMessage exception", text, target, true);
}

int CAddin::SendSIPNotification(const std::string& event, const std::string& text) {
  return SendNotification(HubSends(), event, text);
}

int CAddin::SendSubscribeMessage(const std::string& event, ISIPoraUserAgent* target, const std::string& user,
                                 const std::string& password, int* cseq) {
  LogTrace("SendSubscribeMessage");
  // A missing target is answered before the send lock is taken, with the same code the guard
  // carries as its error value.
  if (!target) return SIPORA_INVALID_ARGUMENT;
  return GuardedSend(HubSends(), "SendSubscribeMessage exception",
                     [&](HubLink& hub) { return hub.Subscribe(event, target, user, password, cseq); });
}

int CAddin::SendUnsubscribeMessage(const std::string& event, ISIPoraUserAgent* target, const std::string& user,
                                   const std::string& password, int* cseq) {
  SendGuard unlocked = HubSends();
  // Only this local copy of the guard loses its pointer to the lock; the lock itself and the other
  // sends are unaffected.
  unlocked.lock = nullptr;
  return GuardedSend(unlocked, "SendUnsubscribeMessage exception",
                     [&](HubLink& hub) { return hub.Unsubscribe(event, target, user, password, cseq); });
}

// ---- status items -----------------------------------------------------------------------------------------
void CAddin::UpdateConnectivityInfo(int step, const std::u16string& suffix) {
  try {
    LogTrace("UpdateConnectivityInfo - init sequence");
    std::u16string text = StatusLine([this](uint32_t id, const char16_t* fallback) { return GetString(id, fallback); },
                                     {21004, u"Outlook Toolbar"}, step, suffix);
    // Pads short captions with spaces to a fixed width: 40 characters get 25 more, while a text of
    // 65 or longer stays as it is.
    if (text.size() < kStatusLineWidth) text.append(kStatusLineWidth - text.size(), u' ');
    if (m_spStatusToolbar) m_spStatusToolbar->SetCaption(text);
    LogTrace("UpdateConnectivityInfo - init sequence - ends");
  } catch (...) {
    LogFatal("UpdateConnectivityInfo(step,char*) - exception");
  }
}

void CAddin::UpdateConnectivityInfo(ServerType serverType, bool connected) {
  try {
    LogTrace("UpdateConnectivityInfo - server status");
    // Points at the member instead of copying it, so choosing an item takes no further reference
    // on the control.
    const Ptr<ICommandBarControl>* item = nullptr;
    switch (serverType) {
      case kServerLocalSip: item = &m_spStatusLocalSip; break;
      case kServerCallController: item = &m_spStatusCallController; break;
      case kServerDatabase: item = &m_spStatusDatabase; break;
      case kServerPresence: item = &m_spStatusPresence; break;
      case kServerAutomation: item = &m_spStatusAutomation; break;
      default: return;
    }
    // The control may not exist; the server's flag is kept by the callers, so only the display is
    // skipped.
    if (!*item) return;
    SetButtonIcon(*item, connected ? kConnectedPicture : kDisconnectedPicture, true);
    (*item)->SetCaption(ServerItemText(
        [this](uint32_t id, const char16_t* fallback) { return GetString(id, fallback); }, serverType, connected));
  } catch (...) {
    LogFatal("UpdateConnectivityInfo(int, bool) - exception");
  }
}

// Sets the flag and the menu item without the work that ProcessTrackerNotification does on a
// change, so no query is started from here. An unknown server type returns before the item is
// touched.
void CAddin::UpdateServerStatus(int server, bool up) {
  try {
    LogDebug("UpdateServerStatus begins");
    switch (server) {
      case kServerLocalSip: m_bLocalSipServerUp = up; break;
      case kServerPresence: m_bPresenceServerUp = up; break;
      case kServerCallController: m_bCallControllerUp = up; break;
      case kServerDatabase: m_bDatabaseServerUp = up; break;
      case kServerAutomation: m_bAutomationServerUp = up; break;
      default: LogDebug("UpdateServerStatus ends"); return;
    }
    UpdateConnectivityInfo(static_cast<ServerType>(server), up);
    LogDebug("UpdateServerStatus ends");
  } catch (...) {
    LogFatal("UpdateServerStatus exception");
  }
}

void CAddin::OnClickButtonReconnect() {
  LogDebug("OnClickButtonAboutConnectionStatusReconnect begins");
  // Lowering these flags first makes the ready notices after the new log-in count as changes,
  // which brings the account query and the rest of the chain back.
  for (int server : {kServerLocalSip, kServerPresence, kServerCallController, kServerDatabase}) {
    UpdateServerStatus(server, false);
  }
  m_nConnectionStep = 1;
  UpdateConnectivityInfo(1, u"");
  // Forced, since the user asked for it; if the recovery thread is already running, it is merely
  // resumed.
  StartSipReconnectThread(true);
  LogDebug("OnClickButtonAboutConnectionStatusReconnect ends");
}

// The desktop client opens its options.
void CAddin::OnClickButtonOptions() {
  // Without the client or the desktop client's agent the click has no effect.
  if (!m_SIPoraClient || !UserAgent(hub_parties::kPopup)) return;
  SendSIPMessage(call_payloads::ShowOptions(), UserAgent(hub_parties::kPopup));
}

}  // namespace mailaddin
