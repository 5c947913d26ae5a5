// Every message of the protocol, from one table: its bytes on the wire, decoding back, its dump, and the refusal
// of a frame cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "phoneproto/LankoMessageFactory.h"
#include "phoneproto/LankoServerMessages.h"
#include "phoneproto/LankoStationMessages.h"

namespace {

// One change to the all-zero payload: bytes at an offset.
struct Patch {
  // Counted from the start of the message with the 4-byte id included, so the first field is at 4.
  size_t offset;
  std::vector<uint8_t> bytes;
};
// Splits the value with its lowest byte first, the order used on the wire: 6002 is 0x1772 and
// becomes 72 17 00 00.
Patch W32(size_t offset, uint32_t v) {
  return {offset, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}};
}
// Adds no terminator; the zeros already in the layout serve as one, provided the text is shorter
// than its field.
Patch WT(size_t offset, const std::string& text) { return {offset, std::vector<uint8_t>(text.begin(), text.end())}; }
// For fields that are not a 32-bit number, such as the four bytes of an IP address, which keep the
// order in which they are written.
Patch WB(size_t offset, std::vector<uint8_t> bytes) { return {offset, std::move(bytes)}; }

// One line of an expected dump: a label and value padded to the message's column, or a line as it is.
struct Row {
  std::string label, value;
  // When set, label holds the complete line with its indent and line break, and value is ignored.
  bool raw = false;
};
Row Raw(std::string text) { return {std::move(text), {}, true}; }

// Builds the text a message's ToString() is expected to return, so cases need not repeat the
// layout. The column is the width of the label including padding, not counting the indent of six.
// With column 16, "MsgId" gets 11 blanks before the equals sign. The closing brace has no line
// break after it.
std::string Dump(const std::string& name, size_t column, const std::vector<Row>& rows) {
  std::string text = "  " + name + " {\n";
  for (const Row& row : rows) {
    if (row.raw) {
      text += row.raw ? row.label : "";
      continue;
    }
    text += "      " + row.label;
    // The sizes are unsigned, so without this test a label longer than the column would turn the
    // difference into a huge count. Such a label gets no padding and is followed directly by the
    // equals sign.
    if (row.label.size() < column) text += std::string(column - row.label.size(), ' ');
    text += "= " + row.value + "\n";
  }
  return text + "  }";
}

