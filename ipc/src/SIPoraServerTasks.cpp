// The four tasks of the server: accept, per connection read (log-in, then data) and write, and clean-up.
#include <malloc.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/TempCharBuffer.h"
#include "common/ZvLoggerUtil.h"
#include "ipc/src/SIPoraNet.h"
#include "ipc/src/SIPoraServer.h"
#include "ipc/src/SIPoraSettings.h"
#include "ipc/src/SIPoraValues.h"
#include "platform/base/base.h"

namespace {

const char* Text(const char* text) { return text ? text : ""; }
bool Empty(const char* text) { return !text || !*text; }

// Names and events are written into line-based payloads, where CR and LF end a line and "|" a field; a NUL
// would make the name read as another, shorter one.
bool IsCleanName(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n|\0", 4)) == std::string_view::npos;
}

// For the log: control bytes, "|" and the backslash written as escapes.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (byte < 0x20 || byte == 0x7F || c == '|') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// Traced at level and handed to the host as an error whose payload is the text: the host's own log has what a
// host must hear of, whether or not the library's trace is on.
void Report(ISIPoraNetworkEventListener* host, int level, EnumSIPoraStatus status, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void Report(ISIPoraNetworkEventListener* host, int level, EnumSIPoraStatus status, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  safeVsnprintf(text, sizeof text, format, args);
  va_end(args);
  ZV_TRACE(level, "%s", text);
  if (!host) return;
  SIPoraPayload payload(static_cast<int>(std::strlen(text)) + 1);
  payload.SetData(text, static_cast<int>(std::strlen(text)) + 1);
  host->OnError(status, &payload);
}

class ClientMessage : public platform::TaskMessage {
 public:
  static constexpr uint8_t kType = kUserStart;
  explicit ClientMessage(ServerClientPtr client) : TaskMessage(kType, 0), client(std::move(client)) {}
  ServerClientPtr client;
};

}  // namespace

// Accept task.

void SIPoraServerNetAcceptTask::RequestShutdown() {
  Task::RequestShutdown();
  server_.admission_.Wake();
}

int SIPoraServerNetAcceptTask::ExpireWaiting(uint64_t now, int maxMs) {
  uint64_t next = now + static_cast<uint64_t>(maxMs);
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // One with bytes waits for a slot within its log-in time; a silent one only for its first bytes.
    const uint64_t end = it->acceptedAt + (it->hasBytes ? SIPoraServer::kLoginTimeoutMs
                                                       : SIPoraServer::kFirstBytesTimeoutMs);
    if (now >= end) {
      if (it->hasBytes) {
        ZV_ERROR("[Server] Connection from %s found no free log-in slot in time.", it->socket->RemoteIp().c_str());
      } else {
        ++droppedSilent_;
      }
      it = waiting_.erase(it);
      continue;
    }
    next = std::min(next, end);
    ++it;
  }
  return static_cast<int>(next - now);
}

void SIPoraServerNetAcceptTask::AdmitWaiting(uint64_t now) {
  int waitingWithBytes = 0;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (!it->hasBytes) {
      ++it;
      continue;
    }
    if (server_.pendingLogins_ >= SIPoraServer::kMaxPendingLogins) {
      // One stalled log-in is closed per connection that waits; its slot comes free when its task ends.
      if (++waitingWithBytes > server_.evictionsUnderway_ && !server_.EvictStalledLogin(now)) return;
      ++it;
      continue;
    }
    ++server_.pendingLogins_;
    auto client = std::make_shared<SIPoraServerClient>(server_, std::move(it->socket));
    client->acceptedAt = it->acceptedAt;
    server_.AddConnection(client);
    // The read task starts the write task: a burst of log-ins does not wait for each one's threads in turn.
    client->readTask->Start();
    client->started.Set();
    it = waiting_.erase(it);
  }
}

uint64_t SIPoraServerNetAcceptTask::GivesWayAt(const Waiting& waiting) {
  return waiting.acceptedAt + SIPoraServer::kSilentBeforeGivingWayMs;
}

std::list<SIPoraServerNetAcceptTask::Waiting>::iterator SIPoraServerNetAcceptTask::SilentToGiveWay(uint64_t now) {
  return std::find_if(waiting_.begin(), waiting_.end(),
                      [&](const Waiting& w) { return !w.hasBytes && now >= GivesWayAt(w); });
}

