/*
 * Builds and prints the payloads that the station sends to the call-control server. Constructors
 * clear the structure and set its id first, then store the few defaults a message needs, so a
 * sender has only the remaining fields to fill. The Dump methods turn a payload into trace text
 * through LankoDump, starting with the message id. Size assertions tie the structures to their
 * wire layout. Two functions stand apart: one builds a capabilities message from a list of codes,
 * the other masks the registration password in a copy of a raw payload.
 */
#include "phoneproto/LankoStationMessages.h"

#include <algorithm>

#include "phoneproto/LankoDump.h"
#include "phoneproto/LankoPayload.h"

// These sizes must match the wire layout, so a field added, resized or padded by accident stops
// the build here. RegisterMessage, for example, is 4 bytes of id, 16 of password and seven 4-byte
// fields, 48 in total.
static_assert(sizeof(RegisterMessage) == 48);
static_assert(sizeof(IpPortMessage) == 8);
static_assert(sizeof(KeypadButtonMessage) == 8);
static_assert(sizeof(EnblocCallMessage) == 28);
static_assert(sizeof(StimulusMessage) == 12);
static_assert(sizeof(ForwardStatReqMessage) == 8);
static_assert(sizeof(SpeedDialStatReqMessage) == 8);
static_assert(sizeof(LineStatReqMessage) == 8);
// A 4-byte id, a 4-byte count and seven entries of 16 bytes make 120.
static_assert(sizeof(CapabilitiesResMessage) == 120);
static_assert(sizeof(AlarmMessage) == 96);
static_assert(sizeof(MulticastMediaReceptionAck) == 12);
static_assert(sizeof(OpenReceiveChannelAck) == 20);
static_assert(sizeof(ConnectionStatisticsRes) == 64);
static_assert(sizeof(OffHookWithCgpnMessage) == 56);
static_assert(sizeof(SoftKeyEventMessage) == 16);
static_assert(sizeof(RegisterTokenReqMessage) == 36);
static_assert(sizeof(HeadsetStatusMessage) == 8);
static_assert(sizeof(RegisterAvailableLinesMessage) == 8);
static_assert(sizeof(StationFeatureStatReqMessage) == 8);
static_assert(sizeof(StationQPCPRegisterTokenReq) == 40);
// Eleven 4-byte fields (44 bytes) plus 2000 data bytes; WireSize depends on this split.
static_assert(sizeof(UserAndDeviceDataVersion1) == 2044);

// Clearing the whole array first supplies the terminating NUL and leaves no old bytes behind a
// shorter text. A 16-byte array keeps at most 15 characters. The width must be at least 1, because
// width - 1 is computed unsigned.
void StoreLankoText(char* array, size_t width, std::string_view text) {
  std::memset(array, 0, width);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(array, text.data(), std::min(text.size(), width - 1));
}

namespace {

// The registration text is a secret: its dump shows one asterisk per character.
std::string Masked(const char* array, size_t width) { return std::string(strnlen(array, width), '*'); }

// Works for the three registration messages because they use the same names for these four fields.
// Callers add their own lines before and after it, so the order of the calls is the order of the
// dump.
template <class Registration>
void DumpStation(LankoDump& dump, const Registration& m) {
  dump.Signed("StationUserId", m.StationUserId)
      .Signed("StationInstance", m.StationInstance)
      .Ip("IP Address", m.IpAddress)
      .Signed("DeviceType", m.DeviceType);
}

}  // namespace

// The reset has to come first, as it would wipe fields stored before it. The protocol version goes
// out with its top bit set: the default 3 becomes 0x80000003. The OR is done unsigned because that
// bit is the sign bit of the field.
RegisterMessage::RegisterMessage(std::string_view password, int32_t protocolVersion) {
  ResetPayload(this);
  StoreLankoText(Password, password);
  StationInstance = 1;
  DeviceType = 72;
  ProtocolVer = static_cast<int32_t>(static_cast<uint32_t>(protocolVersion) | 0x80000000u);
}

// The password appears only as asterisks, one per stored character. ProtocolVer is cast back to
// unsigned so that the top bit set by the constructor shows in the hexadecimal value instead of
// making it negative.
std::string RegisterMessage::Dump() const {
  LankoDump dump(kName, 16);
  dump.Hex0x("MsgId", MsgId).Line("Password", Masked(Password, sizeof Password));
  DumpStation(dump, *this);
  dump.Signed("MaxStreams", MaxStreams)
      .Signed("ActiveStreams", ActiveStreams)
      .Hex("ProtocolVer", static_cast<uint32_t>(ProtocolVer));
  return dump.Done();
}

