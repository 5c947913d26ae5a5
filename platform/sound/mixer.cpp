// Mixer devices: the virtual mixers of the device table, whose controls live in this process, and ALSA's
// simple mixers.
#include "platform/sound/mixer.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/sound/backend.h"

namespace platform::sound {

namespace {

// Lets callers list mixers, open one by its index, walk its destination and source lines, and read
// or set volume and mute controls on them. LoadMixers builds the list for each count or open, and
// MixerOpen keeps a copy of the chosen entry under a new handle. From there a destination gives a
// line, and a line gives a control id, which MixerGetValue and MixerSetValue take. ALSA values
// live in the sound card's elements, virtual ones in g_virtual, keyed by mixer name. One mutex,
// g_lock, guards the open mixers, the handle counter and g_virtual.
struct MixerEntry {
  bool alsa = false;
  std::string name;
  std::string ctl;                  // ALSA control device
  std::vector<std::string> without;  // "<destination>:<source>" lines a virtual mixer leaves out
};

struct LineName {
  uint32_t type;
  const char* name;
};
constexpr LineName kDestinations[] = {{kMixerDestinationSpeakers, "speakers"},
                                      {kMixerDestinationHeadphones, "headphones"},
                                      {kMixerDestinationWaveIn, "wavein"}};
constexpr LineName kSources[] = {{kMixerSourceWaveOut, "waveout"},
                                 {kMixerSourceMicrophone, "microphone"},
                                 {kMixerSourceLine, "line"},
                                 {kMixerSourceCompactDisc, "cd"}};

// A null return means that the type is not in the table, and callers use it as the check for an
// unknown type.
const char* NameOf(const LineName* table, size_t count, uint32_t type) {
  for (size_t i = 0; i < count; ++i)
    if (table[i].type == type) return table[i].name;
  return nullptr;
}
const char* DestinationName(uint32_t type) { return NameOf(kDestinations, std::size(kDestinations), type); }
const char* SourceName(uint32_t type) { return NameOf(kSources, std::size(kSources), type); }

// The source lines of each destination of a virtual mixer, in index order.
std::vector<uint32_t> VirtualSources(uint32_t destination) {
  switch (destination) {
    case kMixerDestinationSpeakers:
      return {kMixerSourceWaveOut, kMixerSourceCompactDisc};
    case kMixerDestinationHeadphones:
      return {kMixerSourceWaveOut};
    case kMixerDestinationWaveIn:
      return {kMixerSourceLine, kMixerSourceMicrophone};
    default:
      return {};
  }
}

// ALSA: the simple elements that may stand for a line, in order of preference.
std::vector<std::string> AlsaElements(uint32_t destination, uint32_t source) {
  switch (destination) {
    // Without a "PCM" element the wave-out falls back to "Master", so the source line and the
    // speakers line then control the same element.
    case kMixerDestinationSpeakers:
      return source == kMixerDestinationItself ? std::vector<std::string>{"Master"}
                                               : std::vector<std::string>{"PCM", "Master"};
    case kMixerDestinationHeadphones:
      return source == kMixerDestinationItself ? std::vector<std::string>{"Headphone"}
                                               : std::vector<std::string>{"PCM", "Headphone"};
    case kMixerDestinationWaveIn:
      return source == kMixerDestinationItself ? std::vector<std::string>{"Capture"}
                                               : std::vector<std::string>{"Mic", "Capture"};
    default:
      return {};
  }
}
// The last choice for a source is the element of its destination, so where the destination exists,
// its one source is found too.
std::vector<uint32_t> AlsaSources(uint32_t destination) {
  return destination == kMixerDestinationWaveIn ? std::vector<uint32_t>{kMixerSourceMicrophone}
                                                : std::vector<uint32_t>{kMixerSourceWaveOut};
}

bool ParseMixerLine(const std::string& text, MixerEntry& entry) {
  std::istringstream in(text);
  std::string word, kind;
  if (!(in >> word >> kind >> entry.name) || word != "mixer") return false;
  if (kind != "alsa" && kind != "virtual") return false;
  entry.alsa = kind == "alsa";
  entry.ctl = entry.name;
  while (in >> word) {
    const auto eq = word.find('=');
    const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (key == "ctl") entry.ctl = value;
    else if (key == "without") entry.without.push_back(value);
  }
  return true;
}

std::vector<MixerEntry> LoadMixers() {
  std::vector<MixerEntry> mixers;
  std::vector<std::string> lines;
  // When this returns true, the table's lines decide alone: with no mixer line among them the list
  // is empty, and the ALSA cards are not looked for.
  if (detail::ReadDeviceTable(lines)) {
    for (const auto& line : lines) {
      MixerEntry entry;
      if (ParseMixerLine(line, entry)) mixers.push_back(entry);
    }
    return mixers;
  }
  // snd_card_next takes -1 to ask for the first card and sets card back to -1 after the last one,
  // which ends the loop.
  for (int card = -1; snd_card_next(&card) == 0 && card >= 0;) {
    MixerEntry entry;
    entry.alsa = true;
    entry.name = entry.ctl = "hw:" + std::to_string(card);
    mixers.push_back(entry);
  }
  MixerEntry virtualMixer;
  virtualMixer.name = "Virtual Mixer";
  mixers.push_back(virtualMixer);
  return mixers;
}

// A control of an open mixer.
struct Control {
  std::string key;  // virtual: "<destination>/<source or -> <volume|mute>"
  // Belongs to the mixer in OpenMixer::alsa and is valid until that is closed; null for a virtual
  // mixer.
  snd_mixer_elem_t* element = nullptr;
  bool capture = false;
  bool mute = false;
};

struct OpenMixer {
  MixerEntry entry;
  snd_mixer_t* alsa = nullptr;
  // Control ids are positions in this list plus one, so entries must not be removed or reordered
  // while the mixer is open.
  std::vector<Control> controls;
  ~OpenMixer() {
    if (alsa) snd_mixer_close(alsa);
  }
};

std::mutex g_lock;
std::map<MixerHandle, std::unique_ptr<OpenMixer>> g_open;
// Starts at 1 because 0 is kNoMixer.
MixerHandle g_nextHandle = 1;
// Outlives the handles, so values last across closing and reopening, and mixers of the same name
// share them. Holds only controls that were set.
std::map<std::string, std::map<std::string, uint32_t>> g_virtual;  // mixer name -> control key -> value

// The caller must hold g_lock for as long as it uses the pointer, since MixerClose deletes the
// mixer under that lock.
OpenMixer* Find(MixerHandle handle) {
  auto it = g_open.find(handle);
  return it == g_open.end() ? nullptr : it->second.get();
}

bool Without(const MixerEntry& entry, uint32_t destination, uint32_t source) {
  const std::string key = std::string(DestinationName(destination)) + ":" + SourceName(source);
  for (const auto& w : entry.without)
    if (w == key) return true;
  return false;
}

snd_mixer_elem_t* AlsaElement(const OpenMixer& mixer, uint32_t destination, uint32_t source) {
  for (const auto& name : AlsaElements(destination, source)) {
    snd_mixer_selem_id_t* id;
    // The id is stack memory that lasts until the function returns, and it starts zeroed, so the
    // search is for the element with index 0.
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, name.c_str());
    if (snd_mixer_elem_t* element = snd_mixer_find_selem(mixer.alsa, id)) return element;
  }
  return nullptr;
}

std::vector<uint32_t> SourcesOf(const OpenMixer& mixer, uint32_t destination) {
  std::vector<uint32_t> out;
  if (!mixer.entry.alsa) {
    for (uint32_t s : VirtualSources(destination))
      if (!Without(mixer.entry, destination, s)) out.push_back(s);
    return out;
  }
  for (uint32_t s : AlsaSources(destination))
    if (AlsaElement(mixer, destination, s)) out.push_back(s);
  return out;
}

// Line ids: the destination type in the high half, the source type (0 for the destination) in the low half.
uint32_t LineId(uint32_t destination, uint32_t source) {
  // Wave-out of the speakers is 4 << 16 | 0x1008 = 0x41008, the speakers themselves 0x40000. No
  // source type is 0, so MixerGetControl can tell the two apart.
  return destination << 16 | (source == kMixerDestinationItself ? 0 : source);
}

uint32_t Scale(long value, long min, long max, uint32_t to) {
  if (max <= min) return 0;
  // Adding half the range rounds to the nearest step: 50 in 0 to 100 scaled to 65535 is (3276750 +
  // 50) / 100 = 32768. long long holds the product even where long has 32 bits.
  return static_cast<uint32_t>(((value - min) * static_cast<long long>(to) + (max - min) / 2) / (max - min));
}

}  // namespace

