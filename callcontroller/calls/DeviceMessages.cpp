// The line device messages of the call model: call information that changed, the provider closing,
// re-creating or re-initialising its lines, and its device-specific events (link errors, the connection to
// the call-control server, a button's forward state) turned into publications; the phone's states, failed
// replies and the make-call requests of other programs.
#include "callcontroller/calls/DeviceMessages.h"

#include <cstdio>

#include "callcontroller/agents/PayloadText.h"
#include "callcontroller/app/Trace.h"
#include "callcontroller/calls/CallModel.h"

namespace {

constexpr const char* kLineNotification = "LineNotification";

// LineErrorText does not go through here because it puts LineID between Type and Message.
std::string NotificationText(const char* type, const std::string& message) {
  return TPayloadText(kLineNotification).Add("Type", type).Add("Message", message).Text();
}

// The cast to unsigned makes a negative result print as its 32-bit pattern, such as 0x80000048.
// The phone text comes to 51 characters, well inside the buffer, and snprintf would cut a longer
// device word rather than overrun.
std::string OperationText(const char* device, int32_t result) {
  char text[80];
  std::snprintf(text, sizeof text, "This %s operation is not available. (0x%08X)", device,
                static_cast<unsigned>(result));
  return text;
}

// What the provider's information and error events publish: a phone status, or a line error of the line.
struct TLinkEvent {
  uint32_t feature;
  // Compared with parameter 2 of the event, and only meaningful together with the feature.
  uint32_t value;
  const char* name;
  // Each row of the table sets either this or lineError and leaves the other null; the publication
  // is chosen by testing this one.
  const char* phoneStatus;
  const char* lineError;
  // Set only for the connect event, which reopens the lines before its status is published.
  bool retryLines;
};
// The same value occurs under both features, so a row is found by the pair: 2 is a connect under
// INFORMATION but a read error under ERROR. No pair appears twice, so an event publishes at most
// one text.
constexpr TLinkEvent kLinkEvents[] = {
    {PHONEBUTTONFUNCTION_INFORMATION, info_zvLankoInfo_Disconnect, "info_zvLankoInfo_Disconnect", "Disconnected", nullptr,
     false},
    {PHONEBUTTONFUNCTION_INFORMATION, info_zvLankoInfo_Connect, "info_zvLankoInfo_Connect", "Connected", nullptr, true},
    {PHONEBUTTONFUNCTION_INFORMATION, info_zvLankoInfo_Reset, "info_zvLankoInfo_Reset", "Disconnected", nullptr, false},
    {PHONEBUTTONFUNCTION_ERROR, error_zvLankoError_Read, "error_zvLankoError_Read", "SocketReadError", nullptr, false},
    {PHONEBUTTONFUNCTION_ERROR, error_zvLankoError_Write, "error_zvLankoError_Write", "SocketWriteError", nullptr, false},
    {PHONEBUTTONFUNCTION_ERROR, error_zvLankoError_Disconnect, "error_zvLankoError_Disconnect", nullptr,
     "LINE_ERR_DISCONNECT", false},
    {PHONEBUTTONFUNCTION_ERROR, error_zvLankoError_Reset, "error_zvLankoError_Reset", nullptr, "LINE_ERR_RESET", false},
};

// Keeps the low 32 bits of a pointer-sized parameter and reads them as signed, so 0xFFFFFFFF is
// traced as -1 on 64-bit builds too.
int Signed(uintptr_t value) { return static_cast<int>(static_cast<int32_t>(value)); }
unsigned long Unsigned(uintptr_t value) { return static_cast<unsigned long>(static_cast<uint32_t>(value)); }

}  // namespace

std::string LineEventText(const std::string& message) { return NotificationText("Event", message); }
std::string LineStateText(const std::string& state) { return NotificationText("Feature", state); }

std::string LineErrorText(int line, const std::string& error) {
  return TPayloadText(kLineNotification).Add("Type", "LineError").Add("LineID", line).Add("Message", error).Text();
}

