// The transport-independent RTP session: send and receive accounting per synchronisation source, RTCP sender
// and receiver reports with source descriptions, and the handling of received RTCP compound packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "phoneproto/media/RtpFrames.h"
#include "platform/ptlib/udpsocket.h"

class RTP_Session;

// The latest description of one remote participant.
struct RtcpUserInfo {
  std::string cname, tool, name, loc, note, phone, email, unused;
  const char* GetClass() const { return "RtcpUserInfo"; }
};

// The owner's callback interface; every operation does nothing unless overridden.
class RTP_UserData {
 public:
  virtual ~RTP_UserData() = default;
  virtual void OnTxStatistics(const RTP_Session& session);
  virtual void OnRxStatistics(const RTP_Session& session);
  virtual void OnRxUserInfo(uint32_t ssrc, const RtcpUserInfo& info);
  virtual void OnRxApplDefined(const std::string& name, unsigned subtype, uint32_t ssrc, const uint8_t* data,
                               size_t size);
};

// All that the per-source receive code sees of its session.
class IRtcpUtility {
 public:
  virtual ~IRtcpUtility() = default;
  virtual bool SendReport() = 0;
  virtual void OnTxStatistics() = 0;
  virtual void OnRxStatistics() = 0;
};

// Inter-packet intervals summed over a period of packets, for the send and receive statistics.
struct RtpIntervalPeriod {
  unsigned count = 0;
  uint32_t sum = 0, maximum = 0, minimum = 0xFFFFFFFF;
  void Add(uint32_t interval);
  // Once length intervals are in: the period's average, maximum and minimum go out and a new period begins.
  bool Complete(unsigned length, uint32_t& average, uint32_t& max, uint32_t& min);
};

// Receive state of one remote source.
class RtpSourceIn {
 public:
  enum SendReceiveStatus { e_ProcessPacket, e_IgnorePacket, e_AbortTransport };

  explicit RtpSourceIn(uint32_t ssrc) : ssrc_(ssrc) {}
  const char* GetClass() const { return "RtpSourceIn"; }

  SendReceiveStatus OnReceiveData(const RTP_DataFrame& frame, bool ignoreOutOfOrder, IRtcpUtility& utility);
  // Fills one 24-byte report block about this source and starts the next report period.
  void AddReceiverReport(uint8_t* block);

  uint32_t GetSSRC() const { return ssrc_; }
  uint16_t GetExpectedSequence() const { return expected_; }
  uint32_t GetPacketsReceived() const { return packetsReceived_; }
  uint32_t GetOctetsReceived() const { return octetsReceived_; }
  uint32_t GetPacketsLost() const { return packetsLost_; }
  uint32_t GetPacketsOutOfOrder() const { return packetsOutOfOrder_; }
  uint32_t GetJitterLevel() const { return jitterLevel_; }
  uint32_t GetAverageReceiveTime() const { return averageReceiveTime_; }
  uint32_t GetMaximumReceiveTime() const { return maximumReceiveTime_; }
  uint32_t GetMinimumReceiveTime() const { return minimumReceiveTime_; }

 private:
  uint32_t ssrc_;
  unsigned rxStatisticsInterval_ = 100;
  uint16_t expected_ = 0;
  // The expected sequence number with its wrap count in the high bits, so report blocks carry the extended
  // highest sequence number and loss fractions survive a wrap.
  uint32_t extendedExpected_ = 0;
  uint32_t lastReportExtended_ = 0;
  int64_t lastReceivedTime_ = 0;
  int32_t consecutiveOutOfOrder_ = 0;
  uint32_t packetsReceived_ = 0, octetsReceived_ = 0, packetsLost_ = 0, packetsOutOfOrder_ = 0;
  uint32_t averageReceiveTime_ = 0, maximumReceiveTime_ = 0, minimumReceiveTime_ = 0;
  uint32_t jitterLevel_ = 0, maximumJitterLevel_ = 0;
  RtpIntervalPeriod period_;
  uint32_t lostSinceLastReport_ = 0;
  int32_t lastTransit_ = 0;
};

class RTP_Session : public IRtcpUtility {
 public:
  using SendReceiveStatus = RtpSourceIn::SendReceiveStatus;
  static constexpr SendReceiveStatus e_ProcessPacket = RtpSourceIn::e_ProcessPacket;
  static constexpr SendReceiveStatus e_IgnorePacket = RtpSourceIn::e_IgnorePacket;
  static constexpr SendReceiveStatus e_AbortTransport = RtpSourceIn::e_AbortTransport;

  static constexpr int64_t kDefaultReportIntervalMs = 12000;
  // Records kept for remote sources and descriptions; a sender beyond these is not accounted.
  static constexpr size_t kMaxSources = 32;
  static constexpr size_t kMaxUserInfos = 32;
  // The count field of a report holds five bits.
  static constexpr unsigned kMaxReportBlocks = 31;
  static constexpr const char* kToolName = "LankoComponent";

  struct SenderReport {
    uint32_t sourceIdentifier = 0;
    int64_t realTimeSeconds = 0;  // since 1970
    uint32_t realTimeMicros = 0;
    uint32_t rtpTimestamp = 0, packetsSent = 0, octetsSent = 0;
  };
  struct ReceiverReport {
    uint32_t sourceIdentifier = 0;
    unsigned fractionLost = 0;
    unsigned totalLost = 0;
    uint32_t lastSequenceNumber = 0;
    uint32_t jitter = 0;
    int64_t lastTimestampMs = 0;
    int64_t delayMs = 0;
  };
  struct SourceDescription {
    uint32_t sourceIdentifier = 0;
    std::map<unsigned, std::string> items;
  };
  using ReceiverReportArray = std::vector<ReceiverReport>;
  using SourceDescriptionArray = std::vector<SourceDescription>;

