// What the line and phone client functions share: finding a device or call under the host's lock.
#pragma once

#include <string>

#include "platform/telephony/host.h"

namespace platform::telephony {

inline Host& H() { return Host::Get(); }

struct Target {
  Provider* provider = nullptr;
  uint32_t device = 0;        // the host's line or phone handle
  uint32_t driverHandle = 0;  // hdLine / hdPhone
  uint32_t driverCall = 0;    // hdCall
  uint32_t deviceId = 0;
};

// The open device (line or phone) behind a handle, or false.
bool FindDevice(uint32_t handle, Kind kind, Target& out);
// The call and its line, or false.
bool FindCall(HCALL call, Target& out);
// The provider and device id of a line or phone app's device id; false when the app or device is unknown.
int32_t FindDeviceId(uint32_t app, Kind appKind, uint32_t deviceId, Target& out);

// Opens a line or phone of an application: the host's handle is made first (the provider's events may come
// before the open returns), the provider's open gets it, and it is written to *out on success.
int32_t OpenDevice(uint32_t app, Kind appKind, uint32_t deviceId, uintptr_t instance, uint32_t* out,
                   const std::function<int32_t(Provider&, uint32_t handle, uint32_t* driverHandle)>& open);

// A UTF-16 copy of an application's text (empty for none); Ptr gives null for none.
struct Wide {
  explicit Wide(const char* text) : present(text != nullptr), value(text ? Utf8ToUtf16(text) : std::u16string()) {}
  const char16_t* Ptr() const { return present ? value.c_str() : nullptr; }
  bool present;
  std::u16string value;
};

}  // namespace platform::telephony
