#include "platform/ptlib/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/base/base.h"
#include "platform/ptlib/ptrace.h"

namespace platform {

namespace {
// Names live in a table keyed by kernel thread id, so that the trace can name any thread it meets.
// Never destroyed: a thread that was let go may still drop its name while the process exits.
std::mutex& NamesLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<uint32_t, std::string>& Names() {
  static auto* names = new std::map<uint32_t, std::string>;
  return *names;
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

struct NamedThread::State {
  std::string name;
  ThreadOptions options;
  std::function<void()> body;
  pthread_t handle{};
  Event started{true, false};
  Event ended{true, false};
  std::atomic<uint32_t> id{0};
  size_t stackSize = 0;
};

namespace {

std::string WithThreadId(std::string name, uint32_t id) {
  const auto at = name.find("%0x");
  if (at == std::string::npos) return name;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", id);
  return name.replace(at, 3, hex);
}

void SetPriority(const NamedThread::State& state) {
  const int refused = SetCurrentThreadPriority(state.options.priority);
  if (!refused) return;
  // Every call starts its audio threads anew: one line says that this process runs them at normal priority.
  static std::atomic_flag traced = ATOMIC_FLAG_INIT;
  if (!traced.test_and_set())
    PTRACE(2, "PTLib\tThread " << state.name << " runs at normal priority, the highest was refused: "
                                << std::strerror(refused));
}

void* RunThread(void* argument) {
  std::shared_ptr<NamedThread::State> state(std::move(*static_cast<std::shared_ptr<NamedThread::State>*>(argument)));
  delete static_cast<std::shared_ptr<NamedThread::State>*>(argument);
  state->id = CurrentThreadId();
  state->name = WithThreadId(state->name, state->id);
  SetCurrentThreadName(state->name);
  pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
  SetPriority(*state);
  state->started.Set();
  state->body();
  // What the body holds goes with the thread, not with whoever still holds the thread object.
  state->body = nullptr;
  state->ended.Set();
  return nullptr;
}

size_t StackFor(size_t wanted) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  size_t size = std::max({wanted, NamedThread::kMinimumStack, size_t(PTHREAD_STACK_MIN)});
  return (size + page - 1) / page * page;
}

}  // namespace

NamedThread::NamedThread(std::string name, std::function<void()> body)
    : NamedThread(std::move(name), ThreadOptions{}, std::move(body)) {}

NamedThread::NamedThread(std::string name, ThreadOptions options, std::function<void()> body)
    : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
  state_->options = options;
  state_->body = std::move(body);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (options.stackSize) {
    state_->stackSize = StackFor(options.stackSize);
    pthread_attr_setstacksize(&attributes, state_->stackSize);
  } else {
    pthread_attr_getstacksize(&attributes, &state_->stackSize);
  }
  auto* handover = new std::shared_ptr<State>(state_);
  const int failed = pthread_create(&state_->handle, &attributes, RunThread, handover);
  pthread_attr_destroy(&attributes);
  if (failed) {
    delete handover;
    PTRACE(1, "PTLib\tCould not start thread " << state_->name << ": " << std::strerror(failed));
    state_->body = nullptr;
    state_->started.Set();
    state_->ended.Set();
    return;
  }
  joinable_ = true;
  // The name and the id are known once the thread has begun.
  state_->started.Wait();
}

NamedThread::~NamedThread() {
  if (!joinable_ || letGo_) return;
  if (pthread_equal(state_->handle, pthread_self()))
    pthread_detach(state_->handle);
  else
    pthread_join(state_->handle, nullptr);
}

const std::string& NamedThread::Name() const { return state_->name; }
bool NamedThread::WaitForEnd(int timeoutMs) { return state_->ended.Wait(timeoutMs); }
uint32_t NamedThread::ThreadId() const { return state_->id.load(); }
bool NamedThread::Started() const { return joinable_; }
size_t NamedThread::StackSize() const { return state_->stackSize; }

void NamedThread::LetGo() {
  if (!joinable_ || letGo_) return;
  pthread_detach(state_->handle);
  letGo_ = true;
}

}  // namespace platform
