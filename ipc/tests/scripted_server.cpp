/*
 * Plays the server's side of a connection for tests, one client at a time on a loopback socket,
 * with the test deciding which frame goes out and when. Accept replaces the current client, after
 * which ReadFrame and Send exchange frames with it, and RunLogIn chains these into a complete
 * log-in. Received bytes gather in buffer_, which carries what follows one frame over to the next
 * read. The functions in frames build and take apart the bytes through SIPoraNet. Everything runs
 * on the caller's thread and blocks it, mostly up to a time limit.
 */
#include "ipc/tests/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ipc/src/SIPoraNet.h"
#include "ipc/src/SIPoraValues.h"

namespace {

// True also when the peer has closed or the socket has failed, since poll reports those too. The
// recv that follows then tells the end from data.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, timeoutMs) > 0;
}

// Lends the encoder a buffer of the largest frame length and cuts the result to the length it
// returns. A result of zero or less becomes an empty string.
template <class Encoder>
std::string Encode(Encoder encode) {
  std::vector<char> out(SIPoraNet::kMaxFrameLength);
  int length = encode(out.data(), static_cast<int>(out.size()));
  return length > 0 ? std::string(out.data(), static_cast<size_t>(length)) : std::string();
}

SIPoraUserAgent Named(const char* name) {
  SIPoraUserAgent agent;
  agent.SetName(name);
  return agent;
}

}  // namespace

// Port 0 lets the system pick a free port, which getsockname then reads back. Because the socket
// already listens here, a client can connect before Accept is called.
ScriptedServer::ScriptedServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 4);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

ScriptedServer::~ScriptedServer() {
  CloseClient();
  if (listener_ >= 0) ::close(listener_);
}

// Waits with poll first because accept4 on this blocking socket has no time limit. The previous
// client is closed even when no new one comes.
bool ScriptedServer::Accept(int timeoutMs) {
  CloseClient();
  if (!WaitReadable(listener_, timeoutMs)) return false;
  client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  // Without TCP_NODELAY the system could hold back small writes and join them, which would undo
  // the pieces of SendInChunks.
  int one = 1;
  ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Bytes left over from the previous client must not be read as the start of this one's first
  // frame.
  buffer_.clear();
  return client_ >= 0;
}

// One deadline covers all the reads, so a client that trickles bytes cannot extend it. On failure
// the bytes received so far stay in buffer_.
bool ScriptedServer::Fill(size_t wanted, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (buffer_.size() < wanted) {
    // The cast drops fractions, so less than one millisecond left counts as timed out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitReadable(client_, static_cast<int>(left.count()))) return false;
    char chunk[65536];
    ssize_t got = ::recv(client_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(got));
  }
  return true;
}

// The first two bytes give the frame's length, themselves included. With 450 bytes buffered and a
// length of 300, it returns 300 and leaves 150 for the next call. An empty result means no client,
// a time-out, a closed connection or a length below 2. Each of the two Fill calls gets the full
// timeout.
std::string ScriptedServer::ReadFrame(int timeoutMs) {
  if (client_ < 0 || !Fill(2, timeoutMs)) return {};
  size_t length = static_cast<size_t>(SIPoraNet::FrameLength(buffer_.data()));
  if (length < 2 || !Fill(length, timeoutMs)) return {};
  std::string frame = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return frame;
}

