/*
 * Keeps the accounts of an RTP session and handles its RTCP traffic. OnSendData stamps outgoing
 * frames, and OnReceiveData passes incoming ones to a record for their SSRC; both paths count,
 * raise statistics callbacks and call SendReport, which sends a compound report when its timer has
 * run out. OnReceiveControl walks a received compound and gives known packet types to parsers,
 * which call the OnRx handlers after their checks pass. reportLock_ serialises the building and
 * sending of control packets and sourceLock_ guards the source map; where both are needed,
 * reportLock_ is taken first.
 */
#include "phoneproto/media/RtpSession.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "platform/ptlib/ptrace.h"

namespace {

constexpr uint32_t kNtpEpochOffset = 2208988800u;  // seconds from 1900 to 1970
constexpr size_t kControlFrameSize = 2048;

// The casts come before the shifts, as a byte promoted to int would reach the sign bit when
// shifted by 24.
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void Write32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

std::string IntervalText(int64_t ms) {
  std::ostringstream out;
  // The fraction is padded to three digits: 5 ms reads 0.005 and 1234 ms reads 1.234.
  out << ms / 1000 << '.' << std::setw(3) << std::setfill('0') << (ms < 0 ? -ms : ms) % 1000;
  return out.str();
}

std::string TimeText(int64_t seconds, uint32_t micros) {
  const time_t t = time_t(seconds);
  tm local{};
  localtime_r(&t, &local);
  std::ostringstream out;
  // Month, day and time are not padded, but the fraction is, to four digits of 100 microseconds:
  // 4500 microseconds print as .0045.
  out << local.tm_year + 1900 << '/' << local.tm_mon + 1 << '/' << local.tm_mday << '-' << local.tm_hour << ':'
      << local.tm_min << ':' << local.tm_sec << '.' << std::setw(4) << std::setfill('0') << micros / 100;
  return out.str();
}

std::ostream& operator<<(std::ostream& out, const RTP_Session::SenderReport& r) {
  return out << "ssrc=" << r.sourceIdentifier << " ntp=" << TimeText(r.realTimeSeconds, r.realTimeMicros)
             << " rtp=" << r.rtpTimestamp << " psent=" << r.packetsSent << " osent=" << r.octetsSent;
}

std::ostream& operator<<(std::ostream& out, const RTP_Session::ReceiverReport& r) {
  return out << "ssrc=" << r.sourceIdentifier << " fraction=" << r.fractionLost << " lost=" << r.totalLost
             << " last_seq=" << r.lastSequenceNumber << " jitter=" << r.jitter
             << " lsr=" << IntervalText(r.lastTimestampMs) << " dlsr=" << IntervalText(r.delayMs);
}

std::string ItemTypeName(unsigned type) {
  static const char* const kNames[] = {"END", "CNAME", "NAME", "EMAIL", "PHONE", "LOC", "TOOL", "NOTE", "PRIV"};
  return type < 9 ? kNames[type] : std::to_string(type);
}

std::ostream& operator<<(std::ostream& out, const RTP_Session::SourceDescription& d) {
  out << "ssrc=" << d.sourceIdentifier;
  unsigned index = 0;
  for (const auto& [type, text] : d.items)
    out << "\n  item[" << index++ << "]: type=" << ItemTypeName(type) << " data=\"" << text << '"';
  return out;
}

// Report blocks at payload + offset; false when they run past the packet.
bool ReadReportBlocks(const uint8_t* payload, size_t size, size_t offset, unsigned count,
                      RTP_Session::ReceiverReportArray& reports) {
  // Checked for all blocks at once, so a short packet adds none. The count comes from five bits,
  // so the product is at most 31 * 24 = 744.
  if (offset + size_t(count) * RTP_ControlFrame::kReportBlockSize > size) return false;
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* b = payload + offset + size_t(i) * RTP_ControlFrame::kReportBlockSize;
    RTP_Session::ReceiverReport r;
    r.sourceIdentifier = Read32(b);
    r.fractionLost = b[4];
    r.totalLost = (unsigned(b[5]) << 16) | (unsigned(b[6]) << 8) | b[7];
    r.lastSequenceNumber = Read32(b + 8);
    r.jitter = Read32(b + 12);
    r.lastTimestampMs = Read32(b + 16);
    // The wire unit is 1/65536 second: 98304 becomes 1500 ms. The product needs 64 bits, as a
    // large delay times 1000 exceeds 32.
    r.delayMs = int64_t(uint64_t(Read32(b + 20)) * 1000 / 65536);
    reports.push_back(r);
  }
  return true;
}

}  // namespace