// Names longer than 15 characters are cut, since DeviceName has 16 bytes including the NUL.
// StationUserId and the address stay zero until the sender sets them.
RegisterTokenReqMessage::RegisterTokenReqMessage(std::string_view deviceName) {
  ResetPayload(this);
  StoreLankoText(DeviceName, deviceName);
  StationInstance = 1;
  DeviceType = 72;
}

std::string RegisterTokenReqMessage::Dump() const {
  LankoDump dump(kName, 16);
  dump.Hex0x("MsgId", MsgId).Text("DeviceName", DeviceName);
  DumpStation(dump, *this);
  return dump.Done();
}

// Differs from RegisterTokenReqMessage in its device type and in the extra version field, which
// must be set after the reset.
StationQPCPRegisterTokenReq::StationQPCPRegisterTokenReq(std::string_view deviceName) {
  ResetPayload(this);
  StoreLankoText(DeviceName, deviceName);
  StationInstance = 1;
  DeviceType = 80000;
  QpcpVersion = 1;
}

std::string StationQPCPRegisterTokenReq::Dump() const {
  LankoDump dump(kName, 16);
  dump.Hex0x("MsgId", MsgId).Text("DeviceName", DeviceName);
  DumpStation(dump, *this);
  dump.Unsigned("QpcpVersion", QpcpVersion);
  return dump.Done();
}

IpPortMessage::IpPortMessage() { ResetPayload(this); }
std::string IpPortMessage::Dump() const {
  return LankoDump(kName, 16).Hex0x("MsgId", MsgId).Unsigned("StationIpPort", StationIpPort).Done();
}

KeypadButtonMessage::KeypadButtonMessage() { ResetPayload(this); }
std::string KeypadButtonMessage::Dump() const {
  return LankoDump(kName, 13).Hex0x("MsgId", MsgId).Unsigned("KeypadButton", KeypadButton).Done();
}

EnblocCallMessage::EnblocCallMessage() { ResetPayload(this); }
std::string EnblocCallMessage::Dump() const {
  return LankoDump(kName, 12).Hex0x("MsgId", MsgId).Text("CalledParty", CalledParty).Done();
}

StimulusMessage::StimulusMessage() { ResetPayload(this); }
std::string StimulusMessage::Dump() const {
  return LankoDump(kName, 19)
      .Hex0x("MsgId", MsgId)
      .Unsigned("Stimulus", Stimulus)
      .Unsigned("StimulusInstance", StimulusInstance)
      .Done();
}

ForwardStatReqMessage::ForwardStatReqMessage() { ResetPayload(this); }
std::string ForwardStatReqMessage::Dump() const {
  return LankoDump(kName, 16).Unsigned("MsgId", MsgId).Signed("LineInst", LineInst).Done();
}

SpeedDialStatReqMessage::SpeedDialStatReqMessage() { ResetPayload(this); }
std::string SpeedDialStatReqMessage::Dump() const {
  return LankoDump(kName, 18).Hex0x("MsgId", MsgId).Signed("SpeedDialNumber", SpeedDialNumber).Done();
}

// The line number is stored after the reset, which would otherwise return it to zero.
LineStatReqMessage::LineStatReqMessage(int32_t lineNumber) {
  ResetPayload(this);
  LineNumber = lineNumber;
}
std::string LineStatReqMessage::Dump() const {
  return LankoDump(kName, 16).Hex0x("MsgId", MsgId).Signed("LineNumber", LineNumber).Done();
}

CapabilitiesResMessage::CapabilitiesResMessage() { ResetPayload(this); }
std::string CapabilitiesResMessage::Dump() const {
  LankoDump dump(kName, 16);
  dump.Hex0x("MsgId", MsgId).Unsigned("CapCount", CapCount);
  // CapCount is a plain field that a sender can set to anything, so the loop is held to the array
  // size. A count of 9 is printed as 9, but only seven entries are listed.
  const uint32_t used = std::min<uint32_t>(CapCount, kMaxEntries);
  for (uint32_t k = 0; k < used; ++k) {
    const CapabilityEntry& e = Caps[k];
    dump.Raw("      Payload            " + std::to_string(k + 1) + " : " + MediaPayloadName(e.Payload) + " " +
             std::to_string(e.Payload) + "\n");
    dump.Raw("      MaxFramesPerPacket   : " + std::to_string(e.MaxFramesPerPacket) + "\n");
  }
  return dump.Done();
}