void SIPoraServerNetAcceptTask::AcceptNew(uint64_t now) {
  // A bounded batch, so that the waiting ones are looked at again soon under a flood of connections.
  const size_t room = static_cast<size_t>(server_.WaitingRoomSize());
  for (size_t i = 0; i < room; ++i) {
    const bool full = waiting_.size() >= room;
    auto givesWay = full ? SilentToGiveWay(now) : waiting_.end();
    // Without one to give way, the newcomers wait in the listen backlog until a log-in slot takes one waiting.
    if (full && givesWay == waiting_.end()) return;
    std::unique_ptr<platform::TcpConnection> socket = server_.listenSocket_->AcceptWaiting();
    if (!socket) return;
    if (full) {
      waiting_.erase(givesWay);
      ++droppedSilent_;
    }
    // Its own time: a connection's silence counts from when the hub took it, not from the batch's start.
    waiting_.push_back(Waiting{std::move(socket), platform::TickCount64(), false});
  }
}

void SIPoraServerNetAcceptTask::LogDropped(uint64_t now, bool force) {
  // One line a second at most: a flood of idle connections must not become a flood of log lines.
  if (droppedSilent_ == 0 || (!force && now < droppedLoggedAt_ + 1000)) return;
  Report(server_.networkListener_, 2, SIPORA_NETWORK_ERROR,
         "[Server] %d connections closed that sent nothing in %d ms or gave way to newer ones.", droppedSilent_,
         SIPoraServer::kFirstBytesTimeoutMs);
  droppedSilent_ = 0;
  droppedLoggedAt_ = now;
}

void SIPoraServerNetAcceptTask::Run() {
  ZvLoggerUtil::SetThreadLogName("SiporaAcceptTask");
  ZV_ENTER_EXIT(5, "", "[SIPoraServerNetAcceptTask::run]");
  server_.cleanupTask_ = std::make_unique<SIPoraServerClientCleanupTask>(server_);
  server_.cleanupTask_->Start();
  server_.started_ = true;
  if (ISIPoraNetworkEventListener* network = server_.networkListener_) network->OnConnected();

  std::vector<platform::TcpConnection*> watched;
  std::vector<Waiting*> watchedEntries;
  std::vector<platform::ConnectionPoller::Readiness> ready;
  while (!IsShuttingDown()) {
    uint64_t now = platform::TickCount64();
    int timeoutMs = ExpireWaiting(now, 1000);
    AdmitWaiting(now);
    LogDropped(now, false);
    watched.clear();
    watchedEntries.clear();
    bool roomForNew = waiting_.size() < static_cast<size_t>(server_.WaitingRoomSize());
    for (Waiting& entry : waiting_) {
      if (entry.hasBytes) {
        // A stalled log-in may have to make room soon.
        timeoutMs = std::min(timeoutMs, 100);
        continue;
      }
      if (!roomForNew) {
        // The oldest silent one gives way to a newcomer once it has been silent long enough.
        const uint64_t givesWayAt = GivesWayAt(entry);
        if (now >= givesWayAt) roomForNew = true;
        else timeoutMs = std::min(timeoutMs, static_cast<int>(givesWayAt - now));
      }
      watched.push_back(entry.socket.get());
      watchedEntries.push_back(&entry);
    }
    bool acceptable = false;
    // Without room, new connections wait in the listen backlog.
    platform::TcpListener* listener = roomForNew ? server_.listenSocket_.get() : nullptr;
    if (!server_.admission_.Wait(listener, watched, timeoutMs, ready, acceptable)) break;
    if (!server_.listenSocket_->IsOk()) break;
    if (IsShuttingDown()) break;
    for (size_t i = 0; i < watched.size(); ++i) {
      if (ready[i] == platform::ConnectionPoller::Readiness::kBytes) watchedEntries[i]->hasBytes = true;
      if (ready[i] == platform::ConnectionPoller::Readiness::kEnded) watchedEntries[i]->socket.reset();
    }
    waiting_.remove_if([](const Waiting& w) {
      if (w.socket) return false;
      ZV_ERROR("[Server] Connection closed unexpectedly.");
      return true;
    });
    now = platform::TickCount64();
    if (acceptable && roomForNew) AcceptNew(now);
  }
  LogDropped(platform::TickCount64(), true);
  waiting_.clear();

  {
    CriticalSectionLock guard(server_.lock_);
    for (auto& client : server_.clients_.Snapshot()) {
      ZV_INFO("[Server] Requested shutdown for client \"%s\".", client.first.c_str());
    }
    // Connections still logging in are ended too, so that no task outlives the server.
    server_.CloseAllConnections();
  }
  server_.WaitForNoConnections();
  ZV_INFO("[Server][AcceptThread] All clients already shutdown.");
  if (ISIPoraNetworkEventListener* network = server_.networkListener_) network->OnDisconnected();
  server_.cleanupTask_->WaitUntilShutDown();
  server_.cleanupTask_.reset();
  ZV_INFO("[Server][AcceptThread] Deleted cleanup thread pointer.");
  server_.started_ = false;
  ZV_INFO("[Server][AcceptThread] Deleted server socket pointer.");
  ZV_INFO("[Server] Accept thread shutdown.");
}