// One row drives three tests. The layout is written by hand from offsets and fill uses the field
// names, so the two describe the same message independently and a field at the wrong place makes
// them differ.
struct MessageCase {
  std::string name;
  uint32_t id;
  // Size of the full layout in bytes, id included. For most rows it equals minimumSize; it is
  // larger where the last fields may be left off.
  size_t size;
  size_t minimumSize;  // shortest frame accepted
  // Applied to a message fresh from the factory, so fields that it does not touch keep the
  // defaults of their constructor.
  std::function<void(ILankoMsg&)> fill;
  // Starts from zeros, not from the defaults. A field whose default is not zero needs a patch here
  // even when fill leaves it alone.
  std::vector<Patch> layout;  // the id at offset 0 is added by the test
  // Compared twice, once after filling the message and once after decoding the layout, so both
  // ways must lead to the same text.
  std::string dump;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

// Turns a function on a payload struct into one on the general message type, so that rows for
// different messages fit into one table. The cast is unchecked: Payload must be the struct that
// the factory wraps for the id of the same row, or the write goes to the wrong type.
template <class Payload>
std::function<void(ILankoMsg&)> Set(std::function<void(Payload&)> body) {
  return [body](ILankoMsg& message) { body(static_cast<Wrapper<Payload>&>(message).payload()); };
}
// For rows whose expected bytes come from the constructor alone.
const std::function<void(ILankoMsg&)> kDefaults = [](ILankoMsg&) {};

// Builds the table anew on each call. A new message needs a row here, with a name that is unique
// in the table because it ends up in the test name, and the count checked at the end of the file
// goes up with it.
std::vector<MessageCase> Cases() {
  std::vector<MessageCase> cases;
  // Messages that carry their id alone.
  const std::pair<uint32_t, const char*> idOnly[] = {
      {0x0, "KeepAliveMessage"},       {0x6, "OffHookMessage"},           {0x7, "OnHookMessage"},
      {0xC, "ConfigStatReqMessage"},   {0xD, "TimeDateReqMessage"},       {0xE, "ButtonTemplateReqMessage"},
      {0xF, "VersionReqMessage"},      {0x27, "UnregisterMessage"},       {0x28, "SoftKeyTemplateReqMessage"},
      {0x9A, "ClearDisplay"},          {0x9B, "CapabilitiesReqMessage"},  {0x100, "KeepAliveAckMessage"},
      {0x115, "ClearNotifyMessage"},   {0x118, "UnregisterAckMessage"},   {0x11A, "RegisterTokenAck"},
  };
  for (const auto& [id, name] : idOnly) {
    // The largest id can be written in a few digits, so 16 characters are ample.
    char hex[16];
    // Dumps print ids in lower-case hex without leading zeros: 0x9A gives "0x9a" and 0 gives
    // "0x0".
    std::snprintf(hex, sizeof hex, "0x%x", id);
    // Full size and minimum are both 4, the id itself, and no patch is needed because the layout
    // test adds the id.
    cases.push_back({name, id, 4, 4, kDefaults, {}, Dump(name, 16, {{"MsgId", hex}})});
  }

  // Station to server.
  cases.push_back({"RegisterMessage", 0x1, 48, 48, Set<RegisterMessage>([](RegisterMessage& m) {
                     // The password field takes bytes 4 to 19. The station instance at 24 and the
                     // protocol version at 44 are not set here, yet the layout has 1 and
                     // 0x80000003 there, since the constructor supplies them. In the dump the five
                     // characters appear as five stars, and the version is printed in hex without
                     // a prefix.
                     StoreLankoText(m.Password, "abc12");
                     m.StationUserId = 2;
                     const uint8_t ip[] = {192, 168, 1, 20};
                     // The address is copied byte by byte, so 192 comes first on the wire whatever
                     // the host's byte order.
                     std::memcpy(m.IpAddress, ip, 4);
                     m.DeviceType = 7;
                     m.MaxStreams = 3;
                     m.ActiveStreams = 4;
                   }),
                   {WT(4, "abc12"), W32(20, 2), W32(24, 1), WB(28, {192, 168, 1, 20}), W32(32, 7), W32(36, 3),
                    W32(40, 4), W32(44, 0x80000003)},
                   Dump("RegisterMessage", 16,
                        {{"MsgId", "0x1"},
                         {"Password", "*****"},
                         {"StationUserId", "2"},
                         {"StationInstance", "1"},
                         {"IP Address", "192.168.1.20"},
                         {"DeviceType", "7"},
                         {"MaxStreams", "3"},
                         {"ActiveStreams", "4"},
                         {"ProtocolVer", "80000003"}})});
  // The field holds the port with its bytes already swapped. 0x8813 is stored as 13 88, which read
  // with the high byte first is 0x1388, or 5000. The dump does not swap it back and prints 34835.
  cases.push_back({"IpPortMessage", 0x2, 8, 8,
                   Set<IpPortMessage>([](IpPortMessage& m) { m.StationIpPort = 0x8813; /* port 5000, net order */ }),
                   {WB(4, {0x13, 0x88, 0, 0})},
                   Dump("IpPortMessage", 16, {{"MsgId", "0x2"}, {"StationIpPort", "34835"}})});
  cases.push_back({"KeypadButtonMessage", 0x3, 8, 8,
                   Set<KeypadButtonMessage>([](KeypadButtonMessage& m) { m.KeypadButton = 11; }), {W32(4, 11)},
                   Dump("KeypadButtonMessage", 13, {{"MsgId", "0x3"}, {"KeypadButton", "11"}})});
  // The number has a field of 24 bytes, which gives 28 with the id. The rest of the field stays
  // zero, as the layout expects.
  cases.push_back({"EnblocCallMessage", 0x4, 28, 28,
                   Set<EnblocCallMessage>([](EnblocCallMessage& m) { StoreLankoText(m.CalledParty, "5551234"); }),
                   {WT(4, "5551234")},
                   Dump("EnblocCallMessage", 12, {{"MsgId", "0x4"}, {"CalledParty", "5551234"}})});
  cases.push_back({"StimulusMessage", 0x5, 12, 12, Set<StimulusMessage>([](StimulusMessage& m) {
                     m.Stimulus = 9;
                     m.StimulusInstance = 2;
                   }),
                   {W32(4, 9), W32(8, 2)},
                   Dump("StimulusMessage", 19, {{"MsgId", "0x5"}, {"Stimulus", "9"}, {"StimulusInstance", "2"}})});
  // Here the dump prints the id as a bare 9, without the 0x that the other rows have.
  cases.push_back({"ForwardStatReqMessage", 0x9, 8, 8,
                   Set<ForwardStatReqMessage>([](ForwardStatReqMessage& m) { m.LineInst = 2; }), {W32(4, 2)},
                   Dump("ForwardStatReqMessage", 16, {{"MsgId", "9"}, {"LineInst", "2"}})});
  cases.push_back({"SpeedDialStatReqMessage", 0xA, 8, 8,
                   Set<SpeedDialStatReqMessage>([](SpeedDialStatReqMessage& m) { m.SpeedDialNumber = 4; }),
                   {W32(4, 4)},
                   Dump("SpeedDialStatReqMessage", 18, {{"MsgId", "0xa"}, {"SpeedDialNumber", "4"}})});
  // The line number is the only field, so the layout is the id and one word.
  cases.push_back({"LineStatReqMessage", 0xB, 8, 8,
                   Set<LineStatReqMessage>([](LineStatReqMessage& m) { m.LineNumber = 3; }), {W32(4, 3)},
                   Dump("LineStatReqMessage", 16, {{"MsgId", "0xb"}, {"LineNumber", "3"}})});
  cases.push_back({"CapabilitiesResMessage", 0x10, 120, 120,
                   Set<CapabilitiesResMessage>([](CapabilitiesResMessage& m) {
                     // The count decides how many entries are dumped. The array has seven, and the
                     // five unused ones stay zero in the layout.
                     m.CapCount = 2;
                     // An entry is 16 bytes: the codec, the frames per packet, and 8 bytes left at
                     // zero by the empty braces. The second entry therefore starts at 8 + 16 = 24.
                     // The dump numbers the entries from 1.
                     m.Caps[0] = {4, 40, {}};
                     m.Caps[1] = {12, 60, {}};
                   }),
                   {W32(4, 2), W32(8, 4), W32(12, 40), W32(24, 12), W32(28, 60)},
                   Dump("CapabilitiesResMessage", 16,
                        {{"MsgId", "0x10"},
                         {"CapCount", "2"},
                         Raw("      Payload            1 : G.711 u-law 64k 4\n"),
                         Raw("      MaxFramesPerPacket   : 40\n"),
                         Raw("      Payload            2 : G.729 Annex A 12\n"),
                         Raw("      MaxFramesPerPacket   : 60\n")})});
  cases.push_back({"AlarmMessage", 0x20, 96, 96, Set<AlarmMessage>([](AlarmMessage& m) {
                     // Severity 2 is dumped as its name followed by the number. Parm1 at offset 88
                     // is not set here: its default is 2048, dumped as 0x800.
                     m.AlarmSeverity = 2;
                     StoreLankoText(m.DisplayMsg, "25: Name=SEP1 Load=L1 Last=Initialized");
                     const uint8_t ip[] = {10, 0, 0, 5};
                     // Parm2 is treated as an IP address here, stored in the order of its bytes
                     // and dumped with dots.
                     std::memcpy(m.Parm2, ip, 4);
                   }),
                   {W32(4, 2), WT(8, "25: Name=SEP1 Load=L1 Last=Initialized"), W32(88, 2048), WB(92, {10, 0, 0, 5})},
                   Dump("AlarmMessage", 14,
                        {{"MsgId", "0x20"},
                         {"AlarmSeverity", "Informational 2"},
                         {"DisplayMsg", "25: Name=SEP1 Load=L1 Last=Initialized"},
                         {"Parm1", "0x800"},
                         {"Parm2", "10.0.0.5"}})});
  cases.push_back({"MulticastMediaReceptionAck", 0x21, 12, 12,
                   Set<MulticastMediaReceptionAck>([](MulticastMediaReceptionAck& m) {
                     // The dump turns status 1 into the word "Error" and does not add the number,
                     // unlike most of the named values in this table.
                     m.ReceptionStatus = 1;
                     m.PassThruPartyID = 77;
                   }),
                   {W32(4, 1), W32(8, 77)},
                   Dump("MulticastMediaReceptionAck", 16,
                        {{"MsgId", "0x21"}, {"ReceptionStatus", "Error"}, {"PassThruPartyID", "77"}})});
  cases.push_back({"OpenReceiveChannelAck", 0x22, 20, 20,
                   Set<OpenReceiveChannelAck>([](OpenReceiveChannelAck& m) {
                     // The status at offset 4 is left at 0, so the address is the first patch, at
                     // 8. The expected dump is written out in full because its first line uses a
                     // narrower column than the others, which one call of Dump() cannot give.
                     const uint8_t ip[] = {127, 0, 0, 1};
                     std::memcpy(m.IpAddr, ip, 4);
                     m.PortNumber = 6002;
                     m.PassThruPartyId = 9;
                   }),
                   {WB(8, {127, 0, 0, 1}), W32(12, 6002), W32(16, 9)},
                   "  OpenReceiveChannelAck {\n"
                   "      MsgId             = 0x22\n"
                   "      OpenRecvChanStatus   = 0\n"
                   "      IpAddr               = 127.0.0.1\n"
                   "      PortNumber           = 6002\n"
                   "      PassThruPartyId      = 9\n"
                   "  }"});
  cases.push_back({"ConnectionStatisticsRes", 0x23, 64, 64,
                   Set<ConnectionStatisticsRes>([](ConnectionStatisticsRes& m) {
                     // The number takes 24 bytes from offset 4, so the call reference follows at
                     // 28 and the counters run on from there in steps of 4.
                     StoreLankoText(m.DirectoryNumber, "5001");
                     m.CallReference = 10;
                     m.StatsProcessing = 1;
                     // The counters take the values 11 to 17 in the order of the layout, so two
                     // swapped fields would show in the bytes as well as in the dump.
                     m.SendPackets = 11;
                     m.SendOctets = 12;
                     m.RecvPackets = 13;
                     m.RecvOctets = 14;
                     m.LostPkts = 15;
                     m.Jitter = 16;
                     m.Latency = 17;
                   }),
                   {WT(4, "5001"), W32(28, 10), W32(32, 1), W32(36, 11), W32(40, 12), W32(44, 13), W32(48, 14),
                    W32(52, 15), W32(56, 16), W32(60, 17)},
                   Dump("ConnectionStatisticsRes", 18,
                        {{"MsgId", "0x23"},
                         {"DirectoryNumber", "5001"},
                         {"CallReference", "10"},
                         {"StatsProcessing", "1"},
                         {"SendPackets", "11"},
                         {"SendOctets", "12"},
                         {"RecvPackets", "13"},
                         {"RecvOctets", "14"},
                         {"LostPkts", "15"},
                         {"Jitter", "16"},
                         {"Latency", "17"}})});
  cases.push_back({"OffHookWithCgpnMessage", 0x24, 56, 56,
                   Set<OffHookWithCgpnMessage>([](OffHookWithCgpnMessage& m) {
                     // Two texts of 24 bytes follow each other, at 4 and at 28, which puts the
                     // line at 52.
                     StoreLankoText(m.CallingPartyNumber, "5002");
                     StoreLankoText(m.CgpnVoiceMailbox, "5999");
                     m.LineInstance = 1;
                   }),
                   {WT(4, "5002"), WT(28, "5999"), W32(52, 1)},
                   Dump("OffHookWithCgpnMessage", 19,
                        {{"MsgId", "0x24"},
                         {"CallingPartyNumber", "5002"},
                         {"CgpnVoiceMailbox", "5999"},
                         {"LineInstance", "1"}})});
  cases.push_back({"SoftKeyEventMessage", 0x26, 16, 16, Set<SoftKeyEventMessage>([](SoftKeyEventMessage& m) {
                     // The dump adds the name of the key: 4 is printed as "Trnsfer 4". The same
                     // numbers stand for the keys in the template and key set messages below.
                     m.SoftKeyEvent = 4;
                     m.LineInstance = 1;
                     m.CallReference = 33;
                   }),
                   {W32(4, 4), W32(8, 1), W32(12, 33)},
                   Dump("SoftKeyEventMessage", 14,
                        {{"MsgId", "0x26"},
                         {"SoftKeyEvent", "Trnsfer 4"},
                         {"LineInstance", "1"},
                         {"CallReference", "33"}})});
  // Only the name is set. The station instance 1 at 24 and the device type 72 at 32 come from the
  // constructor, while the user id and the address stay zero.
  cases.push_back({"RegisterTokenReqMessage", 0x29, 36, 36,
                   Set<RegisterTokenReqMessage>(
                       [](RegisterTokenReqMessage& m) { StoreLankoText(m.DeviceName, "SEP0011"); }),
                   {WT(4, "SEP0011"), W32(24, 1), W32(32, 72)},
                   Dump("RegisterTokenReqMessage", 16,
                        {{"MsgId", "0x29"},
                         {"DeviceName", "SEP0011"},
                         {"StationUserId", "0"},
                         {"StationInstance", "1"},
                         {"IP Address", "0.0.0.0"},
                         {"DeviceType", "72"}})});
  // Mode 2 means off, and the number is printed in brackets after the word.
  cases.push_back({"HeadsetStatusMessage", 0x2B, 8, 8,
                   Set<HeadsetStatusMessage>([](HeadsetStatusMessage& m) { m.HeadsetMode = 2; }), {W32(4, 2)},
                   Dump("HeadsetStatusMessage", 13, {{"MsgId", "0x2b"}, {"HeadssetMode", "off ( 2 )"}})});
  // One word after the id; the value is dumped as a plain decimal number.
  cases.push_back({"RegisterAvailableLinesMessage", 0x2D, 8, 8,
                   Set<RegisterAvailableLinesMessage>([](RegisterAvailableLinesMessage& m) { m.NumOfLines = 6; }),
                   {W32(4, 6)},
                   Dump("RegisterAvailableLinesMessage", 16, {{"MsgId", "0x2d"}, {"NumOfLines", "6"}})});
  cases.push_back({"StationFeatureStatReqMessage", 0x34, 8, 8,
                   Set<StationFeatureStatReqMessage>([](StationFeatureStatReqMessage& m) { m.FeatureIndex = 3; }),
                   {W32(4, 3)},
                   Dump("StationFeatureStatReqMessage", 16, {{"MsgId", "0x34"}, {"FeatureIndex", "3"}})});
  // Same start as RegisterTokenReqMessage with one more word at 36, the version, which makes 40
  // bytes. Both the version 1 and the device type 80000 are defaults of the constructor.
  cases.push_back({"StationQPCPRegisterTokenReq", 0x8000, 40, 40,
                   Set<StationQPCPRegisterTokenReq>(
                       [](StationQPCPRegisterTokenReq& m) { StoreLankoText(m.DeviceName, "desk"); }),
                   {WT(4, "desk"), W32(24, 1), W32(32, 80000), W32(36, 1)},
                   Dump("StationQPCPRegisterTokenReq", 16,
                        {{"MsgId", "0x8000"},
                         {"DeviceName", "desk"},
                         {"StationUserId", "0"},
                         {"StationInstance", "1"},
                         {"IP Address", "0.0.0.0"},
                         {"DeviceType", "80000"},
                         {"QpcpVersion", "1"}})});

  // Server to station.
  cases.push_back({"RegisterAckMessage", 0x81, 24, 24, Set<RegisterAckMessage>([](RegisterAckMessage& m) {
                     // The date template has 8 bytes from offset 8, so the second interval is at
                     // 16. The highest protocol version is checked as the single byte at 20, and
                     // the three bytes after it must be zero.
                     m.KeepAliveInterval = 30;
                     StoreLankoText(m.DateTemplate, "M/D/Y");
                     m.SecondKeepAliveInterval = 60;
                     m.highestProtocolVer = 11;
                   }),
                   {W32(4, 30), WT(8, "M/D/Y"), W32(16, 60), WB(20, {11})},
                   Dump("RegisterAckMessage", 22,
                        {{"MsgId", "0x81"},
                         {"KeepAliveInterval", "30"},
                         {"DateTemplate", "M/D/Y"},
                         {"2nd KeepAliveInterval", "60"},
                         {"highestProtocolVer", "11"}})});
  cases.push_back({"StartToneMessage", 0x82, 20, 8, Set<StartToneMessage>([](StartToneMessage& m) {
                     // The shortest frame accepted is 8 bytes, the id and the tone; the other
                     // three fields may be missing.
                     m.Tone = 33;
                     // Zero has to be set although it looks like a default: the constructor starts
                     // Direction at -1, to mark a field that did not arrive, while the layout
                     // holds 0.
                     m.Direction = 0;
                     m.LineInstance = 1;
                     m.CallReference = 5;
                   }),
                   {W32(4, 33), W32(8, 0), W32(12, 1), W32(16, 5)},
                   Dump("StartToneMessage", 16,
                        {{"MsgId", "0x82"},
                         {"Tone", "InsideDialTone  33"},
                         {"Direction", "0"},
                         {"Line Instance", "1"},
                         {"CallReference", "5"}})});
  cases.push_back({"StopToneMessage", 0x83, 12, 4, Set<StopToneMessage>([](StopToneMessage& m) {
                     // Both fields may be missing here, so the id alone, 4 bytes, is already a
                     // valid frame. With the full 12 bytes both are dumped.
                     m.LineInstance = 2;
                     m.CallReference = 6;
                   }),
                   {W32(4, 2), W32(8, 6)},
                   Dump("StopToneMessage", 16, {{"MsgId", "0x83"}, {"Line Instance", "2"}, {"CallReference", "6"}})});
  // The ring type is dumped as a number without a name.
  cases.push_back({"SetRingerMessage", 0x85, 8, 8, Set<SetRingerMessage>([](SetRingerMessage& m) { m.RingType = 2; }),
                   {W32(4, 2)}, Dump("SetRingerMessage", 16, {{"MsgId", "0x85"}, {"RingType", "2"}})});
  cases.push_back({"SetLampMessage", 0x86, 16, 16, Set<SetLampMessage>([](SetLampMessage& m) {
                     // Two of the three values have names in the dump, "VoiceMail 15" for the lamp
                     // and "On 2" for its mode. The instance between them is a plain number.
                     m.Stimulus = 15;
                     m.StimulusInstance = 1;
                     m.LampMode = 2;
                   }),
                   {W32(4, 15), W32(8, 1), W32(12, 2)},
                   Dump("SetLampMessage", 19,
                        {{"MsgId", "0x86"},
                         {"Stimulus", "VoiceMail 15"},
                         {"StimulusInstance", "1"},
                         {"LampMode", "On 2"}})});
  // The dump puts two blanks between "speaker on" and the number, and the comparison is exact.
  cases.push_back({"SetSpeakerModeMessage", 0x88, 8, 8,
                   Set<SetSpeakerModeMessage>([](SetSpeakerModeMessage& m) { m.SpeakerMode = 1; }), {W32(4, 1)},
                   Dump("SetSpeakerModeMessage", 12, {{"MsgId", "0x88"}, {"SpeakerMode", "speaker on  1"}})});
  cases.push_back({"StartMediaTransmission", 0x8A, 44, 44,
                   Set<StartMediaTransmission>([](StartMediaTransmission& m) {
                     // The words at 28 and 32, precedence and silence suppression, are not set and
                     // have no patch, so their default must be zero. The dump shows them as "0"
                     // and "off 0".
                     m.ConferenceId = 1;
                     m.PassThruPartyId = 2;
                     const uint8_t ip[] = {10, 1, 2, 3};
                     // The address is stored in the order of its bytes, as in the acknowledgement,
                     // whereas the port after it is an ordinary word with its lowest byte first.
                     std::memcpy(m.RemoteIpAddr, ip, 4);
                     m.RemotePortNumber = 20000;
                     m.MillisecondPacketSize = 20;
                     m.PayloadType = 4;
                     m.MaxFramesPerPacket = 1;
                     // The value is a code and not a rate: 1 is dumped as '5.3'.
                     m.G723BitRate = 1;
                   }),
                   {W32(4, 1), W32(8, 2), WB(12, {10, 1, 2, 3}), W32(16, 20000), W32(20, 20), W32(24, 4),
                    W32(36, 1), W32(40, 1)},
                   Dump("StartMediaTransmission", 30,
                        {{"MsgId", "0x8a"},
                         {"ConferenceId", "1"},
                         {"PassThruPartyId", "2"},
                         {"RemoteIpAddr", "10.1.2.3"},
                         {"RemotePortNumber", "20000"},
                         {"MillisecondPacketSize", "20"},
                         {"PayloadType", "G.711 u-law 64k *** 4"},
                         {"PrecedenceValue", "0"},
                         {"MediaSilenceSuppressionFlag", "off 0"},
                         {"MaxFramesPerPacket", "1"},
                         {"G723BitRate", "'5.3' 1"}})});
  cases.push_back({"StopMediaTransmission", 0x8B, 12, 12, Set<StopMediaTransmission>([](StopMediaTransmission& m) {
                     // The same two ids as in the message that starts the stream, at the same
                     // offsets 4 and 8.
                     m.ConferenceId = 1;
                     m.PassThruPartyId = 2;
                   }),
                   {W32(4, 1), W32(8, 2)},
                   Dump("StopMediaTransmission", 16,
                        {{"MsgId", "0x8b"}, {"ConferenceId", "1"}, {"PassThruPartyId", "2"}})});
  cases.push_back({"CallInfoMessage", 0x8F, 388, 388, Set<CallInfoMessage>([](CallInfoMessage& m) {
                     // Names take 40 bytes and numbers 24, which gives the offsets: 4 + 40 = 44, +
                     // 24 = 68, + 40 = 108, + 24 = 132. Three words follow, and the next name
                     // starts at 144.
                     StoreLankoText(m.CallingPartyName, "Alice");
                     StoreLankoText(m.CallingParty, "5001");
                     StoreLankoText(m.CalledPartyName, "Bob");
                     StoreLankoText(m.CalledParty, "5002");
                     m.LineInstance = 1;
                     m.CallReference = 77;
                     m.CallType = 1;
                     StoreLankoText(m.OriginalCalledPartyName, "Carol");
                     StoreLankoText(m.OriginalCalledParty, "5003");
                     StoreLankoText(m.LastRedirectingPartyName, "Dave");
                     StoreLankoText(m.LastRedirectingParty, "5004");
                     // The two reasons stand between the texts at 272 and 276, and the four
                     // mailboxes of 24 bytes follow from 280 to 375.
                     m.OriginalCdpnRedirectReason = 2;
                     m.LastRedirectingReason = 3;
                     StoreLankoText(m.CgpnVoiceMailbox, "6001");
                     StoreLankoText(m.CdpnVoiceMailbox, "6002");
                     StoreLankoText(m.OriginalCdpnVoiceMailbox, "6003");
                     StoreLankoText(m.LastRedirectingVoiceMailbox, "6004");
                     m.CallInstance = 1;
                     // Value 2 is dumped as "Authenticated" without its number, while the call
                     // type 1 is printed with both its name and its number.
                     m.CallSecurityStatus = 2;
                     m.PartyPIRestrictionBits = 0x1f;
                   }),
                   {WT(4, "Alice"), WT(44, "5001"), WT(68, "Bob"), WT(108, "5002"), W32(132, 1), W32(136, 77),
                    W32(140, 1), WT(144, "Carol"), WT(184, "5003"), WT(208, "Dave"), WT(248, "5004"), W32(272, 2),
                    W32(276, 3), WT(280, "6001"), WT(304, "6002"), WT(328, "6003"), WT(352, "6004"), W32(376, 1),
                    W32(380, 2), W32(384, 0x1f)},
                   Dump("CallInfoMessage", 28,
                        {{"MsgId", "0x8f"},
                         {"CallingPartyName", "Alice"},
                         {"CallingParty", "5001"},
                         {"CalledPartyName", "Bob"},
                         {"CalledParty", "5002"},
                         {"Line Instance", "1"},
                         {"CallReference", "77"},
                         {"CallType", "INBOUND  1"},
                         {"OriginalCalledPartyName", "Carol"},
                         {"OriginalCalledParty", "5003"},
                         {"lastRedirectingPartyName", "Dave"},
                         {"lastRedirectingParty", "5004"},
                         {"originalCdpnRedirectReason", "2"},
                         {"lastRedirectingReason", "3"},
                         {"cgpnVoiceMailbox", "6001"},
                         {"cdpnVoiceMailbox", "6002"},
                         {"originalCdpnVoiceMailbox", "6003"},
                         {"lastRedirectingVoiceMailbox", "6004"},
                         {"callInstance", "1"},
                         {"callSecurityStatus", "Authenticated"},
                         {"PartyPIRestrictionBits", "0x1f"}})});
  cases.push_back({"ForwardStatMessage", 0x90, 96, 96, Set<ForwardStatMessage>([](ForwardStatMessage& m) {
                     // After the first two words come three groups of 28 bytes, a flag and a
                     // number of 24 bytes: all calls at 12, busy at 40, no answer at 68.
                     m.ActiveForward = 1;
                     m.LineInst = 1;
                     m.ForwardAllActive = 1;
                     StoreLankoText(m.ForwardAllDirnum, "5009");
                     // The busy group is skipped on purpose, so its flag is dumped as 0 and its
                     // number as an empty value. The last line of the dump is given raw because it
                     // has a narrower column than the rest.
                     m.ForwardNoAnswerActive = 1;
                     StoreLankoText(m.ForwardNoAnswerDirnum, "5010");
                   }),
                   {W32(4, 1), W32(8, 1), W32(12, 1), WT(16, "5009"), W32(68, 1), WT(72, "5010")},
                   Dump("ForwardStatMessage", 25,
                        {{"MsgId", "0x90"},
                         {"ActiveForward", "1"},
                         {"LineInst", "1"},
                         {"ForwardAllActive", "1"},
                         {"ForwardAllDirnum", "5009"},
                         {"ForwardBusyActive", "0"},
                         {"ForwardBusyDirnum", ""},
                         {"ForwardNoAnswerActive", "1"},
                         Raw("      ForwardNoAnswerDirnum   = 5010\n")})});
  cases.push_back({"SpeedDialStatMessage", 0x91, 72, 72, Set<SpeedDialStatMessage>([](SpeedDialStatMessage& m) {
                     // One word and two texts of 24 and 40 bytes: 4 + 4 + 24 + 40 gives the 72
                     // bytes.
                     m.SpeedDialNumber = 1;
                     StoreLankoText(m.SpeedDialDirNumber, "5020");
                     StoreLankoText(m.SpeedDialDisplayName, "Reception");
                   }),
                   {W32(4, 1), WT(8, "5020"), WT(32, "Reception")},
                   Dump("SpeedDialStatMessage", 23,
                        {{"MsgId", "0x91"},
                         {"SpeedDialNumber", "1"},
                         {"SpeedDialDirNumber", "5020"},
                         {"SpeedDialDisplayName", "Reception"}})});
  cases.push_back({"LineStatMessage", 0x92, 116, 116, Set<LineStatMessage>([](LineStatMessage& m) {
                     // The texts start at 8, 32 and 72 with widths of 24, 40 and 40, so the
                     // options end the message at 112.
                     m.LineNumber = 1;
                     StoreLankoText(m.LineDirNumber, "5001");
                     StoreLankoText(m.DisplayName, "Alice");
                     StoreLankoText(m.TextLabel, "Line 1");
                     // Dumped in hex without a prefix, as "1f". The variable-length form of this
                     // message prints the same field in decimal.
                     m.DisplayOptions = 0x1f;
                   }),
                   {W32(4, 1), WT(8, "5001"), WT(32, "Alice"), WT(72, "Line 1"), W32(112, 0x1f)},
                   Dump("LineStatMessage", 16,
                        {{"MsgId", "0x92"},
                         {"LineNumber", "1"},
                         {"Line Dir Number", "5001"},
                         {"Display Name", "Alice"},
                         {"Text Label", "Line 1"},
                         {"Display Options", "1f"}})});
  cases.push_back({"ConfigStatMessage", 0x93, 116, 116, Set<ConfigStatMessage>([](ConfigStatMessage& m) {
                     // The user id at 20 stays zero. User and server names take 40 bytes each, at
                     // 28 and 68.
                     StoreLankoText(m.DeviceName, "SEP0011");
                     m.StationInstance = 1;
                     StoreLankoText(m.UserName, "alice");
                     StoreLankoText(m.ServerName, "cm1");
                     m.NumberLines = 2;
                     // The label of this field in the dump is 16 characters long and fills the
                     // column, so no blank stands before its equals sign.
                     m.NumberSpeedDials = 3;
                   }),
                   {WT(4, "SEP0011"), W32(24, 1), WT(28, "alice"), WT(68, "cm1"), W32(108, 2), W32(112, 3)},
                   Dump("ConfigStatMessage", 16,
                        {{"MsgId", "0x93"},
                         {"DeviceName", "SEP0011"},
                         {"StationUserId", "0"},
                         {"StationInstance", "1"},
                         {"UserName", "alice"},
                         {"ServerName", "cm1"},
                         {"NnumberLines", "2"},
                         Raw("      NumberSpeedDials= 3\n")})});
  cases.push_back({"DefineTimeDate", 0x94, 40, 40, Set<DefineTimeDate>([](DefineTimeDate& m) {
                     // The dump does not follow the wire order. The day of the week comes first,
                     // then month, day and year from offsets 8, 16 and 4 are joined into one line.
                     m.Year = 2026;
                     m.Month = 12;
                     m.DayOfWeek = 3;
                     m.Day = 16;
                     m.Hour = 21;
                     // Minute 5 and second 9 are dumped without leading zeros, so the time reads
                     // "21:5:9:250" with the milliseconds last.
                     m.Minute = 5;
                     m.Second = 9;
                     m.Millisecond = 250;
                     m.SystemTime = 1800000000;
                   }),
                   {W32(4, 2026), W32(8, 12), W32(12, 3), W32(16, 16), W32(20, 21), W32(24, 5), W32(28, 9),
                    W32(32, 250), W32(36, 1800000000)},
                   Dump("DefineTimeDate", 16,
                        {{"MsgId", "0x94"},
                         {"DayOfWeek", "3"},
                         {"mm/dd/yyyy", "12/16/2026"},
                         {"hh:mm:ss:mm", "21:5:9:250"},
                         {"SystemTime", "1800000000"}})});
  {
    // A button is two bytes, the instance first and the definition second: 1, 9 is instance 1 of a
    // line button.
    std::vector<uint8_t> buttons = {1, 9, 1, 2};
    // Keeps the four bytes above and fills up to 84 with 0xFF, which marks unused places. That is
    // 42 buttons, and 16 + 84 gives the 100 bytes of the message.
    buttons.resize(84, 0xFF);
    cases.push_back({"ButtonTemplateMessage", 0x97, 100, 100,
                     Set<ButtonTemplateMessage>([](ButtonTemplateMessage& m) {
                       // Must come before the two buttons are set, as it overwrites the whole
                       // array.
                       std::memset(m.Buttons, 0xFF, sizeof m.Buttons);
                       // The dump follows this count and prints two buttons; the places filled
                       // with 0xFF are not listed.
                       m.ButtonCount = 2;
                       m.TotalButtonCount = 2;
                       m.Buttons[0] = {1, 9};
                       m.Buttons[1] = {1, 2};
                     }),
                     {W32(8, 2), W32(12, 2), WB(16, buttons)},
                     Dump("ButtonTemplateMessage", 16,
                          {{"MsgId", "0x97"},
                           {"ButtonOffset", "0"},
                           {"ButtonCount", "2"},
                           Raw("      TotalButtonCount= 2\n"),
                           Raw("\n"),
                           {"instanceNumber", "1"},
                           Raw("      ButtonDefinition= 9   Line\n"),
                           Raw("\n"),
                           {"instanceNumber", "1"},
                           Raw("      ButtonDefinition= 2   SpeedDial\n")})});
  }
  // The version text has a field of 16 bytes, and the one used here leaves room for its
  // terminator.
  cases.push_back({"VersionMessage", 0x98, 20, 20,
                   Set<VersionMessage>([](VersionMessage& m) { StoreLankoText(m.RequiredVersion, "P00308000500"); }),
                   {WT(4, "P00308000500")},
                   Dump("VersionMessage", 18, {{"MsgId", "0x98"}, {"RequiredVersion", "P00308000500"}})});
  // The reason for the refusal is plain text, passed on to the dump as it arrived.
  cases.push_back({"RegisterRejectMessage", 0x9D, 40, 40,
                   Set<RegisterRejectMessage>(
                       [](RegisterRejectMessage& m) { StoreLankoText(m.DisplayMessage, "No such device"); }),
                   {WT(4, "No such device")},
                   Dump("RegisterRejectMessage", 17, {{"MsgId", "0x9d"}, {"DisplayMessage", "No such device"}})});
  // The dump names the type and adds its number, so 2 becomes "Device Restart 2".
  cases.push_back({"ResetMessage", 0x9F, 8, 8, Set<ResetMessage>([](ResetMessage& m) { m.ResetType = 2; }),
                   {W32(4, 2)}, Dump("ResetMessage", 16, {{"MsgId", "0x9f"}, {"ResetType", "Device Restart 2"}})});
  cases.push_back({"StartMulticastMediaReception", 0x101, 36, 36,
                   Set<StartMulticastMediaReception>([](StartMulticastMediaReception& m) {
                     m.ConferenceID = 1;
                     m.PassThruPartyID = 2;
                     // Here the address is one 32-bit number and not four bytes, so it goes out
                     // with its lowest byte first, 01 00 00 E0, and is dumped in decimal as
                     // 3758096385.
                     m.MulticastIpAddr = 0xE0000001;
                     m.MulticastPortNumber = 20480;
                     m.MillisecondPacketSize = 30;
                     m.CompressionType = 2;
                     m.IsEchoCancellation = 1;
                     // Rate code 2 is dumped as '6.4', and the row for OpenReceiveChannel shows
                     // the same text for code 0.
                     m.G723BitRate = 2;
                   }),
                   {W32(4, 1), W32(8, 2), W32(12, 0xE0000001), W32(16, 20480), W32(20, 30), W32(24, 2), W32(28, 1),
                    W32(32, 2)},
                   Dump("StartMulticastMediaReception", 24,
                        {{"MsgId", "0x101"},
                         {"ConferenceID", "1"},
                         {"PassThruPartyID", "2"},
                         {"MulticastIpAddr", "3758096385"},
                         {"MulticastPortNumber", "20480"},
                         {"MillisecondPacketSize", "30"},
                         {"CompressionType", "G.711 A-law 64k 2"},
                         {"IsEchoCancellation", "on 1"},
                         {"G723BitRate", "'6.4' 2"}})});
  cases.push_back({"StopMulticastMediaReception", 0x103, 12, 12,
                   Set<StopMulticastMediaReception>([](StopMulticastMediaReception& m) {
                     // Refers to the stream by the same two ids that the start message carried.
                     m.ConferenceID = 1;
                     m.PassThruPartyID = 2;
                   }),
                   {W32(4, 1), W32(8, 2)},
                   Dump("StopMulticastMediaReception", 16,
                        {{"MsgId", "0x103"}, {"ConferenceID", "1"}, {"PassThruPartyID", "2"}})});
  cases.push_back({"OpenReceiveChannel", 0x105, 28, 28, Set<OpenReceiveChannel>([](OpenReceiveChannel& m) {
                     // The echo and bit rate words at 20 and 24 are not set. Their zeros are
                     // dumped as "off 0" and "'6.4' 0".
                     m.ConferenceId = 5;
                     m.PassThruPartyId = 6;
                     m.MillisecondPacketSize = 20;
                     // Codec 12 is dumped with three stars between its name and its number; the
                     // capability and multicast messages print codecs without them.
                     m.PayloadType = 12;
                   }),
                   {W32(4, 5), W32(8, 6), W32(12, 20), W32(16, 12)},
                   Dump("OpenReceiveChannel", 24,
                        {{"MsgId", "0x105"},
                         {"ConferenceId", "5"},
                         {"PassThruPartyId", "6"},
                         {"MillisecondPacketSize", "20"},
                         {"PayloadType", "G.729 Annex A *** 12"},
                         {"IsEchoCancellation", "off 0"},
                         {"G723BitRate", "'6.4' 0"}})});
  cases.push_back({"CloseReceiveChannel", 0x106, 12, 12, Set<CloseReceiveChannel>([](CloseReceiveChannel& m) {
                     // Distinct values in the two ids make a swap visible.
                     m.ConferenceId = 5;
                     m.PassThruPartyId = 6;
                   }),
                   {W32(4, 5), W32(8, 6)},
                   Dump("CloseReceiveChannel", 16, {{"MsgId", "0x106"}, {"ConferenceId", "5"}, {"PassThruPartyId", "6"}})});
  cases.push_back({"ConnectionStatisticsReq", 0x107, 36, 36,
                   Set<ConnectionStatisticsReq>([](ConnectionStatisticsReq& m) {
                     // The number field is 24 bytes wide, so the call reference is at 28. The last
                     // word stays 0, which the dump explains as "clear statistic".
                     StoreLankoText(m.DirectoryNumber, "5001");
                     m.CallReference = 9;
                   }),
                   {WT(4, "5001"), W32(28, 9)},
                   Dump("ConnectionStatisticsReq", 18,
                        {{"MsgId", "0x107"},
                         {"DirectoryNumber", "5001"},
                         {"CallReference", "9"},
                         {"StatsProcessing", "clear statistic 0"}})});
  cases.push_back({"SoftKeyTemplateResMessage", 0x108, 656, 656,
                   Set<SoftKeyTemplateResMessage>([](SoftKeyTemplateResMessage& m) {
                     // The offset at 4 stays zero; the count at 8 and the total at 12 are both 2,
                     // so the template arrives in one piece.
                     m.SoftKeyCount = 2;
                     m.TotalSoftKeyCount = 2;
                     // A key is 20 bytes, a label of 16 and its event number. Key 0 is at 16 with
                     // its event at 32, key 1 at 36 with its event at 52. The 656 bytes hold 32
                     // keys: 16 + 32 * 20. The keys do not appear in the dump, which ends with a
                     // blank line after the counts.
                     StoreLankoText(m.Keys[0].Label, "Redial");
                     m.Keys[0].Event = 1;
                     StoreLankoText(m.Keys[1].Label, "NewCall");
                     m.Keys[1].Event = 2;
                   }),
                   {W32(8, 2), W32(12, 2), WT(16, "Redial"), W32(32, 1), WT(36, "NewCall"), W32(52, 2)},
                   Dump("SoftKeyTemplateResMessage", 18,
                        {{"MsgId", "0x108"},
                         {"SoftKeyOffset", "0"},
                         {"SoftKeyCount", "2"},
                         {"TotalSoftKeyCount", "2"},
                         Raw("\n")})});
  {
    // The rows are collected first because the dump prints all 16 places of a set, the unused ones
    // too. A number above the known keys, such as 40, is marked with question marks, while 0 is
    // shown as undefined without them.
    std::vector<Row> rows = {{"MsgId", "0x109"},
                             {"SoftKeySetOffset", "0"},
                             {"SoftKeySetCount", "2"},
                             {"TotalSoftKeySetCount", "2"},
                             Raw("\n\n      SoftkeySet : OnHook  0\n"),
                             Raw("          SoftkeySetTemplateIdx : Redial  1\n"),
                             Raw("          SoftkeySetTemplateIdx : NewCall  2\n"),
                             Raw("          SoftkeySetTemplateIdx : undefine  40 ???\n")};
    // Places 0 to 2 were listed above, so the loop adds the remaining 13.
    for (int i = 3; i < 16; ++i) rows.push_back(Raw("          SoftkeySetTemplateIdx : undefine  0\n"));
    rows.push_back(Raw("\n\n      SoftkeySet : Connected  1\n"));
    rows.push_back(Raw("          SoftkeySetTemplateIdx : EndCall  9\n"));
    // Just the first place of the second set is used, which leaves 15.
    for (int i = 1; i < 16; ++i) rows.push_back(Raw("          SoftkeySetTemplateIdx : undefine  0\n"));
    cases.push_back({"SoftKeySetResMessage", 0x109, 784, 784, Set<SoftKeySetResMessage>([](SoftKeySetResMessage& m) {
                       // Two of the 16 sets are announced, and the dump stops after two.
                       m.SoftKeySetCount = 2;
                       m.TotalSoftKeySetCount = 2;
                       m.Sets[0].TemplateIndex[0] = 1;
                       m.Sets[0].TemplateIndex[1] = 2;
                       m.Sets[0].TemplateIndex[2] = 40;
                       // A set is 48 bytes: 16 key numbers of one byte, then 16 values of two
                       // bytes. The first set starts at 16, its values at 32, where 0x1234 appears
                       // as 34 12, and the second set at 64. These values are not part of the
                       // dump.
                       m.Sets[0].InfoIndex[0] = 0x1234;
                       m.Sets[1].TemplateIndex[0] = 9;
                     }),
                     {W32(8, 2), W32(12, 2), WB(16, {1, 2, 40}), WB(32, {0x34, 0x12}), WB(64, {9})},
                     Dump("SoftKeySetResMessage", 21, rows)});
  }
  cases.push_back({"SelectSoftKeysMessage", 0x110, 20, 20, Set<SelectSoftKeysMessage>([](SelectSoftKeysMessage& m) {
                     m.LineInstance = 1;
                     m.CallReference = 2;
                     // Index 3 selects one of the key sets and is dumped with its name, "RingIn",
                     // and two blanks before the number.
                     m.SoftKeySetIndex = 3;
                     // The map is dumped in hex with a prefix. All of its low 16 bits are set
                     // here, one for each place of a key set.
                     m.SoftkeyMap = 0xffff;
                   }),
                   {W32(4, 1), W32(8, 2), W32(12, 3), W32(16, 0xffff)},
                   Dump("SelectSoftKeysMessage", 18,
                        {{"MsgId", "0x110"},
                         {"LineInstance", "1"},
                         {"CallReference", "2"},
                         {"SoftKeySetIndex", "RingIn  3"},
                         {"SoftkeyMap", "0xffff"}})});
  cases.push_back({"CallStateMessage", 0x111, 28, 16, Set<CallStateMessage>([](CallStateMessage& m) {
                     // The shortest frame accepted is 16 bytes: id, state, line and call
                     // reference. The three fields from offset 16 on may be missing.
                     m.CallState = 10;
                     m.LineInstance = 1;
                     m.CallReference = 99;
                     // Has to be set to 0, because the constructor leaves 0xFFFFFFFF here to mark
                     // a value that did not arrive. The layout has no patch at 16 and so expects
                     // zero.
                     m.Privacy = 0;
                     // Once they have arrived, the last three fields are dumped with a single
                     // blank and no padding, hence the raw rows.
                     m.PrecedenceLevel = 4;
                     m.PrecedenceDomain = 0;
                   }),
                   {W32(4, 10), W32(8, 1), W32(12, 99), W32(20, 4)},
                   Dump("CallStateMessage", 16,
                        {{"MsgId", "0x111"},
                         {"CallState", "CallTransfer  10"},
                         {"Line Instance", "1"},
                         {"CallReference", "99"},
                         Raw("      Privacy = 0\n"),
                         Raw("      PrecedenceLevel = 4\n"),
                         Raw("      PrecedenceDomain = 0\n")})});
  cases.push_back({"DisplayPromptStatusMessage", 0x112, 48, 48,
                   Set<DisplayPromptStatusMessage>([](DisplayPromptStatusMessage& m) {
                     // The text takes 32 bytes from offset 8, which puts the line at 40 and the
                     // call reference at 44.
                     m.MessageTimeout = 10;
                     StoreLankoText(m.DisplayMessage, "Hello");
                     m.LineInstance = 1;
                     m.CallReference = 2;
                   }),
                   {W32(4, 10), WT(8, "Hello"), W32(40, 1), W32(44, 2)},
                   Dump("DisplayPromptStatusMessage", 16,
                        {{"MsgId", "0x112"},
                         {"Message Timeout", "10"},
                         {"Display Message", "Hello"},
                         {"Line Instance", "1"},
                         {"CallReference", "2"}})});
  cases.push_back({"ClearPromptStatusMessage", 0x113, 12, 12,
                   Set<ClearPromptStatusMessage>([](ClearPromptStatusMessage& m) {
                     // Carries the line and call that the prompt was shown for, at 4 and 8,
                     // without any text.
                     m.LineInstance = 1;
                     m.CallReference = 2;
                   }),
                   {W32(4, 1), W32(8, 2)},
                   Dump("ClearPromptStatusMessage", 16,
                        {{"MsgId", "0x113"}, {"Line Instance", "1"}, {"CallReference", "2"}})});
  cases.push_back({"DisplayNotifyMessage", 0x114, 40, 40, Set<DisplayNotifyMessage>([](DisplayNotifyMessage& m) {
                     // The same start as the prompt message, a time and a text of 32 bytes, but
                     // nothing after it, so it ends at 40.
                     m.MessageTimeout = 5;
                     StoreLankoText(m.DisplayMessage, "Notice");
                   }),
                   {W32(4, 5), WT(8, "Notice")},
                   Dump("DisplayNotifyMessage", 15,
                        {{"MsgId", "0x114"}, {"MessageTimeout", "5"}, {"DisplayMessage", "Notice"}})});
  cases.push_back({"DialedNumberMessage", 0x11D, 36, 36, Set<DialedNumberMessage>([](DialedNumberMessage& m) {
                     // The dialled number fills 24 bytes from offset 4, so the line follows at 28
                     // and the call reference at 32.
                     StoreLankoText(m.CalledParty, "5003");
                     m.LineInstance = 1;
                     m.CallReference = 4;
                   }),
                   {WT(4, "5003"), W32(28, 1), W32(32, 4)},
                   Dump("DialedNumberMessage", 14,
                        {{"MsgId", "0x11d"}, {"CalledParty", "5003"}, {"Line Instance", "1"}, {"CallReference", "4"}})});
  cases.push_back({"StationDisplayPriNotifyMessage", 0x120, 44, 44,
                   Set<StationDisplayPriNotifyMessage>([](StationDisplayPriNotifyMessage& m) {
                     // The dump adds the unit, "10 seconds", which the other messages with a
                     // timeout do not.
                     m.TimeOutValue = 10;
                     m.Priority = 1;
                     StoreLankoText(m.Notify, "Urgent");
                   }),
                   {W32(4, 10), W32(8, 1), WT(12, "Urgent")},
                   Dump("StationDisplayPriNotifyMessage", 13,
                        {{"MsgId", "0x120"}, {"TimeOutValue", "10 seconds"}, {"Priority", "1"}, {"Notify", "Urgent"}})});
  // Takes back a notice by its priority, the one value it carries.
  cases.push_back({"ClearPriNotifyMessage", 0x121, 8, 8,
                   Set<ClearPriNotifyMessage>([](ClearPriNotifyMessage& m) { m.Priority = 1; }), {W32(4, 1)},
                   Dump("ClearPriNotifyMessage", 9, {{"MsgId", "0x121"}, {"Priority", "1"}})});
  // Nothing is filled in, yet the layout expects 1 at offset 4: the version is a default of the
  // constructor.
  cases.push_back({"StationQPCPRegisterTokenAck", 0x8100, 8, 8, kDefaults, {W32(4, 1)},
                   Dump("StationQPCPRegisterTokenAck", 16, {{"MsgId", "0x8100"}, {"QpcpVersion", "1"}})});
  // The waiting time is dumped as a bare number without a unit.
  cases.push_back({"StationQPCPRegisterTokenReject", 0x8101, 8, 8,
                   Set<StationQPCPRegisterTokenReject>(
                       [](StationQPCPRegisterTokenReject& m) { m.WaitTime4NextReq = 30; }),
                   {W32(4, 30)},
                   Dump("StationQPCPRegisterTokenReject", 17, {{"MsgId", "0x8101"}, {"WaitTime4NextReq", "30"}})});
  return cases;
}

// Runs the tests below once for each row of the table and builds the expected frame they share.
class EveryMessage : public ::testing::TestWithParam<MessageCase> {
 protected:
  // Starts with zeros in the full size, writes the id at offset 0 and then the patches in order,
  // so a later patch wins where two overlap. Bytes without a patch stay zero and are compared too,
  // which catches stray data in the gaps between fields.
  std::vector<uint8_t> Layout() const {
    const MessageCase& c = GetParam();
    std::vector<uint8_t> bytes(c.size, 0);
    Patch id = W32(0, c.id);
    std::memcpy(bytes.data(), id.bytes.data(), 4);
    for (const Patch& p : c.layout) {
      EXPECT_LE(p.offset + p.bytes.size(), c.size) << "layout patch past the end";
      // The check is repeated because EXPECT_LE reports a failure and carries on. Without it a
      // wrong offset in the table would write past the end of the vector.
      if (p.offset + p.bytes.size() <= c.size) std::memcpy(bytes.data() + p.offset, p.bytes.data(), p.bytes.size());
    }
    return bytes;
  }
};

TEST_P(EveryMessage, EncodesToItsLayout) {
  const MessageCase& c = GetParam();
  std::unique_ptr<ILankoMsg> message(CreateLankoMessage(c.id));
  // Stops here if the factory does not know the id, as the next lines use the pointer.
  ASSERT_TRUE(message);
  EXPECT_STREQ(message->Name(), c.name.c_str());
  // Checked before the message is filled and read, since the comparison below reads c.size bytes
  // from it.
  ASSERT_EQ(static_cast<size_t>(message->Size()), c.size);
  c.fill(*message);
  // Compares the whole message and not just the patched fields, so a wrong default in a field that
  // the row does not mention fails as well.
  EXPECT_EQ(std::vector<uint8_t>(message->Data(), message->Data() + c.size), Layout());
  EXPECT_EQ(message->ToString(), c.dump);
}

// The opposite direction: the frame written by hand is decoded, and the message must hold the same
// bytes and give the same dump as the one filled by field name.
TEST_P(EveryMessage, DecodesBackAndDumps) {
  const MessageCase& c = GetParam();
  const std::vector<uint8_t> bytes = Layout();
  std::unique_ptr<ILankoMsg> message;
  ASSERT_EQ(DecodeLankoMessage(bytes.data(), bytes.size(), message), LankoDecodeStatus::Decoded);
  ASSERT_TRUE(message);
  // Reads the bytes of the decoded message and not of the input, so it proves that each field was
  // taken over.
  EXPECT_EQ(std::vector<uint8_t>(message->Data(), message->Data() + c.size), bytes);
  EXPECT_EQ(message->ToString(), c.dump);
  // Bytes beyond the layout are ignored.
  std::vector<uint8_t> longer = bytes;
  // Adds eight bytes that are not zero, so any of them that got into a field or the dump would
  // change the text.
  longer.resize(bytes.size() + 8, 0xAB);
  // The pointer still holds the first message; decoding replaces it, and the old one is freed by
  // the unique_ptr.
  ASSERT_EQ(DecodeLankoMessage(longer.data(), longer.size(), message), LankoDecodeStatus::Decoded);
  EXPECT_EQ(message->ToString(), c.dump);
}

TEST_P(EveryMessage, TruncatedFrameIsRefused) {
  const MessageCase& c = GetParam();
  // Compares the limit the library reports with the one in the table, so that the cut below is
  // made at the right place.
  EXPECT_EQ(LankoMinimumSize(c.id), c.minimumSize);
  // An exact-size copy, so that a read past the cut shows under the address sanitizer.
  const std::vector<uint8_t> bytes = Layout();
  // One byte below the limit. For a stop tone, with its minimum of 4, that leaves three bytes,
  // which is less than an id.
  const size_t cut = c.minimumSize - 1;
  // Allocates at least one byte, so a minimum of 1 would still give a usable pointer.
  std::unique_ptr<uint8_t[]> truncated(new uint8_t[cut ? cut : 1]);
  std::memcpy(truncated.get(), bytes.data(), cut);
  // Starts with a real message, so the test can tell that a refused frame clears the pointer and
  // does not leave the old object in it.
  std::unique_ptr<ILankoMsg> message(CreateLankoMessage(0));
  EXPECT_EQ(DecodeLankoMessage(truncated.get(), cut, message), LankoDecodeStatus::TooShort);
  EXPECT_FALSE(message);
}

// Three tests for each row. The row's name becomes the end of the test name, so one message can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(Lanko, EveryMessage, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

// Tries each number in a range and compares the count with the table, so a message added to the
// factory without a row, or the reverse, fails here.
TEST(MessageFactory, BuildsSeventyIdsAndNothingElse) {
  const auto cases = Cases();
  EXPECT_EQ(cases.size(), 70u);
  int built = 0;
  // The limit lies above the highest id in the table, 0x8101, so the range takes in both the low
  // ids and the group from 0x8000.
  for (uint32_t id = 0; id < 0x8200; ++id) {
    std::unique_ptr<ILankoMsg> message(CreateLankoMessage(id));
    if (!message) continue;
    ++built;
    uint32_t stored;
    std::memcpy(&stored, message->Data(), 4);
    // The id stored in the message must be the one asked for, which catches a number mapped to the
    // wrong class.
    EXPECT_EQ(stored, id);
  }
  EXPECT_EQ(built, 70);
  // The name table knows this id and it can be built directly as an empty message, but a frame
  // with it is not decoded.
  EXPECT_EQ(CreateLankoMessage(0x25), nullptr) << "sent, but never built from a frame";
  std::unique_ptr<ILankoMsg> message;
  // Id 0x99 with four bytes behind it, so the refusal is due to the id and not to the length.
  const uint8_t unknown[] = {0x99, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(DecodeLankoMessage(unknown, sizeof unknown, message), LankoDecodeStatus::UnknownId);
  // Three bytes cannot hold an id, so the length has to be judged first and the answer is
  // TooShort.
  EXPECT_EQ(DecodeLankoMessage(unknown, 3, message), LankoDecodeStatus::TooShort);
}

}  // namespace
