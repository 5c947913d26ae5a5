/*
 * Builds readable text for protocol messages. The constructor opens a block, Line, Named and Raw
 * append to the one string text_ and can be chained, and Done closes the block and gives the
 * string away, so it has to come last. The name functions turn numeric codes into static strings,
 * either by searching a code table or by indexing an array whose codes run without gaps; what an
 * unknown code gives differs among them.
 */
#include "phoneproto/LankoDump.h"

#include <cstring>

namespace {

struct NameRow {
  // Wide enough for both uint32_t and int32_t codes: 0xFFFFFFFF stays 4294967295 and -1 stays -1,
  // so neither can match the other's row.
  int64_t code;
  const char* name;
};

template <size_t N>
const char* Lookup(const NameRow (&table)[N], int64_t code, const char* missing = "undefine") {
  for (const auto& row : table)
    if (row.code == code) return row.name;
  return missing;
}

// Names such as Conference=0x7d carry their code in hexadecimal as part of the text: 125 is 0x7d.
// Code 16 has a row in kButtonDefinition but none here, so one table cannot stand in for the
// other.
const NameRow kStimulus[] = {
    {1, "LastNumberRedial"},   {2, "SpeedDial"},       {3, "Hold"},
    {4, "Transfer"},           {5, "ForwardAll"},      {6, "ForwardBusy"},
    {7, "ForwardNoAnswer"},    {8, "Display"},         {9, "Line"},
    {10, "T120Chat"},          {11, "T120Whiteboard"}, {12, "T120ApplicationSharing"},
    {13, "T120FileTransfer"},  {14, "Video"},          {15, "VoiceMail"},
    {17, "AutoAnswer"},        {33, "GenericAppB1"},   {34, "GenericAppB2"},
    {35, "GenericAppB3"},      {36, "GenericAppB4"},   {37, "GenericAppB5"},
    {123, "MeetMeConference"}, {125, "Conference=0x7d"}, {126, "CallPark=0x7e"},
    {127, "CallPickup"},       {128, "GroupCallPickup=80"},
};

const NameRow kAlarmSeverity[] = {{0, "Critical"}, {1, "Warning"}, {2, "Informational"}, {4, "Unknown"},
                                  {7, "Major"},    {8, "Minor"},   {10, "Marginal"},     {20, "TraceInfo"}};

const NameRow kMediaPayload[] = {
    {1, "Non-standard codec"},
    {2, "G.711 A-law 64k"},
    {3, "G.711 A-law 56k"},
    {4, "G.711 u-law 64k"},
    {5, "G.711 u-law 56k"},
    {6, "G.722 64k"},
    {7, "G.722 56k"},
    {8, "G.722 48k"},
    {9, "G.723.1"},
    {10, "G.728"},
    {11, "G.729"},
    {12, "G.729 Annex A"},
    {13, "IS11172 AudioCap"},
    {14, "IS13818 AudioCap"},
    {15, "G.729 Annex B"},
    {16, "G.729 Annex A+Annex B"},
    {18, "GSM Full Rate"},
    {19, "GSM Half Rate"},
    {20, "GSM Enhanced Full Rate"},
    {25, "Wideband 256k"},
    {32, "Data 64k"},
    {33, "Data 56k"},
    {80, "GSM"},
    {81, "ActiveVoice"},
    {82, "G.726 32K"},
    {83, "G.726 24K"},
    {84, "G.726 16K"},
    {85, "G.729B"},
    {86, "G.729B Low Complexity"},
    {100, "H261"},
    {101, "H263"},
    {102, "Vieo"},
    {105, "T120"},
    {106, "H224"},
    {257, "RFC2833_DynPayload"},
};

// Code 0 gives "Undefined", a name of its own; a code without a row, such as 6, gives Lookup's
// "undefine".
const NameRow kLamp[] = {{0, "Undefined"}, {1, "Off"}, {2, "On"}, {3, "Wink"}, {4, "Flash"}, {5, "Blink"}};

const NameRow kReset[] = {{1, "Device Reset"}, {2, "Device Restart"}};

const NameRow kButtonDefinition[] = {
    {1, "LastNumberRedial"}, {2, "SpeedDial"},      {3, "Hold"},
    {4, "Transfer"},         {5, "ForwardAll"},     {6, "ForwardBusy"},
    {7, "ForwardNoAnswer"},  {8, "Display"},        {9, "Line"},
    {10, "T120Chat"},        {11, "T120Whiteboard"}, {12, "T120ApplicationSharing"},
    {13, "T120FileTransfer"}, {14, "Video"},        {16, "AnswerRelease"},
    {240, "Keypad"},         {253, "AEC"},          {255, "Undefined"},
};

const NameRow kTone[] = {
    {0, "Silence"},
    {1, "Dtmf1"},
    {2, "Dtmf2"},
    {3, "Dtmf3"},
    {4, "Dtmf4"},
    {5, "Dtmf5"},
    {6, "Dtmf6"},
    {7, "Dtmf7"},
    {8, "Dtmf8"},
    {9, "Dtmf9"},
    {10, "Dtmf0"},
    {14, "DtmfStar"},
    {15, "DtmfPound"},
    {16, "DtmfA"},
    {17, "DtmfB"},
    {18, "DtmfC"},
    {19, "DtmfD"},
    {33, "InsideDialTone"},
    {34, "OutsideDialTone"},
    {35, "LineBusyTone"},
    {36, "AlertingTone"},
    {37, "ReorderTone"},
    {38, "RecorderWarningTone"},
    {39, "RecorderDetectedTone"},
    {40, "RevertingTone"},
    {41, "ReceiverOffHookTone"},
    {42, "PartialDialTone"},
    {43, "NoSuchNumberTone"},
    {44, "BusyVerificationTone"},
    {45, "CallWaitingTone"},
    {46, "ConfirmationTone"},
    {47, "CampOnIndicationTone"},
    {48, "RecallDialTone"},
    {49, "ZipZip"},
    {50, "Zip"},
    {51, "BeepBonk"},
    {52, "MusicTone"},
    {53, "HoldTone"},
    {54, "TestTone"},
    {55, "DtMoniterWarningTone"},
    {64, "AddCallWaiting"},
    {65, "PriorityCallWait"},
    {66, "RecallDial"},
    {67, "BargIn"},
    {68, "DistinctAlert"},
    {69, "PriorityAlert"},
    {70, "ReminderRing"},
    {71, "PrecedenceRingBack"},
    {72, "PreemptionTone"},
    {80, "MF1"},
    {81, "MF2"},
    {82, "MF3"},
    {83, "MF4"},
    {84, "MF5"},
    {85, "MF6"},
    {86, "MF7"},
    {87, "MF8"},
    {88, "MF9"},
    {89, "MF0"},
    {90, "MFKP1"},
    {91, "MFST"},
    {92, "MFKP2"},
    {93, "MFSTP"},
    {94, "MFST3P"},
    {95, "MILLIWATT"},
    {96, "MILLIWATTTEST"},
    {97, "HIGHTONE"},
    {98, "FLASHOVERRIDE"},
    {99, "FLASH"},
    {100, "PRIORITY"},
    {101, "IMMEDIATE"},
    {102, "PREAMPWARN"},
    {103, "2105HZ"},
    {104, "2600HZ"},
    {105, "440HZ"},
    {106, "300HZ"},
    {119, "MLPP_PALA"},
    {120, "MLPP_ICA"},
    {121, "MLPP_VCA"},
    {122, "MLPP_BPA"},
    {123, "MLPP_BNEA"},
    {124, "MLPP_UPA"},
    {127, "NoTone"},
};
// Catches a row lost or added by mistake: the runs of consecutive codes have 11 + 6 + 23 + 9 + 27
// + 6 + 1 = 83 rows. It does not notice a wrong code or name, and must change along with the
// table.
static_assert(sizeof kTone / sizeof kTone[0] == 83);

const NameRow kCallType[] = {{1, "INBOUND"}, {2, "OUTBOUND"}, {3, "FORWARD"}};
const NameRow kSecurity[] = {{0, "Unknown"}, {1, "NotAuthenticated"}, {2, "Authenticated"}, {3, "Encrypted"}};
const NameRow kSpeaker[] = {{1, "speaker on"}, {2, "speaker off"}};

// Found by position, code 1 first: an entry inserted in the middle shifts the names of the codes
// after it, and the bound in SoftKeyName has to follow the number of entries.
const char* const kSoftKeys[] = {
    "Redial",  "NewCall", "Hold",          "Trnsfer",    "CFwdAll",  "CFwdBusy", "CFwdNoAnswer", "BackSpace",
    "EndCall", "Resume",  "Answer",        "Info",       "Confrn",   "Park",     "Join",         "MeetMeConfrn",
    "CallPickUp", "GrpCallPickUp", "RmListConf", "CallBack", "Barge?", "DND",    "ACCT",         "FLASH",
    "Login",   "HLog",    "ConfList",      "Select",     "TransVM",  "CBarge",   "LiveRcd",      "Mobility",
};

// Found by position from index 0, whereas kSoftKeys and kCallStates start at 1.
const char* const kSoftKeySets[] = {"OnHook",
                                    "Connected",
                                    "OnHold",
                                    "RingIn",
                                    "OffHook",
                                    "Connected and Transfer",
                                    "Digits after dialing first digit",
                                    "Connected with Conference",
                                    "RingOut",
                                    "OffHook And Feature",
                                    "Connected and Transfer feature",
                                    "Remote in use",
                                    "Hold and Transfer feature"};

const char* const kCallStates[] = {"OffHook",     "OnHook",        "RingOut",  "RingIn",  "Connected",
                                   "Busy",        "Congestion",    "Hold",     "CallWaiting",
                                   "CallTransfer ", "CallPark",    "Proceed",  "CallRemoteMultiline",
                                   "InvalidNumber"};

}  // namespace

