// Keeps an object with threads of its own alive while a thread that did not end in time still runs: the owner
// lets such a thread go instead of killing it, and whoever comes last, the owner's release or the thread's end,
// deletes the object.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ptlib/thread.h"

class ThreadKeeper {
 public:
  // Starts a kept thread: it runs body, and when it ends as the last one after the owner's release it runs
  // deleteOwner. Both hold the owner, never the thread object, which a let-go thread may outlive.
  std::unique_ptr<platform::NamedThread> Start(std::string name, platform::ThreadOptions options,
                                               std::function<void()> body, std::function<void()> deleteOwner) {
    ThreadStarted();
    return std::make_unique<platform::NamedThread>(
        std::move(name), options, [this, body = std::move(body), deleteOwner = std::move(deleteOwner)] {
          body();
          if (ThreadEnded()) deleteOwner();
        });
  }
  void ThreadStarted() {
    std::lock_guard hold(m_lock);
    ++m_live;
  }
  void ThreadsLetGo() {
    std::lock_guard hold(m_lock);
    m_letGo = true;
  }
  // Called by a thread whose loop has ended; true when it is the one to delete the object.
  bool ThreadEnded() {
    std::lock_guard hold(m_lock);
    return --m_live == 0 && m_released;
  }
  // Called by the release; true when the object may be deleted now, false when a let-go thread will.
  bool ReleaseNow() {
    std::lock_guard hold(m_lock);
    if (m_letGo && m_live > 0) {
      m_released = true;
      return false;
    }
    return true;
  }

 private:
  std::mutex m_lock;
  int m_live = 0;
  bool m_letGo = false;
  bool m_released = false;
};
