// Payload structures of the messages that go from the station to the server, laid out as on the wire.
// Each constructor zero-fills the structure, stores the id and sets the message's defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "phoneproto/LankoMsg.h"

// Copies text into a NUL-padded array, cut to the array width minus one.
void StoreLankoText(char* array, size_t width, std::string_view text);
// Takes the width from the array type, so it cannot disagree with the field. A plain char pointer
// does not match this form and needs the one with an explicit width.
template <size_t N>
void StoreLankoText(char (&array)[N], std::string_view text) {
  StoreLankoText(array, N, text);
}

// Declares its own constructor and therefore uses the FIELDS form of the payload macro, like the
// other structures here whose constructor takes arguments. The order of the members is the order
// on the wire.
struct RegisterMessage {
  LANKO_PAYLOAD_FIELDS(RegisterMessage, LankoId::RegisterMessage);
  RegisterMessage(std::string_view password = {}, int32_t protocolVersion = 3);
  // Holds 15 characters and a NUL. MaskedPayloadForTrace finds the field by its offset and size,
  // so it follows a move or resize of this member.
  char Password[16];
  int32_t StationUserId;
  int32_t StationInstance;
  // Kept as four single bytes, so the byte order of the host does not affect the address.
  uint8_t IpAddress[4];
  int32_t DeviceType;
  int32_t MaxStreams;
  int32_t ActiveStreams;
  // The constructor sets the top bit here; assigning the field later replaces that bit too.
  int32_t ProtocolVer;
};

struct IpPortMessage {
  LANKO_PAYLOAD(IpPortMessage, LankoId::IpPortMessage);
  uint32_t StationIpPort;
};

struct KeypadButtonMessage {
  LANKO_PAYLOAD(KeypadButtonMessage, LankoId::KeypadButtonMessage);
  uint32_t KeypadButton;
};

struct EnblocCallMessage {
  LANKO_PAYLOAD(EnblocCallMessage, LankoId::EnblocCallMessage);
  // Starts out empty; StoreLankoText leaves room for 23 characters.
  char CalledParty[24];
};

struct StimulusMessage {
  LANKO_PAYLOAD(StimulusMessage, LankoId::StimulusMessage);
  uint32_t Stimulus;
  uint32_t StimulusInstance;
};

struct ForwardStatReqMessage {
  LANKO_PAYLOAD(ForwardStatReqMessage, LankoId::ForwardStatReqMessage);
  int32_t LineInst;
};

struct SpeedDialStatReqMessage {
  LANKO_PAYLOAD(SpeedDialStatReqMessage, LankoId::SpeedDialStatReqMessage);
  int32_t SpeedDialNumber;
};

struct LineStatReqMessage {
  LANKO_PAYLOAD_FIELDS(LineStatReqMessage, LankoId::LineStatReqMessage);
  explicit LineStatReqMessage(int32_t lineNumber = 0);
  int32_t LineNumber;
};

// One slot of the capabilities list, 16 bytes wide.
struct CapabilityEntry {
  uint32_t Payload;
  uint32_t MaxFramesPerPacket;
  // Not filled by BuildCapabilitiesRes, so it stays zero; it keeps the following entry at its
  // 16-byte step.
  uint8_t reserved[8];
};

struct CapabilitiesResMessage {
  static constexpr int kMaxEntries = 7;
  LANKO_PAYLOAD(CapabilitiesResMessage, LankoId::CapabilitiesResMessage);
  // Number of entries in use, counted from Caps[0]. The structure has room for seven whatever the
  // count, and the unused ones are zero after construction.
  uint32_t CapCount;
  CapabilityEntry Caps[kMaxEntries];
};

struct AlarmMessage {
  LANKO_PAYLOAD(AlarmMessage, LankoId::AlarmMessage);
  uint32_t AlarmSeverity;
  // Holds 79 characters and a NUL when filled through StoreLankoText.
  char DisplayMsg[80];
  uint32_t Parm1;
  // Four bytes that Dump prints in the form of an IP address, while Parm1 is printed as a
  // hexadecimal number.
  uint8_t Parm2[4];
};

struct MulticastMediaReceptionAck {
  LANKO_PAYLOAD(MulticastMediaReceptionAck, LankoId::MulticastMediaReceptionAck);
  // Zero means success, which is also the value after construction.
  uint32_t ReceptionStatus;
  uint32_t PassThruPartyID;
};

struct OpenReceiveChannelAck {
  LANKO_PAYLOAD(OpenReceiveChannelAck, LankoId::OpenReceiveChannelAck);
  uint32_t OpenRecvChanStatus;
  // As wide as the integers around it, so no padding arises and PortNumber starts at byte 12.
  uint8_t IpAddr[4];
  uint32_t PortNumber;
  uint32_t PassThruPartyId;
};

// The 24-byte number ends at byte 28, a multiple of four, so the nine counters follow without
// padding and the total is 64.
struct ConnectionStatisticsRes {
  LANKO_PAYLOAD(ConnectionStatisticsRes, LankoId::ConnectionStatisticsRes);
  char DirectoryNumber[24];
  uint32_t CallReference;
  uint32_t StatsProcessing;
  uint32_t SendPackets;
  uint32_t SendOctets;
  uint32_t RecvPackets;
  uint32_t RecvOctets;
  uint32_t LostPkts;
  uint32_t Jitter;
  uint32_t Latency;
};

// Two texts of 24 bytes lie between the id and the line, which puts LineInstance at byte 52 of 56.
struct OffHookWithCgpnMessage {
  LANKO_PAYLOAD(OffHookWithCgpnMessage, LankoId::OffHookWithCgpnMessage);
  char CallingPartyNumber[24];
  char CgpnVoiceMailbox[24];
  int32_t LineInstance;
};

