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
  static LibreBackEnd backEnd;
  return backEnd;
}

int FindFreeUdpPort(ISipLibrary& sip) {
  int port = 5060;
  GetConfigInt("LSS SIP UDP port", port);
  for (; port > 0 && port <= 65535; ++port) {
    if (sip.IsPortAvailForUA(port) && sip.IsPortAvailForUA(port)) return port;
  }
  ZV_ERROR("[ZvLocalSipServer::FindFreeUdpPort] No free UDP port up to 65535.");
  return -1;
}