// Clean-up task.

void SIPoraServerClientCleanupTask::Post(ServerClientPtr client) {
  queue_.Send(std::make_unique<ClientMessage>(std::move(client)));
}

void SIPoraServerClientCleanupTask::RequestShutdown() {
  Task::RequestShutdown();
  queue_.Send(std::make_unique<platform::TaskMessage>(platform::TaskMessage::kShutdown, 0), 0);
}

void SIPoraServerClientCleanupTask::Dispose(ServerClientPtr client) {
  ZV_INFO("[Server][ClientCleanupThread] Disposing client \"%s\".", Text(client->Name()));
  client->readTask->WaitUntilShutDown();
  client->writeTask->WaitUntilShutDown();
  client->readTask.reset();
  client->writeTask.reset();
  // The socket goes with the record, once nobody can close it any more.
  server_.RemoveConnection(client.get());
}

void SIPoraServerClientCleanupTask::Run() {
  ZvLoggerUtil::SetThreadLogName("OraSrvCleanup");
  ZV_ENTER_EXIT(5, "", "[SIPoraServerClientCleanupTask::run()]");
  bool disposedSinceTrim = false;
  while (!IsShuttingDown()) {
    std::unique_ptr<platform::TaskMessage> message = queue_.Receive(1000);
    if (message && message->Type() == ClientMessage::kType) {
      Dispose(std::move(static_cast<ClientMessage&>(*message).client));
      disposedSinceTrim = true;
    } else if (!message && disposedSinceTrim) {
      // A second without a client leaving ends a burst of them: the allocator keeps the pages their records,
      // buffers and threads freed unless it is told to give them back.
      malloc_trim(0);
      disposedSinceTrim = false;
    }
  }
  // Whatever is still queued is disposed of as well.
  while (std::unique_ptr<platform::TaskMessage> message = queue_.Receive(0)) {
    if (message->Type() == ClientMessage::kType) Dispose(std::move(static_cast<ClientMessage&>(*message).client));
  }
  ZV_INFO("[Server] ClientCleanup thread shutdown.");
}

// Write task.

void SIPoraServerNetWriteTask::RequestShutdown() {
  Task::RequestShutdown();
  client_.connection.WriteSignal().Set();
}

void SIPoraServerNetWriteTask::Run() {
  ZV_ENTER_EXIT(5, "", "[SIPoraServerNetWriteTask::run()]");
  SIPoraConnection& connection = client_.connection;
  bool named = false;
  // Sleeps until signalled: a queued frame, the close after a rejection and the stop each signal it.
  while (!IsShuttingDown()) {
    connection.WriteSignal().Wait();
    connection.WriteSignal().Reset();
    if (!named && client_.named.load(std::memory_order_acquire) && !Empty(client_.Name())) {
      named = true;
      ZvLoggerUtil::SetThreadLogName(TaskLogName("SWr_", client_.Name(), "SWr_Unknown").c_str());
      ZV_TRACE5("[SIPoraServerNetWriteTask::run()] : siporaName=%s", client_.Name());
    }
    connection.Drain();
    if (client_.closeAfterFlush) {
      // The rejection may have been queued after the drain above.
      connection.Drain();
      // Gives the client a second to read BADAUTHENINFO and echo it.
      for (int i = 0; i < 10 && !IsShuttingDown(); ++i) platform::SleepMs(100);
      connection.CloseSocket();
      break;
    }
  }
  connection.Drain();
  // The read task has ended (or the rejection is done): the connection goes with the last answer written.
  connection.CloseSocket();
  ZV_INFO("[Server] Write thread for client \"%s\" shutdown.", Text(client_.Name()));
}

// Read task: log-in.

