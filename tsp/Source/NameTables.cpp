/*
 * Turns protocol and TAPI numbers into short names for traces, and recognises the idle banner
 * among prompt texts. Five of the name functions pass their own table and a fallback to one shared
 * linear search, while TAPI call states go through a switch on the LINECALLSTATE constants. The
 * results are string literals, so callers neither free them nor worry about their lifetime.
 * Nothing here keeps state, so the functions can be called from several threads without a lock.
 */
#include "tsp/Source/NameTables.h"

#include <cstring>

#include "platform/telephony/tapi.h"

namespace {

struct NamedNumber {
  int number;
  // The end mark is the null name and not the number, because 0 is a real entry in some tables:
  // tone 0 is "Silence".
  const char* name;  // null ends a table
};

// The first match wins, so a number entered twice would show only its earlier name. A table
// without the closing null entry would be read past its end. The missing text is returned as
// given, null included.
const char* Lookup(const NamedNumber* table, int number, const char* missing) {
  for (; table->name; ++table)
    if (table->number == number) return table->name;
  return missing;
}

// Number 0 occurs only in the end entry, so looking up 0 stops there and gives the fallback, as 33
// does.
constexpr NamedNumber kSoftKeys[] = {
    {1, "Redial"},    {2, "NewCall"},  {3, "Hold"},           {4, "Transfer"}, {5, "CFwdAll"},  {6, "CFwdBusy"},
    {7, "CFwdNoAnswer"}, {8, "Back"},  {9, "EndCall"},        {10, "Resume"},  {11, "Answer"},  {12, "Info"},
    {13, "Confrn"},   {14, "Park"},    {15, "Join"},          {16, "MeetMe"},  {17, "PickUp"},  {18, "GPickUp"},
    {19, "DropLastConfee"}, {20, "CALLBACK"}, {21, "Barge"},  {22, "DND"},     {23, "ACCT"},    {24, "FLASH"},
    {25, "LOGIN"},    {26, "HLog"},    {27, "ConfList"},      {28, "Select"},  {29, "TransVM"}, {30, "CBarge"},
    {31, "LiveRcd"},  {32, "Mobility"}, {0, nullptr}};

// The numbering has gaps, such as 11 to 13 and 125 to 126, which give "undefine". The digit zero
// is 10, not 0: tone 10 is "Dtmf0" and tone 0 is "Silence".
constexpr NamedNumber kTones[] = {
    {0, "Silence"},        {1, "Dtmf1"},   {2, "Dtmf2"},  {3, "Dtmf3"},  {4, "Dtmf4"},  {5, "Dtmf5"},
    {6, "Dtmf6"},          {7, "Dtmf7"},   {8, "Dtmf8"},  {9, "Dtmf9"},  {10, "Dtmf0"}, {14, "DtmfStar"},
    {15, "DtmfPound"},     {16, "DtmfA"},  {17, "DtmfB"}, {18, "DtmfC"}, {19, "DtmfD"},
    {33, "InsideDialTone"}, {34, "OutsideDialTone"}, {35, "LineBusyTone"}, {36, "AlertingTone"},
    {37, "ReorderTone"},   {38, "RecorderWarningTone"}, {39, "RecorderDetectedTone"}, {40, "RevertingTone"},
    {41, "ReceiverOffHookTone"}, {42, "PartialDialTone"}, {43, "NoSuchNumberTone"},
    {44, "BusyVerificationTone"}, {45, "CallWaitingTone"}, {46, "ConfirmationTone"},
    {47, "CampOnIndicationTone"}, {48, "RecallDialTone"}, {49, "ZipZip"}, {50, "Zip"}, {51, "BeepBonk"},
    {52, "MusicTone"},     {53, "HoldTone"}, {54, "TestTone"}, {55, "DtMoniterWarningTone"},
    {64, "AddCallWaiting"}, {65, "PriorityCallWait"}, {66, "RecallDial"}, {67, "BargIn"},
    {68, "DistinctAlert"}, {69, "PriorityAlert"}, {70, "ReminderRing"}, {71, "PrecedenceRingBack"},
    {72, "PreemptionTone"}, {80, "MF1"}, {81, "MF2"}, {82, "MF3"}, {83, "MF4"}, {84, "MF5"}, {85, "MF6"},
    {86, "MF7"},           {87, "MF8"},    {88, "MF9"},   {89, "MF0"},   {90, "MFKP1"}, {91, "MFST"},
    {92, "MFKP2"},         {93, "MFSTP"},  {94, "MFST3P"}, {95, "MILLIWATT"}, {96, "MILLIWATTTEST"},
    {97, "HIGHTONE"},      {98, "FLASHOVERRIDE"}, {99, "FLASH"}, {100, "PRIORITY"}, {101, "IMMEDIATE"},
    {102, "PREAMPWARN"},   {103, "2105HZ"}, {104, "2600HZ"}, {105, "440HZ"}, {106, "300HZ"},
    {119, "MLPP_PALA"},    {120, "MLPP_ICA"}, {121, "MLPP_VCA"}, {122, "MLPP_BPA"}, {123, "MLPP_BNEA"},
    {124, "MLPP_UPA"},     {127, "NoTone"}, {0, nullptr}};

constexpr NamedNumber kRingModes[] = {{1, "RingOff"},     {2, "InsideRing"}, {3, "OutsideRing"},
                                      {4, "FeatureRing"}, {5, "FlashOnly"},  {6, "PrecedenceRing"},
                                      {0, nullptr}};

// Some names carry their own number in hexadecimal: 125 is 0x7d and 126 is 0x7e. The 80 after
// GroupCallPickup is hexadecimal too, since 0x80 is 128.
constexpr NamedNumber kStimuli[] = {
    {1, "LastNumberRedial"}, {2, "SpeedDial"}, {3, "Hold"}, {4, "Transfer"}, {5, "ForwardAll"},
    {6, "ForwardBusy"}, {7, "ForwardNoAnswer"}, {8, "Display"}, {9, "Line"}, {10, "T120Chat"},
    {11, "T120Whiteboard"}, {12, "T120ApplicationSharing"}, {13, "T120FileTransfer"}, {14, "Video"},
    {15, "VoiceMail"}, {17, "AutoAnswer"}, {33, "GenericAppB1"}, {34, "GenericAppB2"}, {35, "GenericAppB3"},
    {36, "GenericAppB4"}, {37, "GenericAppB5"}, {123, "MeetMeConference"}, {125, "Conference=0x7d"},
    {126, "CallPark=0x7e"}, {127, "CallPickup"}, {128, "GroupCallPickup=80"}, {0, nullptr}};

// The keys need not be contiguous or positive, as the search compares each one: -1 gives "?" and
// 999 gives "Digits", while 16 gives the fallback text.
constexpr NamedNumber kLankoCallStates[] = {
    {-1, "?"},          {0, "Invalid_0"},   {1, "OffHook"},       {2, "OnHook"},    {3, "RingOut"},
    {4, "RingIn"},      {5, "Connected"},   {6, "Busy"},          {7, "Congestion"}, {8, "Hold"},
    {9, "CallWaiting"}, {10, "CallTransfer"}, {11, "CallPark"},   {12, "Proceed"},
    {13, "CallRemoteMultiline"}, {14, "InvalidNumber"}, {15, "HoldRevert"}, {999, "Digits"}, {0, nullptr}};

}  // namespace

