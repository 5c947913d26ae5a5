/*
 * Gives the payload structures of the server's messages their starting values and a readable text
 * for the trace. The sizes are fixed at compile time, because received bytes are copied over a
 * structure as they stand. A default constructor resets the payload first and then sets the few
 * defaults that mean "not sent"; the two tone messages can also be built from received bytes laid
 * over these defaults. Dump() reads the fields back, leaves out optional ones that still hold such
 * a default, and puts names beside coded numbers.
 */
#include "phoneproto/LankoServerMessages.h"

#include <algorithm>

#include "phoneproto/LankoDump.h"
#include "phoneproto/LankoPayload.h"

// These sizes are part of the protocol: a field added, widened or padded differently would shift
// what follows it in a received payload, and the build stops here instead.
static_assert(sizeof(RegisterAckMessage) == 24);
// Five fields of 4 bytes: MsgId, Tone, Direction, LineInstance and CallReference.
static_assert(sizeof(StartToneMessage) == 20);
static_assert(sizeof(StopToneMessage) == 12);
static_assert(sizeof(SetRingerMessage) == 8);
static_assert(sizeof(SetLampMessage) == 16);
static_assert(sizeof(SetSpeakerModeMessage) == 8);
static_assert(sizeof(StartMediaTransmission) == 44);
static_assert(sizeof(StopMediaTransmission) == 12);
static_assert(sizeof(CallInfoMessage) == 388);
static_assert(sizeof(ForwardStatMessage) == 96);
static_assert(sizeof(SpeedDialStatMessage) == 72);
static_assert(sizeof(LineStatMessage) == 116);
static_assert(sizeof(ConfigStatMessage) == 116);
static_assert(sizeof(DefineTimeDate) == 40);
static_assert(sizeof(ButtonTemplateMessage) == 100);
static_assert(sizeof(VersionMessage) == 20);
static_assert(sizeof(RegisterRejectMessage) == 40);
static_assert(sizeof(ResetMessage) == 8);
static_assert(sizeof(StartMulticastMediaReception) == 36);
static_assert(sizeof(StopMulticastMediaReception) == 12);
static_assert(sizeof(OpenReceiveChannel) == 28);
static_assert(sizeof(CloseReceiveChannel) == 12);
static_assert(sizeof(ConnectionStatisticsReq) == 36);
static_assert(sizeof(SoftKeyTemplateResMessage) == 656);
static_assert(sizeof(SoftKeySetResMessage) == 784);
static_assert(sizeof(SelectSoftKeysMessage) == 20);
static_assert(sizeof(CallStateMessage) == 28);
// Four numbers of 4 bytes make 16; the other 32 bytes are the display text.
static_assert(sizeof(DisplayPromptStatusMessage) == 48);
static_assert(sizeof(ClearPromptStatusMessage) == 12);
static_assert(sizeof(DisplayNotifyMessage) == 40);
static_assert(sizeof(DialedNumberMessage) == 36);
static_assert(sizeof(StationDisplayPriNotifyMessage) == 44);
static_assert(sizeof(ClearPriNotifyMessage) == 8);
static_assert(sizeof(StationQPCPRegisterTokenAck) == 8);
static_assert(sizeof(StationQPCPRegisterTokenReject) == 8);

namespace {

// Any value but 0 counts as on, and the number follows so that an odd one stays visible: 5 gives
// "on 5".
std::string OnOff(int32_t flag) { return std::string(flag != 0 ? "on" : "off") + " " + std::to_string(flag); }
// Only 1 is shown as 5.3. Every other value gets the 6.4 text, so the number behind it matters: 0
// gives "'6.4' 0".
std::string BitRate(int32_t rate) { return std::string(rate == 1 ? "'5.3'" : "'6.4'") + " " + std::to_string(rate); }
// Checks the index before the name lookup, since it may come straight from the server: 9 is still
// looked up, 10 and -1 give "unknown".
const char* SetName(int32_t index) { return index >= 0 && index <= 9 ? SoftKeySetName(index) : "unknown"; }

// Lays received bytes over a payload that already holds its defaults. A short message leaves the
// fields it does not reach at their defaults, a longer one is cut at the size of the structure,
// and a null pointer changes nothing. Bytes are not reordered, so the numbers are right only on a
// little-endian machine.
template <class Payload>
void CopyReceived(Payload* payload, const uint8_t* received, size_t length) {
  if (received) std::memcpy(static_cast<void*>(payload), received, std::min(length, sizeof(Payload)));
}

}  // namespace

