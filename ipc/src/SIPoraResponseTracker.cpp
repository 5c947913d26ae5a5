#include "ipc/src/SIPoraResponseTracker.h"

namespace {

std::unique_ptr<SIPoraUserAgent> CopyAgent(ISIPoraUserAgent* agent) {
  if (!agent) return nullptr;
  auto copy = std::make_unique<SIPoraUserAgent>();
  copy->CopyFrom(agent);
  return copy;
}

// A response handed from the caller's thread to the tracker's task, with copies of everything.
class TrackerEvent : public platform::TaskMessage {
 public:
  static constexpr uint8_t kType = kUserStart + 1;
  TrackerEvent(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq, int status, ISIPoraPayload* payload, int tag)
      : TaskMessage(kType, 0), a(CopyAgent(a)), b(CopyAgent(b)), cseq(cseq), status(status), tag(tag) {
    if (payload) {
      this->payload = std::make_unique<SIPoraPayload>(payload->GetCapacity());
      this->payload->CopyFrom(payload);
    }
  }
  std::unique_ptr<SIPoraUserAgent> a, b;
  int cseq, status;
  std::unique_ptr<SIPoraPayload> payload;
  int tag;
};

}  // namespace

SIPoraResponseTracker::SIPoraResponseTracker(ISIPoraResponseListener* listener) : ServerTask(32768) {
  listener_ = listener;
  Start();
}

SIPoraResponseTracker::~SIPoraResponseTracker() {
  RequestShutdown();
  WaitUntilShutDown(20000);
  // Destroying the entries stops their timers, so none posts into the queue once it is gone.
  CriticalSectionLock guard(lock_);
  entries_.clear();
  timers_.clear();
}

std::string SIPoraResponseTracker::Key(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq) {
  auto name = [](ISIPoraUserAgent* agent) {
    const char* text = agent ? agent->GetName() : nullptr;
    return std::string(text ? text : "");
  };
  return ";" + std::to_string(cseq) + ";" + name(a) + ";" + name(b) + ";";
}

void SIPoraResponseTracker::Track(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int cseq, int tag, int timeoutMs) {
  CriticalSectionLock guard(lock_);
  int id = ++nextId_;
  std::string key = Key(a, b, cseq);
  // The first tracking of a request stands, with its own deadline.
  if (entries_.count(key)) return;
  TrackingData& entry = entries_[key];
  entry.a = CopyAgent(a);
  entry.b = CopyAgent(b);
  entry.cseq = cseq;
  entry.id = id;
  entry.tag = tag;
  entry.timer = std::make_unique<platform::Timer>(Queue(), id);
  timers_[id] = key;
  if (timeoutMs < 0) timeoutMs = 0;
  entry.timer->OneShot(timeoutMs / 1000, (timeoutMs % 1000) * 1000);
}

void SIPoraResponseTracker::OnResponse(ISIPoraUserAgent* a, ISIPoraUserAgent* b, int status,
                                       ISIPoraPayload* payload, int cseq) {
  int tag;
  {
    CriticalSectionLock guard(lock_);
    // Most responses answer requests nobody tracks: no keys are built for them while nothing is tracked.
    if (entries_.empty()) return;
    auto it = entries_.find(Key(a, b, cseq));
    // Tracked without a first agent: any agent's response to the same request matches.
    if (it == entries_.end()) it = entries_.find(Key(nullptr, b, cseq));
    if (it == entries_.end()) return;  // late, unexpected, or a second answer
    tag = it->second.tag;
    timers_.erase(it->second.id);
    entries_.erase(it);
  }
  // Posted without the lock: the task takes it for time-outs, and a full queue must not stall both.
  PostMessage(std::make_unique<TrackerEvent>(a, b, cseq, status, payload, tag));
}

bool SIPoraResponseTracker::HandleMessage(platform::TaskMessage& message) {
  ISIPoraResponseListener* listener = listener_;
  if (message.Type() == platform::TaskMessage::kEvent && message.Subtype() == platform::TaskMessage::kNotify) {
    auto id = static_cast<int>(static_cast<platform::TimerMessage&>(message).UserData());
    TrackingData entry;
    {
      // Taken out under the lock, so that a response racing the time-out is reported once.
      CriticalSectionLock guard(lock_);
      auto timer = timers_.find(id);
      if (timer == timers_.end()) return true;  // answered in time
      auto it = entries_.find(timer->second);
      timers_.erase(timer);
      if (it == entries_.end() || it->second.id != id) return true;
      entry = std::move(it->second);
      entries_.erase(it);
    }
    if (listener) listener->OnTimeOut(entry.a.get(), entry.b.get(), entry.cseq, entry.tag);
    return true;
  }
  if (message.Type() == TrackerEvent::kType) {
    auto& event = static_cast<TrackerEvent&>(message);
    if (listener) listener->OnResponse(event.a.get(), event.b.get(), event.cseq, event.status, event.payload.get(), event.tag);
    return true;
  }
  return false;
}
