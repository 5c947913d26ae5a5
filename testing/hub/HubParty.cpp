/*
 * Turns an IPC client's callbacks into recorded frames that a test can wait for, and a test's
 * calls into sends whose request number it can match with the answer. Callbacks build a Frame with
 * With or DialogFrame and hand it to Record, which appends it to frames_ under lock_, wakes the
 * waiters and then calls the observer. The waits and queries scan the same frames_ from the oldest
 * on, so a frame that came before the wait began still counts. The rules and the observer share
 * that lock, and may be changed while the connection is running.
 */
#include "testing/hub/HubParty.h"

#include <chrono>
#include <memory>
#include <utility>

namespace hub_testing {

namespace {

std::string NameOf(ISIPoraUserAgent* agent) {
  const char* name = agent ? agent->GetName() : nullptr;
  return name ? name : "";
}

std::string Copy(const char* text) { return text ? text : ""; }

// The library's objects are given back through Release, not delete. unique_ptr does not call its
// deleter on null, so an empty Agent or Payload is a valid "none" and its get() passes null to a
// send.
struct AgentDeleter {
  void operator()(ISIPoraUserAgent* agent) const { agent->Release(); }
};
struct PayloadDeleter {
  void operator()(ISIPoraPayload* payload) const { payload->Release(); }
};
struct EventDeleter {
  void operator()(ISIPoraEvent* event) const { event->Release(); }
};
using Agent = std::unique_ptr<ISIPoraUserAgent, AgentDeleter>;
using Payload = std::unique_ptr<ISIPoraPayload, PayloadDeleter>;
using Event = std::unique_ptr<ISIPoraEvent, EventDeleter>;

Agent MakeAgent(const std::string& name) {
  Agent agent(CreateSIPoraUserAgent());
  agent->SetName(name.c_str());
  return agent;
}

// The length is passed explicitly, so a NUL that Outgoing appended travels as data: "Dial=200"
// with its NUL sets 9 bytes in a payload created with size 10. The size has to fit an int.
Payload MakePayload(const std::string& bytes) {
  Payload payload(CreateSIPoraPayload(static_cast<int>(bytes.size()) + 1));
  payload->SetData(bytes.data(), static_cast<int>(bytes.size()));
  return payload;
}

Event MakeEvent(const std::string& name) { return Event(CreateSIPoraEvent(name.c_str())); }

// Copies what the callback's objects hold, so that the frame does not depend on them once the
// callback has returned. Fields not given here keep their defaults; callers add the event, dialog,
// status or credentials before recording.
Frame With(FrameKind kind, ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) {
  Frame frame;
  frame.kind = kind;
  frame.from = NameOf(from);
  frame.cseq = cseq;
  if (payload) {
    // Set for an empty payload too, which tells "a payload of no bytes" from "no payload",
    // although bytes is empty in both.
    frame.hasPayload = true;
    if (payload->GetData() && payload->GetSize() > 0) {
      // Assigned by size, not as a C text, so bytes behind an embedded NUL are kept.
      frame.bytes.assign(payload->GetData(), static_cast<size_t>(payload->GetSize()));
    }
  }
  return frame;
}

// Runs send, which fills cseq; the cseq is read only once the send returned.
template <typename Send>
Sent Result(int& cseq, Send send) {
  // The send has to finish before cseq is read, because it writes the number through the pointer
  // its lambda captured. Passing the finished Sent values as arguments instead would leave that
  // order open.
  EnumSIPoraStatus status = send();
  return {status, status == SIPORA_OK ? cseq : -1};
}

}  // namespace

// There is no default case, so a compiler that checks enum switches can point out a kind added
// without a name. The "?" is reached only by a value outside the listed kinds.
const char* KindName(FrameKind kind) {
  switch (kind) {
    case FrameKind::kConnected: return "CONNECTED";
    case FrameKind::kDisconnected: return "DISCONNECTED";
    case FrameKind::kDisconnectedClient: return "DISCONNECTED CLIENT";
    case FrameKind::kAccepted: return "ACCEPTED";
    case FrameKind::kError: return "ERROR";
    case FrameKind::kMessage: return "MESSAGE";
    case FrameKind::kNotify: return "NOTIFY";
    case FrameKind::kSubscribe: return "SUBSCRIBE";
    case FrameKind::kUnsubscribe: return "UNSUBSCRIBE";
    case FrameKind::kResponse: return "RESPONSE";
    case FrameKind::kExMessage: return "EX_MESSAGE";
    case FrameKind::kExInvite: return "EX_INVITE";
    case FrameKind::kExBye: return "EX_BYE";
    case FrameKind::kExEstablished: return "EX_ESTABLISHED";
    case FrameKind::kExTerminated: return "EX_TERMINATED";
  }
  return "?";
}

// Without a NUL, find gives npos and substr returns the whole payload. With one, the 9 bytes of
// "Dial=200" and its NUL give the 8 characters before it.
std::string Frame::Text() const { return bytes.substr(0, bytes.find('\0')); }

HubParty::HubParty(const std::string& name, PartyOptions options)
    : name_(name), options_(options), client_(CreateExSIPoraClient(name.c_str())), rules_(options.rules) {
  // The listeners are set in the body, when the lock, the deque and the rules that the callbacks
  // use are already constructed.
  client_->SetNetworkEventListener(this);
  if (options_.dialogs) {
    client_->SetExDataEventListener(this);
  } else {
    client_->SetDataEventListener(this);
  }
}

HubParty::~HubParty() {
  // Closed while lock_, frames_ and the observer still exist, since members are destroyed only
  // after this body. Release comes last because the client is still needed for the close.
  client_->CloseConnection();
  client_->Release();
}

ISIPora* HubParty::Sender() { return dynamic_cast<ISIPora*>(client_); }
IExSIPora* HubParty::ExSender() { return dynamic_cast<IExSIPora*>(client_); }

// SIPORA_OK here is not yet admission: that arrives later as a CONNECTED frame, which
// WaitAuthorized looks for.
EnumSIPoraStatus HubParty::LogIn(const std::string& host, int port, const std::string& user,
                                 const std::string& password) {
  return client_->ConnectTo(host.c_str(), port, user.c_str(), password.c_str());
}

// The wait also accepts a CONNECTED frame of an earlier log-in, so a party that logs in again
// needs DropFrames first. A failed connect returns false without waiting.
bool HubParty::LogInAuthorized(const std::string& host, int port, int timeoutMs) {
  return LogIn(host, port, name_, "") == SIPORA_OK && WaitAuthorized(timeoutMs);
}

void HubParty::Leave() { client_->CloseConnection(); }

void HubParty::SetRules(const Rules& rules) {
  std::lock_guard<std::mutex> guard(lock_);
  rules_ = rules;
}

void HubParty::SetObserver(std::function<void(const Frame&)> observer) {
  // An empty function becomes a null pointer, which Record skips. The allocation is done before
  // the lock is taken. A call already under way keeps its own reference, so the previous observer
  // may still be running when this returns.
  auto shared = observer ? std::make_shared<const std::function<void(const Frame&)>>(std::move(observer)) : nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  observer_ = std::move(shared);
}

std::string HubParty::Outgoing(const std::string& text) const {
  // The character '\0' is appended, which lengthens the string by one; a "\0" literal would be
  // read as an empty C text and add nothing.
  return options_.sendNul ? text + '\0' : text;
}

Sent HubParty::Message(const std::string& to, const std::string& text) {
  Agent agent = MakeAgent(to);
  Payload payload = MakePayload(Outgoing(text));
  int cseq = -1;
  return Result(cseq, [&] { return Sender()->SendSIPoraMessage(agent.get(), payload.get(), &cseq, nullptr); });
}

Sent HubParty::Subscribe(const std::string& to, const std::string& event, const char* user, const char* password) {
  Agent agent = MakeAgent(to);
  Event name = MakeEvent(event);
  int cseq = -1;
  return Result(cseq, [&] {
    return Sender()->SendSIPoraSubscribe(agent.get(), name.get(), &cseq, nullptr, user, password);
  });
}

// Only a 200 ends the wait early: an answer with any other status is passed over, and the call
// returns false after the full timeout.
bool HubParty::SubscribeAnswered(const std::string& to, const std::string& event, const char* user,
                                 const char* password, int timeoutMs) {
  const Sent sent = Subscribe(to, event, user, password);
  return sent.ok() && WaitResponse(sent.cseq, 200, nullptr, timeoutMs);
}

Sent HubParty::Unsubscribe(const std::string& to, const std::string& event, const char* user,
                           const char* password) {
  Agent agent = MakeAgent(to);
  Event name = MakeEvent(event);
  int cseq = -1;
  return Result(cseq, [&] {
    return Sender()->SendSIPoraUnsubscribe(agent.get(), name.get(), &cseq, nullptr, user, password);
  });
}

Sent HubParty::Notify(const std::string& event, const std::string& text, const std::string& to) {
  // With no addressee the Agent stays empty and the send gets a null agent.
  Agent agent = to.empty() ? nullptr : MakeAgent(to);
  Event name = MakeEvent(event);
  Payload payload = MakePayload(Outgoing(text));
  int cseq = -1;
  return Result(cseq, [&] {
    return Sender()->SendSIPoraNotify(agent.get(), name.get(), payload.get(), &cseq, nullptr);
  });
}

Sent HubParty::Respond(const std::string& to, int status, int cseq, const std::string& text) {
  Agent agent = MakeAgent(to);
  Payload payload = text.empty() ? nullptr : MakePayload(Outgoing(text));
  // Here cseq is an input, the number of the request being answered, so a successful Sent hands
  // the same number back.
  return Result(cseq, [&] {
    return Sender()->SendSIPoraResponse(agent.get(), status, payload.get(), cseq, nullptr);
  });
}

Sent HubParty::Invite(const std::string& dialog, const std::string& to, const char* user, const char* password) {
  Agent agent = MakeAgent(to);
  int cseq = -1;
  return Result(cseq, [&] {
    return ExSender()->SendExSIPoraInvite(dialog.c_str(), agent.get(), &cseq, nullptr, user, password);
  });
}

Sent HubParty::ExMessage(const std::string& dialog, const std::string& to, const std::string& text) {
  Agent agent = MakeAgent(to);
  Payload payload = MakePayload(Outgoing(text));
  int cseq = -1;
  return Result(cseq, [&] {
    return ExSender()->SendExSIPoraMessage(dialog.c_str(), agent.get(), payload.get(), &cseq, nullptr);
  });
}

Sent HubParty::Bye(const std::string& dialog, const std::string& to, const char* user, const char* password) {
  Agent agent = MakeAgent(to);
  int cseq = -1;
  return Result(cseq, [&] {
    return ExSender()->SendExSIPoraBye(dialog.c_str(), agent.get(), &cseq, nullptr, user, password);
  });
}

// The predicate runs under lock_, and again over all frames at each wake-up, so it must not call
// party methods that take the lock and should have no side effects. The check comes before any
// blocking: a timeout of 0 is a plain look at what is there, while -1 becomes options_.waitMs. On
// false, out is left untouched.
bool HubParty::WaitFor(const FramePredicate& match, Frame* out, int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(Bound(timeoutMs)), [&] {
    for (const Frame& frame : frames_) {
      if (match(frame)) {
        if (out) *out = frame;
        return true;
      }
    }
    return false;
  });
}