void RTP_UserData::OnTxStatistics(const RTP_Session&) {}
void RTP_UserData::OnRxStatistics(const RTP_Session&) {}
void RTP_UserData::OnRxUserInfo(uint32_t, const RtcpUserInfo&) {}
void RTP_UserData::OnRxApplDefined(const std::string&, unsigned, uint32_t, const uint8_t*, size_t) {}

void RtpIntervalPeriod::Add(uint32_t interval) {
  sum += interval;
  maximum = std::max(maximum, interval);
  minimum = std::min(minimum, interval);
  ++count;
}

bool RtpIntervalPeriod::Complete(unsigned length, uint32_t& average, uint32_t& max, uint32_t& min) {
  // An unfinished period leaves the outputs untouched. A finished one fills them and starts anew:
  // 20, 30 and 40 ms over a length of 3 give an average of 30.
  if (count < length) return false;
  average = sum / length;
  max = maximum;
  min = minimum;
  *this = RtpIntervalPeriod{};
  return true;
}

// ---- per-source receive accounting

RtpSourceIn::SendReceiveStatus RtpSourceIn::OnReceiveData(const RTP_DataFrame& frame, bool ignoreOutOfOrder,
                                                         IRtcpUtility& utility) {
  const int64_t tick = platform::TickMs();
  const uint16_t seq = frame.GetSequenceNumber();
  if (packetsReceived_ == 0) {
    // expected_ wraps at 16 bits while extendedExpected_ counts on: a first packet 65535 sets them
    // to 0 and 65536. lastReportExtended_ starts one lower than extendedExpected_, so that this
    // packet counts in the first report's interval.
    expected_ = uint16_t(seq + 1);
    extendedExpected_ = uint32_t(seq) + 1;
    lastReportExtended_ = seq;
    PTRACE(2, "RTP\tFirst data: ver=" << frame.GetVersion() << " pt=" << PayloadTypeName(frame.GetPayloadType())
                                      << " psz=" << frame.GetPayloadSize() << " m=" << frame.GetMarker()
                                      << " x=" << frame.GetExtension() << " seq=" << seq
                                      << " ts=" << frame.GetTimestamp() << " src=" << frame.GetSyncSource()
                                      << " ccnt=" << frame.GetContribSrcCount());
  } else {
    // Serial-number distance, so that a wrap reads as the small step it is.
    const int16_t delta = int16_t(uint16_t(seq - expected_));
    // With 65535 expected, packet 1 gives a delta of 2, as 65535 and 0 are missing, and packet
    // 65530 gives -5.
    if (delta == 0) {
      expected_ = uint16_t(expected_ + 1);
      ++extendedExpected_;
      consecutiveOutOfOrder_ = 0;
      // A marked packet usually opens speech after a silence, and that pause would distort both
      // the interval statistics and the jitter.
      if (!frame.GetMarker()) {
        const uint32_t interval = uint32_t(tick - lastReceivedTime_);
        period_.Add(interval);
        // Milliseconds to 8 kHz units: 20 ms are 160. The gap is compared with the previous gap,
        // so a steady stream has a variance of 0.
        const int32_t transit = int32_t(interval * 8);
        const int32_t variance = std::abs(transit - lastTransit_);
        lastTransit_ = transit;
        // The level is kept at 16 times the jitter, which lets the 1/16 smoothing run on integers.
        // From 160, a variance of 32 gives 160 + 32 - 10 = 182, reported as 182 >> 4 = 11.
        jitterLevel_ = jitterLevel_ + uint32_t(variance) - ((jitterLevel_ + 8) >> 4);
        maximumJitterLevel_ = std::max(maximumJitterLevel_, jitterLevel_);
      }
    } else if (delta < 0) {
      PTRACE(3, "RTP\tOut of order packet, received " << seq << " expected " << expected_ << " ssrc=" << ssrc_);
      // A duplicate of the last packet lands here too, with a delta of -1. A late packet is not
      // taken back out of packetsLost_.
      ++packetsOutOfOrder_;
      ++consecutiveOutOfOrder_;
      // One late packet is reordering; an eleventh in a row is treated as a restarted sequence.
      // With 5000 expected and a sender that starts again at 100, packets 100 to 109 are counted
      // and 110 moves expected_ to 111.
      if (consecutiveOutOfOrder_ > 10) {
        const uint16_t adjusted = uint16_t(seq + 1);
        // The signed step, -4889 in that case, keeps the low 16 bits of both counters equal.
        extendedExpected_ += uint32_t(int32_t(int16_t(uint16_t(adjusted - expected_))));
        expected_ = adjusted;
        PTRACE(1, "RTP\tAbnormal change of sequence numbers, adjusting to expect " << expected_
                                                                                   << " ssrc=" << ssrc_);
      }
      // An ignored packet leaves the arrival time and the packet and octet totals alone, and this
      // includes the one that has just moved expected_.
      if (ignoreOutOfOrder) return e_IgnorePacket;
    } else {
      const uint32_t dropped = uint32_t(delta);
      // With 10 expected, packet 13 counts 3 lost; 14 is expected next and extendedExpected_ rises
      // by 4. The second counter covers just the time since the last report.
      packetsLost_ += dropped;
      lostSinceLastReport_ += dropped;
      PTRACE(3, "RTP\tDropped " << dropped << " packet(s) at " << seq << ", ssrc=" << ssrc_);
      expected_ = uint16_t(seq + 1);
      extendedExpected_ += dropped + 1;
      consecutiveOutOfOrder_ = 0;
    }
  }
  lastReceivedTime_ = tick;
  octetsReceived_ += uint32_t(frame.GetPayloadSize());
  ++packetsReceived_;
  // The first packet is announced without waiting for a full period, after the totals already
  // include it.
  if (packetsReceived_ == 1) utility.OnRxStatistics();
  // Arriving packets drive the reports as well, so a side that sends nothing still sends receiver
  // reports.
  if (!utility.SendReport()) return e_AbortTransport;
  if (period_.Complete(rxStatisticsInterval_, averageReceiveTime_, maximumReceiveTime_, minimumReceiveTime_)) {
    // The shift by 7 removes the factor 16 and the 8 units per millisecond, so the jitter is
    // traced in milliseconds.
    PTRACE(2, "RTP\tReceive statistics:  packets=" << packetsReceived_ << " octets=" << octetsReceived_
                                                   << " lost=" << packetsLost_ << " order=" << packetsOutOfOrder_
                                                   << " avgTime=" << averageReceiveTime_
                                                   << " maxTime=" << maximumReceiveTime_
                                                   << " minTime=" << minimumReceiveTime_
                                                   << " jitter=" << (jitterLevel_ >> 7)
                                                   << " maxJitter=" << (maximumJitterLevel_ >> 7));
    utility.OnRxStatistics();
  }
  return e_ProcessPacket;
}

