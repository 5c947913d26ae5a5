// A client's MESSAGE to a remote SIP user: sent on the server task through the user's agent, inside a dialog
// that the hub opens towards that user on the first MESSAGE and keeps for the following ones. Every MESSAGE
// is answered: 200 when the remote party took it, 404 when the client has no SIP agent, 408 when the dialog
// or the MESSAGE failed or no outcome came in time.
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "common/ZvLoggerUtil.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/ZvSip.h"
#include "platform/base/base.h"

namespace {

constexpr int kRetryMs = 400;
constexpr int kCleanupSeconds = 5;

// The MESSAGE records held by the library: of two outcome callbacks for one record only the first takes it.
// Process-wide, so that a late callback never reads a record to find its server.
std::mutex heldLock;
std::set<void*> held;

void Hold(void* record) {
  std::lock_guard<std::mutex> guard(heldLock);
  held.insert(record);
}

bool Take(void* record) {
  std::lock_guard<std::mutex> guard(heldLock);
  return held.erase(record) == 1;
}

std::string WaitingKey(const std::string& clientName, const std::string& remoteUri) {
  return clientName + "~" + remoteUri;
}

}  // namespace

LssSendSipMessageData::~LssSendSipMessageData() {
  if (payload) payload->Release();
}

LssMessageDialog::~LssMessageDialog() {
  if (dialog) dialog->Release();
}

void ZvLocalSipServer::PostSendSipMessage(const std::string& clientName, const std::string& remoteUser,
                                          ISIPoraPayload* payload, int cseq) {
  int size = payload ? payload->GetSize() : 0;
  ZV_TRACE5("[ZvLocalSipServer][PostSendSipMessage] Client Name:\"%s\" Remote User:\"%s\" Session:\"(none)\", "
            "clientCSeq=%d, dataSize=%d.",
            clientName.c_str(), remoteUser.c_str(), cseq, size);
  auto record = std::make_unique<LssSendSipMessageData>(*this);
  record->clientName = clientName;
  MakeUserUri(remoteUser, record->remoteUri);
  record->clientCSeq = cseq;
  record->payload = ZvSipCreateSipPayload(size > 0 ? size : 1);
  if (record->payload && size > 0) {
    memcpy(record->payload->GetBody(), payload->GetData(), static_cast<size_t>(size));
  }
  if (record->payload) record->payload->SetSize(size);
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSipMessage);
  data->sendMessage = std::move(record);
  PostTimer(std::move(data), 0);
}

void ZvLocalSipServer::PostCleanupWaitingDialogs() {
  ZV_TRACE5("[ZvLocalSipServer][PostCleanupWaitingDialogs]");
  PostTimer(std::make_unique<LssTimerData>(LssTimerData::kCleanupWaitingDialogs), kCleanupSeconds * 1000);
}

// Under messageDialogLock_.
LssMessageDialog* ZvLocalSipServer::FindMessageDialog(const std::string& clientName, const std::string& remoteUri) {
  for (auto& [callId, dialog] : messageDialogs_) {
    if (dialog->clientName == clientName && dialog->remoteUri == remoteUri) return dialog.get();
  }
  return nullptr;
}

// Under messageDialogLock_, before the user's library agent goes.
void ZvLocalSipServer::RemoveMessageDialogsOf(const std::string& userName) {
  std::erase_if(messageDialogs_, [&](const auto& entry) { return entry.second->userName == userName; });
}

// Without the user-agent lock: the IPC server's lock comes before the hub's.
void ZvLocalSipServer::AnswerClient(const std::string& clientName, int status, int cseq) {
  CriticalSectionLock guard(clientLock_);
  if (RelayAborted()) return;
  if (LssClient* client = FindClient(clientName.c_str())) Answer(client->userAgent, status, cseq);
}

