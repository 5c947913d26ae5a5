/*
 * Binds the ISipLibrary interface to the ZvSip functions and finds the UDP port a SIP agent starts
 * on. LibreBackEnd forwards its calls unchanged and keeps no state. The search asks the library
 * port by port, and StartOnFreeUdpPort goes back to it when a bind fails after all.
 */
#include "lss/src/SipLibrary.h"

#include "common/ZvLoggerUtil.h"
#include "lss/src/Configuration.h"

namespace {

class LibreBackEnd : public ISipLibrary {
 public:
  int SetCompatibilityVersion(const char* token) override { return ZvSipSetCompatibilityVersion(token); }
  IZvSipLog* CreateLog() override { return CreateZvSipLog(); }
  int GetHostIp(char* buffer, int size) override { return ZvSipGetHostIp(buffer, size); }
  bool GetMacAddressInUse(char* buffer, int size) override { return ZvSipGetMacAddressInUse(buffer, size); }
  const char* SetPreferredMacAddresses(const char* const* macAddresses) override {
    return ZvSipSetPreferredMacAddresses(macAddresses);
  }
  bool IsPortAvailForUA(int port) override { return ZvSipIsPortAvailForUA(port); }
  IZvSipUserAgent* CreateSipUserAgent() override { return ZvSipCreateSipUserAgent(); }
  IZvSipEvent* CreateSipEvent(const char* name) override { return ZvSipCreateSipEvent(name); }
  IZvSipPayload* CreateSipPayload(int bodySize) override { return ZvSipCreateSipPayload(bodySize); }
  IZvSipString* MakeString(const char* text) override { return ZvSipMakeString(text); }
  const char* GetEnumStatusText(int status) override { return ZvSipGetEnumStatusText(status); }
};

}  // namespace

ISipLibrary& LibreSipLibrary() {
  // Built on the first call and shared by all callers, who must not delete it.
  static LibreBackEnd backEnd;
  return backEnd;
}

int FindFreeUdpPort(ISipLibrary& sip) {
  int port = 5060;
  GetConfigInt("LSS SIP UDP port", port);
  return FindFreeUdpPort(sip, port);
}

int FindFreeUdpPort(ISipLibrary& sip, int first) {
  // A first port outside 1 to 65535 skips the loop and gives -1. From 65534, two ports are tried.
  for (int port = first; port > 0 && port <= 65535; ++port) {
    if (sip.IsPortAvailForUA(port) && sip.IsPortAvailForUA(port)) return port;
  }
  ZV_ERROR("[ZvLocalSipServer::FindFreeUdpPort] No free UDP port up to 65535.");
  return -1;
}

// If 5060 fails to bind and the search finds 5061 busy, the second try is on 5062: ports the
// search passes over do not count as tries. A port of -1 from a failed search may be passed in and
// starts nothing.
int StartOnFreeUdpPort(ISipLibrary& sip, IZvSipUserAgent& agent, int port, const std::function<bool(int)>& identify) {
  for (int tries = 0; tries < kAgentStartTries && port > 0; ++tries) {
    if (!identify(port)) return -1;
    int status = agent.Start();
    if (status == 0) return port;
    // Only a network status moves on to another port; any other failure ends the attempts at once.
    if (status != ZVSIP_STATUS_NETWORK) {
      const char* text = sip.GetEnumStatusText(status);
      ZV_ERROR("[StartOnFreeUdpPort] The SIP user agent did not start on port %d: %s.", port, text ? text : "");
      return -1;
    }
    ZV_WARN("[StartOnFreeUdpPort] UDP port %d was taken before the SIP user agent bound it; trying the next.", port);
    // After 65535 the -1 ends the loop through its port check.
    port = port < 65535 ? FindFreeUdpPort(sip, port + 1) : -1;
  }
  ZV_ERROR("[StartOnFreeUdpPort] The SIP user agent could not bind a UDP port.");
  return -1;
}
