// The line entry points that answer from the provider's own data: capabilities, device, address and call
// status, call information, and the entry points that do nothing.
#include <cstdio>
#include <string>

#include "tsp/Source/TspFrame.h"
#include "tsp/Source/TspRegistry.h"

using platform::RegRoot;

namespace {

// Two entry points report this mask: TSPI_lineGetDevCaps, which works from a device ID, and
// TSPI_lineGetLineDevStatus, which works from an open handle. Sharing one constant keeps the two
// answers equal. The value is the sum of the four feature bits 0x2, 0x4, 0x8 and 0x10.
constexpr uint32_t kLineFeatures = 0x1E;  // DEVSPECIFICFEAT, FORWARD, MAKECALL, SETMEDIACONTROL
// The number filled in is the m_lineNumber of the device, not its TAPI device ID, so line number 3
// reads its settings from the subkey Line3. The fixed part is 49 characters and a 32-bit number
// adds at most 10, so the finished key with its NUL takes up to 60 of the 128 bytes of the buffer
// in TSPI_lineGetDevCaps.
constexpr const char* kLineKeyFormat = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line%u";

// The result points into the text that was passed in and must not outlive it. TSPI_lineGetDevCaps
// passes char arrays, so a temporary string is built for each. That temporary lives until the end
// of the full expression, which covers the snprintf call but would not cover a pointer stored for
// later.
const char* Shown(const std::string& text) { return text.empty() ? "<null>" : text.c_str(); }

// The call features of a call of the phone's own by its state: (mode, features, features2); -1 leaves a field.
struct StateFeatures {
  // A LINECALLSTATE value, compared for equality in TSPI_lineGetCallStatus, so a row stands for
  // one state and not for a mask of several.
  uint32_t state;
  // These are 64 bits wide so that -1 stays apart from every 32-bit value a TAPI field can hold.
  // With uint32_t the mark for "leave it" would be the same as 0xFFFFFFFF.
  int64_t mode, features, features2;
};
// TSPI_lineGetCallStatus scans this table and writes the columns that are not negative. For
// LINECALLSTATE_RINGBACK it writes features 0x90 and features2 8 and leaves the mode alone; for
// LINECALLSTATE_OFFERING it writes mode 1 and features 0x4 and leaves features2 alone. Keep one
// row per state: the scan does not stop at the first match, so a later duplicate would overwrite
// the earlier row.
constexpr StateFeatures kStateFeatures[] = {
    {LINECALLSTATE_OFFERING, 1, 0x4, -1},
    {LINECALLSTATE_DIALTONE, 1, 0xC0, -1},
    {LINECALLSTATE_DIALING, -1, 0xC0, -1},
    {LINECALLSTATE_RINGBACK, -1, 0x90, 8},
    {LINECALLSTATE_PROCEEDING, -1, 0x90, 8},
    {LINECALLSTATE_BUSY, 1, 0x80, -1},
    {LINECALLSTATE_CONNECTED, 1, 0x30888EA, -1},
    {LINECALLSTATE_ONHOLD, -1, 0x8000000, -1},
    {LINECALLSTATE_CONFERENCED, -1, 0xA0C88E8, -1},
    {LINECALLSTATE_ONHOLDPENDCONF, -1, 0x8000082, -1},
    {LINECALLSTATE_ONHOLDPENDTRANSFER, -1, 0x80000A0, -1},
};

// The line entry points that do nothing but dump and trace.
constexpr UnsupportedEntry kLineUnsupported[] = {
    {"TSPI_lineSetDefaultMediaDetection", "dwMediaModes,hdLine", UnsupportedAnswer::kSuccess},
    {"TSPI_lineConditionalMediaDetection", "", UnsupportedAnswer::kNoImplement},
    {"TSPI_lineDevSpecific", "", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineDropOnClose", "hdCall", UnsupportedAnswer::kNoImplement, true},
    {"TSPI_lineDropNoOwner", "hdCall", UnsupportedAnswer::kNoImplement, true},
    {"TSPI_lineGatherDigits", "hdCall", UnsupportedAnswer::kNoImplement, true},
    {"TSPI_lineGenerateDigits", "hdCall", UnsupportedAnswer::kNoImplement, true},
    {"TSPI_lineGenerateTone", "hdCall", UnsupportedAnswer::kNoImplement, true},
    {"TSPI_lineGetAddressID", "hdLine", UnsupportedAnswer::kNoImplement, true},
    {"TSPI_lineGetDevConfig", "dwDeviceID", UnsupportedAnswer::kNoImplement, true},
    {"TSPI_lineGetIcon", "dwDeviceID", UnsupportedAnswer::kNoImplement, true},
    {"TSPI_lineMonitorMedia", "hdCall", UnsupportedAnswer::kNoImplement},
    {"TSPI_lineMonitorTones", "hdCall", UnsupportedAnswer::kNoImplement},
    {"TSPI_linePrepareAddToConference", "hdConfCall,htConsultCall", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineRedirect", "hdCall", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineReleaseUserUserInfo", "hdCall", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineSecureCall", "hdCall", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineSelectExtVersion", "hdLine", UnsupportedAnswer::kNoImplement},
    {"TSPI_lineSendUserUserInfo", "hdCall", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineSetAppSpecific", "hdCall", UnsupportedAnswer::kNoImplement},
    {"TSPI_lineSetCallData", "hdCall", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineSetCallParams", "hdCall", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineSetCallQualityOfService", "hdCall", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineSetCallTreatment", "hdCall", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineSetCurrentLocation", "dwLocation", UnsupportedAnswer::kNoImplement},
    {"TSPI_lineSetDevConfig", "dwDeviceID,dwSize", UnsupportedAnswer::kNoImplement},
    {"TSPI_lineSetLineDevStatus", "hdLine,dwStatusToChange,fStatus", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineSetMediaControl", "hdCall", UnsupportedAnswer::kNoImplement},
    {"TSPI_lineSetMediaMode", "hdCall", UnsupportedAnswer::kNoImplement},
    {"TSPI_lineSetTerminal", "hdLine,dwAddressID,hdCall,dwSelect,dwTerminalModes,dwTerminalID,bEnable",
     UnsupportedAnswer::kLineRefused},
    {"TSPI_lineSwapHold", "hdActiveCall,hdHeldCall", UnsupportedAnswer::kLineRefused},
    {"TSPI_lineUncompleteCall", "hdLine,dwCompletionID", UnsupportedAnswer::kLineRefused},
};

// Being consteval, the search by name runs during compilation and no entry point pays for it at
// run time. The returned reference stays valid for the whole run because kLineUnsupported has
// static storage. The argument must be a constant, so a name computed at run time cannot be used
// here.
consteval const UnsupportedEntry& LineRow(std::string_view name) { return UnsupportedRow(kLineUnsupported, name); }

}  // namespace

// Builds the answer in three layers: fixed values that hold for any line, then values from the
// device and its registry key, then the texts placed behind the structure. The fixed layer is
// written before the device is looked up, so a LINEERR_BADDEVICEID answer comes back with those
// fields already filled in but with the two size fields not yet set here.
TSPIAPI int32_t TSPI_lineGetDevCaps(uint32_t dwDeviceID, uint32_t dwTSPIVersion, uint32_t dwExtVersion,
                                    LINEDEVCAPS* lpLineDevCaps) {
  TspiCall call("TSPI_lineGetDevCaps", {In("dwDeviceID", dwDeviceID), In("dwTSPIVersion", dwTSPIVersion),
                                        In("dwExtVersion", dwExtVersion)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetDevCaps:dwDeviceID=%X,dwTSPIVersion=%X,dwExtVersion=%X\n", dwDeviceID,
            dwTSPIVersion, dwExtVersion);
  // Has to come before the first write through the pointer, since everything below stores straight
  // into the caller's memory.
  if (TooSmall(lpLineDevCaps)) return call.Exit(LINEERR_STRUCTURETOOSMALL);
  LINEDEVCAPS* caps = lpLineDevCaps;
  const TspProviderState& provider = TspProvider();
  // The upper half holds the low 16 bits of the permanent provider ID and the lower half the
  // position of the line within this provider. With provider ID 0x12345, base 4 and device ID 6
  // the result is 0x23450002. Subtracting the base keeps the ID the same when TAPI hands this
  // provider another range of device IDs.
  caps->dwPermanentLineID = (provider.permanentProviderId & 0xFFFF) << 16 | (dwDeviceID - provider.lineDeviceIdBase);
  caps->dwStringFormat = STRINGFORMAT_ASCII;
  caps->dwAddressModes = 3;
  // A provisional count; the device's own GetNumAddresses replaces it once the device has been
  // found.
  caps->dwNumAddresses = 1;
  caps->dwBearerModes = LINEBEARERMODE_VOICE;
  caps->dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  caps->dwGenerateToneModes = 8;
  caps->dwGenerateToneMaxNumFreq = caps->dwMonitorToneMaxNumFreq = 2;
  caps->dwGenerateDigitModes = caps->dwMonitorDigitModes = 3;
  caps->dwMonitorToneMaxNumEntries = 8;
  caps->dwDevCapFlags = 0x1A0;
  caps->dwMaxNumActiveCalls = 1;
  caps->dwAnswerMode = 2;
  caps->dwRingModes = 1;
  caps->dwLineStates = 0x40630;
  // The order of the four numbers is pause, speed, digit duration and wait for dial tone, in
  // milliseconds. A change must keep each default between its two limits; today 2000 lies within 0
  // to 255000, 95 within 50 to 255 (twice), and 60000 within 1000 to 255000.
  caps->MinDialParams = {0, 50, 50, 1000};
  caps->MaxDialParams = {255000, 255, 255, 255000};
  caps->DefaultDialParams = {2000, 95, 95, 60000};
  caps->dwLineFeatures = kLineFeatures;
  TLineDevice* line = FindLineDeviceByID(dwDeviceID);
  if (!line) return call.Exit(LINEERR_BADDEVICEID);

  char key[128];
  uint32_t lineNumber;
  {
    // The lock covers just the copy of the line number. The registry reads that follow use the
    // copy, so other threads are not held up by them.
    TMutexGuard guard(*line->m_LineDeviceMutex);
    lineNumber = line->m_lineNumber;
  }
  std::snprintf(key, sizeof key, kLineKeyFormat, lineNumber);
  // The last argument is the fallback for a value that is not configured: version 9, and line
  // instance 1 for the automatic line below.
  const uint32_t version = GetRegistryDWORD(RegRoot::LocalMachine, key, "LankoVersion", 9);
  const uint32_t autoLine = GetRegistryDWORD(RegRoot::LocalMachine, key, "Autoline", 1);
  char binding[512], server[512], deviceName[512];
  GetRegistryString(RegRoot::LocalMachine, key, "BindingIP", binding, "", sizeof binding);
  GetRegistryString(RegRoot::LocalMachine, key, "BrelIPAddress", server, "", sizeof server);
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetDevCaps: Autoline = %d\n", autoLine);
  caps->dwNumAddresses = line->GetNumAddresses();
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetDevCaps: dwNumAddresses = %d\n", caps->dwNumAddresses);
  // Stays 0 when the configured instance is not found, so the device-specific text then names
  // address 0.
  uint32_t autoAddress = 0;
  {
    TMutexGuard guard(*line->m_LineDeviceMutex);
    // The registry stores a line instance while applications need an address ID, so the instance
    // is translated here. If instance 1 sits at addressId 2, the text built below carries 2. The
    // lock must last as long as the found pointer is used, because it refers to data of the
    // device. An instance that is not found is traced and the call goes on to succeed.
    if (const LankoLineInfo* found = line->FindLineByInstance(static_cast<int>(autoLine))) {
      autoAddress = found->addressId;
      TSP_TRACE(TRACE_TSPI, "TSPI_lineGetDevCaps: autoLineInstance = %d\n", autoLine);
      TSP_TRACE(TRACE_TSPI, "TSPI_lineGetDevCaps: autoLineButton   = %d\n", autoAddress);
    } else {
      TSP_TRACE(TRACE_TSPI,
                "TSPI_lineGetDevCaps: Error ** can not find dn with autoLineInst = %d. Ephone's config is changed "
                "[%s]?\n",
                autoLine, line->m_userName.c_str());
    }
  }
  GetRegistryString(RegRoot::LocalMachine, key, "DeviceName", deviceName, kLineDeviceName, sizeof deviceName);
  // Large enough for the longest case: two texts of 511 characters, two integers of up to 11
  // characters, the leading 1, four semicolons and the NUL come to 1050 bytes. Enlarging the
  // binding or server buffer means enlarging this one too.
  char devSpecific[1100];
  // Five fields separated by semicolons: the constant 1, the version, the automatic address, the
  // binding and the server. An empty text is replaced by a visible marker from Shown, so the last
  // two fields are never blank. With version 9, address 2, binding A and server B the result is
  // 1;9;2;A;B. Applications that split this text depend on the order.
  std::snprintf(devSpecific, sizeof devSpecific, "%d;%d;%d;%s;%s", 1, static_cast<int>(version),
                static_cast<int>(autoAddress), Shown(binding), Shown(server));
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetDevCaps: m_devSpecific: %s\n", devSpecific);
  // Both sizes start at the fixed part and must be set before the first AppendTapiString, because
  // the texts go behind that part. Setting them later would discard the room the texts had been
  // counted for.
  caps->dwNeededSize = caps->dwUsedSize = sizeof(LINEDEVCAPS);
  AppendTapiString(caps, kProviderInfoText, &caps->dwProviderInfoSize, &caps->dwProviderInfoOffset);
  AppendTapiString(caps, deviceName, &caps->dwLineNameSize, &caps->dwLineNameOffset);
  AppendTapiString(caps, "Support All", &caps->dwSwitchInfoSize, &caps->dwSwitchInfoOffset);
  AppendTapiString(caps, kDeviceClassesText, &caps->dwDeviceClassesSize, &caps->dwDeviceClassesOffset);
  AppendTapiString(caps, devSpecific, &caps->dwDevSpecificSize, &caps->dwDevSpecificOffset);
  caps->dwLineFeatures = kLineFeatures;
  return call.Exit(0);
}

// Checks in the order device, address, structure size, so a bad address ID is reported even when
// the structure is also too small. The line stays locked from the address count to the last use of
// the address entry, so the entry that was checked is the one that is read.
TSPIAPI int32_t TSPI_lineGetAddressCaps(uint32_t dwDeviceID, uint32_t dwAddressID, uint32_t dwTSPIVersion,
                                        uint32_t dwExtVersion, LINEADDRESSCAPS* lpAddressCaps) {
  TspiCall call("TSPI_lineGetAddressCaps", {In("dwDeviceID", dwDeviceID), In("dwAddressID", dwAddressID),
                                            In("dwTSPIVersion", dwTSPIVersion), In("dwExtVersion", dwExtVersion)});
  // Declared outside the locked work because the text is needed again for the dump after the line
  // has been released.
  std::string address;
  TLineDevice* found = FindLineDeviceByID(dwDeviceID);
  if (!found) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetAddressCaps:LINEERR_BADDEVICEID\n");
    return call.Exit(LINEERR_BADDEVICEID);
  }
  LockedLine line(found);
  const uint32_t count = line->GetNumAddresses();
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineGetAddressCaps:AddressCount = %d", count);
  // Address IDs count from 0, so with two addresses 0 and 1 are accepted and 2 is refused. This
  // check also guards the index into m_lines further down.
  if (dwAddressID >= count) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetAddressCaps:LINEERR_INVALADDRESSID\n");
    return call.Exit(LINEERR_INVALADDRESSID);
  }
  if (TooSmall(lpAddressCaps)) return call.Exit(LINEERR_STRUCTURETOOSMALL);
  LINEADDRESSCAPS* caps = lpAddressCaps;
  caps->dwAddressSharing = 3;
  caps->dwAddressStates = 0x2C;
  caps->dwCallInfoStates = 0x33B20;
  caps->dwCallerIDFlags = 0x2D;
  caps->dwCalledIDFlags = caps->dwConnectedIDFlags = 0x2C;
  caps->dwRedirectionIDFlags = caps->dwRedirectingIDFlags = 0x20;
  caps->dwCallStates = 0x7F7F;
  caps->dwDialToneModes = 0x20;
  caps->dwBusyModes = 7;
  caps->dwSpecialInfo = 0x10;
  caps->dwDisconnectModes = 0xEFF;
  caps->dwMaxNumActiveCalls = 1;
  caps->dwMaxNumConference = 8;
  caps->dwAddrCapFlags = 0x21446C;
  caps->dwCallFeatures = 0xB0588FF;
  caps->dwRemoveFromConfCaps = 2;
  caps->dwRemoveFromConfState = LINECALLSTATE_IDLE;
  caps->dwTransferModes = LINETRANSFERMODE_CONFERENCE;
  caps->dwCallCompletionModes = 2;
  // An address may later report just features announced here. Both answers of
  // TSPI_lineGetAddressStatus, 0x87 and 0x20, lie within 0x6BF; a bit added there needs to be
  // added here as well.
  caps->dwAddressFeatures = 0x6BF;
  // Matches the one features2 value used in kStateFeatures, the 8 of the ringback and proceeding
  // states. Keep the two in step.
  caps->dwCallFeatures2 = 8;
  caps->dwConnectedModes = 0x1F;
  caps->dwOfferingModes = 3;
  caps->dwAvailableMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  // A reference into the device's own list, so it may be used just while the line is locked. Each
  // use of it, including ToString, comes before the Release below.
  LankoLineInfo& info = line->m_lines[dwAddressID];
  caps->dwMaxNumOnHoldCalls = info.maxCalls;
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetAddressCaps:pLineInfo->MaxHold=%d\n", info.maxCalls);
  // Copied rather than referred to, so that the number can still be dumped after the lock is gone.
  address = info.dirNumber;
  caps->dwLineDeviceID = line->m_dwDeviceID;
  caps->dwNeededSize = caps->dwUsedSize = sizeof(LINEADDRESSCAPS);
  AppendTapiString(caps, kDeviceClassesText, &caps->dwDeviceClassesSize, &caps->dwDeviceClassesOffset);
  AppendTapiString(caps, address.c_str(), &caps->dwAddressSize, &caps->dwAddressOffset);
  const std::string devSpecific = info.ToString();
  AppendTapiString(caps, devSpecific.c_str(), &caps->dwDevSpecificSize, &caps->dwDevSpecificOffset);
  TSP_TRACE(TRACE_DEVICE, "TSPI_lineGetAddressCaps: dwDevSpecific: %s", devSpecific.c_str());
  caps->dwForwardModes = LINEFORWARDMODE_UNCOND;
  // Released by hand so that the closing trace and the dump run without the lock. Nothing below
  // this point may touch info or line.
  line.Release();
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetAddressCaps:SUCCESS\n");
  call.AddOut(OutText("lineAddress", address.c_str()));
  return call.Exit(0);
}

// The handle lookup serves to reject unknown handles; nothing is read from the device. Any handle
// that is found therefore gets the same answer, whatever its calls are doing at that moment.
TSPIAPI int32_t TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LINEDEVSTATUS* lpLineDevStatus) {
  TspiCall call("TSPI_lineGetLineDevStatus", {In("hdLine", hdLine)});
  if (!FindLineDeviceByHandle(hdLine)) return call.Exit(LINEERR_NODEVICE);
  if (TooSmall(lpLineDevStatus)) return call.Exit(LINEERR_STRUCTURETOOSMALL);
  lpLineDevStatus->dwNeededSize = lpLineDevStatus->dwUsedSize = sizeof(LINEDEVSTATUS);
  // The sum of the flag bits 1 and 4. It is a constant, so a change in the connection to the
  // server does not show up in this field.
  lpLineDevStatus->dwDevStatusFlags = 5;  // CONNECTED, INSERVICE
  lpLineDevStatus->dwLineFeatures = kLineFeatures;
  return call.Exit(0);
}

// Reports whether one address can take a new call and how many calls it has. An unknown handle is
// answered with LINEERR_RESOURCEUNAVAIL here, while TSPI_lineGetLineDevStatus uses
// LINEERR_NODEVICE, so a caller cannot treat the two alike.
TSPIAPI int32_t TSPI_lineGetAddressStatus(HDRVLINE hdLine, uint32_t dwAddressID, LINEADDRESSSTATUS* lpAddressStatus) {
  TspiCall call("TSPI_lineGetAddressStatus", {In("hdLine", hdLine), In("dwAddressID", dwAddressID)});
  TSP_TRACE(TRACE_TSPI, " + TSPIAPI TSPI_lineGetAddressStatus:hdLine=%X,dwAddressID=%X\n", hdLine, dwAddressID);
  TLineDevice* found = FindLineDeviceByHandle(hdLine);
  if (!found) return call.Exit(LINEERR_RESOURCEUNAVAIL);
  if (TooSmall(lpAddressStatus)) return call.Exit(LINEERR_STRUCTURETOOSMALL);
  // Holds the line so that the bounds check, the free test and the call count all describe the
  // same moment.
  LockedLine line(found);
  lpAddressStatus->dwNeededSize = lpAddressStatus->dwUsedSize = sizeof(LINEADDRESSSTATUS);
  if (dwAddressID >= line->m_lines.size()) return call.Exit(LINEERR_INVALADDRESSID);
  const bool free = line->IsAddressFree(static_cast<int>(dwAddressID));
  // The two masks share no bit, so an address that stops being free trades its whole feature set
  // for the other one instead of losing part of it.
  lpAddressStatus->dwAddressFeatures = free ? 0x87 : 0x20;
  lpAddressStatus->dwNumActiveCalls = line->m_lines[dwAddressID].numCalls;
  TSP_TRACE(TRACE_TSPI, "Address = %d , numCalls = %d, dwAddressFeatures = %x", dwAddressID,
            lpAddressStatus->dwNumActiveCalls, lpAddressStatus->dwAddressFeatures);
  return call.Exit(0);
}

// The count comes from the device itself, and valid address IDs run from 0 to that count less one.
// A null result pointer is accepted and the call still succeeds.
TSPIAPI int32_t TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, uint32_t* lpdwNumAddressIDs) {
  TspiCall call("TSPI_lineGetNumAddressIDs", {In("hdLine", hdLine), Out("lpdwNumAddressIDs", lpdwNumAddressIDs)});
  TLineDevice* line = FindLineDeviceByHandle(hdLine);
  if (!line) return call.Exit(LINEERR_NODEVICE);
  if (lpdwNumAddressIDs) *lpdwNumAddressIDs = line->GetNumAddresses();
  return call.Exit(0);
}

