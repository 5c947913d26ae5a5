/*
 * Runs the hub's control side and its outgoing traffic. Start opens the listener and launches the
 * accept task, and Stop closes the one and waits for the other. Host decisions about a client look
 * up its record by name and act through its connection, flags and write signal. A send first
 * resolves sender, CSeq and credentials, then encodes one frame, which is queued to the monitors
 * and then to the target. lock_ is taken before a client's own lock, while connectionsLock_ and
 * namesLock_ guard the connection list and the wait for a name.
 */
#include "ipc/src/SIPoraServer.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/ZvLoggerUtil.h"
#include "ipc/src/SIPoraNet.h"
#include "ipc/src/Texts.h"
#include "platform/base/base.h"

// The tasks are only created here, not started. Both keep a reference to this record, so it must
// outlive them.
SIPoraServerClient::SIPoraServerClient(SIPoraServer& server, std::unique_ptr<platform::TcpConnection> socket) {
  connection.SetSocket(std::move(socket));
  readTask = std::make_unique<SIPoraServerNetReadTask>(server, *this);
  writeTask = std::make_unique<SIPoraServerNetWriteTask>(*this);
}

// A failed exchange reloads since, so an eviction that slips in between is seen on the next round.
// kEvicted is final: no later step of the log-in can overwrite it.
bool SIPoraServerClient::MoveAwaiting(uint64_t to) {
  uint64_t since = awaitingSince.load();
  do {
    if (since == kEvicted) return false;
  } while (!awaitingSince.compare_exchange_weak(since, to));
  return true;
}

// The exchange succeeds only if the log-in is still in the very wait the caller saw. The strong
// form matters because there is no retry: a spurious failure would pass for a log-in that moved
// on.
bool SIPoraServerClient::Evict(uint64_t since) {
  if (!awaitingSince.compare_exchange_strong(since, kEvicted)) return false;
  // Closed only after the mark is in place, so a step of the log-in that follows the close already
  // gets false from MoveAwaiting.
  connection.CloseSocket();
  return true;
}

SIPoraServer::SIPoraServer(const char* name) { name_.Set(name); }

SIPoraServer::~SIPoraServer() { Stop(); }

// A name already present stays; later calls have no effect.
void SIPoraServer::SetName(const char* name) {
  if (!name_.Present()) name_.Set(name);
}

// Clears the extended listener too, so events of the extended kind do not keep going to an earlier
// object.
void SIPoraServer::SetDataEventListener(ISIPoraServerDataEventListener* listener) {
  dataListener_ = listener;
  exDataListener_ = nullptr;
}

void SIPoraServer::SetExDataEventListener(IExSIPoraServerDataEventListener* listener) {
  dataListener_ = listener;
  exDataListener_ = listener;
}

// Null or empty falls back to the loopback default. Start reads the address when it opens the
// listener, so a change while running counts from the next Start.
void SIPoraServer::SetListenAddress(const char* address) {
  listenAddress_ = address && *address ? address : kDefaultListenAddress;
}

// Start does not set started_ itself, so this may still give 0 just after Start has returned
// SIPORA_OK.
int SIPoraServer::GetListenPort() { return started_ && listenSocket_ ? listenSocket_->Port() : 0; }

// A limit of 1024 gives (1024 - 256 - 128) / 2 = 320. A limit of 256 gives -64, raised to 64, and
// from 2432 upwards the result stays at 1024.
int SIPoraServer::WaitingRoomFor(long descriptorLimit) {
  constexpr long kOwnDescriptors = 128;
  const long room = (descriptorLimit - kMaxPendingLogins - kOwnDescriptors) / 2;
  return static_cast<int>(std::clamp<long>(room, kMinWaitingConnections, kMaxWaitingConnections));
}

EnumSIPoraStatus SIPoraServer::Start(int port) {
  // Also a start whose accept task has not run yet is ended first: one listener, one accept task.
  if (acceptTask_) Stop();
  rlimit limit{};
  const bool known = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
  // An unlimited or unreadable limit takes the largest room. Cast to long, RLIM_INFINITY would
  // come out negative on Linux and shrink the room to its minimum.
  waitingRoomSize_ = known ? WaitingRoomFor(static_cast<long>(limit.rlim_cur)) : kMaxWaitingConnections;
  auto listener = platform::TcpListener::Listen(port, kListenBacklog, listenAddress_);
  if (!listener) {
    ZV_ERROR("[Server] Cannot listen on %s:%d.", listenAddress_.c_str(), port);
    return SIPORA_NETWORK_ERROR;
  }
  // Members change only once listening has succeeded, so a failed Start leaves no accept task
  // behind. The listener is in place before the task that accepts from it starts.
  listenSocket_ = std::move(listener);
  acceptTask_ = std::make_unique<SIPoraServerNetAcceptTask>(*this);
  acceptTask_->Start();
  return SIPORA_OK;
}