// Counts afresh at each wake-up, including frames recorded before the call. More than count also
// satisfies it, and a count of 0 returns true at once.
bool HubParty::WaitCount(const FramePredicate& match, size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(Bound(timeoutMs)), [&] {
    size_t seen = 0;
    for (const Frame& frame : frames_) seen += match(frame) ? 1 : 0;
    return seen >= count;
  });
}

bool HubParty::WaitResponse(int cseq, int status, Frame* out, int timeoutMs) {
  return WaitFor([&](const Frame& f) { return f.kind == FrameKind::kResponse && f.cseq == cseq && f.status == status; },
                 out, timeoutMs);
}

// Unlike WaitResponse this takes any status, so a refusal is reported as soon as it arrives.
int HubParty::WaitAnswerStatus(int cseq, int timeoutMs) {
  Frame answer;
  bool came = WaitFor([&](const Frame& f) { return f.kind == FrameKind::kResponse && f.cseq == cseq; }, &answer,
                      timeoutMs);
  return came ? answer.status : 0;
}

bool HubParty::Reaches(const std::string& client, int timeoutMs) {
  Sent sent = Message(client, "ViewClass=Ping\r\n");
  // Silence gives 0, which differs from 404 and so counts as reached: a 200 gives true at once, a
  // 404 false at once, no answer true after the whole timeout. The timeout therefore has to leave
  // the hub time to send its 404.
  return sent.ok() && WaitAnswerStatus(sent.cseq, timeoutMs) != 404;
}

