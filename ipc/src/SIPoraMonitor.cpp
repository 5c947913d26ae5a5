/*
 * Logs a monitor in to the server over TCP, opens a companion client with the caller's credentials
 * and then hands incoming frames to the data listeners from a read task. ConnectTo performs the
 * login on the same connection and receive buffer that the read task uses later, so the task
 * starts only after the login is finished. When its loop ends, the task resets the shared state
 * through EndConnection, while CloseConnection waits for the task and frees it.
 */
#include "ipc/src/SIPoraMonitor.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "common/ZvLoggerUtil.h"
#include "ipc/src/SIPoraNet.h"
#include "ipc/src/SIPoraSettings.h"
#include "ipc/src/Texts.h"
#include "platform/base/base.h"


SIPoraMonitor::SIPoraMonitor() {
  char name[200];
  // The default name ends in the current time in seconds; ConnectTo registers with GetName and
  // derives the companion's name from it.
  std::snprintf(name, sizeof name, "zvSIPoraMonitor%u", static_cast<unsigned>(std::time(nullptr)));
  name_.Set(name);
}

SIPoraMonitor::~SIPoraMonitor() {
  // The read task works on this object's members, so it is joined before anything else is taken
  // down.
  CloseConnection();
  DestroyCompanion();
}

void SIPoraMonitor::OnConnected() {
  // Remembered so that EndConnection can answer this OnConnected with an OnDisconnected.
  companionAuthorized_ = true;
  if (ISIPoraNetworkEventListener* network = networkListener_) network->OnConnected();
}

void SIPoraMonitor::OnError(EnumSIPoraStatus status, ISIPoraPayload* payload) {
  if (ISIPoraNetworkEventListener* network = networkListener_) network->OnError(status, payload);
}

void SIPoraMonitor::DestroyCompanion() {
  if (!companion_) return;
  // Its end must not come back here as a close of the monitor while it is being destroyed.
  companion_->SetNetworkEventListener(nullptr);
  companion_->Release();
  // Makes a repeated call do nothing and lets GetClient and GetExClient return null.
  companion_ = nullptr;
}

EnumSIPoraStatus SIPoraMonitor::CloseConnection() {
  std::lock_guard guard(closeLock_);
  // Sampled before the wait, because EndConnection on the read task clears connected_.
  bool wasConnected = connected_;
  if (wasConnected) connection_.CloseSocket();
  // Also needed when the server ended the connection first: connected_ is false by then, but the
  // finished task still has to be joined and freed.
  if (readTask_) readTask_->WaitUntilShutDown();
  readTask_.reset();
  return wasConnected ? SIPORA_OK : SIPORA_NETWORK_ERROR;
}

EnumSIPoraStatus SIPoraMonitor::Fail(EnumSIPoraStatus status, const char* line) {
  if (line) ZV_ERROR("%s", line);
  connection_.CloseSocket();
  connection_.ResetSocket();
  return status;
}

// Tears down the previous task and companion first, since the login reads connection_ directly. On
// every failure it returns with connected_ false and no companion.
EnumSIPoraStatus SIPoraMonitor::ConnectTo(const char* host, int port, const char* user, const char* password) {
  CloseConnection();
  DestroyCompanion();
  connected_ = false;
  auto socket = host ? platform::TcpConnection::Connect(host, port) : nullptr;
  if (!socket) return SIPORA_NETWORK_ERROR;
  connection_.SetSocket(std::move(socket));
  if (EnumSIPoraStatus status = LogIn(host, port); status != SIPORA_OK) return status;

  // The companion sends for the monitor's user, with the credentials it was given.
  std::string companionName = std::string(Text(GetName())) + "CLIENT";
  companion_ = CreateExSIPoraClient(companionName.c_str());
  companion_->SetNetworkEventListener(this);
  // Cleared before the companion connects, so that an OnConnected arriving during that call is not
  // overwritten.
  companionAuthorized_ = false;
  EnumSIPoraStatus result = companion_->ConnectTo(host, port, user, password);
  if (result != SIPORA_OK) {
    DestroyCompanion();
    return Fail(result, nullptr);
  }
  {
    // Both addresses come from the live socket, not from the host argument; EndConnection clears
    // them under this same lock.
    CriticalSectionLock guard(stateLock_);
    serverAgent_->SetHost(connection_.Socket()->RemoteIp().c_str());
    SetConnectionHost(connection_.Socket()->LocalIp().c_str());
  }
  // Port and flag are set before the task starts. If the task ended at once, setting them
  // afterwards would undo what EndConnection had cleared.
  port_ = port;
  connected_ = true;
  std::lock_guard guard(closeLock_);
  readTask_ = std::make_unique<SIPoraMonitorNetReadTask>(*this);
  readTask_->Start();
  return SIPORA_OK;
}