// Without an accept task there is nothing to stop, which makes a second call, or the destructor's
// after an explicit Stop, harmless.
EnumSIPoraStatus SIPoraServer::Stop() {
  if (!acceptTask_) return SIPORA_NETWORK_ERROR;
  // A server whose accept task has not run yet is stopped all the same, so that no task outlives it.
  bool wasStarted = started_ || acceptTask_->IsRunning();
  if (listenSocket_) listenSocket_->Close();
  acceptTask_->WaitUntilShutDown();
  acceptTask_.reset();
  // Released only after the accept task has ended, since that task may use the listener until
  // then.
  listenSocket_.reset();
  return wasStarted ? SIPORA_OK : SIPORA_NETWORK_ERROR;
}

// The returned pointer shares ownership, so the record stays valid for the caller even if it
// leaves clients_ meanwhile.
ServerClientPtr SIPoraServer::FindClient(const char* name) {
  if (!name) return nullptr;
  return clients_.Find(name).value_or(nullptr);
}

// Each wake-up looks the name up again, because the wake may concern another name or a new holder
// may have come. True does not reserve the name; it only says that nobody held it at that look.
bool SIPoraServer::WaitNameFree(const char* name, uint64_t deadline) {
  std::unique_lock guard(namesLock_);
  for (;;) {
    ServerClientPtr holder = FindClient(name);
    if (!holder) return true;
    if (!holder->connection.SocketEnding()) return false;
    const uint64_t now = platform::TickCount64();
    // Checked before the subtraction below, which is unsigned and would wrap to a huge wait once
    // the deadline has passed. With a deadline of 10000 and now at 9400, the wait is at most 600
    // ms.
    if (now >= deadline) return false;
    nameReleased_.wait_for(guard, std::chrono::milliseconds(deadline - now));
  }
}

void SIPoraServer::NameReleased() {
  // Taken once, so that a log-in between its look at the holder and its wait cannot miss the wake-up.
  { std::lock_guard guard(namesLock_); }
  // All are woken because log-ins waiting for different names share this one condition.
  nameReleased_.notify_all();
}

// Common entry of the three host decisions, which call it with lock_ held. A null result comes
// with the reason in status. A record found here may still be logging in, so callers that care
// must check loggedIn themselves.
ServerClientPtr SIPoraServer::FindAdmitted(ISIPoraUserAgent* agent, EnumSIPoraStatus& status) {
  status = SIPORA_OK;
  if (!started_) {
    status = SIPORA_NETWORK_ERROR;
  } else if (!agent) {
    status = SIPORA_INVALID_ARGUMENT;
  } else if (ServerClientPtr client = FindClient(agent->GetName())) {
    return client;
  } else {
    status = SIPORA_NOT_FOUND;
  }
  return nullptr;
}

// Only closes the socket. The record is not taken out of clients_ here, so the name can still be
// held when this returns.
EnumSIPoraStatus SIPoraServer::DisconnectClient(ISIPoraUserAgent* agent) {
  CriticalSectionLock guard(lock_);
  EnumSIPoraStatus status;
  ServerClientPtr client = FindAdmitted(agent, status);
  if (!client) return status;
  client->connection.CloseSocket();
  ZV_INFO("[Server] Disconnecting client \"%s\".", client->Name());
  return SIPORA_OK;
}

// Before loggedIn is set this only leaves the flag for the log-in to find. Repeating it for an
// authorized client returns SIPORA_OK and queues nothing.
EnumSIPoraStatus SIPoraServer::AuthorizeClient(ISIPoraUserAgent* agent) {
  CriticalSectionLock guard(lock_);
  EnumSIPoraStatus status;
  ServerClientPtr client = FindAdmitted(agent, status);
  if (!client) return status;
  CriticalSectionLock clientGuard(client->lock);
  // The log-in queues AUTHORIZED itself when it finds the flag set; whichever comes second sends it.
  if (!client->authorized && client->loggedIn) {
    client->connection.QueueFrame(SIPoraNet::EncodeAuthorized);
  }
  client->authorized = true;
  return SIPORA_OK;
}

