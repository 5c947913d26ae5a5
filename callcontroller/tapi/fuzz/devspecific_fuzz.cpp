// Line, address and call records are filled by whichever provider serves the device: the first input byte picks
// the record, the rest is the record as the telephony layer hands it over (its sizes and offsets included; the
// size the application gave it is the buffer's). The device-specific text is read and parsed as the main form
// does, and the plain texts as the call list and the options read them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "callcontroller/tapi/DevSpecific.h"

namespace {

constexpr size_t kLimit = 255;

// A record of the input's bytes, at least as big as its fixed part.
template <typename Record>
std::vector<uint8_t> Filled(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(std::max(size, sizeof(Record)), 0);
  if (size) std::memcpy(bytes.data(), data, size);
  auto* record = reinterpret_cast<Record*>(bytes.data());
  record->dwTotalSize = static_cast<uint32_t>(bytes.size());
  return bytes;
}

template <typename Record>
void Text(const Record* record, uint32_t offset, uint32_t size) {
  std::string text = RecordText(record, record->dwUsedSize, record->dwTotalSize, offset, size, kLimit);
  if (text.size() > kLimit || text.find('\0') != std::string::npos) __builtin_trap();
}

// The device-specific text of a capabilities record, read and parsed; then its plain texts.
template <typename Record, typename Parsed, typename... Fields>
void Caps(const uint8_t* data, size_t size, std::string (*read)(const Record*),
          void (*parse)(const std::string&, Parsed&), Fields... fields) {
  std::vector<uint8_t> bytes = Filled<Record>(data, size);
  const auto* caps = reinterpret_cast<const Record*>(bytes.data());
  Parsed parsed;
  parse(read(caps), parsed);
  (Text(caps, caps->*fields.first, caps->*fields.second), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t kind = data[0];
  ++data;
  --size;
  switch (kind % 3) {
    case 0:
      Caps(data, size, GetDevCaps_DevSpecific, ParseDevCaps_DevSpecific,
           std::pair{&LINEDEVCAPS::dwProviderInfoOffset, &LINEDEVCAPS::dwProviderInfoSize},
           std::pair{&LINEDEVCAPS::dwLineNameOffset, &LINEDEVCAPS::dwLineNameSize});
      break;
    case 1:
      Caps(data, size, GetAddressCaps_DevSpecific, ParseAddressCaps_DevSpecific,
           std::pair{&LINEADDRESSCAPS::dwAddressOffset, &LINEADDRESSCAPS::dwAddressSize});
      break;
    default: {
      std::vector<uint8_t> bytes = Filled<LINECALLINFO>(data, size);
      const auto* info = reinterpret_cast<const LINECALLINFO*>(bytes.data());
      GetCallInfo_DevSpecific(info);
      Text(info, info->dwCallerIDOffset, info->dwCallerIDSize);
      Text(info, info->dwCallerIDNameOffset, info->dwCallerIDNameSize);
      Text(info, info->dwCalledIDOffset, info->dwCalledIDSize);
      Text(info, info->dwConnectedIDNameOffset, info->dwConnectedIDNameSize);
      break;
    }
  }
  return 0;
}