EnumSIPoraStatus SIPoraMonitor::LogIn(const char* host, int port) {
  ZV_ENTER_EXIT(5, "", "[SIPoraMonitor::ConnectTo()] : siporaName=%s, host=%s", Text(GetName()), Text(host));
  FifoBuffer& fifo = connection_.ReceiveFifo();
  // Bytes left over from an earlier connection would be read as the start of this server's reply.
  fifo.Clear();
  char frame[SIPoraNet::kMaxFrameLength];
  int length = SIPoraNet::EncodeRegister(frame, sizeof frame, GetName());
  if (length < 0 || !connection_.Socket()->WriteAll(frame, length)) return Fail(SIPORA_NETWORK_ERROR, nullptr);

  // The deadline is an absolute tick count, taken anew for each of the two replies, so a slow
  // first reply does not shorten the second.
  int type = connection_.ReceiveFrame(platform::TickCount64() + kLoginStepMs);
  if (fifo.GetLength() == 0) return Fail(SIPORA_PROTOCOL_ERROR, "[Monitor] Connection closed unexpectedly.");
  if (type == SIPORA_TYPE_CONFLICT) {
    return Fail(SIPORA_CONFLICT, "[Monitor] Server responds for Register with CONFLICT.");
  }
  if (type != SIPORA_TYPE_AUTHENCHALLENGE) {
    return Fail(SIPORA_PROTOCOL_ERROR, "[Monitor] Server did not respond for Register appropriately.");
  }
  const char* serverName = nullptr;
  int result = SIPoraNet::DecodeAuthenChallenge(fifo.GetData(), fifo.GetLength(), &serverName);
  // A server name of seven letters makes a frame of 12 + 9 = 21 bytes, the same number as
  // SIPORA_TYPE_INCOMPLETE, so the result alone does not decide.
  if (!SIPoraNet::IsDecoded(result, fifo.GetData(), fifo.GetLength())) {
    fifo.Clear();
    return Fail(SIPORA_PROTOCOL_ERROR, "[Monitor] server did not send authentication challenge.");
  }
  {
    CriticalSectionLock guard(stateLock_);
    serverAgent_ = std::make_unique<SIPoraUserAgent>();
    serverAgent_->SetName(Text(serverName));
    serverAgent_->SetPort(port);
  }
  // Only now may the frame go, because serverName points into the buffer.
  fifo.Adjust(-result);

  std::string password = ProvisionedPassword(kMonitorPasswordValue);
  length = SIPoraNet::EncodeAuthenResponse(frame, sizeof frame, kMonitorUser, password.c_str());
  if (length < 0 || !connection_.Socket()->WriteAll(frame, length)) return Fail(SIPORA_NETWORK_ERROR, nullptr);
  type = connection_.ReceiveFrame(platform::TickCount64() + kLoginStepMs);
  if (fifo.GetLength() == 0) return Fail(SIPORA_NETWORK_ERROR, "[Monitor] Connection closed unexpectedly.");
  if (type != SIPORA_TYPE_OK) return Fail(SIPORA_AUTHENTICATION_FAILED, "[Monitor] Authentication failed.");
  // What follows the answer (AUTHORIZED, the first copies) stays for the read task.
  fifo.Adjust(-SIPoraNet::FrameLength(fifo.GetData()));
  return SIPORA_OK;
}

void SIPoraMonitor::EndConnection() {
  connected_ = false;
  ISIPoraNetworkEventListener* network = networkListener_;
  // The exchange tests and clears the flag in one step, so one OnConnected gets at most one
  // OnDisconnected. The listener is called outside stateLock_ and before the port, host and server
  // agent are cleared.
  if (companionAuthorized_.exchange(false) && network) network->OnDisconnected();
  port_ = 0;
  {
    CriticalSectionLock guard(stateLock_);
    SetConnectionHost(nullptr);
    serverAgent_.reset();
  }
  connection_.CloseSocket();
  ZV_INFO("[Monitor] Read thread shutdown.");
}

void SIPoraMonitorNetReadTask::Run() {
  ZvLoggerUtil::SetThreadLogName("MonitorRead");
  ZV_ENTER_EXIT(5, "", "[SIPoraMonitorNetReadTask::run()] : siporaName=%s", Text(monitor_.GetName()));
  SIPoraConnection& connection = monitor_.connection_;
  while (!IsShuttingDown()) {
    // Empties the buffer of whole frames before reading again; the login may have left some, so
    // this comes before the first Receive.
    while (connection.ReceiveFifo().GetLength() > 0 && connection.SocketOk() && HandleFrame()) {
    }
    if (IsShuttingDown() || connection.Receive() < 1) break;
  }
  monitor_.EndConnection();
}

bool SIPoraMonitorNetReadTask::HandleFrame() {
  SIPoraConnection& connection = monitor_.connection_;
  FifoBuffer& fifo = connection.ReceiveFifo();
  const char* in = fifo.GetData();
  const int available = fifo.GetLength();
  const int type = SIPoraNet::PeekFrameType(in, available);
  if (type == SIPORA_TYPE_INCOMPLETE) return false;
  // The inner loop of Run comes straight back after each dropped byte, until a header lines up or
  // fewer than 12 bytes remain.
  if (type == SIPORA_TYPE_UNKNOWN || type == SIPORA_TYPE_BAD) {
    // Resynchronises byte by byte instead of giving the connection up.
    fifo.Adjust(-1);
    return true;
  }
  int result;
  if (type == SIPORA_TYPE_BADAUTHENINFO) {
    result = SIPoraNet::FrameLength(in);
    char echo[SIPoraNet::kHeaderLength];
    int length = SIPoraNet::EncodeBadAuthenInfo(echo, sizeof echo);
    if (length > 0) connection.Socket()->Write(echo, length, 300);
  } else {
    // Requests reach the user as decoded; the monitor answers none of them.
    result = frame_.Decode(type, in, available);
    // The listeners run on the read thread and before the frame is removed below, as decoded texts
    // point into the buffer.
    if (SIPoraNet::IsDecoded(result, in, available)) frame_.Deliver(type, monitor_.dataListener_, monitor_.exDataListener_);
  }
  // A sound header with a broken body ends the connection, whereas a bad header is only skipped.
  if (!SIPoraNet::IsDecoded(result, in, available)) {
    ZV_ERROR("ParserError : siporaName=%s, siporaType=%s", Text(monitor_.GetName()), SIPoraNet::TypeName(type));
    connection.CloseSocket();
    return false;
  }
  fifo.Adjust(-result);
  return true;
}
