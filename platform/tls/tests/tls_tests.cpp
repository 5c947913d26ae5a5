// The TLS layer's failures before any certificate is seen: each ends within its bound and says why.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/portlib/socket.h"
#include "platform/tls/tls.h"

namespace {

// A loopback peer that accepts one connection, writes its text (if any) and then only waits for the end.
class Peer {
 public:
  explicit Peer(std::string says) {
    listener_ = platform::TcpListener::Listen(0, 1, "127.0.0.1");
    thread_ = std::thread([this, says] {
      if (auto connection = listener_->Accept()) {
        if (!says.empty()) connection->WriteAll(says.data(), static_cast<int>(says.size()));
        char buffer[4096];
        while (connection->Read(buffer, sizeof buffer, 10000) > 0) {
        }
      }
    });
  }
  ~Peer() {
    listener_->Close();
    thread_.join();
  }
  int Port() const { return listener_->Port(); }

 private:
  std::unique_ptr<platform::TcpListener> listener_;
  std::thread thread_;
};

}  // namespace

TEST(TlsClientSessionTest, FailedHandshakesEndWithinTheirBoundAndSayWhy) {
  struct Row {
    std::string peerSays, trustFile;
    int timeoutMs;
    std::string error;
  } rows[] = {
      {"", "", 300, "timed out"},
      {"220 plain text where a handshake should be\r\n", "", 10000, "handshake failed"},
      {"", "/no/such/certificates.pem", 10000, "cannot read the trusted certificates"},
  };
  for (const Row& row : rows) {
    Peer peer(row.peerSays);
    auto connection = platform::TcpConnection::Connect("127.0.0.1", peer.Port());
    ASSERT_NE(connection, nullptr);
    platform::TlsClientSession session(*connection);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(session.Handshake("127.0.0.1", row.trustFile, row.timeoutMs));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << row.error;
    EXPECT_NE(session.ErrorText().find(row.error), std::string::npos) << session.ErrorText();
    // Nothing is read or written through a session that never started.
    char buffer[16];
    EXPECT_EQ(session.Read(buffer, sizeof buffer, 0), 0);
    EXPECT_FALSE(session.WriteAll("x", 1));
    connection->Close();
  }
}
