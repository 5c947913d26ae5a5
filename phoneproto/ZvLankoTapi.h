// The client core: one phone registered with the call-control server, its connection, its reader thread and
// the commands that the client interface forwards to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "phoneproto/LankoDataObjects.h"
#include "phoneproto/LankoServerMessages.h"
#include "phoneproto/LankoSocket.h"
#include "phoneproto/ZvLanko.h"
#include "platform/ptlib/thread.h"

class ZvLankoTapi {
 public:
  static constexpr int kSoftKeySets = 13;
  static constexpr int kSupportedCallbackVersion = 12;
  // The range a RegisterAck's keep-alive interval is held to, in seconds.
  static constexpr int32_t kMinKeepAliveSeconds = 1;
  static constexpr int32_t kMaxKeepAliveSeconds = 3600;

  explicit ZvLankoTapi(ZvLankoEvent* callback);
  // Not virtual: the object is destroyed through the interface template, which runs Destroy first.
  ~ZvLankoTapi();
  ZvLankoTapi(const ZvLankoTapi&) = delete;
  ZvLankoTapi& operator=(const ZvLankoTapi&) = delete;

  virtual void ReadLankoProcess();
  virtual void OnLankoMessage(uint32_t /*id*/, const uint8_t* /*payload*/, int /*length*/) {}
  virtual bool InjectAudioFile(int, const char*, int, int, int, int) { return false; }
  virtual bool InjectTone(int, int, int, int) { return false; }
  virtual bool StopInjectAudio(int) { return false; }
  virtual void CancelInjectAudio(int, int) {}

  bool ConnectToRouter(const char* server, int port, const char* userName, const char* password);
  // Ends the reader, unregisters, closes the connection and fires fire_Destroyed. Runs once.
  void Destroy();
  // What the client interface runs before the object goes: the core's tear-down.
  void TearDown() { Destroy(); }

  // Turns the first ButtonTemplate message into the lines and speed dials of the phone (see the source).
  static bool GetLinesInfo(LankoSocket& socket, const uint8_t* firstTemplate, int templateLength,
                           std::vector<LankoLineStatus>& lines, std::vector<LankoSpeedDialLinesStatus>& speedDials,
                           IFoundLineInfo* receiver, bool registerAvailableLines,
                           std::vector<CallStateMessage>* callStates);
  // Sends Unregister and waits at most seconds for its UnregisterAck.
  static void UnregisterAndWait(LankoSocket& socket, int seconds);
  static bool IsInterfereMessage(uint32_t id);

  bool SendUnregister(bool force);
  bool CloseOnce();

  // Commands.
  bool SendSimpleLankoMsg(uint32_t messageId);
  bool SendDigits(const char* digits);
  bool SendSoftKey(int lineInstance, int callReference, int softKeyEvent);
  bool SendStimulusMsg(int stimulus, int stimulusInstance);
  bool IsSoftKeyInSet(int softKeySetIndex, int softKey) const;
  bool SendKeypadsAndFlash(int lineInstance, int callReference, const char* digits, bool flashAllowed, int delayMs);
  bool SendOffHookWithCgpn(int lineInstance, const char* callingParty, const char* voiceMailbox);
  void SendDeviceToUserData(IUserAndDeviceDataVersion1* data);

  // Settings.
  void SetPlayDevice(const char* device);
  void SetRecordDevice(const char* device);
  void SetSoundBufferCount(unsigned count);
  void SetMediaFlag(uint8_t flag) { m_mediaFlag = flag != 0; }
  uint8_t GetMediaFlag() const { return m_mediaFlag ? 1 : 0; }
  void SetNatAddress(const char* address);
  void SetLoadName(const char* loadName);
  void SetCapabilities(const int32_t* codes);
  void SetReadTimeout(int milliseconds) { m_readTimeout = milliseconds; }
  void SetCallbackVersion(int version) { m_callbackVersion = version; }
  void SetBindingIP(const char* address);
  void SetProtocolVersion(int version) { m_protocolVersion = version; }
  int GetCallbackVersion() const;
  void SetName(const char* name);
  void SetServerVersion(int version) { m_serverVersion = version; }
  int GetCallbackVersions(int* supported, int* callbackVersion) const;

  // For the soft phone and the tests.
  const std::string& InstanceName() const { return m_instanceName; }
  std::vector<int32_t> Capabilities() const;

 protected:
  std::shared_ptr<LankoSocket> Socket() const;
  bool Send(const ILankoMsg& message, const char* sourceFile, int sourceLine);
  // The callback's own answer, asked at the moment of an event with a version gate.
  bool CallbackAtLeast(int version) const;

