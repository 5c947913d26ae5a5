#include "platform/ptlib/thread.h"

#include <map>

#include "platform/base/base.h"

namespace platform {

namespace {
// Names live in a table keyed by kernel thread id, so that the trace can name any thread it meets.
std::mutex& NamesLock() {
  static std::mutex lock;
  return lock;
}
std::map<uint32_t, std::string>& Names() {
  static std::map<uint32_t, std::string> names;
  return names;
}
}  // namespace

void SetCurrentThreadName(std::string name) {
  const uint32_t id = CurrentThreadId();
  bool first;
  {
    std::lock_guard guard(NamesLock());
    first = Names().find(id) == Names().end();
    if (name.empty()) {
      Names().erase(id);
      return;
    }
    Names()[id] = std::move(name);
  }
  // A kernel id is reused after the thread ends: drop the name with the thread.
  if (first) {
    AtThreadExit([id] {
      std::lock_guard guard(NamesLock());
      Names().erase(id);
    });
  }
}

std::string CurrentThreadName() {
  std::lock_guard guard(NamesLock());
  auto it = Names().find(CurrentThreadId());
  return it == Names().end() ? std::string() : it->second;
}

NamedThread::NamedThread(std::string name, std::function<void()> body) : name_(std::move(name)) {
  const bool started = thread_.Start([this, body = std::move(body)] {
    id_ = CurrentThreadId();
    SetCurrentThreadName(name_);
    body();
    ended_.Set();
  });
  if (!started) ended_.Set();
}

NamedThread::~NamedThread() { thread_.Join(); }

bool NamedThread::WaitForEnd(int timeoutMs) { return ended_.Wait(timeoutMs); }

}  // namespace platform