RegisterAckMessage::RegisterAckMessage() { ResetPayload(this); }
// Shows both keep-alive intervals as plain numbers, without a unit; DateTemplate is printed as the
// server sent it.
std::string RegisterAckMessage::Dump() const {
  return LankoDump(kName, 22)
      .Hex0x("MsgId", MsgId)
      .Signed("KeepAliveInterval", KeepAliveInterval)
      .Text("DateTemplate", DateTemplate)
      .Signed("2nd KeepAliveInterval", SecondKeepAliveInterval)
      .Unsigned("highestProtocolVer", highestProtocolVer)
      .Done();
}

// -1 marks Direction and LineInstance as not sent, which 0 could not do because Dump() prints a 0.
// The marks are set after ResetPayload so that the reset cannot overwrite them.
StartToneMessage::StartToneMessage() {
  ResetPayload(this);
  Direction = -1;
  LineInstance = -1;
}
// The delegated constructor must run first: it sets the marks, and the copy replaces just those
// that the message reaches. A payload that ends before Direction therefore leaves it at -1.
StartToneMessage::StartToneMessage(const uint8_t* received, size_t length) : StartToneMessage() {
  CopyReceived(this, received, length);
}
// Written with a named LankoDump instead of one chain because some fields are optional.
// CallReference has no mark of its own and is shown or left out together with LineInstance.
std::string StartToneMessage::Dump() const {
  LankoDump dump(kName, 16);
  dump.Hex0x("MsgId", MsgId).Named("Tone", ToneName(Tone), "  ", Tone);
  // Any negative direction is left out, whereas the line below leaves out just the value -1.
  if (Direction >= 0) dump.Signed("Direction", Direction);
  if (LineInstance != -1) dump.Signed("Line Instance", LineInstance).Signed("CallReference", CallReference);
  return dump.Done();
}

// CallReference gets no mark here: Dump() goes by LineInstance alone for both fields.
StopToneMessage::StopToneMessage() {
  ResetPayload(this);
  LineInstance = -1;
}
// As with the start tone, the defaults come first, so a message without line and call still reads
// as having none.
StopToneMessage::StopToneMessage(const uint8_t* received, size_t length) : StopToneMessage() {
  CopyReceived(this, received, length);
}
std::string StopToneMessage::Dump() const {
  LankoDump dump(kName, 16);
  dump.Hex0x("MsgId", MsgId);
  if (LineInstance != -1) dump.Signed("Line Instance", LineInstance).Signed("CallReference", CallReference);
  return dump.Done();
}

SetRingerMessage::SetRingerMessage() { ResetPayload(this); }
std::string SetRingerMessage::Dump() const {
  return LankoDump(kName, 16).Hex0x("MsgId", MsgId).Signed("RingType", RingType).Done();
}

SetLampMessage::SetLampMessage() { ResetPayload(this); }
// Stimulus and LampMode are given by name and by number, so a value that the name tables do not
// know can still be read from the trace.
std::string SetLampMessage::Dump() const {
  return LankoDump(kName, 19)
      .Hex0x("MsgId", MsgId)
      .Named("Stimulus", StimulusName(Stimulus), " ", Stimulus)
      .Unsigned("StimulusInstance", StimulusInstance)
      .Named("LampMode", LampModeName(LampMode), " ", LampMode)
      .Done();
}

