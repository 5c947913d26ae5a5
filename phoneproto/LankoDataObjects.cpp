#include "phoneproto/LankoDataObjects.h"

#include <algorithm>
#include <cstring>

#include "phoneproto/LankoDump.h"
#include "phoneproto/LankoRawMessages.h"

namespace {

// The payload as its structure, when it is long enough for it.
template <class Payload>
bool Received(const uint8_t* payload, size_t length, Payload& out) {
  if (!payload || length < sizeof(Payload)) return false;
  std::memcpy(static_cast<void*>(&out), payload, sizeof(Payload));
  return true;
}

template <size_t N>
std::string Text(const char (&array)[N]) {
  return LankoDump::FixedText(array, N);
}

}  // namespace

bool LankoCallInfo::FillFromV1(const uint8_t* payload, size_t length) {
  CallInfoMessage m;
  if (!Received(payload, length, m)) return false;
  MsgId = static_cast<int32_t>(m.MsgId);
  LineInstance = m.LineInstance;
  CallReference = m.CallReference;
  CallType = m.CallType;
  OriginalCdpnRedirectReason = m.OriginalCdpnRedirectReason;
  LastRedirectingReason = m.LastRedirectingReason;
  CallInstance = m.CallInstance;
  CallSecurityStatus = m.CallSecurityStatus;
  PartyPIRestrictionBits = m.PartyPIRestrictionBits;
  CallingParty = Text(m.CallingParty);
  CalledParty = Text(m.CalledParty);
  OriginalCalledParty = Text(m.OriginalCalledParty);
  LastRedirectingParty = Text(m.LastRedirectingParty);
  CgpnVoiceMailbox = Text(m.CgpnVoiceMailbox);
  CdpnVoiceMailbox = Text(m.CdpnVoiceMailbox);
  OriginalCdpnVoiceMailbox = Text(m.OriginalCdpnVoiceMailbox);
  LastRedirectingVoiceMailbox = Text(m.LastRedirectingVoiceMailbox);
  CallingPartyName = Text(m.CallingPartyName);
  CalledPartyName = Text(m.CalledPartyName);
  OriginalCalledPartyName = Text(m.OriginalCalledPartyName);
  LastRedirectingPartyName = Text(m.LastRedirectingPartyName);
  return true;
}

bool LankoCallInfo::FillFromV2(const uint8_t* payload, size_t length) {
  ParsedCallInfoV2 m;
  if (!ParseCallInfoV2(payload, length, m)) return false;
  MsgId = m.MsgId;
  LineInstance = m.LineInstance;
  CallReference = m.CallReference;
  CallType = m.CallType;
  OriginalCdpnRedirectReason = m.OriginalCdpnRedirectReason;
  LastRedirectingReason = m.LastRedirectingReason;
  CallInstance = m.CallInstance;
  CallSecurityStatus = m.CallSecurityStatus;
  PartyPIRestrictionBits = m.PartyPIRestrictionBits;
  CallingParty = m.CallingParty;
  CalledParty = m.CalledParty;
  OriginalCalledParty = m.OriginalCalledParty;
  LastRedirectingParty = m.LastRedirectingParty;
  CgpnVoiceMailbox = m.CgpnVoiceMailbox;
  CdpnVoiceMailbox = m.CdpnVoiceMailbox;
  OriginalCdpnVoiceMailbox = m.OriginalCdpnVoiceMailbox;
  LastRedirectingVoiceMailbox = m.LastRedirectingVoiceMailbox;
  CallingPartyName = m.CallingPartyName;
  CalledPartyName = m.CalledPartyName;
  OriginalCalledPartyName = m.OriginalCalledPartyName;
  LastRedirectingPartyName = m.LastRedirectingPartyName;
  return true;
}

bool LankoLineStatus::FillFromV1(const uint8_t* payload, size_t length) {
  LineStatMessage m;
  if (!Received(payload, length, m)) return false;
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
  MsgId = static_cast<int32_t>(m.MsgId);
  SpeedDialNumber = static_cast<int32_t>(m.SpeedDialNumber);
  DirNumber = Text(m.SpeedDialDirNumber);
  DisplayName = Text(m.SpeedDialDisplayName);
  return true;
}