// Compares the text up to the first NUL, so it matches whether or not the sender added one. The
// sender's name is not checked.
bool HubParty::WaitNotify(const std::string& event, const std::string& text, int timeoutMs) {
  return WaitFor([&](const Frame& f) { return f.kind == FrameKind::kNotify && f.event == event && f.Text() == text; },
                 nullptr, timeoutMs);
}

bool HubParty::WaitAuthorized(int timeoutMs) { return WaitFor(IsKind(FrameKind::kConnected), nullptr, timeoutMs); }

namespace {
// Any ERROR frame counts as an end, whatever its status.
bool EndsConnection(const Frame& frame) {
  return frame.kind == FrameKind::kDisconnected || frame.kind == FrameKind::kError;
}
}  // namespace

bool HubParty::WaitEnded(int timeoutMs) { return WaitFor(EndsConnection, nullptr, timeoutMs); }

// Returns copies, so the caller can read them without the lock while more frames arrive. An empty
// predicate selects every frame.
std::vector<Frame> HubParty::Frames(const FramePredicate& match) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<Frame> frames;
  for (const Frame& frame : frames_) {
    if (!match || match(frame)) frames.push_back(frame);
  }
  return frames;
}

void HubParty::DropFrames() {
  std::lock_guard<std::mutex> guard(lock_);
  frames_.clear();
}

