// The line's connection to the call-control server: opening, registering, unregistering and closing, the line
// table the server's lines become, the link events and the line snapshot.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/StringTokenizer.h"
#include "platform/base/base.h"
#include "tsp/Source/LineClient.h"
#include "tsp/Source/LineDevice.h"
#include "tsp/Source/TspRegistry.h"
#include "tsp/Source/TspTrace.h"

using platform::RegRoot;

namespace {

constexpr const char* kConfigurationKey = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1\\Configuration";
constexpr int kCallbackVersion = 11;
constexpr uint32_t kFirstVersionToSet = 3;  // protocol versions above this are handed to the client
// Upper limit for the configuration scan in GetLankoLinesSnapShot, which ends earlier at the first
// line that is not configured.
constexpr int kSnapshotLines = 64;
constexpr size_t kNumberText = 512;
// Codec preferences: G.711 mu-law 64k, G.711 A-law 64k, G.729 Annex A; G.729 Annex A alone on a narrow link.
constexpr int32_t kCodecsWide[] = {4, 2, 12, 0};
// Both lists are passed to SetCapabilities as a bare pointer without a length, so the closing 0
// has to stay last.
constexpr int32_t kCodecsNarrow[] = {12, 0};

// One line's values of the line configuration.
struct ConfiguredLine {
  uint32_t channelType, monitorType, isActive, configured, shared;
  std::string number;
};

// ValueName("Number", 3) gives "Number3"; n counts from 1.
std::string ValueName(const char* name, int n) { return name + std::to_string(n); }

// Values missing from the registry give an unconfigured, inactive, unshared line with channel type
// 1, monitor type 1 and the number "No Number". Monitor type 1 is a monitor line, so a server line
// without configuration is treated as one. IsActive and Shared count as set only when they are
// exactly 1.
ConfiguredLine ReadConfiguredLine(int n) {
  ConfiguredLine line;
  line.configured = GetRegistryDWORD(RegRoot::LocalMachine, kConfigurationKey, ValueName("Configured", n).c_str(), 0);
  line.channelType = GetRegistryDWORD(RegRoot::LocalMachine, kConfigurationKey, ValueName("ChannelType", n).c_str(), 1);
  line.monitorType = GetRegistryDWORD(RegRoot::LocalMachine, kConfigurationKey, ValueName("MonitorType", n).c_str(), 1);
  char number[kNumberText];
  GetRegistryString(RegRoot::LocalMachine, kConfigurationKey, ValueName("Number", n).c_str(), number, "No Number",
                    sizeof number);
  line.number = number;
  line.isActive =
      GetRegistryDWORD(RegRoot::LocalMachine, kConfigurationKey, ValueName("IsActive", n).c_str(), 0) == 1 ? 1 : 0;
  line.shared = GetRegistryDWORD(RegRoot::LocalMachine, kConfigurationKey, ValueName("Shared", n).c_str(), 0) == 1;
  return line;
}

// Types 1 and 3 go to the monitor table. Type 2 is the multi-number type, yet it shares their
// limit of one channel in LineCapacity and is passed over by FindFreeLine too.
bool IsMonitorType(uint32_t type) { return type == 1 || type == 3; }
constexpr uint32_t kParkType = 5;
constexpr uint32_t kMultiNumberType = 2;

// Channels and the maximum number of calls of a configured line.
void LineCapacity(const ConfiguredLine& configured, uint32_t* channels, uint32_t* maxCalls) {
  *channels = configured.channelType;
  *maxCalls = 1;
  // Channel type 4 with monitor type 0 gives 4 channels and 4 calls; with monitor type 2 it gives
  // 1 and 1. Channel type 0 keeps 0 channels but still allows 1 call.
  if (configured.channelType > 0) {
    if (configured.monitorType >= 1 && configured.monitorType <= 3) *channels = 1;
    *maxCalls = *channels;
  }
}

// A monitor-type-2 number "a:b:c:d": the third part (or the last of fewer) is the extra number, a fourth part
// the label. Empty parts between adjacent colons do not count.
void SplitMultiNumber(const std::string& number, std::string* extra, std::string* label) {
  // "100:200:300:Desk" gives extra number 300 and label Desk; "100:200" gives extra number 200 and
  // leaves the label as the caller set it. "100::300" has only two parts, so the extra number is
  // 300.
  StringTokenizer parts(number.c_str(), ":");
  std::string part[4];
  int count = 0;
  while (parts.hasMoreTokens() && count < 4) part[count++] = parts.nextToken();
  // Without a part the index below would be -1; both outputs keep their old values.
  if (count == 0) return;
  *extra = part[count >= 3 ? 2 : count - 1];
  if (count >= 4 && !part[3].empty()) *label = part[3];
}

}  // namespace

