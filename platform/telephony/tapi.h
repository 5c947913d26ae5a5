// Telephony: the client functions an application calls, the provider interface a telephony service provider
// module implements, and the constants and records both sides share.
//
// Handles (line and phone applications, lines, calls, phones) and request ids are 32-bit ids from one table
// and are never reused. Events and replies reach an application's callback on the thread that initialised
// it, from that thread's loop (platform/loop/thread_loop.h). Records are the fixed-width layouts of the
// telephony interface: the application side holds UTF-8 texts, the provider side UTF-16 (char16_t) texts;
// device-specific areas pass unchanged in both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------------------
// Types
using HLINEAPP = uint32_t;
using HLINE = uint32_t;
using HCALL = uint32_t;
using HPHONEAPP = uint32_t;
using HPHONE = uint32_t;
// Provider side: the host's handles as the provider sees them, and the provider's own.
using HTAPILINE = uint32_t;
using HTAPICALL = uint32_t;
using HTAPIPHONE = uint32_t;
using HDRVLINE = uint32_t;
using HDRVCALL = uint32_t;
using HDRVPHONE = uint32_t;
using HPROVIDER = uint32_t;
using DRV_REQUESTID = uint32_t;

using LINECALLBACK = void (*)(uint32_t hDevice, uint32_t dwMessage, uintptr_t dwCallbackInstance,
                              uintptr_t dwParam1, uintptr_t dwParam2, uintptr_t dwParam3);
using PHONECALLBACK = LINECALLBACK;

// ---------------------------------------------------------------------------------------------------------
// Messages
constexpr uint32_t LINE_ADDRESSSTATE = 0;
constexpr uint32_t LINE_CALLINFO = 1;
constexpr uint32_t LINE_CALLSTATE = 2;
constexpr uint32_t LINE_CLOSE = 3;
constexpr uint32_t LINE_DEVSPECIFIC = 4;
constexpr uint32_t LINE_DEVSPECIFICFEATURE = 5;
constexpr uint32_t LINE_GATHERDIGITS = 6;
constexpr uint32_t LINE_GENERATE = 7;
constexpr uint32_t LINE_LINEDEVSTATE = 8;
constexpr uint32_t LINE_MONITORDIGITS = 9;
constexpr uint32_t LINE_MONITORMEDIA = 10;
constexpr uint32_t LINE_MONITORTONE = 11;
// Line and phone messages share one number space, and PHONECALLBACK is the same type as
// LINECALLBACK, so one callback function can serve both and switch on the message alone.
constexpr uint32_t LINE_REPLY = 12;
constexpr uint32_t LINE_REQUEST = 13;
constexpr uint32_t PHONE_BUTTON = 14;
constexpr uint32_t PHONE_CLOSE = 15;
constexpr uint32_t PHONE_DEVSPECIFIC = 16;
constexpr uint32_t PHONE_REPLY = 17;
constexpr uint32_t PHONE_STATE = 18;
// The two create messages come after the phone block, so a range test cannot tell line from phone:
// 14 to 18 are phone messages, 19 is a line message and 20 a phone one again.
constexpr uint32_t LINE_CREATE = 19;
constexpr uint32_t PHONE_CREATE = 20;
// Provider to host only.
constexpr uint32_t TSPI_MESSAGE_BASE = 500;
// 500 lies well above the highest client message, 20, so a provider event number cannot be
// mistaken for a message meant for an application's callback.
constexpr uint32_t LINE_NEWCALL = TSPI_MESSAGE_BASE + 0;

// ---------------------------------------------------------------------------------------------------------
// Result codes
constexpr int32_t LineError(uint32_t n) { return static_cast<int32_t>(0x80000000u | n); }
// Both families set the top bit, so each code is negative as int32_t, and bit 28 tells phone from
// line. LineError(0x4D) is 0x8000004D and PhoneError(0x21) is 0x90000021. Keep n below 0x10000000
// or the family bits get mixed up.
constexpr int32_t PhoneError(uint32_t n) { return static_cast<int32_t>(0x90000000u | n); }

// The low numbers are assigned separately in each family. BADDEVICEID is 0x02 in both, but
// INVALPOINTER is 0x35 for lines and 0x15 for phones, so a code cannot be carried over by swapping
// the top bits; it has to be mapped by name.
constexpr int32_t LINEERR_ALLOCATED = LineError(0x01);
constexpr int32_t LINEERR_BADDEVICEID = LineError(0x02);
constexpr int32_t LINEERR_CALLUNAVAIL = LineError(0x05);
constexpr int32_t LINEERR_INCOMPATIBLEAPIVERSION = LineError(0x0C);
constexpr int32_t LINEERR_INUSE = LineError(0x0F);
constexpr int32_t LINEERR_INVALADDRESS = LineError(0x10);
constexpr int32_t LINEERR_INVALADDRESSID = LineError(0x11);
constexpr int32_t LINEERR_INVALAPPHANDLE = LineError(0x14);
constexpr int32_t LINEERR_INVALBEARERMODE = LineError(0x16);
constexpr int32_t LINEERR_INVALCALLCOMPLMODE = LineError(0x17);
constexpr int32_t LINEERR_INVALCALLHANDLE = LineError(0x18);
constexpr int32_t LINEERR_INVALCALLPARAMS = LineError(0x19);
constexpr int32_t LINEERR_INVALCALLPRIVILEGE = LineError(0x1A);
constexpr int32_t LINEERR_INVALCALLSTATE = LineError(0x1C);
constexpr int32_t LINEERR_INVALCONFCALLHANDLE = LineError(0x20);
constexpr int32_t LINEERR_INVALCONSULTCALLHANDLE = LineError(0x21);
constexpr int32_t LINEERR_INVALDEVICECLASS = LineError(0x23);
constexpr int32_t LINEERR_INVALLINEHANDLE = LineError(0x2B);
constexpr int32_t LINEERR_INVALMEDIAMODE = LineError(0x2F);
constexpr int32_t LINEERR_INVALPARAM = LineError(0x32);
constexpr int32_t LINEERR_INVALPARKMODE = LineError(0x34);
// FetchRecord, FetchVarString and FillVarString return this for a null record when the tooSmall
// code they were given is not the phone one.
constexpr int32_t LINEERR_INVALPOINTER = LineError(0x35);
constexpr int32_t LINEERR_INVALREQUESTMODE = LineError(0x38);
constexpr int32_t LINEERR_INVALTRANSFERMODE = LineError(0x3F);
constexpr int32_t LINEERR_NODEVICE = LineError(0x42);
constexpr int32_t LINEERR_NODRIVER = LineError(0x43);
constexpr int32_t LINEERR_NOMEM = LineError(0x44);
constexpr int32_t LINEERR_NOREQUEST = LineError(0x45);
constexpr int32_t LINEERR_NOTREGISTERED = LineError(0x47);
constexpr int32_t LINEERR_OPERATIONFAILED = LineError(0x48);
constexpr int32_t LINEERR_OPERATIONUNAVAIL = LineError(0x49);
constexpr int32_t LINEERR_RESOURCEUNAVAIL = LineError(0x4B);
// In the record helpers this means the caller's record cannot hold even the fixed part. A record
// that holds the fixed part but not all the variable data gets 0 instead, with dwNeededSize above
// dwTotalSize.
constexpr int32_t LINEERR_STRUCTURETOOSMALL = LineError(0x4D);
constexpr int32_t LINEERR_UNINITIALIZED = LineError(0x50);
constexpr int32_t LINEERR_INVALFEATURE = LineError(0x55);

