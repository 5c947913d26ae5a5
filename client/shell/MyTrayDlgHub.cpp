// The tray window's hub session: its client's log-in and each outcome, the log-out, the subscriptions to the
// agents' availability and to the phone's call events, the handlers of what the listeners post about the
// connection and the agents, and the tracking of requests until their response.
#include <strings.h>

#include <thread>

#include "client/messaging/Listeners.h"
#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/shell/NetworkAdapters.h"
#include "client/shell/ServicesInfo.h"
#include "client/support/HubCredential.h"
#include "client/support/LSSLastStatus.h"
#include "client/support/Registry.h"
#include "client/support/ServiceHelper.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"
#include "language/IXKULanguage.h"
#include "lss/address/HubAddress.h"
#include "platform/base/utf.h"

using namespace platform::ui;

namespace {

constexpr char kHubKey[] = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";
constexpr char kPreferredMacs[] = "PreferredMacAddresses";
constexpr char kInitialPhoneName[] = "MyInitPhoneName";
// The phone's name is appended to form the event, so phone "201" gives "Call.Phone.201".
// ProcessOnResponseError looks for the same prefix to recognise a failed call subscription.
constexpr char kCallEventPrefix[] = "Call.Phone.";
constexpr char kAvailabilityPrefix[] = "Availability.";
constexpr char kDatabaseTrackerUser[] = "DBTracker";

// The waits are in milliseconds and are spent in HoldingSleep on the calling thread, so raising
// one lengthens the log-in or log-out by as much.
constexpr int kInitWaitMs = 1000;
constexpr int kProgressMs = 500;
constexpr int kErrorProgressMs = 2000;
constexpr int kLogoutPauseMs = 500;
constexpr int kUnsubscribePauseMs = 100;
// What the reconnect timer's period adds to the steps of the count.
constexpr int kConnectRetryMs = 500;
constexpr int kLostRetryMs = 1000;

// The window's agent codes and what the server page shows for them.
constexpr int kAgentConnected = 0;
constexpr int kAgentDisconnected = 1;
constexpr int kAgentUnknown = 5;

// Texts of the boxes, by id with their built-in forms.
constexpr uint32_t kIdsCaption = 0x77E5;
constexpr uint32_t kIdsAuthFailed = 0x7861;
constexpr uint32_t kIdsCheckCredentials = 0x7862;
constexpr uint32_t kIdsServiceDown = 0x7863;
constexpr uint32_t kIdsPressOkToRestart = 0x7864;
constexpr uint32_t kIdsInvalidVersion = 0x7865;
constexpr char16_t kCaptionFallback[] = u"Parleon Ofice";
constexpr char16_t kAuthCaption[] = u"Parleon Ofice";

// The Services menu's commands, which the restart offered after a network error runs.
constexpr uint32_t kStartServicesCommand = 32992;
constexpr uint32_t kStopServicesCommand = 32993;

// Codes 0 and 1 reach the view unchanged, so they must agree with the view's own values. Only the
// unknown code, 5, is translated.
int ShownStatus(int agentCode) { return agentCode == kAgentUnknown ? ITrayServerView::kUnknown : agentCode; }

std::string Narrow(const std::u16string& text) { return platform::Utf8FromUtf16(text); }

// In SIP mode the hub admits a log-in only once the site's registrar accepts it, so a network error is as often
// that registrar as the network: the box names it. Empty in local mode.
std::u16string RegistrarLine() {
  unsigned long mode = 0;
  std::string registrar;
  // The two GetValue forms report success differently: the numeric one returns 0, the text one
  // returns true. That is why the tests here and below are opposite. A mode other than 1 gives no
  // line.
  if (CRegistry::GetValue(HKEY_LOCAL_MACHINE, kHubKey, "LSS Mode", &mode) != 0 || mode != 1) return u"";
  if (!CRegistry::GetValue(HKEY_LOCAL_MACHINE, kHubKey, "System Registrar URI", registrar) || registrar.empty()) {
    return u"";
  }
  // The line brings its own leading line break, so the caller can append it to a sentence without
  // checking whether it is empty.
  return u"\nSIP registrar: " + platform::Utf16FromUtf8(registrar);
}

}  // namespace

// ---- message map ------------------------------------------------------------------------------------------------

