// The RTP audio endpoint behind CreateZvRtp: one RTP session over UDP, an audio channel and a codec per
// direction with an audio thread each, two queues of injected audio (one mixed into what is sent, one into what
// is played) and a capture file of the played audio.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "phoneproto/ZvLankoApi.h"
#include "phoneproto/media/AudioChannel.h"
#include "phoneproto/media/AudioSource.h"
#include "phoneproto/media/Capabilities.h"
#include "phoneproto/media/RtpUdp.h"
#include "phoneproto/media/ThreadKeeper.h"
#include "platform/ptlib/file.h"
#include "platform/ptlib/thread.h"

struct RtpCodecDesc {
  uint32_t payloadCode = 0;  // the phone protocol's media payload code; 0: no codec
  uint32_t packetTime = 0;   // milliseconds of audio per packet
  uint8_t flag = 0;          // kept with the setting only
};

class ZvRtpImp : public ZvRtp, public IPreprocessAudio, public IAudioSourceCallBack {
 public:
  enum StateEnum { StateEnum_init = 0, StateEnum_running = 1, StateEnum_stopping = 2, StateEnum_ended = 3 };
  enum Direction { kTransmit = 0, kReceive = 1 };
  static constexpr int kSupportedCallbackVersion = 1;
  static constexpr int kThreadEndWaitMs = 15000;
  static constexpr int kDefaultSoundBufferCount = 8;

  explicit ZvRtpImp(ZvRtpEvent* events);

  void Release() override;
  int GetCallbackVersions(int* supported, int* owner) override;
  void SetUserData(uint32_t userData) override;
  uint32_t GetUserData() override;
  bool SetSoundDevices(const char* playDevice, const char* recordDevice) override;
  void SetSoundBufferCount(unsigned count) override;
  void SetMute(bool mute) override;
  bool GetMute() override;
  bool InjectAudioFile(const char* fileName, uint32_t paths, uint32_t tag, int32_t repeatCount,
                       int32_t pauseSeconds) override;
  void CancelInjectAudio(uint32_t paths) override;
  int OpenRtpSession(const char* bindAddress, uint16_t firstPort, uint16_t lastPort) override;
  bool SetCodec(bool receive, uint32_t payloadCode, uint32_t packetTime, uint8_t flag, uint32_t unused) override;
  bool SetRemoteAddress(const char* address, int port) override;
  bool SetCaptureFile(const char* fileName, int mode) override;
  char* GetCaptureFile(char* buffer, int size) override;
  bool EnableCapture(bool enable) override;
  bool IsCaptureEnabled() override;
  uint32_t GetCaptureSize() override;
  int Start(int* errorCode) override;
  void Stop() override;
  void End() override;

  bool OnAudioRead(void* buffer, int length, bool deviceAudio) override;
  bool OnAudioWrite(void* buffer, int length, IMyWriteAudio* writer) override;
  void OnSourceFinished(uint32_t tag) override;

  // A play (or record) device by "#" and index or by product name; traces what it could not find.
  static bool LookupSoundDevice(const std::string& name, bool play);
  // The capability a codec setting makes, or null.
  static std::unique_ptr<H323AudioCapability> CreateCapability(const RtpCodecDesc& desc);

  int GetState() const { return m_state.load(); }
  RTP_UDP* GetSession() const { return m_udpSession.get(); }
  // How long End waits for each audio thread.
  void SetThreadEndWait(int milliseconds) { m_threadEndWaitMs = milliseconds; }

  // The audio threads' loops.
  void Receive();
  void Transmit();

  class LogicalChannelThread;

 private:
  ~ZvRtpImp() override;
  bool StartDirection(Direction direction, int& errorCode);
  void OpenCaptureFile();
  void OnThreadEnded();

  ZvRtpEvent* m_events;
  std::string m_playDevice;
  std::string m_recordDevice;
  std::atomic<unsigned> m_soundBufferCount{kDefaultSoundBufferCount};
  std::atomic<bool> m_mute{false};
  int m_ownerCallbackVersion;
  // Read by the audio threads without the endpoint lock, so that End can wait for them while holding none.
  std::atomic<uint32_t> m_userData{0};
  std::string m_remoteAddress;
  int m_remotePort = 0;
  std::atomic<bool> m_captureEnabled{false};
  std::atomic<uint32_t> m_captureSize{0};
  std::string m_captureFileName;
  int m_captureMode = 1;
  std::unique_ptr<platform::PFile> m_captureFile;
  std::unique_ptr<RTP_UDP> m_udpSession;
  RtpCodecDesc m_codecDesc[2];
  std::unique_ptr<H323Codec> m_codecs[2];
  std::unique_ptr<H323AudioCapability> m_capabilities[2];
  std::recursive_mutex m_lock;
  std::atomic<int> m_state{StateEnum_init};
  std::unique_ptr<LogicalChannelThread> m_threads[2];
  LockedAudioSource m_farEndInjection{this};
  LockedAudioSource m_localInjection{this};

  // One End at a time; never taken by the audio threads.
  std::mutex m_endLock;
  // Threads that did not end in time keep the endpoint alive: the last of them deletes it once released.
  ThreadKeeper m_keeper;
  int m_threadEndWaitMs = kThreadEndWaitMs;
};