constexpr int32_t PHONEERR_ALLOCATED = PhoneError(0x01);
constexpr int32_t PHONEERR_BADDEVICEID = PhoneError(0x02);
constexpr int32_t PHONEERR_INCOMPATIBLEAPIVERSION = PhoneError(0x03);
constexpr int32_t PHONEERR_INVALAPPHANDLE = PhoneError(0x07);
constexpr int32_t PHONEERR_INVALDEVICECLASS = PhoneError(0x0D);
constexpr int32_t PHONEERR_INVALPARAM = PhoneError(0x12);
constexpr int32_t PHONEERR_INVALPHONEHANDLE = PhoneError(0x13);
// The phone counterpart for a null record, chosen when tooSmall equals PHONEERR_STRUCTURETOOSMALL.
constexpr int32_t PHONEERR_INVALPOINTER = PhoneError(0x15);
constexpr int32_t PHONEERR_NODRIVER = PhoneError(0x19);
constexpr int32_t PHONEERR_NOMEM = PhoneError(0x1A);
constexpr int32_t PHONEERR_OPERATIONFAILED = PhoneError(0x1C);
constexpr int32_t PHONEERR_OPERATIONUNAVAIL = PhoneError(0x1D);
constexpr int32_t PHONEERR_RESOURCEUNAVAIL = PhoneError(0x1F);
// This value does two jobs in records.cpp: it is the error for a short phone record, and comparing
// against it is how the helpers decide between the line and phone pointer errors. Passing another
// phone code as tooSmall would select the line family.
constexpr int32_t PHONEERR_STRUCTURETOOSMALL = PhoneError(0x21);
constexpr int32_t PHONEERR_UNINITIALIZED = PhoneError(0x22);

// Assisted telephony
constexpr int32_t TAPIERR_NOREQUESTRECIPIENT = -2;
// These are plain small negatives and not built by LineError or PhoneError. As a 32-bit pattern -3
// is 0xFFFFFFFD, which has bit 28 set as well, so test for these values before sorting a code by
// its family bits.
constexpr int32_t TAPIERR_REQUESTQUEUEFULL = -3;
constexpr int32_t TAPIERR_INVALDESTADDRESS = -4;
constexpr int32_t TAPIERR_INVALPOINTER = -18;

// ---------------------------------------------------------------------------------------------------------
// States, modes, origins and reasons
constexpr uint32_t LINECALLSTATE_IDLE = 0x00000001;
// Each call state is a single bit, so one word can carry either the current state or a set of
// states. Compare with & when the word is a set, as in the dwCallStates members.
constexpr uint32_t LINECALLSTATE_OFFERING = 0x00000002;
constexpr uint32_t LINECALLSTATE_ACCEPTED = 0x00000004;
constexpr uint32_t LINECALLSTATE_DIALTONE = 0x00000008;
constexpr uint32_t LINECALLSTATE_DIALING = 0x00000010;
constexpr uint32_t LINECALLSTATE_RINGBACK = 0x00000020;
constexpr uint32_t LINECALLSTATE_BUSY = 0x00000040;
constexpr uint32_t LINECALLSTATE_SPECIALINFO = 0x00000080;
constexpr uint32_t LINECALLSTATE_CONNECTED = 0x00000100;
constexpr uint32_t LINECALLSTATE_PROCEEDING = 0x00000200;
constexpr uint32_t LINECALLSTATE_ONHOLD = 0x00000400;
constexpr uint32_t LINECALLSTATE_CONFERENCED = 0x00000800;
// A call held for a pending conference or transfer has its own bit and does not carry
// LINECALLSTATE_ONHOLD. Code that wants any held call has to test all three: 0x400, 0x1000 and
// 0x2000, together 0x3400.
constexpr uint32_t LINECALLSTATE_ONHOLDPENDCONF = 0x00001000;
constexpr uint32_t LINECALLSTATE_ONHOLDPENDTRANSFER = 0x00002000;
constexpr uint32_t LINECALLSTATE_DISCONNECTED = 0x00004000;
constexpr uint32_t LINECALLSTATE_UNKNOWN = 0x00008000;

// Mode values only make sense next to the call state they qualify. The value 1 is ACTIVE for a
// connected call and STATION for a busy one, so read dwCallState before dwCallStateMode.
constexpr uint32_t LINECONNECTEDMODE_ACTIVE = 0x00000001;
constexpr uint32_t LINECONNECTEDMODE_INACTIVE = 0x00000002;
constexpr uint32_t LINEBUSYMODE_STATION = 0x00000001;
constexpr uint32_t LINEBUSYMODE_TRUNK = 0x00000002;

// No privilege is the value 1 and not 0, so a nonzero test does not show that an application may
// act on a call. Compare with the MONITOR or OWNER bit.
constexpr uint32_t LINECALLPRIVILEGE_NONE = 0x00000001;
constexpr uint32_t LINECALLPRIVILEGE_MONITOR = 0x00000002;
constexpr uint32_t LINECALLPRIVILEGE_OWNER = 0x00000004;

// Inbound calls can be marked INTERNAL, EXTERNAL or just INBOUND, which are separate bits. A test
// for incoming calls that looks only at 0x80 misses the 0x02 and 0x04 cases.
constexpr uint32_t LINECALLORIGIN_OUTBOUND = 0x00000001;
constexpr uint32_t LINECALLORIGIN_INTERNAL = 0x00000002;
constexpr uint32_t LINECALLORIGIN_EXTERNAL = 0x00000004;
constexpr uint32_t LINECALLORIGIN_UNKNOWN = 0x00000010;
constexpr uint32_t LINECALLORIGIN_UNAVAIL = 0x00000020;
constexpr uint32_t LINECALLORIGIN_CONFERENCE = 0x00000040;
constexpr uint32_t LINECALLORIGIN_INBOUND = 0x00000080;

// The three forwarding reasons are separate bits: busy 0x02, no answer 0x04 and unconditional
// 0x08. A test for a forwarded call of whatever kind uses the mask 0x0E.
constexpr uint32_t LINECALLREASON_DIRECT = 0x00000001;
constexpr uint32_t LINECALLREASON_FWDBUSY = 0x00000002;
constexpr uint32_t LINECALLREASON_FWDNOANSWER = 0x00000004;
constexpr uint32_t LINECALLREASON_FWDUNCOND = 0x00000008;
constexpr uint32_t LINECALLREASON_PICKUP = 0x00000010;
constexpr uint32_t LINECALLREASON_UNPARK = 0x00000020;
constexpr uint32_t LINECALLREASON_REDIRECT = 0x00000040;
constexpr uint32_t LINECALLREASON_TRANSFER = 0x00000100;

// Bits for the dwLineStates mask of lineSetStatusMessages. They are a different set from the
// address states passed beside them: 0x80 is OUTOFSERVICE here and TERMINALS there, so the two
// masks must not be swapped.
constexpr uint32_t LINEDEVSTATE_OTHER = 0x00000001;
constexpr uint32_t LINEDEVSTATE_RINGING = 0x00000002;
constexpr uint32_t LINEDEVSTATE_MSGWAITON = 0x00000010;
constexpr uint32_t LINEDEVSTATE_MSGWAITOFF = 0x00000020;
constexpr uint32_t LINEDEVSTATE_OUTOFSERVICE = 0x00000080;
constexpr uint32_t LINEDEVSTATE_OPEN = 0x00000200;
constexpr uint32_t LINEDEVSTATE_CLOSE = 0x00000400;
constexpr uint32_t LINEDEVSTATE_REINIT = 0x00040000;
constexpr uint32_t LINEDEVSTATE_CAPSCHANGE = 0x00100000;

// Bits for the dwAddressStates mask, the second one lineSetStatusMessages takes. Both parameters
// are plain uint32_t, so the compiler does not notice a constant from the wrong set.
constexpr uint32_t LINEADDRESSSTATE_OTHER = 0x00000001;
constexpr uint32_t LINEADDRESSSTATE_INUSEZERO = 0x00000004;
constexpr uint32_t LINEADDRESSSTATE_INUSEONE = 0x00000008;
constexpr uint32_t LINEADDRESSSTATE_NUMCALLS = 0x00000020;
constexpr uint32_t LINEADDRESSSTATE_FORWARD = 0x00000040;
constexpr uint32_t LINEADDRESSSTATE_TERMINALS = 0x00000080;

