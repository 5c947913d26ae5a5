// Payload structures of the messages that the server sends to the station, laid out as on the wire.
// Each constructor zero-fills the structure, stores the id and sets the message's defaults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "phoneproto/LankoMsg.h"


struct RegisterAckMessage {
  LANKO_PAYLOAD(RegisterAckMessage, LankoId::RegisterAckMessage);
  int32_t KeepAliveInterval;
  char DateTemplate[8];
  int32_t SecondKeepAliveInterval;
  uint8_t highestProtocolVer;
  // Fills out the word that the version byte starts, so the fields after the id take 4 + 8 + 4 + 1
  // + 3 = 20 bytes. Removing it would shorten the described layout.
  uint8_t reserved[3];
};

// A received message may end before the later fields. Eight bytes carry the id and Tone, so
// Direction, LineInstance and CallReference stay at their defaults; twelve bytes would set
// Direction as well. Bytes beyond the structure's size are cut off by the min, so a longer message
// does not write past the object.
struct StartToneMessage {
  LANKO_PAYLOAD(StartToneMessage, LankoId::StartToneMessage);
  static constexpr size_t kMinSize = 8;  // accepted short: the fields not received keep their defaults
  // The defaults, then the first min(length, size) received bytes over them.
  StartToneMessage(const uint8_t* received, size_t length);
  uint32_t Tone;
  int32_t Direction;
  int32_t LineInstance;
  // Signed here and in StopToneMessage, CallInfoMessage and DialedNumberMessage, but unsigned in
  // CallStateMessage, SelectSoftKeysMessage and the prompt messages. Bring both sides to one type
  // before comparing them: a stored -1 equals 4294967295 on the unsigned side.
  int32_t CallReference;
};

struct StopToneMessage {
  LANKO_PAYLOAD(StopToneMessage, LankoId::StopToneMessage);
  // Four bytes cover the id alone, so in the shortest form neither LineInstance nor CallReference
  // is present.
  static constexpr size_t kMinSize = 4;
  StopToneMessage(const uint8_t* received, size_t length);
  int32_t LineInstance;
  int32_t CallReference;
};

struct SetRingerMessage {
  LANKO_PAYLOAD(SetRingerMessage, LankoId::SetRingerMessage);
  int32_t RingType;
};

struct SetLampMessage {
  LANKO_PAYLOAD(SetLampMessage, LankoId::SetLampMessage);
  uint32_t Stimulus;
  uint32_t StimulusInstance;
  uint32_t LampMode;
};

struct SetSpeakerModeMessage {
  LANKO_PAYLOAD(SetSpeakerModeMessage, LankoId::SetSpeakerModeMessage);
  int32_t SpeakerMode;
};

struct StartMediaTransmission {
  LANKO_PAYLOAD(StartMediaTransmission, LankoId::StartMediaTransmission);
  uint32_t ConferenceId;
  uint32_t PassThruPartyId;
  // Separate bytes keep the address in wire order whatever the host's endianness.
  // StartMulticastMediaReception holds its address as one integer instead, so moving an address
  // between the two needs a conversion.
  uint8_t RemoteIpAddr[4];
  // Takes 32 bits on the wire although a port needs only 16. Check the range before narrowing it:
  // 65536 cast to uint16_t becomes 0.
  uint32_t RemotePortNumber;
  uint32_t MillisecondPacketSize;
  uint32_t PayloadType;
  uint32_t PrecedenceValue;
  int32_t MediaSilenceSuppressionFlag;
  uint32_t MaxFramesPerPacket;
  int32_t G723BitRate;
};

struct StopMediaTransmission {
  LANKO_PAYLOAD(StopMediaTransmission, LankoId::StopMediaTransmission);
  uint32_t ConferenceId;
  uint32_t PassThruPartyId;
};

// The text arrays are 24 or 40 bytes long, both multiples of four, so the integers between them
// fall on four-byte boundaries without padding. The fields after the id add up to 128 + 12 + 128 +
// 8 + 96 + 12 = 384 bytes. Changing one array's width would move each later field away from its
// place on the wire.
struct CallInfoMessage {
  LANKO_PAYLOAD(CallInfoMessage, LankoId::CallInfoMessage);
  // A text that fills its array leaves no room for a terminating zero: 40 characters here would
  // run straight on into CallingParty. Bound the length by the array size when reading these
  // texts.
  char CallingPartyName[40];
  char CallingParty[24];
  char CalledPartyName[40];
  char CalledParty[24];
  int32_t LineInstance;
  int32_t CallReference;
  int32_t CallType;
  char OriginalCalledPartyName[40];
  char OriginalCalledParty[24];
  char LastRedirectingPartyName[40];
  char LastRedirectingParty[24];
  int32_t OriginalCdpnRedirectReason;
  int32_t LastRedirectingReason;
  char CgpnVoiceMailbox[24];
  char CdpnVoiceMailbox[24];
  char OriginalCdpnVoiceMailbox[24];
  char LastRedirectingVoiceMailbox[24];
  int32_t CallInstance;
  int32_t CallSecurityStatus;
  uint32_t PartyPIRestrictionBits;
};