SetSpeakerModeMessage::SetSpeakerModeMessage() { ResetPayload(this); }
std::string SetSpeakerModeMessage::Dump() const {
  return LankoDump(kName, 12)
      .Hex0x("MsgId", MsgId)
      .Named("SpeakerMode", SpeakerModeName(SpeakerMode), "  ", SpeakerMode)
      .Done();
}

StartMediaTransmission::StartMediaTransmission() { ResetPayload(this); }
// RemoteIpAddr goes through Ip(), unlike the multicast address further down, which is printed as a
// number. G723BitRate is printed whatever the payload type is, so it means little for other
// codecs.
std::string StartMediaTransmission::Dump() const {
  return LankoDump(kName, 30)
      .Hex0x("MsgId", MsgId)
      .Unsigned("ConferenceId", ConferenceId)
      .Unsigned("PassThruPartyId", PassThruPartyId)
      .Ip("RemoteIpAddr", RemoteIpAddr)
      .Unsigned("RemotePortNumber", RemotePortNumber)
      .Unsigned("MillisecondPacketSize", MillisecondPacketSize)
      .Named("PayloadType", MediaPayloadName(PayloadType), " *** ", PayloadType)
      .Unsigned("PrecedenceValue", PrecedenceValue)
      .Line("MediaSilenceSuppressionFlag", OnOff(MediaSilenceSuppressionFlag))
      .Unsigned("MaxFramesPerPacket", MaxFramesPerPacket)
      .Line("G723BitRate", BitRate(G723BitRate))
      .Done();
}

StopMediaTransmission::StopMediaTransmission() { ResetPayload(this); }
std::string StopMediaTransmission::Dump() const {
  return LankoDump(kName, 16)
      .Hex0x("MsgId", MsgId)
      .Unsigned("ConferenceId", ConferenceId)
      .Unsigned("PassThruPartyId", PassThruPartyId)
      .Done();
}

CallInfoMessage::CallInfoMessage() { ResetPayload(this); }
// Several labels start with a small letter although the fields do not, so a search in the trace
// must use the label. The security status appears by name alone, without its number, unlike
// CallType.
std::string CallInfoMessage::Dump() const {
  return LankoDump(kName, 28)
      .Hex0x("MsgId", MsgId)
      .Text("CallingPartyName", CallingPartyName)
      .Text("CallingParty", CallingParty)
      .Text("CalledPartyName", CalledPartyName)
      .Text("CalledParty", CalledParty)
      .Signed("Line Instance", LineInstance)
      .Signed("CallReference", CallReference)
      .Named("CallType", CallTypeName(CallType), "  ", CallType)
      .Text("OriginalCalledPartyName", OriginalCalledPartyName)
      .Text("OriginalCalledParty", OriginalCalledParty)
      .Text("lastRedirectingPartyName", LastRedirectingPartyName)
      .Text("lastRedirectingParty", LastRedirectingParty)
      .Signed("originalCdpnRedirectReason", OriginalCdpnRedirectReason)
      .Signed("lastRedirectingReason", LastRedirectingReason)
      .Text("cgpnVoiceMailbox", CgpnVoiceMailbox)
      .Text("cdpnVoiceMailbox", CdpnVoiceMailbox)
      .Text("originalCdpnVoiceMailbox", OriginalCdpnVoiceMailbox)
      .Text("lastRedirectingVoiceMailbox", LastRedirectingVoiceMailbox)
      .Signed("callInstance", CallInstance)
      .Line("callSecurityStatus", SecurityStatusName(CallSecurityStatus))
      .Hex0x("PartyPIRestrictionBits", PartyPIRestrictionBits)
      .Done();
}

