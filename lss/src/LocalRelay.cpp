// The hub as the data listener of its IPC server: requests between local clients are relayed with their sender
// kept, publications are fanned out by the forking notifier, and a request for nobody local is answered 404 in
// local mode (in normal mode it goes out over SIP).
#include <cstddef>
#include <type_traits>

#include "common/ZvLoggerUtil.h"
#include "lss/src/Texts.h"
#include "lss/src/ZvLocalSipServer.h"

namespace {

bool HasName(ISIPoraEvent* event) { return event && event->GetName() && *event->GetName(); }

constexpr const char* kSubscriptionStateEvent = "Subscription.State";

}  // namespace

bool ZvLocalSipServer::RelayAborted() {
  RecoveryTask* recovery = recoveryTask_;
  if (recovery && !recovery->IsStopping() && siporaServer_) return false;
  ZV_TRACE5("Aborted since the server is shutting down.");
  return true;
}

LssClient* ZvLocalSipServer::FindClient(const char* name) {
  return name ? clients_.Find(name) : nullptr;
}

void ZvLocalSipServer::Answer(ISIPoraUserAgent* to, int status, int cseq) {
  if (IExSIPoraServer* server = siporaServer_) server->SendSIPoraResponse(to, status, nullptr, cseq, server);
}

// Kept under the client lock.
void ZvLocalSipServer::RecordLocalSubscription(bool subscribe, const std::string& publisher,
                                               const std::string& subscriber, const char* event) {
  if (subscribe) {
    localSubscriptions_.Add(publisher, subscriber, event);
  } else {
    localSubscriptions_.Remove(publisher, subscriber, event);
  }
}

// A client leaves: whoever subscribed to it is told that the subscription has ended, and its own subscriptions
// are forgotten. Called under the client lock.
void ZvLocalSipServer::EndLocalSubscriptions(const std::string& leaving) {
  IExSIPoraServer* server = siporaServer_;
  RecoveryTask* recovery = recoveryTask_;
  bool notify = server && recovery && !recovery->IsStopping();
  std::vector<LssLocalSubscription> ended = localSubscriptions_.Leave(leaving);
  if (ended.empty()) return;
  ISIPoraEvent* event = notify ? CreateSIPoraEvent(kSubscriptionStateEvent) : nullptr;
  ISIPoraPayload* payload = notify ? CreateSIPoraPayload(4096) : nullptr;
  for (const LssLocalSubscription& entry : ended) {
    if (!event || !payload) break;
    LssClient* subscriber = FindClient(entry.subscriber.c_str());
    if (!subscriber) continue;
    std::string text = "Event=" + entry.event + "\r\nSubscriptionState=terminated\r\n";
    payload->Clear();
    payload->SetData(text.c_str(), static_cast<int>(text.size()) + 1);
    int cseq = 0;
    server->SendSIPoraNotify(subscriber->userAgent, event, payload, &cseq, server);
  }
  if (event) event->Release();
  if (payload) payload->Release();
}

template <class Send, class Forward>
void ZvLocalSipServer::Relay(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int cseq, const Send& send,
                             const Forward& forward) {
  CriticalSectionLock guard(Locks(HubLock::Clients));
  if (RelayAborted()) return;
  const bool local = FindClient(NameOf(to));
  // Before the send: the answer may come before it returns. The relayed frame carries the request's own cseq.
  if (local) pendingRequests_.Sent(NameOf(from), cseq, NameOf(to));
  int relayed = cseq;
  send(*siporaServer_.load(), &relayed);
  if (local) return;
  if constexpr (!std::is_same_v<Forward, std::nullptr_t>) {
    if (normalMode_) {
      forward();
      return;
    }
  }
  Answer(from, 404, cseq);
}

void ZvLocalSipServer::OnMessage(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraPayload* payload, int cseq) {
  auto send = [&](IExSIPoraServer& server, int* relayed) { server.SendSIPoraMessage(to, payload, relayed, from); };
  // A MESSAGE without an addressee has nobody to go to over SIP either.
  if (!*NameOf(to)) return Relay(from, to, cseq, send, nullptr);
  Relay(from, to, cseq, send, [&] { PostSendSipMessage(NameOf(from), NameOf(to), payload, cseq, ""); });
}

void ZvLocalSipServer::OnNotification(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event,
                                      ISIPoraPayload* payload, int cseq) {
  // The lock keeps the sender's record alive while its agent is used.
  CriticalSectionLock guard(Locks(HubLock::Clients));
  if (RelayAborted()) return;
  if (!HasName(event)) {
    Answer(from, 489, cseq);
    return;
  }
  if (*NameOf(to)) {
    Relay(from, to, cseq, [&](IExSIPoraServer& server, int* relayed) {
      server.SendSIPoraNotify(to, event, payload, relayed, from);
    }, nullptr);
    return;
  }
  LssClient* sender = FindClient(NameOf(from));
  ISIPoraForkingNotifier* notifier = forkingNotifier_;
  if (sender && notifier) notifier->Notify(sender->userAgent, event, payload, cseq);
}

