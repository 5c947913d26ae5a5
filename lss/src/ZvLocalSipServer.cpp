/*
 * Runs the hub's IPC server and the task behind it: clients are admitted, authorized, counted per
 * user and cleaned up here. The IPC server calls in at log-in, acceptance and disconnection; those
 * callbacks change the client and user-agent records under the hub's locks and leave later steps
 * to timers and pointer messages, which HandleMessage takes on the server task. A log-in passes
 * OnAuthorization, then HandleIssueSIPoraAuthorized, which decides, then
 * HandleDoIssueSIPoraAuthorized, which tells the IPC server. Clients with the same user name share
 * one user agent, deleted in two posted steps after the last of them has left. StartServer makes
 * the helpers before the server starts, and StopServer waits for the task before it frees them.
 */
#include "lss/src/ZvLocalSipServer.h"

#include <strings.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "common/StringTokenizer.h"
#include "common/ZvLoggerUtil.h"
#include "lss/src/Configuration.h"
#include "lss/src/LssProcess.h"
#include "lss/src/PeerCheck.h"
#include "lss/src/StatusRecorder.h"
#include "lss/src/TaskEnd.h"
#include "lss/src/Texts.h"
#include "lss/src/ZvAvailabilityTracker.h"
#include "lss/src/zvsip/ZvSip.h"
#include "platform/base/base.h"

namespace {

// Made by the first Instance() call and deleted by DestroyInstance(); an Instance() call after
// that makes a new one.
ZvLocalSipServer* instance = nullptr;


// A fresh secret for the tracker's log-in at each start: nothing to provision, nothing another program can know.
std::string RandomPassword() {
  unsigned char bytes[16] = {};
  size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked for, so each round asks for the rest: after 10
    // of 16 bytes the next call fills the last 6.
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got <= 0) return "";  // refused at log-in: an empty password never admits the tracker
    filled += static_cast<size_t>(got);
  }
  // Each byte becomes two hex digits, high half first: 0x3f gives "3f", and the 16 bytes give a
  // text of 32 characters.
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

}  // namespace

ZvLocalSipServer* ZvLocalSipServer::Instance() {
  if (!instance) instance = new ZvLocalSipServer();
  return instance;
}

void ZvLocalSipServer::DestroyInstance() {
  delete instance;
  instance = nullptr;
}

ZvLocalSipServer::ZvLocalSipServer(ISipLibrary& sip) : sip_(sip) {
  int mode = 1;
  GetConfigInt("LSS Mode", mode);
  // Only the value 1 means normal mode, where users need a SIP agent. Any other number is local
  // mode, in which OnAuthorization admits local programs without a password.
  normalMode_ = mode == 1;
  SetActive(this);
}

ZvLocalSipServer::~ZvLocalSipServer() {
  // A server still running is stopped the full way, which also ends the task. The wait below is
  // for a task that outlived its server, as after a failed start: ReleaseObjects does not end it.
  if (siporaServer_) StopServer();
  // The task must be gone before the records it works on.
  if (Task::IsStarted()) WaitForTaskEnd(*this, "LocalSipTask");
  SetActive(nullptr, this);
  // Timer data goes only after the task has ended, since the handlers work on it by reference.
  timerSet_.Clear();
  // The library's dialogs before the agents.
  incomingDialogBag_.clear();
  messageDialogMgr_.Clear();
  subscribeDialogMgr_.Clear();
  userAgentBag_.clear();
}

void ZvLocalSipServer::DumpConfiguration() {
  std::string text;
  int number = 0;
  struct Row {
    const char* label;
    const char* name;
    bool isNumber;
  } rows[] = {
      {"SERVER_NAME", "LSS Name", false},
      {"DOMAIN", "System Domain", false},
      {"PORT", "LSS Listening TCP Port", true},
      {"MODE", "LSS Mode", true},
      {"LOCAL_REGISTER_NAMES", "Locally Registering Names", false},
      {"REGISTRAR_REALM", "System Registrar Authentication Realm", false},
      {"SUBSCRIBE_REALM", "LSS Subscription Authentication Realm", false},
      {"SIP_UDP_PORT", "LSS SIP UDP port", true},
      {"MAX_USERAGENTS", "LSS Max SIP User Agents", true},
      {"REGISTRAR_URI", "System Registrar URI", false},
      {"CONFIGKEY_SYSTEM_TRACKER_URI", "System Tracker URI", false},
      {"PREFERRED_NETWORK_ADAPTERS", "PreferredMacAddresses", false},
      {"TRACE_FILE", "TraceFile", false},
      {"TRACE_LEVEL", "TraceLevel", true},
      {"ENABLE_TRACE", "EnableTrace", true},
  };
  // The label is what the log shows, the name is the configuration key. isNumber picks the getter
  // and the log format, so it has to match the kind of value stored under that key.
  for (const auto& row : rows) {
    if (row.isNumber) {
      GetConfigInt(row.name, number);
      ZV_INFO("%s: %d", row.label, number);
    } else {
      GetConfigString(row.name, text);
      ZV_INFO("%s: %s", row.label, text.c_str());
    }
  }
}

