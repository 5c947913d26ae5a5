// A client TLS session on a TCP connection that is already open, for protocols that switch to TLS on the same
// connection. The peer's certificate must chain to the system's trusted certificates (or to those of a file the
// caller names) and name the host or address the caller connected to.
#pragma once

#include <memory>
#include <string>

#include "platform/portlib/socket.h"

namespace platform {

class TlsClientSession {
 public:
  // The connection stays the caller's and must outlive the session.
  explicit TlsClientSession(TcpConnection& connection);
  ~TlsClientSession();
  TlsClientSession(const TlsClientSession&) = delete;
  TlsClientSession& operator=(const TlsClientSession&) = delete;

  // The handshake, within timeoutMs. peerName is a host name or a dotted address; trustFile a PEM file of trusted
  // certificates, empty for the system's. False with ErrorText when it fails or the peer is not trusted.
  bool Handshake(const std::string& peerName, const std::string& trustFile, int timeoutMs);

  // As TcpConnection::Read: bytes read (at least 1); 0 at end of stream or on error; TcpConnection::kTimedOut
  // when nothing came within timeoutMs.
  int Read(void* buffer, int size, int timeoutMs);
  bool WriteAll(const void* data, int size);
  // Tells the peer the session ends (best effort, without waiting for its answer).
  void Shutdown();
  const std::string& ErrorText() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace platform
