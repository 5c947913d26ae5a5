/*
 * Carries phone requests to mixer controls and reports changes to TAPI as PHONE_STATE events.
 * GetOptionsInfo loads the mixer numbers and saved volumes into m_options, SetInitialValues
 * applies them and SaveOptionsInfo writes the volumes back, so they belong in that order. A set
 * method takes its volume from a field the caller filled beforehand, a get method leaves its
 * reading in that field, and both reach the hardware through a CMixer built for that one access.
 * The phone's mutex is held throughout, even while the event procedure runs. The display text is
 * independent of this and has its own lock.
 */
#include "tsp/Source/PhoneDevice.h"

#include <mutex>

#include "tsp/Source/TspRegistry.h"
#include "tsp/Source/TspTrace.h"

using platform::RegRoot;
namespace sound = platform::sound;

// ---- CMixer ---------------------------------------------------------------------------------------------------

CMixer::CMixer(uint32_t mixerId, uint32_t destinationType, uint32_t sourceType, uint32_t controlType) {
  // With no mixer present the object stays invalid while m_lastResult is still kOk, so m_bValid
  // alone tells whether it can be used.
  if (sound::MixerGetNumDevs() == 0) return;
  m_lastResult = sound::MixerOpen(m_hMixer, mixerId);
  if (m_lastResult != sound::kOk) {
    // The reset keeps the destructor from closing a handle that MixerOpen did not deliver.
    m_hMixer = sound::kNoMixer;
    return;
  }
  sound::MixerLine line;
  m_lastResult = sound::MixerGetDestination(m_hMixer, destinationType, line);
  // From here on an early return leaves the mixer open but the object invalid; the destructor
  // still closes the handle.
  if (m_lastResult != sound::kOk) return;
  if (sourceType != sound::kMixerDestinationItself) {
    // Only a source line of the type asked for will do: another line's control would be changed instead.
    bool found = false;
    // A copy is needed because MixerGetSource writes each source into line, while the loop bound
    // and the query still need the destination.
    const sound::MixerLine destination = line;
    // The loop stops with the match in line: with three sources and the second one wanted, i = 0
    // differs, i = 1 sets found, and the third is not asked for.
    for (uint32_t i = 0; i < destination.sources && !found; ++i) {
      m_lastResult = sound::MixerGetSource(m_hMixer, destination, i, line);
      if (m_lastResult != sound::kOk) return;
      found = line.componentType == sourceType;
    }
    if (!found) {
      TSP_TRACE(TRACE_DEVICE, "CMixer: mixer %u has no source line 0x%X on destination %u", mixerId, sourceType,
                destinationType);
      return;
    }
  }
  m_lastResult = sound::MixerGetControl(m_hMixer, line, controlType, m_controlId);
  if (m_lastResult != sound::kOk) return;
  m_channels = 1;
  // Set last, once m_controlId is known, since GetValue and SetValue use that id without further
  // checks.
  m_bValid = true;
}

CMixer::~CMixer() {
  if (m_hMixer != sound::kNoMixer) sound::MixerClose(m_hMixer);
}

// Validity is withdrawn before the read and given back only on success, so after one failure this
// object answers 0 without touching the mixer again.
uint32_t CMixer::GetValue() {
  if (!m_bValid) return 0;
  m_bValid = false;
  uint32_t value = 0;
  m_lastResult = sound::MixerGetValue(m_hMixer, m_controlId, value);
  if (m_lastResult != sound::kOk) return 0;
  m_bValid = true;
  return value;
}

// The control is read before it is written, and a failed read cancels the write. As in GetValue, a
// failure at either step leaves the object invalid for good.
bool CMixer::SetValue(uint32_t value) {
  if (!m_bValid) return false;
  m_bValid = false;
  uint32_t current = 0;
  m_lastResult = sound::MixerGetValue(m_hMixer, m_controlId, current);
  if (m_lastResult != sound::kOk) return false;
  m_lastResult = sound::MixerSetValue(m_hMixer, m_controlId, value);
  if (m_lastResult != sound::kOk) return false;
  m_bValid = true;
  return true;
}

bool CMixer::SetSwitch(bool on) {
  const uint32_t wanted = on ? 1 : 0;
  // On a valid control that reads 0, SetSwitch(false) ends here without a write, while
  // SetSwitch(true) goes on to SetValue(1). An invalid control skips the read, and SetValue then
  // answers false.
  if (m_bValid && GetValue() == wanted) return true;
  return SetValue(wanted);
}

