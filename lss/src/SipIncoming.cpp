// SIP traffic towards the hub's clients: dialogs that remote parties open with a local SIP user, whose MESSAGEs
// are forked to every client of that user until one answers and takes the dialog over; MESSAGEs in a client's own
// dialog; and NOTIFYs on the subscriptions the clients share.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/ZvLoggerUtil.h"
#include "lss/src/Texts.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/ZvSip.h"

namespace {


std::string LocalUserOf(IZvSipDialog* dialog) { return UserPartOf(Text(dialog->GetLocalUri())); }


ISIPoraPayload* PayloadOf(const char* body, int size) {
  ISIPoraPayload* payload = CreateSIPoraPayload(size > 0 ? size : 1);
  if (payload && body && size > 0) payload->SetData(body, size);
  return payload;
}

}  // namespace

LssIncomingDialog::LssIncomingDialog(IZvSipDialog* libraryDialog)
    : callId(Text(libraryDialog->GetCallId())), dialog(libraryDialog->AddRef()), remoteAgent(CreateSIPoraUserAgent()) {
  if (remoteAgent) remoteAgent->SetName(UserPartOf(Text(libraryDialog->GetRemoteUri())).c_str());
}

LssIncomingDialog::~LssIncomingDialog() {
  if (dialog) dialog->Release();
  if (remoteAgent) remoteAgent->Release();
}

LssSendSIPoraMessageData::~LssSendSIPoraMessageData() {
  if (payload) payload->Release();
}

LssSendSIPoraNotifyData::~LssSendSIPoraNotifyData() {
  if (event) event->Release();
}

LssIncomingDialog* ZvLocalSipServer::FindIncomingDialog(const std::string& callId) {
  auto it = incomingDialogBag_.find(callId);
  return it == incomingDialogBag_.end() ? nullptr : it->second.get();
}

LssIncomingDialog* ZvLocalSipServer::CreateIncomingDialog(IZvSipDialog* dialog) {
  auto record = std::make_unique<LssIncomingDialog>(dialog);
  LssIncomingDialog* made = record.get();
  incomingDialogBag_[made->callId] = std::move(record);
  return made;
}

void ZvLocalSipServer::DestroyIncomingDialog(const std::string& callId) { incomingDialogBag_.erase(callId); }

// The copies draw from the remote user's one sequence, as do the MESSAGEs of the dialogs the clients hold: a
// lone dialog's copies count 1, 2 and so on. Under the incoming-dialog lock.
int ZvLocalSipServer::NextForkCSeq(LssIncomingDialog& incoming) {
  incoming.counter = remoteCSeqs_.Next(NameOf(incoming.remoteAgent));
  return incoming.counter;
}

void ZvLocalSipServer::PostSendSIPoraMessage(const char* callId, const char* body, int size) {
  ZV_TRACE5("[ZvLocalSipServer][PostSendSIPoraMessage] Call-ID:\"%s\".", Text(callId));
  auto record = std::make_unique<LssSendSIPoraMessageData>();
  record->callId = Text(callId);
  record->payload = PayloadOf(body, size);
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSIPoraMessage);
  data->object = std::move(record);
  PostTimer(std::move(data), 0);
}

void ZvLocalSipServer::PostSendSIPoraNotify(const char* callId, const char* eventName, const char* body, int size) {
  ZV_TRACE5("[ZvLocalSipServer][PostSendSIPoraNotify] Event:\"%s\" Call-ID:\"%s\".", Text(eventName),
            Text(callId));
  auto record = std::make_unique<LssSendSIPoraNotifyData>();
  record->callId = Text(callId);
  record->payload = PayloadOf(body, size);
  record->event = CreateSIPoraEvent(Text(eventName));
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSIPoraNotify);
  data->object = std::move(record);
  PostTimer(std::move(data), 0);
}

