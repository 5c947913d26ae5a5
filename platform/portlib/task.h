// Tasks with a cooperative shutdown, bounded message queues and server tasks that handle the messages of
// their own queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/base/sync.h"

namespace platform {

// A message of a task queue: a type and a subtype byte; derived messages carry their own data.
class TaskMessage {
 public:
  // Types with a meaning of their own; the users' own types start at kUserStart.
  static constexpr uint8_t kShutdown = 1;
  static constexpr uint8_t kEvent = 3;  // with subtype kNotify: a timer fired
  static constexpr uint8_t kNotify = 1;
  static constexpr uint8_t kUserStart = 128;

  TaskMessage(uint8_t type, uint8_t subtype) : type_(type), subtype_(subtype) {}
  virtual ~TaskMessage() = default;
  uint8_t Type() const { return type_; }
  uint8_t Subtype() const { return subtype_; }

 private:
  uint8_t type_;
  uint8_t subtype_;
};

// A message that carries one pointer (not owned).
class PointerMessage : public TaskMessage {
 public:
  PointerMessage(uint8_t type, void* pointer, uint8_t subtype = 0) : TaskMessage(type, subtype), pointer_(pointer) {}
  void* Pointer() const { return pointer_; }

 private:
  void* pointer_;
};

// A queue of owned messages with a bound on the number it holds.
class TaskMessageQueue {
 public:
  explicit TaskMessageQueue(size_t capacity = 32768) : capacity_(capacity) {}
  TaskMessageQueue(const TaskMessageQueue&) = delete;
  TaskMessageQueue& operator=(const TaskMessageQueue&) = delete;

  // Waits for room at most timeoutMs (kInfinite: without limit); false when there was none or the queue is
  // closed, and the message is then destroyed.
  bool Send(std::unique_ptr<TaskMessage> message, int timeoutMs = kInfinite);
  // The next message, or null when none came within timeoutMs.
  std::unique_ptr<TaskMessage> Receive(int timeoutMs = kInfinite);
  size_t Count();
  // Destroys what is queued; later sends fail.
  void Close();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<TaskMessage>> messages_;
  const size_t capacity_;
  bool closed_ = false;
};

// A thread whose body is Run. It is asked to stop and then waited for within a bound; never killed.
class Task {
 public:
  Task() = default;
  virtual ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  bool Start();
  virtual void RequestShutdown() { shuttingDown_ = true; }
  bool IsShuttingDown() const { return shuttingDown_; }
  bool IsStarted() const { return started_; }
  // True from Start until Run has returned.
  bool IsRunning() { return started_ && !done_.Wait(0); }
  // Asks for the stop and waits at most timeoutMs for Run to return; true when it has. The thread is never
  // abandoned: a later call waits again.
  bool WaitUntilShutDown(int timeoutMs = kInfinite);

 protected:
  virtual void Run() = 0;

 private:
  Thread thread_;
  Event done_{true, false};
  std::atomic<bool> shuttingDown_{false};
  std::atomic<bool> started_{false};
};

// A task that takes the messages of its own queue one by one and hands each to HandleMessage until it is
// asked to stop.
class ServerTask : public Task {
 public:
  explicit ServerTask(size_t queueCapacity = 32768) : queue_(queueCapacity) {}
  // Waits without limit for room (the queue is bounded); false once the task has stopped taking messages.
  bool PostMessage(std::unique_ptr<TaskMessage> message, int timeoutMs = kInfinite) {
    return queue_.Send(std::move(message), timeoutMs);
  }
  void RequestShutdown() override;
  TaskMessageQueue& Queue() { return queue_; }

 protected:
  // Returns true when the message was handled.
  virtual bool HandleMessage(TaskMessage& message) = 0;
  void Run() override;

 private:
  TaskMessageQueue queue_;
};

}  // namespace platform
