// The soft phone: the client core with audio. The call-control server opens, starts and closes its RTP media
// with five messages that the reader hands over; two logical-channel threads send and receive the audio, and two
// injectors add wave files and tones to what the far end and the local user hear.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "phoneproto/ZvLankoTapi.h"
#include "phoneproto/media/AudioChannel.h"
#include "phoneproto/media/AudioSource.h"
#include "phoneproto/media/Capabilities.h"
#include "phoneproto/media/RtpUdp.h"
#include "platform/base/sync.h"
#include "platform/ptlib/thread.h"

struct OpenReceiveChannel;
struct StartMediaTransmission;
struct ConnectionStatisticsReq;

class LankoPhone : public ZvLankoTapi, public IPreprocessAudio, public IAudioSourceCallBack {
 public:
  // Local RTP ports and their type of service.
  static constexpr uint16_t kFirstRtpPort = 6000;
  static constexpr uint16_t kLastRtpPort = 7000;
  static constexpr uint8_t kTypeOfService = 0xB0;
  // How long the media's close waits for each channel thread to become idle, and the destructor for its end.
  static constexpr int kChannelWaitMs = 10000;
  // The packet time taken when the server's is none (or too short for one G.729A frame).
  static constexpr uint32_t kDefaultPacketMs = 20;
  // Audio paths of the injection operations.
  static constexpr int kLocalPath = 1;
  static constexpr int kFarEndPath = 2;

  explicit LankoPhone(ZvLankoEvent* callback);
  ~LankoPhone();

  // The soft phone registers without a password.
  bool ConnectToRouter(const char* server, int port, const char* userName, const char* /*password*/) {
    return ConnectPhoneToRouter(server, port, userName);
  }
  bool ConnectPhoneToRouter(const char* server, int port, const char* userName);
  // The media's tear-down, then the core's: after it no media message is taken and no thread runs.
  void TearDown();

  void OnLankoMessage(uint32_t id, const uint8_t* payload, int length) override;
  bool InjectAudioFile(int, const char* file, int paths, int option1, int option2, int option3) override;
  bool InjectTone(int, int tone, int duration, int paths) override;
  bool StopInjectAudio(int) override;
  void CancelInjectAudio(int, int paths) override;

  bool SendCapabilitiesRes();
  // The hooks of the sound channels.
  bool PreprocessCaptured(void* buffer, int count, bool mix);
  bool PreprocessPlayed(void* buffer, int count, IMyWriteAudio* writer);
  void OnInjectFinished(uint32_t value);

  bool OnAudioRead(void* buffer, int length, bool deviceAudio) override {
    return PreprocessCaptured(buffer, length, deviceAudio);
  }
  bool OnAudioWrite(void* buffer, int length, IMyWriteAudio* writer) override {
    return PreprocessPlayed(buffer, length, writer);
  }
  void OnSourceFinished(uint32_t tag) override { OnInjectFinished(tag); }

  // The channel threads' runs.
  void Transmit();
  void Receive();

  class LogicalChannelThread;

 private:
  void OnOpenReceiveChannel(const OpenReceiveChannel& request);
  void OnStartMediaTransmission(const StartMediaTransmission& request);
  void OnCloseReceiveChannel();
  void OnConnectionStatisticsReq(const ConnectionStatisticsReq& request);
  void CloseMediaChannels();
  bool MediaRunning() const { return m_codec[0] || m_codec[1] || m_capability; }
  // The sound channel of one direction, opened (or traced and reported when it does not open) and attached.
  void OpenSoundChannel(bool record, uint32_t packetMs);
  void FireError(int code, const std::string& text);

  // All under m_mediaMutex, except that a channel thread reads them during its run.
  std::unique_ptr<MY_RTP_UDP> m_rtp;
  std::unique_ptr<H323Codec> m_codec[2];  // [0] encoder, [1] decoder
  std::unique_ptr<H323AudioCapability> m_capability;
  std::unique_ptr<LogicalChannelThread> m_threads[2];  // [0] receive, [1] transmit
  LockedAudioSource m_farEndAudio{this};
  LockedAudioSource m_localAudio{this};
  // Codecs of a run that did not end in time: kept until the threads have ended, never deleted under them.
  std::vector<std::unique_ptr<H323Codec>> m_unfinished;
  std::vector<std::unique_ptr<H323AudioCapability>> m_unfinishedCapabilities;
  bool m_rtpOpen = false;
  std::atomic<bool> m_closing{false};  // the tear-down has begun: media messages are not taken any more
};