struct SoftKeyEventMessage {
  LANKO_PAYLOAD(SoftKeyEventMessage, LankoId::SoftKeyEventMessage);
  int32_t SoftKeyEvent;
  uint32_t LineInstance;
  uint32_t CallReference;
};

// Follows the start of RegisterMessage, with the device name in the place of the password.
// MaskedPayloadForTrace checks the id and leaves this name readable.
struct RegisterTokenReqMessage {
  LANKO_PAYLOAD_FIELDS(RegisterTokenReqMessage, LankoId::RegisterTokenReqMessage);
  explicit RegisterTokenReqMessage(std::string_view deviceName = {});
  char DeviceName[16];
  int32_t StationUserId;
  int32_t StationInstance;
  uint8_t IpAddress[4];
  int32_t DeviceType;
};

struct HeadsetStatusMessage {
  LANKO_PAYLOAD(HeadsetStatusMessage, LankoId::HeadsetStatusMessage);
  // Dump treats 1 as on and every other value as off.
  int32_t HeadsetMode;
};

struct RegisterAvailableLinesMessage {
  LANKO_PAYLOAD(RegisterAvailableLinesMessage, LankoId::RegisterAvailableLinesMessage);
  int32_t NumOfLines;
};

struct StationFeatureStatReqMessage {
  LANKO_PAYLOAD(StationFeatureStatReqMessage, LankoId::StationFeatureStatReqMessage);
  int32_t FeatureIndex;
};

// The first 36 bytes are laid out like RegisterTokenReqMessage; QpcpVersion is added behind them,
// giving 40.
struct StationQPCPRegisterTokenReq {
  LANKO_PAYLOAD_FIELDS(StationQPCPRegisterTokenReq, LankoId::StationQPCPRegisterTokenReq);
  explicit StationQPCPRegisterTokenReq(std::string_view deviceName = {});
  char DeviceName[16];
  int32_t StationUserId;
  int32_t StationInstance;
  uint8_t IpAddress[4];
  int32_t DeviceType;
  uint32_t QpcpVersion;
};

// User-and-device data: sent raw as ids 0x41 and 0x42 and received as 0x13F. The frame carries the header and
// the first DataLength bytes of Data.
struct UserAndDeviceDataVersion1 {
  // Covers the eleven 4-byte fields from MsgId to RoutingID. A field added before Data must raise
  // this value as well, or WireSize would count too few bytes.
  static constexpr size_t kHeaderSize = 44;
  static constexpr size_t kMaxData = 2000;
  explicit UserAndDeviceDataVersion1(uint32_t id = LankoId::DeviceToUserDataVersion1IdMessage);
  std::string Dump() const;
  // The bytes that go on the wire: the header and DataLength bytes of data, DataLength held within 0..2000.
  size_t WireSize() const;

  uint32_t MsgId;
  int32_t ApplicationId;
  int32_t LineInstance;
  int32_t CallReference;
  int32_t TransactionId;
  // Must be set along with Data: while it is 0, WireSize counts only the 44 header bytes, whatever
  // Data holds.
  int32_t DataLength;
  int32_t SequenceFlag;
  int32_t DisplayPriority;
  int32_t ConferenceId;
  int32_t AppInstanceId;
  int32_t RoutingID;
  // Bytes beyond DataLength do not count towards WireSize.
  char Data[kMaxData];
};

using WrapperRegisterMessage = Wrapper<RegisterMessage>;
using WrapperIpPortMessage = Wrapper<IpPortMessage>;
using WrapperKeypadButtonMessage = Wrapper<KeypadButtonMessage>;
using WrapperEnblocCallMessage = Wrapper<EnblocCallMessage>;
using WrapperStimulusMessage = Wrapper<StimulusMessage>;
using WrapperForwardStatReqMessage = Wrapper<ForwardStatReqMessage>;
using WrapperSpeedDialStatReqMessage = Wrapper<SpeedDialStatReqMessage>;
using WrapperLineStatReqMessage = Wrapper<LineStatReqMessage>;
using WrapperCapabilitiesResMessage = Wrapper<CapabilitiesResMessage>;
using WrapperAlarmMessage = Wrapper<AlarmMessage>;
using WrapperMulticastMediaReceptionAck = Wrapper<MulticastMediaReceptionAck>;
using WrapperOpenReceiveChannelAck = Wrapper<OpenReceiveChannelAck>;
using WrapperConnectionStatisticsRes = Wrapper<ConnectionStatisticsRes>;
using WrapperOffHookWithCgpnMessage = Wrapper<OffHookWithCgpnMessage>;
using WrapperSoftKeyEventMessage = Wrapper<SoftKeyEventMessage>;
using WrapperRegisterTokenReqMessage = Wrapper<RegisterTokenReqMessage>;
using WrapperHeadsetStatusMessage = Wrapper<HeadsetStatusMessage>;
using WrapperRegisterAvailableLinesMessage = Wrapper<RegisterAvailableLinesMessage>;
using WrapperStationFeatureStatReqMessage = Wrapper<StationFeatureStatReqMessage>;
using WrapperStationQPCPRegisterTokenReq = Wrapper<StationQPCPRegisterTokenReq>;

// A CapabilitiesResMessage from a zero-terminated list of media payload codes (at most 7 are used).
WrapperCapabilitiesResMessage* BuildCapabilitiesRes(const int32_t* codes);

// A copy of a payload for a trace dump, with the registration password replaced by asterisks.
std::string MaskedPayloadForTrace(const uint8_t* payload, size_t length);