// ---- TPhoneDevice ---------------------------------------------------------------------------------------------

namespace {

constexpr uint32_t kHookSwitchModes = 8;

// Ties a registry value name to a PhoneOptions field through a member pointer, so loading and
// saving are plain loops over the tables.
struct OptionValue {
  const char* name;
  uint32_t PhoneOptions::*field;
};
// Separate from kVolumeValues because SaveOptionsInfo walks that table alone: a device number
// listed there would be written back.
constexpr OptionValue kDeviceValues[] = {
    {"RingerDev", &PhoneOptions::ringerDev},         {"HandsetPlayDev", &PhoneOptions::handsetPlayDev},
    {"HeadsetPlayDev", &PhoneOptions::headsetPlayDev}, {"SpeakerPlayDev", &PhoneOptions::speakerPlayDev},
    {"HandsetRecDev", &PhoneOptions::handsetRecDev},   {"HeadsetRecDev", &PhoneOptions::headsetRecDev},
    {"SpeakerRecDev", &PhoneOptions::speakerRecDev},
};
constexpr OptionValue kVolumeValues[] = {
    {"RingerVol", &PhoneOptions::ringerVol},           {"HandsetPlayVol", &PhoneOptions::handsetPlayVol},
    {"HeadsetPlayVol", &PhoneOptions::headsetPlayVol}, {"SpeakerPlayVol", &PhoneOptions::speakerPlayVol},
    {"HandsetRecVol", &PhoneOptions::handsetRecVol},   {"HeadsetRecVol", &PhoneOptions::headsetRecVol},
    {"SpeakerRecVol", &PhoneOptions::speakerRecVol},
};

// The result of SetValue is dropped: when the mixer has no such volume control, nothing is written
// and the caller is not told.
void WriteVolume(uint32_t mixerId, uint32_t volume) {
  CMixer mixer(mixerId, sound::kMixerDestinationSpeakers, sound::kMixerSourceWaveOut, sound::kMixerControlVolume);
  mixer.SetValue(volume);
}

uint32_t ReadVolume(uint32_t mixerId) {
  CMixer mixer(mixerId, sound::kMixerDestinationSpeakers, sound::kMixerSourceWaveOut, sound::kMixerControlVolume);
  return mixer.GetValue();
}

// One play device of the phone: its hook-switch bit, its volume, its saved volume and its mixers.
struct PlayDevice {
  uint32_t hookSwitchDev;
  const char* name;   // in the traces
  const char* label;  // in the hook-switch traces
  // Member pointers let one code path serve the three devices: this->*d->volume is
  // m_dwHandsetVolume for the handset row.
  uint32_t TPhoneDevice::*volume;
  uint32_t PhoneOptions::*playDev;
  uint32_t PhoneOptions::*playVol;
  uint32_t PhoneOptions::*recDev;
  uint32_t volumeState;
  uint32_t hookSwitchState;
};
constexpr PlayDevice kPlayDevices[] = {
    {PHONEHOOKSWITCHDEV_HANDSET, "HandSet", "PHONEHOOKSWITCHDEV_HANDSET", &TPhoneDevice::m_dwHandsetVolume,
     &PhoneOptions::handsetPlayDev, &PhoneOptions::handsetPlayVol, &PhoneOptions::handsetRecDev,
     PHONESTATE_HANDSETVOLUME, PHONESTATE_HANDSETHOOKSWITCH},
    {PHONEHOOKSWITCHDEV_HEADSET, "HeadSet", "PHONEHOOKSWITCHDEV_HEADSET", &TPhoneDevice::m_dwHeadsetVolume,
     &PhoneOptions::headsetPlayDev, &PhoneOptions::headsetPlayVol, &PhoneOptions::headsetRecDev,
     PHONESTATE_HEADSETVOLUME, PHONESTATE_HEADSETHOOKSWITCH},
    {PHONEHOOKSWITCHDEV_SPEAKER, "SPEAKER", "PHONEHOOKSWITCHDEV_SPEAKER", &TPhoneDevice::m_dwSpeakerVolume,
     &PhoneOptions::speakerPlayDev, &PhoneOptions::speakerPlayVol, &PhoneOptions::speakerRecDev,
     PHONESTATE_SPEAKERVOLUME, PHONESTATE_SPEAKERHOOKSWITCH},
};

// The match is exact, not a bit test, so a mask that combines two devices finds no row. Callers
// must check for nullptr before using the row.
const PlayDevice* FindPlayDevice(uint32_t hookSwitchDev) {
  for (const PlayDevice& d : kPlayDevices)
    if (d.hookSwitchDev == hookSwitchDev) return &d;
  return nullptr;
}

// What a hook-switch mode does to the playback and microphone mutes.
struct HookSwitchMode {
  uint32_t mode;
  const char* name;
  bool playbackMuted;
  bool microphoneMuted;
};
// MIC keeps the microphone live and mutes playback, SPEAKER does the reverse. ONHOOK unmutes both,
// just as MICSPEAKER does.
constexpr HookSwitchMode kHookSwitchTable[] = {
    {PHONEHOOKSWITCHMODE_ONHOOK, "PHONEHOOKSWITCHMODE_ONHOOK", false, false},
    {PHONEHOOKSWITCHMODE_MIC, "PHONEHOOKSWITCHMODE_MIC", true, false},
    {PHONEHOOKSWITCHMODE_SPEAKER, "PHONEHOOKSWITCHMODE_SPEAKER", false, true},
    {PHONEHOOKSWITCHMODE_MICSPEAKER, "PHONEHOOKSWITCHMODE_MICSPEAKER", false, false},
};

}  // namespace