void CMyTrayDlg::BuildHubMessageMap() {
  // This helper serves the messages without parameters. The inner handler copies the method
  // pointer and the name, because it is called long after this function has returned. Each one
  // records that it was reached, runs its method and answers 0.
  auto on = [this](uint32_t message, void (CMyTrayDlg::*handler)(), const char* name) {
    m_dialogMap.On(message, [this, handler, name](WPARAM, LPARAM) {
      RecordReached(name);
      (this->*handler)();
      return intptr_t{0};
    });
  };
  on(WM_SIP_CONNECTED, &CMyTrayDlg::ProcessOnSipConnected, "ProcessOnSipConnected");
  on(WM_SIP_ERROR, &CMyTrayDlg::ProcessSipError, "ProcessSipError");
  on(WM_SIPORA_AUTHENTICATION_FAILED, &CMyTrayDlg::ProcessSiporaAuthenticationFailed,
     "ProcessSiporaAuthenticationFailed");
  on(WM_SIPORA_NETWORK_ERROR, &CMyTrayDlg::ProcessSiporaNetworkError, "ProcessSiporaNetworkError");
  on(WM_SIPORA_INTERNAL_SERVER_ERROR, &CMyTrayDlg::ProcessSiporaInternalServerError,
     "ProcessSiporaInternalServerError");
  on(WM_CALLCONTROLLER_CONNECTED, &CMyTrayDlg::ProcessCallControllerConnected, "ProcessCallControllerConnected");
  on(WM_CALLCONTROLLER_DISCONNECTED, &CMyTrayDlg::ProcessCallControllerDisconnected,
     "ProcessCallControllerDisconnected");
  on(WM_DATABASESERVER_CONNECTED, &CMyTrayDlg::ProcessDatabaseServerConnected, "ProcessDatabaseServerConnected");
  on(WM_DATABASESERVER_DISCONNECTED, &CMyTrayDlg::ProcessDatabaseServerDisconnected,
     "ProcessDatabaseServerDisconnected");
  on(WM_CALLCONTROLLER_LINE_CONNECTED, &CMyTrayDlg::ProcessCallControllerLineConnected,
     "ProcessCallControllerLineConnected");
  on(WM_CALLCONTROLLER_LINE_DISCONNECTED, &CMyTrayDlg::ProcessCallControllerLineDisconnected,
     "ProcessCallControllerLineDisconnected");
  on(WM_CALLCONTROLLER_LINE_RESET, &CMyTrayDlg::ProcessCallControllerLineReset, "ProcessCallControllerLineReset");
  on(WM_CALL_SUBSCRIPTION_TERMINATED, &CMyTrayDlg::ProcessCallSubscriptionTerminated,
     "ProcessCallSubscriptionTerminated");
  on(WM_GROUP_PICKUP_ID, &CMyTrayDlg::ProcessGroupPickupID, "ProcessGroupPickupID");
  on(WM_SIPORA_RESTART_OFFERED, &CMyTrayDlg::OfferServicesRestart, "OfferServicesRestart");

  // Here WPARAM carries the CSeq of a request, the key under which m_pendingResponses and
  // m_sentRequests hold it.
  auto onCSeq = [this](uint32_t message, void (CMyTrayDlg::*handler)(unsigned), const char* name) {
    m_dialogMap.On(message, [this, handler, name](WPARAM cseq, LPARAM) {
      RecordReached(name);
      (this->*handler)(static_cast<unsigned>(cseq));
      return intptr_t{0};
    });
  };
  onCSeq(WM_RESPONSE_OK, &CMyTrayDlg::ProcessOnResponseOK, "ProcessOnResponseOK");
  onCSeq(WM_RESPONSE_ERROR, &CMyTrayDlg::ProcessOnResponseError, "ProcessOnResponseError");
  onCSeq(WM_QUERY_REQUEST_RETRY, &CMyTrayDlg::ProcessQueryRequestRetry, "ProcessQueryRequestRetry");
  // A refusal needs a registration of its own, since it also brings the response status in LPARAM.
  m_dialogMap.On(WM_RESPONSE_REFUSED, [this](WPARAM cseq, LPARAM status) {
    RecordReached("ProcessOnResponseRefused");
    ProcessOnResponseRefused(static_cast<unsigned>(cseq), static_cast<int>(status));
    return intptr_t{0};
  });
  // The result of a log-in made elsewhere arrives as a message and is handled like a direct one.
  // It passes false for the progress window, so a conflict or protocol error from here shows no
  // box.
  m_dialogMap.On(WM_SIPORA_CONNECT_RESULT, [this](WPARAM status, LPARAM) {
    RecordReached("SIPoraConnectResult");
    SIPoraConnectResult(static_cast<EnumSIPoraStatus>(status), false);
    return intptr_t{0};
  });
}

// ---- helpers ----------------------------------------------------------------------------------------------------

std::u16string CMyTrayDlg::Text(uint32_t id, const char16_t* fallback) const {
  // Without a language manager the built-in text is used. A null answer from the manager becomes
  // an empty text, since a string must not be built from a null pointer.
  const char16_t* text = m_pLanguage ? m_pLanguage->GetString(id, fallback) : fallback;
  return text ? text : u"";
}

// HoldPosts and ReleasePosts have to stay paired around the sleep. Use this in place of a bare
// GuiSleep wherever a sequence must not be entered by a posted message half-way.
void CMyTrayDlg::HoldingSleep(int ms) {
  HoldPosts();
  GuiSleep(ms);
  ReleasePosts();
}

// The window lives only for this call: fill writes its texts at once, the pause keeps it up for ms
// milliseconds, and then it closes. As fill is not kept, it may capture the caller's locals by
// reference. It runs and its texts are logged even if the window could not be created.
void CMyTrayDlg::ShowProgress(const std::function<void(CServicesInfo&)>& fill, int ms) {
  auto window = std::make_unique<CServicesInfo>();
  window->SetLanguageManager(m_pLanguage);
  if (window->Create(m_module)) window->ShowWindow(true);
  fill(*window);
  ZvLoggerUtil::Debug("[CMyTrayDlg]: Progress: %s %s", Narrow(window->StatusText()).c_str(),
                      Narrow(window->ResultText()).c_str());
  HoldingSleep(ms);
  window->Close();
}

void CMyTrayDlg::LoggedInLook() {
  if (!m_pServerView) return;
  m_pServerView->ShowResetButton(false);
  m_pServerView->ShowLoginButton(false);
  m_pServerView->ShowLogoutButton(true);
}

void CMyTrayDlg::LoggedOutLook() {
  if (!m_pServerView) return;
  m_pServerView->ShowResetButton(true);
  m_pServerView->ShowLoginButton(true);
  m_pServerView->EnableLoginButton(true);
  m_pServerView->ShowLogoutButton(false);
  m_pServerView->EnableControls(true);
}

// Both codes are stored before the view is checked, so they are kept when there is no server page.
// A handler that knows about one agent passes the stored code of the other, as
// ProcessCallControllerConnected does with m_databaseServerStatus.
void CMyTrayDlg::ShowAgentStatus(int callController, int databaseServer) {
  m_callControllerStatus = callController;
  m_databaseServerStatus = databaseServer;
  if (!m_pServerView) return;
  m_pServerView->ShowCallControllerStatus(ShownStatus(callController));
  m_pServerView->ShowDatabaseServerStatus(ShownStatus(databaseServer));
}

