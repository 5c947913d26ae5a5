// Framing of the Lanko socket over a connected socket pair: frames in pieces, empty and oversized frames,
// payloads larger than the caller's buffer, the keep-alive trace rules and the masked password.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "phoneproto/LankoSocket.h"
#include "phoneproto/LankoStationMessages.h"
#include "phoneproto/ZvLankoApi.h"
#include "testing/fixtures.h"

namespace {

// Runs a LankoSocket on one end of a local stream socket pair while the test handles raw bytes on
// the other. FrameOf and Payload build a frame from a four-byte length, four zero bytes and a
// payload that starts with the message id; Put writes it, and Read makes one short ReadMessage
// call into buffer_, where BufferId finds the id. The fixture closes peer_ in TearDown, so a test
// that closes it earlier must set it to -1.
class Framing : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    socket_ = std::make_unique<LankoSocket>(fds[0], "Test ");
    peer_ = fds[1];
  }
  void TearDown() override {
    if (peer_ >= 0) ::close(peer_);
  }
  void Put(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  static std::vector<uint8_t> FrameOf(uint32_t length, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame(8, 0);
    std::memcpy(frame.data(), &length, 4);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
  }
  static std::vector<uint8_t> Payload(uint32_t id, size_t size) {
    std::vector<uint8_t> payload(size, 0xAB);
    std::memcpy(payload.data(), &id, 4);
    return payload;
  }
  // One read with a short wait: its result and delivered length.
  std::pair<bool, int> Read(int bufferSize = 3000) {
    // At least four bytes are allocated so that BufferId can read an id even after Read(3), yet
    // the socket is told the true bufferSize. Refilling with zeros keeps an earlier message from
    // passing for a new one.
    buffer_.assign(static_cast<size_t>(std::max(bufferSize, 4)), 0);
    int length = -1;
    const bool ok = socket_->ReadMessage(buffer_.data(), bufferSize, length, 50, __FILE__, __LINE__);
    return {ok, length};
  }
  uint32_t BufferId() const {
    uint32_t id;
    std::memcpy(&id, buffer_.data(), 4);
    return id;
  }

  std::unique_ptr<LankoSocket> socket_;
  int peer_ = -1;
  std::vector<uint8_t> buffer_;
};

// Cuts the 20-byte frame at 3, inside the length, and at 10, inside the id. A read that runs out
// of bytes returns true with length 0, and the socket must keep those bytes for the next call.
TEST_F(Framing, AFrameInPiecesIsDeliveredByTheCallThatCompletesIt) {
  const auto frame = FrameOf(12, Payload(0x111, 12));
  Put({frame.begin(), frame.begin() + 3});
  EXPECT_EQ(Read(), std::make_pair(true, 0));
  Put({frame.begin() + 3, frame.begin() + 10});
  EXPECT_EQ(Read(), std::make_pair(true, 0));
  Put({frame.begin() + 10, frame.end()});
  EXPECT_EQ(Read(), std::make_pair(true, 12));
  EXPECT_EQ(BufferId(), 0x111u);
  EXPECT_EQ(buffer_[12], 0) << "ended behind the payload";
}

// A frame that is not delivered must still be consumed: after the 100-byte payload that does not
// fit 64 bytes, the 16-byte frame behind it arrives whole.
TEST_F(Framing, EmptyFramesAreDroppedAndOversizedPayloadsNotDelivered) {
  Put(FrameOf(0, {}));
  EXPECT_EQ(Read(), std::make_pair(true, 0));
  Put(FrameOf(100, Payload(0x92, 100)));
  EXPECT_EQ(Read(64), std::make_pair(true, 0));
  EXPECT_EQ(BufferId(), LankoSocket::kNoMessage);
  Put(FrameOf(16, Payload(0x111, 16)));
  EXPECT_EQ(Read(), std::make_pair(true, 16)) << "a short CallState is still delivered";
  EXPECT_EQ(Read(3), std::make_pair(false, 0)) << "buffer too small";
}