// Two integers, then three groups of a flag and a 24-byte number. Each group takes 28 bytes, so
// the fields after the id come to 8 + 3 * 28 = 92 bytes.
struct ForwardStatMessage {
  LANKO_PAYLOAD(ForwardStatMessage, LankoId::ForwardStatMessage);
  int32_t ActiveForward;
  int32_t LineInst;
  int32_t ForwardAllActive;
  char ForwardAllDirnum[24];
  int32_t ForwardBusyActive;
  char ForwardBusyDirnum[24];
  int32_t ForwardNoAnswerActive;
  char ForwardNoAnswerDirnum[24];
};

struct SpeedDialStatMessage {
  LANKO_PAYLOAD(SpeedDialStatMessage, LankoId::SpeedDialStatMessage);
  uint32_t SpeedDialNumber;
  // The number comes before the display name here and in LineStatMessage, whereas CallInfoMessage
  // puts each name before its number.
  char SpeedDialDirNumber[24];
  char SpeedDialDisplayName[40];
};

struct LineStatMessage {
  LANKO_PAYLOAD(LineStatMessage, LankoId::LineStatMessage);
  int32_t LineNumber;
  char LineDirNumber[24];
  char DisplayName[40];
  char TextLabel[40];
  uint32_t DisplayOptions;
};

struct ConfigStatMessage {
  LANKO_PAYLOAD(ConfigStatMessage, LankoId::ConfigStatMessage);
  char DeviceName[16];
  int32_t StationUserId;
  int32_t StationInstance;
  char UserName[40];
  char ServerName[40];
  int32_t NumberLines;
  int32_t NumberSpeedDials;
};

// The fields before SystemTime follow the order of the Windows SYSTEMTIME structure, with
// DayOfWeek between Month and Day. Each takes 32 bits here rather than 16, so copy them one by
// one: a block copy between the two would not line up.
struct DefineTimeDate {
  LANKO_PAYLOAD(DefineTimeDate, LankoId::DefineTimeDate);
  uint32_t Year;
  uint32_t Month;
  uint32_t DayOfWeek;
  uint32_t Day;
  uint32_t Hour;
  uint32_t Minute;
  uint32_t Second;
  uint32_t Millisecond;
  uint32_t SystemTime;
};

// Two single bytes need no padding, so the 42 entries of a ButtonTemplateMessage fill exactly 84
// bytes.
struct ButtonDefinitionEntry {
  uint8_t instanceNumber;
  uint8_t buttonDefinition;
};

// A template can be spread over several messages, each giving its own offset and count. With a
// total of 56, offset 0 and count 42 do not complete it, while offset 42 and count 14 reach 42 +
// 14 = 56 and do.
struct ButtonTemplateMessage {
  LANKO_PAYLOAD(ButtonTemplateMessage, LankoId::ButtonTemplateMessage);
  static constexpr int kEntries = 42;
  int32_t ButtonOffset;
  // A signed 32-bit count can hold values far outside the array, so a loop over Buttons must be
  // bounded by kEntries as well as by this field.
  int32_t ButtonCount;
  int32_t TotalButtonCount;
  ButtonDefinitionEntry Buttons[kEntries];
};

struct VersionMessage {
  LANKO_PAYLOAD(VersionMessage, LankoId::VersionMessage);
  char RequiredVersion[16];
};

struct RegisterRejectMessage {
  LANKO_PAYLOAD(RegisterRejectMessage, LankoId::RegisterRejectMessage);
  // Four bytes wider than the 32-byte texts of the prompt and notify messages, so a text taken
  // from here may not fit there.
  char DisplayMessage[36];
};

struct ResetMessage {
  LANKO_PAYLOAD(ResetMessage, LankoId::ResetMessage);
  uint32_t ResetType;
};