void ZvLocalSipServer::StartServer() {
  ZV_ENTER_EXIT(4, "[ZvLocalSipServer][StartServer]");
  if (siporaServer_) return;
  std::string name;
  int port = 0;
  GetConfigString("LSS Name", name);
  GetConfigInt("LSS Listening TCP Port", port);
  // The helpers are made before the server starts, because its callbacks use them: OnConnected
  // reports to the recovery task, and OnAuthorization refuses clients while there is none.
  recoveryTask_ = new RecoveryTask(*this, normalMode_, RecoveryPeriods());
  std::string password = RandomPassword();
  {
    // OnAuthorization compares the password under this same lock. It has to be in place before the
    // tracker connects, or the tracker's own log-in would be refused.
    CriticalSectionLock guard(Locks(HubLock::UserAgents));
    trackerPassword_ = password;
  }
  availabilityTracker_ = new ZvAvailabilityTracker(port, password, sip_);
  responseTracker_ = CreateSIPoraResponseTracker(this);
  // The task survives a failed start, so a second StartServer finds it running. The dialog
  // clean-up timer is posted only along with the task and is therefore not doubled.
  if (!Task::IsStarted()) {
    Start();
    PostCleanupWaitingDialogs();
  }
  IExSIPoraServer* server = CreateExSIPoraServer(name.c_str());
  siporaServer_ = server;
  forkingNotifier_ = CreateSIPoraForkingNotifier(server);
  // Preset to a failure, so that a server that could not be created takes the same way out as one
  // that could not start.
  EnumSIPoraStatus rc = SIPORA_INTERNAL_SERVER_ERROR;
  if (server) {
    server->SetNetworkEventListener(this);
    server->SetExDataEventListener(this);
    ZV_TRACE5("Create SIPora server name = '%s', listenPort = %d", name.c_str(), port);
    rc = server->Start(port);
  }
  if (rc != SIPORA_OK) {
    if (rc == SIPORA_NETWORK_ERROR) {
      ZV_FATAL("Cannot start SIPora server due to Network Error.");
    } else {
      ZV_FATAL("Cannot start SIPora server. Error code: %d.", static_cast<int>(rc));
    }
    ReleaseObjects();
    return;
  }
  ZV_TRACE5("Waiting for SIPora server to initialize...");
  // Bounded: a server that never reports listening fails the start like one that cannot listen.
  if (!recoveryTask_.load()->WaitServerConnected(kListenWaitMs)) {
    ZV_FATAL("Cannot start SIPora server: it did not report listening within %d ms.", kListenWaitMs);
    // The server did start here, unlike in the branch above, and has to be stopped before it is
    // released.
    server->Stop();
    ReleaseObjects();
    return;
  }
  // The port is taken from the running server, not from the configuration; IsLocalPeer needs it to
  // identify the other end of a connection.
  listenPort_ = server->GetListenPort();
  ZV_TRACE5("Initializing local tracker...");
  // Last, because the tracker logs in as a client of this very server, which has to be listening
  // by now.
  availabilityTracker_.load()->ConnectToServer();
  ZV_INFO("Local Tracker initialized.");
}

// Gives back what a start made, in the order a failed start does.
void ZvLocalSipServer::ReleaseObjects() {
  // Each pointer is swapped for null before its object is freed, so code that loads it afterwards
  // finds none and a repeated call frees nothing twice.
  delete recoveryTask_.exchange(nullptr);
  delete availabilityTracker_.exchange(nullptr);
  if (auto* tracker = responseTracker_.exchange(nullptr)) tracker->Release();
  if (auto* server = siporaServer_.exchange(nullptr)) server->Release();
  if (auto* notifier = forkingNotifier_.exchange(nullptr)) notifier->Release();
}

void ZvLocalSipServer::StopServer() {
  ZV_ENTER_EXIT(4, "[ZvLocalSipServer][StopServer]");
  IExSIPoraServer* server = siporaServer_;
  if (!server) return;
  // Set before anything is taken down: from here on DisconnectAllClients and
  // HandleIssueSIPoraAuthorized give up early, and the tracker's own disconnection is taken as
  // part of the stop instead of asking for a restart.
  recoveryTask_.load()->SetStopping(true);
  ZV_DEBUG("Stopping SIPora server...");
  server->Stop();
  ZV_DEBUG("Stopping recovery task...");
  recoveryTask_.load()->Stop();
  ZV_DEBUG("Waiting for user agents to shutdown...");
  // Waits up to 20 rounds of one second. The agents leave the bag through the delete and dispose
  // messages, which the server task handles, so that task must still be running here. Agents left
  // after the wait are cleared by the destructor.
  for (int i = 0; i < 20 && HasUserAgents(); ++i) platform::SleepMs(1000);
  ZV_DEBUG("Stopping tracker...");
  availabilityTracker_.load()->Shutdown();
  ZV_DEBUG("Requesting main server shutdown...");
  // Only now may the task end: the wait for the user agents above depended on it.
  RequestShutdown();
  ZV_DEBUG("Wait until main server shutdown...");
  // However long its handler under way takes: everything given back below is what that handler may still use.
  WaitForTaskEnd(*this, "LocalSipTask");
  ZV_DEBUG("Disposing response tracker...");
  if (auto* tracker = responseTracker_.exchange(nullptr)) tracker->Release();
  ZV_DEBUG("Disposing objects...");
  if (auto* stopped = siporaServer_.exchange(nullptr)) stopped->Release();
  if (auto* notifier = forkingNotifier_.exchange(nullptr)) notifier->Release();
  delete recoveryTask_.exchange(nullptr);
  delete availabilityTracker_.exchange(nullptr);
}

