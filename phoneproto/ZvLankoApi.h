// What the phone protocol library exports besides its client: the trace object and trace functions, the
// component versions, the configuration functions, the RTP endpoint, the recorder and the tone player.
#pragma once

#include <cstdint>

#define ZV_LANKO_EXPORT __attribute__((visibility("default")))

// The trace of the whole process, as the library's user sets it up.
class ZorvaneTrace {
 public:
  virtual ~ZorvaneTrace() = default;
  virtual void Release() = 0;
  // Opens a size-limited trace file and makes it the trace of the process; no path closes the open file.
  virtual bool OpenTraceFile(const char* path) = 0;
  virtual void CloseTraceFile() = 0;
  virtual void SetTraceLevel(int level) = 0;
  virtual int GetTraceLevel() = 0;
  virtual int GetVersion() = 0;
  virtual void SetMaxFileSize(int bytes) = 0;  // 0: no limit
  virtual void SetFileFlag(bool append) = 0;
};

// The caller's receiver of a configuration text; the text is valid during the call only.
class IConfigStringReceiver {
 public:
  virtual void OnConfigString(const char* text) = 0;

 protected:
  ~IConfigStringReceiver() = default;
};

extern "C" {
ZV_LANKO_EXPORT ZorvaneTrace* CreateZvTrace();
ZV_LANKO_EXPORT void ZvWriteTrace(int level, const char* text);
ZV_LANKO_EXPORT void ZvWriteTraceEx(int level, const char* sourceFile, int sourceLine, const char* text);

ZV_LANKO_EXPORT uint32_t GetComponentVersionInLankoDll(const char* component);
ZV_LANKO_EXPORT int32_t ReadConfigInt(const char* application, const char* section, const char* key,
                                      int32_t fallback, int writeBack);
ZV_LANKO_EXPORT void ReadConfigString(const char* application, const char* section, const char* key,
                                      const char* fallback, IConfigStringReceiver* receiver);
ZV_LANKO_EXPORT void WriteConfigInt(const char* application, const char* section, const char* key, int32_t value);
}

// ---- The RTP audio endpoint: one RTP session over UDP, an audio channel and a codec per direction, two queues
// of injected audio and a capture file of the played audio. Created by CreateZvRtp, given back with Release.
class ZvRtpEvent {
 public:
  virtual ~ZvRtpEvent() = default;
  virtual int GetCallbackVersion() { return 1; }
  // Start could not open a sound device: 1 the recorder, 2 the player.
  virtual void fire_RtpError(uint32_t userData, int code, const char* text) = 0;
  // Every buffer about to be played (after the local injection was mixed in); length in bytes.
  virtual void fire_PlayAudio(uint32_t userData, const int16_t* samples, int length, int reserved) = 0;
  // Every captured buffer about to be encoded (after muting or the far-end injection).
  virtual void fire_CaptureAudio(uint32_t userData, const int16_t* samples, int length, int reserved) = 0;
  // An injected wave file of either queue ran out.
  virtual void fire_OnFinishInjectAudio(uint32_t userData, uint32_t tag) = 0;
};

class ZvRtp {
 public:
  // Bits of the injection paths.
  static constexpr uint32_t kLocalPath = 1;
  static constexpr uint32_t kFarEndPath = 2;

