/*
 * Passes owned messages between threads through a bounded queue and runs a task's thread until it
 * is asked to stop. One mutex and one condition variable serve both senders waiting for room and
 * receivers waiting for a message. A posted message travels through Send and Receive to
 * HandleMessage. A server task's shutdown sets a flag, then queues a message so that a waiting
 * loop tests the flag at once.
 */
#include "platform/portlib/task.h"

namespace platform {

bool TaskMessageQueue::Send(std::unique_ptr<TaskMessage> message, int timeoutMs) {
  std::unique_lock guard(lock_);
  auto room = [this] { return closed_ || messages_.size() < capacity_; };
  if (timeoutMs < 0) {
    changed_.wait(guard, room);
  } else if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), room)) {
    return false;
  }
  if (closed_) return false;
  messages_.push_back(std::move(message));
  // Senders and receivers wait on the same condition, so notify_one could wake a thread that still
  // cannot go on.
  changed_.notify_all();
  return true;
}

std::unique_ptr<TaskMessage> TaskMessageQueue::Receive(int timeoutMs) {
  std::unique_lock guard(lock_);
  auto ready = [this] { return closed_ || !messages_.empty(); };
  if (timeoutMs < 0) {
    changed_.wait(guard, ready);
  } else {
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
  }
  if (messages_.empty()) return nullptr;
  auto message = std::move(messages_.front());
  messages_.pop_front();
  changed_.notify_all();
  return message;
}

size_t TaskMessageQueue::Count() {
  std::lock_guard guard(lock_);
  return messages_.size();
}

void TaskMessageQueue::Close() {
  // Declared outside the locked block so that the messages' destructors run after the lock is
  // released.
  std::deque<std::unique_ptr<TaskMessage>> dropped;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    dropped.swap(messages_);
  }
  changed_.notify_all();
}

Task::~Task() {
  // A derived class must have stopped its task before its own members go; this only catches the rest.
  shuttingDown_ = true;
  if (started_) done_.Wait();
  thread_.Join(kInfinite);
}

bool Task::Start() {
  if (started_) return false;
  shuttingDown_ = false;
  done_.Reset();
  started_ = thread_.Start([this] {
    Run();
    done_.Set();
  });
  return started_;
}

bool Task::WaitUntilShutDown(int timeoutMs) {
  RequestShutdown();
  if (!started_) return true;
  if (!done_.Wait(timeoutMs)) return false;
  return thread_.Join(kInfinite);
}

void ServerTask::RequestShutdown() {
  if (IsShuttingDown()) return;
  Task::RequestShutdown();
  // Wakes the loop; a full queue is woken by the next message it takes.
  queue_.Send(std::make_unique<TaskMessage>(TaskMessage::kShutdown, 0), 0);
}

void ServerTask::Run() {
  // The flag is tested before each receive, so messages still queued at shutdown stay unhandled.
  while (!IsShuttingDown()) {
    auto message = queue_.Receive(1000);
    if (!message || message->Type() == TaskMessage::kShutdown) continue;
    HandleMessage(*message);
  }
}

}  // namespace platform
