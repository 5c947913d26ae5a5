// The hub's SIP registration: a SIP user's clients share one library agent, registered at the site's registrar;
// they are answered AUTHORIZED once the registrar accepts, rejected or disconnected when it does not.
#include <memory>
#include <string>

#include "common/ZvLoggerUtil.h"
#include "lss/src/Configuration.h"
#include "lss/src/StatusRecorder.h"
#include "lss/src/Texts.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/ZvSip.h"
#include "platform/base/base.h"

// Both references are owned by the record and either may be null: the agent is made later on the
// server task, and the registration is kept only from its acceptance on.
LssUserAgent::~LssUserAgent() {
  if (sipUserAgent) sipUserAgent->Release();
  if (registration) registration->Release();
}

LssUserAgent* ZvLocalSipServer::FindUserAgent(const std::string& userName) {
  auto it = userAgentBag_.find(userName);
  return it == userAgentBag_.end() ? nullptr : it->second.get();
}

// The verdict for a SIP user. Nothing here waits: the agent is set up and registers on the server task, and the
// client, accepted now, is answered once the registration has an outcome.
int ZvLocalSipServer::AdmitSipUser(ISIPoraUserAgent* agent, const std::string& clientName,
                                   const std::string& userName, const char* password) {
  // The result is 1 for an admitted client, 0 when the password differs or the registrar refused
  // the credentials, -1 when no agent can be provided, and -2 when the client should try again
  // later.
  std::string given = Text(password);
  if (LssUserAgent* existing = FindUserAgent(userName)) {
    ZV_TRACE5("Found user agent \"%s\".", userName.c_str());
    // The password of the client that created the agent is the measure for the user's later
    // clients, even while the registrar has not yet confirmed it.
    if (existing->password != given) {
      ZV_DEBUG("[ZvLocalSipServer][OnAuthorization] Client \"%s\" refused since password mismatched.",
               clientName.c_str());
      return 0;
    }
    // Tested before the register state, because an agent on its way out may still be marked as
    // accepted.
    if (existing->deleting) {
      ZV_DEBUG("[ZvLocalSipServer][OnAuthorization] Client \"%s\" refused since its user agent is being deleted. "
               "Client should retry.",
               clientName.c_str());
      return -2;
    }
    switch (existing->registerState) {
      case LssUserAgent::REG_WAITING:
      case LssUserAgent::REG_ACCEPTED:
        // The last argument tells whether the registration is accepted already; a client that
        // joins during REG_WAITING starts with false.
        CreateClient(clientName, userName, agent, existing->registerState == LssUserAgent::REG_ACCEPTED);
        PostIssueSIPoraAuthorized(clientName);
        return 1;
      case LssUserAgent::REG_FAILED:
        // Only refused credentials turn later clients away. After another failure the client is
        // still admitted, with false, and no new REGISTER is started here.
        if (existing->rejected) {
          ZV_DEBUG("[ZvLocalSipServer][OnAuthorization] Client \"%s\" refused since user agent registration has "
                   "been rejected.",
                   clientName.c_str());
          return 0;
        }
        CreateClient(clientName, userName, agent, false);
        PostIssueSIPoraAuthorized(clientName);
        return 1;
      case LssUserAgent::REG_TERMINATED:
        ZV_DEBUG("[ZvLocalSipServer][OnAuthorization] Client \"%s\" refused since user agent registration has been "
                 "terminated. Client should retry.",
                 clientName.c_str());
        return -2;
    }
    ZV_ERROR("[ZvLocalSipServer][OnAuthorization] Internal error: unknown register state. Client \"%s\" refused.",
             clientName.c_str());
    return -1;
  }
  // The limit counts SIP users, not clients: with 3, a fourth user gets -1, while further clients
  // of the first three were handled above and never reach this test.
  int maxAgents = 3;
  GetConfigInt("LSS Max SIP User Agents", maxAgents);
  if (static_cast<int>(userAgentBag_.size()) >= maxAgents) {
    ZV_ERROR("[ZvLocalSipServer][OnAuthorization] Client \"%s\" refused since there are already too many (%d) user "
             "agents.",
             clientName.c_str(), static_cast<int>(userAgentBag_.size()));
    return -1;
  }
  // A first choice: the set-up on the server task may end on another port and then corrects the
  // record.
  int port = FindFreeUdpPort();
  if (port < 0) return -1;
  auto record = std::make_unique<LssUserAgent>(*this, userName);
  MakeUserUri(userName, record->uri);
  record->port = port;
  record->password = given;
  // A client named "desk1" gives "desk1=Sipora". The text is fixed by the first client, although
  // later clients of the user share the agent.
  record->agentText = clientName.empty() ? "sipora" : clientName + "=Sipora";
  // Counted from admission, so the time until the server task gets to the set-up is part of the
  // wait.
  record->registerDeadline = platform::TickCount64() + kRegisterWaitMs;
  ZV_DEBUG("[ZvLocalSipServer] New user agent for user name \"%s\" created on port %d, uri = %s.", userName.c_str(),
           port, record->uri.c_str());
  // The record must be in the bag before the message is posted: the set-up looks it up by user
  // name and gives up when it finds none.
  userAgentBag_[userName] = std::move(record);
  StatusRecorder::Instance().SetUserAgent(userName, port);
  PostUserAgentMessage(kSetUpUserAgentMessage, userName);
  ZV_TRACE5("[ZvLocalSipServer][OnAuthorization] Creating client.");
  CreateClient(clientName, userName, agent, false);
  PostIssueSIPoraAuthorized(clientName);
  return 1;
}

