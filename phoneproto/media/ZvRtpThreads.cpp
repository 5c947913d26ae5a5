/*
 * Gives each direction of the endpoint its own highest-priority thread, which runs the receive or
 * transmit loop on that direction's codec and capability and the shared session, then reports its
 * end.
 */
#include "phoneproto/media/ZvRtpThreads.h"

#include "phoneproto/media/AudioRuns.h"
#include "platform/ptlib/ptrace.h"

ZvRtpImp::LogicalChannelThread::LogicalChannelThread(ZvRtpImp& owner, bool receive, std::function<void()> onEnded)
    : m_receive(receive) {
  PTRACE(4, "LogChan\tStarting logical channel thread " << static_cast<const void*>(this));
  // The body holds no reference to this object: a thread that is let go may outlive it.
  m_thread = std::make_unique<platform::NamedThread>(
      receive ? "AudioThreadRx" : "AudioThreadTx:%0x",
      platform::ThreadOptions{platform::ThreadPriority::Highest, kStackSize},
      [endpoint = &owner, receive, onEnded = std::move(onEnded)] {
        PTRACE(4, "LogChan\tPrepare  " << (receive ? "ReceiverAudioChannel " : "TransmitAudioChannel "));
        if (receive)
          endpoint->Receive();
        else
          endpoint->Transmit();
        // Must stay the last step: it can delete the endpoint, so nothing after it may use the
        // pointer.
        onEnded();
      });
}

void ZvRtpImp::Receive() { ReceiveAudio(*m_codecs[kReceive], *m_capabilities[kReceive], *m_udpSession); }

void ZvRtpImp::Transmit() { TransmitAudio(*m_codecs[kTransmit], *m_capabilities[kTransmit], *m_udpSession); }