size_t HubParty::Count(const FramePredicate& match) { return Frames(match).size(); }

bool HubParty::Authorized() { return Count(IsKind(FrameKind::kConnected)) > 0; }
bool HubParty::Ended() { return Count(EndsConnection) > 0; }

EnumSIPoraStatus HubParty::LastError() {
  // Frames keeps the order of arrival, so back() is the latest error; OnError stored its status as
  // an int, hence the cast.
  std::vector<Frame> errors = Frames(IsKind(FrameKind::kError));
  return errors.empty() ? SIPORA_OK : static_cast<EnumSIPoraStatus>(errors.back().status);
}

// The frame is moved in, not copied, and the observer is shared, so the lock is held only for the append; a
// recorded frame stays where it is (frames are only ever added to the back), so the observer reads it there.
void HubParty::Record(Frame frame) {
  std::shared_ptr<const std::function<void(const Frame&)>> observer;
  const Frame* recorded = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    frames_.push_back(std::move(frame));
    recorded = &frames_.back();
    observer = observer_;
  }
  // Waiters are woken before the observer runs, so a slow observer does not delay them, but a wait
  // may return before the observer has seen the frame.
  changed_.notify_all();
  // Called without lock_, so the observer may use the party's own methods. Waiting there for a
  // further frame would hold up the thread that delivers it.
  if (observer) (*observer)(*recorded);
}

void HubParty::OnConnected() { Record(With(FrameKind::kConnected, nullptr, nullptr, 0)); }
void HubParty::OnDisconnected() { Record(With(FrameKind::kDisconnected, nullptr, nullptr, 0)); }
void HubParty::OnDisconnectedClient(ISIPoraUserAgent* agent) {
  Record(With(FrameKind::kDisconnectedClient, agent, nullptr, 0));
}
void HubParty::OnAccepted(ISIPoraUserAgent* agent) { Record(With(FrameKind::kAccepted, agent, nullptr, 0)); }

void HubParty::OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) {
  Frame frame = With(FrameKind::kError, nullptr, payload, 0);
  frame.status = status;
  Record(std::move(frame));
}

