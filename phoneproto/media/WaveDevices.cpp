/*
 * Turns a device string into an index and product name. A leading "#" settles the way: that index
 * is taken or the search fails, without trying names. Otherwise the first name equal in lower case
 * wins. Both outputs are written only on success.
 */
#include "phoneproto/media/WaveDevices.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace ps = platform::sound;

namespace {
std::string Lower(std::string text) {
  // The unsigned char parameter keeps tolower from getting a negative value.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}
}  // namespace

bool FindWaveDevice(const std::string& device, ps::Direction direction, const WaveDeviceSearchTrace& trace,
                    uint32_t& id, std::string& productName) {
  if (!device.empty() && device[0] == '#') {
    // Text without digits gives 0, so a bare "#" means device 0.
    const uint32_t index = static_cast<uint32_t>(std::strtoul(device.c_str() + 1, nullptr, 10));
    ps::WaveCaps caps;
    if (index < ps::GetNumDevs(direction) && ps::GetDevCaps(direction, index, caps) == ps::kOk) {
      id = index;
      productName = caps.productName;
      return true;
    }
    if (trace.badIndex) trace.badIndex();
    return false;
  }
  const std::string wanted = Lower(device);
  for (int pass = 0; pass < 2; ++pass) {
    // Counted anew in each pass, so a device added in between is found.
    const uint32_t count = ps::GetNumDevs(direction);
    if (pass == 1 && trace.secondPass) trace.secondPass(count);
    for (uint32_t i = 0; i < count; ++i) {
      ps::WaveCaps caps;
      const ps::Result result = ps::GetDevCaps(direction, i, caps);
      if (result != ps::kOk) {
        if (trace.unreadable) trace.unreadable(i, result);
        continue;
      }
      if (pass == 1 && trace.examined) trace.examined(i, caps.productName);
      if (Lower(caps.productName) == wanted) {
        id = i;
        productName = caps.productName;
        return true;
      }
    }
  }
  return false;
}