ForwardStatMessage::ForwardStatMessage() { ResetPayload(this); }
// Column() is changed just before the last text, so it affects ForwardNoAnswerDirnum and none of
// the lines above it.
std::string ForwardStatMessage::Dump() const {
  return LankoDump(kName, 25)
      .Hex0x("MsgId", MsgId)
      .Signed("ActiveForward", ActiveForward)
      .Signed("LineInst", LineInst)
      .Signed("ForwardAllActive", ForwardAllActive)
      .Text("ForwardAllDirnum", ForwardAllDirnum)
      .Signed("ForwardBusyActive", ForwardBusyActive)
      .Text("ForwardBusyDirnum", ForwardBusyDirnum)
      .Signed("ForwardNoAnswerActive", ForwardNoAnswerActive)
      .Column(24)
      .Text("ForwardNoAnswerDirnum", ForwardNoAnswerDirnum)
      .Done();
}

SpeedDialStatMessage::SpeedDialStatMessage() { ResetPayload(this); }
std::string SpeedDialStatMessage::Dump() const {
  return LankoDump(kName, 23)
      .Hex0x("MsgId", MsgId)
      .Unsigned("SpeedDialNumber", SpeedDialNumber)
      .Text("SpeedDialDirNumber", SpeedDialDirNumber)
      .Text("SpeedDialDisplayName", SpeedDialDisplayName)
      .Done();
}

LineStatMessage::LineStatMessage() { ResetPayload(this); }
// The lines do not claim to follow the order of the fields in memory; DisplayOptions is printed in
// hexadecimal because its bits are easier to read that way.
std::string LineStatMessage::Dump() const {
  return LankoDump(kName, 16)
      .Hex0x("MsgId", MsgId)
      .Signed("LineNumber", LineNumber)
      .Text("Line Dir Number", LineDirNumber)
      .Text("Display Name", DisplayName)
      .Text("Text Label", TextLabel)
      .Hex("Display Options", DisplayOptions)
      .Done();
}

ConfigStatMessage::ConfigStatMessage() { ResetPayload(this); }
std::string ConfigStatMessage::Dump() const {
  return LankoDump(kName, 16)
      .Hex0x("MsgId", MsgId)
      .Text("DeviceName", DeviceName)
      .Signed("StationUserId", StationUserId)
      .Signed("StationInstance", StationInstance)
      .Text("UserName", UserName)
      .Text("ServerName", ServerName)
      .Signed("NnumberLines", NumberLines)
      .Signed("NumberSpeedDials", NumberSpeedDials)
      .Done();
}

DefineTimeDate::DefineTimeDate() { ResetPayload(this); }
// Joins date and time without leading zeros and without checking ranges: month 3, day 7, year 2024
// gives "3/7/2024", and 9:05:00 with 12 ms gives "9:5:0:12".
std::string DefineTimeDate::Dump() const {
  auto n = [](uint32_t v) { return std::to_string(v); };
  return LankoDump(kName, 16)
      .Hex0x("MsgId", MsgId)
      .Unsigned("DayOfWeek", DayOfWeek)
      .Line("mm/dd/yyyy", n(Month) + "/" + n(Day) + "/" + n(Year))
      .Line("hh:mm:ss:mm", n(Hour) + ":" + n(Minute) + ":" + n(Second) + ":" + n(Millisecond))
      .Unsigned("SystemTime", SystemTime)
      .Done();
}

ButtonTemplateMessage::ButtonTemplateMessage() { ResetPayload(this); }
// Goes through the whole Buttons array and not just ButtonCount entries, so what is printed
// depends on the entries themselves.
std::string ButtonTemplateMessage::Dump() const {
  LankoDump dump(kName, 16);
  dump.Hex0x("MsgId", MsgId)
      .Signed("ButtonOffset", ButtonOffset)
      .Signed("ButtonCount", ButtonCount)
      .Signed("TotalButtonCount", TotalButtonCount);
  for (const ButtonDefinitionEntry& b : Buttons) {
    // 0xFF marks an entry without a button. An entry holding 0 is not skipped and does appear in
    // the dump.
    if (b.buttonDefinition == 0xFF) continue;
    dump.Raw("\n")
        .Unsigned("instanceNumber", b.instanceNumber)
        .Line("ButtonDefinition",
              std::to_string(b.buttonDefinition) + "   " + ButtonDefinitionName(b.buttonDefinition));
  }
  return dump.Done();
}