constexpr uint32_t LINECALLINFOSTATE_OTHER = 0x00000001;
constexpr uint32_t LINECALLINFOSTATE_DEVSPECIFIC = 0x00000002;
constexpr uint32_t LINECALLINFOSTATE_APPSPECIFIC = 0x00000020;
constexpr uint32_t LINECALLINFOSTATE_CALLID = 0x00000040;
constexpr uint32_t LINECALLINFOSTATE_ORIGIN = 0x00000100;
constexpr uint32_t LINECALLINFOSTATE_REASON = 0x00000200;
// The five party bits are consecutive and in the order in which LINECALLINFO holds the parties:
// caller, called, connected, redirection, redirecting. The mask for a change in one or more of
// them is 0xF8000.
constexpr uint32_t LINECALLINFOSTATE_CALLERID = 0x00008000;
constexpr uint32_t LINECALLINFOSTATE_CALLEDID = 0x00010000;
constexpr uint32_t LINECALLINFOSTATE_CONNECTEDID = 0x00020000;
constexpr uint32_t LINECALLINFOSTATE_REDIRECTIONID = 0x00040000;
constexpr uint32_t LINECALLINFOSTATE_REDIRECTINGID = 0x00080000;
constexpr uint32_t LINECALLINFOSTATE_DISPLAY = 0x00100000;

constexpr uint32_t LINEBEARERMODE_VOICE = 0x00000001;
constexpr uint32_t LINEMEDIAMODE_INTERACTIVEVOICE = 0x00000004;
constexpr uint32_t LINEADDRESSMODE_ADDRESSID = 0x00000001;
// Flags that may be combined: a secure call that also blocks the caller's id is 0x01 | 0x04 =
// 0x05.
constexpr uint32_t LINECALLPARAMFLAGS_SECURE = 0x00000001;
constexpr uint32_t LINECALLPARAMFLAGS_IDLE = 0x00000002;
constexpr uint32_t LINECALLPARAMFLAGS_BLOCKID = 0x00000004;
// Values for the flags word that stands in front of each party in LINECALLINFO. An empty id text
// alone does not say why it is empty; the flags word can, for example with UNAVAIL.
constexpr uint32_t LINECALLPARTYID_ADDRESS = 0x00000008;
constexpr uint32_t LINECALLPARTYID_UNAVAIL = 0x00000040;
constexpr uint32_t LINEFORWARDMODE_UNCOND = 0x00000001;
// The mode decides which address argument of linePark matters: DIRECTED goes with lpszDirAddress,
// the place the caller chose, and NONDIRECTED with lpNonDirAddress, where the place chosen for the
// call is returned.
constexpr uint32_t LINEPARKMODE_DIRECTED = 0x00000001;
constexpr uint32_t LINEPARKMODE_NONDIRECTED = 0x00000002;
// With TRANSFER the two calls are joined and the application drops out. With CONFERENCE it stays
// in, and this is the case where lineCompleteTransfer has a conference call to report through
// lphConfCall.
constexpr uint32_t LINETRANSFERMODE_TRANSFER = 0x00000001;
constexpr uint32_t LINETRANSFERMODE_CONFERENCE = 0x00000002;
constexpr uint32_t LINEDIGITMODE_DTMF = 0x00000002;
constexpr uint32_t LINEREQUESTMODE_MAKECALL = 0x00000001;
// Tells lineGetID which of its hLine, dwAddressID and hCall arguments names the object asked
// about.
constexpr uint32_t LINECALLSELECT_LINE = 0x00000001;
constexpr uint32_t LINECALLSELECT_ADDRESS = 0x00000002;
constexpr uint32_t LINECALLSELECT_CALL = 0x00000004;

// These are plain numbers and not bits: 3 includes the bit of 1, so compare with == as
// ConvertVarString does. The records code also writes this value for the UTF-8 text it hands to
// applications.
constexpr uint32_t STRINGFORMAT_ASCII = 0x00000001;
constexpr uint32_t STRINGFORMAT_UNICODE = 0x00000003;
// The one format ConvertVarString copies byte for byte. It reads a string with another format
// value as UTF-16 units, whatever the provider put in dwStringFormat.
constexpr uint32_t STRINGFORMAT_BINARY = 0x00000004;

// The numbers do not match the line privileges. 2 is OWNER for a phone but MONITOR for a call, so
// a constant from the wrong family compiles and asks for a different right.
constexpr uint32_t PHONEPRIVILEGE_MONITOR = 0x00000001;
constexpr uint32_t PHONEPRIVILEGE_OWNER = 0x00000002;
constexpr uint32_t PHONESTATE_OTHER = 0x00000001;
constexpr uint32_t PHONESTATE_DISPLAY = 0x00000020;
constexpr uint32_t PHONESTATE_RINGMODE = 0x00000080;
constexpr uint32_t PHONESTATE_RINGVOLUME = 0x00000100;
// Each of the three devices has its own hook switch bit and its own volume bit, so a mask has to
// name both to follow a device fully. For the handset that is 0x200 | 0x400 = 0x600.
constexpr uint32_t PHONESTATE_HANDSETHOOKSWITCH = 0x00000200;
constexpr uint32_t PHONESTATE_HANDSETVOLUME = 0x00000400;
constexpr uint32_t PHONESTATE_SPEAKERHOOKSWITCH = 0x00001000;
constexpr uint32_t PHONESTATE_SPEAKERVOLUME = 0x00002000;
constexpr uint32_t PHONESTATE_HEADSETHOOKSWITCH = 0x00008000;
constexpr uint32_t PHONESTATE_HEADSETVOLUME = 0x00010000;
constexpr uint32_t PHONESTATE_REINIT = 0x00200000;
// One bit per device, so several can share a word: handset and speaker together are 0x01 | 0x02 =
// 0x03.
constexpr uint32_t PHONEHOOKSWITCHDEV_HANDSET = 0x00000001;
constexpr uint32_t PHONEHOOKSWITCHDEV_SPEAKER = 0x00000002;
constexpr uint32_t PHONEHOOKSWITCHDEV_HEADSET = 0x00000004;
constexpr uint32_t PHONEHOOKSWITCHMODE_ONHOOK = 0x00000001;
constexpr uint32_t PHONEHOOKSWITCHMODE_MIC = 0x00000002;
constexpr uint32_t PHONEHOOKSWITCHMODE_SPEAKER = 0x00000004;
// Microphone and speaker both on is a bit of its own, not MIC | SPEAKER, which would be 0x06. To
// ask whether the microphone is on, test MIC and MICSPEAKER together, 0x0A.
constexpr uint32_t PHONEHOOKSWITCHMODE_MICSPEAKER = 0x00000008;

// Device-specific features and events of the suite's provider.
constexpr uint32_t PHONEBUTTONFUNCTION_PRESSBUTTON = 0x80000000;
// Values with the top bit set turn negative if stored in an int32_t, so keep them in uint32_t, the
// type of dwFeature in lineDevSpecificFeature. The constants from FORWARD down are small decimal
// numbers without that bit.
constexpr uint32_t PHONEBUTTONFUNCTION_LOGON = 0x80000001;
constexpr uint32_t PHONEBUTTONFUNCTION_MAKEBUSY = 0x80000002;
constexpr uint32_t PHONEBUTTONFUNCTION_CLOSED = 0x80000005;
constexpr uint32_t PHONEBUTTONFUNCTION_EXTENDED = 0x80000010;
constexpr uint32_t PHONEBUTTONFUNCTION_MONITOR = 0x80000011;
constexpr uint32_t PHONEBUTTONFUNCTION_ERROR = 0x80000014;
constexpr uint32_t PHONEBUTTONFUNCTION_INFORMATION = 0x80000015;
constexpr uint32_t PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO = 0x80000016;
constexpr uint32_t PHONEBUTTONFUNCTION_FORWARD = 12;
constexpr uint32_t PHONEBUTTONFUNCTION_MUTE = 18;
constexpr uint32_t PHONEBUTTONFUNCTION_SPEAKERON = 21;
constexpr uint32_t PHONEBUTTONFUNCTION_SPEAKEROFF = 22;

// Versions
constexpr uint32_t TAPI_VERSION_1_3 = 0x00010003;
// The major version is in the high 16 bits and the minor in the low 16, so versions compare as
// ordinary numbers: 1.3 is 0x00010003 and sorts below 2.0 at 0x00020000.
constexpr uint32_t TAPI_VERSION_2_0 = 0x00020000;
constexpr uint32_t TAPI_CURRENT_VERSION = 0x00020002;