uint32_t MixerGetNumDevs() { return static_cast<uint32_t>(LoadMixers().size()); }

Result MixerOpen(MixerHandle& handle, uint32_t mixerId) {
  handle = kNoMixer;
  // The id is an index into the list as it is now; after a change of the table the same id can
  // mean another mixer.
  const auto mixers = LoadMixers();
  if (mixerId >= mixers.size()) return kBadDeviceId;
  auto open = std::make_unique<OpenMixer>();
  open->entry = mixers[mixerId];
  if (open->entry.alsa) {
    if (snd_mixer_open(&open->alsa, 0) < 0) return kError;
    // Attach, register and load must run in this order before elements can be looked up; on
    // failure the OpenMixer destructor closes the ALSA mixer.
    if (snd_mixer_attach(open->alsa, open->entry.ctl.c_str()) < 0 ||
        snd_mixer_selem_register(open->alsa, nullptr, nullptr) < 0 || snd_mixer_load(open->alsa) < 0)
      return kNoDriver;
  }
  std::lock_guard guard(g_lock);
  handle = g_nextHandle++;
  g_open[handle] = std::move(open);
  return kOk;
}

Result MixerClose(MixerHandle handle) {
  std::lock_guard guard(g_lock);
  return g_open.erase(handle) ? kOk : kInvalidHandle;
}