// The caller owns the returned message. A null list or one that starts with zero gives a message
// with CapCount 0. The list {4, 12, 0} gives two entries, code 4 with 40 frames and code 12 with
// 60, and CapCount 2. The closing zero is needed even after seven codes, because the loop reads
// the next code before it tests the limit.
WrapperCapabilitiesResMessage* BuildCapabilitiesRes(const int32_t* codes) {
  auto* message = new WrapperCapabilitiesResMessage();
  CapabilitiesResMessage& m = message->payload();
  for (int k = 0; codes && codes[k] != 0 && k < CapabilitiesResMessage::kMaxEntries; ++k) {
    m.Caps[k].Payload = static_cast<uint32_t>(codes[k]);
    // Code 12 is the one exception to the limit of 40 frames per packet.
    m.Caps[k].MaxFramesPerPacket = codes[k] == 12 ? 60 : 40;
    // Updated inside the loop, so the count matches the entries filled wherever the loop stops.
    m.CapCount = static_cast<uint32_t>(k + 1);
  }
  return message;
}

// Parm1 is the only field with a preset other than zero; severity, text and Parm2 are left to the
// sender.
AlarmMessage::AlarmMessage() {
  ResetPayload(this);
  Parm1 = 2048;
}
std::string AlarmMessage::Dump() const {
  return LankoDump(kName, 14)
      .Hex0x("MsgId", MsgId)
      .Named("AlarmSeverity", AlarmSeverityName(AlarmSeverity), " ", AlarmSeverity)
      .Text("DisplayMsg", DisplayMsg)
      .Hex0x("Parm1", Parm1)
      .Ip("Parm2", Parm2)
      .Done();
}

// The reset leaves ReceptionStatus at 0, which Dump shows as "ok", so a failure must be set
// explicitly. Any other value is shown as "Error" without its number.
MulticastMediaReceptionAck::MulticastMediaReceptionAck() { ResetPayload(this); }
std::string MulticastMediaReceptionAck::Dump() const {
  return LankoDump(kName, 16)
      .Hex0x("MsgId", MsgId)
      .Line("ReceptionStatus", ReceptionStatus == 0 ? "ok" : "Error")
      .Unsigned("PassThruPartyID", PassThruPartyID)
      .Done();
}

OpenReceiveChannelAck::OpenReceiveChannelAck() { ResetPayload(this); }
// Prints the status as a number, unlike the multicast acknowledgement, so different failure codes
// can be told apart in the trace.
std::string OpenReceiveChannelAck::Dump() const {
  return LankoDump(kName, 18)
      .Hex0x("MsgId", MsgId)
      .Column(21)
      .Unsigned("OpenRecvChanStatus", OpenRecvChanStatus)
      .Ip("IpAddr", IpAddr)
      .Unsigned("PortNumber", PortNumber)
      .Unsigned("PassThruPartyId", PassThruPartyId)
      .Done();
}

ConnectionStatisticsRes::ConnectionStatisticsRes() { ResetPayload(this); }
std::string ConnectionStatisticsRes::Dump() const {
  return LankoDump(kName, 18)
      .Hex0x("MsgId", MsgId)
      .Text("DirectoryNumber", DirectoryNumber)
      .Unsigned("CallReference", CallReference)
      .Unsigned("StatsProcessing", StatsProcessing)
      .Unsigned("SendPackets", SendPackets)
      .Unsigned("SendOctets", SendOctets)
      .Unsigned("RecvPackets", RecvPackets)
      .Unsigned("RecvOctets", RecvOctets)
      .Unsigned("LostPkts", LostPkts)
      .Unsigned("Jitter", Jitter)
      .Unsigned("Latency", Latency)
      .Done();
}

OffHookWithCgpnMessage::OffHookWithCgpnMessage() { ResetPayload(this); }
std::string OffHookWithCgpnMessage::Dump() const {
  return LankoDump(kName, 19)
      .Hex0x("MsgId", MsgId)
      .Text("CallingPartyNumber", CallingPartyNumber)
      .Text("CgpnVoiceMailbox", CgpnVoiceMailbox)
      .Signed("LineInstance", LineInstance)
      .Done();
}

SoftKeyEventMessage::SoftKeyEventMessage() { ResetPayload(this); }
// The key's name is followed by its number, which still identifies the key if the name says
// little.
std::string SoftKeyEventMessage::Dump() const {
  return LankoDump(kName, 14)
      .Hex0x("MsgId", MsgId)
      .Named("SoftKeyEvent", SoftKeyName(SoftKeyEvent), " ", SoftKeyEvent)
      .Unsigned("LineInstance", LineInstance)
      .Unsigned("CallReference", CallReference)
      .Done();
}

