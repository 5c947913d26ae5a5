// Received payloads of any id and length through the message factory, the raw layouts and the data objects.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "phoneproto/LankoDataObjects.h"
#include "phoneproto/LankoMessageFactory.h"
#include "phoneproto/LankoRawMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that the sanitizer sees any read past the received bytes.
  std::unique_ptr<uint8_t[]> payload(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(payload.get(), data, size);
  const uint8_t* p = size ? payload.get() : nullptr;

  std::unique_ptr<ILankoMsg> message;
  if (DecodeLankoMessage(p, size, message) == LankoDecodeStatus::Decoded) {
    SetBriefMessageTrace(false);
    volatile size_t sink = MessageTraceText(*message).size();
    SetBriefMessageTrace(true);
    sink = sink + MessageTraceText(*message).size();
    (void)sink;
  }
  std::string dump;
  DumpRawLankoMessage(p, size, dump);
  (void)MaskedPayloadForTrace(p, size);

  LankoCallInfo v1, v2;
  v1.FillFromV1(p, size);
  v2.FillFromV2(p, size);
  LankoLineStatus line;
  line.FillFromV1(p, size);
  line.FillFromV2(p, size);
  LankoSpeedDialLinesStatus dial;
  dial.FillFromV1(p, size);
  dial.FillFromV2(p, size);
  LankoForwardStat forward;
  forward.Fill(p, size);
  LankoUserAndDeviceDataVersion1 userData(p, size);
  LankoDisplayPromptStatusMessage prompt;
  prompt.FillFromV1(p, size);
  prompt.FillFromV2(p, size);
  (void)ExpandPrompt(prompt.m_DisplayMessage);
  LankoDisplayPriNotifyMessage notify;
  notify.FillFromV1(p, size);
  notify.FillFromV2(p, size);
  if (p) (void)ExpandPrompt(std::string_view(reinterpret_cast<const char*>(p), size));
  return 0;
}