Result MixerGetDestination(MixerHandle handle, uint32_t componentType, MixerLine& line) {
  std::lock_guard guard(g_lock);
  OpenMixer* mixer = Find(handle);
  if (!mixer) return kInvalidHandle;
  if (!DestinationName(componentType)) return kInvalidParam;
  if (mixer->entry.alsa && !AlsaElement(*mixer, componentType, kMixerDestinationItself)) return kInvalidParam;
  line.lineId = LineId(componentType, kMixerDestinationItself);
  line.componentType = componentType;
  line.sources = static_cast<uint32_t>(SourcesOf(*mixer, componentType).size());
  return kOk;
}

Result MixerGetSource(MixerHandle handle, const MixerLine& destination, uint32_t index, MixerLine& line) {
  std::lock_guard guard(g_lock);
  OpenMixer* mixer = Find(handle);
  if (!mixer) return kInvalidHandle;
  const auto sources = SourcesOf(*mixer, destination.componentType);
  if (index >= sources.size()) return kInvalidParam;
  line.lineId = LineId(destination.componentType, sources[index]);
  line.componentType = sources[index];
  line.sources = 0;
  return kOk;
}

Result MixerGetControl(MixerHandle handle, const MixerLine& line, uint32_t controlType, uint32_t& controlId) {
  std::lock_guard guard(g_lock);
  OpenMixer* mixer = Find(handle);
  if (!mixer) return kInvalidHandle;
  if (controlType != kMixerControlVolume && controlType != kMixerControlMute) return kInvalidParam;
  const uint32_t destination = line.lineId >> 16;
  const uint32_t source = (line.lineId & 0xFFFF) ? (line.lineId & 0xFFFF) : kMixerDestinationItself;
  Control control;
  control.mute = controlType == kMixerControlMute;
  control.capture = destination == kMixerDestinationWaveIn;
  if (mixer->entry.alsa) {
    control.element = AlsaElement(*mixer, destination, source);
    if (!control.element) return kInvalidParam;
    const bool has = control.capture ? (control.mute ? snd_mixer_selem_has_capture_switch(control.element)
                                                     : snd_mixer_selem_has_capture_volume(control.element))
                                     : (control.mute ? snd_mixer_selem_has_playback_switch(control.element)
                                                     : snd_mixer_selem_has_playback_volume(control.element));
    if (!has) return kInvalidParam;
  } else {
    // SourceName has no name for the destination itself, hence "-": the speakers' own volume is
    // "speakers/- volume".
    const char* sourceName = source == kMixerDestinationItself ? "-" : SourceName(source);
    if (!DestinationName(destination) || !sourceName) return kInvalidParam;
    control.key = std::string(DestinationName(destination)) + "/" + sourceName + (control.mute ? " mute" : " volume");
  }
  mixer->controls.push_back(control);
  // The id is the new size, so the first is 1 and 0 is never valid. Asking again for the same
  // control adds another entry, with its own id for the same value.
  controlId = static_cast<uint32_t>(mixer->controls.size());
  return kOk;
}