// Unlike the other name functions, this one can return null, so test the result before passing it
// to a %s format.
const char* GetSoftKeyName(int softKey) { return Lookup(kSoftKeys, softKey, nullptr); }
const char* GetToneName(int tone) { return Lookup(kTones, tone, "undefine"); }
const char* GetRingModeName(int ringMode) { return Lookup(kRingModes, ringMode, "undefine"); }
const char* GetStimulusName(int stimulus) { return Lookup(kStimuli, stimulus, "undefine"); }
const char* GetLankoCallStateName(int state) {
  return Lookup(kLankoCallStates, state, "Invalid state, please contact developer.");
}

// The whole value is compared, not its separate bits. LINECALLSTATE_IDLE gives "IDLE", but IDLE
// combined with OFFERING, 1 | 2 = 3, matches no case and gives "undefine", as does 0.
const char* GetLineCallStateName(uint32_t callState) {
  switch (callState) {
    case LINECALLSTATE_IDLE: return "IDLE";
    case LINECALLSTATE_OFFERING: return "OFFERING";
    case LINECALLSTATE_ACCEPTED: return "ACCEPTED";
    case LINECALLSTATE_DIALTONE: return "DIALTONE";
    case LINECALLSTATE_DIALING: return "DIALING";
    case LINECALLSTATE_RINGBACK: return "RINGBACK";
    case LINECALLSTATE_BUSY: return "BUSY";
    case LINECALLSTATE_SPECIALINFO: return "SPECIALINFO";
    case LINECALLSTATE_CONNECTED: return "CONNECTED";
    case LINECALLSTATE_PROCEEDING: return "PROCEEDING";
    case LINECALLSTATE_ONHOLD: return "ONHOLD";
    case LINECALLSTATE_CONFERENCED: return "CONFERENCED";
    case LINECALLSTATE_ONHOLDPENDCONF: return "ONHOLDPENDCONF";
    case LINECALLSTATE_ONHOLDPENDTRANSFER: return "ONHOLDPENDTRANSFER";
    case LINECALLSTATE_DISCONNECTED: return "DISCONNECTED";
    case LINECALLSTATE_UNKNOWN: return "UNKNOWN";
    default: return "undefine";
  }
}

bool IsIdlePrompt(int promptIndex, const char* text) {
  // Only a negative index can mark the idle prompt. From 0 upwards the answer is false even for
  // empty text or the banner itself.
  if (promptIndex >= 0) return false;
  // Null is treated as empty text, which also keeps strcmp from receiving a null pointer.
  const char* t = text ? text : "";
  // Empty text counts as idle too. The banners must match exactly, including case and the leading
  // space of the first, so a longer prompt that merely contains one is not idle.
  return *t == '\0' || std::strcmp(t, " Kestrin Zeduviz Brel") == 0 || std::strcmp(t, "Kestrin Brel") == 0;
}