// The tray client has to come first: SIPoraInit sets the host and port that the combo's log-in
// then uses.
void CMyTrayDlg::ConnectHubClients() {
  SIPoraInit();
  const std::string word = support::HubLogInWord();
  m_comboDlg.SIPoraConnect(m_serverHost.c_str(), m_serverPort, word.c_str(), word.c_str());
}

// ---- log-in -----------------------------------------------------------------------------------------------------

bool CMyTrayDlg::MakeTrayClient() {
  // A new client is not logged in yet, whatever the previous one had reached.
  m_clientLoggedIn = false;
  return MakeListenedClient(hub_names::kTrayClient, this, m_SIPoraClient, m_pNetworkListener, m_pDataListener);
}

void CMyTrayDlg::SIPoraInit() {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::SIPoraInit]: %s", hub_names::kTrayClient);
  m_serverHost = hub_address::kHost;
  m_serverPort = hub_address::ListeningPort();
  // All three start from the placeholder account. ProcessDatabaseServerConnected asks for the
  // user's information with whatever name and password are held by then.
  m_userName = m_password = m_previousLoginName = kPlaceholderAccount;
  // A client left from before goes first, so that its listeners never outlive it.
  JoinReconnectAttempt();
  if (m_SIPoraClient) ReleaseListenedClient(m_SIPoraClient, m_pNetworkListener, m_pDataListener);
  // A failure here is only logged. The steps below still run, and SIPoraConnect returns at once
  // because it finds no client.
  if (!MakeTrayClient()) {
    ZvLoggerUtil::Error("[CMyTrayDlg::SIPoraInit]: %s's SIP object is not Initialized", hub_names::kTrayClient);
  }
  m_connected = false;
  m_accountLoaded = false;
  HoldingSleep(kInitWaitMs);
  try {
    const std::string word = support::HubLogInWord();
    SIPoraConnect(m_serverHost.c_str(), m_serverPort, word.c_str(), word.c_str());
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::SIPoraInit]: *** FATAL ERROR while trying to connect to SIP Server");
  }
}

// This part only talks to the client and leaves all windows and flags alone; SIPoraConnectResult
// does the rest. Without a client it returns SIPORA_NOT_FOUND, which has no case there and so
// changes nothing.
EnumSIPoraStatus CMyTrayDlg::SIPoraConnectTo(const char* host, int port) {
  if (!m_SIPoraClient) return SIPORA_NOT_FOUND;
  ZvLoggerUtil::Info("[CMyTrayDlg::SIPoraConnect]: Connecting to SIP Server");
  const std::string word = support::HubLogInWord();
  return m_SIPoraClient->ConnectTo(host, port, word.c_str(), word.c_str());
}

void CMyTrayDlg::SIPoraConnect(const char* host, int port, const char* user, const char*) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::SIPoraConnect]");
  // The user parameter only serves the text of the progress window, and the last parameter is not
  // used. SIPoraConnectTo fetches the log-in word itself.
  if (!m_SIPoraClient) {
    ZvLoggerUtil::Error("[CMyTrayDlg::SIPoraConnect]: %s's SIP object is not Initialized", hub_names::kTrayClient);
    return;
  }
  m_connected = false;
  m_reconnectPending = false;
  // Whether this call showed its progress window; a log-in started inside it keeps its own.
  bool shown = false;
  // A repeated attempt shows no progress window. A failure to show one is caught separately, so
  // the log-in goes ahead all the same.
  if (!m_reconnecting) {
    try {
      ShowProgress([&](CServicesInfo& window) { window.connectingToSIP(user); }, kProgressMs);
      shown = true;
    } catch (...) {
      ZvLoggerUtil::Fatal("[CMyTrayDlg::SIPoraConnect]: *** FATAL ERROR while trying to popup msg");
    }
  }
  try {
    SIPoraConnectResult(SIPoraConnectTo(host, port), shown);
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::SIPoraConnect]: *** FATAL ERROR when trying to connect to SIP server");
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::SIPoraConnect]");
}

