// A window that records what is posted to it, from any thread, for the listeners' tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/loop/window.h"

struct RecordedPost {
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};

class RecordingWindow {
 public:
  RecordingWindow()
      : registration_([this](uint32_t message, uintptr_t wparam, intptr_t lparam) {
          std::lock_guard<std::mutex> guard(lock_);
          posts_.push_back({message, wparam, lparam});
          arrived_.notify_all();
          return true;
        }) {}

  platform::WindowHandle handle() const { return registration_.handle(); }

  std::vector<RecordedPost> Posts() {
    std::lock_guard<std::mutex> guard(lock_);
    return posts_;
  }
  std::vector<uint32_t> Messages() {
    std::vector<uint32_t> ids;
    for (const RecordedPost& post : Posts()) ids.push_back(post.message);
    return ids;
  }
  // The object a post carried, taken as its handler would take it; null when it carries none of that type.
  template <typename T>
  std::unique_ptr<T> Take(const RecordedPost& post) {
    return platform::TakePostedObject<T>(handle(), post.wparam);
  }
  // The first post of message, waiting at most timeoutMs for it.
  bool WaitFor(uint32_t message, RecordedPost* found = nullptr, int timeoutMs = 10000) {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      for (const RecordedPost& post : posts_) {
        if (post.message != message) continue;
        if (found) *found = post;
        return true;
      }
      return false;
    });
  }
  // Posts of message seen so far.
  std::vector<RecordedPost> Of(uint32_t message) {
    std::vector<RecordedPost> matching;
    for (const RecordedPost& post : Posts())
      if (post.message == message) matching.push_back(post);
    return matching;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    posts_.clear();
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<RecordedPost> posts_;
  // Last: unregistering frees the objects that no test took.
  platform::WindowRegistration registration_;
};
