// Received bytes of any kind through the frame assembly of the Lanko socket, split at a point the input chooses.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "phoneproto/LankoSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the receive buffer size; the rest arrives in two pieces.
  const int bufferSize = 1 + (data[0] | (data[1] << 8)) % 4000;
  data += 2;
  size = std::min<size_t>(size - 2, 60000);
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  LankoSocket socket(fds[0], "Fuzz ");
  std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize));
  const size_t first = size / 2;
  auto readAll = [&] {
    int length = 0;
    for (int i = 0; i < 200; ++i) {
      if (!socket.ReadMessage(buffer.data(), bufferSize, length, 0, __FILE__, __LINE__)) break;
      if (length > bufferSize) __builtin_trap();
    }
  };
  if (first && ::write(fds[1], data, first) != static_cast<ssize_t>(first)) __builtin_trap();
  readAll();
  if (size > first && ::write(fds[1], data + first, size - first) != static_cast<ssize_t>(size - first))
    __builtin_trap();
  ::close(fds[1]);
  readAll();
  return 0;
}
