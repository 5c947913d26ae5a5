// A received data frame decoded into reusable working objects, and its delivery to the listener faces that
// get both sender and target (a server's host, a monitor's user).
#pragma once

#include <string_view>

#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraValues.h"

struct SIPoraFrame {
  // Decodes the frame of the given type (PeekFrameType) at in: requests, AUTHORIZED, and any other type as
  // a response. The result is the decoder's: test it with SIPoraNet::IsDecoded.
  int Decode(int type, const char* in, int available);
  // Hands a decoded frame to the listener of its kind; a listener not set is not called.
  void Deliver(int type, ISIPoraServerDataEventListener* data, IExSIPoraServerDataEventListener* dialog);

  // Valid until the next Decode; the texts point into the receive buffer.
  SIPoraUserAgent sender;
  SIPoraUserAgent target;
  SIPoraEvent event{nullptr};
  SIPoraPayload payload{4096};
  const char* dialogId = nullptr;
  const char* user = nullptr;
  const char* password = nullptr;
  int cseq = 0;
  int status = 0;
  // Subscribe and Unsubscribe: the first text that held a NUL before its end, whole as sent; else empty.
  std::string_view cutText;
};