// ---- helpers -----------------------------------------------------------------------------------------------

void TLineDevice::SendLineEvent(uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  // Events are dropped while TAPI has no line handle or event procedure here, as after LineClose.
  // A dropped LINE_CLOSE is noted as not told.
  const bool sent = m_htLine && m_lpfnEventProc;
  // The reconnect thread waits for TAPI to close the line only when it was told to; noted before TAPI hears
  // it, so that what TAPI does on the close (a new open) comes after.
  if (msg == LINE_CLOSE) m_bToldLineClose = sent;
  if (sent) m_lpfnEventProc(m_htLine, 0, msg, p1, p2, p3);
}

// Pointers handed out by FindFreeLine, FindLineByInstance and GetMonitorLineInfo point into these
// tables and are invalid after this.
void TLineDevice::ClearLineTables() {
  m_lines.clear();
  m_monitorLines.clear();
  m_parkLines.clear();
}

// Does nothing outside local mode or when there is no client, so the closing paths can call it
// without checking. The null pointer left behind makes the senders refuse and lets Connect create
// a new client.
void TLineDevice::ReleaseClient() {
  if (!TspProvider().localMode || !m_pLanko) return;
  // The client's reader may be waiting for the line lock in an event; the closing flag lets it give up.
  m_bClosing = true;
  m_pLanko->Release();
  m_bClosing = false;
  m_pLanko = nullptr;
}

void TLineDevice::ReleasePlayers(const char* ringTrace, const char* toneTrace) {
  struct Player {
    ITone*& player;
    bool& allowed;
    const char* trace;
  };
  // The entries hold references to the members, so clearing the flag and the pointer in the loop
  // changes the line device itself. A null trace text silences the messages for that player.
  for (Player p : {Player{m_pRingThread, m_bRingThreadAllowed, ringTrace},
                   Player{m_pToneThread, m_bToneThreadAllowed, toneTrace}}) {
    if (p.trace) TSP_TRACE(TRACE_DEVICE, "  + %s", p.trace);
    if (TspProvider().localMode && p.player) {
      // The flag falls before the player is stopped; Connect raises both flags again for a soft
      // phone.
      p.allowed = false;
      // A player that fails while it is destroyed finds the line closing and leaves the tables alone.
      m_bClosing = true;
      p.player->Stop();
      p.player->Destroy();
      m_bClosing = false;
      p.player = nullptr;
      if (p.trace) TSP_TRACE(TRACE_DEVICE, "  - %s", p.trace);
    }
  }
}

void TLineDevice::EndAllCalls() {
  for (int i = 0; i < m_pCallInfoList->GetCount(); ++i) {
    TCallInfo* call = m_pCallInfoList->GetAt(i);
    // The record is idle and marked ended before the notice goes out, so whoever looks it up while
    // handling the notice finds the final state.
    call->m_dwCallState = LINECALLSTATE_IDLE;
    call->m_bEnded = true;
    NotifyCallStateByHtCall(call->m_htCall, LINECALLSTATE_IDLE, 0, __FILE__, __LINE__);
  }
  // As with a call the server ends: an application that hears IDLE still reads the call until it closes it,
  // which forgets the record. A record TAPI never had goes now.
  while (TCallInfo* unnamed = m_pCallInfoList->FindByHtCall(0)) m_pCallInfoList->remove(unnamed->m_hdCall);
}