// This turns one log-in status into flags, buttons, boxes and timers. It is reached directly from
// SIPoraConnect and through WM_SIPORA_CONNECT_RESULT, so it must not assume that a progress window
// was shown.
void CMyTrayDlg::SIPoraConnectResult(EnumSIPoraStatus status, bool progressShown) {
  auto loginAgain = [this] {
    if (!m_pServerView) return;
    m_pServerView->EnableLoginButton(true);
    m_pServerView->ShowResetButton(true);
    m_pServerView->ShowLoginButton(true);
  };
  switch (status) {
    case SIPORA_OK:
      // An OK stops the retries but does not mean connected: m_connected stays false until
      // ProcessOnSipConnected runs.
      KillTimer(MY_SIPORA_RECONNECT_TIMER);
      ZvLoggerUtil::Info("[CMyTrayDlg::SIPoraConnect]: *** Authenticating with server");
      break;
    case SIPORA_AUTHENTICATION_FAILED:
      // Wrong credentials will not get better by trying again, so both reconnect flags and the
      // timer are cleared before the box waits for the user.
      m_connected = false;
      m_reconnectPending = false;
      m_reconnecting = false;
      KillTimer(MY_SIPORA_RECONNECT_TIMER);
      ZvLoggerUtil::Error("[CMyTrayDlg::SIPoraConnect]: *** SIPORA_AUTHENTICATION_FAILED");
      if (m_pServerView) m_pServerView->EnableLoginButton(true);
      MessageBox(GetHandle(),
                 Text(kIdsAuthFailed, u"Failed to authenticate with Parleon Office server") + u"\n" +
                     Text(kIdsCheckCredentials, u"Please make sure username and password are correct"),
                 kAuthCaption, kMbOk);
      break;
    case SIPORA_CONFLICT:
    case SIPORA_PROTOCOL_ERROR:
      m_connected = false;
      m_reconnectPending = false;
      ZvLoggerUtil::Error(status == SIPORA_CONFLICT ? "[CMyTrayDlg::SIPoraConnect]: *** SIPORA_CONFLICT"
                                                    : "[CMyTrayDlg::SIPoraConnect]: *** SIPORA_PROTOCOL_ERROR");
      // Only a log-in that showed its progress window reports this error in a box. Otherwise it is
      // just logged, and the buttons stay as they were.
      if (progressShown) {
        loginAgain();
        MessageBox(GetHandle(), Text(kIdsInvalidVersion, u"FATAL ERROR: Invalid version"),
                   Text(kIdsCaption, kCaptionFallback), kMbOk | kMbIconError);
      }
      break;
    case SIPORA_NETWORK_ERROR:
      m_connected = false;
      m_reconnectPending = true;
      // The first network error shows the box and offers the restart. If the log-in after that
      // restart fails too, m_reconnecting is already true, so the user gets the log-in buttons
      // back and the adapter choice is checked, without a second box.
      if (!m_reconnecting) {
        ZvLoggerUtil::Error("[CMyTrayDlg::SIPoraConnect]: *** SIPORA_NETWORK_ERROR");
        MessageBox(GetHandle(),
                   Text(kIdsServiceDown, u"Parleon Local SIP Server service is not running") + u".\n" +
                       Text(kIdsPressOkToRestart, u"Press [OK] to restart SIP service"),
                   Text(kIdsCaption, kCaptionFallback), kMbOk | kMbIconError);
        // The flag must be set before the restart is posted, so that the log-in which the restart
        // leads to takes the other branch and does not offer another restart.
        m_reconnecting = true;
        // The restart releases this client and makes a new one: it runs once this log-in has returned.
        PostMessage(WM_SIPORA_RESTART_OFFERED);
      } else {
        loginAgain();
        doVerifyPreferredMACSelected();
      }
      break;
    case SIPORA_INTERNAL_SERVER_ERROR:
      m_connected = false;
      // Both flags are set, so the timer's next attempts run without a progress window and without
      // the restart offer.
      m_reconnectPending = true;
      m_reconnecting = true;
      ZvLoggerUtil::Error("[CMyTrayDlg::SIPoraConnect]: *** SIPORA_INTERNAL_SERVER_ERROR");
      StartReconnectTimer(kConnectRetryMs);
      break;
    default:
      break;
  }
}

void CMyTrayDlg::OfferServicesRestart() {
  if (m_exiting) return;
  // SendMessage returns only after the command was handled, so the stop command is done before the
  // start command is given. Posting them would lose that guarantee.
  SendMessage(kMsgCommand, kStopServicesCommand);
  SendMessage(kMsgCommand, kStartServicesCommand);
}

void CMyTrayDlg::SIPoraDisconnect() {
  JoinReconnectAttempt();  // an attempt's log-in is over before the client closes
  if (!m_SIPoraClient) return;
  ZvLoggerUtil::Info("[CMyTrayDlg::SIPoraDisconnect]: Disconnecting from SIP Server");
  m_SIPoraClient->CloseConnection();
}

// Each client has its own connection, and closing one leaves the other open.
void CMyTrayDlg::SIPoraDisconnectBoth() {
  SIPoraDisconnect();
  m_comboDlg.SIPoraDisconnect();
}

// The connection is closed before the client and its listeners are released; the other way round
// there would be no client left to close. The flags go last, so the next log-in starts without an
// account or a call subscription.
void CMyTrayDlg::SIPoraClear() {
  try {
    SIPoraDisconnect();  // which waits for a running reconnect attempt
    ReleaseListenedClient(m_SIPoraClient, m_pNetworkListener, m_pDataListener);
    LoggedOutLook();
    m_connected = false;
    m_accountLoaded = false;
    m_callEventSubscribed = false;
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::SIPoraClear]: *** FATAL ERROR");
  }
}

void CMyTrayDlg::SIPoraClearBoth() {
  SIPoraClear();
  m_comboDlg.SIPoraClear();
}

// The combo's client is made first but logs in last, because only the tray's SIPoraInit sets the
// host and port used for it.
void CMyTrayDlg::SIPoraInitBoth() {
  m_comboDlg.SIPoraInit();
  SIPoraInit();
  const std::string word = support::HubLogInWord();
  m_comboDlg.SIPoraConnect(m_serverHost.c_str(), m_serverPort, word.c_str(), word.c_str());
}

void CMyTrayDlg::SIPoraReconnectBoth() {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::SIPoraReconnectBoth]");
  try {
    // Until the agents report again their state is unknown. The log-in button is disabled as well,
    // so no second log-in starts while this one runs.
    ShowAgentStatus(kAgentUnknown, kAgentUnknown);
    if (m_pServerView) m_pServerView->EnableLoginButton(false);
    if (!m_SIPoraClient) {
      SIPoraInit();  // which logs in
    } else {
      const std::string word = support::HubLogInWord();
      // An existing client is kept and only logs in again. Unlike the branch above, this releases
      // no listeners and makes no new client.
      SIPoraConnect(m_serverHost.c_str(), m_serverPort, word.c_str(), word.c_str());
    }
    const std::string word = support::HubLogInWord();
    m_comboDlg.SIPoraConnect(m_serverHost.c_str(), m_serverPort, word.c_str(), word.c_str());
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::SIPoraReconnectBoth]: *** FATAL ERROR");
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::SIPoraReconnectBoth]");
}

