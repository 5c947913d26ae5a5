/*
 * Decodes messages whose texts follow a fixed part back to back, each ended by a zero byte,
 * instead of sitting in fixed-width arrays. A parser checks the length of the fixed part, reads
 * its numbers at byte offsets through LankoU32 and LankoI32, then lets a LankoTextWalker cut the
 * remaining bytes into texts in wire order. DumpRawLankoMessage picks the parser by the id in the
 * first four bytes and formats the result with LankoDump. Separately, ExpandPrompt replaces a
 * coded prompt inside a display text by its entry in the prompt table.
 */
#include "phoneproto/LankoRawMessages.h"

#include <algorithm>
#include <cstring>

#include "phoneproto/LankoDump.h"

// Checks no bounds: the caller must know that offset + 4 bytes are there. The parsers establish
// this with their kFixedSize test before the first read.
uint32_t LankoU32(const uint8_t* payload, size_t offset) {
  uint32_t value;
  // Copied rather than read through a cast pointer, since the payload need not be aligned for a
  // 32-bit access. The bytes are taken in the host's order.
  std::memcpy(&value, payload + offset, 4);
  return value;
}

// Returns a view into the payload, not a copy, so it is valid only as long as the payload's bytes
// are. Past the end it returns an empty view on each call, which lets a parser ask for more texts
// than the sender supplied.
std::string_view LankoTextWalker::Next() {
  if (offset_ >= length_) return {};
  const char* start = reinterpret_cast<const char*>(payload_ + offset_);
  // Bounded by what is left, so a last text without its zero byte ends at the payload's end.
  const size_t size = strnlen(start, length_ - offset_);
  // Steps over the zero byte too. With "100" at offset 36 the next text starts at 40; an empty
  // text still moves on by one. After an unterminated text the offset is length_ + 1, which the
  // test above treats as the end.
  offset_ += size + 1;
  return {start, size};
}

namespace {

std::string FixedTextAt(const uint8_t* payload, size_t offset, size_t width) {
  return LankoDump::FixedText(reinterpret_cast<const char*>(payload + offset), width);
}

std::string Seconds(uint32_t value) { return std::to_string(value) + " seconds"; }

}  // namespace

// Returns false for a null or short payload and then leaves out untouched. The id is stored but
// not compared, so choosing the right parser is up to the caller.
bool ParseCallInfoV2(const uint8_t* p, size_t length, ParsedCallInfoV2& out) {
  if (!p || length < ParsedCallInfoV2::kFixedSize) return false;
  out.MsgId = LankoI32(p, 0);
  out.LineInstance = LankoI32(p, 4);
  out.CallReference = LankoI32(p, 8);
  out.CallType = LankoI32(p, 12);
  out.OriginalCdpnRedirectReason = LankoI32(p, 16);
  out.LastRedirectingReason = LankoI32(p, 20);
  out.CallInstance = LankoI32(p, 24);
  out.CallSecurityStatus = LankoI32(p, 28);
  out.PartyPIRestrictionBits = LankoU32(p, 32);
  // Nine 32-bit fields at offsets 0 to 32 come first, so the texts start at 9 * 4 = 36.
  LankoTextWalker texts(p, length, 36);
  // The order of this list is the order on the wire, and nothing but position tells the texts
  // apart: moving an entry shifts values into the wrong fields. If the payload ends after two
  // texts, the other ten become empty and the parse still succeeds.
  for (std::string_view* text :
       {&out.CallingParty, &out.CalledParty, &out.OriginalCalledParty, &out.LastRedirectingParty,
        &out.CgpnVoiceMailbox, &out.CdpnVoiceMailbox, &out.OriginalCdpnVoiceMailbox,
        &out.LastRedirectingVoiceMailbox, &out.CallingPartyName, &out.CalledPartyName,
        &out.OriginalCalledPartyName, &out.LastRedirectingPartyName})
    *text = texts.Next();
  return true;
}