// Keeps a soft phone's client alive for at least kSoftPhoneMinimumLifeMs after the connect. If the
// minimum were 3000 ms, a close 1000 ms after the connect would sleep 2000 ms. It can block for
// that long, so callers run it without holding the line lock.
void TLineDevice::WaitSoftPhoneMinimumLife() {
  if (!m_bSoftPhone) return;
  const uint32_t now = platform::TickCount();
  const uint32_t connected = m_connectTick.load();
  if (now < connected) {
    // The counter wrapped since the connect.
    if (now < kSoftPhoneMinimumLifeMs) platform::SleepMs(kSoftPhoneMinimumLifeMs - now);
    m_connectTick = 0;
  } else if (now - connected < kSoftPhoneMinimumLifeMs) {
    platform::SleepMs(kSoftPhoneMinimumLifeMs - (now - connected));
  }
}

// ---- open, register, unregister, close ------------------------------------------------------------------

bool TLineDevice::Connect(bool registering) {
  // Read anew at each connect, so a changed option takes effect with the next connection and not
  // before.
  m_bTurnSpeaker = GetRegistryDWORD(RegRoot::LocalMachine, kOptionsKey, "TurnSpeaker", 0) != 0;
  TSP_TRACE(TRACE_DEVICE, "TurnSpeaker = %s", m_bTurnSpeaker ? "on" : "off");
  if (m_serverAddress.empty() || m_port == 0) {
    TSP_TRACE(TRACE_DEVICE, "Error : don't have Brel information");
    return false;
  }
  const bool local = TspProvider().localMode;
  // A client that is still there is reused by LineOpen, which gets true, but counts as a failure
  // for Register, which gets false.
  if (local && m_pLanko) {
    TSP_TRACE(TRACE_DEVICE, "Error : Connection Already Open\n");
    return !registering;
  }
  if (m_bSoftPhone) {
    TSP_TRACE(TRACE_DEVICE, "CreateZvLankoPhone");
    // ReleasePlayers lowers these flags, so they are raised again before a new client can send
    // events.
    m_bToneThreadAllowed = m_bRingThreadAllowed = true;
    if (local) m_pLanko = CreateLineClient(true, this);
    // Devices go to the client as "#" and the number: play device 2 becomes "#2".
    const std::string play = "#" + std::to_string(m_playDev), record = "#" + std::to_string(m_recDev);
    if (local && m_pLanko) {
      m_pLanko->SetPlayDevice(play.c_str());
      m_pLanko->SetRecordDevice(record.c_str());
    }
    if (!registering) {
      TSP_TRACE(TRACE_DEVICE, "PlayDevice=%s\n", play.c_str());
      TSP_TRACE(TRACE_DEVICE, "RecordDevice=%s\n", record.c_str());
      TSP_TRACE(TRACE_DEVICE, "RingDevice=#%u\n", m_ringDev);
      TSP_TRACE(TRACE_DEVICE, "NwBandwidth=%d\n", static_cast<int>(m_dwNWBandwidth));
      // Any bandwidth setting other than 0 means a narrow link and offers G.729 alone.
      if (local && m_pLanko) m_pLanko->SetCapabilities(m_dwNWBandwidth != 0 ? kCodecsNarrow : kCodecsWide);
    }
  } else {
    TSP_TRACE(TRACE_DEVICE, "CreateZvLanko");
    if (local) m_pLanko = CreateLineClient(false, this);
  }
  // Outside local mode no client is created, so a null pointer is an error only here.
  if (local && !m_pLanko) {
    TSP_TRACE(TRACE_DEVICE, "Error : can not create Lanko component\n");
    return false;
  }
  TSP_TRACE(TRACE_DEVICE, "Call ConnectToRouter");
  if (local) {
    // The client gets its binding address and versions before ConnectToRouter, as they apply to
    // the connection being made. An empty binding address is not passed on.
    if (!m_bindingAddress.empty()) m_pLanko->SetBindingIP(m_bindingAddress.c_str());
    m_pLanko->SetCallbackVersion(kCallbackVersion);
    if (m_protocolVersion > kFirstVersionToSet) m_pLanko->SetProtocolVersion(static_cast<int>(m_protocolVersion));
    if (!m_pLanko->ConnectToRouter(m_serverAddress.c_str(), static_cast<int>(m_port), m_userName.c_str(),
                                   m_password.c_str())) {
      TSP_TRACE(TRACE_DEVICE, "**** Router Connect Failed ****\n");
      m_bConnected = false;
      // The error mark outlives this attempt: at the next successful connection
      // fire_RouterConnected uses it to announce the line with LINE_CREATE.
      m_bError = true;
      ReleaseClient();
      return false;
    }
  } else if (m_pHubClient) {
    m_pHubClient->Start("Call.Phone." + m_userName, m_userName.c_str(), m_password.c_str());
  }
  TSP_TRACE(TRACE_DEVICE, "**** Connected To Router Successfully ****\n");
  // Start of the minimum life that WaitSoftPhoneMinimumLife measures. The line table is not filled
  // here but in fire_RouterConnected.
  m_connectTick = platform::TickCount();
  m_bConnected = true;
  m_bSettingsChanged = false;
  return true;
}

