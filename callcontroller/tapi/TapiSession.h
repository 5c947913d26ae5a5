// The call controller's one gateway to telephony: initialises lines and phones, keeps their devices, and
// turns the telephony messages into the events the main form handles.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "callcontroller/tapi/TapiLineDevice.h"
#include "callcontroller/tapi/TapiPhoneDevice.h"
#include "platform/shm/shm.h"

constexpr const char* kTapiAppName = "TTapiSession";
constexpr const char* kCallMutexName = "Quadrelle_Client_Call";
// Given to TAPI at registration and compared when a LINE_REQUEST arrives, so both uses must keep
// the same value.
constexpr uint32_t kRequestRegistrationInstance = 14277;
constexpr uint32_t LINEREQUESTMODE_MEDIACALL = 0x00000004;
// Fifteen seconds, in milliseconds.
constexpr int kDefaultCallMutexWaitMs = 15000;
// 128 bytes for the id plus the 24 bytes left for the VARSTRING header.
constexpr uint32_t kPhoneIdStringSize = 152;
constexpr uint32_t kPhoneIdStringRoom = 128;

// Devices by position, each list under its own lock; the list owns its records.
template <typename Device>
class TTapiDeviceList {
 public:
  // Refuses a second device with the same id. The record was passed in by value, so a refused one
  // is destroyed on return.
  bool Add(std::unique_ptr<Device> device) {
    std::lock_guard guard(lock_);
    for (auto& d : devices_)
      if (d->m_dwDeviceID == device->m_dwDeviceID) return false;
    devices_.push_back(std::move(device));
    return true;
  }
  int Count() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(devices_.size());
  }
  // Gives null for an index out of range. The list keeps ownership and the lock ends with the
  // call, so the pointer is good only until Clear.
  Device* At(int index) const {
    std::lock_guard guard(lock_);
    return index >= 0 && index < static_cast<int>(devices_.size()) ? devices_[index].get() : nullptr;
  }
  // Returns the first match or null. The predicate runs with the lock held, so it should stay
  // short.
  Device* Find(const std::function<bool(const Device&)>& match) const {
    std::lock_guard guard(lock_);
    for (auto& d : devices_)
      if (match(*d)) return d.get();
    return nullptr;
  }
  Device* ByDeviceId(uint32_t id) const {
    return Find([id](const Device& d) { return d.m_dwDeviceID == id; });
  }
  Device* ByReply(int32_t reply) const {
    return Find([reply](const Device& d) { return d.m_dwReply == reply; });
  }
  // Destroys the devices as well, which ends every pointer At or Find has given out.
  void Clear() {
    std::lock_guard guard(lock_);
    devices_.clear();
  }

 private:
  // Mutable so that const lookups can lock, and recursive so that a predicate may call back into
  // the same list on its own thread.
  mutable std::recursive_mutex lock_;
  std::vector<std::unique_ptr<Device>> devices_;
};

using TTapiLineDeviceList = TTapiDeviceList<TTapiLineDevice>;
using TTapiPhoneDeviceList = TTapiDeviceList<TTapiPhoneDevice>;

// Owns the devices and the two application handles. Callers open devices by id after Initialize
// and set the events they want. An index is a position in a list and an id is TAPI's number;
// Initialize makes them equal.
class TTapiSession {
 public:
  using TRequestEvent = std::function<void(const LINEREQMAKECALL*, uint32_t mode, uintptr_t, uintptr_t)>;
  using TMakeCallEvent = std::function<void(TTapiLineDevice*, uint32_t, uint32_t, uint32_t)>;
  using TCallStateEvent = std::function<void(TTapiLineDevice*, HCALL, uint32_t state, uint32_t mode, uint32_t priv)>;
  using TLineErrorEvent = std::function<void(TTapiLineDevice*, uint32_t device, int32_t result, uintptr_t)>;
  using TPhoneStateEvent = std::function<void(TTapiPhoneDevice*, HPHONE, uintptr_t, uintptr_t, uintptr_t)>;
  using TPhoneErrorEvent = std::function<void(TTapiPhoneDevice*, uint32_t device, int32_t result, uintptr_t)>;
  using TLineDeviceMsgEvent = std::function<void(uint32_t device, uint32_t msg, uintptr_t, uintptr_t, uintptr_t)>;

