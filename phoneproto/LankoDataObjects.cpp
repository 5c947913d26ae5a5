/*
 * Turns received payloads into objects that own their text, and a user's object into a structure
 * to send. A fixed-layout payload is copied whole by Received, while a variable-layout one goes
 * through its Parse function; shared Assign templates or the method itself then copy the fields
 * across. The Fill methods touch their object only after the length or parse check has passed, so
 * a false result leaves earlier contents in place.
 */
#include "phoneproto/LankoDataObjects.h"

#include <algorithm>
#include <cstring>

#include "phoneproto/LankoDump.h"
#include "phoneproto/LankoRawMessages.h"

namespace {

// The payload as its structure, when it is long enough for it.
template <class Payload>
bool Received(const uint8_t* payload, size_t length, Payload& out) {
  // A longer payload is accepted and its tail ignored.
  if (!payload || length < sizeof(Payload)) return false;
  std::memcpy(static_cast<void*>(&out), payload, sizeof(Payload));
  return true;
}

template <size_t N>
std::string Text(const char (&array)[N]) {
  return LankoDump::FixedText(array, N);
}

}  // namespace

namespace {

// A fixed array and a variable-layout text become the same owned text.
template <size_t N>
std::string AsText(const char (&array)[N]) {
  return Text(array);
}
// A char array still picks the template above, as an exact match; through this overload it would
// be read up to a NUL, which a full array may not have. The copy frees the object from the buffer
// behind the view.
std::string AsText(std::string_view text) { return std::string(text); }

// Both call layouts name their fields alike.
template <class Source>
void AssignCall(LankoCallInfo& to, const Source& m) {
  to.MsgId = static_cast<int32_t>(m.MsgId);
  to.LineInstance = m.LineInstance;
  to.CallReference = m.CallReference;
  to.CallType = m.CallType;
  to.OriginalCdpnRedirectReason = m.OriginalCdpnRedirectReason;
  to.LastRedirectingReason = m.LastRedirectingReason;
  to.CallInstance = m.CallInstance;
  to.CallSecurityStatus = m.CallSecurityStatus;
  to.PartyPIRestrictionBits = m.PartyPIRestrictionBits;
  to.CallingParty = AsText(m.CallingParty);
  to.CalledParty = AsText(m.CalledParty);
  to.OriginalCalledParty = AsText(m.OriginalCalledParty);
  to.LastRedirectingParty = AsText(m.LastRedirectingParty);
  to.CgpnVoiceMailbox = AsText(m.CgpnVoiceMailbox);
  to.CdpnVoiceMailbox = AsText(m.CdpnVoiceMailbox);
  to.OriginalCdpnVoiceMailbox = AsText(m.OriginalCdpnVoiceMailbox);
  to.LastRedirectingVoiceMailbox = AsText(m.LastRedirectingVoiceMailbox);
  to.CallingPartyName = AsText(m.CallingPartyName);
  to.CalledPartyName = AsText(m.CalledPartyName);
  to.OriginalCalledPartyName = AsText(m.OriginalCalledPartyName);
  to.LastRedirectingPartyName = AsText(m.LastRedirectingPartyName);
}

template <class Source>
void AssignSpeedDial(LankoSpeedDialLinesStatus& to, const Source& m) {
  to.MsgId = static_cast<int32_t>(m.MsgId);
  to.SpeedDialNumber = static_cast<int32_t>(m.SpeedDialNumber);
  to.DirNumber = AsText(m.SpeedDialDirNumber);
  to.DisplayName = AsText(m.SpeedDialDisplayName);
}

template <class Source>
void AssignPrompt(LankoDisplayPromptStatusMessage& to, const Source& m) {
  to.m_MsgId = static_cast<int32_t>(m.MsgId);
  to.m_MessageTimeout = m.MessageTimeout;
  to.m_LineInstance = m.LineInstance;
  to.m_CallReference = m.CallReference;
  to.m_DisplayMessage = AsText(m.DisplayMessage);
}

}  // namespace

bool LankoCallInfo::FillFromV1(const uint8_t* payload, size_t length) {
  CallInfoMessage m;
  if (!Received(payload, length, m)) return false;
  AssignCall(*this, m);
  return true;
}

bool LankoCallInfo::FillFromV2(const uint8_t* payload, size_t length) {
  ParsedCallInfoV2 m;
  if (!ParseCallInfoV2(payload, length, m)) return false;
  AssignCall(*this, m);
  return true;
}

bool LankoLineStatus::FillFromV1(const uint8_t* payload, size_t length) {
  LineStatMessage m;
  if (!Received(payload, length, m)) return false;
  // Neither filling touches CallStateCount, so a count gathered earlier survives a refill.
  MsgId = static_cast<int32_t>(m.MsgId);
  LineNumber = m.LineNumber;
  DisplayOptions = m.DisplayOptions;
  DirNumber = Text(m.LineDirNumber);
  DisplayName = Text(m.DisplayName);
  TextLabel = Text(m.TextLabel);
  return true;
}

bool LankoLineStatus::FillFromV2(const uint8_t* payload, size_t length) {
  ParsedLineStatV2 m;
  if (!ParseLineStatV2(payload, length, m)) return false;
  MsgId = m.MsgId;
  LineNumber = m.LineNumber;
  DisplayOptions = static_cast<uint32_t>(m.LineDisplayOptions);
  DirNumber = m.LineDirNumber;
  DisplayName = m.DisplayName;
  TextLabel = m.LineTextLabel;
  return true;
}

