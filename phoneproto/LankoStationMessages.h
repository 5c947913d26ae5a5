// Payload structures of the messages that go from the station to the server, laid out as on the wire.
// Each constructor zero-fills the structure, stores the id and sets the message's defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "phoneproto/LankoMsg.h"

// Copies text into a NUL-padded array, cut to the array width minus one.
void StoreLankoText(char* array, size_t width, std::string_view text);
template <size_t N>
void StoreLankoText(char (&array)[N], std::string_view text) {
  StoreLankoText(array, N, text);
}

struct RegisterMessage {
  static constexpr uint32_t kId = 0x1;
  static constexpr const char* kName = "RegisterMessage";
  RegisterMessage(std::string_view password = {}, int32_t protocolVersion = 3);
  std::string Dump() const;

  uint32_t MsgId;
  char Password[16];
  int32_t StationUserId;
  int32_t StationInstance;
  uint8_t IpAddress[4];
  int32_t DeviceType;
  int32_t MaxStreams;
  int32_t ActiveStreams;
  int32_t ProtocolVer;
};

struct IpPortMessage {
  static constexpr uint32_t kId = 0x2;
  static constexpr const char* kName = "IpPortMessage";
  IpPortMessage();
  std::string Dump() const;
  uint32_t MsgId;
  uint32_t StationIpPort;
};

struct KeypadButtonMessage {
  static constexpr uint32_t kId = 0x3;
  static constexpr const char* kName = "KeypadButtonMessage";
  KeypadButtonMessage();
  std::string Dump() const;
  uint32_t MsgId;
  uint32_t KeypadButton;
};

struct EnblocCallMessage {
  static constexpr uint32_t kId = 0x4;
  static constexpr const char* kName = "EnblocCallMessage";
  EnblocCallMessage();
  std::string Dump() const;
  uint32_t MsgId;
  char CalledParty[24];
};

struct StimulusMessage {
  static constexpr uint32_t kId = 0x5;
  static constexpr const char* kName = "StimulusMessage";
  StimulusMessage();
  std::string Dump() const;
  uint32_t MsgId;
  uint32_t Stimulus;
  uint32_t StimulusInstance;
};

struct ForwardStatReqMessage {
  static constexpr uint32_t kId = 0x9;
  static constexpr const char* kName = "ForwardStatReqMessage";
  ForwardStatReqMessage();
  std::string Dump() const;
  uint32_t MsgId;
  int32_t LineInst;
};

struct SpeedDialStatReqMessage {
  static constexpr uint32_t kId = 0xA;
  static constexpr const char* kName = "SpeedDialStatReqMessage";
  SpeedDialStatReqMessage();
  std::string Dump() const;
  uint32_t MsgId;
  int32_t SpeedDialNumber;
};

struct LineStatReqMessage {
  static constexpr uint32_t kId = 0xB;
  static constexpr const char* kName = "LineStatReqMessage";
  explicit LineStatReqMessage(int32_t lineNumber = 0);
  std::string Dump() const;
  uint32_t MsgId;
  int32_t LineNumber;
};

struct CapabilityEntry {
  uint32_t Payload;
  uint32_t MaxFramesPerPacket;
  uint8_t reserved[8];
};

struct CapabilitiesResMessage {
  static constexpr uint32_t kId = 0x10;
  static constexpr const char* kName = "CapabilitiesResMessage";
  static constexpr int kMaxEntries = 7;
  CapabilitiesResMessage();
  std::string Dump() const;
  uint32_t MsgId;
  uint32_t CapCount;
  CapabilityEntry Caps[kMaxEntries];
};

struct AlarmMessage {
  static constexpr uint32_t kId = 0x20;
  static constexpr const char* kName = "AlarmMessage";
  AlarmMessage();
  std::string Dump() const;
  uint32_t MsgId;
  uint32_t AlarmSeverity;
  char DisplayMsg[80];
  uint32_t Parm1;
  uint8_t Parm2[4];
};