// A partial write counts as failure. MSG_NOSIGNAL makes a client that has gone a false result
// instead of a SIGPIPE that would end the test program.
bool ScriptedServer::Send(const std::string& bytes) {
  return client_ >= 0 && ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// The chunk must be above zero, as the loop advances by it. Ten bytes in chunks of 4 go out as 4,
// 4 and 2.
bool ScriptedServer::SendInChunks(const std::string& bytes, size_t chunk) {
  for (size_t at = 0; at < bytes.size(); at += chunk) {
    if (!Send(bytes.substr(at, chunk))) return false;
    // The gap lets the client's read return with what it has; correctness does not depend on its length.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  return true;
}

// Discards what the client still sends until it closes or fails. Having no client counts as ended.
// Our side of the socket stays open until CloseClient.
bool ScriptedServer::WaitForEnd(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (client_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitReadable(client_, static_cast<int>(left.count()))) return false;
    char chunk[4096];
    if (::recv(client_, chunk, sizeof chunk, 0) <= 0) return true;
  }
  return true;
}

void ScriptedServer::CloseClient() {
  if (client_ >= 0) ::close(client_);
  // Marks the client as gone, so a second call does not close a descriptor number that may be in
  // use again.
  client_ = -1;
}

// Each decoder must consume exactly the whole frame, so trailing bytes fail the log-in.
bool ScriptedServer::RunLogIn(const std::string& after) {
  if (!Accept()) return false;
  std::string reg = ReadFrame();
  const char* name = nullptr;
  if (SIPoraNet::DecodeRegister(reg.data(), static_cast<int>(reg.size()), &name) != static_cast<int>(reg.size()))
    return false;
  registeredName = name;
  if (!Send(frames::Challenge("zvLocalSipServer"))) return false;
  std::string answer = ReadFrame();
  const char* u = nullptr;
  const char* p = nullptr;
  if (SIPoraNet::DecodeAuthenResponse(answer.data(), static_cast<int>(answer.size()), &u, &p) !=
      static_cast<int>(answer.size()))
    return false;
  user = u;
  password = p;
  // Sent in one piece with the 200, so the client may get the frames in "after" in the same read
  // as the end of its log-in.
  return Send(frames::Response(200) + after);
}

namespace frames {

std::string Challenge(const char* serverName) {
  return Encode([&](char* o, int c) { return SIPoraNet::EncodeAuthenChallenge(o, c, serverName); });
}

std::string Response(int status, int cseq) {
  auto server = Named("zvLocalSipServer");
  return Encode([&](char* o, int c) { return SIPoraNet::EncodeResponse(o, c, &server, nullptr, status, nullptr, cseq); });
}

std::string Authorized() {
  return Encode([](char* o, int c) { return SIPoraNet::EncodeAuthorized(o, c); });
}

std::string BadAuthenInfo() {
  return Encode([](char* o, int c) { return SIPoraNet::EncodeBadAuthenInfo(o, c); });
}

std::string Message(const char* from, const std::string& payload, int cseq) {
  auto sender = Named(from);
  SIPoraPayload data(4096);
  data.SetData(payload.data(), static_cast<int>(payload.size()));
  return Encode([&](char* o, int c) { return SIPoraNet::EncodeMessage(o, c, &sender, nullptr, &data, cseq); });
}

std::string Subscribe(const char* from, const char* event, int cseq) {
  auto sender = Named(from);
  return Encode(
      [&](char* o, int c) { return SIPoraNet::EncodeSubscribe(o, c, &sender, nullptr, event, "u", "p", cseq); });
}

std::string ExInvite(const char* dialogId, const char* from, int cseq) {
  auto sender = Named(from);
  return Encode(
      [&](char* o, int c) { return SIPoraNet::EncodeExInvite(o, c, dialogId, &sender, nullptr, "u", "p", cseq); });
}

std::string ExMessage(const char* dialogId, const char* from, const std::string& payload, int cseq) {
  auto sender = Named(from);
  SIPoraPayload data(4096);
  data.SetData(payload.data(), static_cast<int>(payload.size()));
  return Encode(
      [&](char* o, int c) { return SIPoraNet::EncodeExMessage(o, c, dialogId, &sender, nullptr, &data, cseq); });
}

int TypeOf(const std::string& frame) { return SIPoraNet::PeekFrameType(frame.data(), static_cast<int>(frame.size())); }

// Reads the last two bytes as a number in the same form as the frame length, so it suits frames
// that end with their CSeq.
int CSeqOf(const std::string& frame) {
  return frame.size() >= 2 ? SIPoraNet::FrameLength(frame.data() + frame.size() - 2) : -1;
}

// Anything but a MESSAGE is decoded as a response. A frame without a sender name gives an empty
// string.
std::string SenderOf(const std::string& frame) {
  SIPoraUserAgent from;
  int status = 0;
  int n = static_cast<int>(frame.size());
  int type = TypeOf(frame);
  if (type == SIPORA_TYPE_MESSAGE) {
    SIPoraNet::DecodeMessage(frame.data(), n, &from, nullptr, nullptr, nullptr);
  } else {
    SIPoraNet::DecodeResponse(frame.data(), n, &from, nullptr, &status, nullptr, nullptr);
  }
  return from.GetName() ? from.GetName() : "";
}

std::string PayloadOf(const std::string& frame) {
  SIPoraPayload payload(64);
  SIPoraNet::DecodeMessage(frame.data(), static_cast<int>(frame.size()), nullptr, nullptr, &payload, nullptr);
  return std::string(payload.GetData(), static_cast<size_t>(payload.GetSize()));
}

}  // namespace frames
