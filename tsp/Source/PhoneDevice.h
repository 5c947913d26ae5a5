// The provider's one phone device: its TAPI handles, ring mode, volumes and hook-switch devices, mapped onto the
// sound hardware through the mixer (CMixer); the saved choices live under SetupInfo\Options. Also the display
// text that the line's prompts write and TSPI_phoneGetDisplay reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/Lockable.h"
#include "platform/sound/mixer.h"
#include "platform/telephony/tapi.h"
#include "tsp/Source/CallInfo.h"

inline constexpr const char* kPhoneDeviceName = "Kestrin Brel Phone Device";

// One control of a mixer device, opened for one operation: the control of the given type on the source line of
// the given type of the destination (kMixerDestinationItself selects the destination line).
class CMixer {
 public:
  CMixer(uint32_t mixerId, uint32_t destinationType, uint32_t sourceType, uint32_t controlType);
  ~CMixer();
  CMixer(const CMixer&) = delete;
  CMixer& operator=(const CMixer&) = delete;

  bool IsValid() const { return m_bValid; }
  // The control's value; 0 when the mixer is not valid or the read fails.
  uint32_t GetValue();
  bool SetValue(uint32_t value);
  // A switch is written only when it differs; true when nothing had to change or the write succeeded.
  bool SetSwitch(bool on);

 private:
  platform::sound::MixerHandle m_hMixer = platform::sound::kNoMixer;
  uint32_t m_controlId = 0;
  platform::sound::Result m_lastResult = platform::sound::kOk;
  uint32_t m_channels = 0;
  bool m_bValid = false;
};

// The seven mixer devices and seven saved volumes of SetupInfo\Options.
struct PhoneOptions {
  uint32_t ringerDev = 0, handsetPlayDev = 0, headsetPlayDev = 0, speakerPlayDev = 0;
  uint32_t handsetRecDev = 0, headsetRecDev = 0, speakerRecDev = 0;
  uint32_t ringerVol = 0, handsetPlayVol = 0, headsetPlayVol = 0, speakerPlayVol = 0;
  uint32_t handsetRecVol = 0, headsetRecVol = 0, speakerRecVol = 0;
};

class TPhoneDevice : public ILockable {
 public:
  TPhoneDevice();
  ~TPhoneDevice() override;
  TPhoneDevice(const TPhoneDevice&) = delete;
  TPhoneDevice& operator=(const TPhoneDevice&) = delete;

  void Unlock() override { m_mutex->Unlock(); }
  void Lock() override { m_mutex->Lock(); }

  void GetOptionsInfo();
  void SetInitialValues();
  void SaveOptionsInfo();
  void _phoneGetVolume(uint32_t hookSwitchDev);
  void _phoneSetVolume(uint32_t hookSwitchDev);
  void _phoneGetRing();
  void _phoneSetRing();
  void _phoneSetHookSwitch(uint32_t hookSwitchDevs, uint32_t hookSwitchMode);

  // PHONE_STATE to the event procedure, when there is one.
  void SendPhoneState(uint32_t state, uint32_t mode);
  // True when the phone is open with its TAPI handles (read without the phone's lock, by the line's prompts).
  bool IsOpenWithHandles() const;

  uint32_t m_dwDeviceID = 0;
  char m_szDeviceName[512] = "";
  char m_szPhoneName[512] = "";
  std::atomic<bool> m_bOpen{false};
  std::atomic<HDRVPHONE> m_hdPhone{0};
  std::atomic<HTAPIPHONE> m_htPhone{0};
  std::atomic<PHONEEVENT> m_lpfnEventProc{nullptr};
  uint32_t m_dwRingMode = 0;
  uint32_t m_dwRingVolume = 0, m_dwHandsetVolume = 0, m_dwHeadsetVolume = 0, m_dwSpeakerVolume = 0;
  uint32_t m_dwHookSwitchDevs = 0;
  PhoneOptions m_options;

 private:
  std::unique_ptr<TMutex> m_mutex;
};

// The provider's phone device; none is ever another.
TPhoneDevice& TspPhoneDevice();
TPhoneDevice* GetPhoneDeviceByID(uint32_t deviceId);
TPhoneDevice* GetPhoneDeviceByHandle(HDRVPHONE hdPhone);

// The last display prompt: written by the line's prompts, read by TSPI_phoneGetDisplay, under a lock of its
// own. At most 511 bytes are kept (cut at a whole UTF-8 character).
inline constexpr size_t kDisplayTextSize = 512;
void SetDisplayText(const char* text);
std::string GetDisplayText();