bool LankoSpeedDialLinesStatus::FillFromV2(const uint8_t* payload, size_t length) {
  ParsedSpeedDialStatV2 m;
  if (!ParseSpeedDialStatV2(payload, length, m)) return false;
  MsgId = m.MsgId;
  SpeedDialNumber = static_cast<int32_t>(m.SpeedDialNumber);
  DirNumber = m.SpeedDialDirNumber;
  DisplayName = m.SpeedDialDisplayName;
  return true;
}

bool LankoForwardStat::Fill(const uint8_t* payload, size_t length) {
  if (!Received(payload, length, payload_)) return false;
  allDirnum_ = Text(payload_.ForwardAllDirnum);
  busyDirnum_ = Text(payload_.ForwardBusyDirnum);
  noAnswerDirnum_ = Text(payload_.ForwardNoAnswerDirnum);
  return true;
}

LankoUserAndDeviceDataVersion1::LankoUserAndDeviceDataVersion1(const uint8_t* payload, size_t length) {
  valid_ = ReadUserAndDeviceData(payload, length, data_);
}

UserAndDeviceDataVersion1 BuildUserAndDeviceData(uint32_t id, IUserAndDeviceDataVersion1& source) {
  UserAndDeviceDataVersion1 data(id);
  data.ApplicationId = source.GetApplicationId();
  data.LineInstance = source.GetLineInstance();
  data.CallReference = source.GetCallReference();
  data.TransactionId = source.GetTransactionId();
  data.DataLength = source.GetDataLength();
  data.SequenceFlag = source.GetSequenceFlag();
  data.DisplayPriority = source.GetDisplayPriority();
  data.ConferenceId = source.GetConferenceId();
  data.AppInstanceId = source.GetAppInstanceId();
  data.RoutingID = source.GetRoutingId();
  const char* text = source.GetData();
  const size_t copied = text ? strnlen(text, UserAndDeviceDataVersion1::kMaxData - 1) : 0;
  if (copied) std::memcpy(data.Data, text, copied);
  // Nothing past the copied text goes on the wire.
  data.DataLength = std::clamp<int32_t>(data.DataLength, 0, static_cast<int32_t>(copied + 1));
  return data;
}

bool LankoDisplayPromptStatusMessage::FillFromV1(const uint8_t* payload, size_t length) {
  DisplayPromptStatusMessage m;
  if (!Received(payload, length, m)) return false;
  m_MsgId = static_cast<int32_t>(m.MsgId);
  m_MessageTimeout = m.MessageTimeout;
  m_LineInstance = m.LineInstance;
  m_CallReference = m.CallReference;
  m_DisplayMessage = Text(m.DisplayMessage);
  return true;
}

bool LankoDisplayPromptStatusMessage::FillFromV2(const uint8_t* payload, size_t length) {
  ParsedDisplayPromptStatusV2 m;
  if (!ParseDisplayPromptStatusV2(payload, length, m)) return false;
  m_MsgId = m.MsgId;
  m_MessageTimeout = m.MessageTimeout;
  m_LineInstance = m.LineInstance;
  m_CallReference = m.CallReference;
  m_DisplayMessage = m.DisplayMessage;
  return true;
}

bool LankoDisplayPromptStatusMessage::IsIdleBannerPrompt() const { return ::IsIdleBannerPrompt(m_DisplayMessage); }

namespace {
void StoreNotify(char (&buffer)[97], std::string_view text, size_t limit) {
  std::memset(buffer, 0, sizeof buffer);
  if (!text.empty()) std::memcpy(buffer, text.data(), std::min(text.size(), limit));
}
}  // namespace

bool LankoDisplayPriNotifyMessage::FillFromV1(const uint8_t* payload, size_t length) {
  StationDisplayPriNotifyMessage m;
  if (!Received(payload, length, m)) return false;
  MsgId = static_cast<int32_t>(m.MsgId);
  TimeOutValue = m.TimeOutValue;
  Priority = m.Priority;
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