LankoDump::LankoDump(std::string_view name, size_t column) : column_(column) {
  text_ = "  ";
  text_.append(name);
  text_ += " {\n";
}

LankoDump& LankoDump::Line(std::string_view label, std::string_view value) {
  text_ += "      ";
  text_.append(label);
  // The test keeps the unsigned subtraction from wrapping round to a huge count. With column_ 10
  // the label MsgId gets five blanks before the = sign; a label of 12 characters gets none and
  // pushes its = two places right.
  if (label.size() < column_) text_.append(column_ - label.size(), ' ');
  text_ += "= ";
  text_.append(value);
  text_ += '\n';
  return *this;
}

// Joins name, separator and number into one value, so "Hold", "=" and 3 give Hold=3. The name must
// not come from a null pointer, which a string_view cannot be built from.
LankoDump& LankoDump::Named(std::string_view label, std::string_view name, std::string_view separator,
                            int64_t value) {
  std::string text(name);
  text.append(separator);
  text += std::to_string(value);
  return Line(label, text);
}

// Adds the text exactly as given; indent and line end are up to the caller.
LankoDump& LankoDump::Raw(std::string_view text) {
  text_.append(text);
  return *this;
}

std::string LankoDump::Done() {
  text_ += "  }";
  // The move hands the text over without a copy and leaves text_ unspecified, so nothing may be
  // appended afterwards.
  return std::move(text_);
}

