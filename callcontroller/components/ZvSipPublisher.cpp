/*
 * Sends a publisher's registrations and NOTIFY requests over one client socket and turns the
 * server's answers into handler calls. SetActive opens the connection, and RegisterPublisher and
 * Notify build, trace and send a request on it. Received bytes pass from SockRead through buffer_,
 * which cuts them into whole messages, to HandleMessage, which picks the result handler. No record
 * of sent requests is kept, so an answer is placed by its own To and CSeq headers alone.
 */
#include "callcontroller/components/ZvSipPublisher.h"

#include <algorithm>
#include <cctype>

#include "callcontroller/components/SipConnection.h"

// The local address is looked up once, here, and goes into the requests built later. The socket
// handlers capture this, so the object must stay where it was built.
TZvSipPublisher::TZvSipPublisher()
    : localHostAddr_(zvcc::LocalHostIPv4()), socket_(zvcc::OwnerLoopPoster()) {
  socket_.OnRead = [this] { SockRead(); };
  socket_.OnError = [this](TErrorEvent kind, int& code) { SocketError(kind, code); };
  socket_.OnConnect = [this] { ClientSocketConnect(); };
  socket_.OnDisconnect = [this] { ClientSocketDisconnect(); };
}

bool TZvSipPublisher::GetActive() const { return socket_.Active(); }

// Activating an active publisher leaves its connection and buffered bytes alone, so a changed
// PresenceServer takes effect after a SetActive(false). The result is Active() right after Open;
// the senders test Connected() for themselves.
bool TZvSipPublisher::SetActive(bool active) {
  if (!active) {
    buffer_.Clear();
    socket_.Close();
    return false;
  }
  if (GetActive()) return true;
  // Half a message left by an earlier connection would be joined to the first bytes of the new one
  // and spoil its framing.
  buffer_.Clear();
  zvcc::AimSocket(socket_, PresenceServer);
  socket_.Open();
  return GetActive();
}

// The result holds views into this object's strings and into publisher, so it must be used up
// while they live and stay unchanged; both callers pass it straight to a request builder.
zvcc::RequestParties TZvSipPublisher::Parties(const std::string& publisher) const {
  return {PresenceServer, localHostAddr_, Sender, publisher};
}

bool TZvSipPublisher::RegisterPublisher(const std::string& publisher, const std::string& body, int expires) {
  std::string request = zvcc::RegisterRequest(Parties(publisher), body, expires);
  SipDebug(std::string(zvcc::kSendTrace) + "\r\n");
  SipDebug(request);
  if (!socket_.Connected()) {
    // Without a connection the handler runs inside this call, before false is returned, and sees
    // the same 500 a server could answer.
    if (OnRegResult) OnRegResult(this, 500, publisher);
    return false;
  }
  socket_.Send(request);
  return true;
}

bool TZvSipPublisher::RegPublisher(const std::string& publisher, const std::string& body) {
  return RegisterPublisher(publisher, body, 7200);
}

// Takes the path of a registration with an empty body and an expiry of 0, which in SIP ends a
// registration.
bool TZvSipPublisher::UnregPublisher(const std::string& publisher) { return RegisterPublisher(publisher, "", 0); }

// Returns true when the socket took the whole request. Without a connection it returns false and,
// unlike RegisterPublisher, calls no result handler.
bool TZvSipPublisher::Notify(const std::string& publisher, const std::string& body) {
  std::string request = zvcc::NotifyRequest(Parties(publisher), body);
  SipDebug(std::string(zvcc::kSendTrace) + "\r\n");
  SipDebug(request);
  if (!socket_.Connected()) return false;
  size_t sent = socket_.Send(request);
  // If 300 bytes of a 500-byte request were taken, the last 200 go to the trace and the result is
  // false.
  if (sent == request.size()) return true;
  // The program runs hidden: what was not sent goes to the trace instead of a message box nobody answers.
  if (sent > 0) SipDebug("TZvSipPublisher Notify Error: " + request.substr(sent));
  return false;
}

void TZvSipPublisher::SipDebug(const std::string& text) {
  if (OnDebug) OnDebug(this, text);
}

void TZvSipPublisher::SockRead() {
  std::string chunk = socket_.Receive(zvcc::kReadChunk);
  if (chunk.empty()) return;
  zvcc::TSipReceiveBuffer::Taken taken = buffer_.Append(chunk);
  // The messages are copies held by taken, so a handler that deactivates the publisher and so
  // empties buffer_ does not disturb this loop.
  for (const std::string& message : taken.messages) HandleMessage(message);
  zvcc::TraceBufferDrop(taken, socket_, [this](const std::string& text) { SipDebug(text); });
}

void TZvSipPublisher::HandleMessage(const std::string& message) {
  SipDebug(std::string(zvcc::kReceiveTrace) + "\r\n" + message);
  int status = zvcc::StatusCode(message);
  // A message without a status line gives -100, so a request from the server ends here, traced but
  // not reported.
  if (status <= 0) return;
  std::string publisher = zvcc::HeaderValue(message, "To");
  std::string cseq = zvcc::HeaderValue(message, "CSeq");
  // The method is looked for in capitals below. The unsigned char parameter matters, since toupper
  // is undefined for negative values.
  std::transform(cseq.begin(), cseq.end(), cseq.begin(), [](unsigned char c) { return std::toupper(c); });
  int errCode = zvcc::ResultCode(status);
  // CSeq numbers are 1 in both kinds of request, so the method word tells the answers apart: "1
  // NOTIFY" goes to OnNotifyResult, and a CSeq without that word, or a missing one, counts as a
  // registration result.
  if (cseq.find("NOTIFY") != std::string::npos) {
    if (OnNotifyResult) OnNotifyResult(this, errCode, publisher, std::string(zvcc::MessageBody(message)));
  } else if (OnRegResult) {
    OnRegResult(this, errCode, publisher);
  }
}

// The handler runs before the socket is closed and gets a copy of the code, so nothing it writes
// there reaches the socket, which gets 0 back in every case.
void TZvSipPublisher::SocketError(TErrorEvent kind, int& code) {
  int copy = code;
  if (OnSocketError) OnSocketError(this, &socket_, kind, copy);
  if (kind == TErrorEvent::Disconnect) socket_.Close();
  code = 0;
}

void TZvSipPublisher::ClientSocketConnect() {
  if (OnConnect) OnConnect(this, &socket_);
}

void TZvSipPublisher::ClientSocketDisconnect() {
  if (OnDisconnect) OnDisconnect(this, &socket_);
}