void ZvLocalSipServer::HandleSendSipMessageTimer(LssTimerData& data) {
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleSendSipMessageTimer]");
  int answer = 0;
  {
    CriticalSectionLock guard(lockSet4_);
    RecoveryTask* recovery = recoveryTask_;
    if (!recovery || recovery->IsStopping() || !data.sendMessage) {
      ZV_TRACE5("Aborted since the server is shutting down.");
      return;
    }
    LssSendSipMessageData& message = *data.sendMessage;
    LssClient* client = FindClient(message.clientName.c_str());
    LssUserAgent* agent = client ? FindUserAgent(client->userName) : nullptr;
    if (!client) {
      ZV_ERROR("[ZvLocalSipServer][HandleSendSipMessageTimer] LssClient \"%s\" not found.",
               message.clientName.c_str());
    } else if (!agent || !agent->sipUserAgent) {
      ZV_ERROR("[ZvLocalSipServer][HandleSendSipMessageTimer] UserAgent \"%s\" not found.", client->userName.c_str());
      answer = 404;
    } else {
      ZV_TRACE5("SendSipMessageTimer From: %s   To: %s   Session: (none)  clientCseq = %d  PayloadSize: %d",
                agent->uri.c_str(), message.remoteUri.c_str(), message.clientCSeq, 0);
      std::string key = WaitingKey(message.clientName, message.remoteUri);
      auto waiting = waitingDialogBag_.find(key);
      if (LssMessageDialog* dialog = FindMessageDialog(message.clientName, message.remoteUri)) {
        ZV_TRACE5("[ZvLocalSipServer][HandleSendSipMessageTimer] Message dialog found (%s).", dialog->callId.c_str());
        LssSendSipMessageData* handed = data.sendMessage.release();
        Hold(handed);
        int rc = agent->sipUserAgent->SendDialogMessage(dialog->dialog, handed->payload, handed,
                                                        OnOutgoingSipMessageError, OnOutgoingSipMessageSuccess);
        if (rc != 0 && Take(handed)) {
          ZV_ERROR("[ZvLocalSipServer][HandleSendSipMessageTimer] SendDialogMessage() failed. Error: %s.",
                   ZvSipGetEnumStatusText(rc));
          data.sendMessage.reset(handed);
          answer = 408;
        }
      } else if (waiting != waitingDialogBag_.end() && waiting->second->state == LssWaitingDialog::WAITING &&
                 platform::TickCount64() < waiting->second->deadline) {
        ZV_TRACE5("[ZvLocalSipServer][HandleSendSipMessageTimer] Waiting dialog found: WAITING. Retry later...");
        data.timer->OneShot(0, kRetryMs * 1000);
        return;
      } else if (waiting != waitingDialogBag_.end()) {
        if (waiting->second->state == LssWaitingDialog::WAITING) {
          // The library owes its outcome still: the record stays for it, out of the way of new requests.
          ZV_ERROR("[ZvLocalSipServer][HandleSendSipMessageTimer] No dialog to %s within %d ms.",
                   message.remoteUri.c_str(), kDialogWaitMs);
          waiting->second->state = LssWaitingDialog::FAILED;
          RetireWaitingDialog(waiting->second.get());
        } else {
          ZV_TRACE5("[ZvLocalSipServer][HandleSendSipMessageTimer] Waiting dialog found. Failed.");
        }
        answer = 408;
      } else {
        ZV_TRACE5("[ZvLocalSipServer][HandleSendSipMessageTimer] Creating waiting dialog.");
        auto record = std::make_unique<LssWaitingDialog>(*this, message.clientName, message.remoteUri);
        record->deadline = platform::TickCount64() + kDialogWaitMs;
        record->withLibrary = true;
        LssWaitingDialog* opening = record.get();
        waitingDialogBag_[key] = std::move(record);
        int rc = agent->sipUserAgent->EstablishDialog(message.remoteUri.c_str(), OnOutgoingSipDialogEstablished,
                                                      OnOutgoingSipDialogTerminated, 0, opening, 0,
                                                      OnOutgoingSipDialogError, 0);
        if (rc == 0) {
          data.timer->OneShot(0, kRetryMs * 1000);
          return;
        }
        ZV_ERROR("[ZvLocalSipServer][HandleSendSipMessageTimer] EstablishDialog() failed. Error: %s.",
                 ZvSipGetEnumStatusText(rc));
        opening->withLibrary = false;
        opening->state = LssWaitingDialog::FAILED;
        answer = 408;
      }
    }
  }
  int cseq = data.sendMessage ? data.sendMessage->clientCSeq : 0;
  std::string clientName = data.sendMessage ? data.sendMessage->clientName : "";
  ReleaseTimer(data);
  if (answer) AnswerClient(clientName, answer, cseq);
}