TPhoneDevice::TPhoneDevice() : m_mutex(std::make_unique<TMutex>()) { m_mutex->Create(); }

TPhoneDevice::~TPhoneDevice() { m_mutex->Close(); }

bool TPhoneDevice::IsOpenWithHandles() const {
  return m_bOpen.load() && m_hdPhone.load() != 0 && m_htPhone.load() != 0 && m_lpfnEventProc.load() != nullptr;
}

void TPhoneDevice::SendPhoneState(uint32_t state, uint32_t mode) {
  // The pointer is loaded once, so the one tested for null is the one called.
  if (PHONEEVENT proc = m_lpfnEventProc.load()) proc(m_htPhone.load(), PHONE_STATE, state, mode, 0);
}

// Fills m_options only; the current volumes and the mixers stay as they are until SetInitialValues
// applies the options.
void TPhoneDevice::GetOptionsInfo() {
  TMutexGuard guard(*m_mutex);
  TSP_TRACE(TRACE_DEVICE, "GetOptionsInfo():szKeyOptions=%s", kOptionsKey);
  for (const OptionValue& v : kDeviceValues)
    m_options.*v.field = GetRegistryDWORD(RegRoot::LocalMachine, kOptionsKey, v.name, 0);
  for (const OptionValue& v : kVolumeValues)
    m_options.*v.field = GetRegistryDWORD(RegRoot::LocalMachine, kOptionsKey, v.name, 0);
  const PhoneOptions& o = m_options;
  TSP_TRACE(TRACE_DEVICE, "GetOptionsInfo():Ringer = %u", o.ringerDev);
  TSP_TRACE(TRACE_DEVICE, "GetOptionsInfo():RingerVolume = %X", o.ringerVol);
  TSP_TRACE(TRACE_DEVICE, " **** Play Device Info ****");
  TSP_TRACE(TRACE_DEVICE, "GetOptionsInfo():Handset = %u, Volume = %X", o.handsetPlayDev, o.handsetPlayVol);
  TSP_TRACE(TRACE_DEVICE, "GetOptionsInfo():Headset = %u, Volume = %X", o.headsetPlayDev, o.headsetPlayVol);
  TSP_TRACE(TRACE_DEVICE, "GetOptionsInfo():Speaker = %u, Volume = %X", o.speakerPlayDev, o.speakerPlayVol);
  TSP_TRACE(TRACE_DEVICE, " **** Record Device Info ****");
  TSP_TRACE(TRACE_DEVICE, "GetOptionsInfo():Handset = %u, Volume = %X", o.handsetRecDev, o.handsetRecVol);
  TSP_TRACE(TRACE_DEVICE, "GetOptionsInfo():Headset = %u, Volume = %X", o.headsetRecDev, o.headsetRecVol);
  TSP_TRACE(TRACE_DEVICE, "GetOptionsInfo():Speaker = %u, Volume = %X", o.speakerRecDev, o.speakerRecVol);
}

