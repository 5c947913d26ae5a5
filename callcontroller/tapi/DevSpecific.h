// The texts the provider puts into the device-specific areas of line, address and call records, and the two
// records the line and address texts are split into.
#pragma once

#include <cstdint>
#include <string>

#include "platform/telephony/tapi.h"

constexpr const char* kDefaultServerAddress = "192.168.1.1";
constexpr const char* kNullField = "<null>";

struct TDevCaps_DevSpecific {
  int Format = 1;
  int ProtocolVersion = 3;
  int AutoLineButton = 1;
  std::string BindingAddress;
  std::string ServerAddress = kDefaultServerAddress;
};

struct TAddressCaps_DevSpecific {
  virtual ~TAddressCaps_DevSpecific() = default;
  int ButtonID = 0;
  int ButtonType = 2;
  int ButtonFunction = 0;
  int ButtonLineInstance = 1;
  int ButtonIgnored = 0;
  int ButtonAutoLine = 1;
  std::string ButtonCallForwardAll;
  std::string ButtonCallForwardNoAnswer;
  std::string ButtonCallForwardBusy;
  std::string ButtonIntercomTo;
  std::string ButtonLabel;
  std::string ButtonDisplayName;
};

// The main form's readers and parsers of these texts (null records give an empty text).
std::string GetDevCaps_DevSpecific(const LINEDEVCAPS* caps);
std::string GetAddressCaps_DevSpecific(const LINEADDRESSCAPS* caps);
std::string GetCallInfo_DevSpecific(const LINECALLINFO* info);
void ParseDevCaps_DevSpecific(const std::string& text, TDevCaps_DevSpecific& record);
void ParseAddressCaps_DevSpecific(const std::string& text, TAddressCaps_DevSpecific& record);

// The UTF-16 text at offset/size inside a record that TAPI filled up to usedSize; empty unless it lies wholly
// inside, has an even size and ends with a NUL.
std::string DeviceSpecificText(const void* record, uint32_t usedSize, uint32_t totalSize, uint32_t offset,
                               uint32_t size);
// A plain text field of a record (the layer hands them out as UTF-8 with a NUL): only what lies wholly inside
// the part TAPI filled, up to its NUL, at most maxBytes of it and never half a character.
std::string RecordText(const void* record, uint32_t usedSize, uint32_t totalSize, uint32_t offset, uint32_t size,
                       size_t maxBytes);
