// The interface table: an object that lives on one thread (a thread with a platform::ThreadLoop, the user
// interface thread) is registered there and gets a cookie; any thread takes a proxy by the cookie, and each
// call through the proxy runs on the object's thread, one at a time in arrival order, while the caller waits.
// Calls made on the object's own thread run directly. Once the registration is revoked, new calls and calls
// still waiting fail at once with RPC_E_DISCONNECTED, and none of them runs later.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/com/com.h"

namespace platform::com {

constexpr HRESULT RPC_E_DISCONNECTED = Code(0x80010108);
constexpr HRESULT CO_E_OBJNOTREG = Code(0x800401FB);
constexpr HRESULT RPC_E_NOT_ON_LOOP = Code(0x8001010E);  // registered from a thread without a loop

class InterfaceTable {
 public:
  InterfaceTable() = default;
  ~InterfaceTable();  // revokes what is still registered
  InterfaceTable(const InterfaceTable&) = delete;
  InterfaceTable& operator=(const InterfaceTable&) = delete;

  // The table of this module.
  static InterfaceTable& Global();

  // Registers the object as living on the calling thread's loop (it holds a reference until revoked).
  HRESULT Register(IDispatch* object, uint32_t* cookie);
  // A proxy for the registered object; CO_E_OBJNOTREG for an unknown or revoked cookie.
  HRESULT GetProxy(uint32_t cookie, IDispatch** proxy);
  HRESULT Revoke(uint32_t cookie);

  struct Entry;

 private:
  std::mutex lock_;
  std::map<uint32_t, std::shared_ptr<Entry>> entries_;
  uint32_t lastCookie_ = 0;
};

}  // namespace platform::com
