/*
 * Looks a format name up in a small table and copies its timing and payload data; an unknown name
 * keeps the defaults.
 */
#include "platform/ptlib/mediaformat.h"

namespace platform {

namespace {

struct KnownFormat {
  const char* name;
  unsigned payloadType;
  unsigned frameTime;
  unsigned frameSize;
};

// RTP payload types of RFC 3551: PCMU 0, PCMA 8, G729 18.
constexpr KnownFormat kKnownFormats[] = {
    {kMediaFormatG711ALaw, 8, 8, 8},
    {kMediaFormatG711uLaw, 0, 8, 8},
    {kMediaFormatG729A, 18, 80, 10},
};

}  // namespace

OpalMediaFormat::OpalMediaFormat(std::string_view name) : name_(name) {
  for (const auto& known : kKnownFormats) {
    // The match is exact, including case.
    if (name == known.name) {
      valid_ = true;
      payloadType_ = known.payloadType;
      frameTime_ = known.frameTime;
      frameSize_ = known.frameSize;
      // Eight units per millisecond make a G.729A frame of 80 samples last 10 ms.
      timeUnits_ = 8;
      needsJitter_ = true;
      return;
    }
  }
}

}  // namespace platform
