// A client's SUBSCRIBE and UNSUBSCRIBE to an event of a remote SIP user. One SIP subscription serves every client
// of one SIP user; the remote party's NOTIFYs reach them through the subscription's own forking notifier.
#include <memory>
#include <string>

#include "common/ZvLoggerUtil.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/ZvSip.h"

namespace {

std::string Text(const char* text) { return text ? text : ""; }

}  // namespace

LssSendSipSubscribeData::~LssSendSipSubscribeData() {
  if (event) event->Release();
}

namespace {

template <class Record>
std::unique_ptr<Record> SubscribeRequest(const std::string& clientName, const std::string& remoteUri,
                                         const char* eventName, const char* user, const char* password, int cseq) {
  auto record = std::make_unique<Record>();
  record->clientName = clientName;
  record->remoteUri = remoteUri;
  record->event = ZvSipCreateSipEvent(Text(eventName).c_str());
  record->clientCSeq = cseq;
  record->authUser = Text(user);
  record->authPassword = Text(password);
  return record;
}

}  // namespace

void ZvLocalSipServer::PostSendSipSubscribe(const std::string& clientName, const std::string& remoteUser,
                                            const char* eventName, const char* user, const char* password,
                                            int cseq) {
  ZV_TRACE5("[ZvLocalSipServer][PostSendSipSubscribe] Client:\"%s\" RemoteUserName:\"%s\" Event:\"%s\" "
            "AuthenUserName:\"%s\".",
            clientName.c_str(), remoteUser.c_str(), Text(eventName).c_str(), Text(user).c_str());
  std::string remoteUri;
  MakeUserUri(remoteUser, remoteUri);
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSipSubscribe);
  data->object = SubscribeRequest<LssSendSipSubscribeData>(clientName, remoteUri, eventName, user, password, cseq);
  PostTimer(std::move(data), 0);
}

void ZvLocalSipServer::PostSendSipUnsubscribe(const std::string& clientName, const std::string& remoteUser,
                                              const char* eventName, const char* user, const char* password,
                                              int cseq) {
  ZV_TRACE5("[ZvLocalSipServer][PostSendSipUnsubscribe] Client:\"%s\" RemoteUserName:\"%s\" Event:\"%s\" "
            "AuthenUserName:\"%s\".",
            clientName.c_str(), remoteUser.c_str(), Text(eventName).c_str(), Text(user).c_str());
  std::string remoteUri;
  MakeUserUri(remoteUser, remoteUri);
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSipUnsubscribe);
  data->object =
      SubscribeRequest<LssSendSipUnsubscribeData>(clientName, remoteUri, eventName, user, password, cseq);
  PostTimer(std::move(data), 0);
}

void ZvLocalSipServer::HandleSendSipSubscribeTimer(LssTimerData& data) { ReleaseTimer(data); }

void ZvLocalSipServer::HandleSendSipUnsubscribeTimer(LssTimerData& data) { ReleaseTimer(data); }

int ZvLocalSipServer::OnOutgoingSipSubscriptionAuthenticating(IZvSipSubscription*, const char*, void*,
                                                              IZvSipString**, IZvSipString**) {
  return 1;
}

void ZvLocalSipServer::OnOutgoingSipSubscriptionAccepted(IZvSipSubscription*, void*) {}

void ZvLocalSipServer::OnSubscriptionTerminated(IZvSipSubscription*, void*) {}

void ZvLocalSipServer::OnOutgoingSipSubscribeError(int, void*, void*) {}
