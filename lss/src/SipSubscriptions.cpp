// A client's SUBSCRIBE and UNSUBSCRIBE to an event of a remote SIP user. One SIP subscription serves every client
// of one SIP user; the remote party's NOTIFYs reach them through the subscription's own forking notifier.
#include <memory>
#include <string>
#include <vector>

#include "common/ZvLoggerUtil.h"
#include "lss/src/Texts.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/ZvSip.h"

namespace {

// Both send handlers pass this to RunSendHandler, which is how often a client whose answer is
// still open is looked at again.
constexpr int kRetryMs = 500;
// Room for two short lines with the event name in one of them, and for the terminating zero that
// is counted into the length.
constexpr int kStatePayloadCapacity = 4096;


// A request whose event could not be created is looked up and keyed under the empty name.
std::string EventNameOf(LssSendSipSubscribeData& request) {
  return request.event ? Text(request.event->GetName()) : "";
}

}  // namespace

// The record owns the reference that SubscribeRequest got from CreateSipEvent, so it has to keep
// the event until the send handler is through with it.
LssSendSipSubscribeData::~LssSendSipSubscribeData() {
  if (event) event->Release();
}

namespace {

// Fills the fields that both kinds of request share. Null texts become empty ones through Text,
// because a std::string must not be built from null.
template <class Record>
std::unique_ptr<Record> SubscribeRequest(ISipLibrary& sip, const std::string& clientName, const std::string& remoteUri,
                                         const char* eventName, const char* user, const char* password, int cseq) {
  auto record = std::make_unique<Record>();
  record->clientName = clientName;
  record->remoteUri = remoteUri;
  record->event = sip.CreateSipEvent(Text(eventName));
  record->clientCSeq = cseq;
  record->authUser = Text(user);
  record->authPassword = Text(password);
  return record;
}

}  // namespace

// Nothing is sent here. The request is queued with no delay, and HandleSendSipSubscribeTimer does
// the work and finds the answer for the client.
void ZvLocalSipServer::PostSendSipSubscribe(const std::string& clientName, const std::string& remoteUser,
                                            const char* eventName, const char* user, const char* password,
                                            int cseq) {
  ZV_TRACE5("[ZvLocalSipServer][PostSendSipSubscribe] Client:\"%s\" RemoteUserName:\"%s\" Event:\"%s\" "
            "AuthenUserName:\"%s\".",
            clientName.c_str(), remoteUser.c_str(), Text(eventName), Text(user));
  std::string remoteUri;
  MakeUserUri(remoteUser, remoteUri);
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSipSubscribe);
  // The queued data owns the record from here on. JoinWaitingSubscribers also finds the request
  // through this object while it is queued.
  data->object = SubscribeRequest<LssSendSipSubscribeData>(sip_, clientName, remoteUri, eventName, user, password, cseq);
  PostTimer(std::move(data), 0);
}

// Queued like the SUBSCRIBE, so HandleSendSipUnsubscribeTimer can keep polling while the
// subscription it should end is still being opened.
void ZvLocalSipServer::PostSendSipUnsubscribe(const std::string& clientName, const std::string& remoteUser,
                                              const char* eventName, const char* user, const char* password,
                                              int cseq) {
  ZV_TRACE5("[ZvLocalSipServer][PostSendSipUnsubscribe] Client:\"%s\" RemoteUserName:\"%s\" Event:\"%s\" "
            "AuthenUserName:\"%s\".",
            clientName.c_str(), remoteUser.c_str(), Text(eventName), Text(user));
  std::string remoteUri;
  MakeUserUri(remoteUser, remoteUri);
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSendSipUnsubscribe);
  data->object =
      SubscribeRequest<LssSendSipUnsubscribeData>(sip_, clientName, remoteUri, eventName, user, password, cseq);
  PostTimer(std::move(data), 0);
}