bool SIPoraServerNetReadTask::Fail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  safeVsnprintf(text, sizeof text, format, args);
  va_end(args);
  ZV_ERROR("%s", text);
  return false;
}

void SIPoraServerNetReadTask::Answer(int status) {
  client_.connection.QueueFrame([&](char* out, int capacity) {
    return SIPoraNet::EncodeResponse(out, capacity, &server_, &client_.agent, status, nullptr, 0);
  });
}

bool SIPoraServerNetReadTask::LogIn() {
  SIPoraConnection& connection = client_.connection;
  FifoBuffer& fifo = connection.ReceiveFifo();
  // The whole log-in has one deadline, so that an idle or slow peer cannot hold a connection slot.
  // It counts from the acceptance: the time in the waiting room is part of it.
  const uint64_t deadline = client_.acceptedAt + SIPoraServer::kLoginTimeoutMs;

  // From when the read task is there to read it: a log-in whose task has not run yet has not stalled.
  client_.AwaitClient(platform::TickCount64());
  int type = connection.ReceiveFrame(deadline);
  if (!client_.StopAwaiting()) {
    return Fail("[Server] Client sent no whole Register in %d ms while others waited: connection closed.",
                SIPoraServer::kStalledLoginMs);
  }
  if (fifo.GetLength() == 0) {
    if (platform::TickCount64() >= deadline) return Fail("[Server] Client did not log in in time.");
    return Fail("[Server] Connection closed unexpectedly.");
  }
  if (type != SIPORA_TYPE_REGISTER) return Fail("[Server] Client did not send a Register.");
  const char* name = nullptr;
  std::string_view cutName;
  int result = SIPoraNet::DecodeRegister(fifo.GetData(), fifo.GetLength(), &name, &cutName);
  if (!SIPoraNet::IsDecoded(result, fifo.GetData(), fifo.GetLength())) {
    fifo.Clear();
    return Fail("[Server] parsing Register from client.");
  }
  // A name that could end a line or field where it is written is refused as bad credentials are, after the
  // challenge, so that the client hears the answer it knows for a refused log-in; it is never taken on. So is
  // an empty name, which is what a MESSAGE without addressee names.
  const bool emptyName = cutName.empty() && Empty(name);
  const bool refused = emptyName || !cutName.empty() || !IsCleanName(Text(name));
  const std::string refusedName = refused ? Escaped(cutName.empty() ? std::string_view(Text(name)) : cutName) : "";
  client_.agent.SetName(refused ? "" : Text(name));
  client_.named.store(true, std::memory_order_release);
  fifo.Adjust(-result);
  const char* clientName = client_.Name();
  if (*clientName) {
    ZvLoggerUtil::SetThreadLogName(TaskLogName("SRd_", clientName, "SRd_Unknown").c_str());
    ZV_TRACE5("[SIPoraServerNetReadTask::run()] : siporaName=%s", clientName);
  }
  if (!refused && !server_.WaitNameFree(clientName, deadline)) {
    Answer(SIPORA_TYPE_CONFLICT);
    return Fail("[Server] \"%s\" has been registered before.", clientName);
  }
  // Waits from before the challenge goes: an answer may come before the wait would otherwise begin.
  client_.AwaitClient(platform::TickCount64());
  connection.QueueFrame([&](char* out, int capacity) {
    return SIPoraNet::EncodeAuthenChallenge(out, capacity, server_.GetName());
  });

  type = connection.ReceiveFrame(deadline);
  if (!client_.StopAwaiting()) {
    return Fail("[Server] Client \"%s\" sent no whole authentication response in %d ms while others waited: "
                "connection closed.",
                clientName, SIPoraServer::kStalledLoginMs);
  }
  if (fifo.GetLength() == 0) {
    if (platform::TickCount64() >= deadline) return Fail("[Server] Client \"%s\" did not log in in time.", clientName);
    return Fail("[Server] Connection with client \"%s\" unexpectedly.", clientName);
  }
  if (type != SIPORA_TYPE_AUTHENRESPONSE) {
    return Fail("[Server] Client \"%s\" did not send an authentication response.", clientName);
  }
  const char* user = nullptr;
  const char* password = nullptr;
  result = SIPoraNet::DecodeAuthenResponse(fifo.GetData(), fifo.GetLength(), &user, &password);
  if (!SIPoraNet::IsDecoded(result, fifo.GetData(), fifo.GetLength())) {
    fifo.Clear();
    return Fail("[Server] parsing authentication response from client \"%s\".", clientName);
  }
  client_.loginUser = Text(user);
  client_.loginPassword = Text(password);
  fifo.Adjust(-result);
  if (refused) {
    Answer(SIPORA_TYPE_UNAUTHORIZED);
    if (emptyName) {
      Report(server_.networkListener_, 1, SIPORA_AUTHENTICATION_FAILED, "[Server] Client without a name refused.");
    } else {
      Report(server_.networkListener_, 1, SIPORA_AUTHENTICATION_FAILED,
             "[Server] Client name \"%s\" refused: it holds CR, LF, \"|\" or NUL.", refusedName.c_str());
    }
    return false;
  }

  bool monitor = false;
  {
    CriticalSectionLock guard(server_.lock_);
    if (server_.clients_.Contains(clientName)) {
      Answer(SIPORA_TYPE_CONFLICT);
      return false;
    }
    const std::string& loginUser = client_.loginUser;
    if (loginUser == kMonitorUser || loginUser == kMonitorClientUser) {
      monitor = loginUser == kMonitorUser;
      // The reserved users get in only with a password provisioned where only the service may write.
      std::string expected = ProvisionedPassword(monitor ? kMonitorPasswordValue : kMonitorClientPasswordValue);
      if (expected.empty() || expected != client_.loginPassword) {
        Answer(SIPORA_TYPE_UNAUTHORIZED);
        return Fail(monitor ? "[Server] Authentication rejected for monitor \"%s\"."
                            : "[Server] Authentication rejected for monitor's client \"%s\".",
                    clientName);
      }
    } else {
      ISIPoraNetworkEventListener* network = server_.networkListener_;
      // The copies: the texts in the FIFO move when the bytes that followed them are moved to the front.
      int verdict = network ? network->OnAuthorization(&client_.agent, client_.loginUser.c_str(),
                                                       client_.loginPassword.c_str())
                            : -1;
      if (verdict == 0) {
        Answer(SIPORA_TYPE_UNAUTHORIZED);
        return Fail("[Server] Authentication rejected for client \"%s\".", clientName);
      }
      if (verdict < 0) {
        Answer(SIPORA_TYPE_INTERNAL_ERROR);
        return Fail("[Server] Authentication failed due to internal server error for client \"%s\".", clientName);
      }
    }
    server_.clients_.Insert(clientName, client_.shared_from_this());
    if (monitor) {
      server_.monitors_.Insert(clientName, true);
      CriticalSectionLock clientGuard(client_.lock);
      client_.authorized = true;
    }
    Answer(SIPORA_TYPE_OK);
  }
  if (ISIPoraNetworkEventListener* network = server_.networkListener_) network->OnAccepted(&client_.agent);
  CriticalSectionLock clientGuard(client_.lock);
  if (client_.authorized) client_.connection.QueueFrame(SIPoraNet::EncodeAuthorized);
  client_.loggedIn = true;
  return true;
}

