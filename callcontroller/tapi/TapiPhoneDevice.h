// One TAPI phone device: capabilities, open and close, display, ring, volumes and hook switch.
#pragma once

#include <cstdint>
#include <string>

#include "callcontroller/tapi/TapiDevice.h"
#include "platform/telephony/tapi.h"

// Size in bytes of the first capabilities buffer.
constexpr uint32_t kPhoneCapsStartSize = 1220;
// Whole block for a display read: 1024 bytes of text plus the 24 bytes left for the VARSTRING
// header.
constexpr uint32_t kDisplayStringSize = 1048;
constexpr uint32_t kDisplayStringRoom = 1024;

// One object stands for one phone device id and is opened by Open. The session finds it again by
// m_dwDeviceID, or by the request id in m_dwReply.
class TTapiPhoneDevice : public TTapiDevice {
 public:
  explicit TTapiPhoneDevice(TTapiSession* session);
  ~TTapiPhoneDevice();

  bool Open(HPHONEAPP phoneApp, uint32_t deviceId, uint32_t privilege);
  bool Close();
  bool ShowConfigDialog(uintptr_t owner);
  bool SetStatusMessages(uint32_t phoneStates, uint32_t buttonModes, uint32_t buttonStates);
  PHONECAPS* GetPhoneCaps();
  PHONECAPS* MyPhoneGetCaps(PHONECAPS* buffer, uint32_t deviceId, uint32_t apiVersion);
  bool GetDisplay(uint32_t row, std::string* place);
  bool SetRingMode(uint32_t mode);
  bool SetRingerVolume(uint32_t volume);
  bool GetRingMode(uint32_t* place);
  bool GetRingerVolume(uint32_t* place);
  bool SetVolume(uint32_t device, uint32_t volume);
  bool SetHandsetVolume(uint32_t volume) { return SetVolume(PHONEHOOKSWITCHDEV_HANDSET, volume); }
  bool SetSpeakerVolume(uint32_t volume) { return SetVolume(PHONEHOOKSWITCHDEV_SPEAKER, volume); }
  bool SetHeadsetVolume(uint32_t volume) { return SetVolume(PHONEHOOKSWITCHDEV_HEADSET, volume); }
  bool GetVolume(uint32_t device, uint32_t* place);
  bool GetHandsetVolume(uint32_t* place) { return GetVolume(PHONEHOOKSWITCHDEV_HANDSET, place); }
  bool GetSpeakerVolume(uint32_t* place) { return GetVolume(PHONEHOOKSWITCHDEV_SPEAKER, place); }
  bool GetHeadsetVolume(uint32_t* place) { return GetVolume(PHONEHOOKSWITCHDEV_HEADSET, place); }
  bool GetHookSwitch(uint32_t* place);
  bool SetHookSwitch(uint32_t devices, uint32_t mode);
  bool SetSpeaker(bool on);
  bool SetMute(bool on);
  // Only forgets the device id, so a lookup by the old id no longer finds this object; the handle
  // and the capabilities stay, and Close is what releases them.
  void Clear() { m_dwDeviceID = kNoDeviceId; }

  PHONECAPS* Caps() const { return m_lpPhoneCaps; }

  HPHONEAPP m_hPhoneApp = 0;
  HPHONE m_hPhone = 0;
  // Owned here and freed by Close and the destructor, so a pointer from Caps() must not be kept
  // beyond either.
  PHONECAPS* m_lpPhoneCaps = nullptr;
  // Columns and rows are copied from the capabilities in Open; while they are 0, GetDisplay
  // refuses every row.
  uint32_t m_dwDisplayWidth = 0;
  uint32_t m_dwDisplayRows = 0;
};
