// Thread message queues that other processes can post to: each port belongs to one thread and has an
// address that is unique on the machine for as long as the machine runs (a reused pid or thread id has
// another process start time).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Where a port can be reached. Fixed-width, so that it can live in memory shared by processes.
struct LoopAddress {
  uint32_t pid = 0;
  uint32_t tid = 0;
  uint64_t processStart = 0;

  bool operator==(const LoopAddress&) const = default;
  bool empty() const { return pid == 0; }
  // True while the process that owns the address lives.
  bool ProcessLives() const;
  std::string ToString() const;
};

struct PortMessage {
  uint32_t id = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
};

enum class PostResult {
  Sent,
  Gone,    // nothing listens at the address any more: its loop or its process ended
  Failed,  // the target lives but did not take the message (its queue is full, or a system error)
};

// Posts without blocking; the message is taken by the thread that owns the port at the address.
PostResult PostToPort(const LoopAddress& to, const PortMessage& message);

class ProcessPort {
 public:
  // A port for the calling thread; null (with a reason) when the system refuses one.
  static std::unique_ptr<ProcessPort> Open(std::string* error = nullptr);
  ~ProcessPort();
  ProcessPort(const ProcessPort&) = delete;
  ProcessPort& operator=(const ProcessPort&) = delete;

  const LoopAddress& address() const { return address_; }
  // Waits for the next message (timeoutMs < 0: without limit). False on time-out or when the port broke.
  // Messages from processes of other users are dropped unread.
  bool Get(PortMessage& message, int timeoutMs = -1);

 private:
  ProcessPort() = default;
  int fd_ = -1;
  LoopAddress address_;
};

}  // namespace platform
