// The provider host: loads the provider modules the registry lists, keeps the one table of handles and
// request ids, queues provider events onto the applications' loops and turns completions into replies.
// Lock rule: the host's lock is never held while the provider or an application callback runs.
#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/loop/thread_loop.h"
#include "platform/telephony/tapi.h"

namespace platform::telephony {

struct Provider {
  std::string path;
  void* module = nullptr;
  uint32_t permanentId = 0;
  uint32_t lineBase = 0, numLines = 0, phoneBase = 0, numPhones = 0;
  uint32_t tspiVersion = TAPI_CURRENT_VERSION;
  void* Symbol(const char* name) const;
  template <typename F>
  F Fn(const char* name) const { return reinterpret_cast<F>(Symbol(name)); }
};

enum class Kind { LineApp, PhoneApp, Line, Phone, Call, Request };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Kind kind;
  uint32_t handle = 0;
};

struct App : Object {
  using Object::Object;
  LINECALLBACK callback = nullptr;
  LoopPoster loop;
  std::set<uint32_t> devices;  // open lines or phones
  // Assisted telephony (line applications only)
  bool recipient = false;
  uint32_t registrationInstance = 0;
  std::deque<LINEREQMAKECALL> requests;
};

struct Device : Object {  // an open line or phone
  using Object::Object;
  uint32_t app = 0;
  uint32_t deviceId = 0;
  Provider* provider = nullptr;
  uint32_t driverHandle = 0;  // hdLine / hdPhone
  uintptr_t callbackInstance = 0;
  std::set<uint32_t> calls;
  std::set<uint32_t> requests;
  // Calls the application let go of before the provider reported them idle: htCall -> hdCall.
  std::map<uint32_t, uint32_t> released;
};

struct Call : Object {
  Call() : Object(Kind::Call) {}
  uint32_t line = 0;
  uint32_t driverCall = 0;  // hdCall
  uint32_t state = 0;
  uint32_t pendingRequest = 0;     // events wait until this request's reply is queued
  std::vector<LoopItem> held;
};

struct Request : Object {
  Request() : Object(Kind::Request) {}
  uint32_t device = 0;
  uint32_t replyMessage = LINE_REPLY;
  bool returned = false, completedEarly = false, replied = false;
  int32_t earlyResult = 0;
  // Calls the request creates, and where the application wants their handles.
  std::vector<std::pair<uint32_t, HCALL*>> newCalls;
  // A non-directed park's result: the provider fills the host's buffer, the app's is written at the reply.
  std::vector<uint8_t> parkBuffer;
  VARSTRING* parkTarget = nullptr;
};

class Host {
 public:
  static Host& Get();

  std::mutex lock;

  // Under lock: the table.
  uint32_t NewHandle();
  template <typename T>
  std::shared_ptr<T> Find(uint32_t handle, Kind kind) {
    auto it = table_.find(handle);
    if (it == table_.end() || it->second->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }
  template <typename T>
  std::shared_ptr<T> Add(std::shared_ptr<T> object) {
    object->handle = NewHandle();
    if (object->handle) table_[object->handle] = object;
    return object->handle ? object : nullptr;
  }
  void Remove(uint32_t handle) { table_.erase(handle); }

  // Loads the providers on the first application; the device counts of all of them. Not under lock.
  int32_t Attach(bool phone, uint32_t* numDevices);
  void Detach();  // after the last application the providers are shut down and unloaded
  // The provider and its device id for an application's device id (under lock).
  Provider* LineProvider(uint32_t deviceId);
  Provider* PhoneProvider(uint32_t deviceId);

  // Runs an asynchronous request: creates its id, calls issue (without the lock) and settles the outcome.
  // prepare runs under lock with the new request before issue (to create calls).
  int32_t Async(uint32_t device, uint32_t replyMessage, int32_t errorNoDevice,
                const std::function<void(Request&)>& prepare, const std::function<int32_t(uint32_t id)>& issue);
  // A new call of a line (under lock), with its events held behind a request when one is given.
  std::shared_ptr<Call> NewCall(Device& line, uint32_t driverCall, uint32_t pendingRequest);
  // Forgets a device's calls and requests (under lock); the provider calls to close them are returned.
  std::vector<uint32_t> ForgetLine(Device& line);
  void ForgetPhone(Device& phone);
  // Posts a callback to an application (under lock); checked again on the app's thread before it runs.
  void Deliver(const App& app, uint32_t hDevice, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t p2,
               uintptr_t p3, uint32_t liveCheck = 0, Kind liveKind = Kind::Line);

  // Provider entry points.
  static void OnLineEvent(HTAPILINE htLine, HTAPICALL htCall, uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3);
  static void OnPhoneEvent(HTAPIPHONE htPhone, uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3);
  static void OnLineCreate(HTAPILINE, HTAPICALL, uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3);
  static void OnPhoneCreate(HTAPIPHONE, uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3);
  static void OnCompletion(DRV_REQUESTID id, int32_t result);

  void Tap(TapKind kind, uint32_t handle, uint32_t htCall, uint32_t message, uintptr_t p1, uintptr_t p2,
           uintptr_t p3);
  std::vector<TapRecord> TakeTap();
  void StartTap();

  // The request recipient's receiver (assisted telephony); started and stopped by registration.
  bool StartRecipient(uint32_t app);
  void StopRecipient();

 private:
  Host() = default;
  void QueueReply(Request& request, int32_t result);
  void HandleLineEvent(HTAPILINE htLine, HTAPICALL htCall, uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3);
  void CloseReleasedLater(Device& line, uint32_t driverCall);

  std::map<uint32_t, std::shared_ptr<Object>> table_;
  uint32_t last_ = 0x00010000;
  std::vector<std::unique_ptr<Provider>> providers_;
  int apps_ = 0;
  uint32_t lines_ = 0, phones_ = 0;
  std::mutex attachLock_;  // loading and unloading, outside the table's lock

  std::mutex tapLock_;
  bool tapping_ = false;
  std::vector<TapRecord> tap_;

  struct Receiver;
  std::shared_ptr<Receiver> receiver_;
};

// A datagram the request recipient's receiver read (size bytes, or the recv error): a make-call request only
// when it is one whole LINEREQMAKECALL, its texts then cut to their fields.
bool ReadMakeCallRequest(const void* bytes, ssize_t size, LINEREQMAKECALL& request);

}  // namespace platform::telephony
