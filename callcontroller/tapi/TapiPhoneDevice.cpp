/*
 * Wraps one TAPI phone: reads its capabilities, opens it, and passes display, ring, volume and
 * hook switch requests to the phone API. Opening comes first, because it fills in the handle and
 * the display size that the other calls work from. Requests that change the phone leave their
 * result in m_dwReply, where the session looks when a PHONE_REPLY arrives. Speaker and mute are
 * both built on the hook switch calls.
 */
#include "callcontroller/tapi/TapiPhoneDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "callcontroller/tapi/TapiBuffer.h"
#include "platform/base/base.h"

namespace {
// %lx expects an unsigned long, so both 32-bit values are cast to match the format; longer text is
// cut at 95 characters.
void DebugHex(const char* format, uint32_t a, uint32_t b) {
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long>(a), static_cast<unsigned long>(b));
  platform::DebugOutput(text);
}
}  // namespace

TTapiPhoneDevice::TTapiPhoneDevice(TTapiSession* session) : TTapiDevice(session) {}

TTapiPhoneDevice::~TTapiPhoneDevice() { FreeTapiBuffer(m_lpPhoneCaps); }

// The capabilities are read before phoneOpen, since GetPhoneCaps also settles the API version
// phoneOpen is given. m_bOpened is set only when phoneOpen returns 0, and GetDisplay and
// SetStatusMessages refuse to work without it.
bool TTapiPhoneDevice::Open(HPHONEAPP phoneApp, uint32_t deviceId, uint32_t privilege) {
  if (!phoneApp) return false;
  if (m_bOpened) return true;
  m_hPhoneApp = phoneApp;
  m_dwDeviceID = deviceId;
  m_dwAPIVersion = kTapiApiVersion;
  if (!GetPhoneCaps()) return false;
  m_dwDisplayWidth = m_lpPhoneCaps->dwDisplayNumColumns;
  m_dwDisplayRows = m_lpPhoneCaps->dwDisplayNumRows;
  if (phoneOpen(m_hPhoneApp, m_dwDeviceID, &m_hPhone, m_dwAPIVersion, 0, 0, privilege) == 0) m_bOpened = 1;
  return true;
}

bool TTapiPhoneDevice::Close() {
  if (m_hPhone && m_bOpened) phoneClose(m_hPhone);
  FreeTapiBuffer(m_lpPhoneCaps);
  // The pointer must be cleared after the free, because the destructor frees it too and
  // GetPhoneCaps hands it on as the buffer to reuse.
  m_lpPhoneCaps = nullptr;
  m_bOpened = 0;
  return true;
}

bool TTapiPhoneDevice::ShowConfigDialog(uintptr_t owner) {
  phoneConfigDialog(m_dwDeviceID, owner, nullptr);
  return true;
}

bool TTapiPhoneDevice::SetStatusMessages(uint32_t phoneStates, uint32_t buttonModes, uint32_t buttonStates) {
  if (!m_hPhone || !m_bOpened) return false;
  platform::DebugOutput("<PhoneSetStatusMsg>");
  int32_t result = phoneSetStatusMessages(m_hPhone, phoneStates, buttonModes, buttonStates);
  if (result != 0) DebugHex("phoneSetStatusMessages hPhone=%lx error=%lx", m_hPhone, static_cast<uint32_t>(result));
  return result == 0;
}

PHONECAPS* TTapiPhoneDevice::GetPhoneCaps() {
  m_dwAPIVersion = kTapiApiVersion;
  uint64_t extension = 0;
  // The negotiated version replaces the default in m_dwAPIVersion, so the capabilities query below
  // must come after this call.
  phoneNegotiateAPIVersion(m_hPhoneApp, m_dwDeviceID, kTapiLowVersion, kTapiHighVersion, &m_dwAPIVersion,
                           &extension);
  m_lpPhoneCaps = MyPhoneGetCaps(m_lpPhoneCaps, m_dwDeviceID, m_dwAPIVersion);
  return m_lpPhoneCaps;
}

PHONECAPS* TTapiPhoneDevice::MyPhoneGetCaps(PHONECAPS* buffer, uint32_t deviceId, uint32_t apiVersion) {
  // Capabilities that could not be read are no capabilities.
  return FetchRecord(buffer, kPhoneCapsStartSize, [&](PHONECAPS* caps) {
    return phoneGetDevCaps(m_hPhoneApp, deviceId, apiVersion, 0, caps);
  });
}