// Missing trailing texts do not fail the parse: a payload that stops after the directory number
// gives an empty display name and label.
bool ParseLineStatV2(const uint8_t* p, size_t length, ParsedLineStatV2& out) {
  if (!p || length < ParsedLineStatV2::kFixedSize) return false;
  out.MsgId = LankoI32(p, 0);
  out.LineNumber = LankoI32(p, 4);
  out.LineDisplayOptions = LankoI32(p, 8);
  // The walker keeps its position between calls, so the three calls below must stay in this order.
  LankoTextWalker texts(p, length, 12);
  out.LineDirNumber = texts.Next();
  out.DisplayName = texts.Next();
  out.LineTextLabel = texts.Next();
  return true;
}

bool ParseSpeedDialStatV2(const uint8_t* p, size_t length, ParsedSpeedDialStatV2& out) {
  if (!p || length < ParsedSpeedDialStatV2::kFixedSize) return false;
  out.MsgId = LankoI32(p, 0);
  out.SpeedDialNumber = LankoU32(p, 4);
  LankoTextWalker texts(p, length, 8);
  out.SpeedDialDirNumber = texts.Next();
  out.SpeedDialDisplayName = texts.Next();
  return true;
}

// The one parser here that mixes both text forms: a fixed 16-byte device name among the numbers,
// then two zero-terminated texts.
bool ParseConfigStatV2(const uint8_t* p, size_t length, ParsedConfigStatV2& out) {
  if (!p || length < ParsedConfigStatV2::kFixedSize) return false;
  out.MsgId = LankoI32(p, 0);
  // The field takes its 16 bytes however short the name is, so the next number is at 4 + 16 = 20.
  out.DeviceName = FixedTextAt(p, 4, 16);
  out.StationUserId = LankoI32(p, 20);
  out.StationInstance = LankoI32(p, 24);
  out.NumberLines = LankoI32(p, 28);
  out.NumberSpeedDials = LankoI32(p, 32);
  LankoTextWalker texts(p, length, 36);
  out.ServerName = texts.Next();
  out.UserName = texts.Next();
  return true;
}

bool ParseDisplayNotifyV2(const uint8_t* p, size_t length, ParsedDisplayNotifyV2& out) {
  if (!p || length < ParsedDisplayNotifyV2::kFixedSize) return false;
  out.MsgId = LankoI32(p, 0);
  out.MessageTimeout = LankoU32(p, 4);
  // A single text follows, so a temporary walker is enough; the view it returns refers to the
  // payload, not to the walker.
  out.DisplayMessage = LankoTextWalker(p, length, 8).Next();
  return true;
}

bool ParseDisplayPriNotifyV2(const uint8_t* p, size_t length, ParsedDisplayPriNotifyV2& out) {
  if (!p || length < ParsedDisplayPriNotifyV2::kFixedSize) return false;
  out.MsgId = LankoI32(p, 0);
  out.TimeOutValue = LankoU32(p, 4);
  out.Priority = LankoU32(p, 8);
  out.Notify = LankoTextWalker(p, length, 12).Next();
  return true;
}

bool ParseDisplayPromptStatusV2(const uint8_t* p, size_t length, ParsedDisplayPromptStatusV2& out) {
  if (!p || length < ParsedDisplayPromptStatusV2::kFixedSize) return false;
  out.MsgId = LankoI32(p, 0);
  out.MessageTimeout = LankoU32(p, 4);
  out.LineInstance = LankoU32(p, 8);
  out.CallReference = LankoU32(p, 12);
  out.DisplayMessage = LankoTextWalker(p, length, 16).Next();
  return true;
}

// An empty result can mean a payload that is too short, a missing label or a label sent empty; the
// caller cannot tell these apart.
std::string_view LineStatV2TextLabel(const uint8_t* payload, size_t length) {
  ParsedLineStatV2 parsed;
  return ParseLineStatV2(payload, length, parsed) ? parsed.LineTextLabel : std::string_view();
}

std::string_view SpeedDialStatV2DisplayName(const uint8_t* payload, size_t length) {
  ParsedSpeedDialStatV2 parsed;
  return ParseSpeedDialStatV2(payload, length, parsed) ? parsed.SpeedDialDisplayName : std::string_view();
}