// Writes one 24-byte block and closes the reporting interval: the recent loss is cleared and the
// next interval starts here. A block that is built but not sent therefore loses that interval's
// figures.
void RtpSourceIn::AddReceiverReport(uint8_t* block) {
  Write32(block, ssrc_);
  // The field on the wire has 24 bits.
  const uint32_t lost = packetsLost_ & 0xFFFFFF;
  const uint32_t expectedInterval = extendedExpected_ - lastReportExtended_;
  unsigned fraction = 0;
  // The share lost in 1/256 steps: 5 of 100 give 1280 / 100 = 12. After a sequence restart the
  // interval can be zero or negative, and the fraction then stays 0, which also avoids a division
  // by zero.
  if (int32_t(expectedInterval) > 0)
    fraction = unsigned((uint64_t(lostSinceLastReport_) * 256 / expectedInterval) & 0xFF);
  lostSinceLastReport_ = 0;
  block[4] = uint8_t(fraction);
  block[5] = uint8_t(lost >> 16);
  block[6] = uint8_t(lost >> 8);
  block[7] = uint8_t(lost);
  // The extended highest sequence number received so far.
  const uint32_t highest = extendedExpected_ - 1;
  Write32(block + 8, highest);
  lastReportExtended_ = extendedExpected_;
  const uint32_t jitter = jitterLevel_ >> 4;
  Write32(block + 12, jitter);
  Write32(block + 16, 0);
  Write32(block + 20, 0);
  PTRACE(3, "RTP\tSentReceiverReport: ssrc=" << ssrc_ << " fraction=" << fraction << " lost=" << lost
                                             << " last_seq=" << highest << " jitter=" << jitter << " lsr=" << 0
                                             << " dlsr=" << 0);
}

// ---- the session

RTP_Session::RTP_Session(unsigned sessionId, RTP_UserData* userData)
    : sessionId_(sessionId),
      canonicalName_(platform::LoginName()),
      userData_(userData),
      syncSourceOut_(platform::RandomNumber()),
      lastSentSequenceNumber_(uint16_t(platform::RandomNumber())) {
  PAssert(sessionId > 0 && sessionId < 256, "Invalid parameter");
  // The timer runs from the start, so the first report waits a full interval even if packets flow
  // at once.
  reportTimer_.Start(reportIntervalMs_);
}

RTP_Session::~RTP_Session() = default;

void RTP_Session::SetReportInterval(int64_t milliseconds) {
  reportIntervalMs_ = milliseconds;
  // Replaces the wait in progress, so the new interval counts from now.
  reportTimer_.Start(milliseconds);
}

bool RTP_Session::ModifyQOS(void*) { return false; }

void RTP_Session::OnTxStatistics() {
  if (userData_) userData_->OnTxStatistics(*this);
}

