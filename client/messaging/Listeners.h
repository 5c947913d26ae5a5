// The listeners of the client's hub clients (the tray window's, the quick-search combo's and an IM window's). They
// run on the client's read thread: each parses a payload into a message object, sets a few flags of its owner and
// posts the object to the owner's window; the handler on the GUI thread does the work. Nothing here touches a
// control or waits for the GUI thread.
//
// The hub stamps every frame with its sender's log-in name, so a listener takes each kind of traffic only from
// the party that sends it; anything else is dropped and logged with its sender.
#pragma once

#include "client/messaging/ListenerOwner.h"
#include "ipc/src/ISIPora.h"

// The names of the hub's parties the listeners know.
namespace hub_names {
constexpr const char* kTrayClient = "zvPopup_FreeToolbar";
constexpr const char* kComboClient = "zvPopup_QuickSearch";
constexpr const char* kImClientPrefix = "zvPopup_IM";
constexpr const char* kCallController = "zvCallController";
constexpr const char* kDatabaseServer = "zvDatabaseServer";
constexpr const char* kAvailabilityTracker = "zvLocalAvailabilityTracker";
constexpr const char* kBrowserToolbar = "zvXKUIEToolbar";
constexpr const char* kMailToolbar = "zvXKUOfficeToolbar";
}  // namespace hub_names

// What a listener serves: the client whose callbacks it gets (lent, never released here) and exactly one owner.
class ListenerOwners {
 public:
  ListenerOwners(TrayListenerOwner* tray, ISIPoraClient* client) : client_(client), tray_(tray) {}
  ListenerOwners(ComboListenerOwner* combo, ISIPoraClient* client) : client_(client), combo_(combo) {}
  ListenerOwners(ImListenerOwner* im, ISIPoraClient* client) : client_(client), im_(im) {}
  explicit ListenerOwners(ISIPoraClient* client) : client_(client) {}

 protected:
  // The client's own name; empty without a client.
  const char* ClientName() const;

  ISIPoraClient* client_ = nullptr;
  TrayListenerOwner* tray_ = nullptr;
  ComboListenerOwner* combo_ = nullptr;  // the quick-search combo
  ImListenerOwner* im_ = nullptr;
};

class MyNetworkListener : public ISIPoraNetworkEventListener, private ListenerOwners {
 public:
  MyNetworkListener(TrayListenerOwner* tray, ISIPoraClient* client) : ListenerOwners(tray, client) {}
  MyNetworkListener(ComboListenerOwner* combo, ISIPoraClient* client) : ListenerOwners(combo, client) {}
  MyNetworkListener(ImListenerOwner* im, ISIPoraClient* client) : ListenerOwners(im, client) {}
  explicit MyNetworkListener(ISIPoraClient* client) : ListenerOwners(client) {}
  ~MyNetworkListener() override = default;

  void OnConnected() override;
  void OnDisconnected() override;
  void OnDisconnectedClient(ISIPoraUserAgent*) override {}
  void OnAccepted(ISIPoraUserAgent*) override {}
  int OnAuthorization(ISIPoraUserAgent*, const char*, const char*) override { return 1; }
  void OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) override;

 private:
  enum class Branch { kNone, kTray, kCombo, kIm };
  Branch Which() const;
};

class MyDataListener : public ISIPoraClientDataEventListener, private ListenerOwners {
 public:
  MyDataListener(TrayListenerOwner* tray, ISIPoraClient* client) : ListenerOwners(tray, client) {}
  MyDataListener(ComboListenerOwner* combo, ISIPoraClient* client) : ListenerOwners(combo, client) {}
  MyDataListener(ImListenerOwner* im, ISIPoraClient* client) : ListenerOwners(im, client) {}
  explicit MyDataListener(ISIPoraClient* client) : ListenerOwners(client) {}
  ~MyDataListener() override = default;

  void OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) override;
  void OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) override;
  bool OnSubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                      int cseq) override;
  bool OnUnsubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                        int cseq) override;
  void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                  int cseq) override;

 private:
  void OnDirQueryResult(const char* text);
  void OnLineQueryResult(const char* text);
  void OnRequest(int kind, ISIPoraUserAgent* from, const char* text, int cseq);
  void OnPhoneEvent(const char* text);
  void OnAvailability(const char* text);
  void OnSubscriptionState(const char* text);
  // False (and the drop logged) when sender is not the party that sends this traffic.
  bool FromExpected(const char* what, const char* sender, const char* expected) const;
  // The requests of the add-ins and of the client's own popups.
  bool FromDesktopClient(const char* what, const char* sender) const;
};

// A hub client named name with both listeners bound to owner and attached; false (and nothing made) when the
// library gives no client.
template <typename Owner>
bool MakeListenedClient(const char* name, Owner* owner, ISIPoraClient*& client, MyNetworkListener*& network,
                        MyDataListener*& data) {
  client = CreateSIPoraClient(name);
  if (!client) return false;
  network = new MyNetworkListener(owner, client);
  data = new MyDataListener(owner, client);
  client->SetNetworkEventListener(network);
  client->SetDataEventListener(data);
  return true;
}
// Closes the client first, so that no listener runs after it, then releases it and deletes the listeners.
void ReleaseListenedClient(ISIPoraClient*& client, MyNetworkListener*& network, MyDataListener*& data);
