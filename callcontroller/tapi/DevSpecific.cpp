/*
 * Pulls the provider's text out of the variable part of TAPI records and turns it into typed
 * fields. A getter hands its record to Read, which has the bounds checked and the text converted
 * to UTF-8; the caller then gives that text to the matching parser. Parsers go by position, and
 * fields the text does not reach keep their earlier values.
 */
#include "callcontroller/tapi/DevSpecific.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "callcontroller/app/Trace.h"
#include "common/StringTokenizer.h"

std::string DeviceSpecificText(const void* record, uint32_t usedSize, uint32_t totalSize, uint32_t offset,
                               uint32_t size) {
  // Summed in 64 bits because a 32-bit sum could wrap: offset 0xFFFFFFFE with size 4 would come
  // out as 2 and pass both limits.
  uint64_t end = static_cast<uint64_t>(offset) + size;
  if (size == 0 || size % 2 != 0 || end > usedSize || end > totalSize) return {};
  std::vector<char16_t> units(size / 2);
  std::memcpy(units.data(), static_cast<const uint8_t*>(record) + offset, size);
  // The closing NUL is what keeps the search below inside the vector.
  if (units.back() != u'\0') return {};
  size_t length = 0;
  while (units[length] != u'\0') ++length;
  return platform::telephony::Utf16ToUtf8(units.data(), length);
}

std::string RecordText(const void* record, uint32_t usedSize, uint32_t totalSize, uint32_t offset, uint32_t size,
                       size_t maxBytes) {
  uint64_t end = static_cast<uint64_t>(offset) + size;
  if (size == 0 || end > usedSize || end > totalSize) return {};
  const char* start = static_cast<const char*>(record) + offset;
  size_t length = strnlen(start, size);
  // With maxBytes 2 and a three-byte character starting at 1, start[2] is a continuation byte, so
  // length falls back to 1 and the whole character goes.
  if (length > maxBytes) {
    length = maxBytes;
    // Back to the start of the character that would be cut.
    while (length > 0 && (static_cast<unsigned char>(start[length]) & 0xC0) == 0x80) --length;
  }
  return std::string(start, length);
}

namespace {
template <typename Record>
std::string Read(const Record* record, const char* traceFormat) {
  if (!record || record->dwDevSpecificSize == 0) return {};
  std::string text = DeviceSpecificText(record, record->dwUsedSize, record->dwTotalSize, record->dwDevSpecificOffset,
                                        record->dwDevSpecificSize);
  TraceOut(traceFormat, text.c_str());
  return text;
}

// The pieces of a text split at ";", empty pieces skipped.
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces;
  StringTokenizer tokens(text.c_str(), ";");
  while (tokens.hasMoreTokens()) pieces.emplace_back(tokens.nextToken());
  return pieces;
}

// An absent text has to be spelled out as kNullField, in upper or lower case: Pieces would drop an
// empty piece and every later field would move up by one.
std::string TextField(const std::string& piece) { return strcasecmp(piece.c_str(), kNullField) == 0 ? "" : piece; }
int IntField(const std::string& piece) { return static_cast<int>(std::strtol(piece.c_str(), nullptr, 10)); }
}  // namespace

std::string GetDevCaps_DevSpecific(const LINEDEVCAPS* caps) {
  return Read(caps, "TSDIAppForm::GetDevCaps_DevSpecific: %s");
}
std::string GetAddressCaps_DevSpecific(const LINEADDRESSCAPS* caps) {
  return Read(caps, "TSDIAppForm::GetAddressCaps_DevSpecific: %s");
}
std::string GetCallInfo_DevSpecific(const LINECALLINFO* info) {
  return Read(info, "TSDIAppForm::GetCallInfo_DevSpecific: %s");
}

void ParseDevCaps_DevSpecific(const std::string& text, TDevCaps_DevSpecific& r) {
  std::vector<std::string> p = Pieces(text);
  size_t n = p.size();
  if (n > 0) r.Format = IntField(p[0]);
  if (n > 1) r.ProtocolVersion = IntField(p[1]);
  if (n > 2) r.AutoLineButton = IntField(p[2]);
  if (n > 3) r.BindingAddress = TextField(p[3]);
  if (n > 4) r.ServerAddress = TextField(p[4]);
}

void ParseAddressCaps_DevSpecific(const std::string& text, TAddressCaps_DevSpecific& r) {
  std::vector<std::string> p = Pieces(text);
  // Both arrays follow the order of the text, not of the struct. Piece 6 goes to texts[1], the
  // busy target; pieces from 11 on are ignored, and ButtonID is not set here.
  int* ints[] = {&r.ButtonType, &r.ButtonFunction, &r.ButtonLineInstance, &r.ButtonIgnored, &r.ButtonAutoLine};
  // The text lists the forward targets as all, busy, no answer.
  std::string* texts[] = {&r.ButtonCallForwardAll, &r.ButtonCallForwardBusy, &r.ButtonCallForwardNoAnswer,
                          &r.ButtonIntercomTo,     &r.ButtonLabel,           &r.ButtonDisplayName};
  for (size_t i = 0; i < p.size(); ++i) {
    if (i < 5) *ints[i] = IntField(p[i]);
    else if (i < 11) *texts[i - 5] = TextField(p[i]);
  }
}