// Valid only between the end of the log-in handshake and the authorization. A client already
// authorized has to be ended with DisconnectClient.
EnumSIPoraStatus SIPoraServer::RejectClient(ISIPoraUserAgent* agent) {
  CriticalSectionLock guard(lock_);
  EnumSIPoraStatus status;
  ServerClientPtr client = FindAdmitted(agent, status);
  if (!client) return status;
  CriticalSectionLock clientGuard(client->lock);
  if (client->authorized || !client->loggedIn) return SIPORA_INVALID_ARGUMENT;
  // Queued before the flag: the write task that sees the flag finds the frame to send before it closes.
  client->connection.QueueFrame(SIPoraNet::EncodeBadAuthenInfo);
  client->closeAfterFlush = true;
  client->connection.WriteSignal().Set();  // the write task may have drained the frame before it saw the flag
  ZV_INFO("[Server] Rejecting client \"%s\".", client->Name());
  return SIPORA_OK;
}

void SIPoraServer::AddConnection(const ServerClientPtr& client) {
  std::lock_guard guard(connectionsLock_);
  connections_.push_back(client);
}

// Wakes WaitForNoConnections, which checks the list again under the same lock.
void SIPoraServer::RemoveConnection(const SIPoraServerClient* client) {
  std::lock_guard guard(connectionsLock_);
  connections_.remove_if([&](const ServerClientPtr& item) { return item.get() == client; });
  connectionsChanged_.notify_all();
}

// The records stay in the list; each leaves through RemoveConnection, which WaitForNoConnections
// can then wait for.
void SIPoraServer::CloseAllConnections() {
  std::lock_guard guard(connectionsLock_);
  for (auto& client : connections_) client->connection.CloseSocket();
}

// Picks the longest wait under the lock but evicts outside it, the shared pointer keeping the
// record alive. If that log-in moved on in between, the list is scanned again. False means that
// none has stalled.
bool SIPoraServer::EvictStalledLogin(uint64_t now) {
  for (;;) {
    ServerClientPtr oldest;
    uint64_t oldestSince = 0;
    {
      std::lock_guard guard(connectionsLock_);
      for (auto& client : connections_) {
        const uint64_t since = client->awaitingSince.load();
        // The two special values must be skipped before the sum: 0 would look like the oldest wait
        // of all, and kEvicted + 1000 would wrap to 999 and count as stalled. At now = 9000 a wait
        // since 7500 qualifies, one since 8200 does not.
        if (since == 0 || since == SIPoraServerClient::kEvicted || now < since + kStalledLoginMs) continue;
        if (!oldest || since < oldestSince) {
          oldest = client;
          oldestSince = since;
        }
      }
    }
    if (!oldest) return false;
    // Counted first: its read task may see the close and end its log-in before this returns.
    ++evictionsUnderway_;
    if (oldest->Evict(oldestSince)) return true;
    // It moved on meanwhile: the next one.
    --evictionsUnderway_;
  }
}

// The slot is given back before the wake-up, so the accept task finds it free. The evicted flag
// must be true just for log-ins that Evict closed, or the count of evictions underway drifts.
void SIPoraServer::LoginEnded(bool evicted) {
  --pendingLogins_;
  if (evicted) --evictionsUnderway_;
  admission_.Wake();
}

void SIPoraServer::WaitForNoConnections() {
  std::unique_lock guard(connectionsLock_);
  connectionsChanged_.wait(guard, [&] { return connections_.empty(); });
}

// Sends.

SIPoraServer::Origin SIPoraServer::ResolveOrigin(ISIPoraUserAgent* from, int* cseq, const char* user,
                                                 const char* password, bool credentials) {
  // Three cases: without a sender the hub itself sends under a fresh number; a known client sends
  // under its lastCSeq, whatever the caller passed; an agent that is no client keeps the caller's
  // number, or 0 without one.
  Origin origin;
  origin.cseq = cseq ? *cseq : 0;
  origin.user = user;
  origin.password = password;
  if (!from) {
    origin.sender = this;
    origin.cseq = ++cseqCounter_;
  } else {
    origin.sender = from;
    if (ServerClientPtr client = FindClient(from->GetName())) {
      origin.cseq = client->lastCSeq;
      if (credentials) {
        // A client's log-in password stays with the hub: what goes to other local programs (and to the
        // monitors) carries its user name only.
        if (!user || !password) {
          // If either credential is missing, both are replaced, so a user name given without a
          // password is dropped in favour of the log-in's.
          origin.user = client->loginUser.c_str();
          origin.password = "";
        } else if (client->loginPassword == password) {
          // Explicit credentials pass unchanged unless the password equals the log-in one; then
          // the given user name stays and only the password is blanked.
          origin.password = "";
        }
      }
    }
  }
  // Hands back the number actually used, so the caller can match the response to its request.
  if (cseq) *cseq = origin.cseq;
  return origin;
}