struct StartMulticastMediaReception {
  LANKO_PAYLOAD(StartMulticastMediaReception, LankoId::StartMulticastMediaReception);
  uint32_t ConferenceID;
  uint32_t PassThruPartyID;
  // The value depends on the host's byte order: the bytes 239, 1, 2, 3 read as 0x030201EF on a
  // little-endian machine.
  uint32_t MulticastIpAddr;
  uint32_t MulticastPortNumber;
  uint32_t MillisecondPacketSize;
  uint32_t CompressionType;
  int32_t IsEchoCancellation;
  int32_t G723BitRate;
};

struct StopMulticastMediaReception {
  LANKO_PAYLOAD(StopMulticastMediaReception, LankoId::StopMulticastMediaReception);
  uint32_t ConferenceID;
  uint32_t PassThruPartyID;
};

struct OpenReceiveChannel {
  LANKO_PAYLOAD(OpenReceiveChannel, LankoId::OpenReceiveChannel);
  uint32_t ConferenceId;
  uint32_t PassThruPartyId;
  uint32_t MillisecondPacketSize;
  uint32_t PayloadType;
  int32_t IsEchoCancellation;
  int32_t G723BitRate;
};

// The layout is the same as that of StopMediaTransmission and StopMulticastMediaReception, so only
// the id tells the three apart.
struct CloseReceiveChannel {
  LANKO_PAYLOAD(CloseReceiveChannel, LankoId::CloseReceiveChannel);
  uint32_t ConferenceId;
  uint32_t PassThruPartyId;
};

struct ConnectionStatisticsReq {
  LANKO_PAYLOAD(ConnectionStatisticsReq, LankoId::ConnectionStatisticsReq);
  char DirectoryNumber[24];
  uint32_t CallReference;
  uint32_t StatsProcessing;
};

struct SoftKeyTemplateEntry {
  char Label[16];
  uint32_t Event;
};

// Offset, count and total play the same part as in ButtonTemplateMessage. An entry takes 16 + 4 =
// 20 bytes, so the 32 keys fill 640 bytes after the three counters.
struct SoftKeyTemplateResMessage {
  LANKO_PAYLOAD(SoftKeyTemplateResMessage, LankoId::SoftKeyTemplateResMessage);
  uint32_t SoftKeyOffset;
  uint32_t SoftKeyCount;
  uint32_t TotalSoftKeyCount;
  SoftKeyTemplateEntry Keys[32];
};

// The sixteen single bytes come first and end on an even offset, so the 16-bit elements follow
// without padding. A set takes 16 + 32 = 48 bytes, and the kSets sets of a message 768.
struct SoftKeySetDefinition {
  uint8_t TemplateIndex[16];
  uint16_t InfoIndex[16];
};

struct SoftKeySetResMessage {
  LANKO_PAYLOAD(SoftKeySetResMessage, LankoId::SoftKeySetResMessage);
  static constexpr int kSets = 16;
  uint32_t SoftKeySetOffset;
  uint32_t SoftKeySetCount;
  uint32_t TotalSoftKeySetCount;
  SoftKeySetDefinition Sets[kSets];
};

struct SelectSoftKeysMessage {
  LANKO_PAYLOAD(SelectSoftKeysMessage, LankoId::SelectSoftKeysMessage);
  uint32_t LineInstance;
  uint32_t CallReference;
  int32_t SoftKeySetIndex;
  uint32_t SoftkeyMap;
};

struct CallStateMessage {
  LANKO_PAYLOAD(CallStateMessage, LankoId::CallStateMessage);
  // The id and the first three fields make 4 + 3 * 4 = 16 bytes; the whole structure has 28.
  static constexpr size_t kMinSize = 16;  // servers send it without privacy and precedence
  int32_t CallState;
  uint32_t LineInstance;
  uint32_t CallReference;
  uint32_t Privacy;
  uint32_t PrecedenceLevel;
  uint32_t PrecedenceDomain;
};

// LankoSocket::Describe checks this message for an idle banner prompt, which is left out of the
// trace but still handed to the reader.
struct DisplayPromptStatusMessage {
  LANKO_PAYLOAD(DisplayPromptStatusMessage, LankoId::DisplayPromptStatusMessage);
  uint32_t MessageTimeout;
  char DisplayMessage[32];
  uint32_t LineInstance;
  uint32_t CallReference;
};

// LankoSocket traces this message only while TraceKeepAlive is true, so its absence from a trace
// does not show that it never arrived.
struct ClearPromptStatusMessage {
  LANKO_PAYLOAD(ClearPromptStatusMessage, LankoId::ClearPromptStatusMessage);
  uint32_t LineInstance;
  uint32_t CallReference;
};

struct DisplayNotifyMessage {
  LANKO_PAYLOAD(DisplayNotifyMessage, LankoId::DisplayNotifyMessage);
  uint32_t MessageTimeout;
  char DisplayMessage[32];
};

