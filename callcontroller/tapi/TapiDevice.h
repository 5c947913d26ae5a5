// What a line and a phone device of the session share: the session they belong to, their device id and
// position, the version they were opened with, whether they are open and the result of their last request.
#pragma once

#include <cstdint>

class TTapiSession;

constexpr uint32_t kTapiApiVersion = 0x00020002;
constexpr uint32_t kTapiLowVersion = 0x00010003;
constexpr uint32_t kTapiHighVersion = 0xFFFFFFFF;
constexpr uint32_t kNoDeviceId = 0xFFFFFFFF;

class TTapiDevice {
 public:
  explicit TTapiDevice(TTapiSession* session) : m_lpTapiSession(session) {}
  TTapiDevice(const TTapiDevice&) = delete;
  TTapiDevice& operator=(const TTapiDevice&) = delete;

  TTapiSession* m_lpTapiSession;
  uint32_t m_bOpened = 0;
  uint32_t m_dwAPIVersion = kTapiApiVersion;
  int32_t m_dwReply = 0;
  uint32_t m_dwIndex = 0;
  uint32_t m_dwDeviceID = kNoDeviceId;

 protected:
  ~TTapiDevice() = default;
};
