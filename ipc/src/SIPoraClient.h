// A program's connection to the hub: log-in, sends, and the read and write tasks that deliver what arrives
// to the host's listeners.
#pragma once

#include <atomic>
#include <memory>

#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraConnectedAgent.h"
#include "ipc/src/SIPoraConnection.h"
#include "ipc/src/SIPoraValues.h"

class SIPoraClientNetReadTask;

class SIPoraClient
    : public SIPoraConnectedAgent<IExSIPoraClient, ISIPoraClientDataEventListener, IExSIPoraClientDataEventListener>,
      public ISIPora,
      public IExSIPora {
 public:
  // How long each log-in step waits for the server's whole answer.
  static constexpr int kLoginStepMs = 3000;

  explicit SIPoraClient(const char* name);
  ~SIPoraClient() override;

  // ISIPoraUserAgent
  void Release() override { delete this; }

  // ISIPoraClient, IExSIPoraClient
  bool IsConnected() override { return loggedIn_; }
  EnumSIPoraStatus ConnectTo(const char* host, int port, const char* user, const char* password) override;
  EnumSIPoraStatus CloseConnection() override;

  // ISIPora
  EnumSIPoraStatus SendSIPoraMessage(ISIPoraUserAgent* to, ISIPoraPayload* payload, int* cseq,
                                     ISIPoraUserAgent* from) override;
  EnumSIPoraStatus SendSIPoraNotify(ISIPoraUserAgent* to, ISIPoraEvent* event, ISIPoraPayload* payload, int* cseq,
                                    ISIPoraUserAgent* from) override;
  EnumSIPoraStatus SendSIPoraSubscribe(ISIPoraUserAgent* to, ISIPoraEvent* event, int* cseq,
                                       ISIPoraUserAgent* from, const char* user, const char* password) override;
  EnumSIPoraStatus SendSIPoraUnsubscribe(ISIPoraUserAgent* to, ISIPoraEvent* event, int* cseq,
                                         ISIPoraUserAgent* from, const char* user, const char* password) override;
  EnumSIPoraStatus SendSIPoraResponse(ISIPoraUserAgent* to, int status, ISIPoraPayload* payload, int cseq,
                                      ISIPoraUserAgent* from) override;

  // IExSIPora
  EnumSIPoraStatus SendExSIPoraMessage(const char* dialogId, ISIPoraUserAgent* to, ISIPoraPayload* payload,
                                       int* cseq, ISIPoraUserAgent* from) override;
  EnumSIPoraStatus SendExSIPoraInvite(const char* dialogId, ISIPoraUserAgent* to, int* cseq, ISIPoraUserAgent* from,
                                      const char* user, const char* password) override;
  EnumSIPoraStatus SendExSIPoraBye(const char* dialogId, ISIPoraUserAgent* to, int* cseq, ISIPoraUserAgent* from,
                                   const char* user, const char* password) override;
  EnumSIPoraStatus SendExSIPoraEstablished(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                           ISIPoraUserAgent* from) override;
  EnumSIPoraStatus SendExSIPoraTerminated(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                          ISIPoraUserAgent* from) override;

 private:
  friend class SIPoraClientNetReadTask;
  friend class SIPoraClientNetWriteTask;

  // Runs the handshake on an open socket; on success the receive FIFO holds what followed the 200 answer.
  EnumSIPoraStatus LogIn(int port, const char* user, const char* password);
  // Whether a log-in step that read a frame of this type ran out of time rather than met the server's end.
  bool StepTimedOut(int type);
  // Ends a failed log-in: the socket is closed and forgotten.
  EnumSIPoraStatus FailLogIn(EnumSIPoraStatus status);
  // Queues a frame whose sender is from, or else this client; encode(out, capacity, sender) builds it. The client,
  // whether named as from (as hosts do) or not, goes in as a copy taken under the state lock: the end of the
  // connection clears its host, which must not change under an encoder on another thread.
  template <class Encoder>
  EnumSIPoraStatus QueueFrom(ISIPoraUserAgent* from, Encoder encode) {
    SIPoraUserAgent self;
    const bool fromSelf = !from || from == static_cast<ISIPoraUserAgent*>(this);
    if (fromSelf) CopyIdentity(self);
    ISIPoraUserAgent* sender = fromSelf ? &self : from;
    return connection_.QueueFrame([&](char* out, int capacity) { return encode(out, capacity, sender); });
  }
  // Queues a request under the next CSeq (stored in cseq); encode(out, capacity, cseq, sender) builds its frame.
  template <class Encoder>
  EnumSIPoraStatus SendRequest(int* cseq, ISIPoraUserAgent* from, Encoder encode) {
    if (!authorized_) return SIPORA_NETWORK_ERROR;
    int value = ++cseqCounter_;
    if (cseq) *cseq = value;
    return QueueFrom(from, [&](char* out, int capacity, ISIPoraUserAgent* sender) {
      return encode(out, capacity, value, sender);
    });
  }
  // Everything the read task does after its loop, but for stopping the write task.
  void EndConnection();
  void DeleteReadTask();

  std::atomic<int> cseqCounter_{0};
  SIPoraConnection connection_;
  std::unique_ptr<SIPoraClientNetReadTask> readTask_;
  std::atomic<bool> authorized_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> closeAfterEcho_{false};
};