// Under the lock set WaitingSubscribesClientsAgents: the client joins its user's subscription and gets its NOTIFYs through its notifier.
void ZvLocalSipServer::JoinSubscription(LssClient& client, LssSubscribeDialog& subscription) {
  // The set of Call-IDs keeps the count at one per client. Example: A's SUBSCRIBE is accepted,
  // JoinWaitingSubscribers joins A and the count is 1; A's next poll finds the subscription and
  // joins again, the insert fails and the count stays 1. Without this test the last UNSUBSCRIBE
  // would leave the count above zero and the remote party would never be told.
  if (!client.subscribeDialogs.insert(subscription.callId).second) return;
  if (ISIPoraForkingNotifier* notifier = subscription.notifier) {
    notifier->AddAgent(client.userAgent);
    // This event is only needed for the call: the reference made here is given back right after
    // it.
    if (ISIPoraEvent* event = CreateSIPoraEvent(subscription.EventName().c_str())) {
      notifier->Subscribe(client.userAgent, event);
      event->Release();
    }
  }
  // Counted even when there is no notifier, because HandleSendSipUnsubscribeTimer takes one off
  // for each client that holds the Call-ID.
  subscription.AddSubscriber();
}

// Under the lock set WaitingSubscribesClientsAgents, which the send handlers hold while they use or release their records: every client whose
// SUBSCRIBE of the subscription's key is still queued joins it now.
void ZvLocalSipServer::JoinWaitingSubscribers(LssSubscribeDialog& subscription) {
  std::string eventName = subscription.EventName();
  // The names are copied out first and the clients joined afterwards, so nothing but reading
  // happens while the timer set is being walked.
  std::vector<std::string> waiting;
  timerSet_.ForEach([&](LssTimerData& data) {
    auto* request = data.id == LssTimerData::kSendSipSubscribe ? data.As<LssSendSipSubscribeData>() : nullptr;
    // The request names its client but not the client's SIP user, so two parts of the key are
    // compared here and the user is compared below.
    if (request && request->event && request->remoteUri == subscription.remoteUri &&
        Text(request->event->GetName()) == eventName) {
      waiting.push_back(request->clientName);
    }
  });
  for (const std::string& name : waiting) {
    LssClient* client = FindClient(name.c_str());
    // A client may have gone since it asked, and a client of another SIP user may wait for the
    // same remote party and event; that one needs a subscription of its own.
    if (client && client->userName == subscription.userName) JoinSubscription(*client, subscription);
  }
}

// Runs again for the same request until it returns something other than kRetry. The first round
// creates the waiting dialog and sends the SUBSCRIBE; later rounds return kRetry while the dialog
// waits, 200 once the subscription exists and 408 once it has failed. A second client of the same
// user with the same remote party and event finds the first one's dialog and sends nothing itself.
void ZvLocalSipServer::HandleSendSipSubscribeTimer(LssTimerData& data) {
  static const char* const tag = "HandleSendSipSubscribeTimer";
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleSendSipSubscribeTimer]");
  RunSendHandler(data, tag, Locks(LockSet::WaitingSubscribesClientsAgents), kRetryMs, [&](LssSendSipRequest& sent, LssClient& client,
                                                          LssUserAgent& agent) {
    auto& request = static_cast<LssSendSipSubscribeData&>(sent);
    std::string eventName = EventNameOf(request);
    ZV_TRACE5("From: %s   To: %s   Event: %s", agent.uri.c_str(), request.remoteUri.c_str(), eventName.c_str());
    // The subscription must be looked for before the waiting dialog. An accepted one leaves its
    // dialog behind as ESTABLISHED under the same key, and the branch below would take a dialog
    // that no longer waits for a failure and answer 408.
    if (LssSubscribeDialog* subscription = subscribeDialogMgr_.Find(client.userName, request.remoteUri, eventName)) {
      ZV_TRACE5("[ZvLocalSipServer][HandleSendSipSubscribeTimer] Found subscribe dialog (%s).",
                subscription->callId.c_str());
      JoinSubscription(client, *subscription);
      return 200;
    }
    std::string key = SubscribeKey(client.userName, request.remoteUri, eventName);
    if (LssWaitingDialog* waiting = FindWaitingDialog(key)) {
      if (StillWaiting(*waiting, tag)) {
        ZV_TRACE5("[ZvLocalSipServer][HandleSendSipSubscribeTimer] Waiting dialog found: WAITING; retry later...");
        return kRetry;
      }
      ZV_TRACE5("[ZvLocalSipServer][HandleSendSipSubscribeTimer] Waiting dialog found. Subscription has failed.");
      return 408;
    }
    ZV_TRACE5("[ZvLocalSipServer][HandleSendSipSubscribeTimer] Creating waiting dialog.");
    // The dialog is filled in before the request goes out, because the callbacks read the user
    // name and the credentials from it.
    LssWaitingDialog* opening = CreateWaitingDialog(key);
    opening->userName = client.userName;
    opening->eventName = eventName;
    opening->remoteUserName = UserPartOf(request.remoteUri);
    opening->authUser = request.authUser;
    opening->authPassword = request.authPassword;
    // The callbacks get the token and not the dialog's address. They look the dialog up by it, so
    // one that comes after the dialog has gone finds nothing instead of using freed memory.
    int rc = agent.sipUserAgent->SendSipSubscribe(
        request.remoteUri.c_str(), request.event, OnOutgoingSipSubscriptionAuthenticating,
        OnOutgoingSipSubscriptionAccepted, OnSubscriptionTerminated, 0, opening->token, 0,
        OnOutgoingSipSubscribeError, nullptr);
    // Zero only means that the request is on its way. The outcome comes through the callbacks, and
    // a later round picks it up.
    if (rc == 0) return kRetry;
    ZV_ERROR("[ZvLocalSipServer][HandleSendSipSubscribeTimer] SendSipSubscribe() failed. Error: %s.",
             sip_.GetEnumStatusText(rc));
    // The failed dialog stays under its key, so other clients polling for the same subscription
    // get their 408 from it too.
    opening->state = LssWaitingDialog::FAILED;
    return 408;
  });
}

