// The provider's one telephony line: the phone protocol client's event sink, the phone's lines as addresses,
// the calls, the settings, the line lock, the ring and tone players and the worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/Lockable.h"
#include "phoneproto/ZvLanko.h"
#include "platform/base/sync.h"
#include "platform/telephony/tapi.h"
#include "tsp/Source/CallInfo.h"
#include "tsp/Source/SIPoraClient.h"
#include "tsp/Source/TonePlayer.h"

// The asynchronous requests a line may leave pending (the worker's watchdog looks at 136, 162 and 163).
enum PendingRequest : uint32_t {
  kRequestNone = 0,
  kRequestAddToConference = 101,
  kRequestAnswer = 102,
  kRequestCompleteTransfer = 106,
  kRequestDial = 111,
  kRequestDrop = 112,
  kRequestHold = 134,
  kRequestMakeCall = 136,
  kRequestPark = 143,
  kRequestRemoveFromConference = 148,
  kRequestSetupConference = 162,
  kRequestSetupTransfer = 163,  // also a blind transfer
  kRequestUnhold = 168,
};

// Device-specific events the line sends to TAPI (LINE_DEVSPECIFICFEATURE).
inline constexpr uint32_t kFeatureBusyIdle = 29;
inline constexpr uint32_t kErrorToneDevice = 8;  // with PHONEBUTTONFUNCTION_ERROR
inline constexpr uint32_t kErrorLinesLost = 2;   // with PHONEBUTTONFUNCTION_ERROR: link lost, lines cleared
inline constexpr uint32_t kInfoConnect = 2;      // info_zvLankoInfo_Connect, with PHONEBUTTONFUNCTION_INFORMATION
inline constexpr uint32_t kInfoReset = 3;        // info_zvLankoInfo_Reset
inline constexpr uint32_t kFeatureMonitorLine = 0x80000011;
inline constexpr uint32_t kFeatureParkLine = 15;
// A soft phone is never released sooner than this after it connected.
inline constexpr uint32_t kSoftPhoneMinimumLifeMs = 10000;
// How long a shared line's state waits for TAPI to close the call the phone gave up.
inline constexpr uint32_t kRemoteMultilineWaitMs = 1000;
inline constexpr uint32_t kRemoteMultilinePollMs = 3;

// The soft keys and the stimulus the provider sends.
enum LankoSoftKey : int {
  kSoftKeyNewCall = 2,
  kSoftKeyHold = 3,
  kSoftKeyTransfer = 4,
  kSoftKeyCFwdAll = 5,
  kSoftKeyEndCall = 9,
  kSoftKeyResume = 10,
  kSoftKeyAnswer = 11,
  kSoftKeyConfrn = 13,
  kSoftKeyPickUp = 17,
  kSoftKeyGPickUp = 18,
};
// What an application may ask of the line through lineDevSpecificFeature (29 also asks for the busy/idle
// notice again; PHONEBUTTONFUNCTION_MONITOR is kFeatureMonitorLine).
inline constexpr uint32_t kFeaturePlayWave = 0x80000012;
inline constexpr uint32_t kFeatureStopWave = 0x80000013;
// The notice of a line's forward status (LINE_DEVSPECIFICFEATURE).
inline constexpr uint32_t kFeatureForwardStatus = 12;
inline constexpr int kStimulusLine = 9;
// Soft key NewCall on line 0 with this reference turns the phone's speaker on.
inline constexpr int kSpeakerOnCallRef = 0x780322A0;

class TLineDevice;

// Fills a LINECALLINFO from the call's record and its line; a record below the fixed part gets its needed size.
void InitTspCallInfo(LINECALLINFO* info, TLineDevice* line, TCallInfo* call);

class TToneCallback : public IToneCallback {
 public:
  explicit TToneCallback(TLineDevice* line) : m_pLine(line) {}
  void fireTone_Error(int code, const char* text) override;
  std::atomic<TLineDevice*> m_pLine;
};

class TLineDevice : public ZvLankoEvent, public ILockable {
 public:
  TLineDevice(const char* lineUserName, const char* phoneUser, const char* phonePassword, uint32_t autoLine,
              uint32_t protocolVersion);
  ~TLineDevice() override;
  TLineDevice(const TLineDevice&) = delete;
  TLineDevice& operator=(const TLineDevice&) = delete;