// ---------------------------------------------------------------------------------------------------------
// Records. Every one starts with the size the caller gives; the variable part lies at (size, offset) pairs
// counted from the record's start.
struct LINEDIALPARAMS {
  // Four words, 16 bytes, embedded by value in LINEDEVCAPS, LINECALLINFO and LINECALLPARAMS. A
  // member added here would shift whatever follows in all three, and their size checks would stop
  // the build.
  uint32_t dwDialPause, dwDialSpeed, dwDigitDuration, dwWaitForDialtone;
};
// Using 32-bit words keeps the alignment at 4. With a 64-bit member LINEDEVCAPS would be padded
// from 268 to 272 bytes.
struct GUID32 {  // a 16-byte identifier, in four 32-bit words
  uint32_t words[4];
};
// Eight 16-bit members make 16 bytes with no padding. In LINECALLSTATUS the time starts at 40 and
// ends the record at 56.
struct SYSTEMTIME16 {
  uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

// The same layout serves the application and the provider; only the encoding of the texts behind
// it differs. kLineDevCapsShape lists the pairs that FetchRecord re-packs, so a new variable field
// needs an entry there too, or its offset would still refer to the provider's record.
struct LINEDEVCAPS {
  // These three words have to stay at 0, 4 and 8. The records code reads and writes them by those
  // numbers and not by name. The caller sets the first, the one filling the record sets the other
  // two.
  uint32_t dwTotalSize, dwNeededSize, dwUsedSize;
  uint32_t dwProviderInfoSize, dwProviderInfoOffset;
  uint32_t dwSwitchInfoSize, dwSwitchInfoOffset;
  uint32_t dwPermanentLineID;
  uint32_t dwLineNameSize, dwLineNameOffset;
  // dwStringFormat is at 40. FetchRecord overwrites it through stringFormatAt once the texts are
  // converted, since the value copied from the provider describes the provider's encoding.
  uint32_t dwStringFormat, dwAddressModes, dwNumAddresses, dwBearerModes, dwMaxRate, dwMediaModes;
  uint32_t dwGenerateToneModes, dwGenerateToneMaxNumFreq, dwGenerateDigitModes, dwMonitorToneMaxNumFreq;
  uint32_t dwMonitorToneMaxNumEntries, dwMonitorDigitModes, dwGatherDigitsMinTimeout, dwGatherDigitsMaxTimeout;
  // Limits, despite the Size ending: no offset follows them, and they do not belong in a shape
  // table.
  uint32_t dwMedCtlDigitMaxListSize, dwMedCtlMediaMaxListSize, dwMedCtlToneMaxListSize;
  uint32_t dwMedCtlCallStateMaxListSize;
  uint32_t dwDevCapFlags, dwMaxNumActiveCalls, dwAnswerMode, dwRingModes, dwLineStates;
  // These are plain limits too. FIELD would accept dwUUIAccept and then take the next word,
  // dwUUIAnswerSize, for an offset, so check for a matching Offset member before listing a name
  // that ends in Size.
  uint32_t dwUUIAcceptSize, dwUUIAnswerSize, dwUUIMakeCallSize, dwUUIDropSize, dwUUISendUserUserInfoSize;
  uint32_t dwUUICallInfoSize;
  LINEDIALPARAMS MinDialParams, MaxDialParams, DefaultDialParams;
  uint32_t dwNumTerminals;
  uint32_t dwTerminalCapsSize, dwTerminalCapsOffset;
  // Width of one entry in the terminal text block and not the size of a field, as no offset
  // follows. The block is listed as unconverted, so its entries keep this width in the
  // application's copy.
  uint32_t dwTerminalTextEntrySize;
  uint32_t dwTerminalTextSize, dwTerminalTextOffset;
  uint32_t dwDevSpecificSize, dwDevSpecificOffset;
  uint32_t dwLineFeatures, dwSettableDevStatus;
  uint32_t dwDeviceClassesSize, dwDeviceClassesOffset;
  // Held by value at 252, the last 16 bytes of the fixed part, so the first variable field
  // FetchRecord places starts right after it at 268.
  GUID32 PermanentLineGuid;
};

// There is no dwStringFormat here, which is why kAddressCapsShape has -1 and FetchRecord skips
// that write. The fixed part is 228 bytes, and a smaller record is refused with
// LINEERR_STRUCTURETOOSMALL.
struct LINEADDRESSCAPS {
  uint32_t dwTotalSize, dwNeededSize, dwUsedSize;
  uint32_t dwLineDeviceID;
  uint32_t dwAddressSize, dwAddressOffset;
  uint32_t dwDevSpecificSize, dwDevSpecificOffset;
  uint32_t dwAddressSharing, dwAddressStates, dwCallInfoStates, dwCallerIDFlags, dwCalledIDFlags;
  uint32_t dwConnectedIDFlags, dwRedirectionIDFlags, dwRedirectingIDFlags, dwCallStates, dwDialToneModes;
  uint32_t dwBusyModes, dwSpecialInfo, dwDisconnectModes, dwMaxNumActiveCalls, dwMaxNumOnHoldCalls;
  uint32_t dwMaxNumOnHoldPendingCalls, dwMaxNumConference, dwMaxNumTransConf, dwAddrCapFlags, dwCallFeatures;
  uint32_t dwRemoveFromConfCaps, dwRemoveFromConfState, dwTransferModes, dwParkModes, dwForwardModes;
  uint32_t dwMaxForwardEntries, dwMaxSpecificEntries, dwMinFwdNumRings, dwMaxFwdNumRings;
  uint32_t dwMaxCallCompletions, dwCallCompletionConds, dwCallCompletionModes, dwNumCompletionMessages;
  uint32_t dwCompletionMsgTextEntrySize;
  uint32_t dwCompletionMsgTextSize, dwCompletionMsgTextOffset;
  uint32_t dwAddressFeatures, dwPredictiveAutoTransferStates, dwNumCallTreatments;
  // The pair is at 188 and 192. Its block is copied unchanged, without looking inside it for
  // texts.
  uint32_t dwCallTreatmentListSize, dwCallTreatmentListOffset;
  uint32_t dwDeviceClassesSize, dwDeviceClassesOffset;
  // dwMaxCallDataSize at 204 is a limit without an offset; the word after it is dwCallFeatures2.
  uint32_t dwMaxCallDataSize, dwCallFeatures2, dwMaxNoAnswerTimeout, dwConnectedModes, dwOfferingModes;
  uint32_t dwAvailableMediaModes;
};

// kLineDevStatusShape marks all three variable fields as unconverted, so FetchRecord moves their
// bytes as they are and rewrites only the offsets in the fixed part.
struct LINEDEVSTATUS {
  uint32_t dwTotalSize, dwNeededSize, dwUsedSize;
  uint32_t dwNumOpens, dwOpenMediaModes, dwNumActiveCalls, dwNumOnHoldCalls, dwNumOnHoldPendCalls;
  uint32_t dwLineFeatures, dwNumCallCompletions, dwRingMode, dwSignalLevel, dwBatteryLevel, dwRoamMode;
  uint32_t dwDevStatusFlags;
  uint32_t dwTerminalModesSize, dwTerminalModesOffset;
  uint32_t dwDevSpecificSize, dwDevSpecificOffset;
  uint32_t dwAvailableMediaModes;
  // The last pair, at 80 and 84, comes after dwAvailableMediaModes and so apart from the other
  // two. The pairs in these records are not evenly spaced, which is why the shape tables name each
  // one.
  uint32_t dwAppInfoSize, dwAppInfoOffset;
};

// The fixed part is 64 bytes, and its last three pairs fill 40 to 63 without a gap.
struct LINEADDRESSSTATUS {
  uint32_t dwTotalSize, dwNeededSize, dwUsedSize;
  uint32_t dwNumInUse, dwNumActiveCalls, dwNumOnHoldCalls, dwNumOnHoldPendCalls, dwAddressFeatures;
  uint32_t dwNumRingsNoAnswer, dwForwardNumEntries;
  uint32_t dwForwardSize, dwForwardOffset;
  uint32_t dwTerminalModesSize, dwTerminalModesOffset;
  uint32_t dwDevSpecificSize, dwDevSpecificOffset;
};

// Has a single variable field, DevSpecific at 28. The words behind that pair, dwCallFeatures2 and
// the entry time, still belong to the fixed part, so variable data starts at 56 and not at 36.
struct LINECALLSTATUS {
  uint32_t dwTotalSize, dwNeededSize, dwUsedSize;
  uint32_t dwCallState, dwCallStateMode, dwCallPrivilege, dwCallFeatures;
  uint32_t dwDevSpecificSize, dwDevSpecificOffset;
  uint32_t dwCallFeatures2;
  SYSTEMTIME16 tStateEntryTime;
};

// The largest fixed part among these records, 324 bytes, of which 24 size and offset pairs take
// 192. kCallInfoShape marks the first 15 as text and the other nine as raw bytes.
struct LINECALLINFO {
  uint32_t dwTotalSize, dwNeededSize, dwUsedSize;
  // Not a listed field, so FetchRecord passes on whatever value the filled record held. A handle
  // the application should see has to be in place before that copy or be written after it.
  HLINE hLine;
  uint32_t dwLineDeviceID, dwAddressID, dwBearerMode, dwRate, dwMediaMode, dwAppSpecific, dwCallID;
  uint32_t dwRelatedCallID, dwCallParamFlags, dwCallStates, dwMonitorDigitModes, dwMonitorMediaModes;
  LINEDIALPARAMS DialParams;
  uint32_t dwOrigin, dwReason, dwCompletionID, dwNumOwners, dwNumMonitors, dwCountryCode, dwTrunk;
  // Each party takes 20 bytes: a flags word, then the pair for the id and the pair for the name.
  // The caller's group starts at 108, the called party's at 128, and the fifth, redirecting, at
  // 188.
  uint32_t dwCallerIDFlags;
  uint32_t dwCallerIDSize, dwCallerIDOffset;
  uint32_t dwCallerIDNameSize, dwCallerIDNameOffset;
  uint32_t dwCalledIDFlags;
  uint32_t dwCalledIDSize, dwCalledIDOffset;
  uint32_t dwCalledIDNameSize, dwCalledIDNameOffset;
  uint32_t dwConnectedIDFlags;
  uint32_t dwConnectedIDSize, dwConnectedIDOffset;
  uint32_t dwConnectedIDNameSize, dwConnectedIDNameOffset;
  uint32_t dwRedirectionIDFlags;
  uint32_t dwRedirectionIDSize, dwRedirectionIDOffset;
  uint32_t dwRedirectionIDNameSize, dwRedirectionIDNameOffset;
  uint32_t dwRedirectingIDFlags;
  uint32_t dwRedirectingIDSize, dwRedirectingIDOffset;
  uint32_t dwRedirectingIDNameSize, dwRedirectingIDNameOffset;
  uint32_t dwAppNameSize, dwAppNameOffset;
  uint32_t dwDisplayableAddressSize, dwDisplayableAddressOffset;
  uint32_t dwCalledPartySize, dwCalledPartyOffset;
  uint32_t dwCommentSize, dwCommentOffset;
  uint32_t dwDisplaySize, dwDisplayOffset;
  uint32_t dwUserUserInfoSize, dwUserUserInfoOffset;
  uint32_t dwHighLevelCompSize, dwHighLevelCompOffset;
  uint32_t dwLowLevelCompSize, dwLowLevelCompOffset;
  uint32_t dwChargingInfoSize, dwChargingInfoOffset;
  uint32_t dwTerminalModesSize, dwTerminalModesOffset;
  uint32_t dwDevSpecificSize, dwDevSpecificOffset;
  // A single word at 296 between two runs of pairs. Code that stepped through the pairs in strides
  // of 8 would go wrong from here on.
  uint32_t dwCallTreatment;
  uint32_t dwCallDataSize, dwCallDataOffset;
  uint32_t dwSendingFlowspecSize, dwSendingFlowspecOffset;
  uint32_t dwReceivingFlowspecSize, dwReceivingFlowspecOffset;
};

// The phone record with variable fields. Its shape carries PHONEERR_STRUCTURETOOSMALL, which also
// makes FetchRecord answer a null record with the phone error.
struct PHONECAPS {
  uint32_t dwTotalSize, dwNeededSize, dwUsedSize;
  uint32_t dwProviderInfoSize, dwProviderInfoOffset;
  uint32_t dwPhoneInfoSize, dwPhoneInfoOffset;
  uint32_t dwPermanentPhoneID;
  uint32_t dwPhoneNameSize, dwPhoneNameOffset;
  // dwStringFormat is at 40, the same place as in LINEDEVCAPS, and is rewritten after conversion
  // in the same way.
  uint32_t dwStringFormat, dwPhoneStates, dwHookSwitchDevs, dwHandsetHookSwitchModes;
  uint32_t dwSpeakerHookSwitchModes, dwHeadsetHookSwitchModes, dwVolumeFlags, dwGainFlags;
  // dwNumButtonLamps gives the number of entries in the button mode, button function and lamp mode
  // arrays below, whose Size members are in bytes.
  uint32_t dwDisplayNumRows, dwDisplayNumColumns, dwNumRingModes, dwNumButtonLamps;
  uint32_t dwButtonModesSize, dwButtonModesOffset;
  uint32_t dwButtonFunctionsSize, dwButtonFunctionsOffset;
  uint32_t dwLampModesSize, dwLampModesOffset;
  // A count of entries; the byte size of the array is in the next word. The count belongs to the
  // fixed part and is copied as it is, even when the array itself did not fit, so check
  // dwSetDataSize before reading.
  uint32_t dwNumSetData;
  uint32_t dwSetDataSize, dwSetDataOffset;
  uint32_t dwNumGetData;
  uint32_t dwGetDataSize, dwGetDataOffset;
  uint32_t dwDevSpecificSize, dwDevSpecificOffset;
  uint32_t dwDeviceClassesSize, dwDeviceClassesOffset;
  uint32_t dwPhoneFeatures, dwSettableHandsetHookSwitchModes, dwSettableSpeakerHookSwitchModes;
  uint32_t dwSettableHeadsetHookSwitchModes, dwMonitoredHandsetHookSwitchModes;
  uint32_t dwMonitoredSpeakerHookSwitchModes, dwMonitoredHeadsetHookSwitchModes;
  GUID32 PermanentPhoneGuid;
};

// Goes from the application to the provider and has only dwTotalSize as its header: the word at 4
// is already dwBearerMode. The helpers that write needed and used sizes at 4 and 8 would damage
// it, and Relay updates only the first word.
struct LINECALLPARAMS {
  uint32_t dwTotalSize;
  uint32_t dwBearerMode, dwMinRate, dwMaxRate, dwMediaMode, dwCallParamFlags, dwAddressMode, dwAddressID;
  LINEDIALPARAMS DialParams;
  // The pairs begin at 48. Offsets count from the start of the record, and Relay drops a field
  // whose offset points into the fixed part.
  uint32_t dwOrigAddressSize, dwOrigAddressOffset;
  uint32_t dwDisplayableAddressSize, dwDisplayableAddressOffset;
  uint32_t dwCalledPartySize, dwCalledPartyOffset;
  uint32_t dwCommentSize, dwCommentOffset;
  uint32_t dwUserUserInfoSize, dwUserUserInfoOffset;
  uint32_t dwHighLevelCompSize, dwHighLevelCompOffset;
  uint32_t dwLowLevelCompSize, dwLowLevelCompOffset;
  uint32_t dwDevSpecificSize, dwDevSpecificOffset;
  // This word at 112 separates the first eight pairs from the later ones. A record of exactly 112
  // bytes ends before it, and ProviderCallParams then leaves this and the following members zero.
  uint32_t dwPredictiveAutoTransferStates;
  uint32_t dwTargetAddressSize, dwTargetAddressOffset;
  uint32_t dwSendingFlowspecSize, dwSendingFlowspecOffset;
  uint32_t dwReceivingFlowspecSize, dwReceivingFlowspecOffset;
  uint32_t dwDeviceClassSize, dwDeviceClassOffset;
  uint32_t dwDeviceConfigSize, dwDeviceConfigOffset;
  uint32_t dwCallDataSize, dwCallDataOffset;
  uint32_t dwNoAnswerTimeout;
  // The last pair, at 168, needs the full 176 bytes to be taken into account. A shorter record
  // simply has no calling party id.
  uint32_t dwCallingPartyIDSize, dwCallingPartyIDOffset;
};

// A 24-byte head with its data behind it. FillVarString places the data directly at 24, but a
// reader should follow dwStringOffset, as ConvertVarString does with the provider's string.
struct VARSTRING {
  uint32_t dwTotalSize, dwNeededSize, dwUsedSize;
  uint32_t dwStringFormat;
  // The size is in bytes and, for converted text, includes the terminator: "701" is 4. When the
  // data does not fit, both words are 0 and dwNeededSize tells how much room to bring.
  uint32_t dwStringSize, dwStringOffset;
};

// Offsets in an entry count from the start of the whole list and not from the entry, because Relay
// adds them to the list's address. The texts lie behind the last entry.
struct LINEFORWARD {
  uint32_t dwForwardMode;
  uint32_t dwCallerAddressSize, dwCallerAddressOffset;
  uint32_t dwDestCountryCode;
  uint32_t dwDestAddressSize, dwDestAddressOffset;
  // These six words bring the entry from 24 to 48 bytes, and 48 is the stride from one entry to
  // the next.
  uint32_t dwReserved[6];  // zero: room the list's writers keep clear
};

// The second word is the number of entries, where most records here have dwNeededSize, so the
// helpers that report a needed size must not be used on a list.
struct LINEFORWARDLIST {
  uint32_t dwTotalSize;
  uint32_t dwNumEntries;
  // The declared length of 1 is nominal, as dwNumEntries gives the real one.
  // sizeof(LINEFORWARDLIST) is 56 and already includes one entry, so do not use it to work out the
  // size of a list.
  LINEFORWARD ForwardList[1];
};
// The 8 bytes in front of the first entry. Two entries need 8 + 2 * 48 = 104 bytes, and an empty
// list is valid at 8, which a check against sizeof(LINEFORWARDLIST) would refuse.
constexpr size_t kForwardListHeader = offsetof(LINEFORWARDLIST, ForwardList);

// The texts are held in place, with no offsets, so the record can be copied as one block. Each
// array includes its terminator, which leaves 79 bytes for the address; in UTF-8 that may be fewer
// characters.
struct LINEREQMAKECALL {
  char szDestAddress[80];
  char szAppName[40];
  char szCalledParty[40];
  char szComment[80];
};

// The helpers work with byte offsets, so a changed size must stop the build. The checks do not see
// two members of equal width trading places, so the order still has to be compared by hand after
// an edit.
static_assert(sizeof(LINEDEVCAPS) == 268);
static_assert(sizeof(LINEADDRESSCAPS) == 228);
static_assert(sizeof(LINEDEVSTATUS) == 88);
static_assert(sizeof(LINEADDRESSSTATUS) == 64);
static_assert(sizeof(LINECALLSTATUS) == 56);
static_assert(sizeof(LINECALLINFO) == 324);
static_assert(sizeof(PHONECAPS) == 196);
static_assert(sizeof(LINECALLPARAMS) == 176);
static_assert(sizeof(VARSTRING) == 24);
// ProviderForwardList depends on both numbers when it limits the entry count and finds each entry.
static_assert(kForwardListHeader == 8 && sizeof(LINEFORWARD) == 48);
static_assert(sizeof(LINEREQMAKECALL) == 240);

// ---------------------------------------------------------------------------------------------------------
// Client functions. Asynchronous requests return a positive request id (its LINE_REPLY or PHONE_REPLY comes
// later, exactly once) or a negative error; all are safe to call from any thread and from inside a callback.
extern "C" {
// The handle comes back through the first argument. The handle types are all uint32_t, so passing
// a line where a call is expected still compiles, here and in the functions below.
int32_t lineInitialize(HLINEAPP* lphLineApp, uintptr_t hInstance, LINECALLBACK lpfnCallback,
                       const char* lpszAppName, uint32_t* lpdwNumDevs);
int32_t lineShutdown(HLINEAPP hLineApp);
int32_t lineNegotiateAPIVersion(HLINEAPP hLineApp, uint32_t dwDeviceID, uint32_t dwAPILowVersion,
                                uint32_t dwAPIHighVersion, uint32_t* lpdwAPIVersion, uint64_t* lpExtensionID);
// Set dwTotalSize before the call. Under the rule in FetchRecord, a result of 0 with dwNeededSize
// above dwTotalSize means that some fields were left out; allocate that many bytes and ask again.
int32_t lineGetDevCaps(HLINEAPP hLineApp, uint32_t dwDeviceID, uint32_t dwAPIVersion, uint32_t dwExtVersion,
                       LINEDEVCAPS* lpLineDevCaps);
int32_t lineGetAddressCaps(HLINEAPP hLineApp, uint32_t dwDeviceID, uint32_t dwAddressID, uint32_t dwAPIVersion,
                           uint32_t dwExtVersion, LINEADDRESSCAPS* lpAddressCaps);
// dwCallbackInstance is handed back as the third argument of the callback, so an application can
// find its own object from it. That object has to live as long as the line is open.
int32_t lineOpen(HLINEAPP hLineApp, uint32_t dwDeviceID, HLINE* lphLine, uint32_t dwAPIVersion,
                 uint32_t dwExtVersion, uintptr_t dwCallbackInstance, uint32_t dwPrivileges, uint32_t dwMediaModes,
                 const LINECALLPARAMS* lpCallParams);
int32_t lineClose(HLINE hLine);
int32_t lineConfigDialog(uint32_t dwDeviceID, uintptr_t hwndOwner, const char* lpszDeviceClass);
// Takes two masks from different sets, LINEDEVSTATE bits first and LINEADDRESSSTATE bits second.
int32_t lineSetStatusMessages(HLINE hLine, uint32_t dwLineStates, uint32_t dwAddressStates);
int32_t lineGetLineDevStatus(HLINE hLine, LINEDEVSTATUS* lpLineDevStatus);
int32_t lineGetAddressStatus(HLINE hLine, uint32_t dwAddressID, LINEADDRESSSTATUS* lpAddressStatus);
int32_t lineGetCallStatus(HCALL hCall, LINECALLSTATUS* lpCallStatus);
int32_t lineGetCallInfo(HCALL hCall, LINECALLINFO* lpCallInfo);
int32_t lineSetCallPrivilege(HCALL hCall, uint32_t dwCallPrivilege);
int32_t lineDeallocateCall(HCALL hCall);
// Which of the first three arguments counts depends on dwSelect. The result is a VARSTRING, so the
// caller sets its dwTotalSize first, to at least 24.
int32_t lineGetID(HLINE hLine, uint32_t dwAddressID, HCALL hCall, uint32_t dwSelect, VARSTRING* lpDeviceID,
                  const char* lpszDeviceClass);

// The provider types below show which requests are asynchronous: those that take a dwRequestID,
// like LineMakeCall. For them a positive result means accepted, not done, so a test for 0 as
// success would be wrong.
int32_t lineMakeCall(HLINE hLine, HCALL* lphCall, const char* lpszDestAddress, uint32_t dwCountryCode,
                     const LINECALLPARAMS* lpCallParams);
int32_t lineDial(HCALL hCall, const char* lpszDestAddress, uint32_t dwCountryCode);
// The user information is counted by dwSize and need not end in a zero. The provider type also
// takes it as char bytes, so unlike the address texts it is not turned into UTF-16.
int32_t lineAnswer(HCALL hCall, const char* lpsUserUserInfo, uint32_t dwSize);
int32_t lineAccept(HCALL hCall, const char* lpsUserUserInfo, uint32_t dwSize);
int32_t lineDrop(HCALL hCall, const char* lpsUserUserInfo, uint32_t dwSize);
int32_t lineHold(HCALL hCall);
int32_t lineUnhold(HCALL hCall);
int32_t lineRedirect(HCALL hCall, const char* lpszDestAddress, uint32_t dwCountryCode);
int32_t lineBlindTransfer(HCALL hCall, const char* lpszDestAddress, uint32_t dwCountryCode);
// Shares its provider signature, LineConsultRequest, with linePrepareAddToConference: both start
// from an existing call and create a new consultation call.
int32_t lineSetupTransfer(HCALL hCall, HCALL* lphConsultCall, const LINECALLPARAMS* lpCallParams);
int32_t lineCompleteTransfer(HCALL hCall, HCALL hConsultCall, HCALL* lphConfCall, uint32_t dwTransferMode);
// Creates two calls with one request, the conference and the consultation call, and each has its
// own output handle.
int32_t lineSetupConference(HCALL hCall, HLINE hLine, HCALL* lphConfCall, HCALL* lphConsultCall,
                            uint32_t dwNumParties, const LINECALLPARAMS* lpCallParams);
int32_t linePrepareAddToConference(HCALL hConfCall, HCALL* lphConsultCall, const LINECALLPARAMS* lpCallParams);
int32_t lineAddToConference(HCALL hConfCall, HCALL hConsultCall);
int32_t lineRemoveFromConference(HCALL hCall);
// Both arguments are HCALL, so exchanging them compiles without a warning. The active call comes
// first and the held one second.
int32_t lineSwapHold(HCALL hActiveCall, HCALL hHeldCall);
int32_t linePark(HCALL hCall, uint32_t dwParkMode, const char* lpszDirAddress, VARSTRING* lpNonDirAddress);
int32_t lineUnpark(HLINE hLine, uint32_t dwAddressID, HCALL* lphCall, const char* lpszDestAddress);
int32_t linePickup(HLINE hLine, uint32_t dwAddressID, HCALL* lphCall, const char* lpszDestAddress,
                   const char* lpszGroupID);
// ProviderForwardList prepares the list for the provider: its dwTotalSize has to cover the entries
// and the address texts behind them, or those addresses arrive empty.
int32_t lineForward(HLINE hLine, uint32_t bAllAddresses, uint32_t dwAddressID, const LINEFORWARDLIST* lpForwardList,
                    uint32_t dwNumRingsNoAnswer, HCALL* lphConsultCall, const LINECALLPARAMS* lpCallParams);
int32_t lineDevSpecificFeature(HLINE hLine, uint32_t dwFeature, void* lpParams, uint32_t dwSize);

int32_t lineRegisterRequestRecipient(HLINEAPP hLineApp, uint32_t dwRegistrationInstance, uint32_t dwRequestMode,
                                     uint32_t bEnable);
// The buffer has no size argument. For LINEREQUESTMODE_MAKECALL it receives a LINEREQMAKECALL, so
// it must have at least 240 bytes.
int32_t lineGetRequest(HLINEAPP hLineApp, uint32_t dwRequestMode, void* lpRequestBuffer);
// Takes no application handle, so a program can ask for a call without initialising telephony
// itself. Its failures use the TAPIERR values, not the LINEERR family.
int32_t tapiRequestMakeCall(const char* lpszDestAddress, const char* lpszAppName, const char* lpszCalledParty,
                            const char* lpszComment);

int32_t phoneInitialize(HPHONEAPP* lphPhoneApp, uintptr_t hInstance, PHONECALLBACK lpfnCallback,
                        const char* lpszAppName, uint32_t* lpdwNumDevs);
int32_t phoneShutdown(HPHONEAPP hPhoneApp);
int32_t phoneNegotiateAPIVersion(HPHONEAPP hPhoneApp, uint32_t dwDeviceID, uint32_t dwAPILowVersion,
                                 uint32_t dwAPIHighVersion, uint32_t* lpdwAPIVersion, uint64_t* lpExtensionID);
// The record follows the same sizing rule as the line capabilities, with 196 bytes as the minimum.
int32_t phoneGetDevCaps(HPHONEAPP hPhoneApp, uint32_t dwDeviceID, uint32_t dwAPIVersion, uint32_t dwExtVersion,
                        PHONECAPS* lpPhoneCaps);
int32_t phoneOpen(HPHONEAPP hPhoneApp, uint32_t dwDeviceID, HPHONE* lphPhone, uint32_t dwAPIVersion,
                  uint32_t dwExtVersion, uintptr_t dwCallbackInstance, uint32_t dwPrivilege);
int32_t phoneClose(HPHONE hPhone);
int32_t phoneConfigDialog(uint32_t dwDeviceID, uintptr_t hwndOwner, const char* lpszDeviceClass);
// Three separate masks, for phone states, button modes and button states. The PHONESTATE constants
// belong in the first.
int32_t phoneSetStatusMessages(HPHONE hPhone, uint32_t dwPhoneStates, uint32_t dwButtonModes,
                               uint32_t dwButtonStates);
int32_t phoneGetDisplay(HPHONE hPhone, VARSTRING* lpDisplay);
// Reading and setting differ here: the provider type for this call has no request id, while the
// one for phoneSetRing does, so only the setter is answered by a later PHONE_REPLY.
int32_t phoneGetRing(HPHONE hPhone, uint32_t* lpdwRingMode, uint32_t* lpdwVolume);
int32_t phoneGetVolume(HPHONE hPhone, uint32_t dwHookSwitchDev, uint32_t* lpdwVolume);
int32_t phoneGetHookSwitch(HPHONE hPhone, uint32_t* lpdwHookSwitchDevs);
int32_t phoneGetID(HPHONE hPhone, VARSTRING* lpDeviceID, const char* lpszDeviceClass);
int32_t phoneSetRing(HPHONE hPhone, uint32_t dwRingMode, uint32_t dwVolume);
int32_t phoneSetVolume(HPHONE hPhone, uint32_t dwHookSwitchDev, uint32_t dwVolume);
// Takes device bits first and then a mode. Both sets start at 1, so exchanged arguments can still
// look valid: 0x01 is HANDSET as a device and ONHOOK as a mode.
int32_t phoneSetHookSwitch(HPHONE hPhone, uint32_t dwHookSwitchDevs, uint32_t dwHookSwitchMode);
}

// ---------------------------------------------------------------------------------------------------------
// Provider interface: the C functions a provider module exports under these names. Address texts are UTF-16.
using ASYNC_COMPLETION = void (*)(DRV_REQUESTID dwRequestID, int32_t lResult);
// htCall is 0 for line events; for LINE_NEWCALL dwParam2 is the address of the provider's HTAPICALL field,
// which the host fills before it returns.
using LINEEVENT = void (*)(HTAPILINE htLine, HTAPICALL htCall, uint32_t dwMsg, uintptr_t dwParam1,
                           uintptr_t dwParam2, uintptr_t dwParam3);
using PHONEEVENT = void (*)(HTAPIPHONE htPhone, uint32_t dwMsg, uintptr_t dwParam1, uintptr_t dwParam2,
                            uintptr_t dwParam3);
// Passed in place of a device id when the version is negotiated for the provider as a whole,
// before its devices have ids. With all bits set it stays clear of ordinary device numbers.
constexpr uint32_t INITIALIZE_NEGOTIATION = 0xFFFFFFFF;

namespace tspi {
using ProviderInit = int32_t (*)(uint32_t dwTSPIVersion, uint32_t dwPermanentProviderID,
                                 uint32_t dwLineDeviceIDBase, uint32_t dwPhoneDeviceIDBase, uint32_t dwNumLines,
                                 uint32_t dwNumPhones, ASYNC_COMPLETION lpfnCompletionProc,
                                 uint32_t* lpdwTSPIOptions);
using ProviderShutdown = int32_t (*)(uint32_t dwTSPIVersion, uint32_t dwPermanentProviderID);
using ProviderEnumDevices = int32_t (*)(uint32_t dwPermanentProviderID, uint32_t* lpdwNumLines,
                                        uint32_t* lpdwNumPhones, HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc,
                                        PHONEEVENT lpfnPhoneCreateProc);
using ProviderCreateLineDevice = int32_t (*)(uintptr_t dwTempID, uint32_t dwDeviceID);
using NegotiateTSPIVersion = int32_t (*)(uint32_t dwDeviceID, uint32_t dwLowVersion, uint32_t dwHighVersion,
                                         uint32_t* lpdwTSPIVersion);
using NegotiateExtVersion = int32_t (*)(uint32_t dwDeviceID, uint32_t dwTSPIVersion, uint32_t dwLowVersion,
                                        uint32_t dwHighVersion, uint32_t* lpdwExtVersion);
using LineGetDevCaps = int32_t (*)(uint32_t dwDeviceID, uint32_t dwTSPIVersion, uint32_t dwExtVersion,
                                   LINEDEVCAPS* lpLineDevCaps);
using LineGetAddressCaps = int32_t (*)(uint32_t dwDeviceID, uint32_t dwAddressID, uint32_t dwTSPIVersion,
                                       uint32_t dwExtVersion, LINEADDRESSCAPS* lpAddressCaps);
using LineOpen = int32_t (*)(uint32_t dwDeviceID, HTAPILINE htLine, HDRVLINE* lphdLine, uint32_t dwTSPIVersion,
                             LINEEVENT lpfnEventProc);
using LineClose = int32_t (*)(HDRVLINE hdLine);
using LineCloseCall = int32_t (*)(HDRVCALL hdCall);
using LineSetStatusMessages = int32_t (*)(HDRVLINE hdLine, uint32_t dwLineStates, uint32_t dwAddressStates);
using LineGetLineDevStatus = int32_t (*)(HDRVLINE hdLine, LINEDEVSTATUS* lpLineDevStatus);
using LineGetAddressStatus = int32_t (*)(HDRVLINE hdLine, uint32_t dwAddressID, LINEADDRESSSTATUS* lpAddressStatus);
using LineGetCallStatus = int32_t (*)(HDRVCALL hdCall, LINECALLSTATUS* lpCallStatus);
using LineGetCallInfo = int32_t (*)(HDRVCALL hdCall, LINECALLINFO* lpCallInfo);
using LineGetID = int32_t (*)(HDRVLINE hdLine, uint32_t dwAddressID, HDRVCALL hdCall, uint32_t dwSelect,
                              VARSTRING* lpDeviceID, const char16_t* lpszDeviceClass);
using LineMakeCall = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall, HDRVCALL* lphdCall,
                                 const char16_t* lpszDestAddress, uint32_t dwCountryCode,
                                 const LINECALLPARAMS* lpCallParams);
using LineDial = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const char16_t* lpszDestAddress,
                             uint32_t dwCountryCode);