std::string PhoneStatusText(const std::string& status) {
  return TPayloadText("PhoneStatus").Add("PhoneID", kMyPhoneName).Add("Status", status).Text();
}

std::string LineErrorStatusText(int32_t result) { return OperationText("line", result); }
std::string PhoneErrorStatusText(int32_t result) { return OperationText("phone", result); }

// Builds the text anew on each call from the current fields, so fill them in first. The reference
// points into the record and holds only until the next call or the record's end.
const std::string& TButtonInfo::GetText() {
  text_ = TPayloadText("ButtonInfo")
              .Add("PhoneID", PhoneID)
              .Add("Name", Name)
              .Add("ButtonID", Button.ButtonID)
              .Add("ButtonDisplayName", Name)
              .Add("ButtonType", Button.ButtonType)
              .Add("ButtonFunction", Button.ButtonFunction)
              .Add("ButtonLineInstance", Button.ButtonLineInstance)
              .Add("ButtonIgnored", Button.ButtonIgnored)
              .Add("ButtonAutoLine", Button.ButtonAutoLine)
              .Add("ButtonCallForwardAll", Button.ButtonCallForwardAll)
              .Add("ButtonCallForwardNoAnswer", Button.ButtonCallForwardNoAnswer)
              .Add("ButtonCallForwardBusy", Button.ButtonCallForwardBusy)
              .Add("ButtonLabel", Button.ButtonLabel)
              .Add("ButtonIntercomTo", Button.ButtonIntercomTo)
              .Text();
  return text_;
}

// ---- the session's events

void TCallModel::HandleDeviceMessages() {
  // The handlers are members of the session object, so there must be a session before this has any
  // effect.
  if (!TapiSession) return;
  // This and the handlers below capture the bare model pointer, so the session must not raise
  // events once the model is gone.
  TapiSession->OnLineDeviceMsg = [this](uint32_t device, uint32_t message, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
    TapiSessionLineDeviceMsg(device, message, p1, p2, p3);
  };
  TapiSession->OnPhoneState = [this](TTapiPhoneDevice* phone, HPHONE handle, uintptr_t p1, uintptr_t p2,
                                     uintptr_t p3) { TapiSessionPhoneState(phone, handle, p1, p2, p3); };
  TapiSession->OnLineError = [this](TTapiLineDevice* line, uint32_t device, int32_t result, uintptr_t p3) {
    TapiSessionLineError(line, device, result, p3);
  };
  TapiSession->OnPhoneError = [this](TTapiPhoneDevice* phone, uint32_t device, int32_t result, uintptr_t p3) {
    TapiSessionPhoneError(phone, device, result, p3);
  };
  TapiSession->OnRequest = [this](const LINEREQMAKECALL* request, uint32_t mode, uintptr_t p2, uintptr_t p3) {
    TapiSessionRequest(request, mode, p2, p3);
  };
  TapiSession->OnMakeCall = [this](TTapiLineDevice* line, uint32_t a, uint32_t b, uint32_t c) {
    TapiSessionMakeCall(line, a, b, c);
  };
}

void TCallModel::PublishText(const std::string& text) {
  // The callback is optional; without one the text is dropped.
  if (Events.Publish) Events.Publish(text);
}

void TCallModel::ShowStatusText(const std::string& text) {
  if (Events.ShowStatusText) Events.ShowStatusText(text);
}