// Reads the state from the call entry and derives the features from it. A handle that belongs to
// no line and a handle that its line's list does not know get the same answer,
// LINEERR_INVALCALLHANDLE. That check comes before the size check.
TSPIAPI int32_t TSPI_lineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* lpCallStatus) {
  TspiCall call("TSPI_lineGetCallStatus", {In("hdCall", hdCall)});
  // The lock wrapper may hold no line at all, which is why the next statement tests it before
  // reaching for the call list. The info pointer belongs to that list and is used under this lock
  // until the function returns.
  LockedLine line(FindLineDeviceByCall(hdCall));
  TCallInfo* info = line ? line->m_pCallInfoList->FindByHdCall(hdCall) : nullptr;
  if (!info) return call.Exit(LINEERR_INVALCALLHANDLE);
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetCallStatus:Calltype=%X\n", info->m_dwCallType);
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetCallStatus:CallState=%X\n", info->m_dwCallState);
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetCallStatus:CallType=%s\n", info->m_dwCallType == 1 ? "SHARED" : "OWNER");
  if (TooSmall(lpCallStatus)) return call.Exit(LINEERR_STRUCTURETOOSMALL);
  LINECALLSTATUS* status = lpCallStatus;
  status->dwNeededSize = status->dwUsedSize = sizeof(LINECALLSTATUS);
  status->dwCallState = info->m_dwCallState;
  // Type 1 is a shared call, for which the application gets the state but no operation to perform.
  // Calls of any other type go through the table.
  if (info->m_dwCallType == 1) {
    status->dwCallStateMode = 0;
    status->dwCallFeatures = 0;
  } else {
    for (const StateFeatures& f : kStateFeatures) {
      if (f.state != info->m_dwCallState) continue;
      // A sign test is enough because -1 is the one negative value in the table. For
      // LINECALLSTATE_DIALING, with columns -1, 0xC0 and -1, just dwCallFeatures is written.
      if (f.mode >= 0) status->dwCallStateMode = static_cast<uint32_t>(f.mode);
      if (f.features >= 0) status->dwCallFeatures = static_cast<uint32_t>(f.features);
      if (f.features2 >= 0) status->dwCallFeatures2 = static_cast<uint32_t>(f.features2);
    }
  }
  return call.Exit(0);
}

