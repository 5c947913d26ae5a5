// The add-in's two listeners on its hub client. They run on the client's read thread and never touch the
// add-in: each callback takes the add-in's IAddin out of the interface table by its cookie, calls one method
// with the payload text and lets the proxy go; the method runs on the mail client's thread, one call at a time
// in arrival order. The add-in takes its reference back (Detach) first thing when it disconnects; a callback
// already past that check finds the registration revoked, or the add-in exiting, and nothing runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "addincommon/HubListeners.h"
#include "ipc/src/ISIPora.h"
#include "platform/com/interface_table.h"

namespace mailaddin {

// The add-in's IAddin for the calling thread: null without a table or when the cookie names nothing.
platform::com::Ptr<platform::com::IDispatch> GetMarshalledAddinReference(platform::com::InterfaceTable* table,
                                                                         uint32_t cookie);

// The back reference both listeners hold: the cookie while the add-in is attached.
class ListenerBase {
 public:
  ListenerBase(platform::com::InterfaceTable* table, uint32_t cookie) : table_(table), cookie_(cookie) {}
  void Detach();
  // The longest time one call kept the client's read thread waiting for the mail client's thread since the last
  // time it was taken, in microseconds: what a busy mail client costs every other message of the connection.
  int64_t TakeLongestCallMicroseconds() { return longestCall_.exchange(0); }

 protected:
  // False when the add-in has detached.
  bool Attached();
  // One call of an IAddin method: "can't get Addin reference" (failureText) when there is no proxy, then
  // nothing is called and the payload is dropped.
  void Call(int32_t dispatchId, std::vector<platform::com::Argument> arguments, const char* failureText);

 private:
  std::mutex lock_;
  platform::com::InterfaceTable* table_;
  uint32_t cookie_;
  bool attached_ = true;
  std::atomic<int64_t> longestCall_{0};
};

class MyNetworkListener : public HubNetworkListener, public ListenerBase {
 public:
  using ListenerBase::ListenerBase;
  void OnConnected() override;
  void OnDisconnected() override;
  void OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) override;
};

class MyDataListener : public HubDataListener, public ListenerBase {
 public:
  // suffix completes every request id of this add-in instance.
  MyDataListener(platform::com::InterfaceTable* table, uint32_t cookie, std::string suffix)
      : ListenerBase(table, cookie), m_strExtendedIdSuffix(std::move(suffix)) {}

  void OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) override;
  void OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int cseq) override;
  void OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload* payload,
                  int cseq) override;

  // The IAddin method and its data-source argument (0: none) a message of that kind and text goes to; the
  // method is 0 for a kind or Id of no request of this instance.
  struct Route {
    int32_t dispatchId = 0;
    int32_t source = 0;
  };
  Route RouteMessage(int kind, const char* text) const;
  // The same for a notification (a NOTIFY on "Subscription.State" is that kind whatever its text).
  static Route RouteNotification(int kind, const std::string& eventName);

 private:
  const std::string m_strExtendedIdSuffix;
};

}  // namespace mailaddin
