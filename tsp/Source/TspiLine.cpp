// The line entry points that answer from the provider's own data: capabilities, device, address and call
// status, call information, and the entry points that do nothing.
#include <cstdio>
#include <string>

#include "tsp/Source/TspFrame.h"
#include "tsp/Source/TspRegistry.h"

using platform::RegRoot;

namespace {

constexpr uint32_t kLineFeatures = 0x1E;  // DEVSPECIFICFEAT, FORWARD, MAKECALL, SETMEDIACONTROL
constexpr const char* kLineKeyFormat = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line%u";

const char* Shown(const std::string& text) { return text.empty() ? "<null>" : text.c_str(); }

// The call features of a call of the phone's own by its state: (mode, features, features2); -1 leaves a field.
struct StateFeatures {
  uint32_t state;
  int64_t mode, features, features2;
};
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

// An entry point without behaviour: its dumps and its one trace line; 0 for a synchronous one. An asynchronous
// one refuses: answering success for nothing, without ever completing, would leave the application waiting.
int32_t NoImplement(TspiCall& call, bool asynchronous) {
  return call.Exit(asynchronous ? LINEERR_OPERATIONUNAVAIL : 0, asynchronous ? "LINEERR_OPERATIONUNAVAIL"
                                                                             : "No_Implement");
}

}  // namespace