Result MixerGetValue(MixerHandle handle, uint32_t controlId, uint32_t& value) {
  std::lock_guard guard(g_lock);
  OpenMixer* mixer = Find(handle);
  if (!mixer) return kInvalidHandle;
  if (controlId == 0 || controlId > mixer->controls.size()) return kInvalidParam;
  const Control& c = mixer->controls[controlId - 1];
  if (!mixer->entry.alsa) {
    auto& controls = g_virtual[mixer->entry.name];
    auto it = controls.find(c.key);
    // A control never set reads as full volume, or as not muted.
    value = it != controls.end() ? it->second : (c.mute ? 0 : kMixerVolumeMax);
    return kOk;
  }
  // Takes in pending changes, such as another program's, since ALSA answers from values it has
  // cached.
  snd_mixer_handle_events(mixer->alsa);
  // Reads look at one channel while MixerSetValue writes all of them, so where the channels differ
  // only the left one shows.
  const auto channel = SND_MIXER_SCHN_FRONT_LEFT;
  if (c.mute) {
    int on = 1;
    const int rc = c.capture ? snd_mixer_selem_get_capture_switch(c.element, channel, &on)
                             : snd_mixer_selem_get_playback_switch(c.element, channel, &on);
    if (rc < 0) return kError;
    // ALSA's switch is on when sound passes, the reverse of a mute.
    value = on ? 0 : 1;
    return kOk;
  }
  long min = 0, max = 0, level = 0;
  const int rc = c.capture ? (snd_mixer_selem_get_capture_volume_range(c.element, &min, &max),
                              snd_mixer_selem_get_capture_volume(c.element, channel, &level))
                           : (snd_mixer_selem_get_playback_volume_range(c.element, &min, &max),
                              snd_mixer_selem_get_playback_volume(c.element, channel, &level));
  if (rc < 0) return kError;
  value = Scale(level, min, max, kMixerVolumeMax);
  return kOk;
}

Result MixerSetValue(MixerHandle handle, uint32_t controlId, uint32_t value) {
  std::lock_guard guard(g_lock);
  OpenMixer* mixer = Find(handle);
  if (!mixer) return kInvalidHandle;
  if (controlId == 0 || controlId > mixer->controls.size()) return kInvalidParam;
  const Control& c = mixer->controls[controlId - 1];
  // Any nonzero mute is stored as 1, and a volume is cut to 0xFFFF so that the scaled level stays
  // within the element's range.
  if (c.mute) value = value ? 1 : 0;
  else if (value > kMixerVolumeMax) value = kMixerVolumeMax;
  if (!mixer->entry.alsa) {
    g_virtual[mixer->entry.name][c.key] = value;
    return kOk;
  }
  int rc;
  if (c.mute) {
    rc = c.capture ? snd_mixer_selem_set_capture_switch_all(c.element, value ? 0 : 1)
                   : snd_mixer_selem_set_playback_switch_all(c.element, value ? 0 : 1);
  } else {
    long min = 0, max = 0;
    if (c.capture)
      snd_mixer_selem_get_capture_volume_range(c.element, &min, &max);
    else
      snd_mixer_selem_get_playback_volume_range(c.element, &min, &max);
    // The reverse of the scaling in MixerGetValue. With a range of 0 to 31, 0x8000 becomes level
    // 16, which reads back as 33825, so a value need not come back exactly.
    const long level = min + static_cast<long>(Scale(value, 0, kMixerVolumeMax, static_cast<uint32_t>(max - min)));
    rc = c.capture ? snd_mixer_selem_set_capture_volume_all(c.element, level)
                   : snd_mixer_selem_set_playback_volume_all(c.element, level);
  }
  return rc < 0 ? kError : kOk;
}

std::map<std::string, uint32_t> VirtualMixerControls(const std::string& name) {
  std::lock_guard guard(g_lock);
  auto it = g_virtual.find(name);
  return it == g_virtual.end() ? std::map<std::string, uint32_t>{} : it->second;
}

void ResetVirtualMixers() {
  std::lock_guard guard(g_lock);
  // Open handles stay valid, and their virtual controls read as the defaults again.
  g_virtual.clear();
}

}  // namespace platform::sound