// Finds the line that owns the call and leaves the filling in to its _lineGetCallInfo. No lock is
// taken at this level, unlike in TSPI_lineGetCallStatus. Both returns bypass call.Exit, so the
// result is recorded by the trace lines instead.
TSPIAPI int32_t TSPI_lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* lpCallInfo) {
  TspiCall call("TSPI_lineGetCallInfo", {In("hdCall", hdCall)});
  TLineDevice* line = FindLineDeviceByCall(hdCall);
  if (!line) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetCallInfo LINEERR_NODEVICE\n");
    return LINEERR_INVALCALLHANDLE;
  }
  // The device method is reached just when the structure is large enough; otherwise the size error
  // becomes the result and is traced the same way.
  const int32_t result = TooSmall(lpCallInfo) ? LINEERR_STRUCTURETOOSMALL : line->_lineGetCallInfo(hdCall, lpCallInfo);
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetCallInfo:%ld\n", static_cast<long>(result));
  return result;
}

// Resolves a call handle to the address it lives on. A handle without a line and a handle unknown
// to the line's list both return LINEERR_RESOURCEUNAVAIL; the trace text is what tells the two
// apart.
TSPIAPI int32_t TSPI_lineGetCallAddressID(HDRVCALL hdCall, uint32_t* lpdwAddressID) {
  TspiCall call("TSPI_lineGetCallAddressID", {In("hdCall", hdCall), Out("lpdwAddressID", lpdwAddressID)});
  LockedLine line(FindLineDeviceByCall(hdCall));
  if (!line) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetCallAddressID LINEERR_NODEVICE\n");
    return call.Exit(LINEERR_RESOURCEUNAVAIL);
  }
  TCallInfo* info = line->m_pCallInfoList->FindByHdCall(hdCall);
  if (!info) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetCallAddressID LINEERR_RESOURCEUNAVAIL\n");
    return call.Exit(LINEERR_RESOURCEUNAVAIL);
  }
  if (lpdwAddressID) *lpdwAddressID = static_cast<uint32_t>(info->m_addressId);
  return call.Exit(0);
}