// Fills a fixed-size structure from a payload whose data part may be shorter or longer than the
// structure's array. On false, out is unchanged.
bool ReadUserAndDeviceData(const uint8_t* payload, size_t length, UserAndDeviceDataVersion1& out) {
  if (!payload || length < UserAndDeviceDataVersion1::kHeaderSize) return false;
  // Rebuilt first, so that no data of an earlier message stays behind a shorter new one.
  out = UserAndDeviceDataVersion1(0);
  // Copies the header in one piece, id included, which relies on the structure starting with the
  // same layout as the wire.
  std::memcpy(static_cast<void*>(&out), payload, UserAndDeviceDataVersion1::kHeaderSize);
  // The data is taken as a text: it ends at the first zero byte or at the end of the payload.
  const std::string_view data = LankoTextWalker(payload, length, UserAndDeviceDataVersion1::kHeaderSize).Next();
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  // Longer data is cut to kMaxData - 1, so the copy never reaches the array's last byte.
  if (!data.empty()) std::memcpy(out.Data, data.data(), std::min(data.size(), UserAndDeviceDataVersion1::kMaxData - 1));
  return true;
}

// Writes dump only when it returns Decoded; for TooShort and UnknownId the caller's string keeps
// its content.
LankoDecodeStatus DumpRawLankoMessage(const uint8_t* p, size_t length, std::string& dump) {
  // The id itself needs four bytes; each parser then applies the larger minimum of its own
  // message.
  if (!p || length < 4) return LankoDecodeStatus::TooShort;
  const uint32_t id = LankoU32(p, 0);
  auto status = [](bool parsed) { return parsed ? LankoDecodeStatus::Decoded : LankoDecodeStatus::TooShort; };
  switch (id) {
    case LankoId::UserToDeviceDataVersion1IdMessage: {
      // This message is dumped by its payload structure, unlike the cases below, which build the
      // dump from parsed fields.
      UserAndDeviceDataVersion1 data(0);
      if (!ReadUserAndDeviceData(p, length, data)) return LankoDecodeStatus::TooShort;
      dump = data.Dump();
      return LankoDecodeStatus::Decoded;
    }
    case LankoId::StationConfigStatV2Message: {
      ParsedConfigStatV2 m;
      if (!ParseConfigStatV2(p, length, m)) return status(false);
      dump = LankoDump("StationConfigStatV2Message", 16)
                 .Hex0x("MsgId", id)
                 .Line("DeviceName", m.DeviceName)
                 .Signed("StationUserId", m.StationUserId)
                 .Signed("StationInstance", m.StationInstance)
                 .Signed("NnumberLines", m.NumberLines)
                 .Signed("NumberSpeedDials", m.NumberSpeedDials)
                 .Done();
      return status(true);
    }
    case LankoId::StationDisplayNotifyV2Message: {
      ParsedDisplayNotifyV2 m;
      if (!ParseDisplayNotifyV2(p, length, m)) return status(false);
      dump = LankoDump("StationDisplayNotifyV2Message", 15)
                 .Hex0x("MsgId", id)
                 .Unsigned("MessageTimeout", m.MessageTimeout)
                 .Line("DisplayMessage", m.DisplayMessage)
                 .Done();
      return status(true);
    }
    case LankoId::StationDisplayPriNotifyV2Message: {
      ParsedDisplayPriNotifyV2 m;
      if (!ParseDisplayPriNotifyV2(p, length, m)) return status(false);
      dump = LankoDump("StationDisplayPriNotifyV2Message", 13)
                 .Hex0x("MsgId", id)
                 .Line("TimeOutValue", Seconds(m.TimeOutValue))
                 .Unsigned("Priority", m.Priority)
                 .Line("Notify", m.Notify)
                 .Done();
      return status(true);
    }
    case LankoId::StationDisplayPromptStatusV2Message: {
      ParsedDisplayPromptStatusV2 m;
      if (!ParseDisplayPromptStatusV2(p, length, m)) return status(false);
      dump = LankoDump("StationDisplayPromptStatusV2Message", 15)
                 .Hex0x("MsgId", id)
                 .Unsigned("MessageTimeout", m.MessageTimeout)
                 .Unsigned("LineInstance", m.LineInstance)
                 .Unsigned("CallReference", m.CallReference)
                 .Line("DisplayMessage", m.DisplayMessage)
                 .Done();
      return status(true);
    }
    case LankoId::StationLineStatV2Message: {
      ParsedLineStatV2 m;
      if (!ParseLineStatV2(p, length, m)) return status(false);
      dump = LankoDump("StationLineStatV2Message", 20)
                 .Hex0x("MsgId", id)
                 .Signed("LineNumber", m.LineNumber)
                 .Signed("LineDisplayOptions", m.LineDisplayOptions)
                 .Line("LineDirNumber", m.LineDirNumber)
                 .Line("DisplayName", m.DisplayName)
                 .Line("LineTextLabel", m.LineTextLabel)
                 .Done();
      return status(true);
    }
    case LankoId::StationSpeedDialStatV2Message: {
      ParsedSpeedDialStatV2 m;
      if (!ParseSpeedDialStatV2(p, length, m)) return status(false);
      dump = LankoDump("StationSpeedDialStatV2Message", 21)
                 .Hex0x("MsgId", id)
                 .Unsigned("SpeedDialNumber", m.SpeedDialNumber)
                 .Line("SpeedDialDirNumber", m.SpeedDialDirNumber)
                 .Line("SpeedDialDisplayName", m.SpeedDialDisplayName)
                 .Done();
      return status(true);
    }
    case LankoId::StationCallInfoV2Message: {
      ParsedCallInfoV2 m;
      if (!ParseCallInfoV2(p, length, m)) return status(false);
      dump = LankoDump("StationCallInfoV2Message", 30)
                 .Hex0x("MsgId", id)
                 .Signed("LineInstance", m.LineInstance)
                 .Signed("CallReference", m.CallReference)
                 .Named("CallType", CallTypeName(m.CallType), "  ", m.CallType)
                 .Signed("OriginalCdpnRedirectReason", m.OriginalCdpnRedirectReason)
                 .Signed("LastRedirectingReason", m.LastRedirectingReason)
                 .Signed("CallInstance", m.CallInstance)
                 .Named("callSecurityStatus", SecurityStatusName(m.CallSecurityStatus), " ", m.CallSecurityStatus)
                 .Hex0x("PartyPIRestrictionBits", m.PartyPIRestrictionBits)
                 .Line("CallingParty", m.CallingParty)
                 .Line("CalledParty", m.CalledParty)
                 .Line("OriginalCalledParty", m.OriginalCalledParty)
                 .Line("LastRedirectingParty", m.LastRedirectingParty)
                 .Line("CgpnVoiceMailbox", m.CgpnVoiceMailbox)
                 .Line("CdpnVoiceMailbox", m.CdpnVoiceMailbox)
                 .Line("OriginalCdpnVoiceMailbox", m.OriginalCdpnVoiceMailbox)
                 .Line("LastRedirectingVoiceMailbox", m.LastRedirectingVoiceMailbox)
                 .Line("CallingPartyName", m.CallingPartyName)
                 .Line("CalledPartyName", m.CalledPartyName)
                 .Line("OriginalCalledPartyName", m.OriginalCalledPartyName)
                 .Line("LastRedirectingPartyName", m.LastRedirectingPartyName)
                 .Done();
      return status(true);
    }
    // An id without a case here is reported apart from a damaged message, so the caller can handle
    // it in another way.
    default:
      return LankoDecodeStatus::UnknownId;
  }
}

