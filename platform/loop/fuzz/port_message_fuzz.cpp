// Datagrams that any local process can send to the three local message ports: the first byte picks the port,
// the rest is one datagram. A thread's process port must hand out only whole wire messages, a service's control
// channel only what its status reader accepts, and the assisted-telephony receiver only whole requests whose
// texts end inside their fields.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/loop/process_port.h"
#include "platform/services/runtime.h"
#include "platform/telephony/host.h"

namespace {

void SendToProcessPort(const uint8_t* data, size_t size) {
  static std::unique_ptr<platform::ProcessPort> port = platform::ProcessPort::Open();
  static int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (!port || sender < 0) __builtin_trap();
  // The port's abstract name, as its senders spell it.
  sockaddr_un target{};
  target.sun_family = AF_UNIX;
  std::string name = "zv-loop-" + port->address().ToString();
  std::memcpy(target.sun_path + 1, name.data(), name.size());
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::sendto(sender, data, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&target), length) < 0) return;
  platform::PortMessage message;
  // A wire message is 24 bytes: nothing else may come through.
  while (port->Get(message, 0)) {
    if (size != 24) __builtin_trap();
  }
}

void SendToServiceChannel(const uint8_t* data, size_t size) {
  static int pair[2] = {-1, -1};
  if (pair[0] < 0 && ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) __builtin_trap();
  if (::send(pair[1], data, size, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) return;
  std::string message;
  if (platform::services::Receive(pair[0], message, 0) != 1) return;
  // What the supervisor and the service's dispatcher make of a message.
  platform::ServiceStatus status;
  if (message.rfind("STATUS ", 0) == 0) platform::services::DecodeStatus(message.substr(7), status);
  if (message.rfind("CONTROL ", 0) == 0) std::strtoul(message.c_str() + 8, nullptr, 10);
}

void ReadRequest(const uint8_t* data, size_t size) {
  LINEREQMAKECALL request;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  if (!platform::telephony::ReadMakeCallRequest(copy.get(), static_cast<ssize_t>(size), request)) return;
  if (std::strlen(request.szDestAddress) >= sizeof request.szDestAddress ||
      std::strlen(request.szAppName) >= sizeof request.szAppName ||
      std::strlen(request.szCalledParty) >= sizeof request.szCalledParty ||
      std::strlen(request.szComment) >= sizeof request.szComment) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  switch (data[0] % 3) {
    case 0: SendToProcessPort(data + 1, size - 1); break;
    case 1: SendToServiceChannel(data + 1, size - 1); break;
    default: ReadRequest(data + 1, size - 1); break;
  }
  return 0;
}