using LineCallWithInfo = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const char* lpsUserUserInfo,
                                     uint32_t dwSize);  // answer, accept, drop
using LineCallOnly = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);  // hold, unhold, remove
// Set-up of a transfer and preparing to add to a conference: a call and its new consultation call.
using LineConsultRequest = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HTAPICALL htConsultCall,
                                       HDRVCALL* lphdConsultCall, const LINECALLPARAMS* lpCallParams);
using LineSetupTransfer = LineConsultRequest;
using LinePrepareAddToConference = LineConsultRequest;
using LineCompleteTransfer = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVCALL hdConsultCall,
                                         HTAPICALL htConfCall, HDRVCALL* lphdConfCall, uint32_t dwTransferMode);
using LineSetupConference = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVLINE hdLine,
                                        HTAPICALL htConfCall, HDRVCALL* lphdConfCall, HTAPICALL htConsultCall,
                                        HDRVCALL* lphdConsultCall, uint32_t dwNumParties,
                                        const LINECALLPARAMS* lpCallParams);
using LineAddToConference = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall, HDRVCALL hdConsultCall);
using LinePark = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, uint32_t dwParkMode,
                             const char16_t* lpszDirAddress, VARSTRING* lpNonDirAddress);
using LineUnpark = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwAddressID, HTAPICALL htCall,
                               HDRVCALL* lphdCall, const char16_t* lpszDestAddress);