void CMyTrayDlg::SIPoraLogout() {
  // The timer stops first, so that no reconnect attempt starts during the pauses of the log-out.
  KillTimer(MY_SIPORA_RECONNECT_TIMER);
  siporaTimerCount = 0;
  m_loggedIn = false;
  // The status and the "Out" notice go out while the session is still open, and the pause gives
  // them time before SIPoraDisconnectBoth closes it. Keep this order.
  UpdateStatus("Unavailable");
  PublishLoginStatus("Out");
  HoldingSleep(kLogoutPauseMs);
  DisableIMClients();
  LoggedOutLook();
  m_connected = false;
  m_accountLoaded = false;
  m_callEventSubscribed = false;
  SIPoraDisconnectBoth();
  if (m_pServerView) m_pServerView->EnableControls(true);
  // The call controller's service is stopped only when the configuration says that services are
  // handled automatically. A null name is passed on as an empty one.
  if (m_pConfig && m_pConfig->GetServicesAutomatic()) {
    const char* service = m_pConfig->GetCallControllerServiceName();
    CServiceHelper::StopServiceEx(service ? service : "");
  }
  ShowAgentStatus(kAgentUnknown, kAgentUnknown);
}

// ---- subscriptions ----------------------------------------------------------------------------------------------

namespace {

// One SUBSCRIBE (or UNSUBSCRIBE) of event at the agent named target; the send's status, the CSeq in cseq.
EnumSIPoraStatus SendSubscription(ISIPoraClient* client, bool subscribe, const char* target, const std::string& event,
                                  const char* user, const char* password, int* cseq, std::string* eventName) {
  // Sending needs the ISIPora interface of the client. A null client or one without that interface
  // ends here, before any object is created that would have to be released.
  ISIPora* sender = client ? dynamic_cast<ISIPora*>(client) : nullptr;
  if (!sender) return SIPORA_NOT_FOUND;
  ISIPoraUserAgent* agent = CreateSIPoraUserAgent();
  ISIPoraEvent* subscription = CreateSIPoraEvent(event.c_str());
  // This value remains if the agent or the event could not be created, so the caller sees a
  // failure and tracks nothing.
  EnumSIPoraStatus status = SIPORA_INTERNAL_SERVER_ERROR;
  if (agent && subscription) {
    agent->SetName(target);
    status = subscribe ? sender->SendSIPoraSubscribe(agent, subscription, cseq, nullptr, user, password)
                       : sender->SendSIPoraUnsubscribe(agent, subscription, cseq, nullptr, nullptr, nullptr);
    // The name is copied before the event is released, because the pointer from GetName belongs to
    // the event.
    if (eventName) *eventName = subscription->GetName() ? subscription->GetName() : "";
  }
  // Either object can exist without the other when a creation failed, so each is released on its
  // own.
  if (agent) agent->Release();
  if (subscription) subscription->Release();
  return status;
}

}  // namespace

void CMyTrayDlg::SIPoraSubscribeToTracker(unsigned& cseq, const char* name, const char* subUser,
                                          const char* subPassword) {
  // The event is the availability prefix with the agent's name appended. If nothing is sent, cseq
  // keeps the caller's value, so it must not be read as proof of a new subscription.
  if (!m_SIPoraClient || !name) return;
  int sent = 0;
  std::string event;
  EnumSIPoraStatus status = SendSubscription(m_SIPoraClient, true, hub_names::kAvailabilityTracker,
                                             kAvailabilityPrefix + std::string(name), subUser, subPassword, &sent,
                                             &event);
  ZvLoggerUtil::Info("[CMyTrayDlg::SIPoraSubscribeToTracker]: Subscription to Tracker is sent");
  if (status != SIPORA_OK) return;  // nothing left, so no response to wait for
  cseq = static_cast<unsigned>(sent);
  // The entry lets ProcessOnResponseOK name the event in its log line. Without it the response
  // would be ignored as unknown.
  trackResponse(cseq, SIPMSG_SUBSCRIBE, status, hub_names::kAvailabilityTracker, event.c_str(), "");
}

void CMyTrayDlg::SIPoraUnsubscribeToTracker(unsigned& cseq, const char* name) {
  // An unsubscription is not tracked. Its response finds no entry in m_pendingResponses and is
  // passed over.
  if (!m_SIPoraClient || !name) return;
  int sent = 0;
  if (SendSubscription(m_SIPoraClient, false, hub_names::kAvailabilityTracker, kAvailabilityPrefix + std::string(name),
                       nullptr, nullptr, &sent, nullptr) == SIPORA_OK) {
    cseq = static_cast<unsigned>(sent);
  }
  ZvLoggerUtil::Info("[CMyTrayDlg::SIPoraSubscribeToTracker]: Unsubscription to Tracker is sent");
}

void CMyTrayDlg::SIPoraSubscribeToCallEvent(const char* phone, const char* subUser, const char* subPassword) {
  if (!phone || strcasecmp(phone, kInitialPhoneName) == 0) return;  // no phone name has come yet
  if (!m_SIPoraClient) {
    ZvLoggerUtil::Error("[CMyTrayDlg::SIPoraSubscribeToCallEvent]: !!! %s's SIP object is not Initialized",
                        hub_names::kTrayClient);
    return;
  }
  int cseq = 0;
  std::string event;
  EnumSIPoraStatus status = SendSubscription(m_SIPoraClient, true, hub_names::kCallController,
                                             kCallEventPrefix + std::string(phone), subUser, subPassword, &cseq,
                                             &event);
  ZvLoggerUtil::Info("[CMyTrayDlg::SIPoraSubscribeToCallEvent]: *** Subscription to Call Event '%s'", event.c_str());
  if (status != SIPORA_OK) return;
  // The CSeq must be kept, since ProcessOnResponseOK compares it with the response to recognise
  // the call subscription and only then asks for the phone lines.
  m_callEventCSeq = cseq;
  trackResponse(static_cast<unsigned>(cseq), SIPMSG_SUBSCRIBE, status, hub_names::kCallController, event.c_str(), "");
}

