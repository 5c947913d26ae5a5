// What every IPC connection has, on the client side and on the server side: the socket, the send and
// receive FIFOs and the write signal, with the queueing, drain and receive steps they share.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ipc/src/FifoBuffer.h"
#include "ipc/src/ISIPora.h"
#include "ipc/src/SIPoraNet.h"
#include "platform/base/sync.h"
#include "platform/portlib/socket.h"

// The name used for the log's 20-character thread column: two long client names are shortened.
std::string ShortClientName(const char* name);
// "<prefix><short name>", or fallback when the client has no name.
std::string TaskLogName(const char* prefix, const char* name, const char* fallback);

// The write signal: level-triggered, set by any thread that queues bytes or asks the write task to stop,
// waited on by the connection's write task only. Each hand-over costs the write task a wake-up, so a set
// wakes it only when it is not set already, and wakes it after the lock is released: woken while the setter
// still held the lock, the write task would at once block on it again. That is safe because the connection
// outlives every thread that sets its signal as well as the one that waits on it.
class ConnectionSignal {
 public:
  void Set();
  void Reset();
  // Waits until the signal is set; it stays set.
  void Wait();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Sending: a frame is appended to the send FIFO whole, and the FIFO's bytes go to the socket in their order,
// one thread at a time. The sending thread writes them itself when no other thread is writing and the socket
// takes them without waiting; whatever is left goes to the write task, which may wait for room. A send never
// waits for the network, so a client that does not read holds up only its own write task.
class SIPoraConnection {
 public:
  // Queues one whole frame, or none: encode(out, capacity) writes the frame and returns its length or -1.
  // SIPORA_INVALID_ARGUMENT when it cannot be encoded, SIPORA_NETWORK_ERROR when the send FIFO lacks room.
  template <class Encoder>
  EnumSIPoraStatus QueueFrame(Encoder encode) {
    char* buffer = EncodeBuffer();
    return QueueEncoded(buffer, encode(buffer, SIPoraNet::kMaxFrameLength));
  }
  // Queues a frame encoded elsewhere (one encoding sent to several connections); a length below the
  // smallest frame means it could not be encoded.
  EnumSIPoraStatus QueueEncoded(const char* frame, int length);
  // The calling thread's encode buffer, kMaxFrameLength bytes.
  static char* EncodeBuffer();

  // Writes queued bytes until the FIFO is empty or the socket takes nothing, waiting for room (write task).
  void Drain();
  // Reads once into the receive FIFO's free space, waiting at most timeoutMs (kInfinite: without limit);
  // the bytes read, 0 at the end of the stream, or TcpConnection::kTimedOut.
  int Receive(int timeoutMs = platform::kInfinite);
  static constexpr uint64_t kNoDeadline = UINT64_MAX;
  // Reads until the front of the receive FIFO is a complete frame or the deadline (a TickCount64 value, or
  // kNoDeadline) passes or the stream ends; returns the frame type (PeekFrameType).
  int ReceiveFrame(uint64_t deadline);
  // Closes the socket (any thread); the object stays until ResetSocket.
  void CloseSocket();
  bool SocketOk() const { return socket_ && socket_->IsOk(); }
  // The socket is gone, closed, or closed by the peer.
  bool SocketEnding() const { return !socket_ || socket_->IsEnding(); }

  void SetSocket(std::unique_ptr<platform::TcpConnection> socket);
  void ResetSocket();
  platform::TcpConnection* Socket() { return socket_.get(); }

  FifoBuffer& SendFifo() { return sendFifo_; }
  FifoBuffer& ReceiveFifo() { return receiveFifo_; }
  ConnectionSignal& WriteSignal() { return writeSignal_; }

 private:
  // Writes what the send FIFO holds as far as the socket takes it at once, unless another thread is writing;
  // true when nothing is left for the write task.
  bool WriteQueuedNow();

  std::unique_ptr<platform::TcpConnection> socket_;
  // Held by the thread writing the send FIFO's bytes, and while the socket is replaced.
  std::mutex writing_;
  FifoBuffer sendFifo_{FifoBuffer::kCapacity, FifoBuffer::Appenders::kOtherThreads};
  FifoBuffer receiveFifo_;
  ConnectionSignal writeSignal_;
};
