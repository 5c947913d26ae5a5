// Building an application's record from the provider's: texts UTF-16 to UTF-8, device-specific areas as they
// are, fields that point outside the provider's record left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform::telephony {

struct VarField {
  uint32_t sizeAt;  // offset of the field's size in the record; its offset follows
  bool text;        // a standard text (converted); else copied unchanged
};

struct RecordShape {
  uint32_t fixedSize;
  std::vector<VarField> fields;
  int32_t tooSmall;         // the error for a caller's record below the fixed part
  int64_t stringFormatAt;   // offset of dwStringFormat, or -1
};

extern const RecordShape kLineDevCapsShape, kAddressCapsShape, kLineDevStatusShape, kAddressStatusShape,
    kCallStatusShape, kCallInfoShape, kPhoneCapsShape;

// Fills app (its dwTotalSize set by the caller) by asking the provider, through fetch, into a buffer of the
// host's own that grows to the needed size. fetch gets a zeroed record with dwTotalSize set.
int32_t FetchRecord(const RecordShape& shape, void* app, const std::function<int32_t(void* record)>& fetch);

// The same for a VARSTRING: binary strings are copied, other strings are provider texts (converted).
int32_t FetchVarString(void* app, int32_t tooSmall, const std::function<int32_t(void* record)>& fetch);

// Writes an app VARSTRING from bytes (the host's own ids), under the needed-size rule.
int32_t FillVarString(void* app, uint32_t format, const void* data, uint32_t size, int32_t tooSmall);

// Copies a VARSTRING the provider filled into the application's, converting its text.
void ConvertVarString(const std::vector<uint8_t>& provider, void* app);

// The provider's copy of an application's call parameters or forward list: texts made UTF-16.
std::vector<uint8_t> ProviderCallParams(const void* appParams);
std::vector<uint8_t> ProviderForwardList(const void* appList);

}  // namespace platform::telephony