bool TLineDevice::LineOpen() {
  TMutexGuard guard(*m_LineDeviceMutex);
  TSP_TRACE(TRACE_DEVICE, " + TLineDevice::LineOpen:Connected=%d\n", m_bConnected ? 1 : 0);
  // Settings are loaded before the connected check, so opening a connected line refreshes them,
  // and a failed load fails the open. Register checks first and leaves the settings of a connected
  // line alone.
  if (!LoadLineSettings()) {
    TSP_TRACE(TRACE_DEVICE, " - TLineDevice::LineOpen:Connected=%d\n", m_bConnected ? 1 : 0);
    return false;
  }
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::LineOpen:Connected=%d\n", m_bConnected ? 1 : 0);
  if (m_bConnected) {
    TSP_TRACE(TRACE_DEVICE, " - TLineDevice::LineOpen:Connected=%d\n", 1);
    return true;
  }
  return Connect(false);
}

bool TLineDevice::Register() {
  TMutexGuard guard(*m_LineDeviceMutex);
  TSP_TRACE(TRACE_DEVICE, " + TLineDevice::Register Connected=%s,RegisterAtStartup=%s\n",
            m_bConnected ? "TRUE" : "FALSE", m_bRegisterAtStartup ? "TRUE" : "FALSE");
  if (m_bConnected) {
    TSP_TRACE(TRACE_DEVICE, " - TLineDevice::Register:Already Connected\n");
    return true;
  }
  if (!LoadLineSettings()) return false;
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::Register\n");
  return Connect(true);
}

bool TLineDevice::Unregister() {
  TSP_TRACE(TRACE_DEVICE, "  + TLineDevice::Unregister\n");
  {
    TMutexGuard guard(*m_LineDeviceMutex);
    // Both tests are needed: after fire_LankoError or fire_DeviceReset the line is not connected
    // but still owns its client, which must be released.
    if (TspProvider().localMode && !m_bConnected && !m_pLanko) {
      TSP_TRACE(TRACE_DEVICE, "  - TLineDevice::Unregister Not Connected\n");
      return true;
    }
  }
  TSP_TRACE(TRACE_DEVICE, "  + TLineDevice::Unregister Destroy Lanko\n");
  // Waited out before the line lock is taken, so that other callers and the events do not stall behind it.
  WaitSoftPhoneMinimumLife();
  // The lock was free during the wait, so another thread may have released the client or players
  // meanwhile; the steps below accept that and skip what is gone.
  TMutexGuard guard(*m_LineDeviceMutex);
  // The client goes first, so its events have stopped before the players and call records are
  // taken down. Unlike LineClose, this keeps the TAPI handles, since TAPI may still have the line
  // open.
  ReleaseClient();
  TSP_TRACE(TRACE_DEVICE, "  - TLineDevice::Unregister Destroy Lanko\n");
  ReleasePlayers("TLineDevice::Unregister Destroy Ring Thread\n", "TLineDevice::Unregister Destroy Tone Thread\n");
  TSP_TRACE(TRACE_DEVICE, "  + TLineDevice::Unregister Clear List\n");
  EndAllCalls();
  TSP_TRACE(TRACE_DEVICE, "  - TLineDevice::Unregister Clear List\n");
  m_bConnected = false;
  TSP_TRACE(TRACE_DEVICE, "*** Disconnected From Router ***\n");
  TSP_TRACE(TRACE_DEVICE, " - TLineDevice::Unregister()\n");
  return true;
}

