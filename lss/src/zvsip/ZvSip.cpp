// The library's entry points: adapters, host address, port test, the compatibility check, the library's
// trace, and the factories of user agents and the objects that pass into them (UserAgent.cpp, Objects.cpp).
#include "lss/src/zvsip/ZvSip.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/ZvLoggerUtil.h"
#include "lss/src/zvsip/AdapterChoice.h"
#include "lss/src/zvsip/UserAgent.h"

namespace {

struct LibraryState {
  std::mutex lock;
  std::vector<std::string> preferred;
  std::string macInUse;  // the preferred adapter bound by the last ZvSipSetPreferredMacAddresses; empty: none
};

LibraryState& State() {
  static LibraryState state;
  return state;
}

bool CopyOut(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0) return false;
  buffer[0] = '\0';
  if (text.empty() || static_cast<int>(text.size()) >= size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// The adapter in use right now, by the current preferences.
bool AdapterInUse(platform::NetworkAdapter& out) {
  std::vector<std::string> preferred;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    preferred = State().preferred;
  }
  auto adapters = platform::ListNetworkAdapters();
  const platform::NetworkAdapter* chosen = zvsip::ChooseAdapter(adapters, preferred);
  if (!chosen) return false;
  out = *chosen;
  return true;
}

}  // namespace

// The preferred adapter in use, else the default one (also when none of the preferred ones is connected),
// else loopback, so that an agent still serves peers on this machine.
std::string zvsip::BindAddress() {
  platform::NetworkAdapter adapter;
  if (AdapterInUse(adapter)) return adapter.ipv4.front();
  auto adapters = platform::ListNetworkAdapters();
  const platform::NetworkAdapter* fallback = zvsip::ChooseAdapter(adapters, {});
  return fallback ? fallback->ipv4.front() : std::string("127.0.0.1");
}

namespace {

class ZvSipLog : public IZvSipLog {
 public:
  void Release() override { delete this; }
  void Open(const char* logFile, int level, bool enable, int locationWidth, bool showThread) override {
    ZvLoggerUtil::InitLogger(logFile, level, enable, locationWidth);
    ZV_INFO("zvSIP log opened (level %d, thread names %s).", level, showThread ? "on" : "off");
  }
  void Close() override { ZvLoggerUtil::CleanupLogger(); }
};

}  // namespace

extern "C" {

ZVSIP_API int ZvSipSetCompatibilityVersion(const char* token) {
  bool accepted = token && std::strcmp(token, ZVSIP_COMPATIBILITY_TOKEN) == 0;
  if (accepted) {
    ZV_INFO("[ZvSipSetCompatibilityVersion] Compatibility version accepted.");
  } else {
    ZV_ERROR("[ZvSipSetCompatibilityVersion] Incompatible version '%s'.", token ? token : "null");
  }
  return accepted ? 0 : -1;
}

ZVSIP_API IZvSipLog* CreateZvSipLog() { return new ZvSipLog(); }

ZVSIP_API int ZvSipGetHostIp(char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = '\0';
  platform::NetworkAdapter adapter;
  if (!AdapterInUse(adapter)) return -1;
  return CopyOut(adapter.ipv4.front(), buffer, size) ? 0 : -1;
}

ZVSIP_API bool ZvSipGetMacAddressInUse(char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = '\0';
  std::lock_guard<std::mutex> guard(State().lock);
  return CopyOut(State().macInUse, buffer, size);
}

ZVSIP_API const char* ZvSipSetPreferredMacAddresses(const char* const* macAddresses) {
  std::vector<std::string> preferred;
  for (const char* const* item = macAddresses; item && *item; ++item) preferred.emplace_back(*item);
  {
    std::lock_guard<std::mutex> guard(State().lock);
    State().preferred = preferred;
  }
  platform::NetworkAdapter adapter;
  // Without preferences the library runs on the default adapter and binds to none in particular.
  bool found = !preferred.empty() && AdapterInUse(adapter);
  std::lock_guard<std::mutex> guard(State().lock);
  State().macInUse = found ? platform::FormatMac(adapter.mac) : "";
  return State().macInUse.empty() ? nullptr : State().macInUse.c_str();
}

ZVSIP_API bool ZvSipIsPortAvailForUA(int port) { return platform::IsUdpPortFree(port); }

ZVSIP_API IZvSipUserAgent* ZvSipCreateSipUserAgent() { return zvsip::CreateUserAgent(); }

ZVSIP_API IZvSipEvent* ZvSipCreateSipEvent(const char* name) { return zvsip::CreateEvent(name); }

ZVSIP_API IZvSipPayload* ZvSipCreateSipPayload(int bodySize) { return zvsip::CreatePayload(bodySize); }

ZVSIP_API IZvSipString* ZvSipMakeString(const char* text) { return zvsip::MakeString(text); }

ZVSIP_API const char* ZvSipGetEnumStatusText(int status) {
  switch (status) {
    case 0: return "OK";
    case ZVSIP_STATUS_NOT_STARTED: return "User agent not started";
    case ZVSIP_STATUS_BAD_ARGUMENT: return "Bad argument";
    case ZVSIP_STATUS_NETWORK: return "Network error";
    case ZVSIP_STATUS_TIMEOUT: return "Request timed out";
    case ZVSIP_STATUS_REFUSED: return "Request refused";
    case ZVSIP_STATUS_SHUT_DOWN: return "User agent shut down";
    case ZVSIP_STATUS_CREDENTIALS_REFUSED: return "Credentials refused";
    case ZVSIP_STATUS_SUBSCRIPTION_ENDED: return "Subscription ended";
    case ZVSIP_STATUS_SUBSCRIPTION_REFUSED: return "Subscription refused";
    default: return "Unknown status";
  }
}
}
