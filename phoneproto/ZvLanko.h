// The phone protocol client as its user sees it: the client interface ZvLanko, the event interface
// ZvLankoEvent that the user implements, line discovery and the exports. The slot order of every interface here
// is part of the library's interface.
#pragma once

#include <cstdint>

#include "phoneproto/LankoInterfaces.h"
#include "phoneproto/ZvLankoApi.h"

// Reports of one client object. Texts and objects belong to the library and are valid during the call only.
class ZvLankoEvent {
 public:
  virtual ~ZvLankoEvent() = default;
  virtual void fire_RouterConnected(ILankoLines* lines) = 0;
  virtual void fire_RouterDisconnected() = 0;  // never fired
  virtual void fire_CallInfo(ILankoCallInfo* info) = 0;
  virtual void fire_CallState(int lineInstance, int callReference, int callState) = 0;
  virtual void fire_StartTone(int tone) = 0;
  virtual void fire_StopTone() = 0;
  virtual void fire_SetRinger(int ringType) = 0;
  virtual void fire_DisplayPromptStatusMessage(int lineInstance, int callReference, int promptIndex,
                                               const char* text, const char* rest, int timeout) = 0;
  virtual void fire_ClearPromptStatusMessage(int /*lineInstance*/, int /*callReference*/) {}
  virtual void fire_ClearDisplay() {}
  virtual void fire_SelectSoftKeysMessage(int /*lineInstance*/, int /*callReference*/, int /*softKeySetIndex*/,
                                          unsigned /*validKeyMask*/) {}
  virtual void fire_SpeedDialLinesInfo(ILankoLines* /*speedDials*/) {}
  virtual void fire_LankoError(int code, const char* text) = 0;
  virtual void fire_Destroyed() = 0;
  virtual void fire_DeviceReset() = 0;
  virtual void fire_SetLampMessage(int stimulus, int stimulusInstance, int lampMode) = 0;
  virtual void fire_KeypadButton(int key) = 0;
  virtual void fire_EndInit() = 0;
  virtual void fire_DisplayNotifyMessage(const char* /*text*/, int /*timeout*/) {}
  virtual int GetCallbackVersion() { return 11; }
  virtual void fire_OnFinishInjectAudio(int /*value*/) {}
  virtual void fire_MediaChannelReady() {}
  virtual void fire_MediaChannelNotReady() {}
  virtual void fire_ConferenceList(IUserAndDeviceDataVersion1* data) = 0;
  virtual void fire_ForwardStatus(ILankoForwardStatus* status) = 0;
  virtual void fire_RouterConnectError(int code, const char* text) = 0;
  virtual void fire_StartToneEx(int tone, int lineInstance, int callReference, int reserved) = 0;
  virtual void fire_StopToneEx(int lineInstance, int callReference, int reserved) = 0;
  virtual void fire_DisplayPriNotifyMessage(int promptIndex, const char* text, const char* rest, int timeout,
                                            int priority, int reserved) = 0;
  virtual void fire_BrelVersionAck(const char* /*version*/) {}
  virtual void fire_BrelTimeDate(int /*reserved*/) {}
};