bool TLineDevice::LineClose() {
  TSP_TRACE(TRACE_DEVICE, " + TLineDevice::LineClose()\n");
  {
    TMutexGuard guard(*m_LineDeviceMutex);
    if (m_bRegisterAtStartup) {
      // The registration stays up while TAPI has the line closed.
      m_htLine = 0;
      m_hdLine = 0;
      m_lpfnEventProc = nullptr;
      TSP_TRACE(TRACE_DEVICE, " - TLineDevice::LineClose()\n");
      return true;
    }
  }
  // From here on the line is really torn down. The first lock has been released, so the wait does
  // not hold up others.
  WaitSoftPhoneMinimumLife();
  TMutexGuard guard(*m_LineDeviceMutex);
  TSP_TRACE(TRACE_DEVICE, "  TLineDevice::LineClose Destroy Lanko\n");
  m_reconnectTicks = 0;
  ReleaseClient();
  TSP_TRACE(TRACE_DEVICE, "  TLineDevice::LineClose Destroy Ring Thread\n");
  TSP_TRACE(TRACE_DEVICE, "  TLineDevice::LineClose Destroy Tone Thread\n");
  ReleasePlayers(nullptr, nullptr);
  TSP_TRACE(TRACE_DEVICE, "  + TLineDevice::LineClose Clear List\n");
  // Cleared before the calls are ended, so any SendLineEvent from here on finds no line to report
  // to.
  m_htLine = 0;
  m_hdLine = 0;
  m_lpfnEventProc = nullptr;
  m_reconnectTicks = 0;
  EndAllCalls();
  m_pCallInfoList->RemoveAll();  // TAPI closed the line, and the calls with it
  // Cached states belong to calls that no longer exist and must not be compared with those of the
  // next session.
  m_callStateCache.clear();
  TSP_TRACE(TRACE_DEVICE, "  - TLineDevice::LineClose Clear List\n");
  TSP_TRACE(TRACE_DEVICE, "*** Disconnected From Router ***\n");
  m_bConnected = false;
  TSP_TRACE(TRACE_DEVICE, " - TLineDevice::LineClose()\n");
  m_connectTick = 0;
  return true;
}

// ---- link events ----------------------------------------------------------------------------------------

