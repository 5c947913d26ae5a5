// Media formats by name: RTP payload type, frame time in samples, frame size in bytes, clock units per
// millisecond. A name that is not known gives a format that is not valid.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class OpalMediaFormat {
 public:
  static constexpr unsigned kNoPayloadType = 128;  // no RTP payload type assigned

  explicit OpalMediaFormat(std::string_view name);

  bool IsValid() const { return valid_; }
  const std::string& GetName() const { return name_; }
  unsigned GetPayloadType() const { return payloadType_; }
  unsigned GetFrameTime() const { return frameTime_; }  // samples (clock units) per frame
  unsigned GetFrameSize() const { return frameSize_; }  // bytes per frame
  unsigned GetTimeUnits() const { return timeUnits_; }  // clock units per millisecond
  bool NeedsJitterBuffer() const { return needsJitter_; }

 private:
  std::string name_;
  bool valid_ = false;
  unsigned payloadType_ = kNoPayloadType;
  unsigned frameTime_ = 0;
  unsigned frameSize_ = 0;
  unsigned timeUnits_ = 0;
  bool needsJitter_ = false;
};

inline constexpr const char* kMediaFormatG711ALaw = "G.711-ALaw-64k";
inline constexpr const char* kMediaFormatG711uLaw = "G.711-uLaw-64k";
inline constexpr const char* kMediaFormatG729A = "G.729A";

}  // namespace platform
