// What a call-control server sends once a phone is registered, through the client core's reader thread (run on
// the fuzzer's thread) or the soft phone's, whose media requests open, start and close RTP sessions and sound
// channels. The first byte picks the client; the rest is the byte stream of framed messages, after which the
// server is gone.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "phoneproto/LankoPhone.h"
#include "phoneproto/LankoSocket.h"
#include "phoneproto/ZvLankoTapi.h"
#include "phoneproto/tests/event_recorder.h"

// The pauses of the client and the soft phone, linked here in place of platform::SleepMs (see CMakeLists.txt):
// every party is in this process, so no pause waits for anything.
extern "C" void __wrap__ZN8platform7SleepMsEj(uint32_t) {}

// Gives the client the fuzzer's end of the stream as its connection, as a registration would.
struct LankoReaderFeed {
  static void Connect(ZvLankoTapi& client, int fd) { client.SetSocket(std::make_shared<LankoSocket>(fd, "Fuzz ")); }
};

namespace {

template <class Client>
void Run(int fd, ZvLankoEvent& events) {
  auto client = std::make_unique<Client>(&events);
  client->SetReadTimeout(0);
  LankoReaderFeed::Connect(*client, fd);
  client->ReadLankoProcess();
  client->TearDown();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static bool once = (::signal(SIGPIPE, SIG_IGN), true);
  (void)once;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) __builtin_trap();
  // The whole stream is waiting, then the server closes: what the client sends back goes nowhere.
  size_t sent = 1;
  while (sent < size) {
    ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  ::close(fds[1]);
  lanko_test::Recorder events(12);
  if (data[0] & 1)
    Run<LankoPhone>(fds[0], events);
  else
    Run<ZvLankoTapi>(fds[0], events);
  return 0;
}