// Read task: data phase.

void SIPoraServerNetReadTask::Run() {
  ZvLoggerUtil::SetThreadLogName("SRd_Unknown");
  ZV_ENTER_EXIT(5, "", "[SIPoraServerNetReadTask::run()]");
  client_.writeTask->Start();
  platform::TcpConnection* socket = client_.connection.Socket();
  client_.agent.SetHost(socket->RemoteIp().c_str());
  client_.agent.SetPort(socket->RemotePort());
  bool loggedIn = LogIn();
  // However the log-in ended, it can no longer be closed to make room: whether it was is settled here.
  server_.LoginEnded(!client_.StopAwaiting());
  if (loggedIn) DataPhase();
  EndConnection(loggedIn);
}

void SIPoraServerNetReadTask::DataPhase() {
  SIPoraConnection& connection = client_.connection;
  const char* name = client_.Name();
  // Bytes that followed the credentials in the same read are handled before the next read.
  while (!IsShuttingDown()) {
    Step step = Step::Next;
    while (step == Step::Next && connection.ReceiveFifo().GetLength() > 0) {
      step = HandleFrame();
      if (step == Step::Next && !connection.SocketOk()) {
        ZV_TRACE5("SocketError : siporaName=%s, socket invalid", name);
        step = Step::NeedBytes;
      }
    }
    if (step == Step::Stop || IsShuttingDown()) break;
    if (connection.Receive() < 1) {
      ZV_ERROR("siporaName=%s : can not read socket", name);
      break;
    }
  }
}