// Tells whether this part of the template reaches the end of the whole. With a total of 56, offset
// 0 and count 42 is not complete, while offset 42 and count 14 is. A total of 0 counts as
// complete, so nobody waits for parts that will not come. It looks at this one message, so earlier
// parts must have been received by then. Adding in 64 bits keeps huge values from overflowing.
bool IsButtonTemplateComplete(const ButtonTemplateMessage& m) {
  return m.TotalButtonCount == 0 ||
         static_cast<int64_t>(m.ButtonOffset) + m.ButtonCount >= static_cast<int64_t>(m.TotalButtonCount);
}

VersionMessage::VersionMessage() { ResetPayload(this); }
std::string VersionMessage::Dump() const {
  return LankoDump(kName, 18).Hex0x("MsgId", MsgId).Text("RequiredVersion", RequiredVersion).Done();
}

RegisterRejectMessage::RegisterRejectMessage() { ResetPayload(this); }
std::string RegisterRejectMessage::Dump() const {
  return LankoDump(kName, 17).Hex0x("MsgId", MsgId).Text("DisplayMessage", DisplayMessage).Done();
}

ResetMessage::ResetMessage() { ResetPayload(this); }
std::string ResetMessage::Dump() const {
  return LankoDump(kName, 16)
      .Hex0x("MsgId", MsgId)
      .Named("ResetType", ResetTypeName(ResetType), " ", ResetType)
      .Done();
}

StartMulticastMediaReception::StartMulticastMediaReception() { ResetPayload(this); }
// MulticastIpAddr is one plain decimal number here and not a dotted address. CompressionType uses
// the same name table as PayloadType in the other media messages.
std::string StartMulticastMediaReception::Dump() const {
  return LankoDump(kName, 24)
      .Hex0x("MsgId", MsgId)
      .Unsigned("ConferenceID", ConferenceID)
      .Unsigned("PassThruPartyID", PassThruPartyID)
      .Unsigned("MulticastIpAddr", MulticastIpAddr)
      .Unsigned("MulticastPortNumber", MulticastPortNumber)
      .Unsigned("MillisecondPacketSize", MillisecondPacketSize)
      .Named("CompressionType", MediaPayloadName(CompressionType), " ", CompressionType)
      .Line("IsEchoCancellation", OnOff(IsEchoCancellation))
      .Line("G723BitRate", BitRate(G723BitRate))
      .Done();
}

StopMulticastMediaReception::StopMulticastMediaReception() { ResetPayload(this); }
std::string StopMulticastMediaReception::Dump() const {
  return LankoDump(kName, 16)
      .Hex0x("MsgId", MsgId)
      .Unsigned("ConferenceID", ConferenceID)
      .Unsigned("PassThruPartyID", PassThruPartyID)
      .Done();
}

OpenReceiveChannel::OpenReceiveChannel() { ResetPayload(this); }
std::string OpenReceiveChannel::Dump() const {
  return LankoDump(kName, 24)
      .Hex0x("MsgId", MsgId)
      .Unsigned("ConferenceId", ConferenceId)
      .Unsigned("PassThruPartyId", PassThruPartyId)
      .Unsigned("MillisecondPacketSize", MillisecondPacketSize)
      .Named("PayloadType", MediaPayloadName(PayloadType), " *** ", PayloadType)
      .Line("IsEchoCancellation", OnOff(IsEchoCancellation))
      .Line("G723BitRate", BitRate(G723BitRate))
      .Done();
}

CloseReceiveChannel::CloseReceiveChannel() { ResetPayload(this); }
std::string CloseReceiveChannel::Dump() const {
  return LankoDump(kName, 16)
      .Hex0x("MsgId", MsgId)
      .Unsigned("ConferenceId", ConferenceId)
      .Unsigned("PassThruPartyId", PassThruPartyId)
      .Done();
}