// Returns false only when preferred adapters are configured and none of them could be taken. count
// is the number of configured entries, changed tells whether the adapter differs from the one in
// use before the call. With no entries macAddress is left as the caller passed it.
bool ZvLocalSipServer::BindNetworkAdapter(std::string& macAddress, int& count, bool& changed, bool verbose) {
  char previousBuffer[1024] = {};
  // Read before the new list is set, since it is the state that changed is measured against.
  bool hadPrevious = sip_.GetMacAddressInUse(previousBuffer, sizeof previousBuffer);
  std::string previous = hadPrevious ? previousBuffer : "";
  std::string preferred;
  GetConfigString("PreferredMacAddresses", preferred);
  if (verbose && preferred.empty()) {
    ZV_ERROR("Error : expect PREFERRED_NETWORK_ADAPTERS != empty. Try to reload its value again.");
    ReloadPreferredMacAddresses(preferred);
  }
  StringTokenizer tokens(preferred.c_str(), ";,");
  count = tokens.tokenCount();
  // The library takes a list that ends with a null pointer; this one holds nothing else and so
  // states no preference.
  const char* const empty[] = {nullptr};
  if (count == 0) {
    sip_.SetPreferredMacAddresses(empty);
    // Without a preference the result differs from before only if an adapter had been bound: going
    // from one to none is a change, from none to none is not.
    changed = hadPrevious;
    if (changed || verbose) {
      ZV_DEBUG("[ZvLocalSipServer::BindNetworkAdapter] No preferred network adapter specified. Using default.");
    }
    return true;
  }
  std::vector<const char*> list;
  while (const char* token = tokens.nextToken()) list.push_back(token);
  // Ends the list for the library. Two configured entries make a list of three pointers.
  list.push_back(nullptr);
  const char* current = sip_.SetPreferredMacAddresses(list.data());
  std::string currentText = current ? current : "";
  // The texts alone cannot tell "no adapter" from an adapter with an empty text, since both are
  // held as "". The second comparison separates those cases.
  if (verbose || previous != currentText || hadPrevious != (current != nullptr)) {
    ZV_INFO("[ZvLocalSipServer::BindNetworkAdapter] prevMacAddress = '%s', curMacAddress = '%s'.",
            hadPrevious ? previous.c_str() : "null", current ? currentText.c_str() : "null");
  }
  if (!current) {
    changed = hadPrevious;
    if (changed) ZV_INFO("[ZvLocalSipServer::BindNetworkAdapter] No preferred network adapter is connected.");
    // The list that matched nothing is withdrawn, so the library is left without a preference
    // while the caller learns of the failure from the false result.
    sip_.SetPreferredMacAddresses(empty);
    macAddress = "(none)";
    return false;
  }
  changed = !hadPrevious || previous != currentText;
  if (changed) {
    ZV_INFO("[ZvLocalSipServer::BindNetworkAdapter] Binding on preferred network adapter '%s'.", currentText.c_str());
  }
  macAddress = currentText;
  return true;
}

std::string ZvLocalSipServer::GetHostIp() {
  // The text is used only when the library returns 0; with any other result the caller gets an
  // empty string.
  char buffer[256] = {};
  return sip_.GetHostIp(buffer, sizeof buffer) == 0 ? buffer : "";
}

void ZvLocalSipServer::MakeUserUri(const std::string& userName, std::string& uri) {
  std::string domain;
  GetConfigString("System Domain", domain);
  uri = "sip:" + userName + "@" + domain;
}

size_t ZvLocalSipServer::ClientCount() { return clients_.ActiveCount(); }

void ZvLocalSipServer::DisconnectAllClients() {
  ZV_ENTER_EXIT(4, "[ZvLocalSipServer::DisconnectAllClients()]");
  // Having no recovery task does not stop the call; only a shutdown under way does, as StopServer
  // then ends the connections itself.
  RecoveryTask* recovery = recoveryTask_;
  if (recovery && recovery->IsStopping()) {
    ZV_DEBUG("Aborted since the server is shutting down.");
    return;
  }
  // The hub's own tracker is spared: in normal mode its disconnection outside a shutdown makes
  // HandleCleanupClientEventMessage restart the server.
  DisconnectClients([](const LssClient& client) { return !client.ownTracker; });
}

void ZvLocalSipServer::DisconnectClients(const std::function<bool(const LssClient&)>& which) {
  // Collected under the lock, disconnected after it: the IPC server takes its own lock for each disconnection,
  // and admission holds that lock while it waits for the hub's locks.
  std::vector<ISIPoraUserAgent*> targets;
  {
    CriticalSectionLock guard(Locks(HubLock::Clients));
    clients_.ForEachActive([&](const LssClient& client) {
      // A copy of the agent is kept because the client's record may be destroyed as soon as the
      // lock is given back.
      if (which(client)) targets.push_back(CreateCopySIPoraUserAgent(client.userAgent));
    });
  }
  IExSIPoraServer* server = siporaServer_;
  for (ISIPoraUserAgent* agent : targets) {
    if (server && agent) server->DisconnectClient(agent);
    // The copies belong to this method and are released even when there is no server to disconnect
    // them from.
    if (agent) agent->Release();
  }
}

