// Finding a wave device by "#" and its index, or by its product name, for the sound channel and the RTP
// endpoint alike; each caller traces what the search meets in its own words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/sound/sound.h"

struct WaveDeviceSearchTrace {
  // "#" and an index that is out of range or whose device cannot be read.
  std::function<void()> badIndex;
  // Before the second pass over the names, with the number of devices.
  std::function<void(uint32_t count)> secondPass;
  // A device examined in the second pass.
  std::function<void(uint32_t index, const std::string& productName)> examined;
  // A device whose capabilities cannot be read, in either pass; it is skipped.
  std::function<void(uint32_t index, platform::sound::Result error)> unreadable;
};

// By name, case-blind, in index order and at most twice: the first pass is silent. True with the device's index
// and product name.
bool FindWaveDevice(const std::string& device, platform::sound::Direction direction,
                    const WaveDeviceSearchTrace& trace, uint32_t& id, std::string& productName);