namespace {

struct PromptRow {
  int code;
  const char* text;
};

// Codes are the byte sent after the marker plus 100. They have gaps, such as 174 to 177 and 182 to
// 191, so a row's index does not give its code.
const PromptRow LankoPromptTable[] = {
    {101, "Redial"},
    {102, "New Call"},
    {103, "Hold"},
    {104, "Trnsfer"},
    {105, "CFwdALL"},
    {106, "CFwdBusy"},
    {107, "CFwdNoAnswer"},
    {108, "<<"},
    {109, "EndCall"},
    {110, "Resume"},
    {111, "Answer"},
    {112, "Info"},
    {113, "Confrn"},
    {114, "Park"},
    {115, "Join"},
    {116, "Meetme"},
    {117, "PickUp"},
    {118, "GPickUp"},
    {119, "Your current options"},
    {120, "Off Hook"},
    {121, "On Hook"},
    {122, "Ring out"},
    {123, "From "},
    {124, "Connected"},
    {125, "Busy"},
    {126, "Line In Use"},
    {127, "Call Waiting"},
    {128, "Call Transfer"},
    {129, "Call Park"},
    {130, "Call Proceed"},
    {131, "In Use Remote"},
    {132, "Enter number"},
    {133, "Call park At"},
    {134, "Primary Only"},
    {135, "Temp Fail"},
    {136, "You Have VoiceMail"},
    {137, "Forwarded to"},
    {138, "Can Not Complete Conference"},
    {139, "No Conference Bridge"},
    {140, "Can Not Hold Primary Control"},
    {141, "Invalid Conference Participant"},
    {142, "In Conference Already"},
    {143, "No Participant Info"},
    {144, "Exceed Maximum Parties"},
    {145, "Key Is Not Active"},
    {146, "Error No License"},
    {147, "Error DBConfig"},
    {148, "Error Database"},
    {149, "Error Pass Limit"},
    {150, "Error Unknown"},
    {151, "Error Mismatch"},
    {152, "Conference"},
    {153, "Park Number"},
    {154, "Private"},
    {155, "Not Enough Bandwidth"},
    {156, "Unknown Number"},
    {157, "RmLstC"},
    {158, "Voicemail"},
    {159, "ImmDiv"},
    {160, "Intrcpt"},
    {161, "SetWtch"},
    {162, "TrnsfVM"},
    {163, "DND"},
    {164, "SAC"},
    {165, "CallBack"},
    {166, "Network congestion,rerouting"},
    {167, "Barge"},
    {168, "Failed to setup Barge"},
    {169, "Another Barge exists"},
    {170, "Incompatible device type"},
    {171, "Acct"},
    {172, "Flash"},
    {173, "Login"},
    {178, "Select"},
    {179, "ConfList"},
    {181, "CBarge"},
    {192, "HLog"},
    {193, "Logged out of Hunt Group"},
};
// Fails the build when a row is lost or added by accident: 73 rows for 101 to 173, then 178, 179,
// 181, 192 and 193. Change the count together with the table.
static_assert(sizeof LankoPromptTable / sizeof LankoPromptTable[0] == 78);

}  // namespace

