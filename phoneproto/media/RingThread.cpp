/*
 * Plays queued tones and wave files on a sound device from a dedicated thread. The play calls put
 * work into a shared source; Main pulls frames of 30 ms from it and writes them to the device
 * until a stop, a failed read or a failed write. Two atomic flags carry the stop and the end
 * between the threads. Destroy has to be the last call, as it deletes the object or leaves that to
 * the ending thread.
 */
#include "phoneproto/media/RingThread.h"

#include <chrono>
#include <new>

#include "platform/ptlib/ptrace.h"

extern "C" ITone* CreateToneThread(const char* deviceName, IToneCallback* callback) {
  return new (std::nothrow) RingThread(deviceName ? deviceName : "", callback);
}

RingThread::RingThread(std::string deviceName, IToneCallback* callback)
    : m_deviceName(std::move(deviceName)), m_toneCallback(callback) {
  PTRACE(4, "RingThread::RingThread()");
  // A device that does not open shows itself at the first write.
  (void)m_sound.Open(m_deviceName, PSoundChannel::Player, 1, 8000, 16);
  // Started last, because Main uses the device and the source at once. The second function deletes
  // the player when Destroy has given up waiting.
  m_thread = m_keeper.Start(
      "", platform::ThreadOptions{platform::ThreadPriority::Normal, kStackSize}, [this] { Main(); },
      [this] {
        PTRACE(4, "RingThread : the thread ended after Destroy, the player is deleted");
        delete this;
      });
  // Main does not run in this case, so its closing marks are set here: HasError turns true and
  // later play calls return at once.
  if (!m_thread->Started()) {
    m_keeper.ThreadEnded();
    m_ended = true;
    m_prepareStopFlag = true;
  }
}

RingThread::~RingThread() = default;

void RingThread::Destroy() {
  PTRACE(2, "********** RingThread::Destroy : start");
  PrepareDestroy();
  // A write that blocks on the device is aborted until the loop sees the stop; the wait is bounded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_endWaitMs);
  bool ended = m_thread->WaitForEnd(0);
  while (!ended) {
    {
      // Main may enter Write just after an abort, so the abort is repeated each round.
      std::lock_guard hold(m_soundLock);
      if (!m_soundClosed) m_sound.Abort();
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    // With 12 ms left the wait is 12 ms rather than 30, which keeps the total near m_endWaitMs.
    ended = m_thread->WaitForEnd(int(std::min<long>(left, kAbortRoundMs)));
  }
  if (!ended) {
    // Never deleted under a running thread: the thread keeps the player and deletes it when it ends.
    PTRACE(1, "RingThread::Destroy : the thread still lives -- left to end on its own.");
    m_thread->LetGo();
    m_keeper.ThreadsLetGo();
    m_thread.reset();
    // False leaves the deletion to the thread's end; true goes on to the delete below, so that one
    // side alone deletes.
    if (!m_keeper.ReleaseNow()) {
      PTRACE(2, "********** RingThread::Destroy : exit");
      return;
    }
  }
  m_thread.reset();
  PTRACE(2, "********** RingThread::Destroy : exit");
  delete this;
}

void RingThread::PrepareDestroy() {
  PTRACE(2, "RingThread::PrepareDestroy()");
  m_source.ReleaseCurrent();
  m_source.QueueStop();
  // From here on play calls are dropped, and Main leaves after the frame in hand.
  m_prepareStopFlag = true;
}

void RingThread::PlayWavFile(const char* fileName, uint32_t value) {
  if (m_prepareStopFlag || !fileName) return;
  m_source.QueueWavFile(fileName, 0, int32_t(value), 0);
}

void RingThread::PlayTone(int tone, uint32_t duration) {
  if (m_prepareStopFlag) return;
  m_source.QueueTone(tone, duration);
}

void RingThread::Stop() { m_source.ReleaseCurrent(); }

void RingThread::Main() {
  PTRACE(4, "RingThread::Main : start");
  uint8_t frame[kFrameBytes];
  if (!m_source.IsStopSeen()) {
    for (;;) {
      if (!m_source.Read(frame, kFrameBytes)) break;
      // Nothing to play: the delay stands in for the pacing of a device write, so that the loop
      // does not spin.
      if (m_source.GetLastReadSize() == 0) {
        m_delay.Delay(kFrameMs);
      } else if (!m_sound.Write(frame, kFrameBytes)) {
        // A write that Destroy aborted is the stop, not a device failure.
        if (m_prepareStopFlag) break;
        PTRACE(2, "Error : can not write to tone device " << m_deviceName);
        if (m_toneCallback) m_toneCallback->fireTone_Error(1, ("Can not write to device " + m_deviceName).c_str());
        break;
      }
      if (m_prepareStopFlag) {
        PTRACE(2, "RingThread::m_prepareStopFlag == true");
        break;
      }
      if (m_source.IsStopSeen()) break;
    }
  }
  {
    std::lock_guard hold(m_soundLock);
    m_sound.Close();
    m_soundClosed = true;
  }
  // Set however the loop ended, so HasError is also true after an ordinary stop.
  m_ended = true;
  m_prepareStopFlag = true;
  PTRACE(4, "RingThread::Main : stop");
}