bool ZvLocalSipServer::HasUserAgents() {
  CriticalSectionLock guard(Locks(HubLock::UserAgents));
  return !userAgentBag_.empty();
}

// This call and the two after it are passed on to the tracker. They do nothing while there is
// none, as before a start or after a stop.
void ZvLocalSipServer::StartTrackerAgent() {
  if (auto* tracker = availabilityTracker_.load()) tracker->StartUserAgent();
}

void ZvLocalSipServer::StopTrackerAgent() {
  if (auto* tracker = availabilityTracker_.load()) tracker->StopUserAgent();
}

void ZvLocalSipServer::RequestTrackerSubscriptions() {
  if (auto* tracker = availabilityTracker_.load()) tracker->DoSubscribe();
}

// ---- network listener ----------------------------------------------------------------------------------------

void ZvLocalSipServer::OnConnected() {
  ZV_INFO("ZvLocalSipServer::OnConnected() *** SIPora Server is now listening.");
  // StartServer waits for this report in WaitServerConnected and gives up the start if it does not
  // come in time.
  if (RecoveryTask* recovery = recoveryTask_) recovery->SetServerConnected(true);
}

void ZvLocalSipServer::OnDisconnected() { ZV_INFO("SIPora Server has shutdown."); }

// The IPC server reports here what the hub's log must have (refused names and events, closed idle connections),
// with its text as payload.
void ZvLocalSipServer::OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) {
  const char* text = payload && payload->GetSize() > 0 ? payload->GetData() : nullptr;
  if (text && *text) {
    ZV_ERROR("[ZvLocalSipServer][OnError] Error code:%d. %s", static_cast<int>(status), text);
  } else {
    ZV_ERROR("[ZvLocalSipServer][OnError] Error code:%d.", static_cast<int>(status));
  }
}

// Makes the short client name used for a thread in the log, headed by the caller's prefix: with
// "SRd_" the tracker becomes "SRd_LocalAvai". An empty client name gives an empty text, without
// the prefix.
std::string ZvLocalSipServer::MapClientName(const char* clientName, const char* prefix) {
  std::string name = Text(clientName);
  if (name.empty()) return "";
  if (name == ZvAvailabilityTracker::kName) return std::string(prefix) + "LocalAvai";
  if (name == "zvPopup_QuickSearch") return std::string(prefix) + "popup_QSearch";
  // The tag compared here is 10 characters long, so substr(10) keeps exactly what follows it.
  if (name.rfind("<Quillbay>", 0) == 0) return std::string(prefix) + "<QB>" + name.substr(10);
  return prefix + name;
}

bool ZvLocalSipServer::IsLocalPeer(ISIPoraUserAgent* agent) {
  // The answer rests on the owner of the connection's other end, found from its host and port, and
  // on the hub's effective user and group. The client's name has no part in it and is only logged.
  PeerIdentity peer = IdentifyPeer(agent->GetHost(), agent->GetPort(), listenPort_);
  if (MayAdmitPeer(peer, geteuid(), getegid())) return true;
  ZV_DEBUG("[ZvLocalSipServer][OnAuthorization] Client \"%s\" refused since it is not a local program of this "
           "user or group (host %s, owner %s).",
           Text(agent->GetName()), Text(agent->GetHost()),
           peer.known ? std::to_string(peer.uid).c_str() : "unknown");
  return false;
}

// Enters the client as active at admission, before the IPC server reports it accepted; OnAccepted
// finds it again by name. A client entered with authorized false has to wait in
// HandleIssueSIPoraAuthorized for its SIP registration.
void ZvLocalSipServer::CreateClient(const std::string& clientName, const std::string& userName,
                                    ISIPoraUserAgent* agent, bool authorized, bool ownTracker) {
  auto client = std::make_unique<LssClient>(clientName, userName, agent);
  client->authorized = authorized;
  client->ownTracker = ownTracker;
  clients_.Insert(std::move(client));
}

