// A byte stream from a peer of the IPC library, arriving in cuts the input chooses, read by the real tasks: the
// hub's read task from the first byte on (its log-in, then frames assembled across reads), or a client's log-in
// and read task when the stream is what a hub sends. The first byte picks the side; the rest is cuts, each a
// length byte and that many bytes (the last cut takes what is left). Then the peer stops sending, and the run
// ends when the side under test has closed the connection.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "ipc/src/ISIPora.h"
#include "platform/base/base.h"

namespace {

// Lets every log-in in, and takes the frames without answering.
class Admitting : public ISIPoraNetworkEventListener, public IExSIPoraServerDataEventListener,
                  public IExSIPoraClientDataEventListener {
 public:
  ISIPoraServer* server = nullptr;
  std::atomic<bool> ended{false};

  void OnConnected() override {}
  void OnDisconnected() override { ended = true; }
  void OnDisconnectedClient(ISIPoraUserAgent*) override {}
  void OnAccepted(ISIPoraUserAgent* agent) override {
    if (server) server->AuthorizeClient(agent);
  }
  int OnAuthorization(ISIPoraUserAgent*, const char*, const char*) override { return 1; }
  void OnError(EnumSIPoraStatus, ISIPoraPayload*) override { ended = true; }

  void OnMessage(ISIPoraUserAgent*, ISIPoraUserAgent*, ISIPoraPayload*, int) override {}
  void OnNotification(ISIPoraUserAgent*, ISIPoraUserAgent*, ISIPoraEvent*, ISIPoraPayload*, int) override {}
  bool OnSubscription(ISIPoraUserAgent*, ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) override {
    return true;
  }
  bool OnUnsubscription(ISIPoraUserAgent*, ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*,
                        int) override {
    return true;
  }
  void OnResponse(ISIPoraUserAgent*, ISIPoraUserAgent*, int, ISIPoraPayload*, int) override {}
  void OnExMessage(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, ISIPoraPayload*, int) override {}
  void OnExInvite(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, const char*, const char*, int) override {}
  void OnExBye(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, const char*, const char*, int) override {}
  void OnExEstablished(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, int) override {}
  void OnExTerminated(const char*, ISIPoraUserAgent*, ISIPoraUserAgent*, int) override {}

  void OnMessage(ISIPoraUserAgent*, ISIPoraPayload*, int) override {}
  void OnNotification(ISIPoraUserAgent*, ISIPoraEvent*, ISIPoraPayload*, int) override {}
  bool OnSubscription(ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) override { return true; }
  bool OnUnsubscription(ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) override { return true; }
  // OnResponse has the same form on both sides: the one above serves both.
  void OnExMessage(const char*, ISIPoraUserAgent*, ISIPoraPayload*, int) override {}
  void OnExInvite(const char*, ISIPoraUserAgent*, const char*, const char*, int) override {}
  void OnExBye(const char*, ISIPoraUserAgent*, const char*, const char*, int) override {}
  void OnExEstablished(const char*, ISIPoraUserAgent*, int) override {}
  void OnExTerminated(const char*, ISIPoraUserAgent*, int) override {}
};

// Sends the cuts one by one, then stops sending and reads until the other side closes (or a bound passes: the
// log-in deadline of a side under test that is stuck would be a finding of its own).
void Play(int fd, const uint8_t* data, size_t size) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  while (size > 0) {
    size_t cut = std::min<size_t>(size, size_t(data[0]) + 1);
    if (size == 1) break;
    const uint8_t* bytes = data + 1;
    cut = std::min(cut, size - 1);
    if (::send(fd, bytes, cut, MSG_NOSIGNAL) < 0) break;
    data = bytes + cut;
    size -= cut + 1;
  }
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  const uint64_t until = platform::TickCount64() + 20000;
  for (;;) {
    pollfd waiter{fd, POLLIN, 0};
    if (::poll(&waiter, 1, 1000) < 0 || platform::TickCount64() > until) __builtin_trap();
    if (!waiter.revents) continue;
    if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void FeedHub(const uint8_t* data, size_t size) {
  static Admitting listener;
  static IExSIPoraServer* hub = [] {
    IExSIPoraServer* server = CreateExSIPoraServer("zvLocalSipServer");
    listener.server = server;
    server->SetNetworkEventListener(&listener);
    server->SetExDataEventListener(&listener);
    if (server->Start(0) != SIPORA_OK) __builtin_trap();
    while (server->GetListenPort() == 0) platform::SleepMs(1);
    return server;
  }();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(hub->GetListenPort());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) __builtin_trap();
  Play(fd, data, size);
  ::close(fd);
}

void FeedClient(const uint8_t* data, size_t size) {
  // The hub's end: a listener of the target's own.
  static int port = 0;
  static int hub = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      __builtin_trap();
    }
    port = ntohs(address.sin_port);
    return fd;
  }();
  Admitting listener;
  IExSIPoraClient* client = CreateExSIPoraClient("zvPopup");
  client->SetNetworkEventListener(&listener);
  client->SetExDataEventListener(&listener);
  std::thread peer([&] {
    int connection = ::accept4(hub, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) __builtin_trap();
    Play(connection, data, size);
    ::close(connection);
  });
  if (client->ConnectTo("127.0.0.1", port, "alice", "secret") == SIPORA_OK) {
    // The read task ends at the end of the stream or at a frame it refuses.
    const uint64_t until = platform::TickCount64() + 20000;
    while (!listener.ended) {
      if (platform::TickCount64() > until) __builtin_trap();
      platform::SleepMs(1);
    }
  }
  client->CloseConnection();
  peer.join();
  client->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1)
    FeedClient(data + 1, size - 1);
  else
    FeedHub(data + 1, size - 1);
  return 0;
}
