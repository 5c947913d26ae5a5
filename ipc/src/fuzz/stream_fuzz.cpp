// A byte stream from a peer of the IPC library, arriving in cuts the input chooses, read by the real tasks: the
// hub's read task from the first byte on (its log-in, then frames assembled across reads), or a client's or a
// monitor's log-in and read task when the stream is what a hub sends (the monitor's companion client is let in
// by the target on a connection of its own). The first byte picks the side; the rest is cuts, each a length byte
// and that many bytes (the last cut takes what is left). Then the peer stops sending, and the run ends when the
// side under test has closed the connection, the hub's side once the hub has dropped it as well.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraServer.h"
#include "ipc/src/SIPoraNet.h"
#include "ipc/src/SIPoraValues.h"
#include "platform/base/base.h"
#include "platform/base/sync.h"
#include "platform/portlib/task.h"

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

// Sends the cuts one by one, then stops sending.
void SendCuts(int fd, const uint8_t* data, size_t size) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  while (size > 1) {
    const size_t cut = std::min<size_t>(size_t(data[0]) + 1, size - 1);
    ssize_t sent;
    do {
      sent = ::send(fd, data + 1, cut, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) break;
    data += cut + 1;
    size -= cut + 1;
  }
  ::shutdown(fd, SHUT_WR);
}

// Reads until the other side closes (or a bound passes: a side under test stuck past its log-in deadline would
// be a finding of its own).
void DrainUntilClosed(int fd) {
  char sink[4096];
  const uint64_t until = platform::TickCount64() + 20000;
  for (;;) {
    pollfd waiter{fd, POLLIN, 0};
    // libFuzzer's timer signal interrupts a wait now and then.
    int ready = ::poll(&waiter, 1, 1000);
    if ((ready < 0 && errno != EINTR) || platform::TickCount64() > until) __builtin_trap();
    if (ready <= 0) continue;
    ssize_t got = ::recv(fd, sink, sizeof sink, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
  }
}

void Play(int fd, const uint8_t* data, size_t size) {
  SendCuts(fd, data, size);
  DrainUntilClosed(fd);
}

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// The hub is done with a stream once its connection is dropped: the connection's tasks have ended (their threads
// joined) and its record has left the hub and is destroyed. Its socket closes before that.
struct HubStreamFeed {
  // Queued to the clean-up task behind the records it disposes of, and freed after each of them. It says so once
  // its memory is given back too, so that the run ends with all it took given back.
  class Mark : public platform::TaskMessage {
   public:
    Mark() : TaskMessage(kUserStart + 1, 0) {}
    static void operator delete(void* mark) {
      ::operator delete(mark);
      Passed().Set();
    }
    // Kept for good: the task may still be inside Set when a wait for it returns.
    static platform::Event& Passed() {
      static platform::Event passed;
      return passed;
    }
  };

  static bool Dropped(SIPoraServer& hub, int timeoutMs) {
    {
      std::unique_lock<std::mutex> guard(hub.connectionsLock_);
      if (!hub.connectionsChanged_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                            [&] { return hub.connections_.empty(); })) {
        return false;
      }
    }
    // The record leaves the list before the clean-up task lets go of it.
    hub.cleanupTask_->queue_.Send(std::make_unique<Mark>(), timeoutMs);
    return Mark::Passed().Wait(timeoutMs);
  }
};

namespace {

void FeedHub(const uint8_t* data, size_t size) {
  static Admitting listener;
  static SIPoraServer* hub = [] {
    auto* server = new SIPoraServer("zvLocalSipServer");
    listener.server = server;
    server->SetNetworkEventListener(&listener);
    server->SetExDataEventListener(&listener);
    if (server->Start(0) != SIPORA_OK) __builtin_trap();
    while (server->GetListenPort() == 0) platform::SleepMs(1);
    return server;
  }();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(hub->GetListenPort());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINTR) __builtin_trap();
  Play(fd, data, size);
  ::close(fd);
  // A hub that keeps a closed connection past its log-in deadline would be a finding of its own.
  if (!HubStreamFeed::Dropped(*hub, 20000)) __builtin_trap();
}

// The hub's end for a client or a monitor: a listener of the target's own.
int HubPort(int& port) {
  static int listenerPort = 0;
  static int hub = [] {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      __builtin_trap();
    }
    listenerPort = ntohs(address.sin_port);
    return fd;
  }();
  port = listenerPort;
  return hub;
}

// The next connection to the hub's end; the target is of no use without it.
int AcceptNext(int hub) {
  int connection;
  do {
    connection = ::accept4(hub, nullptr, nullptr, SOCK_CLOEXEC);
  } while (connection < 0 && errno == EINTR);
  if (connection < 0) __builtin_trap();
  return connection;
}

// The next connection to the hub's end, or -1 once given up waits until stop holds.
int AcceptUnless(int hub, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd waiter{hub, POLLIN, 0};
    if (::poll(&waiter, 1, 10) <= 0) continue;
    int connection = ::accept4(hub, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0 || errno != EINTR) return connection;
  }
  return -1;
}

void FeedClient(const uint8_t* data, size_t size) {
  int port = 0;
  const int hub = HubPort(port);
  Admitting listener;
  IExSIPoraClient* client = CreateExSIPoraClient("zvPopup");
  client->SetNetworkEventListener(&listener);
  client->SetExDataEventListener(&listener);
  std::thread peer([&] {
    const int connection = AcceptNext(hub);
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

// The monitor reads the stream; its companion client gets the challenge and the 200 it waits for, and then
// nothing.
void FeedMonitor(const uint8_t* data, size_t size) {
  int port = 0;
  const int hub = HubPort(port);
  Admitting listener;
  IExSIPoraMonitor* monitor = CreateExSIPoraMonitor();
  monitor->SetName("zvMonitor");
  monitor->SetNetworkEventListener(&listener);
  monitor->SetExDataEventListener(&listener);
  std::atomic<bool> connectReturned{false};
  // One thread takes both connections in the order the monitor makes them: its own, then its companion's.
  std::thread peer([&] {
    const int connection = AcceptNext(hub);
    SendCuts(connection, data, size);
    int companion = AcceptUnless(hub, connectReturned);
    if (companion >= 0) {
      char frame[SIPoraNet::kMaxFrameLength];
      SIPoraUserAgent server, client;
      server.SetName("zvLocalSipServer");
      client.SetName("zvMonitorCLIENT");
      int length = SIPoraNet::EncodeAuthenChallenge(frame, sizeof frame, "zvLocalSipServer");
      length += SIPoraNet::EncodeResponse(frame + length, int(sizeof frame) - length, &server, &client,
                                          SIPORA_TYPE_OK, nullptr, 0);
      ::send(companion, frame, size_t(length), MSG_NOSIGNAL);
    }
    DrainUntilClosed(connection);
    ::close(connection);
    if (companion >= 0) ::close(companion);  // the companion goes with the monitor
  });
  if (monitor->ConnectTo("127.0.0.1", port, "alice", "secret") == SIPORA_OK) {
    const uint64_t until = platform::TickCount64() + 20000;
    while (monitor->IsConnected()) {
      if (platform::TickCount64() > until) __builtin_trap();
      platform::SleepMs(1);
    }
  }
  connectReturned = true;
  monitor->CloseConnection();
  peer.join();
  monitor->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0: FeedHub(data + 1, size - 1); break;
    case 1: FeedClient(data + 1, size - 1); break;
    default: FeedMonitor(data + 1, size - 1); break;
  }
  return 0;
}