void CMyTrayDlg::SIPoraUnsubscribeToCallEvent(const char* phone) {
  if (m_SIPoraClient && phone) {
    int cseq = 0;
    if (SendSubscription(m_SIPoraClient, false, hub_names::kCallController, kCallEventPrefix + std::string(phone),
                         nullptr, nullptr, &cseq, nullptr) == SIPORA_OK) {
      m_callEventUnsubscribeCSeq = cseq;
    }
    // The flags are cleared even when the send failed, so the window does not go on counting on
    // call events it asked to end.
    m_callEventSubscribed = false;
    m_lineReady = false;
  }
  // The lines are cleaned up and the icon is disabled in each case, also without a client or a
  // phone name.
  HoldingSleep(kUnsubscribePauseMs);
  CleanupLine();
  EnableTrayIcon(false);
}

// ---- what the listeners post about the connection ------------------------------------------------------------

void CMyTrayDlg::ProcessOnSipConnected() {
  LSSLastStatus lastStatus;
  lastStatus.loadRegistry();
  MACAddress card;
  // The address from the stored hub status leads to the network card in use. That card's MAC is
  // then added to the preferred ones.
  const std::string ip = lastStatus.getAdapter()->getIP();
  CNetworkAdapters::getNetworkCard(ip.c_str(), card);
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessOnSipConnected]: Current IP: %s", ip.c_str());
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessOnSipConnected]: Current MAC: %s", card.mac.c_str());

  std::string preferred;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kHubKey, kPreferredMacs, preferred);
  // The list is one text with ";" between its entries. A card already found in it is not added
  // again, and the first entry gets no separator in front. When no card was found the list stays
  // as it is.
  if (!card.mac.empty() && preferred.find(card.mac) == std::string::npos) {
    preferred = preferred.empty() ? card.mac : preferred + ";" + card.mac;
  }
  // An empty list is not written, so a failed look-up leaves no empty value in the registry.
  if (!preferred.empty()) CRegistry::SetValue(HKEY_LOCAL_MACHINE, kHubKey, kPreferredMacs, preferred.c_str(), 0);

  // All reconnect state is cleared before the progress window's pause, so nothing that runs
  // meanwhile takes the session for a lost one.
  m_connected = true;
  m_reconnectPending = false;
  KillTimer(MY_SIPORA_RECONNECT_TIMER);
  m_reconnecting = false;
  m_lineQueryPending = false;
  m_adapterChoiceAsked = false;

  ZvLoggerUtil::Info("Showing status");
  ShowProgress([&](CServicesInfo& window) { window.connectedToSIP(m_userName.c_str()); }, kProgressMs);
  ZvLoggerUtil::Info("Setting status");
  if (m_pConfig) m_pConfig->SetSipConnected(true);
  LoggedInLook();

  ZvLoggerUtil::Info("Sending subscription for Local Tracker");
  const std::string trackerPassword = support::DatabaseTrackerPassword();
  // This starts the chain after log-in: once the tracker reports the database server as available,
  // ProcessDatabaseServerConnected queries the user's information. The call events wait for the
  // call controller in the same manner.
  SIPoraSubscribeToTracker(m_databaseTrackerCSeq, hub_names::kDatabaseServer, kDatabaseTrackerUser,
                           trackerPassword.c_str());
  m_lineReady = false;
  m_loggedIn = true;
  PublishMapiAdvise("SyncMAPIConnection", "Reconnect");
}

void CMyTrayDlg::ProcessSipError() {
  EnableTrayIcon(false);
  if (m_pServerView) {
    m_pServerView->ShowLogoutButton(false);
    m_pServerView->ShowResetButton(true);
    m_pServerView->EnableLoginButton(true);
    m_pServerView->ShowLoginButton(true);
  }
  m_connected = false;
  m_reconnectPending = false;
  m_lineReady = false;
  m_exiting = false;
  if (m_pConfig) m_pConfig->SetSipConnected(false);
  m_accountLoaded = false;
  // During automatic reconnecting the failure window is left out; otherwise it would come up with
  // each attempt.
  if (!m_reconnecting) {
    ShowProgress([](CServicesInfo& window) { window.Error("Logging in to Parleon...", "FAILED"); }, kErrorProgressMs);
  }
}

void CMyTrayDlg::ProcessSiporaAuthenticationFailed() {
  // The timer stops before the box opens. The box waits for the user, and a retry with the same
  // credentials must not run behind it.
  KillTimer(MY_SIPORA_RECONNECT_TIMER);
  LoggedOutLook();
  m_loggedIn = false;
  PublishLoginStatus("Out");
  EnableTrayIcon(false);
  m_authFailedShown = true;
  // The box appears only when a language manager is set, although Text() could fall back on the
  // built-in texts.
  if (m_pLanguage) {
    MessageBox(GetHandle(),
               Text(kIdsAuthFailed, u"Failed to authenticate with Parleon Office server") + u"\n" +
                   Text(kIdsCheckCredentials, u"Please make sure username and password are correct"),
               kAuthCaption, kMbOk);
  }
}

void CMyTrayDlg::ProcessSiporaNetworkError() {
  // The static flag lasts for the whole run of the program. The first network error always brings
  // the box; later ones do so only while m_reconnectPending is set, so repeated errors do not pile
  // up boxes.
  static bool reportedOnce = false;
  KillTimer(MY_SIPORA_RECONNECT_TIMER);
  LoggedOutLook();
  m_loggedIn = false;
  PublishLoginStatus("Out");
  EnableTrayIcon(false);
  if (!reportedOnce || m_reconnectPending) {
    reportedOnce = true;
    MessageBox(GetHandle(),
               u"Cannot reach XKU server. Please verify your network setting and XKU server's address" +
                   RegistrarLine(),
               u"Parleon Office", kMbOk);
    m_authFailedShown = true;
    doVerifyPreferredMACSelected();
  }
  // The flag is cleared only here because the test above still needs it.
  m_reconnectPending = false;
  m_connected = false;
}