// Reads the whole display into a temporary block and cuts one row out of it. With 40 columns, row
// 1 starts at 40; a text offset of 24 leaves a limit of 1024, so up to 40 characters are copied.
bool TTapiPhoneDevice::GetDisplay(uint32_t row, std::string* place) {
  if (!m_hPhone || !m_bOpened || row >= m_dwDisplayRows || m_dwDisplayWidth < 1) return false;
  void* block = CheckAndReAllocBuffer(nullptr, kDisplayStringSize);
  if (!block) return false;
  auto* display = static_cast<VARSTRING*>(block);
  display->dwStringFormat = STRINGFORMAT_ASCII;
  display->dwStringSize = kDisplayStringRoom;
  display->dwStringOffset = sizeof(VARSTRING);
  m_dwReply = phoneGetDisplay(m_hPhone, display);
  bool copied = false;
  // The product is taken in 64 bits so that a large row and width cannot wrap round to a small
  // offset.
  uint64_t start = static_cast<uint64_t>(row) * m_dwDisplayWidth;
  if (start < kDisplayStringRoom && display->dwStringOffset >= sizeof(VARSTRING) &&
      display->dwStringOffset <= kDisplayStringSize) {
    const char* text = static_cast<const char*>(block) + display->dwStringOffset;
    uint64_t limit = std::min<uint64_t>(display->dwStringSize, kDisplayStringSize - display->dwStringOffset);
    // A row starting beyond the text gets length 0 and yields an empty string; strnlen below also
    // ends a row at its first NUL.
    uint64_t n = start < limit ? std::min<uint64_t>(m_dwDisplayWidth, limit - start) : 0;
    if (place) *place = std::string(text + start, strnlen(text + start, n));
    copied = true;
  }
  FreeTapiBuffer(block);
  return copied;
}

bool TTapiPhoneDevice::SetRingMode(uint32_t mode) {
  if (!m_hPhone) return true;
  uint32_t oldMode = 0, volume = 0;
  // phoneSetRing takes mode and volume together, so the current volume is read first and handed
  // back unchanged. SetRingerVolume does the same with the mode.
  m_dwReply = phoneGetRing(m_hPhone, &oldMode, &volume);
  m_dwReply = phoneSetRing(m_hPhone, mode, volume);
  return true;
}

bool TTapiPhoneDevice::SetRingerVolume(uint32_t volume) {
  if (!m_hPhone) return true;
  uint32_t mode = 0, oldVolume = 0;
  m_dwReply = phoneGetRing(m_hPhone, &mode, &oldVolume);
  m_dwReply = phoneSetRing(m_hPhone, mode, volume);
  return true;
}

bool TTapiPhoneDevice::GetRingMode(uint32_t* place) {
  uint32_t volume = 0;
  phoneGetRing(m_hPhone, place, &volume);
  return true;
}

bool TTapiPhoneDevice::GetRingerVolume(uint32_t* place) {
  uint32_t mode = 0;
  phoneGetRing(m_hPhone, &mode, place);
  return true;
}

bool TTapiPhoneDevice::SetVolume(uint32_t device, uint32_t volume) {
  m_dwReply = phoneSetVolume(m_hPhone, device, volume);
  return true;
}

bool TTapiPhoneDevice::GetVolume(uint32_t device, uint32_t* place) {
  if (!m_hPhone) return false;
  return phoneGetVolume(m_hPhone, device, place) == 0;
}

bool TTapiPhoneDevice::GetHookSwitch(uint32_t* place) {
  uint32_t devices = 0;
  int32_t result = phoneGetHookSwitch(m_hPhone, &devices);
  DebugHex("phoneGetHookSwitch %lx %lx", static_cast<uint32_t>(result), devices);
  if (place) *place = devices;
  return result >= 0;
}

bool TTapiPhoneDevice::SetHookSwitch(uint32_t devices, uint32_t mode) {
  if (!m_hPhone) return false;
  m_dwReply = phoneSetHookSwitch(m_hPhone, devices, mode);
  // TAPI errors are negative and an accepted asynchronous request gives a positive id, so true
  // means accepted; the outcome follows in PHONE_REPLY.
  return m_dwReply >= 0;
}

bool TTapiPhoneDevice::SetSpeaker(bool on) {
  return SetHookSwitch(PHONEHOOKSWITCHDEV_SPEAKER, on ? PHONEHOOKSWITCHMODE_MICSPEAKER : PHONEHOOKSWITCHMODE_ONHOOK);
}

// Mutes whichever devices are off the hook now: the mask read here goes back with a mode that
// leaves the speaker on and the microphone off, or turns both on.
bool TTapiPhoneDevice::SetMute(bool on) {
  uint32_t devices = 0;
  if (!GetHookSwitch(&devices)) return false;
  return SetHookSwitch(devices, on ? PHONEHOOKSWITCHMODE_SPEAKER : PHONEHOOKSWITCHMODE_MICSPEAKER);
}
