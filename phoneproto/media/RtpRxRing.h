// The receive ring of an audio thread: it pulls every waiting packet off the session on each call and hands out
// the oldest one that is no more than 320 ms behind the newest, so that delay built up by bursts or stalls is
// shed instead of accumulating.
#pragma once

#include <vector>

#include "phoneproto/media/RtpUdp.h"

class RtpRxRing {
 public:
  static constexpr int kFrames = 100;                  // holds at most 99
  static constexpr uint32_t kMaxBacklogUnits = 2560;   // 320 ms of 8 kHz timestamps

  explicit RtpRxRing(RTP_UDP& session);

  // The next frame; false when the session is closed or fails. The frame stays valid until the next call.
  bool ReadFrame(RTP_DataFrame*& frame);

 private:
  static int Next(int index) { return (index + 1) % kFrames; }
  static int Previous(int index) { return (index + kFrames - 1) % kFrames; }

  RTP_UDP& m_session;
  std::vector<RTP_DataFrame> m_frames;
  int m_read = 0;
  int m_write = 0;
};
