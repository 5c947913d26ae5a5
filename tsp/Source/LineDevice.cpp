/*
 * Sets up and tears down the telephony line, loads its connection settings, creates its sound
 * players on demand and reports their failures to TAPI. A player is made only in local mode;
 * outside it the constructor connects a hub client instead. Player errors travel through a shared
 * callback to the line, which drops its line tables and sends one event. One mutex guards the
 * line's state: getters wait for it without limit, while the error handler gives up once the line
 * is closing.
 */
#include "tsp/Source/LineDevice.h"

#include <cstring>
#include <string>

#include "platform/base/base.h"
#include "tsp/Source/NameTables.h"
#include "tsp/Source/TspRegistry.h"
#include "tsp/Source/TspTrace.h"


namespace {

// Bounds each wait, so a thread blocked on the lock notices the closing flag within about two
// seconds.
constexpr uint32_t kLockForEventStepMs = 2000;
// A null b counts as empty text, so it matches an empty string.
bool EqualNoCase(const std::string& a, const char* b) {
  return platform::NamesEqual(a, b ? b : "");
}

}  // namespace

void TToneCallback::fireTone_Error(int code, const char* text) {
  TSP_TRACE(TRACE_DEVICE, ":TToneCallback:fireTone_Error(%d)\n", code);
  // The pointer is loaded once, so the test and the call use the same value even if the destructor
  // clears it in between.
  if (TLineDevice* line = m_pLine.load()) line->fireTone_Error(code, text);
}

TLineDevice::TLineDevice(const char* lineUserName, const char* phoneUser, const char* phonePassword,
                         uint32_t autoLine, uint32_t protocolVersion)
    : m_pToneCallback(nullptr), m_autoLine(autoLine), m_protocolVersion(protocolVersion) {
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::TLineDevice\n");
  // The lock, the call list and the callback must exist before Attach hands this line to the hub
  // client.
  m_LineDeviceMutex = std::make_unique<TMutex>();
  m_LineDeviceMutex->Create();
  m_pCallInfoList = std::make_unique<TCallInfoList>();
  // One callback serves both the ring and the tone player; the line keeps ownership and deletes it
  // in the destructor.
  m_pToneCallback = new TToneCallback(this);
  if (!TspProvider().localMode) {
    m_pHubClient = std::make_unique<SIPoraClient>(lineUserName);
    m_pHubClient->Attach(this);
    m_pHubClient->Connect(5067, phoneUser, phonePassword);
  }
}

TLineDevice::~TLineDevice() {
  TSP_TRACE(TRACE_DEVICE, " + TLineDevice::~TLineDevice\n");
  // Detaching comes first: an error a player raises during the teardown then finds no line and is
  // dropped.
  m_pToneCallback->m_pLine = nullptr;
  // The worker uses the call list and the line lock: it ends before either goes.
  TSP_TRACE(TRACE_DEVICE, " TLineDevice::~TLineDevice:Delete m_HandleManager\n");
  StopThreads();
  // Players still held (a line that was never closed) end before the callback they call goes.
  for (ITone** player : {&m_pRingThread, &m_pToneThread}) {
    if (*player) (*player)->Destroy();
    *player = nullptr;
  }
  delete m_pToneCallback;
  TSP_TRACE(TRACE_DEVICE, " TLineDevice::~TLineDevice:Delete m_pCallInfoList\n");
  m_pCallInfoList.reset();
  TSP_TRACE(TRACE_DEVICE, " TLineDevice::~TLineDevice:Delete m_LineDeviceMutex\n");
  m_LineDeviceMutex->Close();
  m_LineDeviceMutex.reset();
  TSP_TRACE(TRACE_DEVICE, " - TLineDevice::~TLineDevice\n");
}

// ---- settings -------------------------------------------------------------------------------------------

