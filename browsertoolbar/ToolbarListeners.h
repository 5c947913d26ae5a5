// The toolbar's two listeners on its hub client. They run on the client's read thread: each turns a callback
// into a heap payload object and posts it to the toolbar's reflection window, so that every piece of the
// toolbar's state is touched on the browser's window thread only. What they post to is a target the owner
// lends them and takes back (SetTarget(nullptr)) before it goes; after that no callback reaches it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "addincommon/HubListeners.h"
#include "addincommon/Payload.h"
#include "ipc/src/ISIPora.h"

using PayloadObject = std::unique_ptr<Message>;

// Where the listeners deliver.
class ListenerTarget {
 public:
  virtual ~ListenerTarget() = default;
  // The window that takes the posts exists.
  virtual bool IsWindow() = 0;
  // Posts the message with the object (none for the connection's three notices); false when the post failed,
  // and then the object is freed.
  virtual bool Post(uint32_t message, PayloadObject object) = 0;
};

// Holds the lent target for the callbacks.
class ListenerBase {
 public:
  explicit ListenerBase(ListenerTarget* band) : m_pBand(band) {}
  void SetTarget(ListenerTarget* band);

 protected:
  std::mutex m_bandLock;  // held while a callback uses the target, so that taking it back waits for that
  ListenerTarget* m_pBand;
};

class MyNetworkListener : public HubNetworkListener, public ListenerBase {
 public:
  MyNetworkListener(ListenerTarget* band, ISIPoraClient* client) : ListenerBase(band), m_pClient(client) {}

  void OnConnected() override;
  void OnDisconnected() override;
  void OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) override;

 private:
  ISIPoraClient* m_pClient;
};

class MyDataListener : public HubDataListener, public ListenerBase {
 public:
  // suffix completes every request id of this toolbar instance.
  MyDataListener(ListenerTarget* band, ISIPoraClient* client, std::string suffix)
      : ListenerBase(band), m_pClient(client), m_strSuffix(std::move(suffix)) {}

  void OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) override;
  void OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) override;
  // Taken, with a DEBUG line.
  bool OnUnsubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char* user, const char* password,
                        int cseq) override;
  void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                  int cseq) override;

 private:
  void OnDirQueryResult(const char* text);
  ISIPoraClient* m_pClient;
  const std::string m_strSuffix;
};
