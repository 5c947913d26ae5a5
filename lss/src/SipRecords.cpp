// The records that the hub's SIP paths share: waiting records and their clean-up, look-ups across the bags, and
// the ends of a leaving client's dialogs and subscriptions.
#include <atomic>
#include <string>

#include "common/ZvLoggerUtil.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/ZvSip.h"
#include "platform/base/base.h"

namespace {

constexpr int kCleanupSeconds = 5;

std::atomic<ZvLocalSipServer*> active{nullptr};

}  // namespace

ZvLocalSipServer* ZvLocalSipServer::Active() { return active.load(); }

void ZvLocalSipServer::SetActive(ZvLocalSipServer* server, ZvLocalSipServer* expected) {
  if (expected) {
    active.compare_exchange_strong(expected, server);
  } else {
    active = server;
  }
}

LssClient* ZvLocalSipServer::FindDisconnectedClient(const std::string& name) {
  return clients_.FindDisconnected(name);
}

LssUserAgent* ZvLocalSipServer::FindUserAgentOfClient(const std::string& clientName) {
  LssClient* client = FindClient(clientName.c_str());
  return client ? FindUserAgent(client->userName) : nullptr;
}

std::string ZvLocalSipServer::SubscribeKey(const std::string& userName, const std::string& remoteUri,
                                           const std::string& eventName) {
  return userName + "~" + remoteUri + "~" + eventName;
}

std::string ZvLocalSipServer::DialogKey(const std::string& clientName, const std::string& remoteUri,
                                        const std::string& session) {
  return session.empty() ? clientName + "~" + remoteUri : "~~" + session;
}

LssWaitingDialog* ZvLocalSipServer::FindWaitingDialog(const std::string& key) {
  auto it = waitingDialogBag_.find(key);
  return it == waitingDialogBag_.end() ? nullptr : it->second.get();
}

LssWaitingDialog* ZvLocalSipServer::FindWaitingDialogByToken(void* token) {
  if (!token) return nullptr;
  for (auto& [key, record] : waitingDialogBag_) {
    if (record->token == token) return record.get();
  }
  return nullptr;
}

void ZvLocalSipServer::DestroyWaitingDialog(const std::string& key) { waitingDialogBag_.erase(key); }

// Its token is unique for the process's life: the library may report on it after the record has gone.
LssWaitingDialog* ZvLocalSipServer::CreateWaitingDialog(const std::string& key) {
  static std::atomic<uintptr_t> tokens{0};
  auto record = std::make_unique<LssWaitingDialog>();
  record->key = key;
  record->token = reinterpret_cast<void*>(++tokens);
  record->deadline = platform::TickCount64() + DialogWaitMs();
  LssWaitingDialog* made = record.get();
  waitingDialogBag_[key] = std::move(record);
  return made;
}

void ZvLocalSipServer::ByeOnAllAgents(IZvSipDialog* dialog) {
  for (auto& [name, agent] : userAgentBag_) {
    if (agent->sipUserAgent) agent->sipUserAgent->TerminateDialog(dialog, 0, 0, 0);
  }
}

void ZvLocalSipServer::UnsubscribeOnAllAgents(IZvSipSubscription* subscription) {
  for (auto& [name, agent] : userAgentBag_) {
    if (agent->sipUserAgent) agent->sipUserAgent->SendSipUnsubscribe(subscription, 0, 0, 0);
  }
}

// The IPC server's sends take none of its locks that admission holds, so an answer may go under the hub's.
void ZvLocalSipServer::AnswerClient(const std::string& clientName, int status, int cseq) {
  CriticalSectionLock guard(Locks(HubLock::Clients));
  if (RelayAborted()) return;
  if (LssClient* client = FindClient(clientName.c_str())) Answer(client->userAgent, status, cseq);
}

void ZvLocalSipServer::RunSendHandler(LssTimerData& data, const char* tag, ILockable& lockSet, int retryMs,
                                      const SendWork& work) {
  CriticalSectionLock guard(lockSet);
  // During a stop the record stays with its timer until the server object goes.
  if (RelayAborted()) return;
  auto* request = data.As<LssSendSipRequest>();
  if (!request) return ReleaseTimer(data);
  // The work may hand the record over.
  std::string clientName = request->clientName;
  int cseq = request->clientCSeq;
  int answer = 0;
  LssClient* client = FindClient(clientName.c_str());
  LssUserAgent* agent = client ? FindUserAgent(client->userName) : nullptr;
  if (!client) {
    ZV_ERROR("[ZvLocalSipServer][%s] LssClient \"%s\" not found.", tag, clientName.c_str());
  } else if (!agent || !agent->sipUserAgent) {
    ZV_ERROR("[ZvLocalSipServer][%s] UserAgent \"%s\" not found.", tag, client->userName.c_str());
    answer = 404;
  } else {
    answer = work(*request, *client, *agent);
    if (answer == kRetry) return data.Retry(retryMs);
  }
  ReleaseTimer(data);
  if (answer) AnswerClient(clientName, answer, cseq);
}

// Under the lock set MessagesSubscribesClientsAgents. The records stay until the library reports each end.
void ZvLocalSipServer::EndDialogsOf(LssClient& client, LssUserAgent& agent) {
  IZvSipUserAgent* sip = agent.sipUserAgent;
  for (const std::string& callId : client.messageDialogs) {
    LssMessageDialog* dialog = messageDialogMgr_.FindByCallId(callId);
    if (dialog && sip) sip->TerminateDialog(dialog->dialog, 0, 0, 0);
  }
  for (const std::string& callId : client.subscribeDialogs) {
    LssSubscribeDialog* subscription = subscribeDialogMgr_.FindByCallId(callId);
    if (!subscription) continue;
    if (subscription->notifier) subscription->notifier->RemoveAgent(client.userAgent);
    if (subscription->RemoveSubscriber() <= 0 && sip) sip->SendSipUnsubscribe(subscription->subscription, 0, 0, 0);
  }
}

void ZvLocalSipServer::PostCleanupWaitingDialogs() {
  ZV_TRACE5("[ZvLocalSipServer][PostCleanupWaitingDialogs]");
  PostTimer(std::make_unique<LssTimerData>(LssTimerData::kCleanupWaitingDialogs), kCleanupSeconds * 1000);
}

// A finished record goes on the second pass after it finished, so that the handlers polling it see the outcome.
void ZvLocalSipServer::HandleCleanupWaitingDialogsTimer(LssTimerData& data) {
  CriticalSectionLock guard(Locks(HubLock::WaitingDialogs));
  int all = 0, marked = 0, destroyed = 0;
  for (auto it = waitingDialogBag_.begin(); it != waitingDialogBag_.end();) {
    ++all;
    LssWaitingDialog& record = *it->second;
    if (record.state == LssWaitingDialog::WAITING) {
      ++it;
    } else if (record.marked == 0) {
      record.marked = 1;
      ++marked;
      ++it;
    } else {
      ++destroyed;
      it = waitingDialogBag_.erase(it);
    }
  }
  if (destroyed > 0) {
    ZV_TRACE5("[ZvLocalSipServer][HandleCleanupWaitingDialogsTimer] Destroying %d waiting dialogs. (next: %d, "
              "remaining: %d)",
              destroyed, marked, all - destroyed - marked);
  }
  data.timer->OneShot(kCleanupSeconds, 0);
}