// One phone registered with the call-control server. A bool result of a sending operation is true when the
// whole message was written; false means nothing was written (also when there is no connection).
class ZvLanko {
 public:
  virtual ~ZvLanko() = default;
  virtual void Release() = 0;
  virtual bool ConnectToRouter(const char* server, int port, const char* userName, const char* password) = 0;
  virtual bool SendSimpleLankoMsg(uint32_t messageId) = 0;
  virtual bool SendDigits(const char* digits) = 0;
  virtual bool SendKeypads(const char* digits) = 0;
  virtual bool SendSoftKey(int lineInstance, int callReference, int softKeyEvent) = 0;
  virtual bool SendStimulusMsg(int stimulus, int stimulusInstance) = 0;
  virtual bool IsSoftKeyInCallState(int callState, int softKey) = 0;
  virtual bool IsSoftKeyInSet(int softKeySetIndex, int softKey) = 0;
  virtual bool SendKeypadsEx(int lineInstance, int callReference, const char* digits) = 0;
  virtual bool SetPlayDevice(const char* device) = 0;
  virtual bool SetRecordDevice(const char* device) = 0;
  virtual void SetSoundBufferCount(unsigned count) = 0;
  virtual void SetMediaFlag(uint8_t flag) = 0;
  virtual uint8_t GetMediaFlag() = 0;
  virtual bool InjectAudioFile(int first, const char* file, int audioPaths, int option1, int option2) = 0;
  virtual bool InjectTone(int first, int tone, int duration, int audioPaths) = 0;
  virtual bool StopInjectAudio(int first) = 0;
  virtual void CancelInjectAudio(int first, int audioPaths) = 0;
  virtual void SetNatAddress(const char* address) = 0;
  virtual void SetLoadName(const char* loadName) = 0;
  virtual void SetCapabilities(const int32_t* codes) = 0;
  virtual void SetReadTimeout(int milliseconds) = 0;
  virtual void SetCallbackVersion(int version) = 0;
  virtual bool InjectAudioFileEx(int first, const char* file, int audioPaths, int option1, int option2,
                                 int option3) = 0;
  virtual bool SendOffHookWithCgpn(int lineInstance, const char* callingParty, const char* voiceMailbox) = 0;
  virtual bool SendKeypadsAndFlash(int lineInstance, int callReference, const char* digits, int delayMs) = 0;
  virtual void SetBindingIP(const char* address) = 0;
  virtual void SetProtocolVersion(int version) = 0;
  virtual int GetCallbackVersion() = 0;
  virtual void SetName(const char* name) = 0;
  virtual void SetServerVersion(int version) = 0;
  virtual void SendDeviceToUserData(IUserAndDeviceDataVersion1* data) = 0;
  virtual int GetCallbackVersions(int* supported, int* callbackVersion) = 0;
};

// The soft phone's interface: the client with audio.
class ZvLankoPhone : public ZvLanko {};

// The caller's receiver of a line discovery.
class ILinesInfo {
 public:
  virtual ~ILinesInfo() = default;
  virtual void fire_RouterConnected(ILankoLines* lines) = 0;
  virtual void fire_FoundRouter() {}
  virtual void fire_Connected() {}
  virtual void fire_FoundLine(int /*lineInstance*/, const char* /*dirNumber*/, const char* /*displayName*/) {}
};

class ILinesInfoEx {
 public:
  virtual ~ILinesInfoEx() = default;
  virtual void fire_RouterConnected(ILankoLines* lines) = 0;
  virtual void fire_FoundRouter() = 0;
  virtual void fire_Connected() = 0;
  virtual void fire_FoundLine(int lineInstance, const char* dirNumber, const char* displayName) = 0;
  virtual void fire_LinesError(int code, const char* text) = 0;
  virtual int Reserved(int value) = 0;  // never called by the library
};

// Receives each line that the reading of a button template finds.
class IFoundLineInfo {
 public:
  virtual ~IFoundLineInfo() = default;
  virtual void OnFoundLine(int lineInstance, const char* dirNumber, const char* displayName) = 0;
};

extern "C" {
ZV_LANKO_EXPORT ZvLanko* CreateZvLanko(ZvLankoEvent* callback);
// The soft phone: a client with audio.
ZV_LANKO_EXPORT ZvLankoPhone* CreateZvLankoPhone(ZvLankoEvent* callback);
ZV_LANKO_EXPORT int32_t CallState2MainSoftkeySet(int32_t callState);
ZV_LANKO_EXPORT bool ZvGetLankoLinesEx(const char* server, int port, const char* userName, const char* password,
                                       int* lineCount, ILinesInfoEx* info);
ZV_LANKO_EXPORT bool ZvGetLankoLines(const char* server, int port, const char* userName, const char* password,
                                     int* lineCount, ILinesInfo* info);
ZV_LANKO_EXPORT bool ZvGetLankoLines4SimulatePhoneEx(const char* server, int port, const char* userName,
                                                     int* lineCount, ILinesInfoEx* info);
ZV_LANKO_EXPORT bool ZvGetLankoLines4SimulatePhone(const char* server, int port, const char* userName,
                                                   int* lineCount, ILinesInfo* info);
}