void SIPoraServerNetReadTask::EndConnection(bool loggedIn) {
  const char* name = client_.Name();
  ServerClientPtr self = client_.shared_from_this();
  if (loggedIn) {
    if (ISIPoraNetworkEventListener* network = server_.networkListener_) {
      network->OnDisconnectedClient(&client_.agent);
    }
    {
      CriticalSectionLock guard(server_.lock_);
      server_.clients_.Remove(name);
      server_.monitors_.Remove(name);
    }
    server_.NameReleased();
  }
  client_.writeTask->RequestShutdown();
  client_.connection.WriteSignal().Set();
  // The credentials are not kept beyond the connection.
  client_.loginUser.clear();
  client_.loginPassword.clear();
  ZV_INFO("[Server] Read thread for client \"%s\" shutdown.", Text(name));
  client_.started.Wait();
  server_.cleanupTask_->Post(std::move(self));
}

bool SIPoraServerNetReadTask::IsCleanEvent(int type) {
  const char* event = frame_.event.GetName();
  const bool whole = frame_.cutText.empty();
  if (whole && IsCleanName(Text(event))) return true;
  bool authorized;
  {
    CriticalSectionLock guard(client_.lock);
    authorized = client_.authorized;
  }
  Report(server_.networkListener_, 1, SIPORA_INVALID_ARGUMENT,
         "[Server] %s of client \"%s\" refused: its event \"%s\"%s holds CR, LF, \"|\" or NUL.",
         SIPoraNet::TypeName(type), client_.Name(), Escaped(Text(event)).c_str(),
         whole ? "" : " (or another text of it)");
  // Answered as the hub answers an event it cannot take; frames of an unauthorized client get no answer.
  if (authorized) {
    client_.connection.QueueFrame([&](char* out, int capacity) {
      return SIPoraNet::EncodeResponse(out, capacity, &server_, &client_.agent, kBadEventStatus, nullptr,
                                       frame_.cseq);
    });
  }
  return false;
}

SIPoraServerNetReadTask::Step SIPoraServerNetReadTask::HandleFrame() {
  SIPoraConnection& connection = client_.connection;
  FifoBuffer& fifo = connection.ReceiveFifo();
  const char* in = fifo.GetData();
  const int available = fifo.GetLength();
  const int type = SIPoraNet::PeekFrameType(in, available);
  const char* name = client_.Name();
  if (type == SIPORA_TYPE_INCOMPLETE) return Step::NeedBytes;
  if (type == SIPORA_TYPE_UNKNOWN || type == SIPORA_TYPE_BAD) {
    ZV_ERROR("Error : siporaName=%s, %s", name, SIPoraNet::TypeName(type));
    connection.CloseSocket();
    return Step::Stop;
  }
  if (type == SIPORA_TYPE_BADAUTHENINFO) {
    connection.CloseSocket();
    return Step::Stop;
  }

  // AUTHORIZED is the server's to send; from a client it is a defect like the log-in frames.
  int result = type == SIPORA_TYPE_AUTHORIZED ? -1 : frame_.Decode(type, in, available);
  if (!SIPoraNet::IsDecoded(result, in, available)) {
    ZV_ERROR("ParserError : siporaName=%s, siporaType=%s", name, SIPoraNet::TypeName(type));
    connection.CloseSocket();
    return Step::Stop;
  }
  client_.lastCSeq = frame_.cseq;
  if ((type == SIPORA_TYPE_SUBSCRIBE || type == SIPORA_TYPE_UNSUBSCRIBE || type == SIPORA_TYPE_NOTIFY) &&
      !IsCleanEvent(type)) {
    fifo.Adjust(-result);
    return Step::Next;
  }
  // A connection speaks for its own party only: whatever the frame claims, its sender is the client that
  // logged in on it (the agent the host was given at log-in).
  frame_.sender.CopyFrom(&client_.agent);
  if (Empty(frame_.user) || Empty(frame_.password)) {
    frame_.user = client_.loginUser.c_str();
    frame_.password = client_.loginPassword.c_str();
  }
  bool authorized;
  {
    CriticalSectionLock guard(client_.lock);
    authorized = client_.authorized;
  }
  if (authorized) frame_.Deliver(type, server_.dataListener_, server_.exDataListener_);
  fifo.Adjust(-result);
  return Step::Next;
}