bool ZvLocalSipServer::OnSubscription(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event,
                                      const char* user, const char* password, int cseq) {
  return RelaySubscription(true, from, to, event, user, password, cseq);
}

bool ZvLocalSipServer::OnUnsubscription(ISIPoraUserAgent* from, ISIPoraUserAgent* to, ISIPoraEvent* event,
                                        const char* user, const char* password, int cseq) {
  return RelaySubscription(false, from, to, event, user, password, cseq);
}

bool ZvLocalSipServer::RelaySubscription(bool subscribe, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                                         ISIPoraEvent* event, const char* user, const char* password, int cseq) {
  CriticalSectionLock guard(Locks(HubLock::Clients));
  if (RelayAborted()) return false;
  if (!HasName(event)) {
    Answer(from, 489, cseq);
    return false;
  }
  IExSIPoraServer* server = siporaServer_;
  ISIPoraForkingNotifier* notifier = forkingNotifier_;
  // The sender's record, not the frame's agent, is what the subscription is recorded with.
  LssClient* sender = FindClient(NameOf(from));
  auto record = [&] {
    if (!sender || !notifier) return;
    if (subscribe) {
      notifier->Subscribe(sender->userAgent, event);
    } else {
      notifier->Unsubscribe(sender->userAgent, event);
    }
  };
  const bool forHub = std::string(NameOf(to)) == NameOf(server);
  const bool local = !forHub && FindClient(NameOf(to));
  if (local) pendingRequests_.Sent(NameOf(from), cseq, NameOf(to));
  int relayed = cseq;
  if (subscribe) {
    server->SendSIPoraSubscribe(to, event, &relayed, from, user, password);
  } else {
    server->SendSIPoraUnsubscribe(to, event, &relayed, from, user, password);
  }
  if (forHub) {
    Answer(from, 200, cseq);
    record();
  } else if (local) {
    // Recorded at once, whatever the addressee answers.
    record();
    if (sender) RecordLocalSubscription(subscribe, NameOf(to), sender->clientName, event->GetName());
  } else if (normalMode_) {
    if (subscribe) {
      PostSendSipSubscribe(NameOf(from), NameOf(to), event->GetName(), user, password, cseq);
    } else {
      PostSendSipUnsubscribe(NameOf(from), NameOf(to), event->GetName(), user, password, cseq);
    }
  } else {
    Answer(from, 404, cseq);
  }
  return true;
}

// Without the client lock: the response tracker calls the hub back on this thread, and those paths take the
// incoming-dialog lock, which comes before the client lock. A response to a local client goes to it only from
// the client its request went to: any other client could answer in its place a request it never saw.
void ZvLocalSipServer::OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                                  int cseq) {
  if (RelayAborted()) return;
  if (FindClient(NameOf(to)) && !pendingRequests_.Answered(NameOf(to), cseq, NameOf(from), status >= 200)) {
    ZV_WARN("[ZvLocalSipServer][OnResponse] Response %d of \"%s\" to \"%s\" dropped: no request %d of \"%s\" "
            "waits for its answer from \"%s\".",
            status, NameOf(from), NameOf(to), cseq, NameOf(to), NameOf(from));
    return;
  }
  siporaServer_.load()->SendSIPoraResponse(to, status, payload, cseq, from);
  if (ISIPoraResponseTracker* tracker = responseTracker_) tracker->OnResponse(from, to, status, payload, cseq);
}

void ZvLocalSipServer::OnExMessage(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                                   ISIPoraPayload* payload, int cseq) {
  Relay(from, to, cseq, [&](IExSIPoraServer& server, int* relayed) {
    server.SendExSIPoraMessage(dialogId, to, payload, relayed, from);
  }, [&] { PostSendSipMessage(NameOf(from), NameOf(to), payload, cseq, Text(dialogId)); });
}

void ZvLocalSipServer::OnExInvite(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                                  const char* user, const char* password, int cseq) {
  Relay(from, to, cseq, [&](IExSIPoraServer& server, int* relayed) {
    server.SendExSIPoraInvite(dialogId, to, relayed, from, user, password);
  }, [&] { PostSendSipInvite(NameOf(from), NameOf(to), Text(dialogId), user, password, cseq); });
}

void ZvLocalSipServer::OnExBye(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                               const char* user, const char* password, int cseq) {
  Relay(from, to, cseq, [&](IExSIPoraServer& server, int* relayed) {
    server.SendExSIPoraBye(dialogId, to, relayed, from, user, password);
  }, [&] { PostSendSipBye(NameOf(from), NameOf(to), Text(dialogId), user, password, cseq); });
}

void ZvLocalSipServer::OnExEstablished(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                                       int cseq) {
  Relay(from, to, cseq, [&](IExSIPoraServer& server, int* relayed) {
    server.SendExSIPoraEstablished(dialogId, to, relayed, from);
  }, nullptr);
}

void ZvLocalSipServer::OnExTerminated(const char* dialogId, ISIPoraUserAgent* from, ISIPoraUserAgent* to,
                                      int cseq) {
  Relay(from, to, cseq, [&](IExSIPoraServer& server, int* relayed) {
    server.SendExSIPoraTerminated(dialogId, to, relayed, from);
  }, nullptr);
}