using LinePickup = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwAddressID, HTAPICALL htCall,
                               HDRVCALL* lphdCall, const char16_t* lpszDestAddress, const char16_t* lpszGroupID);
using LineForward = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t bAllAddresses,
                                uint32_t dwAddressID, const LINEFORWARDLIST* lpForwardList,
                                uint32_t dwNumRingsNoAnswer, HTAPICALL htConsultCall, HDRVCALL* lphdConsultCall,
                                const LINECALLPARAMS* lpCallParams);
using LineDevSpecificFeature = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwFeature,
                                           void* lpParams, uint32_t dwSize);
using PhoneGetDevCaps = int32_t (*)(uint32_t dwDeviceID, uint32_t dwTSPIVersion, uint32_t dwExtVersion,
                                    PHONECAPS* lpPhoneCaps);
using PhoneOpen = int32_t (*)(uint32_t dwDeviceID, HTAPIPHONE htPhone, HDRVPHONE* lphdPhone,
                              uint32_t dwTSPIVersion, PHONEEVENT lpfnEventProc);
using PhoneClose = int32_t (*)(HDRVPHONE hdPhone);
using PhoneSetStatusMessages = int32_t (*)(HDRVPHONE hdPhone, uint32_t dwPhoneStates, uint32_t dwButtonModes,
                                           uint32_t dwButtonStates);