// On the paths decided here, 1 admits the client, 0 refuses it for what it presented or where it
// comes from, and -1 means that there is no agent or that the hub takes no clients now. Being
// admitted is not yet being authorized: that follows from the timer posted with each admission.
int ZvLocalSipServer::OnAuthorization(ISIPoraUserAgent* agent, const char* user, const char* password) {
  std::string clientName = agent ? Text(agent->GetName()) : "";
  std::string userName = Text(user);
  if (!clientName.empty()) ZvLoggerUtil::SetThreadLogName(MapClientName(clientName.c_str(), "SRd_").c_str());
  if (!agent) return -1;
  // Held to the end, so the deletion of a user agent, which looks for clients under the same lock,
  // sees either no log-in or one already entered.
  CriticalSectionLock guard(Locks(HubLock::UserAgents));
  // Handled before the readiness check, because the tracker's connection is itself one of the
  // things reported to the recovery task during a start.
  if (userName == ZvAvailabilityTracker::kName) {
    if (trackerPassword_.empty() || trackerPassword_ != Text(password)) return 0;
    CreateClient(clientName, userName, agent, true, true);
    PostIssueSIPoraAuthorized(clientName);
    return 1;
  }
  RecoveryTask* recovery = recoveryTask_;
  if (!recovery) {
    ZV_DEBUG("[ZvLocalSipServer][OnAuthorization] Client \"%s\" refused since the server is shutting down.",
             clientName.c_str());
    return -1;
  }
  if (!recovery->IsReadyForClients()) {
    ZV_DEBUG("[ZvLocalSipServer][OnAuthorization] Client \"%s\" refused since the server is not ready or shutting "
             "down.",
             clientName.c_str());
    return -1;
  }
  std::string names;
  GetConfigString("Locally Registering Names", names);
  // Both texts are wrapped in semicolons so that only whole names match. With "desk1;desk2"
  // configured, ";desk2;" is found in ";desk1;desk2;", while ";desk;" is not.
  bool locallyRegistering =
      normalMode_ && !userName.empty() && (";" + names + ";").find(";" + userName + ";") != std::string::npos;
  if (!normalMode_ || locallyRegistering) {
    // No password is asked on these paths: the peer must be a program of this machine's user or group.
    if (!IsLocalPeer(agent)) return 0;
    if (!normalMode_) {
      ZV_DEBUG("[ZvLocalSipServer][OnAuthorization] Client \"%s\" authorized since the server is in local mode.",
               clientName.c_str());
    } else {
      ZV_DEBUG("[ZvLocalSipServer][OnAuthorization] Client \"%s\" authorized as one of the locally registered.",
               clientName.c_str());
    }
    CreateClient(clientName, userName, agent, true);
    PostIssueSIPoraAuthorized(clientName);
    return 1;
  }
  // All other users depend on the SIP registration of their user name, whose outcome
  // HandleIssueSIPoraAuthorized waits for.
  return AdmitSipUser(agent, clientName, userName, password);
}

void ZvLocalSipServer::OnAccepted(ISIPoraUserAgent* agent) {
  {
    CriticalSectionLock guard(Locks(LockSet::ClientsAgents));
    if (LssClient* client = FindClient(agent ? agent->GetName() : nullptr)) {
      // The count goes up at acceptance, not at admission; until then HasClientOf is what keeps
      // the agent from being deleted. Clients without a user agent, such as the tracker, are not
      // counted.
      auto it = userAgentBag_.find(client->userName);
      if (it != userAgentBag_.end()) ++it->second->clientCount;
    }
    if (auto* notifier = forkingNotifier_.load()) notifier->AddAgent(agent);
  }
  ZV_INFO("ZvLocalSipServer][OnAccepted] : client \"%s\" connected.", agent ? Text(agent->GetName()) : "");
}

void ZvLocalSipServer::OnDisconnectedClient(ISIPoraUserAgent* agent) {
  std::string name = agent ? Text(agent->GetName()) : "";
  {
    CriticalSectionLock guard(Locks(LockSet::ClientsAgents));
    // The record is only moved aside here. The posted message carries its address to the server
    // task, which ends the client's dialogs and then destroys it, so the record must stay in the
    // disconnected bag until then.
    LssClient* moved = clients_.MoveToDisconnected(name);
    if (moved) {
      ZV_TRACE5("[ZvLocalSipServer][PostCleanupClient] Client Name:\"%s\".", name.c_str());
      PostMessage(std::make_unique<platform::PointerMessage>(kCleanupClientMessage, moved));
    } else if (strncasecmp(name.c_str(), "zvSIPoraMonitor", 15) != 0) {
      ZV_FATAL("[ZvLocalSipServer][OnDisconnectedClient] Client \"%s\" not found.", name.c_str());
    }
    // From here on the work goes by agent or name, so it is done even when no record was found.
    if (auto* notifier = forkingNotifier_.load()) notifier->RemoveAgent(agent);
    EndLocalSubscriptions(name);
    pendingRequests_.Forget(name);  // its requests wait for no answer any more
    if (auto* tracker = availabilityTracker_.load()) tracker->OnClientDisconnected(agent);
  }
  ZV_INFO("Client \"%s\" disconnected.", name.c_str());
}

// ---- the server task -------------------------------------------------------------------------------------------

void ZvLocalSipServer::Run() {
  ZvLoggerUtil::SetThreadLogName("LocalSipTask");
  ZV_ENTER_EXIT(4, "ZvLocalSipServer::run()");
  ServerTask::Run();
}