// Hands the mode mask to the call entry as it was given, with no check of its bits, while the line
// is locked. The setting belongs to the single call and not to the line, so each call needs its
// own request.
TSPIAPI int32_t TSPI_lineMonitorDigits(HDRVCALL hdCall, uint32_t dwDigitModes) {
  TspiCall call("TSPI_lineMonitorDigits", {In("hdCall", hdCall), In("dwDigitModes", dwDigitModes)});
  LockedLine line(FindLineDeviceByCall(hdCall));
  TCallInfo* info = line ? line->m_pCallInfoList->FindByHdCall(hdCall) : nullptr;
  if (!info) return call.Exit(LINEERR_INVALCALLHANDLE);
  info->SetDigitModes(dwDigitModes);
  return call.Exit(0);
}

// Checks the handle and then succeeds. The two masks go into the dump and are not stored, so they
// do not filter which events this provider sends.
TSPIAPI int32_t TSPI_lineSetStatusMessages(HDRVLINE hdLine, uint32_t dwLineStates, uint32_t dwAddressStates) {
  TspiCall call("TSPI_lineSetStatusMessages",
                {In("hdLine", hdLine), In("dwLineStates", dwLineStates), In("dwAddressStates", dwAddressStates)});
  if (!FindLineDeviceByHandle(hdLine)) return call.Exit(LINEERR_INVALLINEHANDLE);
  return call.Exit(0);
}

