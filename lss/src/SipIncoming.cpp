// SIP traffic towards the hub's clients: dialogs that remote parties open with a local SIP user, whose MESSAGEs
// are forked to every client of that user until one answers and takes the dialog over; MESSAGEs in a client's own
// dialog; and NOTIFYs on the subscriptions the clients share.
#include <cstring>
#include <memory>
#include <string>

#include "common/ZvLoggerUtil.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/ZvSip.h"

namespace {

std::string Text(const char* text) { return text ? text : ""; }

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

void ZvLocalSipServer::PostSendSIPoraMessage(const char* callId, const char* body, int size) {
  ZV_TRACE5("[ZvLocalSipServer][PostSendSIPoraMessage] Call-ID:\"%s\".", Text(callId).c_str());
  auto record = std::make_unique<LssSendSIPoraMessageData>();
  record->callId = Text(callId);
  record->payload = PayloadOf(body, size);
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSIPoraMessage);
  data->object = std::move(record);
  PostTimer(std::move(data), 0);
}

void ZvLocalSipServer::PostSendSIPoraNotify(const char* callId, const char* eventName, const char* body, int size) {
  ZV_TRACE5("[ZvLocalSipServer][PostSendSIPoraNotify] Event:\"%s\" Call-ID:\"%s\".", Text(eventName).c_str(),
            Text(callId).c_str());
  auto record = std::make_unique<LssSendSIPoraNotifyData>();
  record->callId = Text(callId);
  record->payload = PayloadOf(body, size);
  record->event = CreateSIPoraEvent(Text(eventName).c_str());
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSIPoraNotify);
  data->object = std::move(record);
  PostTimer(std::move(data), 0);
}

void ZvLocalSipServer::HandleSendSIPoraMessageTimer(LssTimerData& data) { ReleaseTimer(data); }

void ZvLocalSipServer::HandleSendSIPoraNotifyTimer(LssTimerData& data) { ReleaseTimer(data); }

void ZvLocalSipServer::OnIncomingSipDialogEstablished(IZvSipDialog*, void*) {}

void ZvLocalSipServer::OnIncomingSipDialogTerminated(IZvSipDialog*, void*) {}

void ZvLocalSipServer::OnIncomingSipMessage(IZvSipDialog*, IZvSipMessage*, void*) {}

void ZvLocalSipServer::OnSipMessage(IZvSipDialog*, IZvSipMessage*, void*) {}

void ZvLocalSipServer::OnSipNotify(IZvSipSubscription*, IZvSipMessage*, void*) {}

void ZvLocalSipServer::OnTimeOut(ISIPoraUserAgent*, ISIPoraUserAgent*, int cseq, int) {
  ZV_DEBUG("[ZvLocalSipServer][OnTimeOut] cseq %d.", cseq);
}

void ZvLocalSipServer::OnResponse(ISIPoraUserAgent*, ISIPoraUserAgent*, int cseq, int status, ISIPoraPayload*, int) {
  ZV_DEBUG("[ZvLocalSipServer][OnResponse] cseq %d status %d.", cseq, status);
}