void RTP_Session::OnRxStatistics() {
  if (userData_) userData_->OnRxStatistics(*this);
}

RTP_Session::SendReceiveStatus RTP_Session::OnSendData(RTP_DataFrame& frame) {
  const int64_t tick = platform::TickMs();
  // Advanced before use, so the member holds the number of the latest frame; 65535 is followed by
  // 0.
  lastSentSequenceNumber_ = uint16_t(lastSentSequenceNumber_ + 1);
  frame.SetSequenceNumber(lastSentSequenceNumber_);
  frame.SetSyncSource(syncSourceOut_);
  // The first frame has no predecessor to measure from, and the gap before a marked frame is
  // usually silence rather than pacing.
  if (packetsSent_ != 0 && !frame.GetMarker()) {
    period_.Add(uint32_t(tick - lastSentTime_));
  }
  lastSentTimestamp_ = frame.GetTimestamp();
  lastSentTime_ = tick;
  octetsSent_ += uint32_t(frame.GetPayloadSize());
  ++packetsSent_;
  // Tells the user data about the first frame at once; later calls come once per finished period.
  if (packetsSent_ == 1) OnTxStatistics();
  // Called after the totals are updated, so a report sent here already includes this frame.
  if (!SendReport()) return e_AbortTransport;
  if (period_.Complete(txStatisticsInterval_, averageSendTime_, maximumSendTime_, minimumSendTime_)) {
    PTRACE(2, "RTP\tTransmit statistics:  packets=" << packetsSent_ << " octets=" << octetsSent_
                                                    << " avgTime=" << averageSendTime_
                                                    << " maxTime=" << maximumSendTime_
                                                    << " minTime=" << minimumSendTime_);
    OnTxStatistics();
  }
  return e_ProcessPacket;
}

RTP_Session::SendReceiveStatus RTP_Session::OnReceiveData(const RTP_DataFrame& frame) {
  // The other header fields have their meaning here only under version 2, so the check comes
  // before the SSRC is read.
  if (frame.GetVersion() != 2) return e_IgnorePacket;
  const uint32_t ssrc = frame.GetSyncSource();
  if (ignoreOtherSources_) {
    // In this mode the first SSRC to arrive gets the record, and packets from others are turned
    // away without creating one.
    if (GetSourceCount() > 0 && !HasSource(ssrc)) {
      PTRACE(2, "RTP\tPacket from SSRC=" << ssrc << " ignored, expecting SSRC=");
      return e_IgnorePacket;
    }
  } else if (GetSourceCount() == 0) {
    lastPacketSSRC_ = ssrc;
    PTRACE(2, "RTP\tFirstPacketSSRC=" << ssrc);
    std::cerr << "\nFirstPacketSSRC=" << ssrc << std::endl;
  } else if (ssrc != lastPacketSSRC_) {
    // This member serves the trace, so that a run of packets from one source logs a single line.
    lastPacketSSRC_ = ssrc;
    PTRACE(2, "RTP\tLastPacketSSRC=" << ssrc);
    std::cerr << "\nLastPacketSSRC=" << ssrc << std::endl;
  }
  // The pointer is used after sourceLock_ is released. The map holds the records through owning
  // pointers, so adding another source does not move this one.
  RtpSourceIn* source = GetOrAddSource(ssrc);
  // Null means the source limit is reached; packets of known sources are still handled.
  if (!source) return e_IgnorePacket;
  return source->OnReceiveData(frame, ignoreOutOfOrderPackets_, *this);
}

size_t RTP_Session::GetSourceCount() {
  std::lock_guard guard(sourceLock_);
  return sources_.size();
}

bool RTP_Session::GetFirstSourceCounts(uint32_t& packets, uint32_t& octets, uint32_t& lost) {
  std::lock_guard guard(sourceLock_);
  // Cleared before the check, so the outputs are zero when there is no source yet.
  packets = octets = lost = 0;
  if (sources_.empty()) return false;
  // First in the map's own order, which need not be the source heard first.
  const RtpSourceIn& first = *sources_.begin()->second;
  packets = first.GetPacketsReceived();
  octets = first.GetOctetsReceived();
  lost = first.GetPacketsLost();
  return true;
}

bool RTP_Session::HasSource(uint32_t ssrc) {
  std::lock_guard guard(sourceLock_);
  return sources_.count(ssrc) != 0;
}

RtpSourceIn* RTP_Session::GetOrAddSource(uint32_t ssrc) {
  std::lock_guard guard(sourceLock_);
  const auto found = sources_.find(ssrc);
  if (found != sources_.end()) return found->second.get();
  // AddSource takes sourceLock_ again while it is held here, so the lock has to be a recursive
  // one.
  return AddSource(ssrc);
}

