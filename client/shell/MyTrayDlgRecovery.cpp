// Recovery of the hub session: the lost connection logs out and, while auto-recovery is on, either retries the
// log-in on the reconnect timer or offers the restart of a stopped hub service; the server page's log-in with
// the account typed there; the keep-alive mark.
//
// A reconnect attempt runs on a worker thread of its own, one at a time: the worker only makes the two blocking
// log-ins (the window's client, then the quick-search client, which guards itself) and posts the window's status
// to the GUI thread, where everything else of the log-in happens. The GUI thread never releases the window's
// client while an attempt runs: it waits for the attempt first.
#include <thread>

#include "client/messaging/Listeners.h"
#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/support/HubCredential.h"
#include "client/support/ServiceHelper.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"

using namespace platform::ui;

namespace {

constexpr int kMaxReconnectSteps = 30;
constexpr int kReconnectStepMs = 2000;
constexpr int kLostRetryMs = 1000;
// The count the timer goes on from once the user was offered the restart of the service.
constexpr int kCountAfterRestartOffer = 5;
constexpr int kAgentUnknown = 5;

constexpr uint32_t kIdsCaption = 0x77E5;
constexpr uint32_t kIdsServiceDown = 0x7863;
constexpr uint32_t kIdsPressOkToRestart = 0x7864;
constexpr char kDefaultSipService[] = "zvLocalSipServer";

}  // namespace

void CMyTrayDlg::BuildRecoveryMessageMap() {
  auto on = [this](uint32_t message, const char* name, void (CMyTrayDlg::*handler)(WPARAM, LPARAM)) {
    m_dialogMap.On(message, [this, name, handler](WPARAM wparam, LPARAM lparam) {
      RecordReached(name);
      (this->*handler)(wparam, lparam);
      return intptr_t{0};
    });
  };
  on(WM_SIP_DISCONNECTED, "ProcessOnSipDisConnected", &CMyTrayDlg::ProcessOnSipDisConnected);
  on(WM_SIPORA_RECONNECT, "ProcessSIPoraReconnect", &CMyTrayDlg::ProcessSIPoraReconnect);
  on(WM_RESTART_SERVICES, "ProcessRestartServices", &CMyTrayDlg::ProcessRestartServices);
  on(WM_KEEPALIVE, "ProcessKeepAlive", &CMyTrayDlg::ProcessKeepAlive);
}

// ---- the lost connection ----------------------------------------------------------------------------------------

std::string CMyTrayDlg::SipServiceName() {
  if (!m_pConfig) return m_strLssServiceName.empty() ? kDefaultSipService : m_strLssServiceName;
  m_pConfig->load(m_pConfig->GetConfigFilePath());
  const char* name = m_pConfig->GetSipServiceName();
  return name && *name ? name : kDefaultSipService;
}

void CMyTrayDlg::StartReconnectTimer(int extraMs) {
  KillTimer(MY_SIPORA_RECONNECT_TIMER);
  if (siporaTimerCount >= kMaxReconnectSteps) siporaTimerCount = kMaxReconnectSteps;
  m_reconnectPending = true;
  m_connected = false;
  SetTimer(MY_SIPORA_RECONNECT_TIMER, siporaTimerCount * kReconnectStepMs + extraMs);
  siporaTimerCount += 1;
}

void CMyTrayDlg::ProcessOnSipDisConnected(WPARAM, LPARAM) {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::ProcessOnSipDisConnected]");
  if (!m_SIPoraClient) {
    // The notice of a connection the window closed and released itself (Start or Stop All Services, exit): it was
    // queued before the release and is no lost connection.
    ZvLoggerUtil::Info("[CMyTrayDlg::ProcessOnSipDisConnected]: the client was released - nothing to recover");
    ZvLoggerUtil::Trace("[-][CMyTrayDlg::ProcessOnSipDisConnected]");
    return;
  }
  if (m_SIPoraClient->IsConnected()) {
    // A lost connection is reported once it is down: this is the end of a connection that a log-in of the
    // window replaced (the server page's log-in while logged in), and the new one stands.
    ZvLoggerUtil::Info("[CMyTrayDlg::ProcessOnSipDisConnected]: the client is connected again - nothing to recover");
    ZvLoggerUtil::Trace("[-][CMyTrayDlg::ProcessOnSipDisConnected]");
    return;
  }
  if (!m_clientLoggedIn) {
    // The notice of a client released before the present one was made (Start All Services), handled only once
    // the new client's first log-in has failed: that log-in retries by itself, and a log-out here would stop the
    // call controller just started.
    ZvLoggerUtil::Info("[CMyTrayDlg::ProcessOnSipDisConnected]: the client has not logged in yet - nothing to recover");
    ZvLoggerUtil::Trace("[-][CMyTrayDlg::ProcessOnSipDisConnected]");
    return;
  }
  m_loggedIn = false;
  PublishLoginStatus("Out");
  SIPoraLogout();
  EnableTrayIcon(false);
  if (m_exiting || !m_autoRecovery || m_userLoggedOut) {
    ZvLoggerUtil::Trace("[-][CMyTrayDlg::ProcessOnSipDisConnected]");
    return;
  }
  m_reconnectPending = true;
  m_reconnecting = true;

  const std::string service = SipServiceName();
  CServiceHelper helper;
  helper.SetServiceName(service.c_str());
  if (helper.IsStopping()) SendMessage(kMsgCommand, ID_SERVICES_STOP_ALL);
  if (!helper.IsStopped()) {
    StartReconnectTimer(kLostRetryMs);
  } else {
    ZvLoggerUtil::Info("[CMyTrayDlg::ProcessOnSipDisConnected]: *** %s is stopped", service.c_str());
    MessageBox(GetHandle(),
               Text(kIdsServiceDown, u"Parleon Local SIP Server service is not running") + u".\n" +
                   Text(kIdsPressOkToRestart, u"Press [OK] to restart SIP service"),
               Text(kIdsCaption, u"Parleon Ofice"), kMbOk | kMbIconError);
    siporaTimerCount = kCountAfterRestartOffer;
    SendMessage(kMsgCommand, ID_SERVICES_START_ALL);
  }
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::ProcessOnSipDisConnected]");
}

