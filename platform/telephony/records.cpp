/*
 * Moves telephony records between the application's buffer and the provider's, changing text
 * encoding and re-packing the variable fields on the way. Towards the application, FetchRecord and
 * FetchVarString let FetchGrowing run the provider callback on a private buffer, then lay the
 * converted data behind the fixed part of the caller's record. Towards the provider,
 * ProviderCallParams and ProviderForwardList choose the fields and Relay builds a new UTF-16
 * record from them. Tables of VarField entries drive the record work both ways, so a size and
 * offset pair missing from its table travels with the fixed part, old offset included.
 */
#include "platform/telephony/records.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/base/utf.h"
#include "platform/telephony/tapi.h"

namespace platform::telephony {
namespace {

constexpr uint32_t kMaxRecord = 1u << 20;  // a provider asking for more than this is not believed

// FIELD(LINEDEVCAPS, LineName, true) pastes to dwLineNameSize and yields {32, true}. The offset is
// later read at 36, so a record's Offset member must directly follow its Size member.
#define FIELD(type, name, text) VarField{static_cast<uint32_t>(offsetof(type, dw##name##Size)), text}

// memcpy avoids the alignment and aliasing rules a cast to uint32_t* would break. Nothing is
// checked here: the four bytes at p + at must lie inside the buffer.
uint32_t Get32(const uint8_t* p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, 4);
  return v;
}
void Put32(uint8_t* p, size_t at, uint32_t v) { std::memcpy(p + at, &v, 4); }

// The size is in bytes and an odd last byte is dropped. Trailing zero units go, zeros in the
// middle stay, and one terminator is added, so 6 bytes holding "AB" and a zero unit become 3
// bytes. Text that is all zeros still gives one byte.
std::vector<uint8_t> TextBytes(const uint8_t* data, uint32_t size) {
  std::vector<char16_t> units(size / 2);
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  while (!units.empty() && units.back() == 0) units.pop_back();
  std::string text = Utf16ToUtf8(units.data(), units.size());
  std::vector<uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// Runs fetch into a host buffer until the provider's record fits (or stops growing).
int32_t FetchGrowing(uint32_t start, uint32_t fixed, std::vector<uint8_t>& buffer,
                     const std::function<int32_t(void*)>& fetch) {
  // Starting no lower than the fixed part keeps the header reads at 4 and 8, and the caller's copy
  // of the fixed part, inside the buffer.
  uint32_t size = std::max(start, fixed);
  for (int round = 0; round < 4; ++round) {
    buffer.assign(size, 0);
    Put32(buffer.data(), 0, size);
    int32_t result = fetch(buffer.data());
    if (result != 0) return result;
    uint32_t needed = Get32(buffer.data(), 4);
    // A start of 536 with 900 needed gives a second round at 900. A demand above kMaxRecord ends
    // the loop without an error, and the caller works with what the provider did write.
    if (needed <= size || needed > kMaxRecord) break;
    size = needed;
  }
  // Clamped to buffer.size() and not to size, because after the fourth round size may hold a
  // figure the buffer never grew to. Field checks against the used size rely on this clamp to stay
  // inside the vector.
  uint32_t used = std::min<uint32_t>(Get32(buffer.data(), 8), static_cast<uint32_t>(buffer.size()));
  Put32(buffer.data(), 8, used);
  return 0;
}

}  // namespace

// Field order matters in these tables: FetchRecord packs in this order, so when room runs short
// the earlier entries get the first chance at it.
const RecordShape kLineDevCapsShape{
    sizeof(LINEDEVCAPS),
    {FIELD(LINEDEVCAPS, ProviderInfo, true), FIELD(LINEDEVCAPS, SwitchInfo, true),
     FIELD(LINEDEVCAPS, LineName, true), FIELD(LINEDEVCAPS, TerminalCaps, false),
     FIELD(LINEDEVCAPS, TerminalText, false), FIELD(LINEDEVCAPS, DevSpecific, false),
     FIELD(LINEDEVCAPS, DeviceClasses, true)},
    LINEERR_STRUCTURETOOSMALL,
    offsetof(LINEDEVCAPS, dwStringFormat)};
const RecordShape kAddressCapsShape{
    sizeof(LINEADDRESSCAPS),
    {FIELD(LINEADDRESSCAPS, Address, true), FIELD(LINEADDRESSCAPS, DevSpecific, false),
     FIELD(LINEADDRESSCAPS, CompletionMsgText, true), FIELD(LINEADDRESSCAPS, CallTreatmentList, false),
     FIELD(LINEADDRESSCAPS, DeviceClasses, true)},
    LINEERR_STRUCTURETOOSMALL,
    -1};
const RecordShape kLineDevStatusShape{
    sizeof(LINEDEVSTATUS),
    {FIELD(LINEDEVSTATUS, TerminalModes, false), FIELD(LINEDEVSTATUS, DevSpecific, false),
     FIELD(LINEDEVSTATUS, AppInfo, false)},
    LINEERR_STRUCTURETOOSMALL,
    -1};
const RecordShape kAddressStatusShape{
    sizeof(LINEADDRESSSTATUS),
    {FIELD(LINEADDRESSSTATUS, Forward, false), FIELD(LINEADDRESSSTATUS, TerminalModes, false),
     FIELD(LINEADDRESSSTATUS, DevSpecific, false)},
    LINEERR_STRUCTURETOOSMALL,
    -1};
const RecordShape kCallStatusShape{
    sizeof(LINECALLSTATUS), {FIELD(LINECALLSTATUS, DevSpecific, false)}, LINEERR_STRUCTURETOOSMALL, -1};
const RecordShape kCallInfoShape{
    sizeof(LINECALLINFO),
    {FIELD(LINECALLINFO, CallerID, true), FIELD(LINECALLINFO, CallerIDName, true),
     FIELD(LINECALLINFO, CalledID, true), FIELD(LINECALLINFO, CalledIDName, true),
     FIELD(LINECALLINFO, ConnectedID, true), FIELD(LINECALLINFO, ConnectedIDName, true),
     FIELD(LINECALLINFO, RedirectionID, true), FIELD(LINECALLINFO, RedirectionIDName, true),
     FIELD(LINECALLINFO, RedirectingID, true), FIELD(LINECALLINFO, RedirectingIDName, true),
     FIELD(LINECALLINFO, AppName, true), FIELD(LINECALLINFO, DisplayableAddress, true),
     FIELD(LINECALLINFO, CalledParty, true), FIELD(LINECALLINFO, Comment, true),
     FIELD(LINECALLINFO, Display, true), FIELD(LINECALLINFO, UserUserInfo, false),
     FIELD(LINECALLINFO, HighLevelComp, false), FIELD(LINECALLINFO, LowLevelComp, false),
     FIELD(LINECALLINFO, ChargingInfo, false), FIELD(LINECALLINFO, TerminalModes, false),
     FIELD(LINECALLINFO, DevSpecific, false), FIELD(LINECALLINFO, CallData, false),
     FIELD(LINECALLINFO, SendingFlowspec, false), FIELD(LINECALLINFO, ReceivingFlowspec, false)},
    LINEERR_STRUCTURETOOSMALL,
    -1};
const RecordShape kPhoneCapsShape{
    sizeof(PHONECAPS),
    {FIELD(PHONECAPS, ProviderInfo, true), FIELD(PHONECAPS, PhoneInfo, true), FIELD(PHONECAPS, PhoneName, true),
     FIELD(PHONECAPS, ButtonModes, false), FIELD(PHONECAPS, ButtonFunctions, false),
     FIELD(PHONECAPS, LampModes, false), FIELD(PHONECAPS, SetData, false), FIELD(PHONECAPS, GetData, false),
     FIELD(PHONECAPS, DevSpecific, false), FIELD(PHONECAPS, DeviceClasses, true)},
    PHONEERR_STRUCTURETOOSMALL,
    offsetof(PHONECAPS, dwStringFormat)};

// Returns 0 even when some fields did not fit; the caller learns that from dwNeededSize being
// above dwTotalSize. If the provider fails, its code is returned before the caller's record is
// touched.
int32_t FetchRecord(const RecordShape& shape, void* appRecord, const std::function<int32_t(void*)>& fetch) {
  if (!appRecord) return shape.tooSmall == PHONEERR_STRUCTURETOOSMALL ? PHONEERR_INVALPOINTER : LINEERR_INVALPOINTER;
  auto* app = static_cast<uint8_t*>(appRecord);
  uint32_t total = Get32(app, 0);
  if (total < shape.fixedSize) {
    // The needed size is reported only if the caller's record claims room for the three header
    // words. A LINEDEVCAPS of 100 bytes gets 268 here, one of 8 bytes is left as it was.
    if (total >= 12) Put32(app, 4, shape.fixedSize);
    return shape.tooSmall;
  }
  std::vector<uint8_t> provider;
  // Provider texts take two bytes a character; start with room for what the caller's record could hold.
  if (int32_t result = FetchGrowing(std::min(total * 2, kMaxRecord), shape.fixedSize, provider, fetch))
    return result;
  uint32_t used = Get32(provider.data(), 8);
  std::memcpy(app, provider.data(), shape.fixedSize);
  // The copy above brought in the size of the host's buffer, so the caller's own total is put
  // back.
  Put32(app, 0, total);
  uint32_t cursor = shape.fixedSize, needed = shape.fixedSize;
  for (const VarField& field : shape.fields) {
    uint32_t size = Get32(provider.data(), field.sizeAt), offset = Get32(provider.data(), field.sizeAt + 4);
    // The copied pair points into the provider's record. Clearing it first makes a field that is
    // skipped or does not fit read as empty.
    Put32(app, field.sizeAt, 0);
    Put32(app, field.sizeAt + 4, 0);
    // Testing offset before subtracting keeps used - offset from wrapping. With used 300, offset
    // 290 and size 20, 20 > 10 drops the field, and it does not count towards needed.
    if (size == 0 || offset < shape.fixedSize || offset > used || size > used - offset) continue;
    std::vector<uint8_t> bytes = field.text ? TextBytes(provider.data() + offset, size)
                                            : std::vector<uint8_t>(provider.data() + offset,
                                                                   provider.data() + offset + size);
    needed += static_cast<uint32_t>(bytes.size());
    // A field goes in whole or not at all, and cursor never passes total. With 32 bytes free,
    // fields of 20, 16 and 10 place the first and third, while needed still grows by 46.
    if (bytes.size() <= total - cursor) {
      std::memcpy(app + cursor, bytes.data(), bytes.size());
      Put32(app, field.sizeAt, static_cast<uint32_t>(bytes.size()));
      Put32(app, field.sizeAt + 4, cursor);
      cursor += static_cast<uint32_t>(bytes.size());
    }
  }
  if (shape.stringFormatAt >= 0) Put32(app, static_cast<size_t>(shape.stringFormatAt), STRINGFORMAT_ASCII);
  Put32(app, 4, needed);
  Put32(app, 8, cursor);
  return 0;
}

int32_t FillVarString(void* appRecord, uint32_t format, const void* data, uint32_t size, int32_t tooSmall) {
  auto* app = static_cast<VARSTRING*>(appRecord);
  if (!app) return tooSmall == PHONEERR_STRUCTURETOOSMALL ? PHONEERR_INVALPOINTER : LINEERR_INVALPOINTER;
  uint32_t total = app->dwTotalSize;
  if (total < sizeof(VARSTRING)) {
    if (total >= 12) app->dwNeededSize = sizeof(VARSTRING);
    return tooSmall;
  }
  app->dwStringFormat = format;
  // Set before the room test, so a caller with too little space learns the size to retry with. For
  // 40 bytes of data and a total of 50, needed is 64, used stays 24 and the result is still 0.
  app->dwNeededSize = sizeof(VARSTRING) + size;
  app->dwStringSize = app->dwStringOffset = 0;
  app->dwUsedSize = sizeof(VARSTRING);
  if (size <= total - sizeof(VARSTRING)) {
    // An empty string may come without its bytes (a park that names no place).
    if (size > 0) std::memcpy(reinterpret_cast<uint8_t*>(app) + sizeof(VARSTRING), data, size);
    app->dwStringSize = size;
    app->dwStringOffset = sizeof(VARSTRING);
    app->dwUsedSize += size;
  }
  return 0;
}

void ConvertVarString(const std::vector<uint8_t>& provider, void* app) {
  VARSTRING head{};
  if (provider.size() < sizeof(VARSTRING)) return;
  std::memcpy(&head, provider.data(), sizeof head);
  uint32_t used = std::min<uint32_t>(head.dwUsedSize, static_cast<uint32_t>(provider.size()));
  std::vector<uint8_t> bytes;
  uint32_t format = head.dwStringFormat;
  // A string outside the used part leaves bytes empty, so the application gets a zero-length
  // string and not stray memory.
  if (head.dwStringSize && head.dwStringOffset >= sizeof(VARSTRING) && head.dwStringOffset <= used &&
      head.dwStringSize <= used - head.dwStringOffset) {
    const uint8_t* data = provider.data() + head.dwStringOffset;
    if (format == STRINGFORMAT_BINARY) {
      bytes.assign(data, data + head.dwStringSize);
    } else {
      bytes = TextBytes(data, head.dwStringSize);
      format = STRINGFORMAT_ASCII;
    }
  }
  FillVarString(app, format, bytes.data(), static_cast<uint32_t>(bytes.size()), LINEERR_STRUCTURETOOSMALL);
}

int32_t FetchVarString(void* appRecord, int32_t tooSmall, const std::function<int32_t(void*)>& fetch) {
  auto* app = static_cast<VARSTRING*>(appRecord);
  if (!app) return tooSmall == PHONEERR_STRUCTURETOOSMALL ? PHONEERR_INVALPOINTER : LINEERR_INVALPOINTER;
  if (app->dwTotalSize < sizeof(VARSTRING)) {
    if (app->dwTotalSize >= 12) app->dwNeededSize = sizeof(VARSTRING);
    return tooSmall;
  }
  std::vector<uint8_t> provider;
  if (int32_t result = FetchGrowing(std::min(app->dwTotalSize * 2, kMaxRecord), sizeof(VARSTRING), provider, fetch))
    return result;
  ConvertVarString(provider, app);
  return 0;
}

namespace {

// Rebuilds a record whose fixed part is kept and whose listed fields are re-laid after it, texts UTF-16.
std::vector<uint8_t> Relay(const uint8_t* app, uint32_t total, uint32_t fixed, const std::vector<VarField>& fields,
                           std::vector<uint8_t> out) {
  // Sizes and offsets are read from app while out is patched, so clearing a pair in out cannot
  // lose the source position.
  for (const VarField& field : fields) {
    uint32_t size = Get32(app, field.sizeAt), offset = Get32(app, field.sizeAt + 4);
    Put32(out.data(), field.sizeAt, 0);
    Put32(out.data(), field.sizeAt + 4, 0);
    if (size == 0 || offset < fixed || offset > total || size > total - offset) continue;
    std::vector<uint8_t> bytes;
    if (field.text) {
      std::string text(reinterpret_cast<const char*>(app + offset), size);
      // The application may count its terminator or not: "101" given as 3 or 4 bytes both become 3
      // characters, then 8 bytes of UTF-16 with the terminator added.
      text.resize(std::strlen(text.c_str()));
      std::u16string wide = Utf8ToUtf16(text);
      wide.push_back(0);
      bytes.resize(wide.size() * 2);
      std::memcpy(bytes.data(), wide.data(), bytes.size());
    } else {
      bytes.assign(app + offset, app + offset + size);
    }
    Put32(out.data(), field.sizeAt, static_cast<uint32_t>(bytes.size()));
    // The offset is the end of out before the insert. The first field of a call parameter record
    // therefore starts at 176, and an 8-byte text moves the next one to 184.
    Put32(out.data(), field.sizeAt + 4, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  Put32(out.data(), 0, static_cast<uint32_t>(out.size()));
  return out;
}

}  // namespace

std::vector<uint8_t> ProviderCallParams(const void* appParams) {
  if (!appParams) return {};
  auto* app = static_cast<const uint8_t*>(appParams);
  uint32_t total = Get32(app, 0);
  uint32_t fixed = std::min<uint32_t>(total, sizeof(LINECALLPARAMS));
  std::vector<uint8_t> out(sizeof(LINECALLPARAMS), 0);
  std::memcpy(out.data(), app, fixed);
  static const std::vector<VarField> fields{
      FIELD(LINECALLPARAMS, OrigAddress, true),      FIELD(LINECALLPARAMS, DisplayableAddress, true),
      FIELD(LINECALLPARAMS, CalledParty, true),      FIELD(LINECALLPARAMS, Comment, true),
      FIELD(LINECALLPARAMS, UserUserInfo, false),    FIELD(LINECALLPARAMS, HighLevelComp, false),
      FIELD(LINECALLPARAMS, LowLevelComp, false),    FIELD(LINECALLPARAMS, DevSpecific, false),
      FIELD(LINECALLPARAMS, TargetAddress, true),    FIELD(LINECALLPARAMS, SendingFlowspec, false),
      FIELD(LINECALLPARAMS, ReceivingFlowspec, false), FIELD(LINECALLPARAMS, DeviceClass, true),
      FIELD(LINECALLPARAMS, DeviceConfig, false),    FIELD(LINECALLPARAMS, CallData, false),
      FIELD(LINECALLPARAMS, CallingPartyID, true)};
  std::vector<VarField> present;
  // A pair is used only if both its words lie in the part the application supplied. With 112
  // bytes, DevSpecific at 104 just passes and TargetAddress at 116 does not.
  for (const VarField& f : fields)
    if (f.sizeAt + 8 <= fixed) present.push_back(f);
  return Relay(app, total, fixed, present, std::move(out));
}

std::vector<uint8_t> ProviderForwardList(const void* appList) {
  if (!appList) return {};
  auto* app = static_cast<const uint8_t*>(appList);
  uint32_t total = Get32(app, 0), count = Get32(app, 4);
  // Dividing avoids an overflow in count times 48. A total of 104 allows (104 - 8) / 48 = 2
  // entries; a larger count yields an empty result, as a null list does.
  if (total < kForwardListHeader || count > (total - kForwardListHeader) / sizeof(LINEFORWARD)) return {};
  uint32_t fixed = static_cast<uint32_t>(kForwardListHeader + count * sizeof(LINEFORWARD));
  std::vector<uint8_t> out(app, app + fixed);
  std::vector<VarField> fields;
  for (uint32_t i = 0; i < count; ++i) {
    // Entry 1 starts at 56, which puts its caller address pair at 60 and its destination pair at
    // 72.
    uint32_t entry = static_cast<uint32_t>(kForwardListHeader + i * sizeof(LINEFORWARD));
    fields.push_back({entry + static_cast<uint32_t>(offsetof(LINEFORWARD, dwCallerAddressSize)), true});
    fields.push_back({entry + static_cast<uint32_t>(offsetof(LINEFORWARD, dwDestAddressSize)), true});
  }
  return Relay(app, total, fixed, fields, std::move(out));
}

std::string Utf16ToUtf8(const char16_t* text, size_t units) { return platform::Utf8FromUtf16(std::u16string_view(text, units)); }

std::u16string Utf8ToUtf16(std::string_view text) { return platform::Utf16FromUtf8(text); }

}  // namespace platform::telephony