struct MulticastMediaReceptionAck {
  static constexpr uint32_t kId = 0x21;
  static constexpr const char* kName = "MulticastMediaReceptionAck";
  MulticastMediaReceptionAck();
  std::string Dump() const;
  uint32_t MsgId;
  uint32_t ReceptionStatus;
  uint32_t PassThruPartyID;
};

struct OpenReceiveChannelAck {
  static constexpr uint32_t kId = 0x22;
  static constexpr const char* kName = "OpenReceiveChannelAck";
  OpenReceiveChannelAck();
  std::string Dump() const;
  uint32_t MsgId;
  uint32_t OpenRecvChanStatus;
  uint8_t IpAddr[4];
  uint32_t PortNumber;
  uint32_t PassThruPartyId;
};

struct ConnectionStatisticsRes {
  static constexpr uint32_t kId = 0x23;
  static constexpr const char* kName = "ConnectionStatisticsRes";
  ConnectionStatisticsRes();
  std::string Dump() const;
  uint32_t MsgId;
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

struct OffHookWithCgpnMessage {
  static constexpr uint32_t kId = 0x24;
  static constexpr const char* kName = "OffHookWithCgpnMessage";
  OffHookWithCgpnMessage();
  std::string Dump() const;
  uint32_t MsgId;
  char CallingPartyNumber[24];
  char CgpnVoiceMailbox[24];
  int32_t LineInstance;
};

struct SoftKeyEventMessage {
  static constexpr uint32_t kId = 0x26;
  static constexpr const char* kName = "SoftKeyEventMessage";
  SoftKeyEventMessage();
  std::string Dump() const;
  uint32_t MsgId;
  int32_t SoftKeyEvent;
  uint32_t LineInstance;
  uint32_t CallReference;
};

struct RegisterTokenReqMessage {
  static constexpr uint32_t kId = 0x29;
  static constexpr const char* kName = "RegisterTokenReqMessage";
  explicit RegisterTokenReqMessage(std::string_view deviceName = {});
  std::string Dump() const;
  uint32_t MsgId;
  char DeviceName[16];
  int32_t StationUserId;
  int32_t StationInstance;
  uint8_t IpAddress[4];
  int32_t DeviceType;
};

struct HeadsetStatusMessage {
  static constexpr uint32_t kId = 0x2B;
  static constexpr const char* kName = "HeadsetStatusMessage";
  HeadsetStatusMessage();
  std::string Dump() const;
  uint32_t MsgId;
  int32_t HeadsetMode;
};

struct RegisterAvailableLinesMessage {
  static constexpr uint32_t kId = 0x2D;
  static constexpr const char* kName = "RegisterAvailableLinesMessage";
  RegisterAvailableLinesMessage();
  std::string Dump() const;
  uint32_t MsgId;
  int32_t NumOfLines;
};

struct StationFeatureStatReqMessage {
  static constexpr uint32_t kId = 0x34;
  static constexpr const char* kName = "StationFeatureStatReqMessage";
  StationFeatureStatReqMessage();
  std::string Dump() const;
  uint32_t MsgId;
  int32_t FeatureIndex;
};

struct StationQPCPRegisterTokenReq {
  static constexpr uint32_t kId = 0x8000;
  static constexpr const char* kName = "StationQPCPRegisterTokenReq";
  explicit StationQPCPRegisterTokenReq(std::string_view deviceName = {});
  std::string Dump() const;
  uint32_t MsgId;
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
  static constexpr size_t kHeaderSize = 44;
  static constexpr size_t kMaxData = 2000;
  explicit UserAndDeviceDataVersion1(uint32_t id = 0x41);
  std::string Dump() const;
  // The bytes that go on the wire: the header and DataLength bytes of data, DataLength held within 0..2000.
  size_t WireSize() const;

  uint32_t MsgId;
  int32_t ApplicationId;
  int32_t LineInstance;
  int32_t CallReference;
  int32_t TransactionId;
  int32_t DataLength;
  int32_t SequenceFlag;
  int32_t DisplayPriority;
  int32_t ConferenceId;
  int32_t AppInstanceId;
  int32_t RoutingID;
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