  // For the soft phone.
  // The soft phone's registration: no password, its alarm and codecs first, the soft keys after the lines.
  bool ConnectPhone(const char* server, int port, const char* userName);
  // CapabilitiesRes from the capability list.
  bool SendCapabilitiesRes(LankoSocket& socket);
  ZvLankoEvent* Callback() const { return m_callback; }
  int CallbackVersion() const { return m_callbackVersion; }
  bool MediaFlag() const { return m_mediaFlag; }
  void ClearMediaFlag() { m_mediaFlag = false; }
  // The address the phone announces: the public one when set, else the connection's local address.
  void PhoneAddress(const LankoSocket& socket, uint8_t address[4]) const;
  std::string RecordDevice() const;
  std::string PlayDevice() const;
  unsigned SoundBufferCount() const { return m_soundBufferCount; }

  // Guards the soft phone's media channels.
  std::recursive_mutex m_mediaMutex;

 private:
  // The reader's fuzz target hands the client its end of the stream as the registration would.
  friend struct LankoReaderFeed;

  // The connection the reader and the commands use; the registration sets it.
  void SetSocket(std::shared_ptr<LankoSocket> socket);
  // The registration's frame: the connection, the given steps on it, and the reader when they succeed.
  bool RunRegistration(const char* server, int port, std::string instanceName, std::string readerName,
                       const std::function<bool(LankoSocket&, const std::string& host)>& steps);
  bool RegisterPhone(LankoSocket& socket, const char* userName);
  // The answer to RegisterMessage in hand (none after a read failure): false, with its error reported, unless it
  // is a RegisterAck, whose keep-alive interval is then taken.
  bool TakeRegisterAnswer(const uint8_t* data, int length, const std::string& prefix);
  // The lines from the button template in hand (with their events); false when a read failed.
  bool ReadAndReportLines(LankoSocket& socket, const uint8_t* buttonTemplate, int length, bool registerAvailable,
                          std::vector<LankoLineStatus>& lines);
  void StoreSoftKeySets(const SoftKeySetResMessage& sets);
  void SendForwardRequests(LankoSocket& socket, const std::vector<LankoLineStatus>& lines);
  // The reader, once a registration has started it; only Destroy ends and deletes it.
  platform::NamedThread* ReaderThread() const;
  void ReportConnectError(int code, const std::string& text);
  bool Register(LankoSocket& socket, const std::string& server, int port, const char* userName,
                const char* password);
  bool ReadLinesAfterRegistration(LankoSocket& socket, const std::string& prefix);
  void ReplayAndStart();
  void Dispatch(const uint8_t* payload, int length, bool& resetReceived, bool& endLoop);
  void DispatchPrompt(const LankoDisplayPromptStatusMessage& prompt);
  void IgnoredEvent(const char* event) const;

  mutable std::mutex m_stateMutex;  // guards m_tcp, m_ReadLankoThread, m_closed, m_unregistering
  std::shared_ptr<LankoSocket> m_tcp;
  std::unique_ptr<platform::NamedThread> m_ReadLankoThread;
  ZvLankoEvent* const m_callback;
  uint8_t m_softKeySets[kSoftKeySets][16] = {};
  std::string m_recordDevice = "#0";
  std::string m_playDevice = "#0";
  std::atomic<uint32_t> m_soundBufferCount{8};
  std::atomic<bool> m_ReadLankoProcessStop{false};
  std::atomic<bool> m_unregisterAckReceived{false};
  bool m_closed = false;
  std::atomic<bool> m_unregistering{false};
  platform::TimedMutex m_connectMutex;
  std::atomic<bool> m_mediaFlag{false};
  std::atomic<bool> m_natAddressSet{false};
  uint8_t m_natAddress[4] = {};
  std::string m_loadName = "TSP v2.4";
  std::vector<int32_t> m_capabilities{4, 2, 12, 0};
  std::atomic<int> m_keepAliveInterval{30000};
  bool m_endInitFired = false;
  std::vector<CallStateMessage> m_pendingCallStates;
  std::atomic<int> m_readTimeout{1500};
  std::atomic<int> m_callbackVersion{1};
  std::string m_bindingIP;
  std::atomic<int> m_protocolVersion{3};
  const uint32_t m_id;
  std::string m_instanceName;
  std::string m_name;
  std::atomic<int> m_serverVersion{5};
  std::atomic<bool> m_clearPriNotifySeen{false};
  std::atomic<bool> m_transferPending{false};
  std::atomic<bool> m_destroyed{false};
  mutable std::mutex m_settingsMutex;  // the text settings, written by the user and read by the registration
};

#define LANKO_SEND_CORE(message) Send((message), __FILE__, __LINE__)
