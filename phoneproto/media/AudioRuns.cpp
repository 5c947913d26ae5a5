/*
 * Runs the two loops that tie a codec to an RTP session. The receiving loop takes packets from the
 * session's ring, filters them by payload type and feeds each payload to the decoder piece by
 * piece. The sending loop gathers encoded frames in one reused packet, keeps the timestamp running
 * and sends when enough frames are in or the talk burst ends. Neither loop has a stop flag: each
 * ends when the codec or the session call reports failure, so the owner stops a run by closing one
 * of them.
 */
#include "phoneproto/media/AudioRuns.h"

#include <algorithm>
#include <sstream>

#include "phoneproto/media/RtpRxRing.h"
#include "platform/ptlib/ptrace.h"

namespace {
constexpr int kMismatchesBeforeSwitch = 8;
constexpr unsigned kAudioFrameSizeFallback = 8;
constexpr unsigned kOtherFrameSizeFallback = 2000;
constexpr unsigned kG729ComfortNoiseBytes = 2;
}  // namespace

std::unique_ptr<H323Codec> CreateRunCodec(const H323AudioCapability& capability, H323Codec::Direction direction) {
  std::unique_ptr<H323Codec> codec(capability.CreateCodec(direction));
  // A codec that is not an audio codec, or a null one, fails the cast and is returned as it is.
  if (auto* audio = dynamic_cast<H323AudioCodec*>(codec.get()))
    audio->SetSilenceDetectionMode(H323AudioCodec::NoSilenceDetection, 0, 80, 3200, 4800);
  return codec;
}

void ReceiveAudio(H323Codec& codec, const H323AudioCapability& capability, RTP_UDP& session) {
  const auto& format = codec.GetMediaFormat();
  PTRACE(2, "H323RTP\tReceive " << format.GetName() << " thread started.");
  unsigned expected = capability.GetPayloadType();
  // The capability's own payload type comes first; the media format's is used only when the
  // capability has none.
  if (expected == platform::OpalMediaFormat::kNoPayloadType) expected = format.GetPayloadType();
  RtpRxRing ring(session);
  int mismatches = 0;
  for (;;) {
    RTP_DataFrame* frame = nullptr;
    if (!ring.ReadFrame(frame)) break;
    unsigned left = unsigned(frame->GetPayloadSize());
    const uint8_t* payload = frame->GetPayloadPtr();
    // An empty packet still reaches the decoder, with length 0. It is handled before the type
    // check, so it neither counts as a mismatch nor resets the count.
    if (left == 0) {
      unsigned written = 0;
      if (!codec.Write(payload, 0, *frame, written)) break;
      continue;
    }
    const unsigned type = frame->GetPayloadType();
    if (type == expected) {
      if (mismatches > 0) PTRACE(2, "H323RTP\tPayload type matched again " << PayloadTypeName(type));
      // Any match starts the count again, so only an unbroken run of mismatches can switch the
      // type. The mismatching packets need not share one type: the last one decides.
      mismatches = 0;
    } else if (++mismatches >= kMismatchesBeforeSwitch) {
      // Seven mismatching packets are dropped; the eighth sets the expected type and is itself
      // decoded below. The codec stays the same, only the filter changes.
      expected = type;
      mismatches = 0;
      PTRACE(1, "H323RTP\tResetting expected payload type to " << PayloadTypeName(type));
    } else {
      PTRACE(2, "H323RTP\tPayload type mismatch: expected " << PayloadTypeName(expected) << ", got "
                                                           << PayloadTypeName(type) << ". Ignoring packet.");
      continue;
    }
    bool ok = true;
    // One packet may hold several frames: 20 bytes of G.729 take two passes of 10.
    while (left > 0 && ok) {
      unsigned written = 0;
      ok = codec.Write(payload, left, *frame, written);
      if (written > left) {
        PTRACE(1, "H323RTP\tPayload size too small, short " << written - left << " bytes.");
        left = 0;
      } else if (written == 0) {
        // A decoder that takes nothing would be handed the same bytes for ever: the rest is dropped.
        left = 0;
      } else {
        payload += written;
        left -= written;
      }
    }
    if (!ok) break;
  }
  PTRACE(2, "H323RTP\tReceive " << format.GetName() << " thread ended");
}

