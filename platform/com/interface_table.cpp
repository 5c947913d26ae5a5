// Calls from any thread run on the registered object's own thread.
#include "platform/com/interface_table.h"

#include <condition_variable>
#include <thread>

#include "platform/loop/thread_loop.h"

namespace platform::com {

struct InterfaceTable::Entry {
  std::mutex lock;
  std::condition_variable changed;
  Ptr<IDispatch> object;
  LoopPoster loop;
  std::thread::id owner;
  bool revoked = false;
};

namespace {

struct PendingCall {
  bool running = false, done = false, abandoned = false, lost = false;
  HRESULT result = E_UNEXPECTED;
};

// Goes with the posted item: when the loop frees the item without running it (the loop ended), the caller
// stops waiting.
struct LostCallNotice {
  std::shared_ptr<InterfaceTable::Entry> entry;
  std::shared_ptr<PendingCall> call;
  ~LostCallNotice() {
    std::lock_guard guard(entry->lock);
    if (!call->done) {
      call->lost = true;
      entry->changed.notify_all();
    }
  }
};

class Proxy final : public Object<IDispatch> {
 public:
  explicit Proxy(std::shared_ptr<InterfaceTable::Entry> entry) : entry_(std::move(entry)) {}

  HRESULT Invoke(int32_t dispatchId, const std::vector<Argument>& arguments) override {
    std::shared_ptr<InterfaceTable::Entry> entry = entry_;
    std::unique_lock guard(entry->lock);
    if (entry->revoked) return RPC_E_DISCONNECTED;
    if (std::this_thread::get_id() == entry->owner) {
      Ptr<IDispatch> object = entry->object;
      guard.unlock();
      return object->Invoke(dispatchId, arguments);
    }
    auto call = std::make_shared<PendingCall>();
    // The arguments stay the caller's while it waits, so the item reads them in place.
    const std::vector<Argument>* passed = &arguments;
    guard.unlock();  // the loop may free the item (and its notice) inside Post
    std::shared_ptr<LostCallNotice> notice(new LostCallNotice{entry, call});
    bool posted = entry->loop.Post([entry, call, notice, dispatchId, passed] {
      std::unique_lock inner(entry->lock);
      if (entry->revoked || call->abandoned) return;
      Ptr<IDispatch> object = entry->object;
      call->running = true;
      inner.unlock();
      HRESULT result = object->Invoke(dispatchId, *passed);
      inner.lock();
      call->result = result;
      call->done = true;
      entry->changed.notify_all();
    });
    notice.reset();
    if (!posted) return RPC_E_DISCONNECTED;
    guard.lock();
    entry->changed.wait(guard, [&] { return call->done || call->lost || (entry->revoked && !call->running); });
    if (call->done) return call->result;
    call->abandoned = true;
    return RPC_E_DISCONNECTED;
  }

 private:
  std::shared_ptr<InterfaceTable::Entry> entry_;
};

}  // namespace

InterfaceTable::~InterfaceTable() {
  std::map<uint32_t, std::shared_ptr<Entry>> left;
  {
    std::lock_guard guard(lock_);
    left.swap(entries_);
  }
  for (auto& [cookie, entry] : left) {
    Ptr<IDispatch> object;
    {
      std::lock_guard guard(entry->lock);
      entry->revoked = true;
      object = std::move(entry->object);
      entry->changed.notify_all();
    }
  }
}

InterfaceTable& InterfaceTable::Global() {
  // A module that is unloaded takes its table along; what is still registered is revoked then.
  static InterfaceTable table;
  return table;
}

HRESULT InterfaceTable::Register(IDispatch* object, uint32_t* cookie) {
  if (!object || !cookie) return E_POINTER;
  *cookie = 0;
  LoopPoster loop = ThreadLoop::Current();
  if (loop.Empty()) return RPC_E_NOT_ON_LOOP;
  auto entry = std::make_shared<Entry>();
  entry->object = Ptr<IDispatch>(object);
  entry->loop = loop;
  entry->owner = std::this_thread::get_id();
  std::lock_guard guard(lock_);
  *cookie = ++lastCookie_;
  entries_.emplace(*cookie, std::move(entry));
  return S_OK;
}

HRESULT InterfaceTable::GetProxy(uint32_t cookie, IDispatch** proxy) {
  if (!proxy) return E_POINTER;
  *proxy = nullptr;
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard guard(lock_);
    auto found = entries_.find(cookie);
    if (found == entries_.end()) return CO_E_OBJNOTREG;
    entry = found->second;
  }
  *proxy = MakeObject<Proxy>(std::move(entry)).Detach();
  return S_OK;
}

HRESULT InterfaceTable::Revoke(uint32_t cookie) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard guard(lock_);
    auto found = entries_.find(cookie);
    if (found == entries_.end()) return CO_E_OBJNOTREG;
    entry = std::move(found->second);
    entries_.erase(found);
  }
  Ptr<IDispatch> object;
  {
    std::lock_guard guard(entry->lock);
    entry->revoked = true;
    object = std::move(entry->object);
    entry->changed.notify_all();
  }
  return S_OK;  // the object's reference goes here, outside the entry's lock
}

}  // namespace platform::com