void CMyTrayDlg::ProcessSiporaInternalServerError() {
  m_loggedIn = false;
  PublishLoginStatus("Out");
  EnableTrayIcon(false);
  // The log-in button stays disabled because the timer started below logs in by itself.
  if (m_pServerView) m_pServerView->EnableLoginButton(false);
  m_authFailedShown = false;
  StartReconnectTimer(kLostRetryMs);
}

// ---- the agents -------------------------------------------------------------------------------------------------

void CMyTrayDlg::ProcessCallControllerConnected() {
  ShowAgentStatus(kAgentConnected, m_databaseServerStatus);
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessCallControllerConnected]: *** Call Controller is CONNECTED and READY");
  // The phone's name serves both as the event's suffix and as the subscribing user. While only the
  // initial name is held, the call returns without sending anything.
  SIPoraSubscribeToCallEvent(m_phoneName.c_str(), m_phoneName.c_str(), m_phonePassword.c_str());
}

void CMyTrayDlg::ProcessCallControllerDisconnected() {
  ShowAgentStatus(kAgentDisconnected, m_databaseServerStatus);
  // Line states from a controller that is gone are no longer valid, so the lines are cleared
  // before the icon is disabled and "Out" is published.
  CleanupLine();
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessCallControllerDisconnected]: *** zvCallController is DISCONNECTED");
  m_loggedIn = false;
  EnableTrayIcon(false);
  PublishLoginStatus("Out");
}

void CMyTrayDlg::ProcessDatabaseServerConnected() {
  ShowAgentStatus(m_callControllerStatus, kAgentConnected);
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessCallControllerConnected]: *** Database Server is CONNECTED");
  QueryUserInfo(m_userName, m_password);
}

void CMyTrayDlg::ProcessDatabaseServerDisconnected() {
  ShowAgentStatus(m_callControllerStatus, kAgentDisconnected);
  EnableTrayIcon(false);
  PublishLoginStatus("Out");
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessCallControllerDisconnected]: *** Database Server is DISCONNECTED");
}

void CMyTrayDlg::ProcessCallControllerLineConnected() {
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessCallControllerLineDisconnected]: *** Line RECONNECTED");
  // The line is back, so a pending line query no longer counts. The new subscription, once
  // confirmed, starts a fresh one through ProcessOnResponseOK.
  m_lineQueryPending = false;
  ShowAgentStatus(kAgentConnected, m_databaseServerStatus);
  SIPoraSubscribeToCallEvent(m_phoneName.c_str(), m_phoneName.c_str(), m_phonePassword.c_str());
}

void CMyTrayDlg::ProcessCallControllerLineDisconnected() {
  ShowAgentStatus(kAgentDisconnected, m_databaseServerStatus);
  CleanupLine();
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessCallControllerLineDisconnected]: *** LINE IS UNAVAILABLE");
  m_loggedIn = false;
  PublishLoginStatus("Out");
  EnableTrayIcon(false);
}

void CMyTrayDlg::ProcessCallControllerLineReset() {
  m_lineReady = false;
  // Beyond clearing m_lineReady, a reset is treated as a lost line. The line counts again after
  // the controller reports it connected.
  ProcessCallControllerLineDisconnected();
}

void CMyTrayDlg::ProcessCallSubscriptionTerminated() {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::ProcessCallSubscriptionTerminated]");
  m_lineReady = false;
  CleanupLine();
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessCallSubscriptionTerminated]: *** LOST SUBSCRIPTION to zvCallController");
  EnableTrayIcon(false);
  // The check comes after the clean-up, so the lines and the icon are reset even when the program
  // is stopping. Only the new subscription is left out then.
  if (m_exiting) {
    ZvLoggerUtil::Error(
        "[CMyTrayDlg::ProcessCallSubscriptionTerminated]: *** Cannot subscribe to CallInfo event since zvPopup is "
        "stopping");
    return;
  }
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessCallSubscriptionTerminated]: *** Retrying to subscribe to CallInfo event");
  SIPoraSubscribeToCallEvent(m_phoneName.c_str(), m_phoneName.c_str(), m_phonePassword.c_str());
}

// ---- request tracking -------------------------------------------------------------------------------------------

void CMyTrayDlg::trackResponse(unsigned cseq, SIPMsgType type, int error, const char* target, const char* event,
                               const char* payload) {
  // There is one entry per CSeq, and a CSeq used again replaces the older one. The count starts at
  // 0, which marks a first sending and not a resend.
  ResponseMessage& entry = m_pendingResponses[cseq];
  entry = ResponseMessage(cseq, type, error, target, event, payload, ResponseMessage::kDefaultMaxRetryCount);
  entry.setRetryCount(0);
  entry.setMaxRetryCount(ResponseMessage::kDefaultMaxRetryCount);
}

void CMyTrayDlg::ProcessOnResponseOK(unsigned cseq) {
  auto it = m_pendingResponses.find(cseq);
  // A CSeq without an entry belongs to a request that was not tracked or is already settled, so
  // its response is ignored.
  if (it == m_pendingResponses.end()) return;
  const ResponseMessage& record = it->second;
  std::string line;
  if (record.getType() == SIPMSG_SUBSCRIBE) {
    line = "Subscription for event \"" + record.getEvent() + "\" from " + record.getTarget() + " is authorized";
  } else {
    // The lock covers m_sentRequests only and ends with this block, before the log is written.
    utils::CriticalSectionLock guard(m_sentRequestsLock);
    auto sent = m_sentRequests.find(static_cast<int>(cseq));
    if (sent != m_sentRequests.end()) {
      line = "Request \"" + sent->second.getType() + "\" is successfully sent to " + record.getTarget();
      m_sentRequests.erase(sent);
    }
  }
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessOnResponseOK]: *** %s", line.c_str());
  // This must be worked out before the erase below, because record refers to the entry that is
  // erased. The test against kNoCSeq comes first, so that an unset value is never compared as an
  // unsigned number.
  const bool callEvent = m_callEventCSeq != kNoCSeq && static_cast<unsigned>(m_callEventCSeq.load()) == cseq &&
                         record.getType() == SIPMSG_SUBSCRIBE;
  m_pendingResponses.erase(it);
  if (callEvent) {
    // The listener may have seen this response before the CSeq was stored: the subscription holds all the same.
    m_callEventSubscribed = true;
    ZvLoggerUtil::Info("[CMyTrayDlg::ProcessOnResponseOK]: Querying phone lines...");
    // The lines are queried only after the call subscription was accepted.
    QueryLine();
  }
}

