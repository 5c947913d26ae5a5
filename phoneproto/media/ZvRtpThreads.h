// The audio threads of the RTP endpoint: one transmits what the encoder reads, one plays what the receive ring
// hands out.
#pragma once

#include <functional>
#include <memory>

#include "phoneproto/media/ZvRtpImp.h"
#include "platform/ptlib/thread.h"

class ZvRtpImp::LogicalChannelThread {
 public:
  static constexpr size_t kStackSize = 30000;

  // Starts at once; onEnded runs on the thread when its loop has ended.
  LogicalChannelThread(ZvRtpImp& owner, bool receive, std::function<void()> onEnded);

  bool WaitForEnd(int timeoutMs) { return m_thread->WaitForEnd(timeoutMs); }
  void LetGo() { m_thread->LetGo(); }
  const platform::NamedThread& Thread() const { return *m_thread; }

 private:
  bool m_receive;
  std::unique_ptr<platform::NamedThread> m_thread;
};