using PhoneGetDisplay = int32_t (*)(HDRVPHONE hdPhone, VARSTRING* lpDisplay);
using PhoneGetRing = int32_t (*)(HDRVPHONE hdPhone, uint32_t* lpdwRingMode, uint32_t* lpdwVolume);
using PhoneGetVolume = int32_t (*)(HDRVPHONE hdPhone, uint32_t dwHookSwitchDev, uint32_t* lpdwVolume);
using PhoneGetHookSwitch = int32_t (*)(HDRVPHONE hdPhone, uint32_t* lpdwHookSwitchDevs);
using PhoneGetID = int32_t (*)(HDRVPHONE hdPhone, VARSTRING* lpDeviceID, const char16_t* lpszDeviceClass);
using PhoneSetRing = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, uint32_t dwRingMode,
                                 uint32_t dwVolume);
using PhoneSetVolume = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, uint32_t dwHookSwitchDev,
                                   uint32_t dwVolume);
using PhoneSetHookSwitch = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, uint32_t dwHookSwitchDevs,
                                       uint32_t dwHookSwitchMode);
using LineSwapHold = int32_t (*)(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall);
// The provider's UI module: its path, written as UTF-16 text into a buffer of at least 261 characters.
using ProviderUIIdentify = int32_t (*)(char16_t* lpszUIDLLName);
// The dialogs; the callback argument is reserved (0).
using ConfigDialog = int32_t (*)(uintptr_t lpfnUIDLLCallback, uint32_t dwDeviceID, uintptr_t hwndOwner,
                                 const char16_t* lpszDeviceClass);
}  // namespace tspi