bool LankoSpeedDialLinesStatus::FillFromV1(const uint8_t* payload, size_t length) {
  SpeedDialStatMessage m;
  if (!Received(payload, length, m)) return false;
  AssignSpeedDial(*this, m);
  return true;
}

bool LankoSpeedDialLinesStatus::FillFromV2(const uint8_t* payload, size_t length) {
  ParsedSpeedDialStatV2 m;
  if (!ParseSpeedDialStatV2(payload, length, m)) return false;
  AssignSpeedDial(*this, m);
  return true;
}

bool LankoForwardStat::Fill(const uint8_t* payload, size_t length) {
  // Copying straight into payload_ keeps the old contents on refusal, since Received checks the
  // length before it writes. The three texts must be rebuilt afterwards: the number getters read
  // payload_, the text getters read these strings.
  if (!Received(payload, length, payload_)) return false;
  allDirnum_ = Text(payload_.ForwardAllDirnum);
  busyDirnum_ = Text(payload_.ForwardBusyDirnum);
  noAnswerDirnum_ = Text(payload_.ForwardNoAnswerDirnum);
  return true;
}

LankoUserAndDeviceDataVersion1::LankoUserAndDeviceDataVersion1(const uint8_t* payload, size_t length) {
  // A constructor cannot return the result, so it is kept for Valid().
  valid_ = ReadUserAndDeviceData(payload, length, data_);
}

UserAndDeviceDataVersion1 BuildUserAndDeviceData(uint32_t id, IUserAndDeviceDataVersion1& source) {
  UserAndDeviceDataVersion1 data(id);
  data.ApplicationId = source.GetApplicationId();
  data.LineInstance = source.GetLineInstance();
  data.CallReference = source.GetCallReference();
  data.TransactionId = source.GetTransactionId();
  // Taken as the source gives it and clamped once the text is copied: for the text "hello" copied
  // is 5, so a claimed 50 becomes 6, 3 stays 3 and -1 becomes 0. A null text allows at most 1.
  data.DataLength = source.GetDataLength();
  data.SequenceFlag = source.GetSequenceFlag();
  data.DisplayPriority = source.GetDisplayPriority();
  data.ConferenceId = source.GetConferenceId();
  data.AppInstanceId = source.GetAppInstanceId();
  data.RoutingID = source.GetRoutingId();
  const char* text = source.GetData();
  // Reading stops at the first NUL, so data holding a zero byte is cut there. The limit leaves the
  // last byte of Data unwritten.
  const size_t copied = text ? strnlen(text, UserAndDeviceDataVersion1::kMaxData - 1) : 0;
  if (copied) std::memcpy(data.Data, text, copied);
  // Nothing past the copied text goes on the wire.
  data.DataLength = std::clamp<int32_t>(data.DataLength, 0, static_cast<int32_t>(copied + 1));
  return data;
}

bool LankoDisplayPromptStatusMessage::FillFromV1(const uint8_t* payload, size_t length) {
  DisplayPromptStatusMessage m;
  if (!Received(payload, length, m)) return false;
  AssignPrompt(*this, m);
  return true;
}

bool LankoDisplayPromptStatusMessage::FillFromV2(const uint8_t* payload, size_t length) {
  ParsedDisplayPromptStatusV2 m;
  if (!ParseDisplayPromptStatusV2(payload, length, m)) return false;
  AssignPrompt(*this, m);
  return true;
}

// The leading :: is needed because the member's name hides the free function that does the check.
bool LankoDisplayPromptStatusMessage::IsIdleBannerPrompt() const { return ::IsIdleBannerPrompt(m_DisplayMessage); }

namespace {
// Needs a limit below 97: the buffer is zeroed first, so the bytes after the copied text stay NUL
// and end it, and nothing of a longer earlier text remains. With limit 31 a text of 40 characters
// keeps its first 31.
void StoreNotify(char (&buffer)[97], std::string_view text, size_t limit) {
  std::memset(buffer, 0, sizeof buffer);
  // An empty view may carry a null pointer, which memcpy must not be given.
  if (!text.empty()) std::memcpy(buffer, text.data(), std::min(text.size(), limit));
}
}  // namespace

bool LankoDisplayPriNotifyMessage::FillFromV1(const uint8_t* payload, size_t length) {
  StationDisplayPriNotifyMessage m;
  if (!Received(payload, length, m)) return false;
  MsgId = static_cast<int32_t>(m.MsgId);
  TimeOutValue = m.TimeOutValue;
  Priority = m.Priority;
  // The temporary string lives until the call ends, long enough for the view of it.
  StoreNotify(Notify, LankoDump::FixedText(m.Notify, sizeof m.Notify), 31);
  return true;
}

bool LankoDisplayPriNotifyMessage::FillFromV2(const uint8_t* payload, size_t length) {
  ParsedDisplayPriNotifyV2 m;
  if (!ParseDisplayPriNotifyV2(payload, length, m)) return false;
  MsgId = m.MsgId;
  TimeOutValue = m.TimeOutValue;
  Priority = m.Priority;
  StoreNotify(Notify, m.Notify, 96);
  return true;
}
