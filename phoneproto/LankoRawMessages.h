// The variable-length messages that have no class and are read directly from the received bytes, the prompt
// codes in display texts, and the small readers of these payloads. No reader looks past the received length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "phoneproto/LankoStationMessages.h"

// How a received payload was taken.
enum class LankoDecodeStatus {
  Decoded,
  UnknownId,  // no layout for this id
  TooShort,   // shorter than its layout: refused, nothing decoded
};

// Little-endian fields of a received payload; the caller has checked that offset + 4 <= length.
uint32_t LankoU32(const uint8_t* payload, size_t offset);
inline int32_t LankoI32(const uint8_t* payload, size_t offset) {
  return static_cast<int32_t>(LankoU32(payload, offset));
}

// Texts that follow each other in a payload, each ending at its NUL or at the end of the payload.
class LankoTextWalker {
 public:
  LankoTextWalker(const uint8_t* payload, size_t length, size_t offset)
      : payload_(payload), length_(length), offset_(offset) {}
  std::string_view Next();

 private:
  const uint8_t* payload_;
  size_t length_;
  size_t offset_;
};

// Id of each raw layout and the size of its fixed part.

struct ParsedCallInfoV2 {
  static constexpr size_t kFixedSize = 36;
  int32_t MsgId, LineInstance, CallReference, CallType, OriginalCdpnRedirectReason, LastRedirectingReason,
      CallInstance, CallSecurityStatus;
  uint32_t PartyPIRestrictionBits;
  std::string_view CallingParty, CalledParty, OriginalCalledParty, LastRedirectingParty, CgpnVoiceMailbox,
      CdpnVoiceMailbox, OriginalCdpnVoiceMailbox, LastRedirectingVoiceMailbox, CallingPartyName, CalledPartyName,
      OriginalCalledPartyName, LastRedirectingPartyName;
};
// The texts point into the payload. False (nothing filled) when the payload is shorter than its fixed part.
bool ParseCallInfoV2(const uint8_t* payload, size_t length, ParsedCallInfoV2& out);

struct ParsedLineStatV2 {
  static constexpr size_t kFixedSize = 12;
  int32_t MsgId, LineNumber, LineDisplayOptions;
  std::string_view LineDirNumber, DisplayName, LineTextLabel;
};
bool ParseLineStatV2(const uint8_t* payload, size_t length, ParsedLineStatV2& out);

struct ParsedSpeedDialStatV2 {
  static constexpr size_t kFixedSize = 8;
  int32_t MsgId;
  uint32_t SpeedDialNumber;
  std::string_view SpeedDialDirNumber, SpeedDialDisplayName;
};
bool ParseSpeedDialStatV2(const uint8_t* payload, size_t length, ParsedSpeedDialStatV2& out);

struct ParsedConfigStatV2 {
  static constexpr size_t kFixedSize = 36;
  int32_t MsgId;
  std::string DeviceName;
  int32_t StationUserId, StationInstance, NumberLines, NumberSpeedDials;
  std::string_view ServerName, UserName;
};
bool ParseConfigStatV2(const uint8_t* payload, size_t length, ParsedConfigStatV2& out);

struct ParsedDisplayNotifyV2 {
  static constexpr size_t kFixedSize = 8;
  int32_t MsgId;
  uint32_t MessageTimeout;
  std::string_view DisplayMessage;
};
bool ParseDisplayNotifyV2(const uint8_t* payload, size_t length, ParsedDisplayNotifyV2& out);

struct ParsedDisplayPriNotifyV2 {
  static constexpr size_t kFixedSize = 12;
  int32_t MsgId;
  uint32_t TimeOutValue, Priority;
  std::string_view Notify;
};
bool ParseDisplayPriNotifyV2(const uint8_t* payload, size_t length, ParsedDisplayPriNotifyV2& out);

struct ParsedDisplayPromptStatusV2 {
  static constexpr size_t kFixedSize = 16;
  int32_t MsgId;
  uint32_t MessageTimeout, LineInstance, CallReference;
  std::string_view DisplayMessage;
};
bool ParseDisplayPromptStatusV2(const uint8_t* payload, size_t length, ParsedDisplayPromptStatusV2& out);

// The third text of a StationLineStatV2Message and the second of a StationSpeedDialStatV2Message (empty when
// the payload holds none).
std::string_view LineStatV2TextLabel(const uint8_t* payload, size_t length);
std::string_view SpeedDialStatV2DisplayName(const uint8_t* payload, size_t length);

// A received user-and-device data payload: the header, then the data text up to its NUL, the end of the payload
// or 1999 characters. False when the payload is shorter than the header.
bool ReadUserAndDeviceData(const uint8_t* payload, size_t length, UserAndDeviceDataVersion1& out);

// The dump of a received raw message (user-to-device data and the V2 layouts).
LankoDecodeStatus DumpRawLankoMessage(const uint8_t* payload, size_t length, std::string& dump);

// Prompt codes: a byte 0x80 followed by a code byte (code = signed byte + 100) stands for a text of the prompt
// table.
struct ExpandedPrompt {
  std::string text;  // the input with the prompt's text in place of the code, or the input unchanged
  int code = -1;     // -1 when the input holds no code
  std::string rest;  // what follows the code
};
ExpandedPrompt ExpandPrompt(std::string_view text);
const char* LankoPromptText(int code);  // null when the table holds no text for the code

// The idle displays that the server repeats: left out of the trace.
bool IsIdleBannerPrompt(std::string_view text);