// The device that owns the call does the work in _lineCloseCall; no lock is taken here. A handle
// that no line knows gives LINEERR_OPERATIONFAILED, so closing a call the lines have already
// forgotten is reported as an error.
TSPIAPI int32_t TSPI_lineCloseCall(HDRVCALL hdCall) {
  TspiCall call("TSPI_lineCloseCall", {In("hdCall", hdCall)});
  TLineDevice* line = FindLineDeviceByCall(hdCall);
  if (!line) return call.Exit(LINEERR_OPERATIONFAILED);
  line->_lineCloseCall(hdCall);
  return call.Exit(0);
}

// Offers no device ID for any class. The answer is LINEERR_NODEVICE for each request, the handles
// are not looked up, and the caller's result structure is not touched, which is why that parameter
// has no name.
TSPIAPI int32_t TSPI_lineGetID(HDRVLINE hdLine, uint32_t dwAddressID, HDRVCALL hdCall, uint32_t dwSelect,
                               VARSTRING* /*lpDeviceID*/, const char16_t* lpszDeviceClass) {
  TspiCall call("TSPI_lineGetID", {In("hdLine", hdLine), In("dwAddressID", dwAddressID), In("hdCall", hdCall),
                                   In("dwSelect", dwSelect), InText("lpszDeviceClass", lpszDeviceClass)});
  TSP_TRACE(TRACE_TSPI, " + TSPIAPI TSPI_lineGetID:hdCall=%X,dwSelect=%X,hdLine=%X,dwAddressID=%X\n", hdCall, dwSelect,
            hdLine, dwAddressID);
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetID:LINEERR_NODEVICE\n");
  return call.Exit(LINEERR_NODEVICE);
}

