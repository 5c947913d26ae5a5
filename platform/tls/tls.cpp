/*
 * Runs TLS as the client over a TcpConnection it borrows. OpenSSL never sees the socket: its reads
 * and writes go through a custom BIO whose callbacks find the session's State and call the
 * connection. Handshake builds the context, the session and the BIO and sets ready; Read, WriteAll
 * and Shutdown do nothing before that. Each operation sets State::deadline first, and the read
 * callback waits only for what is left of it.
 */
#include "platform/tls/tls.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Reports the oldest queued OpenSSL error after the caller's words, then empties the queue so that
// a later failure does not pick up a stale cause.
std::string LastSslError(const char* what) {
  std::string text = what;
  if (unsigned long code = ERR_get_error()) {
    char detail[256];
    ERR_error_string_n(code, detail, sizeof detail);
    text += ": ";
    text += detail;
  }
  ERR_clear_error();
  return text;
}

}  // namespace

// The BIO reads and writes through the connection; a read waits at most until the deadline of the operation
// under way, and a read that finds nothing by then is a retry, which the session reports as a time-out.
struct TlsClientSession::State {
  TcpConnection* connection = nullptr;
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  Clock::time_point deadline{};
  bool timedOut = false;
  bool ready = false;  // the handshake succeeded

  // The wait left to the next read, in whole milliseconds and never negative. The reads of one
  // operation share it: if the first takes 100 of 300 ms, the second may wait about 200.
  int RemainingMs() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

  static BIO_METHOD* Method() {
    // Built once, at the first handshake, and shared by the sessions after it; it is not freed.
    static BIO_METHOD* method = [] {
      BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zv tcp connection");
      BIO_meth_set_write(made, [](BIO* bio, const char* data, int size) -> int {
        auto* state = static_cast<State*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        // A failed write sets no retry flag, so OpenSSL takes it as final.
        return state->connection->WriteAll(data, size) ? size : -1;
      });
      BIO_meth_set_read(made, [](BIO* bio, char* buffer, int size) -> int {
        auto* state = static_cast<State*>(BIO_get_data(bio));
        BIO_clear_retry_flags(bio);
        int got = state->connection->Read(buffer, size, state->RemainingMs());
        if (got == TcpConnection::kTimedOut) {
          state->timedOut = true;
          // The retry flag is what makes SSL_get_error answer SSL_ERROR_WANT_READ; timedOut tells
          // Handshake and Read why.
          BIO_set_retry_read(bio);
          return -1;
        }
        return got;  // 0: the peer closed or the connection failed
      });
      // OpenSSL flushes its transport while it sends handshake messages, and an answer of 0 there
      // would fail the handshake.
      BIO_meth_set_ctrl(made, [](BIO*, int command, long, void*) -> long { return command == BIO_CTRL_FLUSH ? 1 : 0; });
      BIO_meth_set_create(made, [](BIO* bio) -> int {
        // BIO_read and BIO_write refuse a BIO that is not marked as initialised.
        BIO_set_init(bio, 1);
        return 1;
      });
      return made;
    }();
    return method;
  }

  ~State() {
    if (ssl) SSL_free(ssl);  // frees the BIO too
    if (context) SSL_CTX_free(context);
  }
};

TlsClientSession::TlsClientSession(TcpConnection& connection) : state_(std::make_unique<State>()) {
  state_->connection = &connection;
}

// Defined here because unique_ptr needs the complete State to delete it.
TlsClientSession::~TlsClientSession() = default;

bool TlsClientSession::Handshake(const std::string& peerName, const std::string& trustFile, int timeoutMs) {
  State& s = *state_;
  if (s.ssl) {
    error_ = "the session has started already";
    return false;
  }
  s.context = SSL_CTX_new(TLS_client_method());
  if (!s.context) {
    error_ = LastSslError("no TLS context");
    return false;
  }
  SSL_CTX_set_min_proto_version(s.context, TLS1_2_VERSION);
  SSL_CTX_set_verify(s.context, SSL_VERIFY_PEER, nullptr);
  const bool trusted = trustFile.empty() ? SSL_CTX_set_default_verify_paths(s.context) == 1
                                         : SSL_CTX_load_verify_locations(s.context, trustFile.c_str(), nullptr) == 1;
  if (!trusted) {
    error_ = LastSslError("cannot read the trusted certificates");
    return false;
  }
  s.ssl = SSL_new(s.context);
  if (!s.ssl) {
    error_ = LastSslError("no TLS session");
    return false;
  }
  in_addr ipv4{};
  in6_addr ipv6{};
  // An address is matched against the certificate's IP entries. A name is matched as a host name
  // and also sent as SNI, which does not allow literal addresses.
  const bool isAddress = inet_pton(AF_INET, peerName.c_str(), &ipv4) == 1 || inet_pton(AF_INET6, peerName.c_str(), &ipv6) == 1;
  if (isAddress) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl), peerName.c_str());
  } else {
    SSL_set_tlsext_host_name(s.ssl, peerName.c_str());
    SSL_set1_host(s.ssl, peerName.c_str());
  }
  BIO* bio = BIO_new(State::Method());
  if (!bio) {
    error_ = LastSslError("no TLS transport");
    return false;
  }
  BIO_set_data(bio, &s);
  // Passing one BIO for both directions hands over a single reference, which the session then
  // owns.
  SSL_set_bio(s.ssl, bio, bio);
  s.deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  s.timedOut = false;
  if (SSL_connect(s.ssl) != 1) {
    long verify = SSL_get_verify_result(s.ssl);
    // The time-out is tested first. The verify result is also X509_V_OK when no certificate was
    // examined, so such failures reach the general branch.
    if (s.timedOut) {
      error_ = "the TLS handshake timed out";
      ERR_clear_error();
    } else if (verify != X509_V_OK) {
      error_ = std::string("the server's certificate is not trusted: ") + X509_verify_cert_error_string(verify);
      ERR_clear_error();
    } else {
      error_ = LastSslError("the TLS handshake failed");
    }
    return false;
  }
  s.ready = true;
  return true;
}

int TlsClientSession::Read(void* buffer, int size, int timeoutMs) {
  State& s = *state_;
  if (!s.ready || size <= 0) return 0;
  // A negative timeout stands for a day, 86,400,000 ms.
  s.deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 24 * 3600 * 1000 : timeoutMs);
  s.timedOut = false;
  int got = SSL_read(s.ssl, buffer, size);
  if (got > 0) return got;
  int reason = SSL_get_error(s.ssl, got);
  ERR_clear_error();
  // Other failures and the peer's orderly close both end as 0.
  if (reason == SSL_ERROR_WANT_READ && s.timedOut) return TcpConnection::kTimedOut;
  return 0;
}

bool TlsClientSession::WriteAll(const void* data, int size) {
  State& s = *state_;
  if (!s.ready) return false;
  const char* bytes = static_cast<const char*>(data);
  // A size of 0 or less succeeds without a call to OpenSSL.
  while (size > 0) {
    s.deadline = Clock::now() + std::chrono::seconds(30);  // a renegotiation read while writing
    int put = SSL_write(s.ssl, bytes, size);
    if (put <= 0) {
      error_ = LastSslError("TLS write failed");
      return false;
    }
    bytes += put;
    size -= put;
  }
  return true;
}

void TlsClientSession::Shutdown() {
  State& s = *state_;
  if (!s.ready) return;
  // A deadline already reached keeps any read during the shutdown from waiting.
  s.deadline = Clock::now();
  SSL_shutdown(s.ssl);
  ERR_clear_error();
}

}  // namespace platform
