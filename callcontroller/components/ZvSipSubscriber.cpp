/*
 * Sends SUBSCRIBE requests and reports what the server sends back, telling responses from NOTIFY
 * requests. The base class builds the requests and interprets messages, while the derived class
 * supplies the port, the protocol name and the sending. Over TCP, SubscribeSockRead shows the raw
 * bytes to OnCapture, has buffer_ cut them into messages and passes these to Dispatch. The
 * connection must stand before AddPublisher is called, or the request is traced and not sent.
 */
#include "callcontroller/components/ZvSipSubscriber.h"

#include "callcontroller/components/SipConnection.h"

TZvSipCustomSubs::TZvSipCustomSubs() { TakeLocalHostAddr(); }

void TZvSipCustomSubs::TakeLocalHostAddr() { localHostAddr_ = zvcc::LocalHostIPv4(); }

// The result tells whether the request was handed to the transport; the server's verdict comes
// later through OnSubscribeResult.
bool TZvSipCustomSubs::AddPublisher(const std::string& publisher) {
  zvcc::RequestParties parties{PresenceServer, localHostAddr_, Subscriber, publisher};
  // The view of GetProtoStr's temporary string stays valid because the temporary lives to the end
  // of this statement.
  std::string request = zvcc::SubscribeRequest(parties, GetProtoStr(), GetPort());
  SipDebug(std::string(zvcc::kSendTrace) + "\r\n" + request);
  return ClientSend(request);
}

// An index outside the list, such as -1, gives an empty string.
std::string TZvSipCustomSubs::GetPublisher(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= publishers_.size()) return {};
  return publishers_[static_cast<size_t>(index)].Publisher;
}

std::string TZvSipCustomSubs::GetSipServer(int& port) const { return zvcc::SplitPresenceServer(PresenceServer, port); }

void TZvSipCustomSubs::SipDebug(const std::string& text) {
  if (OnDebug) OnDebug(this, text);
}

void TZvSipCustomSubs::SubscribeSockGetReply(const char* message) {
  // The program runs hidden: a fault of the caller is traced, not shown in a box nobody answers.
  if (!message) return SipDebug(" Argument str = NULL in SubscribeSockGetReply()");
  std::string_view text(message);
  SipDebug(std::string(zvcc::kReceiveTrace) + "\r\n" + std::string(text) + "\r\n");
  // A text without a status line is still reported, with -100 as its error code, since ResultCode
  // changes 2xx values alone.
  int errCode = zvcc::ResultCode(zvcc::StatusCode(text));
  if (OnSubscribeResult) {
    OnSubscribeResult(this, errCode, zvcc::HeaderValue(text, "To"), std::string(zvcc::MessageBody(text)));
  }
}

void TZvSipCustomSubs::UserAgentSrv_Read(const char* message) {
  if (!message) return SipDebug(" Argument str = NULL in UserAgentSrv_Read()");
  std::string_view text(message);
  SipDebug("\r\nUser Agent Server received the packet : \r\n" + std::string(text) + "\r\n");
  // The method is compared with case, so "notify" is traced as unsupported and does not reach
  // OnNotify.
  if (zvcc::RequestMethod(text) != "NOTIFY") {
    return SipDebug("User Agent Server received invalid packet (unsupport method)");
  }
  if (OnNotify) OnNotify(this, zvcc::HeaderValue(text, "To"), std::string(zvcc::MessageBody(text)));
}

// c_str() is never null, so the null checks in the two handlers serve direct callers.
void TZvSipCustomSubs::Dispatch(const std::string& message) {
  if (zvcc::IsRequest(message)) {
    UserAgentSrv_Read(message.c_str());
  } else {
    SubscribeSockGetReply(message.c_str());
  }
}

TZvSipTcpSubs::TZvSipTcpSubs() : socket_(zvcc::OwnerLoopPoster()) {
  socket_.OnRead = [this] { SubscribeSockRead(); };
  socket_.OnError = [this](platform::SocketErrorKind kind, int& code) { ClientSocketError(kind, code); };
  socket_.OnConnect = [this] { ClientSocketConnect(); };
  socket_.OnDisconnect = [this] { ClientSocketDisconnect(); };
  buffer_.Clear();
}

// The local port of the connection, which AddPublisher writes into the request.
int TZvSipTcpSubs::GetPort() { return socket_.LocalPort(); }

bool TZvSipTcpSubs::GetActive() { return socket_.Active(); }

bool TZvSipTcpSubs::SetActive(bool active) {
  if (!active) {
    socket_.Close();
    buffer_.Clear();
    return false;
  }
  if (GetActive()) return true;
  // The constructor's lookup may have failed, for example before the network was up; it is tried
  // again here because the requests carry the address.
  if (LocalHostAddr().empty()) TakeLocalHostAddr();
  zvcc::AimSocket(socket_, PresenceServer);
  socket_.Open();
  buffer_.Clear();
  return GetActive();
}

bool TZvSipTcpSubs::ClientSend(const std::string& text) {
  if (!socket_.Connected()) return false;
  socket_.Send(text);
  return true;
}

void TZvSipTcpSubs::SubscribeSockRead() {
  std::string chunk = socket_.Receive(zvcc::kReadChunk);
  if (chunk.empty()) return;
  // Gets the chunk as it was read, which may be part of a message or several of them.
  if (OnCapture) OnCapture(this, chunk.c_str());
  zvcc::TSipReceiveBuffer::Taken taken = buffer_.Append(chunk);
  // Runs before the drop is traced, so messages completed by this chunk are still delivered when
  // the buffer had to be emptied.
  for (const std::string& message : taken.messages) Dispatch(message);
  zvcc::TraceBufferDrop(taken, socket_, [this](const std::string& text) { SipDebug(text); });
}

// OnClientError gets the code by value in its Index parameter. It runs before a socket that failed
// while disconnecting is closed, and the socket gets 0 back in every case.
void TZvSipTcpSubs::ClientSocketError(platform::SocketErrorKind kind, int& code) {
  if (OnClientError) OnClientError(this, code);
  if (kind == platform::SocketErrorKind::Disconnect) socket_.Close();
  code = 0;
}

void TZvSipTcpSubs::ClientSocketConnect() {
  if (OnConnect) OnConnect(this);
}

void TZvSipTcpSubs::ClientSocketDisconnect() {
  if (OnDisconnect) OnDisconnect(this, &socket_);
}
