// The main form's call model: the telephony session and its call mutex, the line table and the call table,
// the start-up of lines and phone, the call actions, and the window's view of the lines (active line,
// durations). Everything here runs on the main loop: requests from the agents are handed over to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "callcontroller/calls/CallTable.h"
#include "callcontroller/settings/Settings.h"
#include "callcontroller/tapi/DevSpecific.h"
#include "callcontroller/tapi/TapiSession.h"
#include "platform/shm/shm.h"

constexpr const char* kTelephonyDriversFailedText =
    "At least one of the telephony drivers failed to initialize.\nPlease check your line configuration.";
// Where the provider choice "Device" is kept (read directly, not through the settings).
constexpr const char* kProviderChoiceKey = "SOFTWARE\\Kestrin Systems\\zvLocalCallController\\Options";
constexpr const char* kProviderChoiceValue = "Device";
// The provider texts a line must report to be taken.
constexpr const char* kBrelProviderText = "Kestrin Brel Telephony Service Provider";
constexpr const char* kTavishBrelProviderText = "Kestrin Tavish Brel Telephony Service Provider";
constexpr const char* kVx41ProviderText = "KestrinTSP001.TSP: Kestrin IP PBX Service Provider Ver. 4.1(1.4)ES04";
constexpr size_t kProviderTextLimit = 511;
constexpr size_t kAddressTextLimit = 255;
// Line states the first line reports, and the phone states the phone reports.
constexpr uint32_t kLineStatusMessages = LINEDEVSTATE_MSGWAITON | LINEDEVSTATE_MSGWAITOFF;
constexpr uint32_t kPhoneStatusMessages = 0x3FF80;
constexpr uint32_t kOpenLinePrivileges = 4;
constexpr uint32_t kOpenLineMediaModes = 4;
constexpr uint32_t kOpenPhonePrivilege = PHONEPRIVILEGE_OWNER;
// Transfers and conferences are completed only after the phone system has settled.
constexpr uint32_t kSettleDelayMs = 500;
// The module instance the session is initialised with.
constexpr uintptr_t kModuleInstance = 1;

// What the call-state handling and the device messages hand on: the two publications of a row, the call log,
// the window's minimise, the other publications (LineNotification, PhoneStatus, ButtonInfo) and the status
// bar's text. Each may be empty.
struct TCallEvents {
  std::function<void(TCallInfo&)> PublishCallState;
  std::function<void(TCallInfo&)> PublishCallInfo;
  std::function<bool(TCallInfo*)> LogCall;
  std::function<void()> Minimize;
  std::function<void(const std::string&)> Publish;
  std::function<void(const std::string&)> ShowStatusText;
};

// The call-information text of a call read as its remote-multiline mark: a decimal integer, 0 for an empty or
// non-numeric text.
int32_t RemoteMultilineOf(const std::string& text);

class TCallModel {
 public:
  explicit TCallModel(TFormSettings& settings);
  ~TCallModel();
  TCallModel(const TCallModel&) = delete;
  TCallModel& operator=(const TCallModel&) = delete;

  // ---- start-up results
  bool TapiStartFailed = false;
  bool LineStartFailed = false;
  bool LinesUp = false;

  // ---- the session (destroyed by StopTapiSession) and the call mutex it waits on
  std::unique_ptr<TTapiSession> TapiSession;
  std::unique_ptr<platform::NamedMutex> CallMutex;
  // How long a state message of the session waits for the call mutex.
  int CallMutexWaitMs = kDefaultCallMutexWaitMs;

  // ---- line model
  TCallTable CallLV;
  int ActiveLine = 0;
  std::string PendingName, PendingTitle, PendingCompany;
  // The clock of the call times and durations.
  std::function<TDateTime()> Now = ::Now;

  // ---- line and phone start-up
  bool StartTapiSession();
  bool StopTapiSession();
  bool RestartTapiSession();
  bool InitLinePhone();
  bool LoadAllLineStatus();
  bool LoadLineStatus();
  bool EnablePhoneStatusMessages();
  bool ClearCallTable();
  bool RetryOpenAllLines();
  void ChangeLineDevice(int32_t device);
  void ChangePhoneDevice(int32_t device);

  // ---- table operations
  TCallInfo* GetCallInfo(int line) const { return CallLV.Row(line); }
  int FindLineByCall(HCALL call) const;
  int FindLineByConferenceCall(HCALL call) const;
  int FindLineByButton(int32_t id) const;
  int GetLinkedLine(int line) const;
  int GetLineStatus(int line) const;
  int GetLineCallState(int line) const;
  bool IsActiveLineValid() const;
  bool SetDialTexts(int line, const std::string& name, const std::string& title, const std::string& company);
  bool SetPendingCallTexts(const std::string& name, const std::string& title, const std::string& company);
  void SetBlindTransfer(int line, bool on);
  void SetTransferPending(int line, bool on);
  void SetConferencePending(int line, bool on);
  bool IsBlindTransfer(int line) const;
  bool IsTransferPending(int line) const;
  bool IsConferencePending(int line) const;
  int InsertCall(TTapiLineDevice* lineDevice, HCALL call, bool offering);