ConnectionStatisticsReq::ConnectionStatisticsReq() { ResetPayload(this); }
// StatsProcessing is put into words: 0 gives "clear statistic 0", and any other value says that
// the counters are kept, for example "don't clear statistic 1".
std::string ConnectionStatisticsReq::Dump() const {
  return LankoDump(kName, 18)
      .Hex0x("MsgId", MsgId)
      .Text("DirectoryNumber", DirectoryNumber)
      .Unsigned("CallReference", CallReference)
      .Line("StatsProcessing", (StatsProcessing == 0 ? "clear statistic " : "don't clear statistic ") +
                                   std::to_string(StatsProcessing))
      .Done();
}

SoftKeyTemplateResMessage::SoftKeyTemplateResMessage() { ResetPayload(this); }
// Prints the id and the three counters, which are 16 of the 656 bytes; the remaining content is
// left out of the trace.
std::string SoftKeyTemplateResMessage::Dump() const {
  return LankoDump(kName, 18)
      .Hex0x("MsgId", MsgId)
      .Unsigned("SoftKeyOffset", SoftKeyOffset)
      .Unsigned("SoftKeyCount", SoftKeyCount)
      .Unsigned("TotalSoftKeyCount", TotalSoftKeyCount)
      .Raw("\n")
      .Done();
}

SoftKeySetResMessage::SoftKeySetResMessage() { ResetPayload(this); }
// Lists the sets with the name of each key. The sets are numbered from 0 in the order of the
// array; SoftKeySetOffset is printed but not added to that number.
std::string SoftKeySetResMessage::Dump() const {
  LankoDump dump(kName, 21);
  dump.Hex0x("MsgId", MsgId)
      .Unsigned("SoftKeySetOffset", SoftKeySetOffset)
      .Unsigned("SoftKeySetCount", SoftKeySetCount)
      .Unsigned("TotalSoftKeySetCount", TotalSoftKeySetCount);
  // The total comes from the server and may exceed the array, so it is limited to kSets before it
  // is used as a loop bound. A total of 0 prints the counters alone.
  const uint32_t sets = std::min<uint32_t>(TotalSoftKeySetCount, kSets);
  for (uint32_t s = 0; s < sets; ++s) {
    // The std::string in the middle is needed: two plain literals cannot be joined with +.
    dump.Raw("\n\n  " + std::string("    SoftkeySet : ") + SetName(static_cast<int32_t>(s)) + "  " +
             std::to_string(s) + "\n");
    for (uint8_t index : Sets[s].TemplateIndex) {
      const std::string name = SoftKeyName(index);
      dump.Raw("          SoftkeySetTemplateIdx : " + name + "  " + std::to_string(index) +
               (name == "undefine" && index != 0 ? " ???" : "") + "\n");
    }
  }
  return dump.Done();
}

SelectSoftKeysMessage::SelectSoftKeysMessage() { ResetPayload(this); }
// SetName() guards the lookup, so an index outside 0 to 9 appears as "unknown" with its number
// beside it. SoftkeyMap is hexadecimal, which suits a bit mask.
std::string SelectSoftKeysMessage::Dump() const {
  return LankoDump(kName, 18)
      .Hex0x("MsgId", MsgId)
      .Unsigned("LineInstance", LineInstance)
      .Unsigned("CallReference", CallReference)
      .Named("SoftKeySetIndex", SetName(SoftKeySetIndex), "  ", SoftKeySetIndex)
      .Hex0x("SoftkeyMap", SoftkeyMap)
      .Done();
}