bool ZvLocalSipServer::HandleMessage(platform::TaskMessage& message) {
  if (message.Type() == platform::TaskMessage::kEvent && message.Subtype() == platform::TaskMessage::kNotify) {
    auto* data = reinterpret_cast<LssTimerData*>(static_cast<platform::TimerMessage&>(message).UserData());
    // A timer may have been destroyed while its message was still queued. The address is therefore
    // looked up in the set before anything is read through it.
    if (timerSet_.Contains(data)) HandleTimerEvent(*data);
    return true;
  }
  // The cast below holds only for pointer messages, whose types must lie without gaps between
  // these two. A new type outside the range would be dropped here without a word.
  if (message.Type() < kDeleteUserAgentMessage || message.Type() > kSetUpUserAgentMessage) return true;
  void* pointer = static_cast<platform::PointerMessage&>(message).Pointer();
  // Taken out before the pointer is wrapped as a text: this one points to a client record, which
  // the client bags own.
  if (message.Type() == kCleanupClientMessage) {
    HandleCleanupClientEventMessage(static_cast<LssClient*>(pointer));
    return true;
  }
  // The user-name messages carry a text that the handler frees.
  std::unique_ptr<std::string> userName(static_cast<std::string*>(pointer));
  if (!userName) return true;
  if (message.Type() == kDeleteUserAgentMessage) HandleDeleteUserAgentEventMessage(*userName);
  if (message.Type() == kDisposeUserAgentMessage) HandleDisposeUserAgentEventMessage(*userName);
  if (message.Type() == kDisconnectClientsMessage) HandleDisconnectClientsEventMessage(*userName);
  if (message.Type() == kSetUpUserAgentMessage) HandleSetUpUserAgentEventMessage(*userName);
  return true;
}

// Each timer fires once. Its handler either arms it again or hands it to ReleaseTimer, or the data
// stays in the set until the set is cleared.
void ZvLocalSipServer::HandleTimerEvent(LssTimerData& data) {
  switch (data.id) {
    case LssTimerData::kIssueSIPoraAuthorized:
      HandleIssueSIPoraAuthorized(data);
      break;
    case LssTimerData::kDoIssueSIPoraAuthorized:
      HandleDoIssueSIPoraAuthorized(data);
      break;
    case LssTimerData::kSendSipMessage:
      HandleSendSipMessageTimer(data);
      break;
    case LssTimerData::kSendSipSubscribe:
      HandleSendSipSubscribeTimer(data);
      break;
    case LssTimerData::kSendSipUnsubscribe:
      HandleSendSipUnsubscribeTimer(data);
      break;
    case LssTimerData::kSubscriptionEnded:
      HandleSubscriptionEndedTimer(data);
      break;
    case LssTimerData::kSendSIPoraMessage:
      HandleSendSIPoraMessageTimer(data);
      break;
    case LssTimerData::kSendSIPoraNotify:
      HandleSendSIPoraNotifyTimer(data);
      break;
    case LssTimerData::kSendSipInvite:
      HandleSendSipInviteTimer(data);
      break;
    case LssTimerData::kSendSipBye:
      HandleSendSipByeTimer(data);
      break;
    case LssTimerData::kCleanupWaitingDialogs:
      HandleCleanupWaitingDialogsTimer(data);
      break;
    default:
      // An id without a handler is still released, so that it does not stay in the set.
      ReleaseTimer(data);
      break;
  }
}

// The set takes over the data and the timer posts to the task's queue, so the handler runs on the
// server task whichever thread calls this.
void ZvLocalSipServer::PostTimer(std::unique_ptr<LssTimerData> data, int delayMs) {
  LssTimerData& made = timerSet_.CreateTimer(Queue(), std::move(data));
  // OneShot takes seconds and microseconds: 250 ms becomes 0 and 250000, 1500 ms becomes 1 and
  // 500000.
  made.timer->OneShot(delayMs / 1000, (delayMs % 1000) * 1000);
}

// Must be a handler's last use of the data, as the reference is not valid afterwards.
void ZvLocalSipServer::ReleaseTimer(LssTimerData& data) { timerSet_.DestroyTimer(data); }

void ZvLocalSipServer::PostIssueSIPoraAuthorized(const std::string& clientName) {
  ZV_TRACE5("[ZvLocalSipServer][PostIssueSIPoraAuthorized] Client:\"%s\".", clientName.c_str());
  auto data = std::make_unique<LssTimerData>(LssTimerData::kIssueSIPoraAuthorized);
  // The name is kept, not the record: the client may disconnect within the 250 ms, and the handler
  // then finds nobody and only releases the timer.
  data->clientName = clientName;
  PostTimer(std::move(data), 250);
}

void ZvLocalSipServer::PostDoIssueSIPoraAuthorized(ISIPoraUserAgent* agent) {
  ZV_TRACE5("[ZvLocalSipServer][PostDoIssueSIPoraAuthorized] SIPoraUserAgent:\"%s\".", Text(agent->GetName()));
  auto data = std::make_unique<LssTimerData>(LssTimerData::kDoIssueSIPoraAuthorized);
  // A copy of its own, because the caller releases its agent right after posting.
  data->agent = CreateCopySIPoraUserAgent(agent);
  PostTimer(std::move(data), 0);
}