struct DialedNumberMessage {
  LANKO_PAYLOAD(DialedNumberMessage, LankoId::DialedNumberMessage);
  char CalledParty[24];
  int32_t LineInstance;
  int32_t CallReference;
};

// Priority stands between the timeout and the text, so the text starts four bytes later than in
// DisplayNotifyMessage.
struct StationDisplayPriNotifyMessage {
  LANKO_PAYLOAD(StationDisplayPriNotifyMessage, LankoId::StationDisplayPriNotifyMessage);
  uint32_t TimeOutValue;
  uint32_t Priority;
  char Notify[32];
};

struct ClearPriNotifyMessage {
  LANKO_PAYLOAD(ClearPriNotifyMessage, LankoId::ClearPriNotifyMessage);
  int32_t Priority;
};

struct StationQPCPRegisterTokenAck {
  LANKO_PAYLOAD(StationQPCPRegisterTokenAck, LankoId::StationQPCPRegisterTokenAck);
  uint32_t QpcpVersion;
};

struct StationQPCPRegisterTokenReject {
  LANKO_PAYLOAD(StationQPCPRegisterTokenReject, LankoId::StationQPCPRegisterTokenReject);
  uint32_t WaitTime4NextReq;
};

using WrapperRegisterAckMessage = Wrapper<RegisterAckMessage>;
using WrapperStartToneMessage = Wrapper<StartToneMessage>;
using WrapperStopToneMessage = Wrapper<StopToneMessage>;
using WrapperSetRingerMessage = Wrapper<SetRingerMessage>;
using WrapperSetLampMessage = Wrapper<SetLampMessage>;
using WrapperSetSpeakerModeMessage = Wrapper<SetSpeakerModeMessage>;
using WrapperStartMediaTransmission = Wrapper<StartMediaTransmission>;
using WrapperStopMediaTransmission = Wrapper<StopMediaTransmission>;
using WrapperCallInfoMessage = Wrapper<CallInfoMessage>;
using WrapperForwardStatMessage = Wrapper<ForwardStatMessage>;
using WrapperSpeedDialStatMessage = Wrapper<SpeedDialStatMessage>;
using WrapperLineStatMessage = Wrapper<LineStatMessage>;
using WrapperConfigStatMessage = Wrapper<ConfigStatMessage>;
using WrapperDefineTimeDate = Wrapper<DefineTimeDate>;
using WrapperButtonTemplateMessage = Wrapper<ButtonTemplateMessage>;
using WrapperVersionMessage = Wrapper<VersionMessage>;
using WrapperRegisterRejectMessage = Wrapper<RegisterRejectMessage>;
using WrapperResetMessage = Wrapper<ResetMessage>;
using WrapperStartMulticastMediaReception = Wrapper<StartMulticastMediaReception>;
using WrapperStopMulticastMediaReception = Wrapper<StopMulticastMediaReception>;
using WrapperOpenReceiveChannel = Wrapper<OpenReceiveChannel>;
using WrapperCloseReceiveChannel = Wrapper<CloseReceiveChannel>;
using WrapperConnectionStatisticsReq = Wrapper<ConnectionStatisticsReq>;
using WrapperSoftKeyTemplateResMessage = Wrapper<SoftKeyTemplateResMessage>;
using WrapperSoftKeySetResMessage = Wrapper<SoftKeySetResMessage>;
using WrapperSelectSoftKeysMessage = Wrapper<SelectSoftKeysMessage>;
using WrapperCallStateMessage = Wrapper<CallStateMessage>;
using WrapperDisplayPromptStatusMessage = Wrapper<DisplayPromptStatusMessage>;
using WrapperClearPromptStatusMessage = Wrapper<ClearPromptStatusMessage>;
using WrapperDisplayNotifyMessage = Wrapper<DisplayNotifyMessage>;
using WrapperDialedNumberMessage = Wrapper<DialedNumberMessage>;
using WrapperStationDisplayPriNotifyMessage = Wrapper<StationDisplayPriNotifyMessage>;
using WrapperClearPriNotifyMessage = Wrapper<ClearPriNotifyMessage>;
using WrapperStationQPCPRegisterTokenAck = Wrapper<StationQPCPRegisterTokenAck>;
using WrapperStationQPCPRegisterTokenReject = Wrapper<StationQPCPRegisterTokenReject>;

// A template is complete when its total is 0 or its offset and count reach the total.
bool IsButtonTemplateComplete(const ButtonTemplateMessage& message);