// ---- the reconnect attempt ----------------------------------------------------------------------------------------

void CMyTrayDlg::OnReconnectTick() {
  if (!m_reconnectPending || m_connected) return;
  if (m_reconnectAttemptRunning) {
    ZvLoggerUtil::Debug("[CMyTrayDlg::OnTimer]: a reconnect attempt is still running");
    return;
  }
  if (m_reconnectThread.joinable()) m_reconnectThread.join();  // the last attempt, already over
  if (!m_SIPoraClient && !MakeTrayClient()) {
    ZvLoggerUtil::Error("[CMyTrayDlg::OnTimer]: %s's SIP object is not Initialized", hub_names::kTrayClient);
    return;
  }
  m_reconnecting = true;
  ShowAgentStatus(kAgentUnknown, kAgentUnknown);
  if (m_pServerView) m_pServerView->EnableLoginButton(false);
  m_reconnectAttemptRunning = true;
  ++m_reconnectAttempts;
  RecordReached("ReconnectThread");
  try {
    m_reconnectThread = std::thread([this] { SiporaThreadProc(this); });
  } catch (...) {
    m_reconnectAttemptRunning = false;
    ZvLoggerUtil::Fatal("[CMyTrayDlg::OnTimer]: *** FATAL ERROR while starting the reconnect thread");
  }
}

unsigned CMyTrayDlg::SiporaThreadProc(void* window) {
  ZvLoggerUtil::Trace("[+][SiporaThreadProc]: *** RECONNECTING");
  if (!window) return 1;
  auto* tray = static_cast<CMyTrayDlg*>(window);
  if (tray->m_reconnectPending) tray->RunReconnectAttempt();
  tray->m_reconnectAttemptRunning = false;
  ZvLoggerUtil::Trace("[-][SiporaThreadProc]");
  return 0;
}

void CMyTrayDlg::RunReconnectAttempt() {
  try {
    // Cleared before the hub is asked, so that only the attempt's own result asks for the next one.
    m_connected = false;
    m_reconnectPending = false;
    EnumSIPoraStatus status = SIPoraConnectTo(m_serverHost.c_str(), m_serverPort);
    if (!PostMessage(WM_SIPORA_CONNECT_RESULT, static_cast<WPARAM>(status))) {
      ZvLoggerUtil::Error("[SiporaThreadProc]: the log-in's status %d found no window", static_cast<int>(status));
    }
    const std::string word = support::HubLogInWord();
    m_comboDlg.SIPoraConnect(m_serverHost.c_str(), m_serverPort, word.c_str(), word.c_str());
  } catch (...) {
    ZvLoggerUtil::Fatal("[SiporaThreadProc]: *** FATAL ERROR while reconnecting");
  }
}

void CMyTrayDlg::JoinReconnectAttempt() {
  if (!m_reconnectThread.joinable() || m_reconnectThread.get_id() == std::this_thread::get_id()) return;
  if (m_reconnectAttemptRunning) ZvLoggerUtil::Info("[CMyTrayDlg]: waiting for the reconnect attempt");
  m_reconnectThread.join();
}

// ---- log-in from the server page --------------------------------------------------------------------------------

void CMyTrayDlg::ProcessSIPoraReconnect(WPARAM, LPARAM) {
  siporaTimerCount = 0;
  SIPoraReLogon();
}

void CMyTrayDlg::SIPoraReLogon() {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::SIPoraReLogon]");
  if (!m_pConfig) return;
  m_pConfig->load(m_pConfig->GetConfigFilePath());
  m_pConfig->SetInstallPathFromCommandLine();
  if (m_serverPage.CheckUsernameAndPassword() != 0) {
    ZvLoggerUtil::Error("[CMyTrayDlg::SIPoraReLogon]: Username or password is not valid");
    return;
  }
  const std::string loginName = m_serverPage.FieldText(CTabPageServer::IDC_EDIT_LOGINNAME);
  const std::string password = m_serverPage.FieldText(CTabPageServer::IDC_EDIT_PASSWORD);
  m_userName = loginName;
  m_pConfig->SetSipLoginName(loginName.c_str());
  m_password = password;
  m_pConfig->SetSIPPassword(password.c_str());
  m_pConfig->save(m_pConfig->GetConfigFilePath());
  // Read back: what the store kept is what the session logs in with.
  const char* stored = m_pConfig->GetSipLoginName();
  if (!stored || m_userName != stored) {
    m_pConfig->SetSipLoginName(loginName.c_str());
    m_userName = loginName;
    m_pConfig->save(m_pConfig->GetConfigFilePath());
  }
  stored = m_pConfig->GetSipPassword();
  if (!stored || m_password != stored) {
    m_pConfig->SetSIPPassword(password.c_str());
    m_password = password;
    m_pConfig->save(m_pConfig->GetConfigFilePath());
  }
  SIPoraReconnectBoth();
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::SIPoraReLogon]");
}

// The restart that a log-in in local mode asks for: both services restarted, then the log-in with the page's
// account.
void CMyTrayDlg::ProcessRestartServices(WPARAM, LPARAM) {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::ProcessRestartServices]");
  RestartServices();
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::ProcessRestartServices]");
}

void CMyTrayDlg::ProcessKeepAlive(WPARAM, LPARAM) { m_keepAliveReceived = true; }
