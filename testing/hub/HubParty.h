// A program of the suite as a test plays it: one IPC client that logs in to a hub (a real zvLSS or a
// scripted server), records every frame and callback that reaches it, answers subscriptions and MESSAGEs by
// rule, and lets the test wait, bounded, for a frame that a predicate accepts.
//
//   hub_testing::HubParty desk("desk");
//   ASSERT_TRUE(desk.LogInAuthorized("127.0.0.1", hub.Port()));
//   int cseq = desk.Message("zvCallController", "Dial=200").cseq;
//   ASSERT_TRUE(desk.WaitResponse(cseq, 200));
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/src/ISIPora.h"

namespace hub_testing {

enum class FrameKind {
  kConnected,  // the hub's AUTHORIZED: the client's frames go through
  kDisconnected,
  kDisconnectedClient,
  kAccepted,
  kError,
  kMessage,
  kNotify,
  kSubscribe,
  kUnsubscribe,
  kResponse,
  kExMessage,
  kExInvite,
  kExBye,
  kExEstablished,
  kExTerminated,
};

const char* KindName(FrameKind kind);

// One callback as it reached the party; every text is a copy.
struct Frame {
  FrameKind kind = FrameKind::kConnected;
  std::string from;    // the sender's name
  std::string event;   // NOTIFY, SUBSCRIBE, UNSUBSCRIBE
  std::string dialog;  // the dialog frames
  std::string bytes;   // the payload as it came, all of its size
  bool hasPayload = false;
  int status = 0;      // RESPONSE status, or the status of an error
  int cseq = 0;
  std::string user, password;  // the credentials SUBSCRIBE, UNSUBSCRIBE, INVITE and BYE carry
  // The payload as a C text: up to its first NUL.
  std::string Text() const;
};

// How the party answers what asks for an answer. Changed at any time.
struct Rules {
  bool acceptSubscribe = true;
  bool acceptUnsubscribe = true;
  // Above 0: every MESSAGE is answered with this status and its own payload.
  int answerMessages = 0;
};

struct PartyOptions {
  // An extended client: dialog frames reach the party (else the library refuses them).
  bool dialogs = false;
  // Texts go out with the NUL behind them, as the suite's programs send them.
  bool sendNul = true;
  int waitMs = 10000;  // the default bound of every wait
  Rules rules;
};

// What a send gave: the library's status and the request's cseq (-1 when the send failed).
struct Sent {
  EnumSIPoraStatus status = SIPORA_INTERNAL_SERVER_ERROR;
  int cseq = -1;
  bool ok() const { return status == SIPORA_OK; }
};

using FramePredicate = std::function<bool(const Frame&)>;

class HubParty : public IExSIPoraClientDataEventListener, public ISIPoraNetworkEventListener {
 public:
  explicit HubParty(const std::string& name, PartyOptions options = {});
  ~HubParty() override;  // closes the connection first
  HubParty(const HubParty&) = delete;
  HubParty& operator=(const HubParty&) = delete;

  const std::string& Name() const { return name_; }
  // The library's client and its send face, for what the party does not wrap.
  IExSIPoraClient* Client() { return client_; }
  ISIPora* Sender();
  IExSIPora* ExSender();

  EnumSIPoraStatus LogIn(const std::string& host, int port, const std::string& user, const std::string& password);
  // Logs in under the party's own name without password (local mode) and waits for AUTHORIZED.
  bool LogInAuthorized(const std::string& host, int port, int timeoutMs = -1);
  bool LogInAuthorized(int port, int timeoutMs = -1) { return LogInAuthorized("127.0.0.1", port, timeoutMs); }
  void Leave();

  void SetRules(const Rules& rules);
  // Called on the client's thread with every frame once it is recorded.
  void SetObserver(std::function<void(const Frame&)> observer);