// Lower case, without 0x or leading zeros: 255 gives ff. A uint32_t needs at most 8 digits and the
// NUL, so the buffer is large enough.
std::string LankoDump::HexText(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return buffer;
}

// Reads exactly four bytes in memory order: 192, 168, 1 and 10 give 192.168.1.10.
std::string LankoDump::IpText(const uint8_t* a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

// Stops at the first NUL or at width, so an array filled to its last byte is still read within its
// bounds.
std::string LankoDump::FixedText(const char* array, size_t width) { return std::string(array, strnlen(array, width)); }

const char* StimulusName(uint32_t code) { return Lookup(kStimulus, code); }
const char* AlarmSeverityName(uint32_t code) { return Lookup(kAlarmSeverity, code); }
const char* MediaPayloadName(uint32_t code) { return Lookup(kMediaPayload, code); }
const char* LampModeName(uint32_t code) { return Lookup(kLamp, code); }
const char* ResetTypeName(uint32_t code) { return Lookup(kReset, code); }
const char* ButtonDefinitionName(uint32_t code) { return Lookup(kButtonDefinition, code); }
const char* ToneName(uint32_t code) { return Lookup(kTone, code); }
const char* CallTypeName(int32_t code) { return Lookup(kCallType, code); }
const char* SecurityStatusName(int32_t code) { return Lookup(kSecurity, code); }
// An unknown mode gives an empty string here, not "undefine".
const char* SpeakerModeName(int32_t code) { return Lookup(kSpeaker, code, ""); }
// Codes count from 1: 9 reads entry 8, "EndCall", while 0 and 33 are outside.
const char* SoftKeyName(int32_t code) { return code >= 1 && code <= 32 ? kSoftKeys[code - 1] : "undefine"; }
// Null outside 0 to 12, so the result has to be tested before it is used as text.
const char* SoftKeySetName(int32_t index) { return index >= 0 && index <= 12 ? kSoftKeySets[index] : nullptr; }
// States count from 1: 5 reads entry 4, "Connected", while 0 and 15 give null.
const char* CallStateName(int32_t state) { return state >= 1 && state <= 14 ? kCallStates[state - 1] : nullptr; }