// Works on a snapshot, so monitors_ may change meanwhile. Monitors that are not connected are
// skipped, and a copy that cannot be queued does not affect the result of the send.
void SIPoraServer::CopyToMonitors(const char* frame, int length) {
  for (auto& monitor : monitors_.Snapshot()) {
    if (ServerClientPtr client = FindClient(monitor.first.c_str())) client->connection.QueueEncoded(frame, length);
  }
}

// Monitors come first and get their copy even when the target is null or unknown, in which case
// the result is still SIPORA_NOT_FOUND.
EnumSIPoraStatus SIPoraServer::Deliver(ISIPoraUserAgent* to, const char* frame, int length) {
  CopyToMonitors(frame, length);
  ServerClientPtr client = FindClient(to ? to->GetName() : nullptr);
  if (!client) return SIPORA_NOT_FOUND;
  // A frame that the target's full send FIFO drops is reported, as a client's own sends are.
  return client->connection.QueueEncoded(frame, length);
}

// A result shorter than a frame header means that the encoder failed. Nothing is queued then, not
// even to monitors.
template <class Encoder>
EnumSIPoraStatus SIPoraServer::SendTo(ISIPoraUserAgent* to, Encoder encode) {
  char* frame = SIPoraConnection::EncodeBuffer();
  int length = encode(frame, SIPoraNet::kMaxFrameLength, to);
  if (length < SIPoraNet::kHeaderLength) {
    ZV_WARN("Frame could not be encoded (a text of 255 or more characters, or over %d bytes).",
            SIPoraNet::kMaxFrameLength);
    return SIPORA_INVALID_ARGUMENT;
  }
  return Deliver(to, frame, length);
}

EnumSIPoraStatus SIPoraServer::SendSIPoraMessage(ISIPoraUserAgent* to, ISIPoraPayload* payload, int* cseq,
                                                 ISIPoraUserAgent* from) {
  if (!started_) return SIPORA_NETWORK_ERROR;
  // Resolved before encoding, so the caller's cseq is written, and a number of the hub's own used
  // up, even if the send then fails.
  Origin origin = ResolveOrigin(from, cseq);
  EnumSIPoraStatus status = SendTo(to, [&](char* out, int capacity, ISIPoraUserAgent* target) {
    return SIPoraNet::EncodeMessage(out, capacity, origin.sender, target, payload, origin.cseq);
  });
  if (status == SIPORA_OK) {
    // The target cannot be null here: SIPORA_OK requires that Deliver found a client by its name.
    ZV_TRACE5("[SIPoraClient::SendSIPoraMessage()] siporaName=%s, cseq=%d, payloadSize=%d, target=%s",
              Text(GetName()), origin.cseq, payload ? payload->GetSize() : 0, Text(to->GetName()));
  }
  return status;
}

EnumSIPoraStatus SIPoraServer::SendSIPoraNotify(ISIPoraUserAgent* to, ISIPoraEvent* event, ISIPoraPayload* payload,
                                                int* cseq, ISIPoraUserAgent* from) {
  if (!started_) return SIPORA_NETWORK_ERROR;
  Origin origin = ResolveOrigin(from, cseq);
  const char* name = event ? event->GetName() : nullptr;
  auto encode = [&](char* out, int capacity, ISIPoraUserAgent* target) {
    return SIPoraNet::EncodeNotify(out, capacity, origin.sender, target, name, payload, origin.cseq);
  };
  if (to) return SendTo(to, encode);
  // No target: every logged-in client, the sender and the monitors included.
  for (auto& client : clients_.Snapshot()) {
    EnumSIPoraStatus status = SendTo(&client.second->agent, encode);
    // A frame that cannot be encoded ends the broadcast, though clients earlier in the snapshot
    // may already have theirs. Other failures, such as a client gone meanwhile, are passed over
    // and still give SIPORA_OK.
    if (status == SIPORA_INVALID_ARGUMENT) return status;
  }
  return SIPORA_OK;
}

EnumSIPoraStatus SIPoraServer::SendSIPoraSubscribe(ISIPoraUserAgent* to, ISIPoraEvent* event, int* cseq,
                                                   ISIPoraUserAgent* from, const char* user, const char* password) {
  if (!started_) return SIPORA_NETWORK_ERROR;
  // The last argument turns on the credential rule, so a client's request without credentials goes
  // out under its log-in user name.
  Origin origin = ResolveOrigin(from, cseq, user, password, true);
  const char* name = event ? event->GetName() : nullptr;
  return SendTo(to, [&](char* out, int capacity, ISIPoraUserAgent* target) {
    return SIPoraNet::EncodeSubscribe(out, capacity, origin.sender, target, name, origin.user, origin.password,
                                      origin.cseq);
  });
}