// Saves what m_options holds, not the m_dw volume fields: a volume set through _phoneSetVolume or
// _phoneSetRing is copied there and so is saved, while one merely read by _phoneGetVolume is not.
void TPhoneDevice::SaveOptionsInfo() {
  TMutexGuard guard(*m_mutex);
  TSP_TRACE(TRACE_DEVICE, "SaveOptionsInfo():szKeyOptions=%s", kOptionsKey);
  // The device numbers belong to the configuration program: only the volumes are written back.
  for (const OptionValue& v : kVolumeValues) {
    SetRegistryDWORD(RegRoot::LocalMachine, kOptionsKey, v.name, m_options.*v.field);
    TSP_TRACE(TRACE_DEVICE, "SaveOptionsInfo():%s = %X", v.name, m_options.*v.field);
  }
}

// Needs GetOptionsInfo first. On default options it would write volume 0 to mixer 0 four times.
void TPhoneDevice::SetInitialValues() {
  TMutexGuard guard(*m_mutex);
  m_dwRingVolume = m_options.ringerVol;
  m_dwHandsetVolume = m_options.handsetPlayVol;
  m_dwHeadsetVolume = m_options.headsetPlayVol;
  m_dwSpeakerVolume = m_options.speakerPlayVol;
  // When devices share a mixer the later write stands: with ringer and speaker both on mixer 1,
  // the speaker's volume replaces the ringer's there.
  WriteVolume(m_options.ringerDev, m_dwRingVolume);
  WriteVolume(m_options.handsetPlayDev, m_dwHandsetVolume);
  WriteVolume(m_options.headsetPlayDev, m_dwHeadsetVolume);
  WriteVolume(m_options.speakerPlayDev, m_dwSpeakerVolume);
  TSP_TRACE(TRACE_DEVICE, "xx Set Initial Handset Value to %X", m_dwHandsetVolume);
  TSP_TRACE(TRACE_DEVICE, "xx Set Initial Headset Value to %X", m_dwHeadsetVolume);
  TSP_TRACE(TRACE_DEVICE, "xx Set Initial Speaker Value to %X", m_dwSpeakerVolume);
  TSP_TRACE(TRACE_DEVICE, "xx Set Initial Ring Value to %X", m_dwRingVolume);
  // The events go out after the last write, so a handler that asks for volumes finds all four in
  // place.
  for (uint32_t state : {PHONESTATE_HANDSETVOLUME, PHONESTATE_HEADSETVOLUME, PHONESTATE_SPEAKERVOLUME,
                         PHONESTATE_RINGVOLUME})
    SendPhoneState(state, 0);
}

void TPhoneDevice::_phoneGetVolume(uint32_t hookSwitchDev) {
  TMutexGuard guard(*m_mutex);
  if (const PlayDevice* d = FindPlayDevice(hookSwitchDev)) this->*d->volume = ReadVolume(m_options.*d->playDev);
}

// The caller stores the wanted volume in the device's m_dw field first; the argument only picks
// the device.
void TPhoneDevice::_phoneSetVolume(uint32_t hookSwitchDev) {
  TMutexGuard guard(*m_mutex);
  if (const PlayDevice* d = FindPlayDevice(hookSwitchDev)) {
    TSP_TRACE(TRACE_DEVICE, "TPhoneDevice::_phoneSetVolume: dwHookSwitchDevs = %s, dwVolume = %u", d->name,
              this->*d->volume);
    WriteVolume(m_options.*d->playDev, this->*d->volume);
    m_options.*d->playVol = this->*d->volume;
    SendPhoneState(d->volumeState, 0);
  }
  // The ring shares the volume of a play device on its mixer.
  const PhoneOptions& o = m_options;
  // Only the event is sent here; m_dwRingVolume is left as it is, and _phoneGetRing is what
  // refreshes it from the mixer.
  if (o.ringerDev == o.handsetPlayDev || o.ringerDev == o.headsetPlayDev || o.ringerDev == o.speakerPlayDev)
    SendPhoneState(PHONESTATE_RINGVOLUME, 0);
}

void TPhoneDevice::_phoneGetRing() {
  TMutexGuard guard(*m_mutex);
  m_dwRingVolume = ReadVolume(m_options.ringerDev);
  TSP_TRACE(TRACE_DEVICE, "CurrRingVol=%u", m_dwRingVolume);
}