  // The session owns the observer.
  RTP_Session(unsigned sessionId, RTP_UserData* userData = nullptr);
  ~RTP_Session() override;
  RTP_Session(const RTP_Session&) = delete;
  RTP_Session& operator=(const RTP_Session&) = delete;
  virtual const char* GetClass() const { return "RTP_Session"; }

  virtual bool ModifyQOS(void* qos);
  virtual bool ReadData(RTP_DataFrame& frame) = 0;
  virtual bool WriteData(RTP_DataFrame& frame) = 0;
  virtual bool WriteControl(RTP_ControlFrame& frame) = 0;
  virtual bool SendSourceDescription();
  virtual bool SendApplDefined(const std::string& name, unsigned subtype, const uint8_t* data, size_t size);
  virtual void Close(bool reading) = 0;
  virtual std::string GetLocalHostName() = 0;
  virtual SendReceiveStatus OnSendData(RTP_DataFrame& frame);
  virtual SendReceiveStatus OnReceiveData(const RTP_DataFrame& frame);
  virtual SendReceiveStatus OnReceiveControl(RTP_ControlFrame& frame);
  virtual void OnRxSenderReport(const SenderReport& sender, const ReceiverReportArray& reports);
  virtual void OnRxReceiverReport(uint32_t src, const ReceiverReportArray& reports);
  virtual void OnRxSourceDescription(const SourceDescriptionArray& descriptions);
  virtual void OnRxGoodbye(const std::vector<uint32_t>& sources, const std::string& reason);
  virtual void OnRxApplDefined(const std::string& name, unsigned subtype, uint32_t src, const uint8_t* data,
                               size_t size);
  virtual void NotifyUserInfo(uint32_t src, const RtcpUserInfo& info);

  // IRtcpUtility
  bool SendReport() override;
  void OnTxStatistics() override;
  void OnRxStatistics() override;

  size_t GetSourceCount();
  // Packets received, octets received and packets lost of the first receive source; false (all 0) without one.
  bool GetFirstSourceCounts(uint32_t& packets, uint32_t& octets, uint32_t& lost);
  bool HasSource(uint32_t ssrc);
  // The source's record, added when new; null when the record limit is reached.
  RtpSourceIn* GetOrAddSource(uint32_t ssrc);
  unsigned FillReceiverReports(uint8_t* blocks, unsigned maximum);
  const RtcpUserInfo* GetUserInfo(uint32_t ssrc) const;
  size_t GetUserInfoCount() const { return userInfos_.size(); }

  unsigned GetSessionID() const { return sessionId_; }
  uint32_t GetSyncSourceOut() const { return syncSourceOut_; }
  uint16_t GetLastSentSequenceNumber() const { return lastSentSequenceNumber_; }
  uint32_t GetPacketsSent() const { return packetsSent_; }
  uint32_t GetOctetsSent() const { return octetsSent_; }
  uint32_t GetAverageSendTime() const { return averageSendTime_; }
  uint32_t GetMaximumSendTime() const { return maximumSendTime_; }
  uint32_t GetMinimumSendTime() const { return minimumSendTime_; }
  const std::string& GetCanonicalName() const { return canonicalName_; }
  void SetCanonicalName(const std::string& name) { canonicalName_ = name; }
  const std::string& GetToolName() const { return toolName_; }
  void SetReportInterval(int64_t milliseconds);
  int64_t GetReportInterval() const { return reportIntervalMs_; }
  void SetIgnoreOtherSources(bool ignore) { ignoreOtherSources_ = ignore; }
  bool GetIgnoreOtherSources() const { return ignoreOtherSources_; }
  void SetIgnoreOutOfOrderPackets(bool ignore) { ignoreOutOfOrderPackets_ = ignore; }

 protected:
  int64_t ReportTimeRemaining() const { return reportTimer_.Remaining(); }

 private:
  RtpSourceIn* AddSource(uint32_t ssrc);
  void AddDescription(RTP_ControlFrame& frame, bool phoneBeforeEmail);
  bool ParseSenderReport(const uint8_t* payload, size_t size, unsigned count);
  bool ParseReceiverReport(const uint8_t* payload, size_t size, unsigned count);
  bool ParseSourceDescription(const uint8_t* payload, size_t size, unsigned count);
  bool ParseGoodbye(const uint8_t* payload, size_t size, unsigned count);
  bool ParseApplDefined(const uint8_t* payload, size_t size, unsigned count);

  unsigned sessionId_;
  std::string canonicalName_;
  std::string toolName_ = kToolName;
  std::string name_, location_, note_, email_, phone_, privateText_;
  std::unique_ptr<RTP_UserData> userData_;
  bool ignoreOtherSources_ = false;
  bool ignoreOutOfOrderPackets_ = true;
  uint32_t syncSourceOut_;
  int64_t reportIntervalMs_ = kDefaultReportIntervalMs;
  unsigned txStatisticsInterval_ = 100;
  uint16_t lastSentSequenceNumber_;
  uint32_t lastSentTimestamp_ = 0;
  int64_t lastSentTime_ = 0;
  uint32_t lastPacketSSRC_ = 0;
  uint32_t packetsSent_ = 0, octetsSent_ = 0;
  uint32_t averageSendTime_ = 0, maximumSendTime_ = 0, minimumSendTime_ = 0;
  RtpIntervalPeriod period_;
  std::mutex reportLock_;
  platform::OneShotTimer reportTimer_;
  std::recursive_mutex sourceLock_;
  std::map<uint32_t, std::unique_ptr<RtpSourceIn>> sources_;
  std::map<uint32_t, RtcpUserInfo> userInfos_;
};
