// One TAPI line device of the call controller: capabilities, open and close, call operations and the
// device-specific feature requests that drive the phone's buttons.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "callcontroller/tapi/TapiDevice.h"
#include "platform/telephony/tapi.h"
constexpr uint32_t kCallInfoSize = 1348;
constexpr uint32_t kDevCapsStartSize = 1292;
constexpr uint32_t kAddressCapsStartSize = 1252;
constexpr uint32_t kCallParamsSize = 177;
constexpr uint32_t kForwardListFixed = 56;
constexpr uint32_t kParkStringSize = 536;
constexpr uint32_t kParkStringRoom = 512;
constexpr uint32_t kPressButtonTextBlock = 1000;
constexpr uint32_t kPressButtonIdBlock = 56;
constexpr uint32_t kExtFeatureBlock = 64;
constexpr uint32_t kButtonTextRoom = 52;  // 51 characters and the NUL
constexpr uint32_t kPendingNumberSize = 100;
constexpr uint32_t kDndButtonId = 22;

class TTapiLineDevice : public TTapiDevice {
 public:
  explicit TTapiLineDevice(TTapiSession* session);
  ~TTapiLineDevice();

  bool Open(HLINEAPP lineApp, uint32_t deviceId, uint32_t privileges = 0, uint32_t mediaModes = 0);
  bool Close();
  bool ShowConfigDialog(uintptr_t owner);
  bool SetStatusMessages(uint32_t lineStates, uint32_t addressStates);
  void SetCallState(uint32_t state) { m_dwCallState = state; }
  uint32_t GetCallState() const { return m_dwCallState; }
  uint32_t GetCallState(HCALL call);

  bool MakeCall(const char* number);
  bool MakeCall(const char* number, uint32_t addressId);
  bool Dial(HCALL call, const char* digits);
  bool Answer(HCALL call);
  bool Accept();
  bool Drop(HCALL call);
  bool HangupCall(HCALL call);
  bool Hold(HCALL call);
  bool Unhold(HCALL call);
  bool Redirect(const char* number);
  bool BlindTransfer(const char* number);
  HCALL* SetupTransfer(HCALL call, const char* number);
  bool CompleteTransfer(HCALL call);
  bool CompleteTransfer(HCALL call, HCALL consult);
  HCALL* SetupConference(HCALL call, const char* number, uint32_t parties);
  HCALL* AddToConference(HCALL conference, const char* number);
  bool CompleteConference(HCALL conference, HCALL consult);
  bool CompleteConference(HCALL call);
  bool DropFromConference(HCALL call);
  bool DropLastFromConference();
  bool Park(HCALL call, const char* address, std::string* parkedAt = nullptr);
  HCALL Unpark(uint32_t addressId, const char* address);
  HCALL Pickup(uint32_t addressId, const char* destination, const char* groupId);
  bool Forward(bool off, uint32_t addressId, const char* number, uint32_t ignored);
  bool Forward(bool off, const char* number);
  bool SetDND();
  // The one-entry unconditional forward list: the number at both places, room of one more copy left zero.
  static std::vector<uint8_t> ForwardList(const char* number);
  bool CancelDND();
  bool GetCallInfo(HCALL call, uint32_t* deviceId, uint32_t* addressId);
  // The phone system's own reference of the call (the call information's call id); 0 when it has none yet.
  uint32_t GetCallReference(HCALL call);
  bool GetCallerID(HCALL call, std::string* number, std::string* name, std::string* display);
  LINEDEVCAPS* GetDeviceCaps();
  LINEADDRESSCAPS* GetAddressCaps(uint32_t addressId);
  LINECALLPARAMS* CreateCallParams(LINECALLPARAMS* buffer, uint32_t addressId);

  bool Feature(uint32_t code, const char* text);
  bool FeatureDevSpecific(uint32_t code, void* block, uint32_t size);
  bool FeaturePressButton(const char* text);
  bool FeaturePressButton(uint32_t id, const char* text);
  bool FeaturePressButton(uint32_t lineInstance, uint32_t callRef, uint32_t buttonId);
  int32_t FeaturePressLankoSoftKey(uint32_t lineInstance, uint32_t callRef, uint32_t softKeyId);
  bool FeatureDND(uint32_t lineInstance, uint32_t callRef);
  bool FeatureDND();
  bool FeatureLogon(const char* text = nullptr);
  bool FeatureLogoff();
  bool FeatureMakeBusy();
  bool FeatureClosed();
  bool FeatureExt(uint32_t id, const char* text, bool first, bool second);
  bool FeatureForwardOn(const char* number);
  bool FeatureForwardOff();
  bool SetMute(bool on);
  bool SetSpeaker(bool on);

  static bool HandleLineErr(int32_t result) { return result == 0; }
  void Clear() { m_dwReply = 0; }
  void Dump() const;

  // A LINE_REPLY for one of this line's requests: a non-directed park's result string is read and let go.
  void ReplyArrived(uint32_t requestId, int32_t result);
  // The parked-at address of a completed non-directed park (empty until its reply came).
  std::string ParkedAt(uint32_t requestId) const;

  LINEDEVCAPS* DevCaps() const { return m_lpDevCaps; }
  LINEADDRESSCAPS* AddressCaps() const { return m_lpAddressCaps; }
  LINECALLINFO* CallInfo() const { return m_lpCallInfo; }

  HLINEAPP m_hLineApp = 0;
  LINEDEVCAPS* m_lpDevCaps = nullptr;
  LINEADDRESSCAPS* m_lpAddressCaps = nullptr;
  uint32_t m_dwCallState = 0;
  HLINE m_hLine = 0;
  LINECALLINFO* m_lpCallInfo = nullptr;
  HCALL m_hCall = 0;
  HCALL m_hCallOffering = 0;
  HCALL m_hCallConference = 0;
  HCALL m_hCallConsult = 0;
  // The call the last request for a consultation call was made on (0: none, as for a forward); the request's
  // reply writes the two handles above, and the events of its new calls come only after it.
  HCALL m_hCallConsultFrom = 0;
  uint32_t PendingXsferDialing = 0;
  uint32_t PendingConferDialing = 0;
  char PendingNumber[kPendingNumberSize] = {};

 private:
  // Stores an asynchronous request's result; a failure is traced.
  int32_t Issued(const char* what, int32_t result);
  void SetPending(const char* number, uint32_t& mark);

  // Result strings of non-directed parks, by request id, until the reply comes or the line closes.
  std::map<uint32_t, VARSTRING*> parkStrings_;
  std::map<uint32_t, std::string> parkedAt_;
};