TSPIAPI int32_t TSPI_lineGetDevCaps(uint32_t dwDeviceID, uint32_t dwTSPIVersion, uint32_t dwExtVersion,
                                    LINEDEVCAPS* lpLineDevCaps) {
  TspiCall call("TSPI_lineGetDevCaps", {In("dwDeviceID", dwDeviceID), In("dwTSPIVersion", dwTSPIVersion),
                                        In("dwExtVersion", dwExtVersion)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetDevCaps:dwDeviceID=%X,dwTSPIVersion=%X,dwExtVersion=%X\n", dwDeviceID,
            dwTSPIVersion, dwExtVersion);
  if (TooSmall(lpLineDevCaps)) return call.Exit(LINEERR_STRUCTURETOOSMALL);
  LINEDEVCAPS* caps = lpLineDevCaps;
  const TspProviderState& provider = TspProvider();
  caps->dwPermanentLineID = (provider.permanentProviderId & 0xFFFF) << 16 | (dwDeviceID - provider.lineDeviceIdBase);
  caps->dwStringFormat = STRINGFORMAT_ASCII;
  caps->dwAddressModes = 3;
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
  caps->MinDialParams = {0, 50, 50, 1000};
  caps->MaxDialParams = {255000, 255, 255, 255000};
  caps->DefaultDialParams = {2000, 95, 95, 60000};
  caps->dwLineFeatures = kLineFeatures;
  TLineDevice* line = FindLineDeviceByID(dwDeviceID);
  if (!line) return call.Exit(LINEERR_BADDEVICEID);

  char key[128];
  uint32_t lineNumber;
  {
    TMutexGuard guard(*line->m_LineDeviceMutex);
    lineNumber = line->m_lineNumber;
  }
  std::snprintf(key, sizeof key, kLineKeyFormat, lineNumber);
  const uint32_t version = GetRegistryDWORD(RegRoot::LocalMachine, key, "LankoVersion", 9);
  const uint32_t autoLine = GetRegistryDWORD(RegRoot::LocalMachine, key, "Autoline", 1);
  char binding[512], server[512], deviceName[512];
  GetRegistryString(RegRoot::LocalMachine, key, "BindingIP", binding, "", sizeof binding);
  GetRegistryString(RegRoot::LocalMachine, key, "BrelIPAddress", server, "", sizeof server);
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetDevCaps: Autoline = %d\n", autoLine);
  caps->dwNumAddresses = line->GetNumAddresses();
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetDevCaps: dwNumAddresses = %d\n", caps->dwNumAddresses);
  uint32_t autoAddress = 0;
  {
    TMutexGuard guard(*line->m_LineDeviceMutex);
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
  char devSpecific[1100];
  std::snprintf(devSpecific, sizeof devSpecific, "%d;%d;%d;%s;%s", 1, static_cast<int>(version),
                static_cast<int>(autoAddress), Shown(binding), Shown(server));
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetDevCaps: m_devSpecific: %s\n", devSpecific);
  caps->dwNeededSize = caps->dwUsedSize = sizeof(LINEDEVCAPS);
  AppendTapiString(caps, kProviderInfoText, &caps->dwProviderInfoSize, &caps->dwProviderInfoOffset);
  AppendTapiString(caps, deviceName, &caps->dwLineNameSize, &caps->dwLineNameOffset);
  AppendTapiString(caps, "Support All", &caps->dwSwitchInfoSize, &caps->dwSwitchInfoOffset);
  AppendTapiString(caps, kDeviceClassesText, &caps->dwDeviceClassesSize, &caps->dwDeviceClassesOffset);
  AppendTapiString(caps, devSpecific, &caps->dwDevSpecificSize, &caps->dwDevSpecificOffset);
  caps->dwLineFeatures = kLineFeatures;
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_lineGetAddressCaps(uint32_t dwDeviceID, uint32_t dwAddressID, uint32_t dwTSPIVersion,
                                        uint32_t dwExtVersion, LINEADDRESSCAPS* lpAddressCaps) {
  TspiCall call("TSPI_lineGetAddressCaps", {In("dwDeviceID", dwDeviceID), In("dwAddressID", dwAddressID),
                                            In("dwTSPIVersion", dwTSPIVersion), In("dwExtVersion", dwExtVersion)});
  std::string address;
  TLineDevice* found = FindLineDeviceByID(dwDeviceID);
  if (!found) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetAddressCaps:LINEERR_BADDEVICEID\n");
    return call.Exit(LINEERR_BADDEVICEID);
  }
  LockedLine line(found);
  const uint32_t count = line->GetNumAddresses();
  TSP_TRACE(TRACE_TSPI, " + TSPI_lineGetAddressCaps:AddressCount = %d", count);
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
  caps->dwAddressFeatures = 0x6BF;
  caps->dwCallFeatures2 = 8;
  caps->dwConnectedModes = 0x1F;
  caps->dwOfferingModes = 3;
  caps->dwAvailableMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  LankoLineInfo& info = line->m_lines[dwAddressID];
  caps->dwMaxNumOnHoldCalls = info.maxCalls;
  TSP_TRACE(TRACE_TSPI, "TSPI_lineGetAddressCaps:pLineInfo->MaxHold=%d\n", info.maxCalls);
  address = info.dirNumber;
  caps->dwLineDeviceID = line->m_dwDeviceID;
  caps->dwNeededSize = caps->dwUsedSize = sizeof(LINEADDRESSCAPS);
  AppendTapiString(caps, kDeviceClassesText, &caps->dwDeviceClassesSize, &caps->dwDeviceClassesOffset);
  AppendTapiString(caps, address.c_str(), &caps->dwAddressSize, &caps->dwAddressOffset);
  const std::string devSpecific = info.ToString();
  AppendTapiString(caps, devSpecific.c_str(), &caps->dwDevSpecificSize, &caps->dwDevSpecificOffset);
  TSP_TRACE(TRACE_DEVICE, "TSPI_lineGetAddressCaps: dwDevSpecific: %s", devSpecific.c_str());
  caps->dwForwardModes = LINEFORWARDMODE_UNCOND;
  line.Release();
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetAddressCaps:SUCCESS\n");
  call.AddOut(OutText("lineAddress", address.c_str()));
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LINEDEVSTATUS* lpLineDevStatus) {
  TspiCall call("TSPI_lineGetLineDevStatus", {In("hdLine", hdLine)});
  if (!FindLineDeviceByHandle(hdLine)) return call.Exit(LINEERR_NODEVICE);
  if (TooSmall(lpLineDevStatus)) return call.Exit(LINEERR_STRUCTURETOOSMALL);
  lpLineDevStatus->dwNeededSize = lpLineDevStatus->dwUsedSize = sizeof(LINEDEVSTATUS);
  lpLineDevStatus->dwDevStatusFlags = 5;  // CONNECTED, INSERVICE
  lpLineDevStatus->dwLineFeatures = kLineFeatures;
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_lineGetAddressStatus(HDRVLINE hdLine, uint32_t dwAddressID, LINEADDRESSSTATUS* lpAddressStatus) {
  TspiCall call("TSPI_lineGetAddressStatus", {In("hdLine", hdLine), In("dwAddressID", dwAddressID)});
  TSP_TRACE(TRACE_TSPI, " + TSPIAPI TSPI_lineGetAddressStatus:hdLine=%X,dwAddressID=%X\n", hdLine, dwAddressID);
  TLineDevice* found = FindLineDeviceByHandle(hdLine);
  if (!found) return call.Exit(LINEERR_RESOURCEUNAVAIL);
  if (TooSmall(lpAddressStatus)) return call.Exit(LINEERR_STRUCTURETOOSMALL);
  LockedLine line(found);
  lpAddressStatus->dwNeededSize = lpAddressStatus->dwUsedSize = sizeof(LINEADDRESSSTATUS);
  if (dwAddressID >= line->m_lines.size()) return call.Exit(LINEERR_INVALADDRESSID);
  const bool free = line->IsAddressFree(static_cast<int>(dwAddressID));
  lpAddressStatus->dwAddressFeatures = free ? 0x87 : 0x20;
  lpAddressStatus->dwNumActiveCalls = line->m_lines[dwAddressID].numCalls;
  TSP_TRACE(TRACE_TSPI, "Address = %d , numCalls = %d, dwAddressFeatures = %x", dwAddressID,
            lpAddressStatus->dwNumActiveCalls, lpAddressStatus->dwAddressFeatures);
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, uint32_t* lpdwNumAddressIDs) {
  TspiCall call("TSPI_lineGetNumAddressIDs", {In("hdLine", hdLine), Out("lpdwNumAddressIDs", lpdwNumAddressIDs)});
  TLineDevice* line = FindLineDeviceByHandle(hdLine);
  if (!line) return call.Exit(LINEERR_NODEVICE);
  if (lpdwNumAddressIDs) *lpdwNumAddressIDs = line->GetNumAddresses();
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_lineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* lpCallStatus) {
  TspiCall call("TSPI_lineGetCallStatus", {In("hdCall", hdCall)});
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
  if (info->m_dwCallType == 1) {
    status->dwCallStateMode = 0;
    status->dwCallFeatures = 0;
  } else {
    for (const StateFeatures& f : kStateFeatures) {
      if (f.state != info->m_dwCallState) continue;
      if (f.mode >= 0) status->dwCallStateMode = static_cast<uint32_t>(f.mode);
      if (f.features >= 0) status->dwCallFeatures = static_cast<uint32_t>(f.features);
      if (f.features2 >= 0) status->dwCallFeatures2 = static_cast<uint32_t>(f.features2);
    }
  }
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* lpCallInfo) {
  TspiCall call("TSPI_lineGetCallInfo", {In("hdCall", hdCall)});
  TLineDevice* line = FindLineDeviceByCall(hdCall);
  if (!line) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetCallInfo LINEERR_NODEVICE\n");
    return LINEERR_INVALCALLHANDLE;
  }
  const int32_t result = TooSmall(lpCallInfo) ? LINEERR_STRUCTURETOOSMALL : line->_lineGetCallInfo(hdCall, lpCallInfo);
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetCallInfo:%ld\n", static_cast<long>(result));
  return result;
}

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

TSPIAPI int32_t TSPI_lineMonitorDigits(HDRVCALL hdCall, uint32_t dwDigitModes) {
  TspiCall call("TSPI_lineMonitorDigits", {In("hdCall", hdCall), In("dwDigitModes", dwDigitModes)});
  LockedLine line(FindLineDeviceByCall(hdCall));
  TCallInfo* info = line ? line->m_pCallInfoList->FindByHdCall(hdCall) : nullptr;
  if (!info) return call.Exit(LINEERR_INVALCALLHANDLE);
  info->SetDigitModes(dwDigitModes);
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_lineSetStatusMessages(HDRVLINE hdLine, uint32_t dwLineStates, uint32_t dwAddressStates) {
  TspiCall call("TSPI_lineSetStatusMessages",
                {In("hdLine", hdLine), In("dwLineStates", dwLineStates), In("dwAddressStates", dwAddressStates)});
  if (!FindLineDeviceByHandle(hdLine)) return call.Exit(LINEERR_INVALLINEHANDLE);
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_lineCloseCall(HDRVCALL hdCall) {
  TspiCall call("TSPI_lineCloseCall", {In("hdCall", hdCall)});
  TLineDevice* line = FindLineDeviceByCall(hdCall);
  if (!line) return call.Exit(LINEERR_OPERATIONFAILED);
  line->_lineCloseCall(hdCall);
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_lineGetID(HDRVLINE hdLine, uint32_t dwAddressID, HDRVCALL hdCall, uint32_t dwSelect,
                               VARSTRING* /*lpDeviceID*/, const char16_t* lpszDeviceClass) {
  TspiCall call("TSPI_lineGetID", {In("hdLine", hdLine), In("dwAddressID", dwAddressID), In("hdCall", hdCall),
                                   In("dwSelect", dwSelect), InText("lpszDeviceClass", lpszDeviceClass)});
  TSP_TRACE(TRACE_TSPI, " + TSPIAPI TSPI_lineGetID:hdCall=%X,dwSelect=%X,hdLine=%X,dwAddressID=%X\n", hdCall, dwSelect,
            hdLine, dwAddressID);
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetID:LINEERR_NODEVICE\n");
  return call.Exit(LINEERR_NODEVICE);
}

TSPIAPI int32_t TSPI_lineGetExtensionID(uint32_t dwDeviceID, uint32_t dwTSPIVersion, uint32_t* lpExtensionID) {
  TspiCall call("TSPI_lineGetExtensionID", {In("dwDeviceID", dwDeviceID), In("dwTSPIVersion", dwTSPIVersion)});
  if (lpExtensionID)
    for (int i = 0; i < 4; ++i) lpExtensionID[i] = 0;  // the four words of a LINEEXTENSIONID
  TSP_TRACE(TRACE_TSPI, " - TSPI_lineGetExtensionID:LINEERR_OPERATIONUNAVAIL\n");
  return call.Exit(LINEERR_OPERATIONUNAVAIL);
}

TSPIAPI int32_t TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, uint32_t dwMediaModes) {
  TspiCall call("TSPI_lineSetDefaultMediaDetection", {In("hdLine", hdLine), In("dwMediaModes", dwMediaModes)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSetDefaultMediaDetection:dwMediaModes=%X,hdLine=%X\n", dwMediaModes, hdLine);
  return call.Exit(0);
}

// ---- entry points without behaviour ---------------------------------------------------------------------------

TSPIAPI int32_t TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, uint32_t dwMediaModes, const void*) {
  TspiCall call("TSPI_lineConditionalMediaDetection", {In("hdLine", hdLine), In("dwMediaModes", dwMediaModes)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineConditionalMediaDetection:\n");
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineDevSpecific(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwAddressID,
                                     HDRVCALL hdCall, void*, uint32_t dwSize) {
  TspiCall call("TSPI_lineDevSpecific", {In("dwRequestID", dwRequestID), In("hdLine", hdLine),
                                         In("dwAddressID", dwAddressID), In("hdCall", hdCall), In("dwSize", dwSize)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineDevSpecific:\n");
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineDropOnClose(HDRVCALL hdCall) {
  TspiCall call("TSPI_lineDropOnClose", {In("hdCall", hdCall)});
  TSP_TRACE(TRACE_TSPI, "TSPIAPI TSPI_lineDropOnClose:hdCall=%X\n", hdCall);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineDropNoOwner(HDRVCALL hdCall) {
  TspiCall call("TSPI_lineDropNoOwner", {In("hdCall", hdCall)});
  TSP_TRACE(TRACE_TSPI, "TSPIAPI TSPI_lineDropNoOwner:hdCall=%X\n", hdCall);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineGatherDigits(HDRVCALL hdCall, uint32_t dwEndToEndID, uint32_t dwDigitModes, char16_t*,
                                      uint32_t dwNumDigits, const char16_t*, uint32_t, uint32_t) {
  TspiCall call("TSPI_lineGatherDigits", {In("hdCall", hdCall), In("dwEndToEndID", dwEndToEndID),
                                          In("dwDigitModes", dwDigitModes), In("dwNumDigits", dwNumDigits)});
  TSP_TRACE(TRACE_TSPI, "TSPIAPI TSPI_lineGatherDigits:hdCall=%X\n", hdCall);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineGenerateDigits(HDRVCALL hdCall, uint32_t dwEndToEndID, uint32_t dwDigitMode,
                                        const char16_t* lpszDigits, uint32_t dwDuration) {
  TspiCall call("TSPI_lineGenerateDigits", {In("hdCall", hdCall), In("dwEndToEndID", dwEndToEndID),
                                            In("dwDigitMode", dwDigitMode), InText("lpszDigits", lpszDigits),
                                            In("dwDuration", dwDuration)});
  TSP_TRACE(TRACE_TSPI, "TSPIAPI TSPI_lineGenerateDigits:hdCall=%X\n", hdCall);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineGenerateTone(HDRVCALL hdCall, uint32_t dwEndToEndID, uint32_t dwToneMode,
                                      uint32_t dwDuration, uint32_t dwNumTones, const void*) {
  TspiCall call("TSPI_lineGenerateTone", {In("hdCall", hdCall), In("dwEndToEndID", dwEndToEndID),
                                          In("dwToneMode", dwToneMode), In("dwDuration", dwDuration),
                                          In("dwNumTones", dwNumTones)});
  TSP_TRACE(TRACE_TSPI, "TSPIAPI TSPI_lineGenerateTone:hdCall=%X\n", hdCall);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineGetAddressID(HDRVLINE hdLine, uint32_t* lpdwAddressID, uint32_t dwAddressMode,
                                      const char16_t* lpsAddress, uint32_t dwSize) {
  TspiCall call("TSPI_lineGetAddressID", {In("hdLine", hdLine), Out("lpdwAddressID", lpdwAddressID),
                                          In("dwAddressMode", dwAddressMode), InText("lpsAddress", lpsAddress),
                                          In("dwSize", dwSize)});
  TSP_TRACE(TRACE_TSPI, "TSPIAPI TSPI_lineGetAddressID:hdLine=%X\n", hdLine);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineGetDevConfig(uint32_t dwDeviceID, VARSTRING*, const char16_t* lpszDeviceClass) {
  TspiCall call("TSPI_lineGetDevConfig", {In("dwDeviceID", dwDeviceID), InText("lpszDeviceClass", lpszDeviceClass)});
  TSP_TRACE(TRACE_TSPI, "TSPIAPI TSPI_lineGetDevConfig:dwDeviceID=%X\n", dwDeviceID);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineGetIcon(uint32_t dwDeviceID, const char16_t* lpszDeviceClass, void*) {
  TspiCall call("TSPI_lineGetIcon", {In("dwDeviceID", dwDeviceID), InText("lpszDeviceClass", lpszDeviceClass)});
  TSP_TRACE(TRACE_TSPI, "TSPIAPI TSPI_lineGetIcon:dwDeviceID=%X\n", dwDeviceID);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineMonitorMedia(HDRVCALL hdCall, uint32_t dwMediaModes) {
  TspiCall call("TSPI_lineMonitorMedia", {In("hdCall", hdCall), In("dwMediaModes", dwMediaModes)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineMonitorMedia:hdCall=%X\n", hdCall);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineMonitorTones(HDRVCALL hdCall, uint32_t dwToneListID, const void*, uint32_t dwNumEntries) {
  TspiCall call("TSPI_lineMonitorTones",
                {In("hdCall", hdCall), In("dwToneListID", dwToneListID), In("dwNumEntries", dwNumEntries)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineMonitorTones:hdCall=%X\n", hdCall);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                                HTAPICALL htConsultCall, HDRVCALL* lphdConsultCall,
                                                const LINECALLPARAMS*) {
  TspiCall call("TSPI_linePrepareAddToConference",
                {In("dwRequestID", dwRequestID), In("hdConfCall", hdConfCall), In("htConsultCall", htConsultCall),
                 Out("lphdConsultCall", lphdConsultCall)});
  TSP_TRACE(TRACE_TSPI, "TSPI_linePrepareAddToConference:hdConfCall=%X,htConsultCall=%X\n", hdConfCall,
            htConsultCall);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const char16_t* lpszDestAddress,
                                  uint32_t dwCountryCode) {
  TspiCall call("TSPI_lineRedirect", {In("dwRequestID", dwRequestID), In("hdCall", hdCall),
                                      InText("lpszDestAddress", lpszDestAddress), In("dwCountryCode", dwCountryCode)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineRedirect:hdCall=%X\n", hdCall);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineReleaseUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  TspiCall call("TSPI_lineReleaseUserUserInfo", {In("dwRequestID", dwRequestID), In("hdCall", hdCall)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineReleaseUserUserInfo:hdCall=%X\n", hdCall);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineSecureCall(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) {
  TspiCall call("TSPI_lineSecureCall", {In("dwRequestID", dwRequestID), In("hdCall", hdCall)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSecureCall:hdCall=%X\n", hdCall);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineSelectExtVersion(HDRVLINE hdLine, uint32_t dwExtVersion) {
  TspiCall call("TSPI_lineSelectExtVersion", {In("hdLine", hdLine), In("dwExtVersion", dwExtVersion)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSelectExtVersion:hdLine=%X\n", hdLine);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineSendUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const char*, uint32_t dwSize) {
  TspiCall call("TSPI_lineSendUserUserInfo", {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("dwSize", dwSize)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSendUserUserInfo:hdCall=%X\n", hdCall);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineSetAppSpecific(HDRVCALL hdCall, uint32_t dwAppSpecific) {
  TspiCall call("TSPI_lineSetAppSpecific", {In("hdCall", hdCall), In("dwAppSpecific", dwAppSpecific)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSetAppSpecific:hdCall=%X\n", hdCall);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineSetCallData(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const void*, uint32_t dwSize) {
  TspiCall call("TSPI_lineSetCallData", {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("dwSize", dwSize)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSetCallData:hdCall=%X\n", hdCall);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineSetCallParams(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, uint32_t dwBearerMode,
                                       uint32_t dwMinRate, uint32_t dwMaxRate, const LINEDIALPARAMS*) {
  TspiCall call("TSPI_lineSetCallParams", {In("dwRequestID", dwRequestID), In("hdCall", hdCall),
                                           In("dwBearerMode", dwBearerMode), In("dwMinRate", dwMinRate),
                                           In("dwMaxRate", dwMaxRate)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSetCallParams:hdCall=%X\n", hdCall);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineSetCallQualityOfService(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, const void*, uint32_t,
                                                 const void*, uint32_t) {
  TspiCall call("TSPI_lineSetCallQualityOfService", {In("dwRequestID", dwRequestID), In("hdCall", hdCall)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSetCallQualityOfService:hdCall=%X\n", hdCall);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineSetCallTreatment(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, uint32_t dwTreatment) {
  TspiCall call("TSPI_lineSetCallTreatment",
                {In("dwRequestID", dwRequestID), In("hdCall", hdCall), In("dwTreatment", dwTreatment)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSetCallTreatment:hdCall=%X\n", hdCall);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineSetCurrentLocation(uint32_t dwLocation) {
  TspiCall call("TSPI_lineSetCurrentLocation", {In("dwLocation", dwLocation)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSetCurrentLocation:dwLocation=%X\n", dwLocation);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineSetDevConfig(uint32_t dwDeviceID, const void*, uint32_t dwSize,
                                      const char16_t* lpszDeviceClass) {
  TspiCall call("TSPI_lineSetDevConfig", {In("dwDeviceID", dwDeviceID), In("dwSize", dwSize),
                                          InText("lpszDeviceClass", lpszDeviceClass)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSetDevConfig:dwDeviceID=%X,dwSize=%X\n", dwDeviceID, dwSize);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineSetLineDevStatus(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwStatusToChange,
                                          uint32_t fStatus) {
  TspiCall call("TSPI_lineSetLineDevStatus", {In("dwRequestID", dwRequestID), In("hdLine", hdLine),
                                              In("dwStatusToChange", dwStatusToChange), In("fStatus", fStatus)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSetLineDevStatus:hdLine=%X,dwStatusToChange=%X,fStatus=%X\n", hdLine,
            dwStatusToChange, fStatus);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineSetMediaControl(HDRVLINE hdLine, uint32_t dwAddressID, HDRVCALL hdCall, uint32_t dwSelect,
                                         const void*, uint32_t, const void*, uint32_t, const void*, uint32_t,
                                         const void*, uint32_t) {
  TspiCall call("TSPI_lineSetMediaControl", {In("hdLine", hdLine), In("dwAddressID", dwAddressID),
                                             In("hdCall", hdCall), In("dwSelect", dwSelect)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSetMediaControl:hdCall=%X\n", hdCall);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineSetMediaMode(HDRVCALL hdCall, uint32_t dwMediaMode) {
  TspiCall call("TSPI_lineSetMediaMode", {In("hdCall", hdCall), In("dwMediaMode", dwMediaMode)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSetMediaMode:hdCall=%X\n", hdCall);
  return NoImplement(call, false);
}

TSPIAPI int32_t TSPI_lineSetTerminal(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwAddressID,
                                     HDRVCALL hdCall, uint32_t dwSelect, uint32_t dwTerminalModes,
                                     uint32_t dwTerminalID, uint32_t bEnable) {
  TspiCall call("TSPI_lineSetTerminal",
                {In("dwRequestID", dwRequestID), In("hdLine", hdLine), In("dwAddressID", dwAddressID),
                 In("hdCall", hdCall), In("dwSelect", dwSelect), In("dwTerminalModes", dwTerminalModes),
                 In("dwTerminalID", dwTerminalID), In("bEnable", bEnable)});
  TSP_TRACE(TRACE_TSPI,
            "TSPI_lineSetTerminal:hdLine=%X,dwAddressID=%X,hdCall=%X,dwSelect=%X,dwTerminalModes=%X,dwTerminalID=%X,"
            "bEnable=%X\n",
            hdLine, dwAddressID, hdCall, dwSelect, dwTerminalModes, dwTerminalID, bEnable);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall) {
  TspiCall call("TSPI_lineSwapHold",
                {In("dwRequestID", dwRequestID), In("hdActiveCall", hdActiveCall), In("hdHeldCall", hdHeldCall)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineSwapHold:hdActiveCall=%X,hdHeldCall=%X\n", hdActiveCall, hdHeldCall);
  return NoImplement(call, true);
}

TSPIAPI int32_t TSPI_lineUncompleteCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, uint32_t dwCompletionID) {
  TspiCall call("TSPI_lineUncompleteCall",
                {In("dwRequestID", dwRequestID), In("hdLine", hdLine), In("dwCompletionID", dwCompletionID)});
  TSP_TRACE(TRACE_TSPI, "TSPI_lineUncompleteCall:hdLine=%X,dwCompletionID=%X\n", hdLine, dwCompletionID);
  return NoImplement(call, true);
}