  virtual void Release() = 0;
  virtual int GetCallbackVersions(int* supported, int* owner) = 0;
  virtual void SetUserData(uint32_t userData) = 0;
  virtual uint32_t GetUserData() = 0;
  virtual bool SetSoundDevices(const char* playDevice, const char* recordDevice) = 0;
  virtual void SetSoundBufferCount(unsigned count) = 0;
  virtual void SetMute(bool mute) = 0;
  virtual bool GetMute() = 0;
  virtual bool InjectAudioFile(const char* fileName, uint32_t paths, uint32_t tag, int32_t repeatCount,
                               int32_t pauseSeconds) = 0;
  virtual void CancelInjectAudio(uint32_t paths) = 0;
  // The session's local data port, or 0.
  virtual int OpenRtpSession(const char* bindAddress, uint16_t firstPort, uint16_t lastPort) = 0;
  virtual bool SetCodec(bool receive, uint32_t payloadCode, uint32_t packetTime, uint8_t flag, uint32_t unused) = 0;
  virtual bool SetRemoteAddress(const char* address, int port) = 0;
  // Mode non-zero: a WAV file; 0: raw samples.
  virtual bool SetCaptureFile(const char* fileName, int mode) = 0;
  virtual char* GetCaptureFile(char* buffer, int size) = 0;
  virtual bool EnableCapture(bool enable) = 0;
  virtual bool IsCaptureEnabled() = 0;
  virtual uint32_t GetCaptureSize() = 0;
  // The number of directions started; the error code: 0 none, 1 recorder, 2 player, 3 started before,
  // 4 no session.
  virtual int Start(int* errorCode) = 0;
  virtual void Stop() = 0;
  virtual void End() = 0;

 protected:
  virtual ~ZvRtp() = default;
};

// ---- The recorder: a wave input device into a WAV or raw file on a thread of its own.
class ZvRecordEvent {
 public:
  virtual ~ZvRecordEvent() = default;
  virtual int GetCallbackVersion() { return 1; }
  virtual void fire_RecordStarted(uint32_t userData) = 0;
  // One block written; size is the capture size after it.
  virtual void fire_RecordData(uint32_t userData, const void* buffer, int length, uint32_t size) = 0;
  // 1 "Read Error": the device failed; 2 "Write Error": the file did. The recording ends.
  virtual void fire_RecordError(uint32_t userData, int code, const char* text) = 0;
  virtual void fire_RecordEnded(uint32_t userData, uint32_t size) = 0;
};

class ZvRecord {
 public:
  virtual void Release() = 0;
  virtual int GetCallbackVersions(int* supported, int* owner) = 0;
  virtual void SetUserData(uint32_t userData) = 0;
  virtual uint32_t GetUserData() = 0;
  // 0 started or nothing done, 2 the device did not open, 3 the file did not open.
  virtual int Start(const char* deviceName, int bufferCount, const char* fileName, bool wav) = 0;
  virtual void SetPause(bool pause) = 0;
  virtual void Stop() = 0;
  virtual uint32_t GetCaptureSize() = 0;

 protected:
  virtual ~ZvRecord() = default;
};

// ---- The tone player: ring signals, call-progress tones and wave files on a sound output device, on a thread of
// its own. Created by CreateToneThread, given back with Destroy.
class IToneCallback {
 public:
  virtual ~IToneCallback() = default;
  // The sound device failed (code 1); called once, on the player's thread, and the player ends.
  virtual void fireTone_Error(int code, const char* text) = 0;
};

class ITone {
 public:
  // Stops the player, waits for its thread and deletes it; the pointer is invalid afterwards.
  virtual void Destroy() = 0;
  // Asks the player to stop; what is queued after it plays nothing.
  virtual void PrepareDestroy() = 0;
  virtual void PlayWavFile(const char* fileName, uint32_t value) = 0;
  virtual void PlayTone(int tone, uint32_t duration) = 0;
  // Drops what plays now; the next queued entry plays.
  virtual void Stop() = 0;
  // True once the player has ended (a device failure or a stop).
  virtual bool HasError() = 0;

 protected:
  virtual ~ITone() = default;  // a player goes through Destroy only
};

extern "C" {
// Null when the object cannot be made. The event sink stays the caller's.
ZV_LANKO_EXPORT ZvRtp* CreateZvRtp(ZvRtpEvent* events);
ZV_LANKO_EXPORT ZvRecord* CreateZvRecord(ZvRecordEvent* events);
// A player on the sound output device of that name ("#n" for the n-th); the callback may be null and stays the
// caller's for the player's whole life.
ZV_LANKO_EXPORT ITone* CreateToneThread(const char* deviceName, IToneCallback* callback);
}