HeadsetStatusMessage::HeadsetStatusMessage() { ResetPayload(this); }
// Only mode 1 counts as "on". The number follows the word, so an unexpected mode stays visible: 2
// prints "off ( 2 )".
std::string HeadsetStatusMessage::Dump() const {
  return LankoDump(kName, 13)
      .Hex0x("MsgId", MsgId)
      .Line("HeadssetMode", std::string(HeadsetMode == 1 ? "on" : "off") + " ( " + std::to_string(HeadsetMode) + " )")
      .Done();
}

RegisterAvailableLinesMessage::RegisterAvailableLinesMessage() { ResetPayload(this); }
std::string RegisterAvailableLinesMessage::Dump() const {
  return LankoDump(kName, 16).Hex0x("MsgId", MsgId).Signed("NumOfLines", NumOfLines).Done();
}

StationFeatureStatReqMessage::StationFeatureStatReqMessage() { ResetPayload(this); }
std::string StationFeatureStatReqMessage::Dump() const {
  return LankoDump(kName, 16).Hex0x("MsgId", MsgId).Signed("FeatureIndex", FeatureIndex).Done();
}

// The id comes from the caller because this one structure serves several messages, so it is stored
// after the clearing. The cast to void* tells the compiler that overwriting a class with a
// constructor is intended.
UserAndDeviceDataVersion1::UserAndDeviceDataVersion1(uint32_t id) {
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  MsgId = id;
}

// DataLength is clamped while still signed; converted first, a negative length would become a huge
// size. A length of -5 gives 44 bytes, 100 gives 144 and 5000 gives 2044.
size_t UserAndDeviceDataVersion1::WireSize() const {
  return kHeaderSize + static_cast<size_t>(std::clamp<int32_t>(DataLength, 0, static_cast<int32_t>(kMaxData)));
}

// The title is chosen from MsgId, since the structure has no single name of its own. DataLength is
// printed as stored, so it can differ from the clamped length that WireSize uses.
std::string UserAndDeviceDataVersion1::Dump() const {
  const char* name = MsgId == LankoId::DeviceToUserDataVersion1IdMessage ? "DeviceToUserDataVersion1IdMessage"
                     : MsgId == LankoId::DeviceToUserResponseDataVersion1IdMessage
                         ? "DeviceToUserResponseDataVersion1IdMessage"
                     : MsgId == LankoId::UserToDeviceDataVersion1IdMessage ? "UserToDeviceDataVersion1IdMessage"
                                                                           : "UnknowMessage";
  return LankoDump(name, 16)
      .Hex0x("MsgId", MsgId)
      .Signed("ApplicationId", ApplicationId)
      .Signed("LineInstance", LineInstance)
      .Signed("CallReference", CallReference)
      .Signed("TransactionId", TransactionId)
      .Signed("DataLength", DataLength)
      .Signed("SequenceFlag", SequenceFlag)
      .Signed("DisplayPriority", DisplayPriority)
      .Signed("ConferenceId", ConferenceId)
      .Signed("AppInstanceId", AppInstanceId)
      .Signed("RoutingID", RoutingID)
      .Text("Data", Data)
      .Done();
}

// Works on raw bytes and leaves the caller's payload untouched. Payloads other than a registration
// come back unchanged, NUL bytes included, because the copy is made by length. The full width of
// the password field is overwritten, so unlike the Dump text this copy does not show how long the
// password is.
std::string MaskedPayloadForTrace(const uint8_t* payload, size_t length) {
  std::string copy(reinterpret_cast<const char*>(payload), length);
  uint32_t id = 0;
  // Copied rather than read through a pointer cast, since the payload need not be aligned. With
  // fewer than 4 bytes the id stays 0.
  if (length >= 4) std::memcpy(&id, payload, 4);
  if (id == RegisterMessage::kId && length > offsetof(RegisterMessage, Password)) {
    const size_t start = offsetof(RegisterMessage, Password);
    // A truncated payload is masked only as far as it reaches: the field covers bytes 4 to 19, so
    // with a length of 10 bytes 4 to 9 are replaced.
    const size_t end = std::min(length, start + sizeof(RegisterMessage::Password));
    std::fill(copy.begin() + static_cast<long>(start), copy.begin() + static_cast<long>(end), '*');
  }
  return copy;
}