  // ILockable: the line lock without time-out.
  void Lock() override { m_LineDeviceMutex->Lock(); }
  void Unlock() override { m_LineDeviceMutex->Unlock(); }

  // ---- settings
  bool LoadLineSettings();
  void SetRouterInfo(const char* address, uint32_t port, const char* user, const char* password, bool soft,
                     const char* deviceName);

  // ---- connection to the call-control server
  bool LineOpen();
  bool Register();
  bool Unregister();
  bool LineClose();
  bool GetLankoLinesSnapShot();

  // ---- line table; the caller holds the line lock
  LankoLineInfo* FindFreeLine();
  LankoLineInfo* FindLineByInstance(int lineInstance);
  bool IsAddressFree(int addressId);
  bool NotifyMonitorLine(int lineInstance, bool active);
  bool NotifyParkLine(int lineInstance, bool active);
  bool IsMonitorLine(int lineInstance);
  SpecialLine* GetMonitorLineInfo(int lineInstance);
  int FindMonitorLineByNumber(const char* number);

  // ---- call states
  void CreateNewHTAPI(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState, TCallInfo* record);
  void CatchLankoCallState(int lineInstance, int callRef, int lankoState);
  // The changes a display prompt of this index makes to the record of its call (before LINE_CALLINFO).
  void ApplyPromptToCall(TCallInfo* call, int promptIndex);

