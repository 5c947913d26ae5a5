// Mixer devices by number, each with the speakers, headphones and wave-in destinations, their wave-out and
// microphone source lines, and a volume (0 to 0xFFFF) and a mute control on every line. Mixers are the ALSA
// simple mixers of the device table's "mixer alsa" lines, or virtual mixers ("mixer virtual" lines) whose
// controls live in this process; without a table, the ALSA sound cards followed by one virtual mixer.
//
// Device table lines (see sound.h for the table):
//   mixer alsa <name> [ctl=<ALSA control name>]     the simple mixer of that control device (default: the name)
//   mixer virtual <name> [without=<destination>:<source>]...
// Destination names: speakers, headphones, wavein; source names: waveout, microphone, line, cd. A virtual
// mixer's speakers have the sources waveout and cd, its headphones waveout, its wave-in line and microphone;
// "without" leaves one out.
//
// ALSA: a line is the first simple element of its list that exists: speakers "Master"; its wave-out "PCM",
// else "Master"; headphones "Headphone"; its wave-out "PCM", else "Headphone"; wave-in "Capture"; its
// microphone "Mic", else "Capture". Volume is the element's playback (capture) volume scaled from its range to
// 0 to 0xFFFF; mute is its playback (capture) switch off.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/sound/sound.h"

namespace platform::sound {

// Component types of lines and control types, as a mixer names them.
constexpr uint32_t kMixerDestinationSpeakers = 4;
constexpr uint32_t kMixerDestinationHeadphones = 5;
constexpr uint32_t kMixerDestinationWaveIn = 7;
constexpr uint32_t kMixerSourceLine = 0x1002;
constexpr uint32_t kMixerSourceMicrophone = 0x1003;
constexpr uint32_t kMixerSourceCompactDisc = 0x1005;
constexpr uint32_t kMixerSourceWaveOut = 0x1008;
constexpr uint32_t kMixerDestinationItself = 0x100B;  // one past the last source type
constexpr uint32_t kMixerControlVolume = 0x50030001;
constexpr uint32_t kMixerControlMute = 0x20010002;
constexpr uint32_t kMixerVolumeMax = 0xFFFF;

using MixerHandle = uint32_t;
constexpr MixerHandle kNoMixer = 0;

struct MixerLine {
  uint32_t lineId = 0;
  uint32_t componentType = 0;
  uint32_t sources = 0;  // of a destination
};

uint32_t MixerGetNumDevs();
Result MixerOpen(MixerHandle& handle, uint32_t mixerId);
Result MixerClose(MixerHandle handle);
// The destination line of this component type.
Result MixerGetDestination(MixerHandle handle, uint32_t componentType, MixerLine& line);
// The source line at this index (0 to sources - 1) of a destination.
Result MixerGetSource(MixerHandle handle, const MixerLine& destination, uint32_t index, MixerLine& line);
// The control of this type on a line.
Result MixerGetControl(MixerHandle handle, const MixerLine& line, uint32_t controlType, uint32_t& controlId);
// One unsigned value on one channel: a volume, or 1 (muted) and 0 for a mute.
Result MixerGetValue(MixerHandle handle, uint32_t controlId, uint32_t& value);
Result MixerSetValue(MixerHandle handle, uint32_t controlId, uint32_t value);

// Every control of a virtual mixer, as "<destination>/<source or -> <volume|mute>" -> value, for tests.
std::map<std::string, uint32_t> VirtualMixerControls(const std::string& name);
// Forgets the controls of every virtual mixer (they start at full volume, unmuted).
void ResetVirtualMixers();

}  // namespace platform::sound