void TransmitAudio(H323Codec& codec, const H323AudioCapability& capability, RTP_Session& session) {
  const auto& format = codec.GetMediaFormat();
  const bool audio = format.NeedsJitterBuffer();
  const unsigned framesPerPacket = std::max(capability.GetTxFramesInPacket(), 1u);
  unsigned maxFrameSize = format.GetFrameSize();
  if (maxFrameSize == 0) maxFrameSize = audio ? kAudioFrameSizeFallback : kOtherFrameSizeFallback;
  unsigned payloadType = capability.GetPayloadType();
  if (payloadType == platform::OpalMediaFormat::kNoPayloadType) payloadType = format.GetPayloadType();
  // Timestamp units that one codec read stands for.
  const unsigned rate = codec.GetFrameRate();
  if (platform::trace::CanTrace(2)) {
    std::ostringstream line;
    line << "H323RTP\tTransmit " << format.GetName() << " thread started: rate=" << rate;
    if (format.GetTimeUnits() == 0)
      line << " time= GetTimeUnits() is zero";
    else
      line << " time=" << rate / format.GetTimeUnits() << "ms" << " size=" << framesPerPacket << "*"
           << maxFrameSize << "=" << framesPerPacket * maxFrameSize;
    PTRACE(2, line.str());
  }
  RTP_DataFrame frame(int(framesPerPacket * maxFrameSize));
  bool silent = true;
  unsigned offset = 0;
  unsigned frameCount = 0;
  uint32_t timestamp = 0;
  frame.SetPayloadSize(0);
  // G.711 has one byte per sample, so a read should give as many bytes as timestamp units. For
  // other payload types 0 turns the check off, and the first short read does the same after its
  // trace.
  unsigned expectedLength =
      (payloadType == RTP_DataFrame::PCMU || payloadType == RTP_DataFrame::PCMA) ? rate : 0;
  const unsigned room = framesPerPacket * maxFrameSize;
  for (;;) {
    unsigned length = 0;
    if (offset >= room) offset = 0;  // a packet always goes out before its room is used up
    if (!codec.Read(frame.GetPayloadPtr() + offset, length, frame)) break;
    // The clock advances on silent reads too, so the receiver sees the true length of a pause.
    // With two frames per packet and a rate of 80, packets are stamped 80, 240 and 400, the time
    // of their first frame.
    timestamp += rate;
    if (audio) {
      if (silent && length > 0) {
        silent = false;
        frame.SetMarker(true);
        PTRACE(3, "H323RTP\tTransmit start of talk burst: " << timestamp);
      } else if (!silent && length == 0) {
        silent = true;
        // The burst ended with a partly filled packet: claiming a full count sends it now instead
        // of holding it until speech resumes.
        if (offset > 0) frameCount = framesPerPacket;
        PTRACE(3, "H323RTP\tTransmit  end  of talk burst: " << timestamp);
      }
    }
    if (length == 0) {
      frame.SetTimestamp(timestamp);
    } else {
      if (expectedLength > length) {
        PTRACE(1, "VoipError\tPacket Size error : expected size = " << expectedLength / 8
                                                                    << " but real size = " << length / 8 << " ???");
        expectedLength = 0;
      }
      if (offset == 0) frame.SetTimestamp(timestamp);
      offset += length;
      // A G.729 comfort-noise frame has to be the last in its packet, so it closes the packet at
      // once.
      if (payloadType == RTP_DataFrame::G729 && length == kG729ComfortNoiseBytes)
        frameCount = framesPerPacket;
      else
        frameCount += (length + maxFrameSize - 1) / maxFrameSize;
    }
    bool send = false;
    if (frameCount >= framesPerPacket) {
      frame.SetPayloadSize(int(offset));
      frame.SetPayloadType(payloadType);
      offset = 0;
      frameCount = 0;
      send = true;
    }
    if (send || (silent && frame.GetPayloadSize() > 0)) {
      if (!session.WriteData(frame)) break;
      // The marker belongs to the first packet of a talk burst only.
      if (audio) frame.SetMarker(false);
      frame.SetPayloadSize(0);
      offset = 0;
      frameCount = 0;
    }
  }
}