// What the device value means depends on the message: LINE_CALLINFO carries a call handle in it,
// LINE_DEVSPECIFICFEATURE a line handle. Messages without a case are traced and otherwise ignored.
void TCallModel::TapiSessionLineDeviceMsg(uint32_t device, uint32_t message, uintptr_t p1, uintptr_t p2,
                                          uintptr_t p3) {
  TraceOut("TapiSessionLineDeviceMsg:dwDevice=%X,dwMsg=%X,dwParam1=%X,dwParam2=%X", device, message,
           static_cast<unsigned>(p1), static_cast<unsigned>(p2));
  switch (message) {
    case LINE_CALLINFO: {
      int line = FindLineByCall(device);
      // Information about a call that no row holds is ignored.
      if (line >= 0) {
        TraceOut("TapiSessionLineDeviceMsg: Update CallInfo");
        RefreshCallInfo(line);
      }
      break;
    }
    case LINE_CLOSE:
      TraceOut("*** LINE_CLOSE ***");
      // The table is cleared before anything is shown or published, so whoever receives LINE_CLOSE
      // is told after the old calls have been dealt with.
      ClearCallTable();
      ShowStatusText(kSessionClosedText);
      PublishText(LineEventText("LINE_CLOSE"));
      break;
    case LINE_CREATE:
      TraceOut("*** LINE_CREATE *** %d", Signed(p1));
      // The restart comes first and LinesUp keeps its result; the log entry and the publication
      // follow whether it succeeded or not.
      LinesUp = RestartTapiSession();
      LogEvent(kEventError, "%s", kSessionReconnectedText);
      PublishText(LineEventText("LINE_CREATE"));
      break;
    case LINE_LINEDEVSTATE:
      LineDevState(static_cast<uint32_t>(p1));
      break;
    case LINE_DEVSPECIFICFEATURE:
      LineDevSpecificFeature(device, static_cast<uint32_t>(p1), p2, p3);
      break;
    default:
      break;
  }
}

// Four states are passed on under their TAPI names. The others return from the switch, so name is
// never null below it.
void TCallModel::LineDevState(uint32_t state) {
  const char* name = nullptr;
  switch (state) {
    case LINEDEVSTATE_MSGWAITON: name = "LINEDEVSTATE_MSGWAITON"; break;
    case LINEDEVSTATE_MSGWAITOFF: name = "LINEDEVSTATE_MSGWAITOFF"; break;
    case LINEDEVSTATE_OUTOFSERVICE: name = "LINEDEVSTATE_OUTOFSERVICE"; break;
    case LINEDEVSTATE_REINIT: name = "LINEDEVSTATE_REINIT"; break;
    default: return;
  }
  TraceOut("*** %s ***", name);
  if (state == LINEDEVSTATE_OUTOFSERVICE) ShowStatusText(kOutOfServiceText);
  // A re-init restarts the session just as LINE_CREATE does, again ahead of the publication.
  if (state == LINEDEVSTATE_REINIT) LinesUp = RestartTapiSession();
  PublishText(LineStateText(name));
}

void TCallModel::LineDevSpecificFeature(uint32_t device, uint32_t feature, uintptr_t p2, uintptr_t p3) {
  switch (feature) {
    case PHONEBUTTONFUNCTION_INFORMATION:
    case PHONEBUTTONFUNCTION_ERROR: {
      // Used for tracing only; the table is searched by the numeric feature.
      const char* code =
          feature == PHONEBUTTONFUNCTION_ERROR ? "PHONEBUTTONFUNCTION_ERROR" : "PHONEBUTTONFUNCTION_INFORMATION";
      TraceOut("%s %d %d", code, Signed(p2), Signed(p3));
      for (const TLinkEvent& event : kLinkEvents) {
        // A value that is not in the table leaves just the raw trace above. For example, ERROR
        // with value 2 selects the read error and publishes the phone status "SocketReadError".
        if (event.feature != feature || event.value != p2) continue;
        TraceOut("%s: %s", code, event.name);
        // The retry leaves LineStartFailed as it was: the poll timer retries only a start that failed.
        if (event.retryLines) LinesUp = RetryOpenAllLines();
        // Only a line error needs the line's index, so the handle is looked up in that branch
        // alone.
        PublishText(event.phoneStatus ? PhoneStatusText(event.phoneStatus)
                                      : LineErrorText(FindLineIndexByLineHandle(device), event.lineError));
      }
      break;
    }
    case PHONEBUTTONFUNCTION_FORWARD:
      // Parameter 3 is the button number, which ForwardSet also uses as the address number on the
      // line's device.
      ForwardSet(device, static_cast<uint32_t>(p3));
      break;
    // This event and the ones down to EXTENDED are only traced; they change no row and publish
    // nothing.
    case PHONEBUTTONFUNCTION_LOGON: TraceOut("FeatureButton Logon %d %d", Signed(p2), Signed(p3)); break;
    case PHONEBUTTONFUNCTION_MAKEBUSY: TraceOut("FeatureButton MakeBusy %d %d", Signed(p2), Signed(p3)); break;
    case PHONEBUTTONFUNCTION_CLOSED: TraceOut("FeatureButton Closed %d %d", Signed(p2), Signed(p3)); break;
    case PHONEBUTTONFUNCTION_MONITOR: TraceOut("FeatureButton Monitor %d %d", Signed(p2), Signed(p3)); break;
    case kParkFeature: TraceOut("FeatureButton Park %d %d", Signed(p2), Signed(p3)); break;
    case PHONEBUTTONFUNCTION_EXTENDED:
      TraceOut("Button Status: State=%lu Button=%lu", Unsigned(p2), Unsigned(p3));
      break;
    default:
      break;
  }
}