// 0xFFFFFFFF marks these three as not sent, since 0 may be a real value. A message that is
// accepted without them keeps the marks.
CallStateMessage::CallStateMessage() {
  ResetPayload(this);
  Privacy = PrecedenceLevel = PrecedenceDomain = 0xFFFFFFFFu;
}
std::string CallStateMessage::Dump() const {
  // States outside 1 to 13 do not reach the name table; 0 and 14 both read "Invalid", with the
  // number beside them.
  const char* name = CallState >= 1 && CallState <= 13 ? CallStateName(CallState) : "Invalid";
  LankoDump dump(kName, 16);
  dump.Hex0x("MsgId", MsgId)
      .Named("CallState", name, " ", CallState)
      .Unsigned("Line Instance", LineInstance)
      .Unsigned("CallReference", CallReference);
  // One field that was sent is enough to print all three; those still at their mark then read
  // 4294967295.
  if (Privacy != 0xFFFFFFFFu || PrecedenceLevel != 0xFFFFFFFFu || PrecedenceDomain != 0xFFFFFFFFu) {
    dump.Column(0)
        .Unsigned("Privacy ", Privacy)
        .Unsigned("PrecedenceLevel ", PrecedenceLevel)
        .Unsigned("PrecedenceDomain ", PrecedenceDomain);
  }
  return dump.Done();
}

DisplayPromptStatusMessage::DisplayPromptStatusMessage() { ResetPayload(this); }
std::string DisplayPromptStatusMessage::Dump() const {
  return LankoDump(kName, 16)
      .Hex0x("MsgId", MsgId)
      .Unsigned("Message Timeout", MessageTimeout)
      .Text("Display Message", DisplayMessage)
      .Unsigned("Line Instance", LineInstance)
      .Unsigned("CallReference", CallReference)
      .Done();
}

ClearPromptStatusMessage::ClearPromptStatusMessage() { ResetPayload(this); }
std::string ClearPromptStatusMessage::Dump() const {
  return LankoDump(kName, 16)
      .Hex0x("MsgId", MsgId)
      .Unsigned("Line Instance", LineInstance)
      .Unsigned("CallReference", CallReference)
      .Done();
}

DisplayNotifyMessage::DisplayNotifyMessage() { ResetPayload(this); }
std::string DisplayNotifyMessage::Dump() const {
  return LankoDump(kName, 15)
      .Hex0x("MsgId", MsgId)
      .Unsigned("MessageTimeout", MessageTimeout)
      .Text("DisplayMessage", DisplayMessage)
      .Done();
}

DialedNumberMessage::DialedNumberMessage() { ResetPayload(this); }
std::string DialedNumberMessage::Dump() const {
  return LankoDump(kName, 14)
      .Hex0x("MsgId", MsgId)
      .Text("CalledParty", CalledParty)
      .Signed("Line Instance", LineInstance)
      .Signed("CallReference", CallReference)
      .Done();
}

StationDisplayPriNotifyMessage::StationDisplayPriNotifyMessage() { ResetPayload(this); }
// The only timeout in these dumps that is given a unit: 10 is printed as "10 seconds".
std::string StationDisplayPriNotifyMessage::Dump() const {
  return LankoDump(kName, 13)
      .Hex0x("MsgId", MsgId)
      .Line("TimeOutValue", std::to_string(TimeOutValue) + " seconds")
      .Unsigned("Priority", Priority)
      .Text("Notify", Notify)
      .Done();
}

ClearPriNotifyMessage::ClearPriNotifyMessage() { ResetPayload(this); }
std::string ClearPriNotifyMessage::Dump() const {
  return LankoDump(kName, 9).Hex0x("MsgId", MsgId).Signed("Priority", Priority).Done();
}

// Version 1 is the default and is set after ResetPayload so that it survives the reset.
StationQPCPRegisterTokenAck::StationQPCPRegisterTokenAck() {
  ResetPayload(this);
  QpcpVersion = 1;
}
std::string StationQPCPRegisterTokenAck::Dump() const {
  return LankoDump(kName, 16).Hex0x("MsgId", MsgId).Unsigned("QpcpVersion", QpcpVersion).Done();
}

StationQPCPRegisterTokenReject::StationQPCPRegisterTokenReject() { ResetPayload(this); }
// WaitTime4NextReq is printed as it came, without a unit.
std::string StationQPCPRegisterTokenReject::Dump() const {
  return LankoDump(kName, 17).Hex0x("MsgId", MsgId).Unsigned("WaitTime4NextReq", WaitTime4NextReq).Done();
}