// The subscription ends towards the remote party with its last client; its record stays until the library
// reports the end.
void ZvLocalSipServer::HandleSendSipUnsubscribeTimer(LssTimerData& data) {
  static const char* const tag = "HandleSendSipUnsubscribeTimer";
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleSendSipUnsubscribeTimer]");
  RunSendHandler(data, tag, Locks(LockSet::WaitingSubscribesClientsAgents), kRetryMs, [&](LssSendSipRequest& sent, LssClient& client,
                                                          LssUserAgent& agent) {
    auto& request = static_cast<LssSendSipSubscribeData&>(sent);
    std::string eventName = EventNameOf(request);
    if (LssSubscribeDialog* subscription = subscribeDialogMgr_.Find(client.userName, request.remoteUri, eventName)) {
      // A client that does not hold the subscription gets 481 before the count is touched;
      // otherwise its UNSUBSCRIBE would use up another client's share.
      if (!client.subscribeDialogs.erase(subscription->callId)) return 481;
      // Taken off the notifier before the count drops, so the client gets nothing more from it
      // even when others keep the subscription open.
      if (subscription->notifier) subscription->notifier->RemoveAgent(client.userAgent);
      // Example: with two clients joined, the first UNSUBSCRIBE leaves 1 and stays local; the
      // second leaves 0 and goes out to the remote party.
      if (subscription->RemoveSubscriber() <= 0) {
        agent.sipUserAgent->SendSipUnsubscribe(subscription->subscription, 0, 0, 0);
      }
      return 200;
    }
    // It waits for the pending SUBSCRIBE; once that has failed there is nothing to end.
    LssWaitingDialog* waiting = FindWaitingDialog(SubscribeKey(client.userName, request.remoteUri, eventName));
    return waiting && StillWaiting(*waiting, tag) ? kRetry : 481;
  });
}

// A refresh of an accepted subscription uses the credentials of the client that first subscribed.
int ZvLocalSipServer::OnOutgoingSipSubscriptionAuthenticating(IZvSipSubscription* subscription, const char*,
                                                              void* userData, IZvSipString** user,
                                                              IZvSipString** password) {
  ZvLocalSipServer* server = Active();
  // A result of 1 means that no credentials are handed over; 0 goes with both strings set.
  if (!server || !subscription) return 1;
  CriticalSectionLock guard(server->Locks(LockSet::WaitingSubscribes));
  std::string callId = Text(subscription->GetCallId());
  std::string eventName = subscription->GetEvent() ? Text(subscription->GetEvent()->GetName()) : "";
  ZV_TRACE5("[ZvLocalSipServer][OnOutgoingSipSubscriptionAuthenticating] User:\"%s\" Remote User:\"%s\" "
            "Event:\"%s\" Call-ID:\"%s\".",
            Text(subscription->GetLocalUri()), Text(subscription->GetRemoteUri()),
            eventName.c_str(), callId.c_str());
  // These point into a record and are good only under the lock, which is why the strings for the
  // library are made before it is released.
  const std::string* authUser = nullptr;
  const std::string* authPassword = nullptr;
  // The two lookups cover the two stages. Before acceptance there is no record under the Call-ID
  // and the token leads to the waiting dialog; after it the user data has been cleared and only
  // the Call-ID leads anywhere.
  if (LssSubscribeDialog* record = callId.empty() ? nullptr : server->subscribeDialogMgr_.FindByCallId(callId)) {
    authUser = &record->authUser;
    authPassword = &record->authPassword;
  } else if (LssWaitingDialog* waiting = server->FindWaitingDialogByToken(userData)) {
    authUser = &waiting->authUser;
    authPassword = &waiting->authPassword;
  } else {
    return 1;
  }
  *user = server->sip_.MakeString(authUser->c_str());
  *password = server->sip_.MakeString(authPassword->c_str());
  return 0;
}