// ---------------------------------------------------------------------------------------------------------
// For tests: every provider event and completion, in arrival order, with the thread it came on.
namespace platform::telephony {

// Says how the other members of a TapRecord are to be read, since the four kinds share one layout.
enum class TapKind { LineEvent, PhoneEvent, Completion, LineCreate };

// One flat record for all kinds keeps events and completions in a single sequence, so a test can
// check their order against each other. Look at kind first; handle, for one, is a request id in a
// completion.
struct TapRecord {
  TapKind kind;
  uint32_t handle;   // htLine / htPhone; the request id for a completion
  uint32_t htCall;
  uint32_t message;
  // A completion's result is an int32_t held in an unsigned and possibly wider word. Cast param1
  // back to int32_t before comparing it with an error code.
  uintptr_t param1, param2, param3;  // a completion's result is param1
  uint32_t threadId;
};

// Call this before the action under test. Because it clears, a second call throws away what had
// been recorded up to then.
void StartEventTap();                   // clears and starts recording
std::vector<TapRecord> TakeEventTap();  // what was recorded so far (recording goes on)

// UTF-8 and UTF-16 conversions the host applies (invalid input becomes U+FFFD).
std::string Utf16ToUtf8(const char16_t* text, size_t units);
// Takes a view with its own length and adds no terminator to the result. Relay appends one itself,
// so code that passes the text on as a pointer has to do the same or use c_str().
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace platform::telephony