namespace {

// True for the text of a line query, which its own retry handler sends again.
bool IsLineQuery(const std::string& payload) {
  // The type is read from the message text and compared without regard to case.
  return EqualsNoCase(Message::getMessageTypeString(payload.c_str()), "LineQuery");
}

}  // namespace

void CMyTrayDlg::Resend(const ResponseMessage& record) {
  // The count says how many resends the chain has behind it. With a maximum of 3, say, records
  // with counts 0, 1 and 2 are sent again, and one with 3 is given up.
  if (record.getRetryCount() >= static_cast<int>(record.getMaxRetryCount())) {
    ZvLoggerUtil::Error("[CMyTrayDlg::Resend]: *** Request to %s given up after %d resends",
                        record.getTarget().c_str(), record.getRetryCount());
    return;
  }
  int cseq = kNoCSeq;
  // A resend gets a new CSeq, so the raised count travels with it. Without the + 1 each failure
  // would look like the first and the request would be repeated without end. m_lineQueryCSeq moves
  // on only when the send succeeded.
  if (SendRequest(record.getTarget().c_str(), record.getPayload().c_str(), true, record.getRetryCount() + 1, &cseq) ==
          SIPORA_OK &&
      IsLineQuery(record.getPayload())) {
    m_lineQueryCSeq = cseq;  // the answers of the resent query are the ones that count
  }
}

void CMyTrayDlg::ProcessOnResponseError(unsigned cseq) {
  auto it = m_pendingResponses.find(cseq);
  if (it == m_pendingResponses.end()) return;
  // A copy carries the request; the chain's count is carried over by hand.
  ResponseMessage record = it->second;
  record.setRetryCount(it->second.getRetryCount());
  record.setMaxRetryCount(it->second.getMaxRetryCount());
  // The old entry goes before anything is sent again, since a resend is tracked under its own
  // CSeq. This is also why the record had to be copied first.
  m_pendingResponses.erase(it);
  if (record.getType() == SIPMSG_SUBSCRIBE) {
    // Only the call subscription is renewed, and only while the session is up. A failed tracker
    // subscription is dropped here.
    if (record.getEvent().find(kCallEventPrefix) != std::string::npos && m_connected) {
      SIPoraSubscribeToCallEvent(m_phoneName.c_str(), m_phoneName.c_str(), m_phonePassword.c_str());
    }
    return;
  }
  if (record.getType() != SIPMSG_MESSAGE) return;
  {
    // The lock is limited to this block so that it is not held while the request is sent again.
    utils::CriticalSectionLock guard(m_sentRequestsLock);
    m_sentRequests.erase(static_cast<int>(cseq));
  }
  // A timed-out line query whose retry handler ran has no record left here, so it goes out once.
  Resend(record);
}

void CMyTrayDlg::ProcessQueryRequestRetry(unsigned cseq) {
  ZvLoggerUtil::Trace("[+] CMyTrayDlg::ProcessQueryRequestRetry");
  // A short pause puts some distance between the failed query and its repetition.
  HoldingSleep(kUnsubscribePauseMs);
  XKUMessage request;
  {
    utils::CriticalSectionLock guard(m_sentRequestsLock);
    auto sent = m_sentRequests.find(static_cast<int>(cseq));
    if (sent != m_sentRequests.end()) {
      // The request is copied and its record removed under one lock, so it cannot be taken twice.
      request = sent->second;
      m_sentRequests.erase(sent);
    }
  }
  ResponseMessage record(cseq, SIPMSG_MESSAGE, 0, request.getTargetName().c_str(), "", request.getPayload().c_str(),
                         ResponseMessage::kDefaultMaxRetryCount);
  auto pending = m_pendingResponses.find(cseq);
  if (pending != m_pendingResponses.end()) {
    // The new record starts its own count, so the count so far is taken over; otherwise the limit
    // in Resend would not be reached.
    record.setRetryCount(pending->second.getRetryCount());
    // The error handler that follows for this CSeq finds nothing left to send.
    m_pendingResponses.erase(pending);
  }
  // If no sent request was found, request is still empty and nothing goes out.
  if (!request.getPayload().empty()) Resend(record);
  ZvLoggerUtil::Trace("[-] CMyTrayDlg::ProcessQueryRequestRetry");
}

void CMyTrayDlg::ProcessOnResponseRefused(unsigned cseq, int status) {
  auto it = m_pendingResponses.find(cseq);
  // A refusal is a final answer: the request is removed from both maps and not sent again, unlike
  // in ProcessOnResponseError. A CSeq that is not tracked is ignored.
  if (it == m_pendingResponses.end()) return;
  ZvLoggerUtil::Info("[CMyTrayDlg::ProcessOnResponseRefused]: *** Request %u to %s refused with %d", cseq,
                     it->second.getTarget().c_str(), status);
  m_pendingResponses.erase(it);
  utils::CriticalSectionLock guard(m_sentRequestsLock);
  m_sentRequests.erase(static_cast<int>(cseq));
}