  // Constructing a session makes it the current one straight away, before Initialize.
  TTapiSession();
  ~TTapiSession();
  // A copy would hold the same application handles, and each copy would shut them down.
  TTapiSession(const TTapiSession&) = delete;
  TTapiSession& operator=(const TTapiSession&) = delete;

  // The one live session, which the telephony callbacks reach.
  static TTapiSession* Current();

  // False when a start is already running or when phones or lines cannot be initialised.
  bool Initialize(uintptr_t instance);
  bool ShutDown();

  TTapiLineDevice* GetLineDevice(uint32_t deviceId) const;
  TTapiPhoneDevice* GetPhoneDevice(uint32_t deviceId) const;
  bool OpenLineDevice(uint32_t deviceId, uint32_t privileges, uint32_t mediaModes);
  void OpenAllLineDevices();
  bool CloseLineDevice(uint32_t deviceId);
  bool CloseLineDevice(TTapiLineDevice* line);
  void CloseAllLineDevices();
  bool OpenPhoneDevice(uint32_t deviceId, uint32_t privilege);
  void OpenAllPhoneDevices();
  bool ClosePhoneDevice(uint32_t deviceId);
  bool ClosePhoneDevice(TTapiPhoneDevice* phone);
  void CloseAllPhoneDevices();

  // The lookups by call, reply and handle answer -1 when nothing matches, so test the result
  // before using it as a position.
  int GetLineIndexByCall(HCALL call);
  int GetLineIndexByReply(int32_t reply) const;
  int GetPhoneIndexByReply(int32_t reply) const;
  int GetPhoneIndexByHandle(HPHONE phone);

  void UpdateMakeCallReply(TTapiLineDevice* line, uint32_t a, uint32_t b, uint32_t c);
  static bool HandleLineErr(int32_t result) { return result == 0; }
  static bool HandlePhoneErr(int32_t result) { return result == 0; }

  static void LineCallbackFunc(uint32_t device, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t p2,
                               uintptr_t p3);
  static void PhoneCallbackFunc(uint32_t device, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t p2,
                                uintptr_t p3);

  uint32_t LineCount() const { return m_dwNumLineDevs; }
  uint32_t PhoneCount() const { return m_dwNumPhoneDevs; }
  HLINEAPP LineApp() const { return m_hLineApp; }
  HPHONEAPP PhoneApp() const { return m_hPhoneApp; }

  // Events, raised only when set.
  TRequestEvent OnRequest;
  // Raised through UpdateMakeCallReply and not by the callbacks of this class.
  TMakeCallEvent OnMakeCall;
  // Runs with the call mutex held and before a finished call is released; a slow handler delays
  // the other holders of that mutex.
  TCallStateEvent OnCallState;
  // Raised for a failed LINE_REPLY, and only if the line still holds that request's id in
  // m_dwReply.
  TLineErrorEvent OnLineError;
  TPhoneStateEvent OnPhoneState;
  TPhoneErrorEvent OnPhoneError;
  // Gets the line messages other than call state, reply and request, with their parameters
  // unchanged.
  TLineDeviceMsgEvent OnLineDeviceMsg;

  // The owner's call mutex (created and closed by the owner) and how long a state message waits for it.
  platform::NamedMutex* CallMutex = nullptr;
  int CallMutexWaitMs = kDefaultCallMutexWaitMs;

  // Public, but emptied by ShutDown, so keep ids rather than device pointers across a restart.
  TTapiLineDeviceList LineDevices;
  TTapiPhoneDeviceList PhoneDevices;

 private:
  void LineCallback(uint32_t device, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t p2, uintptr_t p3);
  void PhoneCallback(uint32_t device, uint32_t message, uintptr_t p1, uintptr_t p2, uintptr_t p3);
  void CallStateChanged(HCALL call, uint32_t state, uint32_t mode, uint32_t privilege);

  // Set by Initialize and zeroed by ShutDown, which takes 0 to mean there is nothing to shut down.
  uintptr_t m_hInstance = 0;
  HLINEAPP m_hLineApp = 0;
  // The count TAPI reported, not the list's size; ShutDown zeroes it, so later lookups by id fail
  // the range check.
  uint32_t m_dwNumLineDevs = 0;
  HPHONEAPP m_hPhoneApp = 0;
  uint32_t m_dwNumPhoneDevs = 0;
  // Set while Initialize runs, so that a nested call returns false instead of building the devices
  // twice.
  uint32_t m_bInitializing = 0;
  uint32_t m_bShuttingDown = 0;
};