  // ---- call operations (TAPI's threads)
  int32_t _lineMakeCall(uint32_t addressId, const char* destAddress, HTAPICALL htCall, HDRVCALL hdCall);
  int _lineAnswer(TCallInfo* call);
  void _lineDrop(HDRVCALL hdCall);
  bool _lineHold(int callRef);
  bool _lineUnhold(int callRef);
  int32_t _lineSetupTransfer(HDRVCALL hdCall, HTAPICALL htConsultCall, HDRVCALL hdConsultCall);
  int32_t _lineBlindTransfer(HDRVCALL hdCall, HDRVCALL hdConsultCall, const char* destAddress);
  int32_t _lineSetupConference(HDRVCALL hdCall, HTAPICALL htConfCall, HDRVCALL hdConfCall, HTAPICALL htConsultCall,
                               HDRVCALL hdConsultCall, uint32_t numParties);
  int32_t _lineForward(uint32_t allAddresses, uint32_t addressId, const LINEFORWARDLIST* forwardList,
                       uint32_t numRingsNoAnswer, HTAPICALL htConsultCall, HDRVCALL hdConsultCall,
                       const LINECALLPARAMS* callParams);
  int32_t _linePickupCall(uint32_t addressId, const char* number, HTAPICALL htCall, HDRVCALL hdCall, bool directed);
  void _lineCloseCall(HDRVCALL hdCall);
  int32_t _lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* callInfo);
  uint32_t GetNumAddresses();
  std::string GetLineUserName();

  // ---- device-specific features and wave files (TAPI's threads)
  int32_t _lineDevSpecFeature(uint32_t unused, uint32_t feature, const void* params, uint32_t size);
  void PlayToneFile(const char* path);
  void StopToneFile();

  // ---- lock and players
  // Takes the line lock for an event handler; false (lock not taken) once the protocol client is released.
  bool LockForEvent();
  ITone* GetRingThreadInstance();
  ITone* GetToneThreadInstance();
  void fireTone_Error(int code, const char* text);

  uint32_t GetDeviceID();
  void SetPendingRequestId(uint32_t id);
  void GetDialParams(LINEDIALPARAMS* out);

  // ---- protocol commands; false when the line has no protocol client
  bool SendSoftKey(int lineInstance, int callRef, int softKey, const char* file, int line);
  bool SendStimulusMsg(int stimulus, int lineInstance, const char* file, int line);
  bool SendDigits(const char* digits, const char* file, int line);
  bool SendKeypadsEx(int lineInstance, int callRef, const char* digits, const char* file, int line);
  void TurnOnSpeaker(const char* file, int line);

  // ---- worker thread and call-state reports
  void StartThreads();
  void StopThreads();
  void MainThread();
  void NotifyHTAPINewCall(HDRVCALL hdCall, HTAPICALL* htCallField);
  void NotifyCallStateChange(TCallInfo* call, uint32_t callState, uint32_t mode, const char* file, int line);
  void NotifyCallStateByHtCall(HTAPICALL htCall, uint32_t callState, uint32_t mode, const char* file, int line);
  void NotifyCallStateByHdCall(HDRVCALL hdCall, uint32_t callState, uint32_t mode, const char* file, int line);
  void UpdateBusyIdleState();
  void DropUnnumberedCalls(const char* file, int line, const char* tag);

  // The connection code hands the line its protocol client here (none to forget it); the line does not own it.
  void SetProtocolClient(ZvLanko* client) { m_pLanko = client; }

  // ---- ZvLankoEvent
  void fire_RouterConnected(ILankoLines* lines) override;
  void fire_RouterDisconnected() override;
  void fire_CallInfo(ILankoCallInfo* info) override;
  void fire_CallState(int lineInstance, int callReference, int callState) override;
  void fire_StartTone(int tone) override;
  void fire_StopTone() override;
  void fire_SetRinger(int ringType) override;
  void fire_DisplayPromptStatusMessage(int lineInstance, int callReference, int promptIndex, const char* text,
                                       const char* rest, int timeout) override;
  void fire_ClearPromptStatusMessage(int lineInstance, int callReference) override;
  void fire_ClearDisplay() override;
  void fire_LankoError(int code, const char* text) override;
  void fire_Destroyed() override;
  void fire_DeviceReset() override;
  void fire_SetLampMessage(int stimulus, int stimulusInstance, int lampMode) override;
  void fire_KeypadButton(int key) override;
  void fire_EndInit() override;
  void fire_ConferenceList(IUserAndDeviceDataVersion1*) override {}
  void fire_ForwardStatus(ILankoForwardStatus* status) override;
  void fire_RouterConnectError(int, const char*) override {}
  void fire_StartToneEx(int tone, int, int, int) override { fire_StartTone(tone); }
  void fire_StopToneEx(int, int, int) override { fire_StopTone(); }
  void fire_DisplayPriNotifyMessage(int, const char*, const char*, int, int, int) override {}
  void fire_BrelTimeDate(int reserved) override;

  // ---- members, in the order the line keeps them
  // The protocol state of each call reference the server reported, and when: the count of reports so far.
  struct CachedCallState {
    int32_t lineInstance, callRef, state;
    uint64_t reported;
  };
  // A server may name references without end (and never report them on-hook); a phone holds far fewer calls
  // at once. Past this many, the reference reported longest ago that no call record holds makes room.
  static constexpr size_t kCallStateCacheLimit = 256;
  std::map<int32_t, CachedCallState> m_callStateCache;  // reference -> its state
  uint64_t m_callStateReports = 0;
  std::string m_userName;
  TToneCallback* m_pToneCallback;  // lent to every player; not freed by the line
  std::atomic<uint32_t> m_pendingRequestCode{kRequestNone};  // also read by the worker
  std::vector<LankoLineInfo> m_lines;
  std::map<uint32_t, SpecialLine> m_monitorLines;
  std::map<uint32_t, SpecialLine> m_parkLines;
  std::unique_ptr<SIPoraClient> m_pHubClient;
  ZvLanko* m_pLanko = nullptr;
  ITone* m_pRingThread = nullptr;
  ITone* m_pToneThread = nullptr;
  HTAPILINE m_htLine = 0;
  uint32_t m_hdLine = 0;
  LINEEVENT m_lpfnEventProc = nullptr;
  LINEDIALPARAMS m_dialParams{2000, 95, 95, 60000};
  std::unique_ptr<TCallInfoList> m_pCallInfoList;
  uint32_t m_pendingRequestId = 0;
  uint32_t m_dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  std::atomic<uint32_t> m_watchdogTicks{0};
  // The reconnect thread reads and counts these without the line lock.
  std::atomic<uint32_t> m_reconnectTicks{0};
  std::atomic<uint32_t> m_reconnectInterval{300};
  uint32_t m_dwTSPIVersion = 0;
  // Reloaded by the reconnect thread while the line worker reads them.
  std::atomic<uint32_t> m_lankoTimeout{20};
  std::atomic<uint32_t> m_reconnectCount{0};
  std::atomic<uint32_t> m_maxReconnectCount{5};
  uint32_t m_dwNWBandwidth = 0;
  uint32_t m_dwDeviceID = 0;
  uint32_t m_lineNumber = 0;
  uint32_t m_autoLine;
  uint32_t m_protocolVersion;
  bool m_bSoftPhone = false;
  bool m_bIgnoreSharedLine = true, m_bIgnoreHeldCalls = true, m_bIgnoreRingingCalls = true;
  bool m_bInitialized = false;
  bool m_bTurnSpeaker = false;
  std::atomic<bool> m_bConnected{false};  // also read by the reconnect thread
  std::atomic<bool> m_bSimulateDialtone{false};  // reloaded with m_lankoTimeout
  std::atomic<bool> m_bError{false};
  // The error was told to TAPI as LINE_CLOSE, which closes the line: the reconnect thread waits for that.
  std::atomic<bool> m_bToldLineClose{false};
  bool m_bRegisterAtStartup = false;
  std::atomic<bool> m_bWatchdogArmed{false};
  bool m_bRingThreadAllowed = true, m_bToneThreadAllowed = true;
  bool m_bSettingsChanged = false;
  bool m_bSendStimulus = true;
  std::unique_ptr<platform::Thread> m_workerThread;
  std::unique_ptr<platform::Event> m_stopEvent, m_endEvent;
  std::string m_serverAddress;
  std::string m_password;  // never traced
  uint32_t m_port = 0;
  std::string m_bindingAddress;
  uint32_t m_recDev = 0, m_playDev = 0, m_alertingDev = 0, m_ringDev = 0;
  std::atomic<uint32_t> m_connectTick{0};  // also read before the line lock is taken
  int32_t m_pGroupPickupCallInfo = 0;  // the call reference of the pickup waiting for the time and date
  std::unique_ptr<TMutex> m_LineDeviceMutex;
  std::atomic<bool> m_bClosing{false};
  std::atomic<bool> m_bCloseSignal{false};

 private:
  bool Connect(bool registering);
  void ReleaseClient();
  void ReleasePlayers(const char* ringTrace, const char* toneTrace);
  void EndAllCalls();
  void ClearLineTables();
  void WaitSoftPhoneMinimumLife();
  bool NotifySpecialLine(std::map<uint32_t, SpecialLine>& table, int lineInstance, bool active, const char* kind,
                         uint32_t feature);
  void SendLineEvent(uint32_t msg, uintptr_t p1, uintptr_t p2, uintptr_t p3);
  void SendCallInfo(TCallInfo* call, uint32_t states, uint32_t p2);
  void ReportState(TCallInfo* call, uint32_t state, int line);
  void Finish();
  TCallInfo* CreateCall(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState, const char* tag);
  TCallInfo* CreateAndAnnounce(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState, const char* tag,
                               uint32_t tapiState);
  TCallInfo* FindRecord(int callRef);
  void GiveFreeLineOrEnd(TCallInfo* consult, bool clearTransferRequest);
  void AttachPendingCall(TCallInfo* call, LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState);
  bool WaitForCloseSignal();
  void OnCallStateOffHook(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState);
  void OnCallStateOnHook(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState);
  void OnCallStateRingOut(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState);
  void OnCallStateRingIn(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState);
  void OnCallStateConnected(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState);
  void OnCallStateBusy(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState);
  void OnCallStateHold(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState);
  void OnCallStateRemoteMultiline(LankoLineInfo* lineInfo, int lineInstance, int callRef, int lankoState);
  ITone* PlayerInstance(ITone*& player, bool& allowed, uint32_t device, const char* name);
  void EndStaleOutgoingCalls();
  const CachedCallState* FindConnectedInCache();
  // Drops the reference reported longest ago that no call record holds, if there is one.
  void EvictStaleCallState();
  // The first free line, the line-in-use test and the call lookup the transfer and conference set-ups share.
  int32_t CheckConsultationStart(HDRVCALL hdCall, const char* operation, bool needConnected, LankoLineInfo*& free,
                                 TCallInfo*& call);
  void StartTransferLeg(const TCallInfo& leg, const char* tag);
  // Hold and resume of a numbered call: the soft key on the phone, else the hub client's operation.
  bool PressCallKey(int callRef, int softKey, int (SIPoraClient::*hubOperation)(int, int));
  void MarkOfferedOrigin(int ringMode);
  void OnInsideDialTone();
};
