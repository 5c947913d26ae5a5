/*
 * Reads hub payloads and agents as plain strings, with null giving an empty one, and answers the
 * connection and subscription callbacks with a log line or a fixed acceptance.
 */
#include "addincommon/HubListeners.h"

#include "addincommon/AddinLog.h"

namespace hub_listeners {

std::string PayloadText(ISIPoraPayload* payload) {
  // The sign is tested before the cast below, where a negative size would become a huge length.
  if (!payload || !payload->GetData() || payload->GetSize() <= 0) return {};
  std::string bytes(payload->GetData(), static_cast<size_t>(payload->GetSize()));
  // Without a NUL, find gives npos and substr keeps the whole text.
  return bytes.substr(0, bytes.find('\0'));
}

std::string NameOf(ISIPoraUserAgent* agent) { return agent && agent->GetName() ? agent->GetName() : ""; }

}  // namespace hub_listeners

void HubNetworkListener::OnDisconnectedClient(ISIPoraUserAgent*) {
  LogDebug("MyNetworkListener::OnDisconnectedClient");
}

void HubNetworkListener::OnAccepted(ISIPoraUserAgent*) { LogDebug("MyNetworkListener::OnAccepted"); }

int HubNetworkListener::OnAuthorization(ISIPoraUserAgent*, const char*, const char*) {
  LogDebug("MyNetworkListener::OnAuthorization");
  return 1;
}

bool HubDataListener::OnSubscription(ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) { return true; }

bool HubDataListener::OnUnsubscription(ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) {
  return true;
}