// Searches by code because of the gaps; null means the code has no text, and callers must test for
// it.
const char* LankoPromptText(int code) {
  for (const auto& row : LankoPromptTable)
    if (row.code == code) return row.text;
  return nullptr;
}

// Expands the first marker only; a later one stays as it is in rest. For the bytes 80 17 (hex)
// followed by "1001", the code is 23 + 100 = 123, the prompt is "From " and the text becomes "From
// 1001".
ExpandedPrompt ExpandPrompt(std::string_view text) {
  ExpandedPrompt out;
  const size_t marker = text.find('\x80');
  if (marker == std::string_view::npos) {
    out.text = std::string(text);
    return out;
  }
  // A marker in last place has no code byte. When there is one, marker + 2 is at most the size, so
  // substr gives an empty rest at worst instead of throwing.
  if (marker + 1 < text.size()) {
    // The byte counts as signed whatever the platform's char is: 01 gives 101, "Redial", while FF
    // gives 99, which has no row.
    out.code = static_cast<signed char>(text[marker + 1]) + 100;
    out.rest = std::string(text.substr(marker + 2));
  } else {
    // Code 100 has no row either, so a lone marker leaves the text as received.
    out.code = 100;
  }
  const char* prompt = LankoPromptText(out.code);
  // Text before the marker is kept in front of the prompt. For an unknown code the whole input is
  // returned, marker included, though code and rest are still set.
  out.text = prompt ? std::string(text.substr(0, marker)) + prompt + out.rest : std::string(text);
  return out;
}

// Compares the whole text exactly, so the leading space of the first banner counts and a longer
// text that contains a banner does not match. An empty prompt counts as idle too.
bool IsIdleBannerPrompt(std::string_view text) {
  return text.empty() || text == " Kestrin Zeduviz Brel" || text == "Kestrin Brel";
}