void ZvLocalSipServer::HandleSendSIPoraMessageTimer(LssTimerData& data) {
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleSendSIPoraMessageTimer]");
  CriticalSectionLock guard(Locks(LockSet::MessagesClients));
  // The record stays in the timer set until the server object goes.
  if (RelayAborted()) return;
  auto* record = data.As<LssSendSIPoraMessageData>();
  LssMessageDialog* dialog = record ? messageDialogMgr_.FindByCallId(record->callId) : nullptr;
  if (record && !dialog) {
    ZV_WARN("[ZvLocalSipServer][HandleSendSIPoraMessageTimer] Dialog not found for ID '%s'.", record->callId.c_str());
  } else if (dialog) {
    LssClient* client = FindClient(dialog->clientName.c_str());
    IExSIPoraServer* ipc = siporaServer_;
    if (!client) {
      ZV_WARN("cClient '%s' not found. Call-Id: %s", dialog->clientName.c_str(), record->callId.c_str());
    } else if (ipc) {
      int cseq = dialog->cseq = remoteCSeqs_.Next(NameOf(dialog->remoteAgent));
      if (dialog->session.empty()) {
        ipc->SendSIPoraMessage(client->userAgent, record->payload, &cseq, dialog->remoteAgent);
      } else {
        ipc->SendExSIPoraMessage(dialog->session.c_str(), client->userAgent, record->payload, &cseq,
                                 dialog->remoteAgent);
      }
    }
  }
  ReleaseTimer(data);
}

// Relayed even while a stop is under way; a NOTIFY that no longer fits its subscription is dropped quietly.
void ZvLocalSipServer::HandleSendSIPoraNotifyTimer(LssTimerData& data) {
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleSendSIPoraNotifyTimer]");
  CriticalSectionLock guard(Locks(LockSet::SubscribesAgents));
  auto* record = data.As<LssSendSIPoraNotifyData>();
  LssSubscribeDialog* dialog = record ? subscribeDialogMgr_.FindByCallId(record->callId) : nullptr;
  if (dialog && record->event) {
    IZvSipEvent* event = sip_.CreateSipEvent(Text(record->event->GetName()));
    if (event && dialog->event && event->Matches(dialog->event) && FindUserAgent(dialog->userName) &&
        dialog->notifier) {
      dialog->notifier->Notify(dialog->remoteAgent, record->event, record->payload, dialog->cseq);
      ++dialog->cseq;
    }
    if (event) event->Release();
  }
  ReleaseTimer(data);
}

// The hub's own outgoing dialogs carry user data; only a remote party's dialog becomes an incoming one.
void ZvLocalSipServer::OnIncomingSipDialogEstablished(IZvSipDialog* dialog, void*) {
  ZvLocalSipServer* server = Active();
  if (!server || !dialog) return;
  if (dialog->GetUserData()) {
    ZV_TRACE5("Not an incoming dialog.");
    return;
  }
  CriticalSectionLock guard(server->Locks(LockSet::IncomingAgents));
  std::string user = LocalUserOf(dialog);
  LssUserAgent* agent = server->FindUserAgent(user);
  if (!agent || !agent->sipUserAgent) {
    ZV_ERROR("[ZvLocalSipServer][OnIncomingSipDialogEstablished] Cannot find user agent for user \"%s\".",
             user.c_str());
    server->ByeOnAllAgents(dialog);
    return;
  }
  agent->sipUserAgent->SetDialogTerminatedCallback(OnIncomingSipDialogTerminated, dialog);
  agent->sipUserAgent->SetDialogMessageCallback(OnIncomingSipMessage, dialog);
  server->CreateIncomingDialog(dialog);
}

void ZvLocalSipServer::OnIncomingSipDialogTerminated(IZvSipDialog* dialog, void*) {
  ZvLocalSipServer* server = Active();
  if (!server || !dialog) return;
  std::string callId = Text(dialog->GetCallId());
  ZV_TRACE5("[ZvLocalSipServer][OnIncomingSipDialogTerminated] User:\"%s\" Remote User:\"%s\" Call-ID:\"%s\".",
            Text(dialog->GetLocalUri()), Text(dialog->GetRemoteUri()), callId.c_str());
  CriticalSectionLock guard(server->Locks(HubLock::IncomingDialogs));
  server->DestroyIncomingDialog(callId);
}

