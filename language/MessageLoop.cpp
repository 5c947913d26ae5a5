/*
 * Runs a message loop on its own thread and lets the loops of several processes tell each other
 * about a change. Each loop enters its address in a table in shared memory; a notifier walks that
 * table, puts the text in a second shared block and posts an id to each address. The receiving
 * thread drops unregistered ids, reads the text and calls the handler. The constructor must have
 * learned the thread's address before RegisterInstance can succeed, and StopLoop ends the thread,
 * which removes its own entry. The end of the file converts a language change to and from text.
 */
#include "language/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "language/XkuLog.h"
#include "platform/base/base.h"

namespace xku {
namespace {

// Four waits of 250 ms bound a table operation's wait for the mutex to about one second.
constexpr int kMutexWaitMs = 250;
constexpr int kMutexAttempts = 4;  // a table change is skipped, never made unguarded, when all fail
constexpr int kStopWaitMs = 5000;
// The loop wakes at least this often while idle to look at the stop flag, so it must stay well
// below kStopWaitMs.
constexpr int kStopPollMs = 200;

// Takes a named mutex with a few bounded waits; false when it could not be had.
bool LockWithRetry(platform::NamedMutex* mutex, const char* operation) {
  if (!mutex) return false;
  for (int attempt = 0; attempt < kMutexAttempts; ++attempt) {
    platform::WaitResult result = mutex->Lock(kMutexWaitMs);
    // Abandoned counts as success: the former holder ended without unlocking, and the mutex now
    // belongs to this caller, who must unlock it.
    if (result == platform::WaitResult::Obtained || result == platform::WaitResult::Abandoned) return true;
  }
  Log::Error("%s - can't get XKU_MESSAGE_LOOP_MUTEX_REG_UNREG - table not changed", operation);
  return false;
}

// The count of the table as far as the table reaches. Every process of the machine may write the table, and the
// mutex binds only those that keep to it: a count below 0 is an empty table, one beyond it a full one.
int HeldCount(LoopTable& table) {
  const int32_t count = std::atomic_ref<int32_t>(table.count).load();
  return count < 0 ? 0 : std::min<int>(count, kMaxInstances);
}

}  // namespace

CMessageLoop::CMessageLoop(Handler handler) : handler_(std::move(handler)) {
  std::string error;
  tableMutex_ = platform::NamedMutex::Open("XKU_MESSAGE_LOOP_MUTEX_REG_UNREG", 0660, &error);
  table_ = platform::SharedSegment::Attach("XKU_MES", sizeof(LoopTable), {}, 0660, &error);
  EnterExit trace("CMessageLoop::CMessageLoop() ");
  if (!tableMutex_ || !table_) Log::Error("CMessageLoop::CMessageLoop - %s", error.c_str());
  // The table is opened first because the thread uses it in UnregisterInstance when it ends.
  thread_.Start([this] { MessageLoopThreadFunc(); });
  // address_ is set by the new thread. Without this wait RegisterInstance could still see it empty
  // and refuse.
  if (!ready_.Wait(kStopWaitMs)) Log::Error("CMessageLoop::CMessageLoop - loop thread not ready");
  textMutex_ = platform::NamedMutex::Open("XKU_LANGUAGE_SHAREDMutex");
  text_ = platform::SharedSegment::Attach("XKU_LANGUAGE_SHARED", kSharedTextSize);
}

CMessageLoop::~CMessageLoop() { StopLoop(); }

LoopTable* CMessageLoop::Table() const { return table_ ? static_cast<LoopTable*>(table_->data()) : nullptr; }

void CMessageLoop::RegisterMessage(uint32_t id) {
  std::lock_guard<std::mutex> guard(messagesLock_);
  // Ids are stored as they travel, with kPostedOffset added, so the loop can compare a received id
  // directly. NotifyInstance adds the same offset, and the loop subtracts it again before calling
  // the handler.
  messages_.insert(id + kPostedOffset);
}

bool CMessageLoop::RegisterInstance() {
  EnterExit trace("CMessageLoop::RegisterInstance");
  if (registered_) {
    Log::Debug("CMessageLoop::RegisterInstance - instance already registered - do nothing");
    return true;
  }
  LoopTable* table = Table();
  if (!table || address_.empty() || !LockWithRetry(tableMutex_.get(), "CMessageLoop::RegisterInstance")) {
    return false;
  }
  // Loops of processes that ended without unregistering give their places back first.
  std::set<size_t> gone;
  // Slots are counted from 1, so the last one in use is ids[count]; index 0 is not used here.
  for (int k = 1, count = HeldCount(*table); k <= count; ++k) {
    if (!table->ids[k].ProcessLives()) gone.insert(static_cast<size_t>(k));
  }
  // Pruning comes before the test for a full table, so places left by ended processes can be
  // reused. The count must be read again afterwards.
  PruneLocked(gone);
  bool done = false;
  const int held = HeldCount(*table);
  if (held >= kMaxInstances) {
    Log::Error("CMessageLoop::RegisterInstance - instance table full - count:%d - not registered", held);
  } else {
    const int count = held + 1;
    // The slot is filled before the count is raised to cover it.
    table->ids[count] = address_;
    std::atomic_ref<int32_t>(table->count).store(count);
    registered_ = done = true;
    Log::Debug("CMessageLoop::RegisterInstance - instance count:%d - theadId:%d", count, address_.tid);
  }
  tableMutex_->Unlock();
  return done;
}

void CMessageLoop::UnregisterInstance() {
  EnterExit trace("CMessageLoop::UnregisterInstance");
  if (!registered_) {
    Log::Debug("CMessageLoop::UnregisterInstance - instance not registered - do nothing - current thread id:%d",
               platform::CurrentThreadId());
    return;
  }
  LoopTable* table = Table();
  if (!table) return;
  Log::Debug("CMessageLoop::UnregisterInstance - registered instance count:%d", table->count);
  // If the mutex cannot be had, registered_ stays true, so a later call can try again.
  if (!LockWithRetry(tableMutex_.get(), "CMessageLoop::UnregisterInstance")) return;
  registered_ = false;
  for (int k = 1, count = HeldCount(*table); k <= count; ++k) {
    Log::Debug("CMessageLoop::UnregisterInstance - index:%d - threadId:%d", k, table->ids[k].tid);
    if (table->ids[k] == address_) {
      PruneLocked({static_cast<size_t>(k)});
      Log::Debug("CMessageLoop::UnregisterInstance - found:%d - break for loop", k);
      // Pruning has shifted the later slots and lowered the count, so k and count no longer
      // describe the table and the loop must end here.
      break;
    }
  }
  tableMutex_->Unlock();
}

// Closes the gaps left by the given slots and keeps the order of the rest. The caller must hold
// tableMutex_ and have checked that the table exists. With four entries and gone = {2}, slot 3
// moves to 2 and slot 4 to 3, slot 4 is blanked and the count becomes 3. Copying in place works
// because kept does not run ahead of k.
void CMessageLoop::PruneLocked(const std::set<size_t>& gone) {
  LoopTable* table = Table();
  if (gone.empty()) return;
  int kept = 0;
  const int count = HeldCount(*table);
  for (int k = 1; k <= count; ++k) {
    if (gone.count(static_cast<size_t>(k))) {
      Log::Info("CMessageLoop - removed instance of a gone loop - index:%d - loop:%s", k,
                table->ids[k].ToString().c_str());
      continue;
    }
    table->ids[++kept] = table->ids[k];
  }
  for (int k = kept + 1; k <= count; ++k) table->ids[k] = platform::LoopAddress{};
  std::atomic_ref<int32_t>(table->count).store(kept);
}

// Returns a copy taken under the mutex, so it can be out of date once returned. An empty result
// can also mean that the table or its mutex was not available.
std::vector<platform::LoopAddress> CMessageLoop::Instances() {
  std::vector<platform::LoopAddress> out;
  LoopTable* table = Table();
  if (!table || !LockWithRetry(tableMutex_.get(), "CMessageLoop::Instances")) return out;
  for (int k = 1, count = HeldCount(*table); k <= count; ++k) out.push_back(table->ids[k]);
  tableMutex_->Unlock();
  return out;
}

// One failed post makes the result false, but the remaining loops are still notified. With nobody
// to notify the result is true. The table mutex is held for the whole walk and the text mutex is
// taken inside it; code that needs both should keep this order, or two processes could block each
// other until their waits run out.
bool CMessageLoop::NotifyAllInstances(uint32_t id, const std::string& text, bool includeMe) {
  EnterExit trace("CMessageLoop::NotifyAllInstances", "messageId:%d - data:%s - include me:%s", id, text.c_str(),
                  includeMe ? "true" : "false");
  LoopTable* table = Table();
  if (!table || !LockWithRetry(tableMutex_.get(), "CMessageLoop::NotifyAllInstances")) return false;
  bool result = true;
  bool first = true;
  std::set<size_t> gone;
  for (int k = 1, count = HeldCount(*table); k <= count; ++k) {
    Log::Trace("CMessageLoop::NotifyAllInstances- for loop - round:%d", k);
    if (!includeMe && table->ids[k] == address_) {
      Log::Trace("CMessageLoop::NotifyAllInstances- ignore notifier");
      continue;
    }
    // The text is the same for all targets, so it is written with the first post only. Skipping
    // this loop's own entry leaves first set, so the text is still written for the next one.
    platform::PostResult posted = NotifyInstance(table->ids[k], id, text, first);
    first = false;
    if (posted != platform::PostResult::Sent) result = false;
    if (posted == platform::PostResult::Gone) gone.insert(static_cast<size_t>(k));
  }
  // Slots are removed after the walk, since removing them during it would shift the indexes still
  // to be visited.
  PruneLocked(gone);
  tableMutex_->Unlock();
  return result;
}

platform::PostResult CMessageLoop::NotifyInstance(const platform::LoopAddress& target, uint32_t id,
                                                  const std::string& text, bool writeText) {
  EnterExit trace("CMessageLoop::NotifyInstance", "message:%d - threadId:%d", id, target.tid);
  // The text has to be in the block before the post below, because the receiver reads it as soon
  // as the message arrives. A text longer than kSharedTextSize - 1 bytes is cut to leave room for
  // the terminator.
  if (writeText && text_ && textMutex_) {
    platform::NamedMutexLock guard(textMutex_.get(), kStopWaitMs);
    if (guard.held()) {
      size_t length = std::min(text.size(), kSharedTextSize - 1);
      char* block = static_cast<char*>(text_->data());
      std::memcpy(block, text.data(), length);
      block[length] = 0;
    } else {
      Log::Error("CMessageLoop::NotifyInstance - can't lock shared memory - text not written");
    }
  }
  return platform::PostToPort(target, platform::PortMessage{id + kPostedOffset, address_.tid, 0});
}

std::string CMessageLoop::ReadSharedText() {
  if (!text_ || !textMutex_) return "";
  platform::NamedMutexLock guard(textMutex_.get(), kStopWaitMs);
  if (!guard.held()) return "";
  const char* block = static_cast<const char*>(text_->data());
  // The length is bounded by the block, so a missing terminator cannot lead the read past its end.
  return std::string(block, strnlen(block, kSharedTextSize));
}

void CMessageLoop::MessageLoopThreadFunc() {
  std::string error;
  auto port = platform::ProcessPort::Open(&error);
  // This must come before ready_.Set(), which lets the constructor go on and others use address_.
  if (port) address_ = port->address();
  EnterExit trace("CMessageLoop::MessageLoopThreadFunc", "message loop threadId:%d", address_.tid);
  // Set even when the port failed to open, so the constructor does not sit out its full wait. The
  // empty address then makes RegisterInstance return false.
  ready_.Set();
  if (!port) {
    Log::Error("CMessageLoop::MessageLoopThreadFunc - %s", error.c_str());
    // StopLoop waits for this event, so it has to be set on this early exit as well.
    SetMessageLoopCompleteEvent();
    return;
  }
  while (!stopping_) {
    platform::PortMessage message;
    if (!port->Get(message, kStopPollMs)) continue;
    // The quit id is tested before the registered ids, so it needs no registration.
    if (message.id == kQuitMessageLoop) {
      Log::Debug("CMessageLoop::MessageLoopThreadFunc - got WM_USER_QUIT_MESSAGE_LOOP - quit loop");
      break;
    }
    bool known;
    {
      // The lock is released before the handler runs, so a handler may itself call
      // RegisterMessage.
      std::lock_guard<std::mutex> guard(messagesLock_);
      known = messages_.count(message.id) != 0;
    }
    if (!known) {
      Log::Trace("CMessageLoop::MessageLoopThreadFunc - message not registered -> ignored:%d - current thread:%d",
                 message.id, address_.tid);
      continue;
    }
    Log::Trace("CMessageLoop::MessageLoopThreadFunc - got thread message:%d - current thread:%d - subscriber count:%d",
               message.id, address_.tid, handler_ ? 1 : 0);
    LoopEvent event{message.id - kPostedOffset, message.wparam, ReadSharedText()};
    // The handler runs on this thread, one message at a time, so a slow one holds up later
    // messages and the end of the loop.
    if (handler_) handler_(event);
  }
  // The entry leaves the table while the port is still open, so that notifiers stop finding this
  // address before posts to it begin to fail.
  UnregisterInstance();
  port.reset();  // posts to this loop fail from now on
  SetMessageLoopCompleteEvent();
}

void CMessageLoop::SetMessageLoopCompleteEvent() {
  complete_.Set();
  Log::Debug("CMessageLoop::SetMessageLoopCompleteEvent - set complete event %s", "succeeds");
}

// Safe to repeat in sequence: once stopped, a further call, such as the destructor's, returns at
// once. It must not be called from the handler, because the loop cannot finish while the handler
// waits for it here.
void CMessageLoop::StopLoop() {
  EnterExit trace("CMessageLoop::StopLoop");
  if (!thread_.Running() && stopping_) return;
  bool posted = false;
  if (thread_.Running() && !address_.empty()) {
    Log::Debug("CMessageLoop::StopLoop - post quit message to thread:%d", address_.tid);
    // The quit message only shortens the wait for the loop to wake, so three failed posts are
    // logged and the stop still goes ahead.
    for (int attempt = 1; attempt <= 3 && !posted; ++attempt) {
      posted = platform::PostToPort(address_, platform::PortMessage{kQuitMessageLoop, 0, 0}) ==
               platform::PostResult::Sent;
      if (posted) {
        Log::Debug("CMessageLoop::StopLoop - send quit message succeeded- attempt #:%d", attempt);
      } else {
        Log::Error("CMessageLoop::StopLoop - fail to send quit message - attempt #:%d", attempt);
      }
    }
  }
  // Without a quit message the loop still sees the stop flag within one poll.
  stopping_ = true;
  // Both waits are bounded, so a stuck handler can delay the caller by about ten seconds, five
  // here and five in Join.
  if (!complete_.Wait(kStopWaitMs)) Log::Error("CMessageLoop::StopLoop - loop did not end in time");
  thread_.Join(kStopWaitMs);
}

namespace MessageParser {
// Separators are sets of single characters, and empty pieces are dropped, so "\r\n" acts as one
// break. "A=1\r\nB=2=3\r\nC" gives A with "1", B with "2" and C with an empty value. A repeated
// key keeps its last value. out is emptied first, even when text is null.
void Split(const char* text, const char* entrySeparators, const char* pairSeparators,
           std::map<std::string, std::string>& out) {
  out.clear();
  if (!text) {
    Log::Error("MessageParser::Split - text NULL - quit");
    return;
  }
  auto cut = [](const std::string& whole, const char* separators) {
    std::vector<std::string> result;
    size_t from = 0;
    while (from <= whole.size()) {
      size_t to = whole.find_first_of(separators, from);
      if (to == std::string::npos) to = whole.size();
      if (to > from) result.push_back(whole.substr(from, to - from));
      from = to + 1;
    }
    return result;
  };
  for (const auto& entry : cut(text, entrySeparators)) {
    auto tokens = cut(entry, pairSeparators);
    if (tokens.empty()) continue;
    out[tokens[0]] = tokens.size() > 1 ? tokens[1] : "";
  }
}
}  // namespace MessageParser

std::unique_ptr<zvLanguageEventArgImpMarshaller> zvLanguageEventArgImpMarshaller::FromText(const std::string& text) {
  std::map<std::string, std::string> fields;
  MessageParser::Split(text.c_str(), "\r\n", "=", fields);
  // Anything that is not a whole decimal number of at most 65535 becomes 0: "1031" gives 1031,
  // while "12x", "70000" and a missing key give 0.
  auto number = [&](const char* key) -> LANGID {
    auto found = fields.find(key);
    if (found == fields.end()) return 0;
    char* stop = nullptr;
    unsigned long value = std::strtoul(found->second.c_str(), &stop, 10);
    return (*stop || value > 0xFFFF) ? 0 : static_cast<LANGID>(value);
  };
  auto marshaller = std::make_unique<zvLanguageEventArgImpMarshaller>(number("OldLanguage"), number("CurrentLanguage"));
  // The fields are moved only after both numbers have been read, since the lambda looks into the
  // same map. Keys not known here are kept too.
  marshaller->fields_ = std::move(fields);
  return marshaller;
}

void zvLanguageEventArgImpMarshaller::FillFields() {
  SetField("Object", "zvLanguageEventArgImpMarshaller");
  SetField("CurrentLanguage", std::to_string(arg_.GetCurrentLanguageId()));
  SetField("OldLanguage", std::to_string(arg_.GetOldLanguageId()));
}

// Writes lines that Split can read back, provided no key or value contains "=", a carriage return
// or a line feed.
std::string zvLanguageEventArgImpMarshaller::Render() const {
  std::string text;
  for (const auto& [key, value] : fields_) text += key + "=" + value + "\r\n";
  return text;
}

}  // namespace xku
