// A non-blocking TCP client socket whose connect, read, error and disconnect events run on its owner's loop,
// in place of the window-message socket of the component library. A watcher thread waits on the socket and
// posts each event through the poster the owner gives; once a read event is posted no other is posted until its
// handler has run, so the owner reads at its own pace. Every operation is called on the owner's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// What failed, as the socket's error event reports it.
enum class SocketErrorKind { General, Send, Receive, Connect, Disconnect, Accept, Lookup };

class ClientSocket {
 public:
  // Queues work for the owner's thread; false when its loop has ended.
  using Poster = std::function<bool(std::function<void()>)>;
  explicit ClientSocket(Poster poster);
  ~ClientSocket();  // closes without a disconnect event
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  // Where Open connects: Address (dotted IPv4) when set, else Host, resolved to its first IPv4 address.
  std::string Address;
  std::string Host;
  int Port = 0;

  std::function<void()> OnConnect;
  std::function<void()> OnRead;
  std::function<void()> OnDisconnect;  // the peer closed the connection; the socket is closed already
  // The code is the system error number; the socket ignores what the handler leaves in it. A connection that
  // ends with an error (a reset) reports Disconnect; the socket is closed already after a Connect, Lookup or
  // Disconnect error.
  std::function<void(SocketErrorKind kind, int& code)> OnError;

  // Starts connecting; OnConnect or OnError(Connect or Lookup) follows on the owner's loop. False when already
  // active or no socket could be made.
  bool Open();
  // Ends the connection at once; events not yet run are dropped.
  void Close();
  // Opening or connected.
  bool Active() const;
  // Connected (a connection to send on).
  bool Connected() const;

  // Takes what has arrived, at most max bytes, without waiting; empty when nothing is there.
  std::string Receive(size_t max);
  // Sends without waiting; the number of bytes the system took (0 when none or not connected). A failure is
  // reported through OnError(Send).
  size_t Send(std::string_view bytes);
  // The local port of the connection; -1 when there is none.
  int LocalPort() const;

 private:
  struct Core;
  void Deliver(uint64_t session, std::function<void(ClientSocket&)> event);
  Poster poster_;
  std::shared_ptr<Core> core_;
};

}  // namespace platform