// Server task: the library agent is made, started and registered here, outside the hub's locks, except for the
// REGISTER itself, which only hands the work over and must be seen by the callbacks with the agent in place.
void ZvLocalSipServer::HandleSetUpUserAgentEventMessage(const std::string& userName) {
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleSetUpUserAgentEventMessage]");
  LssUserAgent* record = nullptr;
  std::string uri, password, agentText;
  int port = 0;
  {
    CriticalSectionLock guard(Locks(HubLock::UserAgents));
    record = FindUserAgent(userName);
    // A record that already has its library agent is left alone, so a repeated message does not
    // set up a second one. The fields are copied under the lock because the work below runs
    // without it.
    if (!record || record->sipUserAgent) return;
    uri = record->uri;
    password = record->password;
    agentText = record->agentText;
    port = record->port;
  }
  // The record stays: only this task deletes user agents.
  std::string registrarRealm, subscriptionRealm, registrar;
  GetConfigString("System Registrar Authentication Realm", registrarRealm);
  GetConfigString("LSS Subscription Authentication Realm", subscriptionRealm);
  GetConfigString("System Registrar URI", registrar);
  IZvSipUserAgent* agent = sip_.CreateSipUserAgent();
  bool started = false;
  if (agent) {
    agent->SetUserAgentString(agentText.c_str());
    agent->SetIncomingDialogCallback(OnIncomingSipDialogEstablished, nullptr);
    agent->SetNotifyCallback(OnSipNotify, nullptr);
    // The port is part of the identity, so the identity is set anew for each candidate. The result
    // replaces the planned port, and a value above 0 means that the agent has started.
    port = StartOnFreeUdpPort(sip_, *agent, port, [&](int candidate) {
      return agent->SetIdentity(uri.c_str(), password.c_str(), registrarRealm.c_str(), 0, candidate, 1, 0,
                                subscriptionRealm.c_str(), candidate, 0) == 0;
    });
    started = port > 0;
  }
  CriticalSectionLock guard(Locks(HubLock::UserAgents));
  // Stored even when the start failed, so that the record's destructor releases the agent. If none
  // was made, started is false and Register is not called.
  record->sipUserAgent = agent;
  if (started && record->port != port) {
    ZV_DEBUG("[ZvLocalSipServer] User agent for user name \"%s\" moved to port %d.", userName.c_str(), port);
    record->port = port;
    StatusRecorder::Instance().SetUserAgent(userName, port);
  }
  ZV_TRACE5("[ZvLocalSipServer][OnAuthorization] Sending registration.");
  // The record itself is the user data by which the callbacks find their way back. An agent that
  // did not start takes the same failure path with -1.
  int rc = started ? agent->Register(registrar.c_str(), OnSipRegistrationAccepted, OnSipRegistrationTerminated,
                                     OnSipRegistrationError, record, 0, 0, 0)
                   : -1;
  if (rc != 0) {
    ZV_ERROR("[ZvLocalSipServer][OnAuthorization] Failed to send SIP REGISTER.");
    // Replaces just REG_WAITING, so an outcome that a callback has already recorded is kept.
    if (record->registerState == LssUserAgent::REG_WAITING) record->registerState = LssUserAgent::REG_FAILED;
  }
}