void TLineDevice::fire_RouterConnected(ILankoLines* lines) {
  // A failed lock means the event is dropped. After a successful one the lock is released by hand
  // at the end, so an early return added in between would leave the line locked.
  if (!LockForEvent()) return;
  TSP_TRACE(TRACE_DEVICE, "fire_RouterConnected:\n");
  // Stays false until fire_EndInit reports the end of the client's start-up.
  m_bInitialized = false;
  TSP_TRACE(TRACE_DEVICE, "Registry=%s\n", kConfigurationKey);
  TSP_TRACE(TRACE_DEVICE, "****TLineDevice::fire_RouterConnected:Clearing Lines ***\n");
  // The tables are rebuilt from nothing at each connect, so a reconnect does not add lines twice.
  // A null or empty list leaves them empty, yet the line still counts as connected.
  ClearLineTables();
  m_callStateCache.clear();
  const int count = lines ? lines->GetCount() : 0;
  for (int n = 1; n <= count; ++n) {
    // The server's list counts from 0 and the configuration from 1: GetAt(0) belongs to "Number1".
    ILankoLineStatus* line = lines->GetAt(n - 1);
    const ConfiguredLine configured = ReadConfiguredLine(n);
    const char* given = line ? line->GetDirNumber() : nullptr;
    if (!given) continue;
    const std::string number = given;
    // A difference is only traced; the server's number is the one stored.
    if (number != configured.number) {
      TSP_TRACE(TRACE_DEVICE, "Section = %s,  key = %s", kConfigurationKey, ValueName("Number", n).c_str());
      TSP_TRACE(TRACE_DEVICE, "Error : channel = %d, type = %u, number (from register) = %s, number (from router) = %s",
                n, configured.channelType, configured.number.c_str(), number.c_str());
    } else {
      TSP_TRACE(TRACE_DEVICE, "Channel = %d, type = %u, number = %s", n, configured.channelType,
                configured.number.c_str());
    }
    // The configuration is matched by position in the list, but the tables are keyed by the line
    // number the server gives, which need not be the same.
    const uint32_t instance = static_cast<uint32_t>(line->GetLineNumber());
    // A monitor or park line does not end the pass: it goes on to get an entry in m_lines too,
    // unlike in GetLankoLinesSnapShot.
    if (IsMonitorType(configured.monitorType)) {
      m_monitorLines[instance] = SpecialLine(number, instance, configured.isActive);
      TSP_TRACE(TRACE_DEVICE, "Monitor : lineInst = %u dirNumber = %s", instance, number.c_str());
    } else if (configured.monitorType == kParkType) {
      m_parkLines[instance] = SpecialLine(number, instance, configured.isActive);
      TSP_TRACE(TRACE_DEVICE, "Park : lineInst = %u dirNumber = %s", instance, number.c_str());
    } else {
      TSP_TRACE(TRACE_DEVICE, "Not Monitor");
    }
    uint32_t channels, maxCalls;
    LineCapacity(configured, &channels, &maxCalls);
    TSP_TRACE(TRACE_DEVICE, "fire_RouterConnected() :: Name=%s,Channel=%u,MaxHold=%u\n", configured.number.c_str(),
              channels, maxCalls);
    if (number.empty()) continue;
    LankoLineInfo info;
    info.lineInstance = instance;
    info.dirNumber = number;
    info.displayName = line->GetDisplayName() ? line->GetDisplayName() : "";
    // The address is the index in m_lines, which IsAddressFree relies on. Skipped lines use none:
    // if the second of three has an empty number, the others get 0 and 1.
    info.addressId = static_cast<uint32_t>(m_lines.size());
    info.maxCalls = maxCalls;
    info.m_bShared = false;
    info.m_bEnabled = configured.isActive != 0;
    info.channels = channels;
    info.monitorType = configured.monitorType;
    info.inactive = configured.isActive ? 0 : 1;
    info.label = line->GetTextLabel() ? line->GetTextLabel() : "";
    info.autoLine = instance == m_autoLine;
    if (configured.monitorType == kMultiNumberType) {
      // Splits the configured text, not the server's number. A fourth part replaces the server's
      // label; without one that label stays, and the number fills in when it is empty.
      SplitMultiNumber(configured.number, &info.extraNumber, &info.label);
      if (info.label.empty()) info.label = number;
    }
    TSP_TRACE(TRACE_DEVICE, "fire_RouterConnected: LankoLineInfo: %s", info.ToString().c_str());
    m_lines.push_back(info);
  }
  m_bConnected = true;
  const bool custom = TspProvider().useCustomErrorEvents;
  if (custom) {
    if (m_htLine) {
      TSP_TRACE(TRACE_DEVICE, "fire_RouterConnected::Calling info_zvLankoInfo_Connect\n");
      SendLineEvent(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_INFORMATION, kInfoConnect, 0);
    } else {
      TSP_TRACE(TRACE_DEVICE, "fire_RouterConnected: No Valid Line Device\n");
    }
  } else if (m_bError) {
    TSP_TRACE(TRACE_DEVICE, "Calling LINE_CREATE\n");
    if (LINEEVENT create = TspProvider().lineCreateProc)
      create(0, 0, LINE_CREATE, TspProvider().hProvider, m_dwDeviceID, 0);
  }
  // Cleared only now, because the choice above depends on it.
  m_bError = false;
  m_bToldLineClose = false;
  m_LineDeviceMutex->Unlock();
}

void TLineDevice::fire_RouterDisconnected() {
  if (!LockForEvent()) return;
  TSP_TRACE(TRACE_DEVICE, "fire_RouterDisconnected:\n");
  m_LineDeviceMutex->Unlock();
}

void TLineDevice::fire_EndInit() {
  if (!LockForEvent()) return;
  TSP_TRACE(TRACE_DEVICE, "*** fire_EndInit ***\n");
  // The busy and idle state is brought up to date before the line is marked as initialized.
  UpdateBusyIdleState();
  m_bInitialized = true;
  m_LineDeviceMutex->Unlock();
}

void TLineDevice::fire_Destroyed() {
  if (!LockForEvent()) return;
  TSP_TRACE(TRACE_DEVICE, "*** fire_Destroyed ***\n");
  m_LineDeviceMutex->Unlock();
}

