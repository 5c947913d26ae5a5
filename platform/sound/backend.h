// The parts of the wave device layer behind the public functions: device table entries and the streams that
// move bytes to or from a PCM at the device's pace.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sound/sound.h"

namespace platform::sound::detail {

struct DeviceEntry {
  Direction direction = Direction::Output;
  bool alsa = false;
  std::string name;        // product name, at most kMaxProductName characters
  std::string pcm;         // ALSA PCM name (the name when not given)
  std::string definition;  // ALSA configuration text, opened with the global configuration
  std::string source, sink;
  int allocated = 0;
  bool noCaps = false;
  bool stuck = false;
  bool noStart = false;
  bool hang = false;  // a virtual device that never finishes a buffer until it is reset
  int failAfter = -1;
};

// Plays or fills one buffer, returning when the device has taken or given all of it, or when Cancel runs.
class Stream {
 public:
  virtual ~Stream() = default;
  // Output: plays length bytes. Input: fills up to length bytes and returns how many it wrote.
  virtual size_t Transfer(uint8_t* data, size_t length) = 0;
  // Ends a running Transfer soon and makes later ones return at once until Resume.
  virtual void Cancel() = 0;
  virtual void Resume() = 0;
  // The device-clock time in milliseconds since open.
  virtual int64_t DeviceMs() const = 0;
};

// The device table's lines but its empty and comment lines, in order; false when there is no table.
bool ReadDeviceTable(std::vector<std::string>& lines);
std::vector<DeviceEntry> LoadDevices();
// The ALSA PCMs that can play (or capture), by name; empty when ALSA has none.
std::vector<std::string> AlsaPcmNames(Direction direction);

std::unique_ptr<Stream> OpenVirtualStream(const DeviceEntry& entry, const WaveFormat& format, Result& result);
std::unique_ptr<Stream> OpenAlsaStream(const DeviceEntry& entry, const WaveFormat& format, Result& result);

}  // namespace platform::sound::detail
