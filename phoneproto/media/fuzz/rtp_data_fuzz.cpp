// Arbitrary datagrams as received RTP data packets, through the size check and the per-source accounting.
#include <cstdint>
#include <cstring>

#include "phoneproto/media/RtpUdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RTP_UDP session(1);
  if (size > size_t(RTP_DataFrame::kMinHeaderSize + RTP_DataFrame::kReceiveSize)) return 0;
  RTP_DataFrame frame(0);
  frame.SetMinSize(size);
  std::memcpy(frame.GetPointer(), data, size);
  session.OnReceiveDataPDU(frame, long(size));
  return 0;
}