void TLineDevice::fire_LankoError(int code, const char* /*text*/) {
  if (!LockForEvent()) return;
  // Codes 1 and 2 mean the lines are lost: the tables are emptied and the application gets
  // kErrorLinesLost. Codes 3 to 5 are passed on unchanged and leave the connection state alone;
  // others are only traced. The client is not released here.
  if (code == 1 || code == 2) {
    m_reconnectTicks = 0;
    m_bConnected = false;
    m_bError = true;
    TSP_TRACE(TRACE_DEVICE, "****TLineDevice::fire_LankoError:Clearing Lines ***\n");
    ClearLineTables();
    SendLineEvent(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, kErrorLinesLost, 0);
  } else if (code >= 3 && code <= 5) {
    SendLineEvent(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, static_cast<uint32_t>(code), 0);
  }
  TSP_TRACE(TRACE_DEVICE, "*** fire_LankoError %d ***\n", code);
  m_LineDeviceMutex->Unlock();
}

void TLineDevice::fire_DeviceReset() {
  if (!LockForEvent()) return;
  TSP_TRACE(TRACE_DEVICE, "TLineDevice::fire_DeviceReset\n");
  TSP_TRACE(TRACE_DEVICE, "****TLineDevice::fire_DeviceReset:Clearing Lines ***\n");
  m_reconnectTicks = 0;
  m_bConnected = false;
  m_bError = true;
  // Outside local mode m_lines survives the reset, while the monitor and park tables are emptied
  // in both modes.
  if (TspProvider().localMode) m_lines.clear();
  m_monitorLines.clear();
  m_parkLines.clear();
  if (TspProvider().useCustomErrorEvents) {
    SendLineEvent(LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_INFORMATION, kInfoReset, 0);
  } else {
    // Without custom events TAPI is told to close the line, and SendLineEvent notes whether it
    // heard. The error mark set above brings LINE_CREATE at the next connect.
    SendLineEvent(LINE_CLOSE, 0, 0, 0);
  }
  m_LineDeviceMutex->Unlock();
}

// ---- line snapshot ----------------------------------------------------------------------------------------

namespace {

// Hands the lines of one discovery to the line device.
class LinesSnapShot : public ILinesInfo {
 public:
  // Keeps a plain pointer and owns nothing; the line device must outlive the discovery.
  explicit LinesSnapShot(TLineDevice* line) : line_(line) {}
  void fire_RouterConnected(ILankoLines* lines) override { line_->fire_RouterConnected(lines); }

 private:
  TLineDevice* line_;
};

}  // namespace

bool TLineDevice::GetLankoLinesSnapShot() {
  TSP_TRACE(TRACE_DEVICE, "GetLankoLinesSnapShot() :: %s\n", m_bSoftPhone ? "simulate softPhone" : "tapi");
  if (!m_bSoftPhone) {
    // The line lock is not taken on this path, because the handler that receives the lines takes
    // it itself. The count is not used; the lines arrive through the snapshot object.
    LinesSnapShot snapshot(this);
    int lineCount = 0;
    return ZvGetLankoLines(m_serverAddress.c_str(), static_cast<int>(m_port), m_userName.c_str(), m_password.c_str(),
                           &lineCount, &snapshot);
  }
  // The configuration stands in for the server. The tables are the line's: emptied under its lock.
  TMutexGuard guard(*m_LineDeviceMutex);
  TSP_TRACE(TRACE_DEVICE, "****TLineDevice::GetLankoLinesSnapShot:Clearing Lines ***");
  ClearLineTables();
  for (int n = 1; n <= kSnapshotLines; ++n) {
    const ConfiguredLine configured = ReadConfiguredLine(n);
    if (configured.configured == 0) break;
    // With no server to give line numbers, the position in the configuration serves as the
    // instance.
    const uint32_t instance = static_cast<uint32_t>(n);
    if (IsMonitorType(configured.monitorType)) {
      m_monitorLines[instance] = SpecialLine(configured.number, instance, configured.isActive);
      continue;  // the lines after a monitor or park line are read as well
    }
    if (configured.monitorType == kParkType) {
      m_parkLines[instance] = SpecialLine(configured.number, instance, configured.isActive);
      continue;
    }
    uint32_t channels, maxCalls;
    LineCapacity(configured, &channels, &maxCalls);
    if (configured.number.empty()) continue;
    LankoLineInfo info;
    info.lineInstance = instance;
    info.dirNumber = info.displayName = configured.number;
    info.addressId = static_cast<uint32_t>(m_lines.size());
    info.maxCalls = maxCalls;
    info.m_bShared = configured.shared != 0;
    info.m_bEnabled = configured.isActive != 0;
    info.channels = channels;
    info.monitorType = configured.monitorType;
    info.inactive = configured.isActive ? 0 : 1;
    info.autoLine = instance == m_autoLine;
    // Without a fourth part the label stays empty here; the number is not put in its place as it
    // is after a real connect.
    if (configured.monitorType == kMultiNumberType) SplitMultiNumber(configured.number, &info.extraNumber, &info.label);
    TSP_TRACE(TRACE_DEVICE, "GetLankoLinesSnapShot: LankoLineInfo: %s", info.ToString().c_str());
    m_lines.push_back(info);
  }
  return true;
}