bool TLineDevice::LoadLineSettings() {
  const std::string address = ReadSettingText(kLine1Key, "BrelIPAddress");
  const uint32_t port = ReadSetting(kLine1Key, "BrelTAPIPort", 0);
  m_bSimulateDialtone = ReadSetting(kLine1Key, "SimulateDialtone", 0) != 0;
  m_bIgnoreSharedLine = ReadSetting(kLine1Key, "IgnoreSharedLineForBusyIdleState", 1) != 0;
  m_bIgnoreHeldCalls = ReadSetting(kLine1Key, "IgnoreHoldCallsForBusyIdleState", 1) != 0;
  m_bIgnoreRingingCalls = ReadSetting(kLine1Key, "IgnoreRingingCallsForBusyIdleState", 1) != 0;
  m_bSendStimulus = ReadSetting(kLine1Key, "SendStimulusMessage", 1) != 0;
  const bool soft = ReadSetting(kLine1Key, "IsSoftPhone", 0) != 0;
  std::string user, password;
  if (!soft) {
    user = ReadSettingText(kLine1Key, "LineUserName");
    password = ReadSettingText(kLine1Key, "LinePassword");
  }
  const std::string deviceName = ReadSettingText(kLine1Key, "BrelMACAddress");
  // A soft phone is stored under its device name, so that name must also be the user SetRouterInfo
  // compares; otherwise every reload would look like a change.
  if (soft) user = deviceName;
  const uint32_t timeout = ReadSetting(kLine1Key, "LankoTimeout", 2000);
  // Milliseconds become units of 100: 2000 gives 20, and 2550 gives 25. A value below 100 would
  // become 0, so the previous setting is kept.
  if (timeout >= 100) m_lankoTimeout = timeout / 100;
  m_maxReconnectCount = ReadSetting(kLine1Key, "LankoMaxRetryCount", 5);
  const uint32_t reconnect = ReadSetting(kLine1Key, "LankoReconnectTimeout", 30000);
  // Same conversion: the default 30000 gives 300.
  if (reconnect >= 100) m_reconnectInterval = reconnect / 100;
  m_recDev = ReadSetting(kOptionsKey, "RecDev", 0);
  m_playDev = ReadSetting(kOptionsKey, "PlayDev", 0);
  m_alertingDev = ReadSetting(kOptionsKey, "AlertingDev", 0);
  m_ringDev = ReadSetting(kOptionsKey, "RingDev", 0);
  m_bRegisterAtStartup = ReadSetting(kOptionsKey, "RegisterAtStartup", 0) != 0;
  m_dwNWBandwidth = ReadSetting(kOptionsKey, "NwBandwidth", 0);

  TSP_TRACE(TRACE_DEVICE, "m_dwNWBandwidth=%u\n", m_dwNWBandwidth);
  TSP_TRACE(TRACE_DEVICE, "m_bRegisterAtStartup=%d\n", m_bRegisterAtStartup ? 1 : 0);
  if (soft) {
    TSP_TRACE(TRACE_DEVICE, "Softphone : Brel ip = %s,  port = %u, user = %s,PlayDev=%u,RecDev=%u,RingDev=%u,"
              "AlertingDev=%u", address.c_str(), port, deviceName.c_str(), m_playDev, m_recDev, m_ringDev,
              m_alertingDev);
    // A soft phone needs only an address and a device name; a port of 0 is accepted here.
    if (EqualNoCase(address, "") || EqualNoCase(deviceName, "")) {
      // Blanks the stored connection data, so values from an earlier load do not outlive an
      // incomplete configuration.
      SetRouterInfo("", 0, "", "", true, "");
      return false;
    }
  } else {
    // The password is deliberately absent from this trace.
    TSP_TRACE(TRACE_DEVICE, "Brel ip = %s,  port = %u, user = %s", address.c_str(), port, user.c_str());
    if (EqualNoCase(address, "") || port == 0 || EqualNoCase(user, "")) {
      SetRouterInfo("", 0, "", "", false, "");
      return false;
    }
  }
  SetRouterInfo(address.c_str(), port, user.c_str(), password.c_str(), soft, deviceName.c_str());
  return true;
}

void TLineDevice::SetRouterInfo(const char* address, uint32_t port, const char* user, const char* password,
                                bool soft, const char* deviceName) {
  // A password that differs in letter case only is another password.
  const char* givenPassword = password ? password : "";
  // The comparison must precede the assignments below, which overwrite the old values. The flag is
  // only ever raised here, so an unchanged reload does not cancel an earlier change.
  if (!EqualNoCase(m_serverAddress, address) || !EqualNoCase(m_userName, user) || m_password != givenPassword ||
      m_port != port || m_bSoftPhone != soft)
    m_bSettingsChanged = true;
  m_serverAddress = address ? address : "";
  m_bSoftPhone = soft;
  m_port = port;
  // A soft phone ignores the user and password arguments for storage; other phones ignore the
  // device name.
  if (soft) {
    m_userName = deviceName ? deviceName : "";
    m_password.clear();
  } else {
    m_userName = user ? user : "";
    m_password = givenPassword;
  }
}

