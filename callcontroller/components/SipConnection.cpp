/*
 * Prepares a client socket for its owner's thread and for a presence server given as host with an
 * optional port. It also handles a dropped receive buffer: a bad length is only traced, while an
 * overflow closes the connection too.
 */
#include "callcontroller/components/SipConnection.h"

#include "platform/loop/thread_loop.h"

namespace zvcc {

platform::ClientSocket::Poster OwnerLoopPoster() {
  // The loop is looked up at this call, so call it on the thread that is to run the events.
  platform::LoopPoster loop = platform::ThreadLoop::Current();
  if (loop.Empty()) return {};
  return [loop](std::function<void()> item) { return loop.Post(std::move(item)); };
}

void AimSocket(platform::ClientSocket& socket, const std::string& presenceServer) {
  int port = kDefaultSipPort;
  std::string host = SplitPresenceServer(presenceServer, port);
  // Clearing both keeps an earlier target from staying beside the new one.
  socket.Address.clear();
  socket.Host.clear();
  if (IsDottedIPv4(host)) {
    socket.Address = host;
  } else {
    socket.Host = host;
  }
  socket.Port = port;
}

void TraceBufferDrop(const TSipReceiveBuffer::Taken& taken, platform::ClientSocket& socket,
                     const std::function<void(const std::string&)>& trace) {
  if (taken.badLength) trace("Received a message with a bad Content-length: receive buffer emptied");
  if (taken.overflow) {
    trace("Receive buffer over " + std::to_string(kMaxReceiveBuffer) +
          " bytes without a whole message: emptied, connection closed");
    socket.Close();
  }
}

}  // namespace zvcc