void TPhoneDevice::_phoneSetRing() {
  TMutexGuard guard(*m_mutex);
  TSP_TRACE(TRACE_DEVICE, "TPhoneDevice::_phoneSetRing: dwRingMode = %x, dwVolume = %u", m_dwRingMode,
            m_dwRingVolume);
  WriteVolume(m_options.ringerDev, m_dwRingVolume);
  m_options.ringerVol = m_dwRingVolume;
  SendPhoneState(PHONESTATE_RINGVOLUME, 0);
  // Play devices on the ringer's mixer take over its volume as their saved one. With the ringer,
  // handset and speaker on mixer 1 and the headset on 2, handsetPlayVol and speakerPlayVol change
  // and two events follow; the headset is skipped.
  for (const PlayDevice& d : kPlayDevices) {
    if (m_options.*d.playDev != m_options.ringerDev) continue;
    m_options.*d.playVol = m_dwRingVolume;
    SendPhoneState(d.volumeState, 0);
  }
}

void TPhoneDevice::_phoneSetHookSwitch(uint32_t hookSwitchDevs, uint32_t hookSwitchMode) {
  TMutexGuard guard(*m_mutex);
  m_dwHookSwitchDevs = hookSwitchDevs;
  TSP_TRACE(TRACE_DEVICE, "TPhoneDevice::_phoneSetHookSwitch()");
  const PlayDevice* device = FindPlayDevice(hookSwitchDevs);
  if (!device) return;
  TSP_TRACE(TRACE_DEVICE, "TPhoneDevice::_phoneSetHookSwitch: dwHookSwitchDevs = %x, dwHookSwitchMode = %x",
            hookSwitchDevs, hookSwitchMode);
  // The range check alone lets a value such as 3 through; the table search below rejects it, as no
  // row carries it.
  if (hookSwitchMode < 1 || hookSwitchMode > kHookSwitchModes) return;
  const HookSwitchMode* mode = nullptr;
  for (const HookSwitchMode& m : kHookSwitchTable)
    if (m.mode == hookSwitchMode) mode = &m;
  if (!mode) return;
  TSP_TRACE(TRACE_DEVICE, "TPhoneDevice::_phoneSetHookSwitch: dwHookSwitchDevs = %s, dwHookSwitchMode = %s",
            device->label, mode->name);
  // A headset that goes on-hook is heard on the speakers; otherwise on its headphones.
  const uint32_t destination = device->hookSwitchDev == PHONEHOOKSWITCHDEV_HEADSET &&
                                       hookSwitchMode != PHONEHOOKSWITCHMODE_ONHOOK
                                   ? sound::kMixerDestinationHeadphones
                                   : sound::kMixerDestinationSpeakers;
  CMixer playback(m_options.*device->playDev, destination, sound::kMixerSourceWaveOut, sound::kMixerControlMute);
  CMixer microphone(m_options.*device->recDev, sound::kMixerDestinationWaveIn, sound::kMixerSourceMicrophone,
                    sound::kMixerControlMute);
  // For a headset set to MIC this writes 1 to the wave-out mute of the headphones line and 0 to
  // the microphone mute. The two controls are independent: if one is invalid, the other is still
  // switched.
  playback.SetSwitch(mode->playbackMuted);
  microphone.SetSwitch(mode->microphoneMuted);
  SendPhoneState(device->hookSwitchState, hookSwitchMode);
}

TPhoneDevice& TspPhoneDevice() {
  static TPhoneDevice phone;
  return phone;
}

TPhoneDevice* GetPhoneDeviceByID(uint32_t deviceId) {
  TPhoneDevice& phone = TspPhoneDevice();
  return phone.m_dwDeviceID == deviceId ? &phone : nullptr;
}

// The stored handle starts at 0, so a look-up with 0 matches a phone that has no handle yet;
// callers must rule out 0 themselves.
TPhoneDevice* GetPhoneDeviceByHandle(HDRVPHONE hdPhone) {
  TPhoneDevice& phone = TspPhoneDevice();
  return phone.m_hdPhone.load() == hdPhone ? &phone : nullptr;
}

// ---- display text ---------------------------------------------------------------------------------------------

namespace {
std::mutex g_displayLock;
char g_displayText[kDisplayTextSize] = "";
}  // namespace

void SetDisplayText(const char* text) {
  std::lock_guard guard(g_displayLock);
  CopyFieldText(g_displayText, text ? text : "");
}

std::string GetDisplayText() {
  // The returned string is built before the guard lets go, so the caller gets a copy that later
  // prompts cannot change.
  std::lock_guard guard(g_displayLock);
  return g_displayText;
}