  Sent Message(const std::string& to, const std::string& text);
  Sent Subscribe(const std::string& to, const std::string& event, const char* user = nullptr,
                 const char* password = nullptr);
  // Subscribes and waits until the subscription is answered with 200: from then on the hub fans the event's
  // publications out to this party.
  bool SubscribeAnswered(const std::string& to, const std::string& event, const char* user = nullptr,
                         const char* password = nullptr, int timeoutMs = -1);
  Sent Unsubscribe(const std::string& to, const std::string& event, const char* user = nullptr,
                   const char* password = nullptr);
  // A NOTIFY; to empty publishes it to the event's subscribers.
  Sent Notify(const std::string& event, const std::string& text, const std::string& to = "");
  // An empty text sends no payload.
  Sent Respond(const std::string& to, int status, int cseq, const std::string& text = "");
  Sent Invite(const std::string& dialog, const std::string& to, const char* user = "", const char* password = "");
  Sent ExMessage(const std::string& dialog, const std::string& to, const std::string& text);
  Sent Bye(const std::string& dialog, const std::string& to, const char* user = "", const char* password = "");

  // Waits until a frame the predicate accepts has come (a copy of the first in out).
  bool WaitFor(const FramePredicate& match, Frame* out = nullptr, int timeoutMs = -1);
  // Waits until count frames the predicate accepts have come.
  bool WaitCount(const FramePredicate& match, size_t count, int timeoutMs = -1);
  bool WaitResponse(int cseq, int status, Frame* out = nullptr, int timeoutMs = -1);
  // The status of the first answer to cseq, whatever it is; 0 when none came in time.
  int WaitAnswerStatus(int cseq, int timeoutMs = -1);
  // Whether a client of that name is logged in at the hub: the hub does not answer a MESSAGE to it with 404 (a
  // client that is there may leave it unanswered) within timeoutMs.
  bool Reaches(const std::string& client, int timeoutMs = 1500);
  bool WaitNotify(const std::string& event, const std::string& text, int timeoutMs = -1);
  bool WaitAuthorized(int timeoutMs = -1);
  // The connection ended: disconnected, or an error that ends it.
  bool WaitEnded(int timeoutMs = -1);
  std::vector<Frame> Frames(const FramePredicate& match = nullptr);
  // Drops the frames recorded so far, for a party kept across many exchanges: waits and counts see only the
  // frames that come after (Authorized and Ended too).
  void DropFrames();
  size_t Count(const FramePredicate& match);
  bool Authorized();
  bool Ended();
  // The status of the last error, SIPORA_OK when none came.
  EnumSIPoraStatus LastError();

  // ISIPoraNetworkEventListener
  void OnConnected() override;
  void OnDisconnected() override;
  void OnDisconnectedClient(ISIPoraUserAgent* agent) override;
  void OnAccepted(ISIPoraUserAgent* agent) override;
  int OnAuthorization(ISIPoraUserAgent*, const char*, const char*) override { return 0; }
  void OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) override;
  // IExSIPoraClientDataEventListener
  void OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) override;
  void OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) override;
  bool OnSubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                      int cseq) override;
  bool OnUnsubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                        int cseq) override;
  void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                  int cseq) override;
  void OnExMessage(const char* dialogId, ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) override;
  void OnExInvite(const char* dialogId, ISIPoraUserAgent* from, const char* user, const char* password,
                  int cseq) override;
  void OnExBye(const char* dialogId, ISIPoraUserAgent* from, const char* user, const char* password,
               int cseq) override;
  void OnExEstablished(const char* dialogId, ISIPoraUserAgent* from, int cseq) override;
  void OnExTerminated(const char* dialogId, ISIPoraUserAgent* from, int cseq) override;

 private:
  void Record(Frame frame);
  // Records a SUBSCRIBE or UNSUBSCRIBE; the rule's verdict on it.
  bool Subscription(FrameKind kind, ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user,
                    const char* password, int cseq);
  int Bound(int timeoutMs) const { return timeoutMs < 0 ? options_.waitMs : timeoutMs; }
  std::string Outgoing(const std::string& text) const;

  const std::string name_;
  const PartyOptions options_;
  IExSIPoraClient* client_;
  std::mutex lock_;
  std::condition_variable changed_;
  // Grows in blocks: a vector would move every frame recorded so far, holding up the connection's read task
  // (and so the replies it sends) for as long, each time it doubles.
  std::deque<Frame> frames_;
  Rules rules_;
  std::shared_ptr<const std::function<void(const Frame&)>> observer_;
};

// Predicates for the usual waits.
FramePredicate IsKind(FrameKind kind);
FramePredicate IsMessageWith(const std::string& text);

}  // namespace hub_testing