  // ---- look-ups of the call actions
  TTapiLineDevice* GetLineDevice(int line) const;
  int32_t GetLineAddressID(int line) const;
  HCALL GetLineCallHandle(int line) const;
  HCALL GetLineConsultHandle(int line);
  HCALL GetLineConferenceHandle(int line);
  bool TakeLinePendingDigits(int line, std::string* place, bool clear);
  int FindLineIndexByCallState(int32_t state) const;
  int FindLineIndexByLineHandle(HLINE handle) const;

  // ---- call actions
  bool LineDial(int line, std::string number, std::string name, std::string title, std::string company,
                std::string extension, bool transform);
  bool LineContinueDial(int line, std::string number, std::string name, std::string title, std::string company,
                        std::string extension, bool transform);
  bool LineDialDigits(int line, std::string digits);
  bool LineTransfer(int line, std::string number, std::string name, std::string title, std::string company,
                    std::string extension, bool blind);
  bool LineCompleteTransfer(int line);
  bool LineConference(int line, std::string number, std::string name, std::string title, std::string company,
                      std::string extension);
  bool LineCompleteConference(int line);
  // Holds the row's call, or resumes it when it is held (also a conference whose call is held).
  bool LineHold(int line);
  // Resumes the row's call only when it is held; any other call is left as it is.
  bool LineUnhold(int line);
  bool LineAnswer(int line);
  bool LineDrop(int line);
  bool LineHangup(int line);

  // ---- call-state handling
  TCallEvents Events;
  // Routes the session's call-state messages into ProcessCallStateChange.
  void HandleCallStates();
  void ProcessCallStateChange(TTapiLineDevice* lineDevice, HCALL call, uint32_t state, uint32_t mode,
                              uint32_t privilege);
  void UpdateLineStatus(int line, int32_t status, uint32_t state);
  bool UpdateCallInfo(int line, int32_t status, uint32_t state);
  bool UpdateCallStatus(int line, int32_t status, uint32_t state);
  bool RefreshCallInfo(int line);
  bool ShowCallInfo(TCallInfo* row);
  bool ShowCallState(TCallInfo* row);

  // ---- the session's other events: line device messages, phone states, failed replies, telephony requests
  // Routes them into the handlers below.
  void HandleDeviceMessages();
  void TapiSessionLineDeviceMsg(uint32_t device, uint32_t message, uintptr_t p1, uintptr_t p2, uintptr_t p3);
  void TapiSessionPhoneState(TTapiPhoneDevice* phone, HPHONE handle, uintptr_t p1, uintptr_t p2, uintptr_t p3);
  void TapiSessionLineError(TTapiLineDevice* line, uint32_t device, int32_t result, uintptr_t p3);
  void TapiSessionPhoneError(TTapiPhoneDevice* phone, uint32_t device, int32_t result, uintptr_t p3);
  void TapiSessionRequest(const LINEREQMAKECALL* request, uint32_t mode, uintptr_t p2, uintptr_t p3);
  void TapiSessionMakeCall(TTapiLineDevice* line, uint32_t a, uint32_t b, uint32_t c);
  void PhoneStateChange(TTapiPhoneDevice* phone, HPHONE handle, uint32_t state, uint32_t mode, uintptr_t p3);

  // ---- the window's view of the lines
  int SetActiveLine(int line);
  void SelectLine(int line);
  void SyncActiveLine();
  // The elapsed time of the row's current phase; text is left as it is when the state has none.
  void FormatDuration(const TCallInfo& row, std::string& text) const;
  void UpdateDurations();

 private:
  TSetupOptions& Options() const;
  bool StandardTransConf() const;
  // Opens the phone; true only when the phone really is open.
  bool OpenPhone(int32_t device);
  // Adds the rows of one line; false when its capabilities cannot be read.
  bool AddLineRows(TTapiLineDevice& line, bool allLines);
  void AddRow(TCallInfo row);
  void StoreExtension(TCallInfo* row, const std::string& extension);
  // The start of the dialling actions: the extension and the dial texts kept in the row, the call state read;
  // the line's device, or null when the action must not go on.
  TTapiLineDevice* TakeDialLine(int line, const std::string& name, const std::string& title,
                                const std::string& company, const std::string& extension, int32_t& state);
  void CopyDialTextsToParty(TCallInfo& row);

  enum class THoldRequest { Toggle, ResumeOnly };
  bool HoldOrResume(int line, THoldRequest request);

  enum class TRefresh { Info, State };
  bool RefreshRow(int line, int32_t status, uint32_t state, TRefresh kind);
  bool ShowRow(TCallInfo* row, TRefresh kind);
  // Marks a row from the call state of the line it is linked to (a consultation of a transfer or conference).
  void MarkFromLinked(TCallInfo& row, const TCallInfo& linked, bool connected);
  void EndCall(int line, TCallInfo& row, int linked);

  void LineDevState(uint32_t state);
  void LineDevSpecificFeature(uint32_t device, uint32_t feature, uintptr_t p2, uintptr_t p3);
  // Publishes the button's address values and keeps its forward targets in its first row of that line.
  void ForwardSet(HLINE lineHandle, uint32_t button);
  void PublishText(const std::string& text);
  void ShowStatusText(const std::string& text);

  TFormSettings& settings_;
};

// "01:02:03", or "00:59" under an hour, for a span of whole seconds.
std::string DurationText(int64_t seconds);