// Finds the row of the button, reads the address capabilities afresh from its line device, copies
// the forward settings into the row and publishes the whole button as ButtonInfo.
void TCallModel::ForwardSet(HLINE lineHandle, uint32_t button) {
  TraceOut("Forward set on Button #%lu", static_cast<unsigned long>(button));
  // Button numbers count the addresses of one line: the button is the one of the line that sent the event.
  TCallInfo* row = GetCallInfo(CallLV.Find([&](const TCallInfo& r) {
    return r.ButtonID == static_cast<int32_t>(button) && r.dwLineHandle == lineHandle;
  }));
  // The sign is tested before the cast, since a LineDeviceID of -1 would otherwise become device
  // 4294967295.
  TTapiLineDevice* device = row && TapiSession && row->LineDeviceID >= 0
                                ? TapiSession->GetLineDevice(static_cast<uint32_t>(row->LineDeviceID))
                                : nullptr;
  LINEADDRESSCAPS* caps = device ? device->GetAddressCaps(button) : nullptr;
  // A missing row, session, device or capabilities record all end up as null here, so past this
  // check row can be used without another test.
  if (!caps) {
    TraceOut("Forward set on Button #%lu: no line or address for it", static_cast<unsigned long>(button));
    return;
  }
  TAddressCaps_DevSpecific parsed;
  ParseAddressCaps_DevSpecific(GetAddressCaps_DevSpecific(caps), parsed);
  TButtonInfo info(parsed);
  // The address text lies inside a variable-sized record, so its offset and size are passed along
  // with the record's used and total sizes.
  info.Name = RecordText(caps, caps->dwUsedSize, caps->dwTotalSize, caps->dwAddressOffset, caps->dwAddressSize,
                         kButtonNameLimit);
  info.PhoneID = LocalPhoneName;
  // Set after parsing, so the published ButtonID is the event's number whatever the parsed text
  // held.
  info.Button.ButtonID = static_cast<int>(button);
  // The row takes the same three values that are published, which keeps the table and the clients
  // in step.
  row->ButtonCallForwardAll = info.Button.ButtonCallForwardAll;
  row->ButtonCallForwardNoAnswer = info.Button.ButtonCallForwardNoAnswer;
  row->ButtonCallForwardBusy = info.Button.ButtonCallForwardBusy;
  // Refers to text kept inside info, which lives until the end of the function and so covers both
  // uses.
  const std::string& text = info.GetText();
  PublishText(text);
  TraceOut("%s", text.c_str());
}

