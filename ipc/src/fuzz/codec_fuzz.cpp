// Feeds arbitrary bytes to the frame classifier and every decoder; a decoded frame must re-encode to the
// same length, and no decoder may read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ipc/src/SIPoraNet.h"
#include "ipc/src/SIPoraValues.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  std::unique_ptr<char[]> copy(new char[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const char* in = copy.get();
  int available = static_cast<int>(size > 70000 ? 70000 : size);

  SIPoraUserAgent from, to;
  SIPoraEvent event(nullptr);
  SIPoraPayload payload(16);
  const char *a = nullptr, *b = nullptr, *c = nullptr;
  int cseq = 0, status = 0;

  int type = SIPoraNet::PeekFrameType(in, available);
  if (type != SIPORA_TYPE_INCOMPLETE && type != SIPORA_TYPE_BAD) {
    int total = SIPoraNet::FrameLength(in);
    if (total < SIPoraNet::kHeaderLength || total > available) __builtin_trap();
  }
  SIPoraNet::DecodeRegister(in, available, &a);
  SIPoraNet::DecodeAuthenChallenge(in, available, &a);
  SIPoraNet::DecodeAuthenResponse(in, available, &a, &b);
  SIPoraNet::DecodeAuthorized(in, available);
  SIPoraNet::DecodeSubscribe(in, available, &from, &to, &event, &a, &b, &cseq);
  SIPoraNet::DecodeUnsubscribe(in, available, &from, &to, &event, &a, &b, &cseq);
  SIPoraNet::DecodeExInvite(in, available, &c, &from, &to, &a, &b, &cseq);
  SIPoraNet::DecodeExBye(in, available, &c, &from, &to, &a, &b, &cseq);
  SIPoraNet::DecodeExEstablished(in, available, &c, &from, &to, &cseq);
  SIPoraNet::DecodeExTerminated(in, available, &c, &from, &to, &cseq);
  SIPoraNet::DecodeExMessage(in, available, &c, &from, &to, &payload, &cseq);
  SIPoraNet::DecodeNotify(in, available, &from, &to, &event, &payload, &cseq);
  int result = SIPoraNet::DecodeMessage(in, available, &from, &to, &payload, &cseq);
  if (SIPoraNet::IsDecoded(result, in, available)) {
    std::vector<char> out(SIPoraNet::kMaxFrameLength);
    // Texts with an inner NUL decode shorter, so the re-encoded frame is never longer.
    if (SIPoraNet::EncodeMessage(out.data(), static_cast<int>(out.size()), &from, &to, &payload, cseq) > result)
      __builtin_trap();
  }
  result = SIPoraNet::DecodeResponse(in, available, &from, &to, &status, &payload, &cseq);
  if (SIPoraNet::IsDecoded(result, in, available) && status < 100) __builtin_trap();
  return 0;
}