// An extension ID of four zero words is how TAPI expresses that a provider has no extensions. The
// words are cleared even though the call reports LINEERR_OPERATIONUNAVAIL, so a caller that
// ignores the result still reads "none". A null pointer skips the clearing.
TSPIAPI int32_t TSPI_lineGetExtensionID(uint32_t dwDeviceID, uint32_t dwTSPIVersion, uint32_t* lpExtensionID) {
  TspiCall call("TSPI_lineGetExtensionID", {In("dwDeviceID", dwDeviceID), In("dwTSPIVersion", dwTSPIVersion)});
  if (lpExtensionID)
    for (int i = 0; i < 4; ++i) lpExtensionID[i] = 0;  // the four words of a LINEEXTENSIONID
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetExtensionID:LINEERR_OPERATIONUNAVAIL\n");
  return call.Exit(LINEERR_OPERATIONUNAVAIL);
}

// The row answers with success, the single one in kLineUnsupported that does. The modes are dumped
// but not kept, so no later call can ask for them.
TSPIAPI int32_t TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, uint32_t dwMediaModes) {
  return CallUnsupported(LineRow("TSPI_lineSetDefaultMediaDetection"),
                         {In("hdLine", hdLine), In("dwMediaModes", dwMediaModes)});
}

// ---- entry points without behaviour ---------------------------------------------------------------------------

TSPIAPI int32_t TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, uint32_t dwMediaModes, const void*) {
  return CallUnsupported(LineRow("TSPI_lineConditionalMediaDetection"),
                         {In("hdLine", hdLine), In("dwMediaModes", dwMediaModes)});
}

// Rows whose function takes a request ID are all kLineRefused. TAPI expects a completion for a
// request that was accepted, and nothing here sends one, so any other answer could leave an
// application waiting. The data pointer has no name because just its size is dumped.
TSPIAPI int32_t TSPI_lineDevSpecific(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwAddressID,
                                     HDRVCALL hdCall, void*, uint32_t dwSize) {
  return CallUnsupported(LineRow("TSPI_lineDevSpecific"),
                         {In("dwRequestID", dwRequestID), In("hdLine", hdLine), In("dwAddressID", dwAddressID),
                          In("hdCall", hdCall), In("dwSize", dwSize)});
}

// The names in a row's parameter text also appear in the list passed here, hdCall in this case.
// Change both when a parameter is renamed.
TSPIAPI int32_t TSPI_lineDropOnClose(HDRVCALL hdCall) {
  return CallUnsupported(LineRow("TSPI_lineDropOnClose"), {In("hdCall", hdCall)});
}