// Decides under the locks and acts after them. A client already authorized goes on at once; any
// other depends on its agent's registration: waiting polls again, accepted authorizes, refused
// credentials reject, everything else disconnects. If the client has gone the verdict stays
// kNothing and only the timer is released.
void ZvLocalSipServer::HandleIssueSIPoraAuthorized(LssTimerData& data) {
  RecoveryTask* recovery = recoveryTask_;
  if (!recovery || recovery->IsStopping()) {
    ZV_TRACE5("Aborted since the server is shutting down.");
    return;
  }
  enum { kNothing, kAuthorize, kWait, kReject, kDisconnect } verdict = kNothing;
  ISIPoraUserAgent* target = nullptr;
  bool tracker = false;
  {
    CriticalSectionLock guard(Locks(LockSet::ClientsAgents));
    if (LssClient* client = FindClient(data.clientName.c_str())) {
      tracker = client->ownTracker;
      // Looked up only for clients not yet authorized: the tracker and those admitted without a
      // SIP registration have no need of an agent.
      LssUserAgent* agent = client->authorized ? nullptr : FindUserAgent(client->userName);
      if (client->authorized) {
        verdict = kAuthorize;
      } else if (!agent) {
        verdict = kDisconnect;
        ZV_ERROR("[ZvLocalSipServer::HandleIssueSIPoraAuthorized()] Cannot find SIP agent for client '%s': "
                 "lssUserAgent = NULL.",
                 client->clientName.c_str());
      } else if (agent->registerState == LssUserAgent::REG_WAITING) {
        // Bounded: a registration without an outcome fails like one the registrar did not answer.
        if (platform::TickCount64() < agent->registerDeadline) {
          verdict = kWait;
        } else {
          ZV_ERROR("[ZvLocalSipServer::HandleIssueSIPoraAuthorized()] No registration outcome for '%s' within %d ms.",
                   agent->userName.c_str(), kRegisterWaitMs);
          // Stored in the shared record, so other clients waiting on the same agent fail at their
          // next poll instead of waiting on.
          agent->registerState = LssUserAgent::REG_FAILED;
          verdict = kDisconnect;
        }
      } else if (agent->registerState == LssUserAgent::REG_ACCEPTED) {
        client->authorized = true;
        verdict = kAuthorize;
      } else if (agent->registerState == LssUserAgent::REG_FAILED && agent->rejected) {
        ZV_DEBUG("Unable to authorize client due to REG_FAILED with bad credentials");
        verdict = kReject;
      } else {
        ZV_DEBUG(agent->registerState == LssUserAgent::REG_FAILED ? "Unable to authorize client due to REG_FAILED"
                                                                  : "Unable to authorize client due to REG_TERMINATED");
        verdict = kDisconnect;
      }
      // Copied while the record is still held by the lock. While waiting no copy is needed, and
      // that path returns without releasing one.
      if (verdict != kWait) target = CreateCopySIPoraUserAgent(client->userAgent);
    }
  }
  if (verdict == kWait) {
    // The same timer is armed again for 250 ms. Its data must live on, so this path returns before
    // ReleaseTimer.
    data.timer->OneShot(0, 250000);
    return;
  }
  // Acted on after the locks are given back (the IPC server's lock comes first in the hub's order).
  IExSIPoraServer* server = siporaServer_;
  if (verdict == kAuthorize && tracker) recovery->NotifyTrackerSIPoraConnected();
  if (verdict == kAuthorize && target) PostDoIssueSIPoraAuthorized(target);
  if (verdict == kReject && server && target) server->RejectClient(target);
  if (verdict == kDisconnect && server && target) server->DisconnectClient(target);
  if (target) target->Release();
  ReleaseTimer(data);
}

void ZvLocalSipServer::HandleDoIssueSIPoraAuthorized(LssTimerData& data) {
  if (IExSIPoraServer* server = siporaServer_; server && data.agent) {
    // Runs from a timer of its own and holds none of the hub's locks. The IPC server authorizes
    // the client first; only then does the tracker hear of it.
    server->AuthorizeClient(data.agent);
    if (auto* tracker = availabilityTracker_.load()) tracker->OnClientAuthorized(data.agent);
    ZV_DEBUG("Authorized client \"%s\".", Text(data.agent->GetName()));
  }
  ReleaseTimer(data);
}

void ZvLocalSipServer::HandleCleanupClientEventMessage(LssClient* client) {
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleCleanupClientEventMessage]");
  if (!client) {
    ZV_ERROR("[ZvLocalSipServer][HandleCleanupClientEventMessage] Client object is NULL.");
    return;
  }
  bool restart = false;
  {
    // Taken all together because ending the client's dialogs works on the message and subscription
    // dialogs as well as on the clients and agents.
    CriticalSectionLock guard(Locks(LockSet::MessagesSubscribesClientsAgents));
    // Outside normal mode the end iterator stands for "no agent", so the record is merely
    // destroyed, without warning or restart.
    auto agent = normalMode_ ? userAgentBag_.find(client->userName) : userAgentBag_.end();
    if (agent != userAgentBag_.end()) {
      ZV_ENTER_EXIT(5, "Removing client's dialogs and post destroy user agent if neccessary.");
      EndDialogsOf(*client, *agent->second);
      ZV_TRACE5("After iterating through client's dialogs.");
      // Stops at 0, because a client that left before it was accepted never raised the count. With
      // two accepted clients the first to leave takes it from 2 to 1; the second takes it to 0 and
      // posts the deletion.
      if (agent->second->clientCount > 0) --agent->second->clientCount;
      if (agent->second->clientCount <= 0) PostUserAgentMessage(kDeleteUserAgentMessage, client->userName);
    } else if (normalMode_) {
      if (client->ownTracker) {
        RecoveryTask* recovery = recoveryTask_;
        if (!recovery || recovery->IsStopping()) {
          ZV_TRACE5("Disconnecting Local Tracker.");
        } else {
          ZV_FATAL("[ZvLocalSipServer::HandleCleanupClientEventMessage] Local Tracker being disconnected while the "
                   "server is still functioning. Server will now restart.");
          // Only noted here and carried out below, after the locks have been given back.
          restart = true;
        }
      } else {
        ZV_WARN("[ZvLocalSipServer][HandleCleanupClientEventMessage] User agent not found for '%s'",
                client->userName.c_str());
      }
    }
    // Last in the block, since the steps above still read the record.
    DestroyClient(client);
  }
  if (restart) {
    SetRestartRequested(true);
    SignalStop();
  }
}