RtpSourceIn* RTP_Session::AddSource(uint32_t ssrc) {
  std::lock_guard guard(sourceLock_);
  if (sources_.size() >= kMaxSources) {
    PTRACE(2, "RTP\tSource limit reached, packet from SSRC=" << ssrc << " ignored");
    return nullptr;
  }
  auto& slot = sources_[ssrc];
  // A record already held for this SSRC would be replaced and its counters lost, which is why
  // GetOrAddSource searches first.
  slot = std::make_unique<RtpSourceIn>(ssrc);
  PTRACE(2, "RTP\tAdd syncSourceIn = " << ssrc << " ( total source = " << sources_.size());
  return slot.get();
}

unsigned RTP_Session::FillReceiverReports(uint8_t* blocks, unsigned maximum) {
  std::lock_guard guard(sourceLock_);
  // The size is read again under the lock, as the map may have changed since the caller counted.
  // The caller provides room for maximum blocks and must use the returned number.
  const unsigned k = std::min<unsigned>({maximum, unsigned(sources_.size()), kMaxReportBlocks});
  unsigned i = 0;
  for (auto it = sources_.begin(); i < k; ++it, ++i)
    it->second->AddReceiverReport(blocks + size_t(i) * RTP_ControlFrame::kReportBlockSize);
  return k;
}

const RtcpUserInfo* RTP_Session::GetUserInfo(uint32_t ssrc) const {
  const auto found = userInfos_.find(ssrc);
  return found == userInfos_.end() ? nullptr : &found->second;
}

void RTP_Session::AddDescription(RTP_ControlFrame& frame, bool phoneBeforeEmail) {
  PTRACE(2, "RTP\tSending SDES: " << canonicalName_);
  // The new packet is placed behind the current one, so the report in front must have its final
  // size by now.
  frame.WriteNextCompound();
  const auto chunk = frame.AddSourceDescription(syncSourceOut_);
  // The items are added one after another because AddSourceDescriptionItem can extend only the
  // last chunk. An empty text still goes out, as an item of length 0.
  frame.AddSourceDescriptionItem(chunk, RTP_ControlFrame::e_CNAME, canonicalName_);
  frame.AddSourceDescriptionItem(chunk, RTP_ControlFrame::e_TOOL, toolName_);
  frame.AddSourceDescriptionItem(chunk, RTP_ControlFrame::e_NAME, name_);
  frame.AddSourceDescriptionItem(chunk, RTP_ControlFrame::e_LOC, location_);
  frame.AddSourceDescriptionItem(chunk, RTP_ControlFrame::e_NOTE, note_);
  if (phoneBeforeEmail) {
    frame.AddSourceDescriptionItem(chunk, RTP_ControlFrame::e_PHONE, phone_);
    frame.AddSourceDescriptionItem(chunk, RTP_ControlFrame::e_EMAIL, email_);
  } else {
    frame.AddSourceDescriptionItem(chunk, RTP_ControlFrame::e_EMAIL, email_);
    frame.AddSourceDescriptionItem(chunk, RTP_ControlFrame::e_PHONE, phone_);
  }
}