// Every client of the dialog's user gets its own copy with its own CSeq, tracked against that client's agent:
// only the addressed client's answer to its copy counts. During a stop the copies are tracked but not sent, so
// they time out.
void ZvLocalSipServer::OnIncomingSipMessage(IZvSipDialog* dialog, IZvSipMessage* message, void*) {
  ZvLocalSipServer* server = Active();
  if (!server || !dialog || !message) return;
  CriticalSectionLock guard(server->Locks(LockSet::IncomingClients));
  std::string callId = Text(dialog->GetCallId());
  LssIncomingDialog* incoming = server->FindIncomingDialog(callId);
  if (!incoming) {
    ZV_ERROR("[ZvLocalSipServer::OnIncomingSipMessage()] Incoming dialog cannot be found for call id \"%s\".",
             callId.c_str());
    return;
  }
  // A client whose log-in the registrar has not confirmed yet is nobody's recipient.
  std::string user = LocalUserOf(dialog);
  std::vector<ISIPoraUserAgent*> recipients;
  server->clients_.ForEachActive([&](const LssClient& client) {
    if (client.userName == user && client.authorized) recipients.push_back(CreateCopySIPoraUserAgent(client.userAgent));
  });
  ISIPoraResponseTracker* tracker = server->responseTracker_;
  IExSIPoraServer* ipc = server->siporaServer_;
  RecoveryTask* recovery = server->recoveryTask_;
  bool stopping = !recovery || recovery->IsStopping();
  int tag = 0;
  do {
    tag = server->nextForkTag_ = server->nextForkTag_ < 0x7fffffff ? server->nextForkTag_ + 1 : 1;
  } while (server->forks_.count(tag));
  auto fork = std::make_unique<ForkedMessageData>(callId);
  for (ISIPoraUserAgent* to : recipients) {
    if (!to) continue;
    ISIPoraPayload* payload = PayloadOf(message->GetBodyBytes(), message->GetBodySize());
    int cseq = server->NextForkCSeq(*incoming);
    // Tracked before it is sent: the client may answer before the send returns, and the tracker passes over an
    // answer to a copy it does not know yet. Without a tracker no answer or time-out would ever end the fork.
    if (tracker) {
      fork->AddPending();
      tracker->Track(to, incoming->remoteAgent, cseq, tag, server->ForkAnswerMs());
    }
    if (!stopping && ipc && payload) ipc->SendSIPoraMessage(to, payload, &cseq, incoming->remoteAgent);
    if (payload) payload->Release();
    to->Release();
  }
  // Without a client of the user the dialog stays, for a later MESSAGE to whoever has logged in by then.
  if (fork->pending > 0) server->forks_[tag] = std::move(fork);
}

void ZvLocalSipServer::OnSipMessage(IZvSipDialog* dialog, IZvSipMessage* message, void*) {
  ZvLocalSipServer* server = Active();
  if (!server || !dialog || !message) return;
  std::string callId = Text(dialog->GetCallId());
  ZV_TRACE5("[ZvLocalSipServer][OnSipMessage] User:\"%s\" Remote User:\"%s\" Call-ID:\"%s\".",
            Text(dialog->GetLocalUri()), Text(dialog->GetRemoteUri()), callId.c_str());
  server->PostSendSIPoraMessage(callId.c_str(), message->GetBodyBytes(), message->GetBodySize());
}

void ZvLocalSipServer::OnSipNotify(IZvSipSubscription* subscription, IZvSipMessage* message, void*) {
  ZvLocalSipServer* server = Active();
  if (!server || !subscription || !message) return;
  std::string callId = Text(subscription->GetCallId());
  IZvSipEvent* event = subscription->GetEvent();
  std::string eventName = Text(event ? event->GetName() : nullptr);
  ZV_TRACE5("[ZvLocalSipServer][OnSipNotify] User:\"%s\" Remote User:\"%s\" Event:\"%s\" Call-ID:\"%s\".",
            Text(subscription->GetLocalUri()), Text(subscription->GetRemoteUri()),
            eventName.c_str(), callId.c_str());
  server->PostSendSIPoraNotify(callId.c_str(), eventName.c_str(), message->GetBodyBytes(), message->GetBodySize());
}