TSPIAPI int32_t TSPI_lineDropNoOwner(HDRVCALL hdCall) {
  return CallUnsupported(LineRow("TSPI_lineDropNoOwner"), {In("hdCall", hdCall)});
}

// The digit buffer and the terminating digits are unnamed, since nothing is collected and nothing
// is written back.
TSPIAPI int32_t TSPI_lineGatherDigits(HDRVCALL hdCall, uint32_t dwEndToEndID, uint32_t dwDigitModes, char16_t*,
                                      uint32_t dwNumDigits, const char16_t*, uint32_t, uint32_t) {
  return CallUnsupported(LineRow("TSPI_lineGatherDigits"),
                         {In("hdCall", hdCall), In("dwEndToEndID", dwEndToEndID), In("dwDigitModes", dwDigitModes),
                          In("dwNumDigits", dwNumDigits)});
}

// The digits are passed on for the dump as text and are not played to the call.
TSPIAPI int32_t TSPI_lineGenerateDigits(HDRVCALL hdCall, uint32_t dwEndToEndID, uint32_t dwDigitMode,
                                        const char16_t* lpszDigits, uint32_t dwDuration) {
  return CallUnsupported(LineRow("TSPI_lineGenerateDigits"),
                         {In("hdCall", hdCall), In("dwEndToEndID", dwEndToEndID), In("dwDigitMode", dwDigitMode),
                          InText("lpszDigits", lpszDigits), In("dwDuration", dwDuration)});
}

TSPIAPI int32_t TSPI_lineGenerateTone(HDRVCALL hdCall, uint32_t dwEndToEndID, uint32_t dwToneMode,
                                      uint32_t dwDuration, uint32_t dwNumTones, const void*) {
  return CallUnsupported(LineRow("TSPI_lineGenerateTone"),
                         {In("hdCall", hdCall), In("dwEndToEndID", dwEndToEndID), In("dwToneMode", dwToneMode),
                          In("dwDuration", dwDuration), In("dwNumTones", dwNumTones)});
}

// The address is not searched for, and the result pointer is passed along as an output for the
// dump without a value being stored here. Applications can get an address from
// TSPI_lineGetAddressCaps instead, by ID.
TSPIAPI int32_t TSPI_lineGetAddressID(HDRVLINE hdLine, uint32_t* lpdwAddressID, uint32_t dwAddressMode,
                                      const char16_t* lpsAddress, uint32_t dwSize) {
  return CallUnsupported(LineRow("TSPI_lineGetAddressID"),
                         {In("hdLine", hdLine), Out("lpdwAddressID", lpdwAddressID), In("dwAddressMode", dwAddressMode),
                          InText("lpsAddress", lpsAddress), In("dwSize", dwSize)});
}

TSPIAPI int32_t TSPI_lineGetDevConfig(uint32_t dwDeviceID, VARSTRING*, const char16_t* lpszDeviceClass) {
  return CallUnsupported(LineRow("TSPI_lineGetDevConfig"),
                         {In("dwDeviceID", dwDeviceID), InText("lpszDeviceClass", lpszDeviceClass)});
}

TSPIAPI int32_t TSPI_lineGetIcon(uint32_t dwDeviceID, const char16_t* lpszDeviceClass, void*) {
  return CallUnsupported(LineRow("TSPI_lineGetIcon"),
                         {In("dwDeviceID", dwDeviceID), InText("lpszDeviceClass", lpszDeviceClass)});
}

TSPIAPI int32_t TSPI_lineMonitorMedia(HDRVCALL hdCall, uint32_t dwMediaModes) {
  return CallUnsupported(LineRow("TSPI_lineMonitorMedia"), {In("hdCall", hdCall), In("dwMediaModes", dwMediaModes)});
}

TSPIAPI int32_t TSPI_lineMonitorTones(HDRVCALL hdCall, uint32_t dwToneListID, const void*, uint32_t dwNumEntries) {
  return CallUnsupported(LineRow("TSPI_lineMonitorTones"),
                         {In("hdCall", hdCall), In("dwToneListID", dwToneListID), In("dwNumEntries", dwNumEntries)});
}

// No consultation call is created, so the output handle is not filled in here. Refusing the
// request tells TAPI that no completion will follow.
TSPIAPI int32_t TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                                HTAPICALL htConsultCall, HDRVCALL* lphdConsultCall,
                                                const LINECALLPARAMS*) {
  return CallUnsupported(LineRow("TSPI_linePrepareAddToConference"),
                         {In("dwRequestID", dwRequestID), In("hdConfCall", hdConfCall),
                          In("htConsultCall", htConsultCall), Out("lphdConsultCall", lphdConsultCall)});
}

TSPIAPI int32_t TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const char16_t* lpszDestAddress,
                                  uint32_t dwCountryCode) {
  return CallUnsupported(LineRow("TSPI_lineRedirect"),
                         {In("dwRequestID", dwRequestID), In("hdCall", hdCall),
                          InText("lpszDestAddress", lpszDestAddress), In("dwCountryCode", dwCountryCode)});
}

TSPIAPI int32_t TSPI_lineReleaseUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  return CallUnsupported(LineRow("TSPI_lineReleaseUserUserInfo"),
                         {In("dwRequestID", dwRequestID), In("hdCall", hdCall)});
}

TSPIAPI int32_t TSPI_lineSecureCall(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  return CallUnsupported(LineRow("TSPI_lineSecureCall"), {In("dwRequestID", dwRequestID), In("hdCall", hdCall)});
}