// Finished waiting records go on the second pass after they finished, so that polling handlers see the
// outcome; those the library still holds stay until its callback.
void ZvLocalSipServer::HandleCleanupWaitingDialogsTimer(LssTimerData& data) {
  CriticalSectionLock guard(waitingDialogLock_);
  int all = 0, marked = 0, destroyed = 0;
  for (auto it = waitingDialogBag_.begin(); it != waitingDialogBag_.end();) {
    ++all;
    LssWaitingDialog& record = *it->second;
    if (record.state == LssWaitingDialog::WAITING || record.withLibrary) {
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

// The waiting record is the dialog's user data for the dialog's whole life: the library holds it until the
// dialog is refused or has ended.
void ZvLocalSipServer::OnOutgoingSipDialogEstablished(IZvSipDialog* dialog, void* userData) {
  auto* waiting = static_cast<LssWaitingDialog*>(userData);
  if (!waiting) return;
  ZvLocalSipServer& server = waiting->server;
  CriticalSectionLock guard(server.lockSet4_);
  LssClient* client = server.FindClient(waiting->clientName.c_str());
  LssUserAgent* agent = client ? server.FindUserAgent(client->userName) : nullptr;
  if (!client || !agent || !agent->sipUserAgent) {
    ZV_WARN("[ZvLocalSipServer][OnOutgoingSipDialogEstablished] Client '%s' not found.", waiting->clientName.c_str());
    waiting->state = LssWaitingDialog::FAILED;
    server.RetireWaitingDialog(waiting);
    if (agent && agent->sipUserAgent) agent->sipUserAgent->TerminateDialog(dialog, 0, 0, 0);
    return;
  }
  waiting->state = LssWaitingDialog::ESTABLISHED;
  auto record = std::make_unique<LssMessageDialog>();
  record->callId = dialog->GetCallId() ? dialog->GetCallId() : "";
  record->clientName = client->clientName;
  record->userName = agent->userName;
  record->remoteUri = waiting->remoteUri;
  record->dialog = dialog->AddRef();
  server.messageDialogs_[record->callId] = std::move(record);
}

void ZvLocalSipServer::OnOutgoingSipDialogTerminated(IZvSipDialog* dialog, void* userData) {
  auto* waiting = static_cast<LssWaitingDialog*>(userData);
  if (!waiting) return;
  ZvLocalSipServer& server = waiting->server;
  CriticalSectionLock guard(server.lockSet4_);
  std::string callId = dialog->GetCallId() ? dialog->GetCallId() : "";
  if (server.messageDialogs_.erase(callId) == 0) {
    ZV_ERROR("[ZvLocalSipServer][OnOutgoingSipDialogTerminated] Message dialog not found (%s).", callId.c_str());
  }
  // The next MESSAGE to that user opens a new dialog.
  std::erase_if(server.waitingDialogBag_, [&](const auto& entry) { return entry.second.get() == waiting; });
}

void ZvLocalSipServer::OnOutgoingSipDialogError(int, void*, void* userData) {
  auto* waiting = static_cast<LssWaitingDialog*>(userData);
  if (!waiting) return;
  CriticalSectionLock guard(waiting->server.lockSet4_);
  waiting->withLibrary = false;
  if (waiting->state == LssWaitingDialog::WAITING) waiting->state = LssWaitingDialog::FAILED;
}

// Moves a finished record out of the way of new requests; it stays in the bag for its owner. Under lockSet4_.
void ZvLocalSipServer::RetireWaitingDialog(LssWaitingDialog* waiting) {
  for (auto it = waitingDialogBag_.begin(); it != waitingDialogBag_.end(); ++it) {
    if (it->second.get() != waiting || it->first.find("~retired~") != std::string::npos) continue;
    std::string key = it->first + "~retired~" + std::to_string(reinterpret_cast<uintptr_t>(waiting));
    auto record = std::move(it->second);
    waitingDialogBag_.erase(it);
    waitingDialogBag_[key] = std::move(record);
    return;
  }
}

void ZvLocalSipServer::OnOutgoingSipMessageSuccess(int, void* userData, void*) {
  if (!Take(userData)) {
    ZV_ERROR("[ZvLocalSipServer][OnOutgoingSipMessageSuccess] Bad user data (duplicated event?) (0x%8lX)",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(userData)));
    return;
  }
  std::unique_ptr<LssSendSipMessageData> record(static_cast<LssSendSipMessageData*>(userData));
  record->server.AnswerClient(record->clientName, 200, record->clientCSeq);
}

void ZvLocalSipServer::OnOutgoingSipMessageError(int status, void*, void* userData) {
  if (!Take(userData)) {
    ZV_ERROR("[ZvLocalSipServer][OnOutgoingSipMessageError] Bad user data (duplicated event?) (0x%8lX)",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(userData)));
    return;
  }
  std::unique_ptr<LssSendSipMessageData> record(static_cast<LssSendSipMessageData*>(userData));
  ZV_DEBUG("[ZvLocalSipServer][OnOutgoingSipMessageError] MESSAGE of \"%s\" to %s failed: %s.",
           record->clientName.c_str(), record->remoteUri.c_str(), ZvSipGetEnumStatusText(status));
  record->server.AnswerClient(record->clientName, 408, record->clientCSeq);
}