// The clients are answered by their polling handlers. They join here already, before the library delivers the
// first NOTIFY, which carries the remote party's present state. A subscription that nobody waits for any more
// (its wait ran out, or the record has gone) is ended at once.
void ZvLocalSipServer::OnOutgoingSipSubscriptionAccepted(IZvSipSubscription* subscription, void* userData) {
  ZvLocalSipServer* server = Active();
  if (!server || !subscription || !userData) return;
  // Clients and agents are locked as well, because the waiting clients are joined here and the
  // user's agent is used.
  CriticalSectionLock guard(server->Locks(LockSet::WaitingSubscribesClientsAgents));
  LssWaitingDialog* waiting = server->FindWaitingDialogByToken(userData);
  LssUserAgent* agent = waiting ? server->FindUserAgent(waiting->userName) : nullptr;
  IZvSipUserAgent* sip = agent ? agent->sipUserAgent : nullptr;
  // Both cases that cannot go on are logged here. The missing agent also marks the dialog FAILED,
  // so its pollers get an answer and the next test catches it.
  if (!waiting || waiting->state != LssWaitingDialog::WAITING) {
    ZV_WARN("[ZvLocalSipServer][OnOutgoingSipSubscriptionAccepted] Nobody waits for subscription %s any more.",
            Text(subscription->GetCallId()));
  } else if (!sip) {
    ZV_ERROR("[ZvLocalSipServer][OnOutgoingSipSubscriptionAccepted] Cannot find user agent for user \"%s\".",
             waiting->userName.c_str());
    waiting->state = LssWaitingDialog::FAILED;
  }
  if (!waiting || waiting->state != LssWaitingDialog::WAITING) {
    // Without a waiting dialog the user is not known, and so neither is the agent that holds the
    // subscription; hence all of them are asked.
    server->UnsubscribeOnAllAgents(subscription);
    return;
  }
  IExSIPoraServer* ipc = server->siporaServer_;
  LssSubscribeDialog* record =
      server->subscribeDialogMgr_.Create(subscription, subscription->GetEvent(), ipc, waiting->userName);
  // Copied into the record, since later challenges are answered from there.
  record->authUser = waiting->authUser;
  record->authPassword = waiting->authPassword;
  // From now on a second acceptance or a late error with the same token no longer finds the dialog
  // WAITING and cannot change this result.
  waiting->state = LssWaitingDialog::ESTABLISHED;
  server->JoinWaitingSubscribers(*record);
  // Nothing reads the user data later; a record's address there could outlive the record.
  sip->SetUserData(nullptr, subscription);
  sip->AfterSubscriptionAccepted(nullptr, subscription);
}

// The polling handler answers 408.
void ZvLocalSipServer::OnOutgoingSipSubscribeError(int status, void* subscriptionObject, void* userData) {
  ZvLocalSipServer* server = Active();
  if (!server) return;
  auto* subscription = static_cast<IZvSipSubscription*>(subscriptionObject);
  CriticalSectionLock guard(server->Locks(LockSet::WaitingSubscribesAgents));
  LssWaitingDialog* waiting = server->FindWaitingDialogByToken(userData);
  if (!waiting) {
    std::string eventName =
        subscription && subscription->GetEvent() ? Text(subscription->GetEvent()->GetName()) : "";
    ZV_ERROR("[ZvLocalSipServer][OnOutgoingSipSubscribeError] Waiting dialog not found. Error:%d User:\"%s\" "
             "Remote User:\"%s\" Event:\"%s\" Call-ID:\"%s\".",
             status, subscription ? Text(subscription->GetLocalUri()) : "",
             subscription ? Text(subscription->GetRemoteUri()) : "", eventName.c_str(),
             subscription ? Text(subscription->GetCallId()) : "");
    return;
  }
  // Only a dialog that still waits may fail: an error that comes late must not turn an ESTABLISHED
  // one into FAILED.
  if (waiting->state != LssWaitingDialog::WAITING) {
    ZV_WARN("[ZvLocalSipServer][OnOutgoingSipSubscribeError] Waiting dialog status is not WAITING (%d).",
            static_cast<int>(waiting->state));
    return;
  }
  waiting->state = LssWaitingDialog::FAILED;
  LssUserAgent* agent = server->FindUserAgent(waiting->userName);
  // With the user data cleared, a later acceptance of this subscription returns at its first test.
  if (agent && agent->sipUserAgent && subscription) agent->sipUserAgent->SetUserData(nullptr, subscription);
}