void ZvLocalSipServer::OnTimeOut(ISIPoraUserAgent*, ISIPoraUserAgent*, int, int tag) {
  ZV_ENTER_EXIT(5, "[ISIPoraResponseTracker::OnTimeOut]");
  CriticalSectionLock guard(Locks(LockSet::IncomingAgents));
  auto it = forks_.find(tag);
  if (it == forks_.end()) {
    ZV_ERROR("[ISIPoraResponseTracker::OnTimeOut] forkedMessageData is NULL.");
    return;
  }
  if (it->second->RemovePending() > 0) return;
  std::string callId = it->second->GetCallId();
  forks_.erase(it);
  // The last copy went unanswered: nobody has taken the dialog, so it ends.
  LssIncomingDialog* incoming = FindIncomingDialog(callId);
  if (!incoming) return;
  ZV_TRACE5("Disposing LssIncomingDialog : %s.", callId.c_str());
  std::string user = LocalUserOf(incoming->dialog);
  LssUserAgent* agent = FindUserAgent(user);
  if (agent && agent->sipUserAgent) {
    ZV_TRACE5("[TerminateDialog] with callId = %s", Text(incoming->dialog->GetCallId()));
    agent->sipUserAgent->TerminateDialog(incoming->dialog, 0, 0, 0);
  } else {
    ZV_ERROR("[ISIPoraResponseTracker::OnTimeOut] Cannot find user agent for user name \"%s\".", user.c_str());
  }
  DestroyIncomingDialog(callId);
}

// Any answer of the addressed client takes the dialog over, whatever its status; nothing goes to the SIP side.
void ZvLocalSipServer::OnResponse(ISIPoraUserAgent* a, ISIPoraUserAgent*, int, int, ISIPoraPayload*, int tag) {
  ZV_ENTER_EXIT(5, "[ISIPoraResponseTracker::OnResponse]");
  CriticalSectionLock guard(Locks(LockSet::IncomingMessagesClientsAgents));
  auto it = forks_.find(tag);
  if (it == forks_.end()) {
    ZV_ERROR("[ISIPoraResponseTracker::OnResponse] forkedMessageData is NULL.");
    return;
  }
  const std::string& callId = it->second->GetCallId();
  LssIncomingDialog* incoming = FindIncomingDialog(callId);
  LssClient* client = incoming ? FindClient(NameOf(a)) : nullptr;
  LssUserAgent* agent = nullptr;
  if (!incoming) {
    ZV_ERROR("[ISIPoraResponseTracker::OnResponse] Cannot find incoming dialog for call id \"%s\".", callId.c_str());
  } else if (!client) {
    ZV_ERROR("[ISIPoraResponseTracker::OnResponse] Cannot find client for responder \"%s\".", NameOf(a));
  } else if (!client->authorized || client->userName != LocalUserOf(incoming->dialog)) {
    // A client of another SIP user (say, one that took the addressed client's name since) never takes it.
    ZV_WARN("[ISIPoraResponseTracker::OnResponse] Client \"%s\" of user \"%s\" may not take a dialog of user "
            "\"%s\".",
            client->clientName.c_str(), client->userName.c_str(), LocalUserOf(incoming->dialog).c_str());
  } else if (!(agent = FindUserAgent(client->userName)) || !agent->sipUserAgent) {
    ZV_ERROR("[ISIPoraResponseTracker::OnResponse] Cannot find user agent for user name \"%s\".",
             client->userName.c_str());
  } else {
    IZvSipDialog* dialog = incoming->dialog;
    if (LssMessageDialog* taken = messageDialogMgr_.Create(dialog, client->clientName, agent->userName, "")) {
      agent->sipUserAgent->SetDialogMessageCallback(OnSipMessage, dialog);
      agent->sipUserAgent->SetDialogTerminatedCallback(OnOutgoingSipDialogTerminated, dialog);
      client->messageDialogs.insert(taken->callId);
    }
    DestroyIncomingDialog(callId);
  }
  if (it->second->RemovePending() <= 0) forks_.erase(it);
}

size_t ZvLocalSipServer::IncomingDialogCount() {
  CriticalSectionLock guard(Locks(HubLock::IncomingDialogs));
  return incomingDialogBag_.size();
}

size_t ZvLocalSipServer::ForkCount() {
  CriticalSectionLock guard(Locks(HubLock::IncomingDialogs));
  return forks_.size();
}
