// The phone entry points, the identification of the provider's own UI module and the configuration entry
// points, which start the configuration wizard, and the phone and UI entry points that do nothing.
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "tsp/Source/PhoneDevice.h"
#include "tsp/Source/TspFrame.h"
#include "tsp/Source/TspRegistry.h"

// POSIX leaves it to the program to declare this variable. StartWizard passes it to posix_spawn so
// that the wizard inherits the environment of the process that loaded the provider.
extern char** environ;

using platform::RegRoot;

namespace {

// One constant for the phone, not derived from the device ID or the provider ID as the permanent
// line ID is.
constexpr uint32_t kPhoneCapsPermanentId = 0x820000;
constexpr uint32_t kPhoneStates = 0x2DB7F8;
// The full size of a display answer: 24 bytes of VARSTRING header plus 162 bytes of text make 186.
// Change the three constants together.
constexpr uint32_t kDisplayNeeded = 186;
// The VARSTRING header is six 32-bit fields, so the text begins at byte 24, directly behind it.
constexpr uint32_t kDisplayOffset = 24;
// In bytes and not in characters: 81 UTF-16 units of two bytes each.
constexpr uint32_t kDisplayBytes = 162;  // 80 characters and the NUL
// The whole display as one row of text: the 4 rows of 20 columns that TSPI_phoneGetDevCaps
// reports. It counts UTF-16 units.
constexpr size_t kDisplayColumns = 80;
constexpr const char* kPhone1Key = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Phone1";
constexpr const char* kWizardProgram = "zvBrelwizard";
constexpr size_t kModulePathLimit = 260;

// The handle that FoundPhone last accepted. It is never cleared, so it can still hold the handle
// of a phone that has since been closed, and it is read just for a trace line in
// TSPI_phoneGetVolume. It is atomic because entry points can run on several threads.
std::atomic<HDRVPHONE> g_currentPhone{0};

// The common gate of the phone entry points: it turns a handle into the device, and gives null
// unless the phone is open. It also remembers the accepted handle in g_currentPhone. The device
// comes back unlocked, so a caller that reads or writes its fields takes the Lock itself.
TPhoneDevice* FoundPhone(HDRVPHONE hdPhone) {
  TPhoneDevice* phone = GetPhoneDeviceByHandle(hdPhone);
  // A phone that is not open has no handle: handle 0 finds nothing.
  if (!phone || !phone->m_bOpen.load() || hdPhone == 0) return nullptr;
  g_currentPhone = hdPhone;
  return phone;
}

// The phone, provider and UI entry points that do nothing but dump and trace.
constexpr UnsupportedEntry kPhoneUnsupported[] = {
    {"TSPI_phoneDevSpecific", "hdPhone,dwSize", UnsupportedAnswer::kPhoneRefused},
    {"TSPI_phoneGetButtonInfo", "hdPhone,dwButtonLampID", UnsupportedAnswer::kNoImplement},
    {"TSPI_phoneGetData", "hdPhone,dwDataID", UnsupportedAnswer::kNoImplement},
    {"TSPI_phoneGetExtensionID", "dwDeviceID,dwTSPIVersion", UnsupportedAnswer::kNoImplement},
    {"TSPI_phoneGetGain", "hdPhone,dwHookSwitchDev", UnsupportedAnswer::kNoImplement},
    {"TSPI_phoneGetIcon", "dwDeviceID", UnsupportedAnswer::kNoImplement},
    {"TSPI_phoneGetID", "hdPhone", UnsupportedAnswer::kNoImplement},
    {"TSPI_phoneGetLamp", "hdPhone,dwButtonLampID", UnsupportedAnswer::kNoImplement},
    {"TSPI_phoneGetStatus", "hdPhone", UnsupportedAnswer::kNoImplement},
    {"TSPI_phoneSelectExtVersion", "hdPhone,dwExtVersion", UnsupportedAnswer::kNoImplement},
    {"TSPI_phoneSetButtonInfo", "hdPhone,dwButtonLampID", UnsupportedAnswer::kPhoneRefused},
    {"TSPI_phoneSetData", "hdPhone,dwDataID", UnsupportedAnswer::kPhoneRefused},
    {"TSPI_phoneSetDisplay", "hdPhone,dwRow,dwColumn", UnsupportedAnswer::kPhoneRefused},
    {"TSPI_phoneSetGain", "hdPhone,dwHookSwitchDev,dwGain", UnsupportedAnswer::kPhoneRefused},
    {"TSPI_phoneSetLamp", "hdPhone,dwButtonLampID,dwLampMode", UnsupportedAnswer::kPhoneRefused},
    {"TSPI_phoneSetStatusMessages", nullptr, UnsupportedAnswer::kNoImplement},
    {"TSPI_providerInstall", "hwndOwner,dwPermanentProviderID", UnsupportedAnswer::kNoImplement},
    {"TSPI_providerRemove", "hwndOwner,dwPermanentProviderID", UnsupportedAnswer::kNoImplement},
    {"TSPI_providerGenericDialogData", "dwObjectType,dwSize", UnsupportedAnswer::kNoImplement},
    {"TSPI_providerCreateLineDevice", "dwTempID,dwDeviceID", UnsupportedAnswer::kNoImplement},
    {"TSPI_providerCreatePhoneDevice", "dwTempID,dwDeviceID", UnsupportedAnswer::kNoImplement},
    {"TSPI_providerFreeDialogInstance", "", UnsupportedAnswer::kNoImplement},
    {"TUISPI_providerInstall", "hwndOwner,dwPermanentProviderID", UnsupportedAnswer::kNoImplement},
    {"TUISPI_providerRemove", "hwndOwner,dwPermanentProviderID", UnsupportedAnswer::kNoImplement},
    {"TUISPI_lineConfigDialogEdit", "hwndOwner,dwDeviceID", UnsupportedAnswer::kNoImplement},
    {"TUISPI_providerGenericDialog", "", UnsupportedAnswer::kNoImplement},
    {"TUISPI_providerGenericDialogData", "", UnsupportedAnswer::kNoImplement},
};

// Resolved during compilation like its counterpart for the line rows, so the name has to be a
// literal or another constant. The reference points into the static table and stays valid.
consteval const UnsupportedEntry& PhoneRow(std::string_view name) { return UnsupportedRow(kPhoneUnsupported, name); }

// The folder of this module, where the wizard lies when no other folder is configured.
std::filesystem::path ProviderFolder() {
  // The address of a function in this library identifies the library itself. Asking for the path
  // of the running program would give the folder of whichever process loaded the provider.
  return platform::ModulePathOf(reinterpret_cast<const void*>(&ProviderFolder)).parent_path();
}

// Wizards started earlier that have ended are reaped here; the provider never waits for a running one.
std::mutex g_wizardLock;
// Process IDs of the wizards that were started and not yet seen to end. Read or change it just
// with g_wizardLock held.
std::vector<pid_t> g_wizards;

// Drops each wizard that is no longer running. It runs when the next wizard is started, so one
// that has ended stays in the process table until then.
void ReapWizards() {
  std::lock_guard guard(g_wizardLock);
  // With WNOHANG, waitpid returns 0 for a child that is still running, its process ID once it has
  // ended, and -1 if it is not a child any more. Anything but 0 removes the entry. With 100
  // running, 101 ended and 102 unknown, the list shrinks to 100. A collected ID has to leave the
  // list, since the system may later give the same number to another child.
  std::erase_if(g_wizards, [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
}

// Starts the wizard by its full path, with an argument vector and no shell: neither a folder name with spaces
// nor the search path or the working folder can bring another program in.
void StartWizard() {
  // Done before each start so that the list does not grow with wizards that have long ended. The
  // lock is taken and released inside, so it is free again for the insertion further down.
  ReapWizards();
  char folder[512];
  GetRegistryString(RegRoot::LocalMachine, kSetupInfoKey, "WizardPath", folder, "", sizeof folder);
  // The parentheses matter: the division operator binds tighter than the conditional, so without
  // them the program name would be added just to the provider's own folder and a configured folder
  // would be run as the program.
  const std::filesystem::path program =
      (folder[0] ? std::filesystem::path(folder) : ProviderFolder()) / kWizardProgram;
  const std::string path = program.string();
  TSP_TRACE(TRACE_TSPI, "%s", path.c_str());
  // posix_spawn takes its arguments as pointers to writable characters, so the path is copied into
  // a buffer of its own. The range of a string does not include its terminator, which is why a NUL
  // is added next.
  std::vector<char> argument(path.begin(), path.end());
  argument.push_back('\0');
  // The path is the one argument, and the null pointer ends the list. The wizard is therefore not
  // told which entry point or device it was started for.
  char* argv[] = {argument.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns 0 on success and an error number otherwise; it does not return -1. The
  // process ID has a meaning just after success, so a failed start adds nothing to the list.
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0) {
    std::lock_guard guard(g_wizardLock);
    g_wizards.push_back(pid);
  }
}

// A configuration entry point: its trace line of what it was given, in that order, and the wizard.
int32_t ConfigureFrom(const char* name, std::initializer_list<TraceParam> traced, const char* file = __builtin_FILE(),
                      int line = __builtin_LINE()) {
  // TspTrace is called directly, and not through TSP_TRACE, so that the location can be passed in.
  // The defaulted file and line are evaluated where ConfigureFrom is called, so the trace points
  // at the entry point and not at this helper.
  TspTrace(TspTraceLocation(1, file, line), TRACE_TSPI, "%s", EntryTraceLine("", name, nullptr, traced).c_str());
  StartWizard();
  return 0;
}

// Gives the path of this library twice: as UTF-8 in path for the caller's trace, and as UTF-16 in
// the caller's buffer. The string is filled even when the buffer pointer is null, in which case
// nothing else is written.
void WriteOwnPath(char16_t* lpszUIDLLName, std::string& path) {
  path = platform::ModulePathOf(reinterpret_cast<const void*>(&ProviderFolder)).string();
  if (path.size() > kModulePathLimit) path.resize(kModulePathLimit);
  if (!lpszUIDLLName) return;
  const std::u16string wide = platform::telephony::Utf8ToUtf16(path);
  for (size_t i = 0; i < wide.size(); ++i) lpszUIDLLName[i] = wide[i];
  // The loop copies just the characters, so the terminator has to be written separately.
  lpszUIDLLName[wide.size()] = u'\0';
}

}  // namespace

// ---- phone -------------------------------------------------------------------------------------------------

TSPIAPI int32_t TSPI_phoneOpen(uint32_t dwDeviceID, HTAPIPHONE htPhone, HDRVPHONE* lphdPhone, uint32_t dwTSPIVersion,
                               PHONEEVENT lpfnEventProc) {
  // Opens the single phone for one owner at a time. It claims the open count, fills in the device
  // under its Lock, loads the options, and marks the phone open at the very end. The refusal for a
  // second owner returns directly, without call.Exit.
  TspiCall call("TSPI_phoneOpen", {In("dwDeviceID", dwDeviceID), In("htPhone", htPhone), Out("lphdPhone", lphdPhone),
                                   In("dwTSPIVersion", dwTSPIVersion),
                                   In("lpfnEventProc", reinterpret_cast<uintptr_t>(lpfnEventProc))});
  TSP_TRACE(TRACE_TSPI, " + TSPI_phoneOpen:dwDeviceID=%X,htPhone=%X,dwTSPIVersion=%X\n", dwDeviceID, htPhone,
            dwTSPIVersion);
  TspFrameState& frame = TspFrame();
  // Counting first and testing the result afterwards makes the claim one step: of two threads
  // arriving together, one sees 1 and goes on, and the other sees 2, puts the count back to 1 and
  // is refused. Testing for 0 before counting would let both in.
  if (++frame.phoneOpenCount > 1) {
    --frame.phoneOpenCount;
    TSP_TRACE(TRACE_TSPI, " - TSPI_phoneOpen:PHONEERR_OPERATIONUNAVAIL\n");
    return PHONEERR_OPERATIONUNAVAIL;
  }
  // The provider has no handles of its own for phones and gives TAPI's handle back as the driver's
  // handle. The device stores the same value in both fields, so later calls find the phone by it.
  if (lphdPhone) *lphdPhone = htPhone;
  TPhoneDevice& phone = TspPhoneDevice();
  phone.Lock();
  phone.m_htPhone = htPhone;
  phone.m_hdPhone = htPhone;
  phone.m_lpfnEventProc = lpfnEventProc;
  phone.m_dwDeviceID = dwDeviceID;
  CopyFieldText(phone.m_szPhoneName, kPhoneDeviceName);
  CopyFieldText(phone.m_szDeviceName, kPhoneDeviceName);
  // Unlocked before the two option calls, which run without the Lock held by this function.
  phone.Unlock();
  phone.GetOptionsInfo();
  phone.SetInitialValues();
  // Comes last because FoundPhone refuses a phone until this is set. Other entry points therefore
  // do not reach a phone whose handles, callback or options are only partly filled in.
  phone.m_bOpen = true;
  TSP_TRACE(TRACE_TSPI, " - TSPI_phoneOpen:TSPI_SUCCESS\n");
  return call.Exit(0);
}

// Undoes TSPI_phoneOpen: lowers the count, saves the options, and clears the open mark, handles
// and callback. A second close with the same handle finds no open phone and returns
// PHONEERR_INVALPHONEHANDLE.
TSPIAPI int32_t TSPI_phoneClose(HDRVPHONE hdPhone) {
  TspiCall call("TSPI_phoneClose", {In("hdPhone", hdPhone)});
  TspFrameState& frame = TspFrame();
  TPhoneDevice* phone = FoundPhone(hdPhone);
  // Only an open phone is closed: an unknown handle must not lower the count of the open one.
  const bool lowered = phone && LowerOpenCount(frame.phoneOpenCount);
  // The count shown is the one after lowering, so a normal close of the single phone traces 0.
  TSP_TRACE(TRACE_TSPI, " + TSPI_phoneClose:hdPhone=%X,m_dwPhoneCount=%X\n", hdPhone,
            static_cast<uint32_t>(frame.phoneOpenCount.load()));
  if (!lowered) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_phoneClose:PHONEERR_INVALPHONEHANDLE\n");
    return call.Exit(PHONEERR_INVALPHONEHANDLE);
  }
  // The options are saved while the phone still has its handles and its open mark.
  phone->SaveOptionsInfo();
  // Cleared ahead of the handles and the callback, so FoundPhone turns new calls away before those
  // fields are emptied.
  phone->m_bOpen = false;
  phone->m_hdPhone = 0;
  phone->m_htPhone = 0;
  phone->m_lpfnEventProc = nullptr;
  TSP_TRACE(TRACE_TSPI, " - TSPI_phoneClose:TSPI_SUCCESS\n");
  return call.Exit(0);
}

// Starts from fixed values and adjusts them if the device is found. An ID that matches no phone is
// not refused; it gets the fixed values and the default name. After the size check there is no
// failure path.
TSPIAPI int32_t TSPI_phoneGetDevCaps(uint32_t dwDeviceID, uint32_t dwTSPIVersion, uint32_t dwExtVersion,
                                     PHONECAPS* lpPhoneCaps) {
  TspiCall call("TSPI_phoneGetDevCaps", {In("dwDeviceID", dwDeviceID), In("dwTSPIVersion", dwTSPIVersion),
                                         In("dwExtVersion", dwExtVersion)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_phoneGetDevCaps dwDeviceID=%X\n", dwDeviceID);
  if (TooSmall(lpPhoneCaps)) return call.Exit(PHONEERR_STRUCTURETOOSMALL);
  PHONECAPS* caps = lpPhoneCaps;
  caps->dwPermanentPhoneID = kPhoneCapsPermanentId;
  caps->dwStringFormat = STRINGFORMAT_ASCII;
  caps->dwPhoneStates = kPhoneStates;
  caps->dwHookSwitchDevs = 7;
  caps->dwHandsetHookSwitchModes = caps->dwSpeakerHookSwitchModes = caps->dwHeadsetHookSwitchModes = 13;
  caps->dwVolumeFlags = 7;
  // 4 rows of 20 columns are the 80 characters that TSPI_phoneGetDisplay returns. Change
  // kDisplayColumns along with these two.
  caps->dwDisplayNumRows = 4;
  caps->dwDisplayNumColumns = 20;
  caps->dwNumRingModes = 0;
  // Stands just for an ID that finds no phone; for one that is found, the block below sets the
  // number to 0.
  caps->dwNumButtonLamps = 64;
  // A copy in a string of its own, so that the name taken from the device can be used after the
  // Lock has been released. It keeps the default when the device has an empty name.
  std::string phoneName = kPhoneDeviceName;
  if (TPhoneDevice* phone = GetPhoneDeviceByID(dwDeviceID)) {
    phone->Lock();
    TSP_TRACE(TRACE_TSPI, "name=%s,provider=%s,info=%s", phone->m_szPhoneName, kProviderInfoText,
              phone->m_szDeviceName);
    caps->dwNumRingModes = 0;
    caps->dwNumButtonLamps = 0;
    if (phone->m_szPhoneName[0]) phoneName = phone->m_szPhoneName;
    phone->Unlock();
  }
  char deviceName[512];
  // The configured name becomes the phone name of the answer, while the name held by the device
  // becomes the phone info text. The default device name is the fallback here.
  GetRegistryString(RegRoot::LocalMachine, kPhone1Key, "DeviceName", deviceName, kPhoneDeviceName, sizeof deviceName);
  TSP_TRACE(TRACE_TSPI, "Registry %s phoneName = %s", kPhone1Key, deviceName);
  // Has to precede the three texts, which are placed behind the fixed part.
  caps->dwNeededSize = caps->dwUsedSize = sizeof(PHONECAPS);
  AppendTapiString(caps, kProviderInfoText, &caps->dwProviderInfoSize, &caps->dwProviderInfoOffset);
  AppendTapiString(caps, deviceName, &caps->dwPhoneNameSize, &caps->dwPhoneNameOffset);
  AppendTapiString(caps, phoneName.c_str(), &caps->dwPhoneInfoSize, &caps->dwPhoneInfoOffset);
  TSP_TRACE(TRACE_TSPI, " - TSPI_phoneGetDevCaps TSPI_SUCCESS\n");
  return call.Exit(0);
}

// Follows the TAPI pattern for variable-sized answers: the needed size is stored whenever the
// header is usable, and the text just when all of it fits. A caller with a structure of 100 bytes
// gets success and a needed size of 186, and can ask again with more room.
TSPIAPI int32_t TSPI_phoneGetDisplay(HDRVPHONE hdPhone, VARSTRING* lpDisplay) {
  TspiCall call("TSPI_phoneGetDisplay", {In("hdPhone", hdPhone)});
  TSP_TRACE(TRACE_TSPI, " + TSPI_phoneGetDisplay:hdPhone=%X\n", hdPhone);
  if (!FoundPhone(hdPhone)) {
    TSP_TRACE(TRACE_TSPI, " - TSPI_phoneGetDisplay:PHONEERR_INVALPHONEHANDLE\n");
    return PHONEERR_INVALPHONEHANDLE;
  }
  // The first three fields, 12 bytes, are the least that can be used, because the total, needed
  // and used sizes are read or written even when the text does not fit.
  if (!lpDisplay || lpDisplay->dwTotalSize < 3 * sizeof(uint32_t)) return call.Exit(PHONEERR_STRUCTURETOOSMALL);
  TSP_TRACE(TRACE_TSPI, "TSPI_phoneGetDisplay:dwTotalSize=%X\n", lpDisplay->dwTotalSize);
  TSP_TRACE(TRACE_TSPI, "TSPI_phoneGetDisplay:dwNeededSize=%X\n", lpDisplay->dwNeededSize);
  TSP_TRACE(TRACE_TSPI, "TSPI_phoneGetDisplay:dwUsedSize=%X\n", lpDisplay->dwUsedSize);
  lpDisplay->dwNeededSize = kDisplayNeeded;
  if (lpDisplay->dwTotalSize >= kDisplayNeeded) {
    TSP_TRACE(TRACE_TSPI, "TSPI_phoneGetDisplay:dwStringFormat=%X\n", lpDisplay->dwStringFormat);
    TSP_TRACE(TRACE_TSPI, "TSPI_phoneGetDisplay:dwStringOffset=%X\n", lpDisplay->dwStringOffset);
    std::u16string text = platform::telephony::Utf8ToUtf16(GetDisplayText());
    // Cuts the text to 80 units. The test that follows handles a surrogate pair across the cut:
    // with 100 units and the first half of a pair at index 79, keep drops from 80 to 79 and the
    // pair is left out.
    size_t keep = text.size() < kDisplayColumns ? text.size() : kDisplayColumns;
    // A character of two units is kept whole or not at all.
    if (keep > 0 && keep < text.size() && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
    text.resize(keep);
    // The offset counts bytes from the start of the structure, so the pointer is moved as a byte
    // pointer before it becomes a character pointer.
    char16_t* target = reinterpret_cast<char16_t*>(reinterpret_cast<uint8_t*>(lpDisplay) + kDisplayOffset);
    // Writes all 81 units whatever the length of the text. The text has at most 80, so the last
    // unit is always NUL, and what the caller's buffer held before is overwritten.
    for (size_t i = 0; i < kDisplayBytes / sizeof(char16_t); ++i) target[i] = i < text.size() ? text[i] : u'\0';
    lpDisplay->dwUsedSize = kDisplayNeeded;
    lpDisplay->dwStringFormat = STRINGFORMAT_ASCII;
    lpDisplay->dwStringSize = kDisplayBytes;
    lpDisplay->dwStringOffset = kDisplayOffset;
  }
  TSP_TRACE(TRACE_TSPI, " - TSPI_phoneGetDisplay:%X\n", 0u);
  return call.Exit(0);
}

// Returns the stored hook switch state, read under the Lock, without asking the phone. An unknown
// or closed phone is an error here, while TSPI_phoneGetRing and TSPI_phoneGetVolume answer 0 in
// that case and leave their outputs alone.
TSPIAPI int32_t TSPI_phoneGetHookSwitch(HDRVPHONE hdPhone, uint32_t* lpdwHookSwitchDevs) {
  TspiCall call("TSPI_phoneGetHookSwitch", {In("hdPhone", hdPhone), Out("lpdwHookSwitchDevs", lpdwHookSwitchDevs)});
  TPhoneDevice* phone = FoundPhone(hdPhone);
  if (!phone) return call.Exit(PHONEERR_INVALPHONEHANDLE);
  phone->Lock();
  if (lpdwHookSwitchDevs) *lpdwHookSwitchDevs = phone->m_dwHookSwitchDevs;
  phone->Unlock();
  return call.Exit(0);
}

TSPIAPI int32_t TSPI_phoneGetRing(HDRVPHONE hdPhone, uint32_t* lpdwRingMode, uint32_t* lpdwVolume) {
  TspiCall call("TSPI_phoneGetRing", {In("hdPhone", hdPhone), Out("lpdwRingMode", lpdwRingMode),
                                      Out("lpdwVolume", lpdwVolume)});
  TSP_TRACE(TRACE_TSPI, "TSPI_phoneGetRing:hdPhone=%X\n", hdPhone);
  if (TPhoneDevice* phone = FoundPhone(hdPhone)) {
    // Runs before the ring volume is read and outside the Lock, which is taken afterwards just for
    // the copy.
    phone->_phoneGetRing();
    phone->Lock();
    // The ring mode is always 0, in line with the capabilities, which report no ring modes.
    if (lpdwRingMode) *lpdwRingMode = 0;
    if (lpdwVolume) *lpdwVolume = phone->m_dwRingVolume;
    phone->Unlock();
  }
  return call.Exit(0);
}

// Selects one of three stored volumes by the hook switch device and copies it out under the Lock.
TSPIAPI int32_t TSPI_phoneGetVolume(HDRVPHONE hdPhone, uint32_t dwHookSwitchDev, uint32_t* lpdwVolume) {
  TspiCall call("TSPI_phoneGetVolume",
                {In("hdPhone", hdPhone), In("dwHookSwitchDev", dwHookSwitchDev), Out("lpdwVolume", lpdwVolume)});
  TSP_TRACE(TRACE_TSPI, "TSPI_phoneGetVolume:hdPhone=%X\n", hdPhone);
  if (TPhoneDevice* phone = FoundPhone(hdPhone)) {
    phone->_phoneGetVolume(dwHookSwitchDev);
    phone->Lock();
    // The constants are single bits, compared for equality. A combination such as handset and
    // speaker, 1 + 2 = 3, matches none, so the pointer is null, the output is left alone and the
    // call still returns 0.
    const uint32_t* volume = dwHookSwitchDev == PHONEHOOKSWITCHDEV_HANDSET   ? &phone->m_dwHandsetVolume
                             : dwHookSwitchDev == PHONEHOOKSWITCHDEV_SPEAKER ? &phone->m_dwSpeakerVolume
                             : dwHookSwitchDev == PHONEHOOKSWITCHDEV_HEADSET ? &phone->m_dwHeadsetVolume
                                                                             : nullptr;
    if (volume && lpdwVolume) {
      *lpdwVolume = *volume;
      TSP_TRACE(TRACE_TSPI, "HandsetVolume=%d", *volume);
    }
    phone->Unlock();
    // Traced after Unlock. The output is read back through the pointer, with 0 shown when the
    // caller passed none.
    TSP_TRACE(TRACE_TSPI, "dwHookSwitchDev= %x , hdPhone = %x, lpdwVolume= %x", dwHookSwitchDev,
              g_currentPhone.load(), lpdwVolume ? *lpdwVolume : 0);
  }
  return call.Exit(0);
}

// The three setters that work complete at once: an application waits for their reply.
TSPIAPI int32_t TSPI_phoneSetHookSwitch(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, uint32_t dwHookSwitchDevs,
                                        uint32_t dwHookSwitchMode) {
  TspiCall call("TSPI_phoneSetHookSwitch", {In("dwRequestID", dwRequestID), In("hdPhone", hdPhone),
                                            In("dwHookSwitchDevs", dwHookSwitchDevs),
                                            In("dwHookSwitchMode", dwHookSwitchMode)});
  TSP_TRACE(TRACE_TSPI, "TSPI_phoneSetHookSwitch:hdPhone=%X,dwHookSwitchDevs=%X,dwHookSwitchMode=%X\n", hdPhone,
            dwHookSwitchDevs, dwHookSwitchMode);
  if (TPhoneDevice* phone = FoundPhone(hdPhone)) {
    TSP_TRACE(TRACE_TSPI, "hdPhone=%x", hdPhone);
    // Both values travel as arguments, so nothing is stored here and no Lock is taken, unlike in
    // the ring and volume setters.
    phone->_phoneSetHookSwitch(dwHookSwitchDevs, dwHookSwitchMode);
  }
  // The completion with result 0 is sent before the function returns, and also when no open phone
  // was found, so that the request does not stay pending. The first argument is null because a
  // phone request has no line device. The value handed to TAPI is whatever SendLineCompletion
  // returns.
  return call.Exit(SendLineCompletion(nullptr, dwRequestID, 0));
}

// Just the volume is stored; the ring mode goes no further than the dump and the trace. The
// request is completed at once in either case.
TSPIAPI int32_t TSPI_phoneSetRing(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, uint32_t dwRingMode,
                                  uint32_t dwVolume) {
  TspiCall call("TSPI_phoneSetRing", {In("dwRequestID", dwRequestID), In("hdPhone", hdPhone),
                                      In("dwRingMode", dwRingMode), In("dwVolume", dwVolume)});
  TSP_TRACE(TRACE_TSPI, "TSPI_phoneSetRing:hdPhone=%X,dwRingMode=%X,dwVolume=%X\n", hdPhone, dwRingMode, dwVolume);
  if (TPhoneDevice* phone = FoundPhone(hdPhone)) {
    phone->Lock();
    phone->m_dwRingVolume = dwVolume;
    phone->Unlock();
    // Takes no arguments, so the new volume reaches it through m_dwRingVolume and must be stored
    // first. The Lock is released before the call.
    phone->_phoneSetRing();
  }
  return call.Exit(SendLineCompletion(nullptr, dwRequestID, 0));
}

TSPIAPI int32_t TSPI_phoneSetVolume(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, uint32_t dwHookSwitchDev,
                                    uint32_t dwVolume) {
  TspiCall call("TSPI_phoneSetVolume", {In("dwRequestID", dwRequestID), In("hdPhone", hdPhone),
                                        In("dwHookSwitchDev", dwHookSwitchDev), In("dwVolume", dwVolume)});
  TSP_TRACE(TRACE_TSPI, "TSPI_phoneSetVolume:hdPhone=%X,dwHookSwitchDev=%X,dwVolume=%X\n", hdPhone, dwHookSwitchDev,
            dwVolume);
  if (TPhoneDevice* phone = FoundPhone(hdPhone)) {
    TSP_TRACE(TRACE_TSPI, "hdPhone=%x", hdPhone);
    phone->Lock();
    // Exact comparisons, as in TSPI_phoneGetVolume: a combination of devices stores nothing,
    // although _phoneSetVolume is still called with it.
    if (dwHookSwitchDev == PHONEHOOKSWITCHDEV_HANDSET) phone->m_dwHandsetVolume = dwVolume;
    if (dwHookSwitchDev == PHONEHOOKSWITCHDEV_SPEAKER) phone->m_dwSpeakerVolume = dwVolume;
    if (dwHookSwitchDev == PHONEHOOKSWITCHDEV_HEADSET) phone->m_dwHeadsetVolume = dwVolume;
    phone->Unlock();
    // Receives the device but not the volume, which it can find just in the field stored above.
    // Keep the store ahead of this call.
    phone->_phoneSetVolume(dwHookSwitchDev);
  }
  return call.Exit(SendLineCompletion(nullptr, dwRequestID, 0));
}

// ---- UI module and configuration ------------------------------------------------------------------------------

TSPIAPI int32_t TSPI_providerUIIdentify(char16_t* lpszUIDLLName) {
  std::string path;
  // Names this same library as the provider's UI module, so the TUISPI entry points have to stay
  // exported from it.
  WriteOwnPath(lpszUIDLLName, path);
  TSP_TRACE(TRACE_TSPI, "TSPI_providerUIIdentify %s\n", path.c_str());
  return 0;
}

// Gives the same path as the TSPI function of that name, but goes through TspiCall and so also
// appears in the dump. The label passed to Exit does not affect the result, which is 0 after the
// path has been written.
TSPIAPI int32_t TUISPI_providerUIIdentify(char16_t* lpszUIDLLName) {
  TspiCall call("TUISPI_providerUIIdentify", {});
  std::string path;
  WriteOwnPath(lpszUIDLLName, path);
  TSP_TRACE(TRACE_TSPI, "TUISPI_providerUIIdentify\n");
  return call.Exit(0, "No_Implement");
}

// The owner window is traced and not handed on: the wizard is a process of its own, and this call
// returns 0 without waiting for it.
TSPIAPI int32_t TSPI_providerConfig(uintptr_t hwndOwner, uint32_t dwPermanentProviderID) {
  return ConfigureFrom("TSPI_providerConfig",
                       {In("hwndOwner", hwndOwner), In("dwPermanentProviderID", dwPermanentProviderID)});
}

// The provider ID is traced ahead of the window here, the reverse of TSPI_providerConfig. The list
// fixes the order in the trace line, so do not sort it.
TSPIAPI int32_t TUISPI_providerConfig(uintptr_t /*lpfnUIDLLCallback*/, uintptr_t hwndOwner,
                                      uint32_t dwPermanentProviderID) {
  return ConfigureFrom("TUISPI_providerConfig",
                       {In("dwPermanentProviderID", dwPermanentProviderID), In("hwndOwner", hwndOwner)});
}

// Opens the same wizard as the provider configuration. The device ID ends up in the trace alone,
// so the wizard does not know which line was selected.
TSPIAPI int32_t TUISPI_lineConfigDialog(uintptr_t /*lpfnUIDLLCallback*/, uint32_t dwDeviceID, uintptr_t hwndOwner,
                                        const char16_t* /*lpszDeviceClass*/) {
  return ConfigureFrom("TUISPI_lineConfigDialog", {In("dwDeviceID", dwDeviceID), In("hwndOwner", hwndOwner)});
}

// Like the line dialog, except that the window is traced first and the device ID second.
TSPIAPI int32_t TUISPI_phoneConfigDialog(uintptr_t /*lpfnUIDLLCallback*/, uint32_t dwDeviceID, uintptr_t hwndOwner,
                                         const char16_t* /*lpszDeviceClass*/) {
  return ConfigureFrom("TUISPI_phoneConfigDialog", {In("hwndOwner", hwndOwner), In("dwDeviceID", dwDeviceID)});
}

// ---- entry points without behaviour ---------------------------------------------------------------------------

TSPIAPI int32_t TSPI_phoneDevSpecific(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, void*, uint32_t dwSize) {
  // The phone rows with a request ID are all kPhoneRefused, for the same reason as on the line
  // side: no completion is sent from here, so the request must not look accepted.
  return CallUnsupported(PhoneRow("TSPI_phoneDevSpecific"),
                         {In("dwRequestID", dwRequestID), In("hdPhone", hdPhone), In("dwSize", dwSize)});
}

TSPIAPI int32_t TSPI_phoneGetButtonInfo(HDRVPHONE hdPhone, uint32_t dwButtonLampID, void*) {
  return CallUnsupported(PhoneRow("TSPI_phoneGetButtonInfo"),
                         {In("hdPhone", hdPhone), In("dwButtonLampID", dwButtonLampID)});
}

// The data pointer is unnamed and nothing is copied into it; the size is dumped just to show what
// was asked for.
TSPIAPI int32_t TSPI_phoneGetData(HDRVPHONE hdPhone, uint32_t dwDataID, void*, uint32_t dwSize) {
  return CallUnsupported(PhoneRow("TSPI_phoneGetData"),
                         {In("hdPhone", hdPhone), In("dwDataID", dwDataID), In("dwSize", dwSize)});
}

TSPIAPI int32_t TSPI_phoneGetExtensionID(uint32_t dwDeviceID, uint32_t dwTSPIVersion, void*) {
  return CallUnsupported(PhoneRow("TSPI_phoneGetExtensionID"),
                         {In("dwDeviceID", dwDeviceID), In("dwTSPIVersion", dwTSPIVersion)});
}

// The gain pointer is listed as an output for the dump, but no value is stored through it here.
TSPIAPI int32_t TSPI_phoneGetGain(HDRVPHONE hdPhone, uint32_t dwHookSwitchDev, uint32_t* lpdwGain) {
  return CallUnsupported(PhoneRow("TSPI_phoneGetGain"),
                         {In("hdPhone", hdPhone), In("dwHookSwitchDev", dwHookSwitchDev), Out("lpdwGain", lpdwGain)});
}

TSPIAPI int32_t TSPI_phoneGetIcon(uint32_t dwDeviceID, const char16_t* lpszDeviceClass, void*) {
  return CallUnsupported(PhoneRow("TSPI_phoneGetIcon"),
                         {In("dwDeviceID", dwDeviceID), InText("lpszDeviceClass", lpszDeviceClass)});
}

TSPIAPI int32_t TSPI_phoneGetID(HDRVPHONE hdPhone, VARSTRING*, const char16_t* lpszDeviceClass) {
  return CallUnsupported(PhoneRow("TSPI_phoneGetID"),
                         {In("hdPhone", hdPhone), InText("lpszDeviceClass", lpszDeviceClass)});
}

TSPIAPI int32_t TSPI_phoneGetLamp(HDRVPHONE hdPhone, uint32_t dwButtonLampID, uint32_t* lpdwLampMode) {
  return CallUnsupported(PhoneRow("TSPI_phoneGetLamp"), {In("hdPhone", hdPhone), In("dwButtonLampID", dwButtonLampID),
                                                         Out("lpdwLampMode", lpdwLampMode)});
}

TSPIAPI int32_t TSPI_phoneGetStatus(HDRVPHONE hdPhone, void*) {
  return CallUnsupported(PhoneRow("TSPI_phoneGetStatus"), {In("hdPhone", hdPhone)});
}

TSPIAPI int32_t TSPI_phoneSelectExtVersion(HDRVPHONE hdPhone, uint32_t dwExtVersion) {
  return CallUnsupported(PhoneRow("TSPI_phoneSelectExtVersion"),
                         {In("hdPhone", hdPhone), In("dwExtVersion", dwExtVersion)});
}

// Fits the capabilities of a phone that is found, which report no button lamps.
TSPIAPI int32_t TSPI_phoneSetButtonInfo(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, uint32_t dwButtonLampID,
                                        const void*) {
  return CallUnsupported(PhoneRow("TSPI_phoneSetButtonInfo"), {In("dwRequestID", dwRequestID), In("hdPhone", hdPhone),
                                                               In("dwButtonLampID", dwButtonLampID)});
}

TSPIAPI int32_t TSPI_phoneSetData(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, uint32_t dwDataID, const void*,
                                  uint32_t dwSize) {
  return CallUnsupported(PhoneRow("TSPI_phoneSetData"), {In("dwRequestID", dwRequestID), In("hdPhone", hdPhone),
                                                         In("dwDataID", dwDataID), In("dwSize", dwSize)});
}

// The text to show is left out of the dump, which carries just its position and size. The display
// can be read through TSPI_phoneGetDisplay but not written.
TSPIAPI int32_t TSPI_phoneSetDisplay(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, uint32_t dwRow, uint32_t dwColumn,
                                     const char16_t*, uint32_t dwSize) {
  return CallUnsupported(PhoneRow("TSPI_phoneSetDisplay"),
                         {In("dwRequestID", dwRequestID), In("hdPhone", hdPhone), In("dwRow", dwRow),
                          In("dwColumn", dwColumn), In("dwSize", dwSize)});
}

TSPIAPI int32_t TSPI_phoneSetGain(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, uint32_t dwHookSwitchDev,
                                  uint32_t dwGain) {
  return CallUnsupported(PhoneRow("TSPI_phoneSetGain"), {In("dwRequestID", dwRequestID), In("hdPhone", hdPhone),
                                                         In("dwHookSwitchDev", dwHookSwitchDev), In("dwGain", dwGain)});
}

TSPIAPI int32_t TSPI_phoneSetLamp(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, uint32_t dwButtonLampID,
                                  uint32_t dwLampMode) {
  return CallUnsupported(PhoneRow("TSPI_phoneSetLamp"),
                         {In("dwRequestID", dwRequestID), In("hdPhone", hdPhone), In("dwButtonLampID", dwButtonLampID),
                          In("dwLampMode", dwLampMode)});
}

// The one row of kPhoneUnsupported whose parameter text is a null pointer instead of a string. The
// masks are dumped and not stored, so they do not select which events are sent.
TSPIAPI int32_t TSPI_phoneSetStatusMessages(HDRVPHONE hdPhone, uint32_t dwPhoneStates, uint32_t dwButtonModes,
                                            uint32_t dwButtonStates) {
  return CallUnsupported(PhoneRow("TSPI_phoneSetStatusMessages"),
                         {In("hdPhone", hdPhone), In("dwPhoneStates", dwPhoneStates),
                          In("dwButtonModes", dwButtonModes), In("dwButtonStates", dwButtonStates)});
}

// Nothing is installed here; the parameters go to the dump and the row supplies the answer.
TSPIAPI int32_t TSPI_providerInstall(uintptr_t hwndOwner, uint32_t dwPermanentProviderID) {
  return CallUnsupported(PhoneRow("TSPI_providerInstall"),
                         {In("hwndOwner", hwndOwner), In("dwPermanentProviderID", dwPermanentProviderID)});
}

TSPIAPI int32_t TSPI_providerRemove(uintptr_t hwndOwner, uint32_t dwPermanentProviderID) {
  return CallUnsupported(PhoneRow("TSPI_providerRemove"),
                         {In("hwndOwner", hwndOwner), In("dwPermanentProviderID", dwPermanentProviderID)});
}

// The object ID is in the list for the dump but not in the row's parameter text, which names just
// the type and the size.
TSPIAPI int32_t TSPI_providerGenericDialogData(uintptr_t dwObjectID, uint32_t dwObjectType, void*, uint32_t dwSize) {
  return CallUnsupported(PhoneRow("TSPI_providerGenericDialogData"),
                         {In("dwObjectID", dwObjectID), In("dwObjectType", dwObjectType), In("dwSize", dwSize)});
}

// The temporary ID is not recorded, so no link between it and the final device ID can be looked up
// later.
TSPIAPI int32_t TSPI_providerCreateLineDevice(uintptr_t dwTempID, uint32_t dwDeviceID) {
  return CallUnsupported(PhoneRow("TSPI_providerCreateLineDevice"),
                         {In("dwTempID", dwTempID), In("dwDeviceID", dwDeviceID)});
}

TSPIAPI int32_t TSPI_providerCreatePhoneDevice(uintptr_t dwTempID, uint32_t dwDeviceID) {
  return CallUnsupported(PhoneRow("TSPI_providerCreatePhoneDevice"),
                         {In("dwTempID", dwTempID), In("dwDeviceID", dwDeviceID)});
}

// There is no dialog instance to release, because the configuration entry points start a separate
// process instead of keeping dialog state.
TSPIAPI int32_t TSPI_providerFreeDialogInstance(uintptr_t hdDlgInst) {
  return CallUnsupported(PhoneRow("TSPI_providerFreeDialogInstance"), {In("hdDlgInst", hdDlgInst)});
}

TSPIAPI int32_t TUISPI_providerInstall(uintptr_t /*lpfnUIDLLCallback*/, uintptr_t hwndOwner,
                                       uint32_t dwPermanentProviderID) {
  return CallUnsupported(PhoneRow("TUISPI_providerInstall"),
                         {In("hwndOwner", hwndOwner), In("dwPermanentProviderID", dwPermanentProviderID)});
}

TSPIAPI int32_t TUISPI_providerRemove(uintptr_t /*lpfnUIDLLCallback*/, uintptr_t hwndOwner,
                                      uint32_t dwPermanentProviderID) {
  return CallUnsupported(PhoneRow("TUISPI_providerRemove"),
                         {In("hwndOwner", hwndOwner), In("dwPermanentProviderID", dwPermanentProviderID)});
}

// Editing a configuration held in memory is not offered. The two configuration buffers are
// unnamed, and neither is read nor written here.
TSPIAPI int32_t TUISPI_lineConfigDialogEdit(uintptr_t /*lpfnUIDLLCallback*/, uint32_t dwDeviceID, uintptr_t hwndOwner,
                                            const char16_t*, const void*, uint32_t dwSize, void*) {
  return CallUnsupported(PhoneRow("TUISPI_lineConfigDialogEdit"),
                         {In("dwDeviceID", dwDeviceID), In("hwndOwner", hwndOwner), In("dwSize", dwSize)});
}

// No parameter is named, so the list for the dump is empty and the entry is identified by its name
// alone.
TSPIAPI int32_t TUISPI_providerGenericDialog(uintptr_t /*lpfnUIDLLCallback*/, uintptr_t, const void*, uint32_t) {
  return CallUnsupported(PhoneRow("TUISPI_providerGenericDialog"), {});
}

TSPIAPI int32_t TUISPI_providerGenericDialogData(uintptr_t, void*, uint32_t) {
  return CallUnsupported(PhoneRow("TUISPI_providerGenericDialogData"), {});
}