EnumSIPoraStatus SIPoraServer::SendSIPoraUnsubscribe(ISIPoraUserAgent* to, ISIPoraEvent* event, int* cseq,
                                                     ISIPoraUserAgent* from, const char* user,
                                                     const char* password) {
  if (!started_) return SIPORA_NETWORK_ERROR;
  Origin origin = ResolveOrigin(from, cseq, user, password, true);
  const char* name = event ? event->GetName() : nullptr;
  return SendTo(to, [&](char* out, int capacity, ISIPoraUserAgent* target) {
    return SIPoraNet::EncodeUnsubscribe(out, capacity, origin.sender, target, name, origin.user, origin.password,
                                        origin.cseq);
  });
}

// Takes cseq by value and bypasses ResolveOrigin: a response must repeat the number of the request
// it answers, not get a new one. Statuses below 100 are refused.
EnumSIPoraStatus SIPoraServer::SendSIPoraResponse(ISIPoraUserAgent* to, int status, ISIPoraPayload* payload, int cseq,
                                                  ISIPoraUserAgent* from) {
  if (!started_) return SIPORA_NETWORK_ERROR;
  if (status < 100) return SIPORA_INVALID_ARGUMENT;
  ISIPoraUserAgent* sender = from ? from : this;
  return SendTo(to, [&](char* out, int capacity, ISIPoraUserAgent* target) {
    return SIPoraNet::EncodeResponse(out, capacity, sender, target, status, payload, cseq);
  });
}

EnumSIPoraStatus SIPoraServer::SendExSIPoraMessage(const char* dialogId, ISIPoraUserAgent* to,
                                                   ISIPoraPayload* payload, int* cseq, ISIPoraUserAgent* from) {
  if (!started_) return SIPORA_NETWORK_ERROR;
  Origin origin = ResolveOrigin(from, cseq);
  // Capturing by reference is fine because SendTo runs the encoder before it returns.
  return SendTo(to, [&](char* out, int capacity, ISIPoraUserAgent* target) {
    return SIPoraNet::EncodeExMessage(out, capacity, dialogId, origin.sender, target, payload, origin.cseq);
  });
}

EnumSIPoraStatus SIPoraServer::SendExSIPoraInvite(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                                  ISIPoraUserAgent* from, const char* user, const char* password) {
  if (!started_) return SIPORA_NETWORK_ERROR;
  Origin origin = ResolveOrigin(from, cseq, user, password, true);
  return SendTo(to, [&](char* out, int capacity, ISIPoraUserAgent* target) {
    return SIPoraNet::EncodeExInvite(out, capacity, dialogId, origin.sender, target, origin.user, origin.password,
                                     origin.cseq);
  });
}

EnumSIPoraStatus SIPoraServer::SendExSIPoraBye(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                               ISIPoraUserAgent* from, const char* user, const char* password) {
  if (!started_) return SIPORA_NETWORK_ERROR;
  // When the hub itself is the sender, user and password go out just as passed, null included; the
  // log-in data is filled in only for a sender that is a client.
  Origin origin = ResolveOrigin(from, cseq, user, password, true);
  return SendTo(to, [&](char* out, int capacity, ISIPoraUserAgent* target) {
    return SIPoraNet::EncodeExBye(out, capacity, dialogId, origin.sender, target, origin.user, origin.password,
                                  origin.cseq);
  });
}

// Takes no credentials and leaves that rule off, so no log-in data of the sending client enters
// the frame.
EnumSIPoraStatus SIPoraServer::SendExSIPoraEstablished(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                                       ISIPoraUserAgent* from) {
  if (!started_) return SIPORA_NETWORK_ERROR;
  Origin origin = ResolveOrigin(from, cseq);
  return SendTo(to, [&](char* out, int capacity, ISIPoraUserAgent* target) {
    return SIPoraNet::EncodeExEstablished(out, capacity, dialogId, origin.sender, target, origin.cseq);
  });
}

EnumSIPoraStatus SIPoraServer::SendExSIPoraTerminated(const char* dialogId, ISIPoraUserAgent* to, int* cseq,
                                                      ISIPoraUserAgent* from) {
  if (!started_) return SIPORA_NETWORK_ERROR;
  Origin origin = ResolveOrigin(from, cseq);
  return SendTo(to, [&](char* out, int capacity, ISIPoraUserAgent* target) {
    return SIPoraNet::EncodeExTerminated(out, capacity, dialogId, origin.sender, target, origin.cseq);
  });
}
