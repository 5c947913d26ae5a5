// Arbitrary datagrams read as the answer to a binding request: the parser stays within the datagram, and the
// answer for a transaction id the input itself carries is taken apart as fully as for any other.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ptlib/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the datagram's bytes on the heap, so any read past them is seen by the sanitizer.
  std::vector<uint8_t> datagram(data, data + size);
  platform::stun::TransactionId id{};
  if (size >= 20) std::memcpy(id.data(), data + 4, id.size());
  platform::StunMapping mapped;
  platform::stun::ParseBindingResponse(datagram.data(), datagram.size(), id, mapped);
  return 0;
}