void ZvLocalSipServer::DestroyClient(LssClient* client) {
  // Copied first: once DestroyDisconnected has succeeded the record is gone, and the log lines
  // still need its name.
  std::string name = client->clientName;
  if (clients_.DestroyDisconnected(client)) {
    ZV_DEBUG("[ZvLocalSipServer::DestroyClient()] Client '%s'. ClientBag:%d. DisconnectedBag:%d.", name.c_str(),
             static_cast<int>(clients_.ActiveCount()), static_cast<int>(clients_.DisconnectedCount()));
    return;
  }
  ZV_WARN("[ZvLocalSipServer::DestroyClient()] Client '%s' not found.", name.c_str());
}

void ZvLocalSipServer::PostUserAgentMessage(uint8_t type, const std::string& userName) {
  if (type == kDeleteUserAgentMessage) ZV_TRACE5("[ZvLocalSipServer][PostDeleteUserAgent] User Name:\"%s\".", userName.c_str());
  if (type == kDisposeUserAgentMessage) ZV_TRACE5("[ZvLocalSipServer][PostDisposeUserAgent] User Name:\"%s\".", userName.c_str());
  if (type == kDisconnectClientsMessage) {
    ZV_DEBUG("[ZvLocalSipServer][PostDisconnectClientsWithUserName] User Name:\"%s\".", userName.c_str());
  }
  auto text = std::make_unique<std::string>(userName);
  // The message carries a bare pointer. Ownership is given up only when the message was taken, and
  // HandleMessage then frees the text; when posting fails it is freed here.
  if (PostMessage(std::make_unique<platform::PointerMessage>(type, text.get()))) text.release();
}

// Also the clients admitted but not yet accepted by the IPC server. Under the user-agent lock.
bool ZvLocalSipServer::HasClientOf(const std::string& userName) {
  bool found = false;
  // Looks at active clients only. One that has disconnected and still awaits its clean-up does not
  // hold the agent.
  clients_.ForEachActive([&](const LssClient& client) { found = found || client.userName == userName; });
  return found;
}

// A log-in may have taken the agent again since its deletion was posted: the agent then stays. Otherwise log-ins
// are told to retry until it is gone, and the library agent is shut down without the hub's locks.
void ZvLocalSipServer::HandleDeleteUserAgentEventMessage(const std::string& userName) {
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleDeleteUserAgentEventMessage]");
  IZvSipUserAgent* agent = nullptr;
  {
    CriticalSectionLock guard(Locks(HubLock::UserAgents));
    LssUserAgent* record = FindUserAgent(userName);
    // Two tests, because the count covers accepted clients only; HasClientOf adds those admitted
    // and still on their way to acceptance.
    if (record && (record->clientCount > 0 || HasClientOf(userName))) {
      ZV_DEBUG("[ZvLocalSipServer] User agent for user name \"%s\" kept: %d clients use it again.",
               userName.c_str(), record->clientCount);
      return;
    }
    if (record) {
      // The record stays in the bag, marked, while the library agent shuts down. The mark is also
      // what allows the dispose step to erase it.
      record->deleting = true;
      agent = record->sipUserAgent;
    }
  }
  // The pointer stays good without the lock: the record is erased by the dispose message, which
  // this same task handles only after this method has returned.
  if (agent) {
    ZV_ENTER_EXIT(4, "Shutting down SIP user agent");
    ZV_DEBUG("User: %s", userName.c_str());
    agent->Shutdown(1, 30);
  }
  // Posted even when there was no record or no library agent; the dispose step checks for itself
  // whether there is something to erase.
  PostUserAgentMessage(kDisposeUserAgentMessage, userName);
}

void ZvLocalSipServer::HandleDisposeUserAgentEventMessage(const std::string& userName) {
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleDisposeUserAgentEventMessage]");
  CriticalSectionLock guard(Locks(HubLock::UserAgents));
  auto it = userAgentBag_.find(userName);
  // Erases only a record marked by the delete step. A second dispose message, or one for a user
  // whose record was never marked, changes nothing.
  if (it == userAgentBag_.end() || !it->second->deleting) return;
  StatusRecorder::Instance().RemoveUserAgent(userName);
  // After this a log-in under the same user name finds no record. StopServer's wait ends once the
  // last agent has gone this way.
  userAgentBag_.erase(it);
  ZV_DEBUG("[ZvLocalSipServer] User agent for user name \"%s\" deleted.", userName.c_str());
}
