// The parts of the wave device layer behind the public functions: device table entries, the streams that
// move bytes to or from a PCM at the device's pace, and the clock that paces every virtual device.
#pragma once

#include <chrono>
#include <fstream>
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

// Plays or fills one buffer of a PCM, returning when the device has taken or given all of it, or when Cancel
// runs.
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

std::unique_ptr<Stream> OpenAlsaStream(const DeviceEntry& entry, const WaveFormat& format, Result& result);

// The bytes of a virtual device, moved at once: what an input captures (its source, then silence) and where an
// output's bytes go (its sink). When they move is the clock's to say.
class VirtualMedia {
 public:
  explicit VirtualMedia(const DeviceEntry& entry);
  void Capture(uint8_t* data, size_t length);
  void Play(const uint8_t* data, size_t length);

 private:
  std::ifstream source_;
  std::ofstream sink_;
};

// One thread keeps the time of every open virtual device. A buffer is due when the device's clock reaches the
// position of its last byte; the thread completes what is due on the ticks of one period shared by all
// devices, as a sound card completes its buffers on its period's interrupt, so the devices of a process cost
// one wake-up a period whatever their number.
using Clock = std::chrono::steady_clock;
constexpr Clock::duration kClockPeriod = std::chrono::milliseconds(20);
// The first tick at or after the time.
Clock::time_point NextTick(Clock::time_point time);

class ClockedDevice {
 public:
  virtual ~ClockedDevice() = default;
  // Completes the buffers due by now; the time its next buffer is due, Clock::time_point::max() for none.
  virtual Clock::time_point CompleteDue(Clock::time_point now) = 0;
};
void AttachToClock(ClockedDevice* device);
// Once it returns the clock calls the device no more.
void DetachFromClock(ClockedDevice* device);
// A buffer of an attached device has become due at the time: the clock wakes for it if it would sleep past it.
void ClockDue(Clock::time_point due);

}  // namespace platform::sound::detail