// The end is handled on the server task, after the NOTIFYs of the subscription queued before it: a report that
// came just before the end still reaches the clients.
void ZvLocalSipServer::OnSubscriptionTerminated(IZvSipSubscription* subscription, void*) {
  ZvLocalSipServer* server = Active();
  if (!server || !subscription) return;
  // Only the Call-ID travels with the message, so the handler does not depend on the library's
  // object still being there when its turn comes.
  auto record = std::make_unique<LssSubscriptionEndedData>();
  record->callId = Text(subscription->GetCallId());
  auto data = std::make_unique<LssTimerData>(LssTimerData::kSubscriptionEnded);
  data->object = std::move(record);
  server->PostTimer(std::move(data), 0);
}

// Every client that held the subscription is told once that it ended (unless the server is stopping).
void ZvLocalSipServer::HandleSubscriptionEndedTimer(LssTimerData& data) {
  ZV_ENTER_EXIT(5, "[ZvLocalSipServer][HandleSubscriptionEndedTimer]");
  auto* ended = data.As<LssSubscriptionEndedData>();
  // Copied before ReleaseTimer, because the record belongs to the timer data.
  std::string callId = ended ? ended->callId : "";
  ReleaseTimer(data);
  CriticalSectionLock guard(Locks(LockSet::WaitingSubscribesClientsAgents));
  LssSubscribeDialog* record = callId.empty() ? nullptr : subscribeDialogMgr_.FindByCallId(callId);
  // A second report of the same end finds no record any more, so the clients are not told twice.
  if (!record) return;
  std::string eventName = record->EventName();
  // The ESTABLISHED dialog has to go together with the subscription. If it stayed, the next
  // SUBSCRIBE with this key would find no subscription but an old dialog, and would be answered
  // 408 without anything being sent.
  DestroyWaitingDialog(SubscribeKey(record->userName, record->remoteUri, eventName));
  ZV_TRACE5("After destroying waiting-subscription-dialog.");
  // The pointers stay good because the lock on the clients is held to the end of this method.
  std::vector<LssClient*> holders;
  clients_.ForEachActive([&](LssClient& client) {
    if (client.subscribeDialogs.count(callId)) holders.push_back(&client);
  });
  // Disconnected clients just forget the Call-ID; nobody is there to be told.
  clients_.ForEachDisconnected([&](LssClient& client) { client.subscribeDialogs.erase(callId); });
  ISIPoraEvent* event = CreateSIPoraEvent("Subscription.State");
  ISIPoraPayload* payload = CreateSIPoraPayload(kStatePayloadCapacity);
  if (event && payload) {
    std::string text = "Event=" + eventName + "\r\nSubscriptionState=terminated\r\n";
    payload->Clear();
    // The length includes the terminating zero. Example: for the event "abc" the two lines take 11
    // and 30 characters, so 42 is passed.
    payload->SetData(text.c_str(), static_cast<int>(text.size()) + 1);
  }
  IExSIPoraServer* ipc = siporaServer_;
  bool tell = event && payload && ipc && !holders.empty() && !RelayAborted();
  for (LssClient* client : holders) {
    if (tell) {
      int cseq = 0;
      ipc->SendSIPoraNotify(client->userAgent, event, payload, &cseq, ipc);
    }
    // Erased whether or not the client could be told, so that none keeps the Call-ID of a record
    // that is removed below.
    client->subscribeDialogs.erase(callId);
  }
  if (event) event->Release();
  if (payload) payload->Release();
  // Comes last, since the record supplied the key and the event name above.
  subscribeDialogMgr_.Remove(callId);
}
