// Bytes from a presence server, in reads of any size: the receive buffer frames them and the headers, status
// and body of each message are read. Nothing may read outside the bytes, every message taken must be a piece
// of the input in order, and the buffer must never hold more than its bound after a read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "callcontroller/components/SipMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the read size.
  size_t chunk = 1 + data[0] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  zvcc::TSipReceiveBuffer buffer;
  size_t consumed = 0;  // input bytes accounted for by messages or by an emptied buffer
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    std::string_view piece = bytes.substr(at, chunk);
    zvcc::TSipReceiveBuffer::Taken taken = buffer.Append(piece);
    for (const std::string& message : taken.messages) {
      if (bytes.substr(consumed, message.size()) != message) std::abort();
      consumed += message.size();
      (void)zvcc::HeaderValue(message, "To");
      (void)zvcc::HeaderValue(message, "CSeq");
      (void)zvcc::StatusCode(message);
      (void)zvcc::MessageBody(message);
      (void)zvcc::IsRequest(message);
      (void)zvcc::RequestMethod(message);
    }
    if (taken.badLength || taken.overflow) consumed = at + piece.size();
    if (buffer.Size() > zvcc::kMaxReceiveBuffer) std::abort();
    if (consumed + buffer.Size() != at + piece.size()) std::abort();
  }
  return 0;
}
