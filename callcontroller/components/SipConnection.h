// What the presence publisher and subscriber share about their connection: the loop their socket events run
// on, where the socket connects, and the traces of the texts they send and receive.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "callcontroller/components/SipMessages.h"
#include "platform/net/client_socket.h"

namespace zvcc {

inline constexpr std::string_view kSendTrace = "Send the subscribe packet : ";
inline constexpr std::string_view kReceiveTrace = "Received the response packet : ";

// Posts to the calling thread's loop; a poster that always fails when the thread has none.
platform::ClientSocket::Poster OwnerLoopPoster();
// Aims the socket at the presence server: a dotted IPv4 host as its address, any other as its host name.
void AimSocket(platform::ClientSocket& socket, const std::string& presenceServer);
// Traces a receive buffer that was emptied, and ends the connection when it overflowed.
void TraceBufferDrop(const TSipReceiveBuffer::Taken& taken, platform::ClientSocket& socket,
                     const std::function<void(const std::string&)>& trace);

}  // namespace zvcc
