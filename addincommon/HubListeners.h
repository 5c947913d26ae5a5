// What the hub listeners of the browser toolbar and of the mail add-in share: the payload's text, a party's
// name, and the callbacks of the connection and of the data that neither add-in acts on.
#pragma once

#include <string>

#include "ipc/src/ISIPora.h"

namespace hub_listeners {

// The payload as a C text: up to its first NUL (the sender counts the NUL in).
std::string PayloadText(ISIPoraPayload* payload);
// The party's name; empty without one.
std::string NameOf(ISIPoraUserAgent* agent);

}  // namespace hub_listeners

// An add-in's client accepts no clients of its own: these callbacks only leave their DEBUG line.
class HubNetworkListener : public ISIPoraNetworkEventListener {
 public:
  void OnDisconnectedClient(ISIPoraUserAgent* agent) override;
  void OnAccepted(ISIPoraUserAgent* agent) override;
  int OnAuthorization(ISIPoraUserAgent* agent, const char* user, const char* password) override;
};

// Nobody subscribes to an add-in for anything it would refuse: every subscription and unsubscription is taken.
class HubDataListener : public ISIPoraClientDataEventListener {
 public:
  bool OnSubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                      int cseq) override;
  bool OnUnsubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                        int cseq) override;
};