// ---- lock and players -----------------------------------------------------------------------------------

bool TLineDevice::LockForEvent() {
  // Once the client is being released no event takes the lock any more: the release waits for this thread.
  while (!m_bClosing.load()) {
    // A timed-out attempt loops back to the closing test. If closing starts during a wait that
    // then wins the lock, the result is still true, and the caller must unlock.
    if (m_LineDeviceMutex->TryLock(kLockForEventStepMs)) return true;
  }
  return false;
}

// Both getters call this with the line lock held. The references are the line's own members, so
// the new player and the spent attempt are remembered.
ITone* TLineDevice::PlayerInstance(ITone*& player, bool& allowed, uint32_t device, const char* name) {
  if (!TspProvider().localMode) return nullptr;
  if (!player && allowed) {
    // One attempt per connect: a player that could not be made is not tried again until then.
    allowed = false;
    // Device 3 becomes "#3".
    const std::string deviceName = "#" + std::to_string(device);
    player = CreateLinePlayer(deviceName.c_str(), m_pToneCallback);
    TSP_TRACE(TRACE_DEVICE, ":%s():Create New Thread\n", name);
    return player;
  }
  if (std::strcmp(name, "GetRingThreadInstance") == 0)
    TSP_TRACE(TRACE_DEVICE, ":GetRingThreadInstance():return existing Thread\n");
  // This is null when the single attempt was already spent without producing a player, so callers
  // must test the result.
  return player;
}

ITone* TLineDevice::GetRingThreadInstance() {
  TMutexGuard guard(*m_LineDeviceMutex);
  TSP_TRACE(TRACE_DEVICE, " + GetRingThreadInstance()\n");
  // Ring and tone have separate attempt flags and devices, so a failed ring player does not block
  // the tone player.
  ITone* player = PlayerInstance(m_pRingThread, m_bRingThreadAllowed, m_ringDev, "GetRingThreadInstance");
  TSP_TRACE(TRACE_DEVICE, " - GetRingThreadInstance()\n");
  return player;
}

ITone* TLineDevice::GetToneThreadInstance() {
  TMutexGuard guard(*m_LineDeviceMutex);
  return PlayerInstance(m_pToneThread, m_bToneThreadAllowed, m_playDev, "GetToneThreadInstance");
}

void TLineDevice::fireTone_Error(int /*code*/, const char* /*text*/) {
  // The tables are the line's: they are cleared under its lock, unless the line is being released, in which
  // case the release clears them and stops this player.
  if (!LockForEvent()) {
    TSP_TRACE(TRACE_DEVICE, "TLineDevice::fireTone_Error: line closing, nothing cleared\n");
    return;
  }
  // Restarts the reconnect count from zero.
  m_reconnectTicks = 0;
  m_bConnected = false;
  m_bError = true;
  TSP_TRACE(TRACE_DEVICE, "****TLineDevice::fireTone_Error:Clearing Lines ***\n");
  m_lines.clear();
  m_monitorLines.clear();
  m_parkLines.clear();
  // Exactly one event goes out, while the lock is still held: the custom error leaves the line
  // open for TAPI, whereas LINE_CLOSE closes it.
  if (TspProvider().useCustomErrorEvents)
    SendLineEvent(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, kErrorToneDevice, 0);
  else
    SendLineEvent(LINE_CLOSE, 0, 0, 0);
  // LockForEvent returns no guard object, so any return added after it succeeds must unlock too.
  m_LineDeviceMutex->Unlock();
}

uint32_t TLineDevice::GetDeviceID() {
  TMutexGuard guard(*m_LineDeviceMutex);
  return m_dwDeviceID;
}

void TLineDevice::SetPendingRequestId(uint32_t id) {
  TMutexGuard guard(*m_LineDeviceMutex);
  m_pendingRequestId = id;
}

void TLineDevice::GetDialParams(LINEDIALPARAMS* out) {
  TMutexGuard guard(*m_LineDeviceMutex);
  // Copies the whole structure under the lock, so the caller never sees half-updated values; a
  // null pointer is ignored.
  if (out) *out = m_dialParams;
}