// Recording comes first and runs the observer, so an observer that calls SetRules already decides
// the answer to this MESSAGE. The answer carries the request's cseq: with answerMessages at 200, a
// MESSAGE with cseq 7 gets a 200 for 7, which the sender's WaitResponse(7, 200) finds.
void HubParty::OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) {
  Record(With(FrameKind::kMessage, from, payload, cseq));
  int answer = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    answer = rules_.answerMessages;
  }
  // Sent after the lock is released, so that waits and queries are not held up by the send.
  if (answer > 0) Sender()->SendSIPoraResponse(from, answer, payload, cseq, nullptr);
}

void HubParty::OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) {
  Frame frame = With(FrameKind::kNotify, from, payload, cseq);
  frame.event = Copy(event ? event->GetName() : nullptr);
  Record(std::move(frame));
}

bool HubParty::Subscription(FrameKind kind, ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user,
                            const char* password, int cseq) {
  Frame frame = With(kind, from, nullptr, cseq);
  frame.event = Copy(event ? event->GetName() : nullptr);
  frame.user = Copy(user);
  frame.password = Copy(password);
  Record(std::move(frame));
  std::lock_guard<std::mutex> guard(lock_);
  // Read after Record, so here too an observer can change the rule for the very request it has
  // just seen.
  return kind == FrameKind::kSubscribe ? rules_.acceptSubscribe : rules_.acceptUnsubscribe;
}

bool HubParty::OnSubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                              int cseq) {
  return Subscription(FrameKind::kSubscribe, from, event, user, password, cseq);
}

bool HubParty::OnUnsubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user,
                                const char* password, int cseq) {
  return Subscription(FrameKind::kUnsubscribe, from, event, user, password, cseq);
}

// The second agent is not recorded; answers are matched to requests by cseq.
void HubParty::OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent*, int status, ISIPoraPayload* payload,
                          int cseq) {
  Frame frame = With(FrameKind::kResponse, from, payload, cseq);
  frame.status = status;
  Record(std::move(frame));
}

namespace {
// Frames that carry no credentials leave user and password at null, which Copy turns into empty
// texts.
Frame DialogFrame(FrameKind kind, const char* dialogId, ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq,
                  const char* user = nullptr, const char* password = nullptr) {
  Frame frame = With(kind, from, payload, cseq);
  frame.dialog = Copy(dialogId);
  frame.user = Copy(user);
  frame.password = Copy(password);
  return frame;
}
}  // namespace

void HubParty::OnExMessage(const char* dialogId, ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) {
  Record(DialogFrame(FrameKind::kExMessage, dialogId, from, payload, cseq));
}
void HubParty::OnExInvite(const char* dialogId, ISIPoraUserAgent* from, const char* user, const char* password,
                          int cseq) {
  Record(DialogFrame(FrameKind::kExInvite, dialogId, from, nullptr, cseq, user, password));
}
void HubParty::OnExBye(const char* dialogId, ISIPoraUserAgent* from, const char* user, const char* password,
                       int cseq) {
  Record(DialogFrame(FrameKind::kExBye, dialogId, from, nullptr, cseq, user, password));
}
void HubParty::OnExEstablished(const char* dialogId, ISIPoraUserAgent* from, int cseq) {
  Record(DialogFrame(FrameKind::kExEstablished, dialogId, from, nullptr, cseq));
}
void HubParty::OnExTerminated(const char* dialogId, ISIPoraUserAgent* from, int cseq) {
  Record(DialogFrame(FrameKind::kExTerminated, dialogId, from, nullptr, cseq));
}

FramePredicate IsKind(FrameKind kind) {
  return [kind](const Frame& frame) { return frame.kind == kind; };
}

FramePredicate IsMessageWith(const std::string& text) {
  // The text is captured by value, so the predicate outlives the caller's string. The match is
  // exact up to the first NUL: "Dial=200" does not accept a payload of "Dial=200\r\n".
  return [text](const Frame& frame) { return frame.kind == FrameKind::kMessage && frame.Text() == text; };
}

}  // namespace hub_testing