TSPIAPI int32_t TSPI_lineSelectExtVersion(HDRVLINE hdLine, uint32_t dwExtVersion) {
  return CallUnsupported(LineRow("TSPI_lineSelectExtVersion"),
                         {In("hdLine", hdLine), In("dwExtVersion", dwExtVersion)});
}

TSPIAPI int32_t TSPI_lineSendUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const char*, uint32_t dwSize) {
  return CallUnsupported(LineRow("TSPI_lineSendUserUserInfo"),
                         {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("dwSize", dwSize)});
}

TSPIAPI int32_t TSPI_lineSetAppSpecific(HDRVCALL hdCall, uint32_t dwAppSpecific) {
  return CallUnsupported(LineRow("TSPI_lineSetAppSpecific"),
                         {In("hdCall", hdCall), In("dwAppSpecific", dwAppSpecific)});
}

TSPIAPI int32_t TSPI_lineSetCallData(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const void*, uint32_t dwSize) {
  return CallUnsupported(LineRow("TSPI_lineSetCallData"),
                         {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("dwSize", dwSize)});
}

TSPIAPI int32_t TSPI_lineSetCallParams(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, uint32_t dwBearerMode,
                                       uint32_t dwMinRate, uint32_t dwMaxRate, const LINEDIALPARAMS*) {
  return CallUnsupported(LineRow("TSPI_lineSetCallParams"),
                         {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("dwBearerMode", dwBearerMode),
                          In("dwMinRate", dwMinRate), In("dwMaxRate", dwMaxRate)});
}

// The two flow specifications and their sizes are left out of the dump; the request and the call
// are enough to identify the attempt.
TSPIAPI int32_t TSPI_lineSetCallQualityOfService(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const void*, uint32_t,
                                                 const void*, uint32_t) {
  return CallUnsupported(LineRow("TSPI_lineSetCallQualityOfService"),
                         {In("dwRequestID", dwRequestID), In("hdCall", hdCall)});
}

TSPIAPI int32_t TSPI_lineSetCallTreatment(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, uint32_t dwTreatment) {
  return CallUnsupported(LineRow("TSPI_lineSetCallTreatment"),
                         {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("dwTreatment", dwTreatment)});
}

TSPIAPI int32_t TSPI_lineSetCurrentLocation(uint32_t dwLocation) {
  return CallUnsupported(LineRow("TSPI_lineSetCurrentLocation"), {In("dwLocation", dwLocation)});
}

TSPIAPI int32_t TSPI_lineSetDevConfig(uint32_t dwDeviceID, const void*, uint32_t dwSize,
                                      const char16_t* lpszDeviceClass) {
  return CallUnsupported(LineRow("TSPI_lineSetDevConfig"), {In("dwDeviceID", dwDeviceID), In("dwSize", dwSize),
                                                            InText("lpszDeviceClass", lpszDeviceClass)});
}

TSPIAPI int32_t TSPI_lineSetLineDevStatus(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwStatusToChange,
                                          uint32_t fStatus) {
  return CallUnsupported(LineRow("TSPI_lineSetLineDevStatus"),
                         {In("dwRequestID", dwRequestID), In("hdLine", hdLine),
                          In("dwStatusToChange", dwStatusToChange), In("fStatus", fStatus)});
}

// Takes no request ID, so its row is kNoImplement and not kLineRefused. The four media lists and
// their counts are ignored.
TSPIAPI int32_t TSPI_lineSetMediaControl(HDRVLINE hdLine, uint32_t dwAddressID, HDRVCALL hdCall, uint32_t dwSelect,
                                         const void*, uint32_t, const void*, uint32_t, const void*, uint32_t,
                                         const void*, uint32_t) {
  return CallUnsupported(LineRow("TSPI_lineSetMediaControl"), {In("hdLine", hdLine), In("dwAddressID", dwAddressID),
                                                               In("hdCall", hdCall), In("dwSelect", dwSelect)});
}

TSPIAPI int32_t TSPI_lineSetMediaMode(HDRVCALL hdCall, uint32_t dwMediaMode) {
  return CallUnsupported(LineRow("TSPI_lineSetMediaMode"), {In("hdCall", hdCall), In("dwMediaMode", dwMediaMode)});
}

TSPIAPI int32_t TSPI_lineSetTerminal(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwAddressID,
                                     HDRVCALL hdCall, uint32_t dwSelect, uint32_t dwTerminalModes,
                                     uint32_t dwTerminalID, uint32_t bEnable) {
  return CallUnsupported(LineRow("TSPI_lineSetTerminal"),
                         {In("dwRequestID", dwRequestID), In("hdLine", hdLine), In("dwAddressID", dwAddressID),
                          In("hdCall", hdCall), In("dwSelect", dwSelect), In("dwTerminalModes", dwTerminalModes),
                          In("dwTerminalID", dwTerminalID), In("bEnable", bEnable)});
}

// The order of the handles matters when reading a dump: the active call comes first, then the held
// one. Neither handle is looked up, so even an unknown call gets the same refusal.
TSPIAPI int32_t TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall) {
  return CallUnsupported(
      LineRow("TSPI_lineSwapHold"),
      {In("dwRequestID", dwRequestID), In("hdActiveCall", hdActiveCall), In("hdHeldCall", hdHeldCall)});
}

// Refused without a search for dwCompletionID, so the answer says nothing about whether such an ID
// exists.
TSPIAPI int32_t TSPI_lineUncompleteCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwCompletionID) {
  return CallUnsupported(LineRow("TSPI_lineUncompleteCall"),
                         {In("dwRequestID", dwRequestID), In("hdLine", hdLine), In("dwCompletionID", dwCompletionID)});
}
