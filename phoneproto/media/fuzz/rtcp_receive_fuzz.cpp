// Arbitrary datagrams as received RTCP compound packets: every report, description, goodbye and
// application-defined packet is read within the datagram.
#include <cstdint>
#include <cstring>

#include "phoneproto/media/RtpUdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RTP_UDP session(1);
  // Exactly the datagram's bytes, so any read past them is seen by the sanitizer.
  RTP_ControlFrame frame{int(size)};
  if (frame.GetSize() != size) return 0;
  if (size) std::memcpy(frame.GetPointer(), data, size);
  session.OnReceiveControl(frame);
  return 0;
}
