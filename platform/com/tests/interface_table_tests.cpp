/*
 * Checks that an object registered in an InterfaceTable on a thread with a ThreadLoop is reached
 * through its proxy on that thread, whichever thread calls. A call from another thread blocks its
 * caller until the owner's loop runs it, the registration is revoked or the loop ends, so the
 * tests put callers in std::async and run or withhold the loop themselves. The loop has to exist
 * before Register, which refuses a thread without one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/interface_table.h"
#include "platform/loop/thread_loop.h"
#include "testing/fixtures.h"

namespace {

using namespace platform;
using namespace platform::com;

// Records each call: its dispatch id and the thread it ran on.
class Recorder final : public Object<IDispatch> {
 public:
  HRESULT Invoke(int32_t dispatchId, const std::vector<Argument>& arguments) override {
    std::lock_guard guard(lock);
    calls.push_back({dispatchId, std::this_thread::get_id(),
                     arguments.empty() ? std::u16string() : arguments[0].text});
    // Id 99 is recorded like the others and then fails, so that a test can see the object's own
    // failure travel back to the caller.
    return dispatchId == 99 ? E_FAIL : S_OK;
  }
  struct Call {
    int32_t id;
    std::thread::id thread;
    std::u16string text;
  };
  size_t Count() {
    std::lock_guard guard(lock);
    return calls.size();
  }
  std::mutex lock;
  std::vector<Call> calls;
};

Ptr<IDispatch> ProxyOf(InterfaceTable& table, uint32_t cookie) {
  Ptr<IDispatch> proxy;
  EXPECT_EQ(table.GetProxy(cookie, proxy.Put()), S_OK);
  return proxy;
}

// A recorder registered on the calling thread's loop, and a call of it from another thread that has begun.
struct Registered {
  explicit Registered(InterfaceTable& table) {
    EXPECT_EQ(table.Register(object.get(), &cookie), S_OK);
    proxy = ProxyOf(table, cookie);
  }
  // The flag is set just before Invoke, so on return the call is either about to be made or
  // already waiting. A test using this must expect the same outcome in both cases.
  std::future<HRESULT> CallFromAnotherThread(int32_t id) {
    // Shared with the lambda, which may outlive this function's frame; the proxy is copied into it
    // for the same reason.
    auto calling = std::make_shared<std::atomic<bool>>(false);
    auto call = std::async(std::launch::async, [proxy = proxy, calling, id] {
      *calling = true;
      return proxy->Invoke(id, {});
    });
    EXPECT_TRUE(testing_support::WaitUntil([&] { return calling->load(); }));
    return call;
  }
  Ptr<Recorder> object = MakeObject<Recorder>();
  uint32_t cookie = 0;
  Ptr<IDispatch> proxy;
};

TEST(InterfaceTableTest, CallsFromOtherThreadsRunOnTheOwnersLoopInArrivalOrder) {
  ThreadLoop loop;
  InterfaceTable table;
  Ptr<Recorder> object = MakeObject<Recorder>();
  uint32_t cookie = 0;
  ASSERT_EQ(table.Register(object.get(), &cookie), S_OK);
  ASSERT_NE(cookie, 0u);
  Ptr<IDispatch> proxy = ProxyOf(table, cookie);

  // On the owner's thread a call runs at once.
  EXPECT_EQ(proxy->Invoke(1, {Argument::Text(u"direct")}), S_OK);
  ASSERT_EQ(object->Count(), 1u);

  // Each Invoke in here returns only after the loop has run it, so waiting for this future before
  // running the loop would block both threads.
  auto caller = std::async(std::launch::async, [&] {
    std::vector<HRESULT> results;
    for (int32_t id : {2, 99, 3}) results.push_back(proxy->Invoke(id, {Argument::Text(u"text " + std::u16string(1, u'0' + id % 10))}));
    return results;
  });
  // Four is the direct call plus the three made by the other thread.
  ASSERT_TRUE(loop.RunUntil([&] { return object->Count() == 4; }, 10000));
  EXPECT_EQ(caller.get(), (std::vector<HRESULT>{S_OK, E_FAIL, S_OK}));  // the object's own results
  // The calls can be read without the lock from here on: caller.get() has returned, so no Invoke
  // is still running.
  for (const auto& call : object->calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
  EXPECT_EQ(object->calls[1].id, 2);
  EXPECT_EQ(object->calls[1].text, u"text 2");  // the caller's arguments, read while it waits
  EXPECT_EQ(object->calls[2].id, 99);
  EXPECT_EQ(object->calls[3].id, 3);
}

TEST(InterfaceTableTest, RevokingFailsWaitingAndNewCallsAtOnceAndNoneRunsLater) {
  ThreadLoop loop;
  InterfaceTable table;
  Registered registered(table);
  auto& [object, cookie, proxy] = registered;
  auto caller = registered.CallFromAnotherThread(7);
  // The owner does not run its loop; the revocation alone ends the wait.
  EXPECT_EQ(table.Revoke(cookie), S_OK);
  ASSERT_EQ(caller.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(caller.get(), RPC_E_DISCONNECTED);
  // Gives a call left behind in the loop its chance to reach the object, which the next line shows
  // does not happen.
  loop.RunPending();
  EXPECT_EQ(object->Count(), 0u);
  EXPECT_EQ(proxy->Invoke(8, {}), RPC_E_DISCONNECTED);
  EXPECT_EQ(object->Count(), 0u);
  EXPECT_EQ(table.Revoke(cookie), CO_E_OBJNOTREG);
  Ptr<IDispatch> late;
  EXPECT_EQ(table.GetProxy(cookie, late.Put()), CO_E_OBJNOTREG);
  // The table let its reference go.
  EXPECT_EQ(object->AddRef(), 2u);
  // Gives back the reference the check took; its count of 2 means that only the test's own pointer
  // held the object before.
  object->Release();
}

TEST(InterfaceTableTest, ACallWhoseLoopEndsFailsInsteadOfWaitingForever) {
  auto loop = std::make_unique<ThreadLoop>();
  InterfaceTable table;
  Registered registered(table);
  auto caller = registered.CallFromAnotherThread(7);
  // Table and registration are still alive here, so the end of the loop alone has to release the
  // caller.
  loop.reset();
  ASSERT_EQ(caller.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(caller.get(), RPC_E_DISCONNECTED);
  EXPECT_EQ(registered.object->Count(), 0u);
}

TEST(InterfaceTableTest, RefusesWhatItCannotServe) {
  InterfaceTable table;
  Ptr<Recorder> object = MakeObject<Recorder>();
  // Starts out non-zero to show that a refused Register resets it to 0.
  uint32_t cookie = 5;
  // A thread without a loop cannot take calls.
  EXPECT_EQ(table.Register(object.get(), &cookie), RPC_E_NOT_ON_LOOP);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(table.Register(nullptr, &cookie), E_POINTER);
  Ptr<IDispatch> proxy;
  EXPECT_EQ(table.GetProxy(12345, proxy.Put()), CO_E_OBJNOTREG);
  EXPECT_FALSE(proxy);
}

}  // namespace