// ---- line-table queries and the special-line notices ------------------------------------------------------

LankoLineInfo* TLineDevice::FindFreeLine() {
  // The first line in table order with room for another call wins; monitor types 1 to 3 are never
  // offered. Null means that no line has room.
  for (LankoLineInfo& line : m_lines)
    if (line.numCalls < line.maxCalls && (line.monitorType < 1 || line.monitorType > 3)) return &line;
  return nullptr;
}

LankoLineInfo* TLineDevice::FindLineByInstance(int lineInstance) {
  for (LankoLineInfo& line : m_lines)
    if (static_cast<int>(line.lineInstance) == lineInstance) return &line;
  return nullptr;
}

bool TLineDevice::IsAddressFree(int addressId) {
  // An address outside the table, negative ones included, counts as not free.
  if (addressId < 0 || addressId >= static_cast<int>(m_lines.size())) return false;
  return m_pCallInfoList->FindActiveOnAddress(addressId) == nullptr;
}

namespace {

// Looks up with find, because operator[] would insert an empty line for an unknown instance.
SpecialLine* FindSpecial(std::map<uint32_t, SpecialLine>& table, int lineInstance) {
  auto found = table.find(static_cast<uint32_t>(lineInstance));
  return found == table.end() ? nullptr : &found->second;
}

}  // namespace

bool TLineDevice::NotifyMonitorLine(int lineInstance, bool active) {
  return NotifySpecialLine(m_monitorLines, lineInstance, active, "Monitor", kFeatureMonitorLine);
}

bool TLineDevice::NotifyParkLine(int lineInstance, bool active) {
  return NotifySpecialLine(m_parkLines, lineInstance, active, "Park", kFeatureParkLine);
}

bool TLineDevice::NotifySpecialLine(std::map<uint32_t, SpecialLine>& table, int lineInstance, bool active,
                                    const char* kind, uint32_t feature) {
  SpecialLine* line = FindSpecial(table, lineInstance);
  // False means that the instance is not in this table, so a caller can try another kind of line.
  // True means it was found and updated, even if SendLineEvent had no open line to tell.
  if (!line) return false;
  TSP_TRACE(TRACE_DEVICE, "Found %s Line lineInst = %d  IsActive = %d", kind, lineInstance, active ? 1 : 0);
  line->active = active ? 1 : 0;
  SendLineEvent(LINE_DEVSPECIFICFEATURE, feature, active ? 1 : 0, static_cast<uint32_t>(line->numberValue));
  return true;
}

bool TLineDevice::IsMonitorLine(int lineInstance) {
  TMutexGuard guard(*m_LineDeviceMutex);
  return FindSpecial(m_monitorLines, lineInstance) != nullptr;
}

// The lock covers only the search. The pointer leads into the map and stays valid until the
// monitor lines are cleared or the entry is removed.
SpecialLine* TLineDevice::GetMonitorLineInfo(int lineInstance) {
  TMutexGuard guard(*m_LineDeviceMutex);
  return FindSpecial(m_monitorLines, lineInstance);
}

// 0 means not found. The map is walked in rising order, so when two monitor lines share a number
// the lower instance is returned.
int TLineDevice::FindMonitorLineByNumber(const char* number) {
  if (!number) return 0;
  for (const auto& [instance, line] : m_monitorLines)
    if (line.number == number) return static_cast<int>(instance);
  return 0;
}