bool RTP_Session::SendReport() {
  std::lock_guard guard(reportLock_);
  // Called for each counted packet, so the usual case ends here; true means that nothing went
  // wrong, not that a report was sent.
  if (reportTimer_.IsRunning()) return true;
  // With no traffic in either direction there is nothing to report, and the wait starts over.
  if (packetsSent_ == 0 && GetSourceCount() == 0) {
    reportTimer_.Start(reportIntervalMs_);
    return true;
  }
  RTP_ControlFrame frame{int(kControlFrameSize)};
  const unsigned n = unsigned(std::min<size_t>(GetSourceCount(), kMaxReportBlocks));
  if (packetsSent_ == 0) {
    frame.SetPayloadType(RTP_ControlFrame::e_ReceiverReport);
    // Sized first so that the buffer has room for the blocks, then again below for the number
    // really filled. Two sources give 4 + 48 = 52 bytes.
    frame.SetPayloadSize(4 + 24 * int(n));
    Write32(frame.GetPayloadPtr(), syncSourceOut_);
    const unsigned filled = FillReceiverReports(frame.GetPayloadPtr() + 4, n);
    frame.SetCount(filled);
    frame.SetPayloadSize(4 + 24 * int(filled));
  } else {
    frame.SetPayloadType(RTP_ControlFrame::e_SenderReport);
    // Four bytes of source and the 20 bytes of sender information; report blocks follow from byte
    // 24.
    frame.SetPayloadSize(24);
    uint8_t* payload = frame.GetPayloadPtr();
    int64_t seconds = 0;
    uint32_t micros = 0;
    platform::NowSecondsMicros(seconds, micros);
    // NTP counts from 1900, so Unix second 0 becomes 2208988800; the value is kept modulo 2^32.
    const uint32_t ntpSeconds = uint32_t(seconds + kNtpEpochOffset);
    // Approximates 2^32 / 1000000 with an integer. The largest product, 999999 * 4294 =
    // 4293995706, still fits in 32 bits, and half a second gives 2147000000.
    const uint32_t ntpFraction = micros * 4294;
    Write32(payload, syncSourceOut_);
    Write32(payload + 4, ntpSeconds);
    Write32(payload + 8, ntpFraction);
    Write32(payload + 12, lastSentTimestamp_);
    Write32(payload + 16, packetsSent_);
    Write32(payload + 20, octetsSent_);
    PTRACE(3, "RTP\tSentSenderReport:  ssrc=" << syncSourceOut_ << " ntp=" << ntpSeconds << "." << ntpFraction
                                              << " rtp=" << lastSentTimestamp_ << " psent=" << packetsSent_
                                              << " osent=" << octetsSent_);
    if (n > 0) {
      frame.SetPayloadSize(24 + 24 * int(n));
      // The payload pointer is fetched again because the resize may have moved the buffer; the
      // earlier one must not be used from here on.
      const unsigned filled = FillReceiverReports(frame.GetPayloadPtr() + 24, n);
      frame.SetCount(filled);
      frame.SetPayloadSize(24 + 24 * int(filled));
    }
  }
  AddDescription(frame, true);
  // Varies the wait so that participants do not report in step. An interval of 12000 ms gives a
  // third of 4000 and a spread of 0 to 7999, hence 8000 to 15999 ms. Intervals below 3 ms make the
  // third 0, and the check avoids a modulo by zero.
  const int64_t third = reportIntervalMs_ / 3;
  const int64_t spread = 2 * third > 0 ? int64_t(platform::RandomNumber() % uint64_t(2 * third)) : 0;
  // Restarted before the write, so a failed send is not tried again with the very next packet.
  reportTimer_.Start(reportIntervalMs_ + spread - third);
  return WriteControl(frame);
}

bool RTP_Session::SendSourceDescription() {
  std::lock_guard guard(reportLock_);
  RTP_ControlFrame frame{int(kControlFrameSize)};
  // A compound starts with a report, so an empty receiver report carrying just our source goes in
  // front. The report timer is left as it is.
  frame.SetPayloadType(RTP_ControlFrame::e_ReceiverReport);
  frame.SetCount(0);
  frame.SetPayloadSize(4);
  Write32(frame.GetPayloadPtr(), syncSourceOut_);
  AddDescription(frame, false);
  return WriteControl(frame);
}

bool RTP_Session::SendApplDefined(const std::string& name, unsigned subtype, const uint8_t* data, size_t size) {
  std::lock_guard guard(reportLock_);
  // The subtype travels in the five count bits.
  if (!PAssert(subtype < 32, "Invalid parameter")) return false;
  RTP_ControlFrame frame{int(kControlFrameSize)};
  frame.SetPayloadType(RTP_ControlFrame::e_ApplDefined);
  frame.SetCount(subtype & 0x1f);
  // Four bytes of source and four of name precede the data. The length is rounded to whole words,
  // so 10 data bytes make a payload of 20, and ParseApplDefined at the far end delivers 12.
  if (!frame.SetPayloadSize(int(size) + 8)) return false;
  uint8_t* payload = frame.GetPayloadPtr();
  Write32(payload, syncSourceOut_);
  // A longer name is cut to four bytes and a shorter one filled with zeros: "AB" becomes A, B, 0,
  // 0.
  for (size_t i = 0; i < 4; ++i) payload[4 + i] = i < name.size() ? uint8_t(name[i]) : 0;
  if (size > 0) std::copy(data, data + size, payload + 8);
  return WriteControl(frame);
}

// ---- received control packets

