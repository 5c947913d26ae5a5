// What a hub client's listeners need of the window they serve: the window they post to and, for the tray window,
// the flags and pending CSeqs they set on the read thread. The windows implement it, so the listeners know
// nothing of the windows above them.
#pragma once

#include <string>

#include "platform/loop/window.h"

class ISIPoraClient;

class ListenerOwner {
 public:
  // 0 while the window does not exist.
  virtual platform::WindowHandle ListenerWindow() const = 0;

 protected:
  ~ListenerOwner() = default;
};

// An IM window: its instance number names its client.
class ImListenerOwner : public ListenerOwner {
 public:
  virtual int ListenerInstance() const = 0;

 protected:
  ~ImListenerOwner() = default;
};

// The quick-search combo: what it held for the hub's admission of its client goes once the hub admits it, or is
// dropped when the connection ends first. Called on the read thread.
class ComboListenerOwner : public ListenerOwner {
 public:
  virtual void SendHeldRequests(ISIPoraClient* client) = 0;
  virtual void DropHeldRequests() = 0;

 protected:
  ~ComboListenerOwner() = default;
};

// The tray window. Each call may come on the read thread while the GUI thread reads the same state.
class TrayListenerOwner : public ListenerOwner {
 public:
  static constexpr int kNoCSeq = -1;

  // Logged in; or gone, with a reconnect to come or not.
  virtual void SetHubConnected() = 0;
  virtual void SetHubDisconnected(bool reconnectPending) = 0;
  // The call controller's line is gone: not ready, and no query of it pending.
  virtual void SetLineLost() = 0;
  // The hub took the line query.
  virtual void SetLineQueryPending() = 0;
  virtual void SetCallEventSubscribed(bool subscribed) = 0;
  // The CSeqs of the requests in flight; kNoCSeq for none.
  virtual int LineQueryCSeq() const = 0;
  virtual int CallEventCSeq() const = 0;
  virtual int CallEventUnsubscribeCSeq() const = 0;
  // A request that awaits its response, by CSeq: forgotten once answered, or its type ("" when none waits).
  virtual void ForgetSentRequest(int cseq) = 0;
  virtual std::string SentRequestType(int cseq) = 0;

 protected:
  ~TrayListenerOwner() = default;
};
