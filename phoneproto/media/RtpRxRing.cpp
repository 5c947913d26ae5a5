/*
 * Drains the session into a ring of reused frames and hands out one frame a call, skipping those
 * that are too old. m_read is the oldest unread frame and m_write the slot filled next; equal
 * indexes mean an empty ring.
 */
#include "phoneproto/media/RtpRxRing.h"

#include "platform/ptlib/ptrace.h"

namespace {
constexpr int kQuietDropCount = 10;  // up to this many drops a call are detail, more are worth a look
}

RtpRxRing::RtpRxRing(RTP_UDP& session)
    : m_session(session), m_frames(kFrames, RTP_DataFrame(RTP_DataFrame::kReceiveSize)) {}

bool RtpRxRing::ReadFrame(RTP_DataFrame*& frame) {
  int dropped = 0;
  if (m_read == m_write) {
    if (!m_session.ReadData(m_frames[size_t(m_write)])) return false;
    m_write = Next(m_write);
  }
  for (;;) {
    // A full ring gives up its oldest frame first, so that an arriving packet has a slot.
    if (Next(m_write) == m_read) {
      m_read = Next(m_read);
      ++dropped;
    }
    bool got = false;
    if (!m_session.ReadDataNoWait(m_frames[size_t(m_write)], got)) return false;
    if (!got) break;
    m_write = Next(m_write);
  }
  const int newestIndex = Previous(m_write);
  const uint32_t newest = m_frames[size_t(newestIndex)].GetTimestamp();
  // The unsigned difference survives a timestamp wrap. With 5000 as newest, 2000 is skipped (3000
  // behind) and 2600 is kept (2400 behind); the newest frame itself is not skipped.
  while (m_read != newestIndex && uint32_t(newest - m_frames[size_t(m_read)].GetTimestamp()) > kMaxBacklogUnits) {
    m_read = Next(m_read);
    ++dropped;
  }
  if (dropped > 0) PTRACE(dropped <= kQuietDropCount ? 5 : 4, "RTP_UDP\tDrop = " << dropped << "pactket(s).");
  frame = &m_frames[size_t(m_read)];
  m_read = Next(m_read);
  return true;
}