void TCallModel::TapiSessionPhoneState(TTapiPhoneDevice* phone, HPHONE handle, uintptr_t p1, uintptr_t p2,
                                       uintptr_t p3) {
  TraceOut("PhoneState Callback");
  PhoneStateChange(phone, handle, static_cast<uint32_t>(p1), static_cast<uint32_t>(p2), p3);
}

// Only traces the change; no row or model state is touched. A null phone is ignored, and hook
// modes matter just for the three hook switch states.
void TCallModel::PhoneStateChange(TTapiPhoneDevice* phone, HPHONE, uint32_t state, uint32_t mode, uintptr_t) {
  TraceOut("PhoneState Change");
  if (!phone) return;
  // Mute means that no microphone mode is set and the device is not on hook.
  // PHONEHOOKSWITCHMODE_SPEAKER alone gives mute 1 and speaker 1, MICSPEAKER gives mute 0 and
  // speaker 1, and ONHOOK gives 0 for both.
  const bool mute =
      (mode & (PHONEHOOKSWITCHMODE_ONHOOK | PHONEHOOKSWITCHMODE_MIC | PHONEHOOKSWITCHMODE_MICSPEAKER)) == 0;
  const bool speaker = (mode & (PHONEHOOKSWITCHMODE_SPEAKER | PHONEHOOKSWITCHMODE_MICSPEAKER)) != 0;
  switch (state) {
    case PHONESTATE_HANDSETHOOKSWITCH:
      TraceOut("HANDSETHOOKSWITCH");
      TraceOut("Mute on %d", mute);
      break;
    case PHONESTATE_SPEAKERHOOKSWITCH:
      TraceOut("SPEAKERHOOKSWITCH");
      TraceOut("Speaker on %d", speaker);
      TraceOut("Mute on %d", mute);
      break;
    case PHONESTATE_HEADSETHOOKSWITCH:
      TraceOut("HEADSETHOOKSWITCH");
      TraceOut("Mute on %d", mute);
      break;
    case PHONESTATE_RINGVOLUME: TraceOut("RINGVOLUME"); break;
    case PHONESTATE_HANDSETVOLUME: TraceOut("HANDSETVOLUME"); break;
    case PHONESTATE_SPEAKERVOLUME: TraceOut("SPEAKERVOLUME"); break;
    case PHONESTATE_HEADSETVOLUME: TraceOut("HEADSETVOLUME"); break;
    case PHONESTATE_REINIT: TraceOut("Phone Reinit received"); break;
    default: break;
  }
}

// A failed reply is traced and shown as status text but not published, unlike the provider's link
// errors. The phone handler below does the same.
void TCallModel::TapiSessionLineError(TTapiLineDevice*, uint32_t, int32_t result, uintptr_t) {
  std::string text = LineErrorStatusText(result);
  TraceOut("*** %s", text.c_str());
  ShowStatusText(text);
}

void TCallModel::TapiSessionPhoneError(TTapiPhoneDevice*, uint32_t, int32_t result, uintptr_t) {
  std::string text = PhoneErrorStatusText(result);
  TraceOut("*** %s", text.c_str());
  ShowStatusText(text);
}

void TCallModel::TapiSessionRequest(const LINEREQMAKECALL* request, uint32_t mode, uintptr_t, uintptr_t) {
  TraceOut(">> LineRequest");
  // Another program's request names no line of ours, so it is dialled on the active one and
  // dropped when there is none. Request modes other than make-call are ignored.
  if (mode != LINEREQUESTMODE_MAKECALL || !request || ActiveLine < 0) return;
  TraceOut(">> LineRequest MakeCall: %s, %s", request->szDestAddress, request->szCalledParty);
  // The dial's result is not passed back, so the requesting program learns nothing here about a
  // refusal.
  LineDial(ActiveLine, request->szDestAddress, request->szCalledParty, "", "", "", true);
}

void TCallModel::TapiSessionMakeCall(TTapiLineDevice*, uint32_t, uint32_t, uint32_t) {}
