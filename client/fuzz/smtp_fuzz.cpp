// The mail sender's readers of server replies and its encoders over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/popups/Smtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t whole = CSmtp::ReplyLength(bytes);
  if (whole > bytes.size()) __builtin_trap();
  CSmtp::ReplyCode(bytes.substr(0, whole));

  CSmtpMimePart::EncodingEnum encoding = CSmtpMimePart::encodeGuess;
  CSmtpMessage::EncodeData(bytes, encoding);
  std::string qp = CSmtpMessage::QuotedPrintable(bytes);
  // No encoded line is longer than 76 characters.
  for (size_t start = 0; start < qp.size();) {
    size_t end = qp.find("\r\n", start);
    if ((end == std::string::npos ? qp.size() : end) - start > 76) __builtin_trap();
    if (end == std::string::npos) break;
    start = end + 2;
  }
  CSmtpMessage::WrapLines(bytes);
  CSmtpMessage::FormatAddress(CSmtpAddress(bytes, bytes));
  CSmtpMessage::ContentTypeOf(bytes);
  return 0;
}
