// Helpers shared by the payload structures' constructors and dumps.
#pragma once

#include <cstdint>
#include <cstring>

// Zero-fills a whole payload structure and stores its id.
template <class Payload>
void ResetPayload(Payload* payload) {
  std::memset(static_cast<void*>(payload), 0, sizeof(Payload));
  payload->MsgId = Payload::kId;
}