// The registration callbacks run on the library's thread. Their user data is the record, which lives until
// after its library agent is shut down and released; it still counts only while it is the user's record.
void ZvLocalSipServer::OnSipRegistrationAccepted(IZvSipRegistration* registration) {
  ZV_INFO("[ZvLocalSipServer][OnSipRegistrationAccepted] User:\"%s\" Registrar:\"%s\".", Text(registration->GetUser()),
          Text(registration->GetRegistrar()));
  auto* record = static_cast<LssUserAgent*>(registration->GetUserData());
  if (!record) return;
  ZvLocalSipServer& server = record->server;
  CriticalSectionLock guard(server.Locks(HubLock::UserAgents));
  // Compares addresses, not just names: the same user name may meanwhile belong to a newer record.
  if (server.FindUserAgent(record->userName) != record) {
    ZV_ERROR("[OnSipRegistrationAccepted] LssUserAgent object not found for user name \"%s\".",
             record->userName.c_str());
  } else if (record->registerState != LssUserAgent::REG_WAITING) {
    ZV_ERROR("[OnSipRegistrationAccepted] LssUserAgent object's registerState is not REG_WAITING for user name "
             "\"%s\".",
             record->userName.c_str());
  } else {
    record->registerState = LssUserAgent::REG_ACCEPTED;
    // The reference is taken on the one change from REG_WAITING to REG_ACCEPTED, which matches the
    // single Release in the destructor.
    record->registration = registration->AddRef();
  }
}

void ZvLocalSipServer::OnSipRegistrationError(int status, IZvSipRegistration* registration, void*) {
  auto* record = static_cast<LssUserAgent*>(registration->GetUserData());
  ZV_ERROR("[ZvLocalSipServer][OnSipRegistrationError] User:\"%s\" Registrar:\"%s\" Error:%s.",
           Text(registration->GetUser()), Text(registration->GetRegistrar()),
           Text(record ? record->server.sip_.GetEnumStatusText(status) : nullptr));
  if (!record) return;
  ZvLocalSipServer& server = record->server;
  CriticalSectionLock guard(server.Locks(HubLock::UserAgents));
  // The first outcome counts: an error for a registration that was accepted, failed or terminated
  // before leaves the state as it is.
  if (server.FindUserAgent(record->userName) != record || record->registerState != LssUserAgent::REG_WAITING) return;
  record->registerState = LssUserAgent::REG_FAILED;
  // AdmitSipUser reads this later: true turns the user's next clients away with 0, false lets them
  // in despite the failure.
  record->rejected = status == ZVSIP_STATUS_CREDENTIALS_REFUSED;
  if (record->sipUserAgent) record->sipUserAgent->DropRegistration(nullptr, registration);
}

void ZvLocalSipServer::OnSipRegistrationTerminated(IZvSipRegistration* registration) {
  ZV_INFO("[ZvLocalSipServer][OnSipRegistrationTerminated] User:\"%s\" Registrar:\"%s\".",
          Text(registration->GetUser()), Text(registration->GetRegistrar()));
  auto* record = static_cast<LssUserAgent*>(registration->GetUserData());
  if (!record) return;
  ZvLocalSipServer& server = record->server;
  CriticalSectionLock guard(server.Locks(HubLock::UserAgents));
  // Reacts only to the loss of an accepted registration; an end reported after a failure
  // disconnects nobody.
  if (server.FindUserAgent(record->userName) != record || record->registerState != LssUserAgent::REG_ACCEPTED) return;
  record->registerState = LssUserAgent::REG_TERMINATED;
  if (record->sipUserAgent) record->sipUserAgent->DropRegistration(nullptr, registration);
  // The disconnecting is left to the posted message instead of being done here, on the library's
  // thread with the user agent lock held.
  server.PostUserAgentMessage(kDisconnectClientsMessage, record->userName);
}

void ZvLocalSipServer::HandleDisconnectClientsEventMessage(const std::string& userName) {
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleDisconnectClientsEventMessage]");
  // Without a running recovery task nothing is disconnected here, as the server is then shutting
  // down.
  if (RecoveryTask* recovery = recoveryTask_; !recovery || recovery->IsStopping()) {
    ZV_TRACE5("Aborted since the server is shutting down.");
    return;
  }
  // The user's clients share one registration, so its loss affects them all, whichever of them
  // created the agent.
  DisconnectClients([&](const LssClient& client) { return client.userName == userName; });
}