TEST_F(Framing, ABodyAboveTheLimitFailsEveryLaterRead) {
  Put(FrameOf(10001, {}));
  EXPECT_FALSE(Read().first);
  // This frame is complete and well formed, so the second failure comes from the earlier length of
  // 10001 and not from this input.
  Put(FrameOf(4, Payload(0x100, 4)));
  EXPECT_FALSE(Read().first);
}

TEST_F(Framing, PeerCloseAndLocalCloseAreReadFailures) {
  ::close(peer_);
  peer_ = -1;
  EXPECT_FALSE(Read().first);

  // A second SetUp gives the local close a fresh socket pair; buffer_ keeps its 3000 bytes from
  // the read above.
  SetUp();
  std::thread closer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket_->Close();
  });
  // A read that merely times out returns true with length 0, as the partial frames show, so false
  // here means the close ended it and not the 20-second wait.
  int length = 0;
  EXPECT_FALSE(socket_->ReadMessage(buffer_.data(), 3000, length, 20000, __FILE__, __LINE__)) << "woken";
  closer.join();
}

TEST_F(Framing, KeepAliveTracingFollowsOwnerServerVersionAndOverdueAcks) {
  EXPECT_TRUE(socket_->TraceKeepAlive()) << "no owner yet: every thread is foreign";
  EXPECT_EQ(socket_->TracePrefix(), "Test ");
  socket_->RecordOwnerThread();
  EXPECT_FALSE(socket_->TraceKeepAlive());
  EXPECT_EQ(socket_->TracePrefix(), "");
  socket_->SetNewServer(true);
  EXPECT_TRUE(socket_->TraceKeepAlive());
  socket_->SetNewServer(false);
  // A KeepAlive from another thread turns the tracing on until the reader clears the flag.
  std::thread([this] { EXPECT_EQ(LANKO_SEND(*socket_, LankoEmptyMessage(0x0)), 1); }).join();
  EXPECT_TRUE(socket_->TraceKeepAlive());
  socket_->SetKeepAliveOverdue(false);
  EXPECT_FALSE(socket_->TraceKeepAlive());
}

TEST_F(Framing, FramesOnTheWireAndThePasswordNeverInTheTrace) {
  testing_support::TempRoot root;
  const auto path = root.path() / "trace.log";
  std::unique_ptr<ZorvaneTrace, void (*)(ZorvaneTrace*)> trace(CreateZvTrace(),
                                                               [](ZorvaneTrace* t) { t->Release(); });
  ASSERT_TRUE(trace->OpenTraceFile(path.c_str()));
  trace->SetTraceLevel(5);  // full dumps with hexadecimal bytes

  ASSERT_EQ(LANKO_SEND(*socket_, WrapperRegisterMessage("hunter22", 3)), 1);
  std::vector<uint8_t> wire(8 + sizeof(RegisterMessage));
  ASSERT_EQ(::read(peer_, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
  uint32_t length, reserved;
  std::memcpy(&length, wire.data(), 4);
  std::memcpy(&reserved, wire.data() + 4, 4);
  EXPECT_EQ(length, sizeof(RegisterMessage));
  EXPECT_EQ(reserved, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(wire.data() + 12)), "hunter22") << "sent in the clear";

  Put(wire);  // the same frame received
  EXPECT_EQ(Read(), std::make_pair(true, static_cast<int>(sizeof(RegisterMessage))));
  trace->CloseTraceFile();
  const std::string text = testing_support::ReadFile(path);
  // Both directions must be in the trace, or the missing password below would prove nothing.
  EXPECT_NE(text.find("Send     > "), std::string::npos);
  EXPECT_NE(text.find("Received <"), std::string::npos);
  EXPECT_EQ(text.find("hunter22"), std::string::npos);
  // The hexadecimal codes of the first four letters, searched in both cases because 6e and 6E are
  // different text.
  EXPECT_EQ(text.find("68 75 6e 74"), std::string::npos) << "nor its bytes";
  EXPECT_EQ(text.find("68 75 6E 74"), std::string::npos);
}

}  // namespace