RTP_Session::SendReceiveStatus RTP_Session::OnReceiveControl(RTP_ControlFrame& frame) {
  const uint8_t* const data = frame.GetPointer();
  const size_t total = frame.GetSize();
  // The walk uses its own offset and leaves the frame's cursor where it was.
  size_t offset = size_t(frame.GetCompoundOffset());
  // Each packet is read inside its own length; one that claims more than the datagram holds ends the walk.
  while (offset + 4 <= total) {
    const uint8_t* header = data + offset;
    const size_t size = 4 * ((size_t(header[2]) << 8) | header[3]);
    if (offset + 4 + size > total) break;
    const unsigned count = header[0] & 0x1f;
    const uint8_t* payload = header + 4;
    switch (header[1]) {
      case RTP_ControlFrame::e_SenderReport:
        // A packet that fails its parser is traced and passed over; the walk goes on behind it,
        // since its length field was already checked against the datagram.
        if (!ParseSenderReport(payload, size, count)) PTRACE(2, "RTP\tSenderReport packet truncated");
        break;
      case RTP_ControlFrame::e_ReceiverReport:
        if (!ParseReceiverReport(payload, size, count)) PTRACE(2, "RTP\tReceiverReport packet truncated");
        break;
      case RTP_ControlFrame::e_SourceDescription:
        if (!ParseSourceDescription(payload, size, count)) PTRACE(2, "RTP\tSourceDescription packet truncated");
        break;
      case RTP_ControlFrame::e_Goodbye:
        if (!ParseGoodbye(payload, size, count)) PTRACE(2, "RTP\tGoodbye packet truncated");
        break;
      case RTP_ControlFrame::e_ApplDefined:
        if (!ParseApplDefined(payload, size, count)) PTRACE(2, "RTP\tApplDefined packet truncated");
        break;
      default:
        PTRACE(2, "RTP\tUnknown control payload type: " << unsigned(header[1]));
        break;
    }
    // A length of 6 words puts the next header 28 bytes further on; even an empty packet advances
    // by 4, so the walk ends.
    offset += 4 + size;
  }
  return e_ProcessPacket;
}

bool RTP_Session::ParseSenderReport(const uint8_t* payload, size_t size, unsigned count) {
  if (size < 24) return false;
  SenderReport sender;
  sender.sourceIdentifier = Read32(payload);
  // Computed in 64 bits, as a sender with an unset clock gives a time before 1970 and thus a
  // negative value.
  sender.realTimeSeconds = int64_t(Read32(payload + 4)) - int64_t(kNtpEpochOffset);
  // Reverses the factor used by SendReport. The largest fraction would give 1000225, hence the cap
  // just below a full second.
  sender.realTimeMicros = std::min<uint32_t>(Read32(payload + 8) / 4294, 999999);
  sender.rtpTimestamp = Read32(payload + 12);
  sender.packetsSent = Read32(payload + 16);
  sender.octetsSent = Read32(payload + 20);
  ReceiverReportArray reports;
  // Blocks that run past the packet discard the sender part as well; the handler sees complete
  // reports.
  if (!ReadReportBlocks(payload, size, 24, count, reports)) return false;
  OnRxSenderReport(sender, reports);
  return true;
}

bool RTP_Session::ParseReceiverReport(const uint8_t* payload, size_t size, unsigned count) {
  if (size < 4) return false;
  ReceiverReportArray reports;
  if (!ReadReportBlocks(payload, size, 4, count, reports)) return false;
  OnRxReceiverReport(Read32(payload), reports);
  return true;
}

bool RTP_Session::ParseSourceDescription(const uint8_t* payload, size_t size, unsigned count) {
  // Turns away a count the packet cannot hold before anything is stored; the exact limits are
  // checked item by item below.
  if (size < 7 * size_t(count)) return false;
  SourceDescriptionArray descriptions;
  size_t at = 0;
  for (unsigned chunk = 0; chunk < count; ++chunk) {
    if (at + 4 > size) return false;
    SourceDescription description;
    description.sourceIdentifier = Read32(payload + at);
    at += 4;
    for (;;) {
      // A chunk without an end item rejects the whole packet. Chunks read before it are discarded
      // too, as the handler is called after the last one.
      if (at >= size) return false;
      const unsigned type = payload[at];
      if (type == RTP_ControlFrame::e_END) break;
      // The first test keeps the read of the length byte inside the payload, so the order of the
      // two matters.
      if (at + 2 > size || at + 2 + payload[at + 1] > size) return false;
      const size_t length = payload[at + 1];
      // When a type repeats within a chunk, the later text replaces the earlier one.
      description.items[type].assign(reinterpret_cast<const char*>(payload + at + 2), length);
      at += 2 + length;
    }
    // An end item at byte 8, 9, 10 or 11 leads to 12. The result may lie at or past the end; the
    // next chunk's first check catches that.
    at = (at + 4) & ~size_t(3);  // past the end item, to the next 32-bit boundary
    descriptions.push_back(std::move(description));
  }
  OnRxSourceDescription(descriptions);
  return true;
}

bool RTP_Session::ParseGoodbye(const uint8_t* payload, size_t size, unsigned count) {
  if (size < 4 || 4 * size_t(count) > size) return false;
  std::vector<uint32_t> sources;
  for (unsigned i = 0; i < count; ++i) sources.push_back(Read32(payload + 4 * size_t(i)));
  std::string reason;
  const size_t at = 4 * size_t(count);
  // The reason is optional: with two sources its length byte stands at 8 and its text from 9. A
  // payload that ends after the sources leaves it empty.
  if (size > at) {
    const size_t length = payload[at];
    if (at + 1 + length > size) return false;
    reason.assign(reinterpret_cast<const char*>(payload + at + 1), length);
  }
  OnRxGoodbye(sources, reason);
  return true;
}

