// The hub's last status record is a registry value any local process of the machine's users may rewrite; the
// client's status pages read every part of it.
#include <cstdint>
#include <string>
#include <vector>

#include "client/support/LSSLastStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  LSSLastStatus status(text.c_str());
  LSSLastStatus::getErrorString(STOP_REASON, status.getStopReason());
  LSSLastStatus::getErrorWideString(SERVER_STATE, status.getServerState());
  LSSLastStatus::getErrorString(READINESS, status.getReadiness());
  status.getAdapter()->getIP();
  std::vector<std::string> names;
  status.getSystemTracker()->getServerNames(names);
  for (const std::string& name : names) status.getSystemTracker()->getServerSubscriptionStatus(name.c_str());
  status.getUserAgentList()->getUserAgentUsernames(names);
  for (const std::string& name : names) status.getUserAgentList()->getUserAgentPort(name.c_str());
  return 0;
}
