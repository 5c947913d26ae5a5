// What a call-control server answers while a phone registers and its lines are read: the client core's
// registration (register, version, configuration, soft key sets, button template, line and speed-dial states,
// the call states sent meanwhile), the soft phone's, and the line discovery of a phone of its own, plain or
// simulated, which connects to the server itself. The first byte picks which; the rest is the server's byte
// stream of framed messages, after which the server sends nothing more.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "phoneproto/LankoSocket.h"
#include "phoneproto/ZvLanko.h"
#include "phoneproto/ZvLankoTapi.h"
#include "phoneproto/tests/event_recorder.h"

// The client's pauses, linked here in place of platform::SleepMs (see CMakeLists.txt): the server is this
// process, so no pause waits for anything.
extern "C" void __wrap__ZN8platform7SleepMsEj(uint32_t) {}

// The registration steps of the client core and of the soft phone on the fuzzer's stream.
struct LankoReaderFeed {
  static void Register(ZvLankoTapi& client, LankoSocket& socket, bool softPhone) {
    if (softPhone)
      client.RegisterPhone(socket, "SEP00AA");
    else
      client.Register(socket, "127.0.0.1", 2000, "SEP00AA", "secret");
  }
};

namespace {

// Reads every line the discovery reports, as a caller would.
class LinesReceiver final : public ILinesInfoEx {
 public:
  void fire_RouterConnected(ILankoLines* lines) override {
    for (int i = 0; i < lines->GetCount(); ++i) {
      ILankoLineStatus* line = lines->GetAt(i);
      seen_ += line->GetLineNumber() + std::strlen(line->GetDirNumber()) + std::strlen(line->GetDisplayName()) +
               std::strlen(line->GetTextLabel()) + line->GetCallStateCount();
    }
  }
  void fire_FoundRouter() override {}
  void fire_Connected() override {}
  void fire_FoundLine(int instance, const char* number, const char* name) override {
    seen_ += instance + std::strlen(number) + std::strlen(name);
  }
  void fire_LinesError(int code, const char* text) override { seen_ += code + std::strlen(text); }
  int Reserved(int) override { return 0; }

 private:
  size_t seen_ = 0;
};

void SendAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

// The server's port for the discoveries, which connect by themselves.
int Listener(uint16_t& port) {
  static int fd = -1;
  static uint16_t bound = 0;
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      __builtin_trap();
    bound = ntohs(address.sin_port);
  }
  port = bound;
  return fd;
}

// One connection of a discovery: the stream sent, then what the phone sends read until it closes.
void Serve(int listener, const uint8_t* data, size_t size) {
  pollfd waiter{listener, POLLIN, 0};
  if (::poll(&waiter, 1, 10000) != 1) return;  // the discovery gave up before it connected
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  SendAll(fd, data, size);
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  for (;;) {
    pollfd reader{fd, POLLIN, 0};
    if (::poll(&reader, 1, 10000) != 1 || ::recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
  ::close(fd);
}

void Discover(bool simulated, const uint8_t* data, size_t size) {
  uint16_t port = 0;
  const int listener = Listener(port);
  std::thread server(Serve, listener, data, size);
  LinesReceiver receiver;
  int lines = 0;
  if (simulated)
    ZvGetLankoLines4SimulatePhoneEx("127.0.0.1", port, "SEP00AA", &lines, &receiver);
  else
    ZvGetLankoLinesEx("127.0.0.1", port, "SEP00AA", "secret", &lines, &receiver);
  server.join();
}

void Register(bool softPhone, const uint8_t* data, size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) __builtin_trap();
  // The whole stream is waiting, then the server closes: what the phone sends goes nowhere.
  SendAll(fds[1], data, size);
  ::close(fds[1]);
  lanko_test::Recorder events(12);
  {
    LankoSocket socket(fds[0], "Fuzz ");
    ZvLankoTapi client(&events);
    LankoReaderFeed::Register(client, socket, softPhone);
    client.TearDown();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool once = (::signal(SIGPIPE, SIG_IGN), true);
  (void)once;
  switch (data[0] & 3) {
    case 0: Register(false, data + 1, size - 1); break;
    case 1: Register(true, data + 1, size - 1); break;
    case 2: Discover(false, data + 1, size - 1); break;
    default: Discover(true, data + 1, size - 1); break;
  }
  return 0;
}