bool RTP_Session::ParseApplDefined(const uint8_t* payload, size_t size, unsigned count) {
  if (size < 8) return false;
  // All four bytes are taken, so a name padded with zeros keeps them.
  const std::string name(reinterpret_cast<const char*>(payload + 4), 4);
  // The count bits carry the subtype here. The data pointer leads into the received frame, so a
  // handler that keeps the bytes has to copy them.
  OnRxApplDefined(name, count, Read32(payload), payload + 8, size - 8);
  return true;
}

void RTP_Session::OnRxSenderReport(const SenderReport& sender, const ReceiverReportArray& reports) {
  PTRACE(3, "RTP\tOnRxSenderReport: " << sender);
  for (const auto& r : reports) PTRACE(3, "RTP\tOnRxSenderReport RR: " << r);
}

void RTP_Session::OnRxReceiverReport(uint32_t src, const ReceiverReportArray& reports) {
  PTRACE(3, "RTP\tOnReceiverReport: ssrc=" << src);
  for (const auto& r : reports) PTRACE(3, "RTP\tOnReceiverReport RR: " << r);
}

void RTP_Session::OnRxGoodbye(const std::vector<uint32_t>& sources, const std::string& reason) {
  std::ostringstream list;
  for (size_t i = 0; i < sources.size(); ++i) list << (i ? " " : "") << sources[i];
  // Nothing but the trace happens here: the named sources keep their records and still count
  // towards kMaxSources.
  PTRACE(3, "RTP\tOnGoodbye: \"" << reason << "\" srcs=" << list.str());
}

void RTP_Session::OnRxApplDefined(const std::string& name, unsigned subtype, uint32_t src, const uint8_t* data,
                                  size_t size) {
  PTRACE(3, "RTP\tOnApplDefined: \"" << name << "\"-" << subtype << " " << src << " [" << size << "]");
  // Our own packets, when they come back to us, are traced but not passed on.
  if (userData_ && src != syncSourceOut_) userData_->OnRxApplDefined(name, subtype, src, data, size);
}

void RTP_Session::OnRxSourceDescription(const SourceDescriptionArray& descriptions) {
  for (const auto& d : descriptions) PTRACE(3, "RTP\tOnSourceDescription: " << d);
  for (const auto& d : descriptions) {
    auto found = userInfos_.find(d.sourceIdentifier);
    bool changed = false;
    if (found == userInfos_.end()) {
      // The limit stops new sources only; known ones later in the same packet are still updated,
      // hence continue and not break.
      if (userInfos_.size() >= kMaxUserInfos) {
        PTRACE(2, "RTP\tUser info limit reached, description of SSRC=" << d.sourceIdentifier << " ignored");
        continue;
      }
      found = userInfos_.emplace(d.sourceIdentifier, RtcpUserInfo{}).first;
      // A new source is announced even if its description holds no items.
      changed = true;
    }
    RtcpUserInfo& info = found->second;
    for (const auto& [type, text] : d.items) {
      std::string* field = nullptr;
      switch (type) {
        case RTP_ControlFrame::e_CNAME: field = &info.cname; break;
        case RTP_ControlFrame::e_NAME: field = &info.name; break;
        case RTP_ControlFrame::e_EMAIL: field = &info.email; break;
        case RTP_ControlFrame::e_PHONE: field = &info.phone; break;
        case RTP_ControlFrame::e_LOC: field = &info.loc; break;
        case RTP_ControlFrame::e_TOOL: field = &info.tool; break;
        case RTP_ControlFrame::e_NOTE:
          // A tagged note always counts as news, even when it repeats.
          if (text.compare(0, 4, "*TG*") == 0) {
            // The tag is cut off before storing: "*TG*abc" leaves the note "abc".
            info.note = text.substr(4);
            changed = true;
            // Goes on with the next item of the loop, past the comparison below that would treat a
            // repeat as no change.
            continue;
          }
          field = &info.note;
          break;
        // Other types leave field null and change nothing.
        default: break;
      }
      if (field && *field != text) {
        *field = text;
        changed = true;
      }
    }
    // One call for each changed description, after all its items are stored, so the listener gets
    // the finished record; a plain repeat stays silent.
    if (changed) NotifyUserInfo(d.sourceIdentifier, info);
  }
}

void RTP_Session::NotifyUserInfo(uint32_t src, const RtcpUserInfo& info) {
  if (userData_ && src != syncSourceOut_) userData_->OnRxUserInfo(src, info);
}
