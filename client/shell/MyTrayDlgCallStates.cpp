// The tray window's handling of the call controller's call and button notices: the filter that drops repeated
// notices, the phone model and its Lines item brought up to date with each notice, the Answer and Resume
// submenus, the per-call flags that keep a balloon from being raised twice, the dial-tone and busy balloons, the
// conference and transfer flags, and the hand-over of offered, ringing, connected and held calls to the caller
// identification.
#include <strings.h>

#include <thread>

#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/support/ZvLoggerUtil.h"
#include "platform/base/utf.h"
#include "platform/ui/menu_items.h"

using namespace platform::ui;

namespace {

// A party name of exactly these two bytes marks a call to the phone's conference channel.
constexpr char kConferenceMarker[] = "\x80\x34";
// Matched in any letter case by isHardwareConference, which then writes the two-byte marker over
// both names, so code after it has one spelling to deal with.
constexpr char kConferenceName[] = "Conference";
constexpr uint32_t kInformationIcon = 32516;  // IDI_INFORMATION
constexpr uint32_t kCallBalloonOptions = CallBalloonWindow::unSHOW_CLOSE_BUTTON |
                                         CallBalloonWindow::unCLOSE_ON_RBUTTON_UP |
                                         CallBalloonWindow::unSHOW_TOPMOST | CallBalloonWindow::unDELETE_THIS_ON_CLOSE;
// The state the dial-tone and busy balloons are raised with.
constexpr int kBalloonBusyState = CALL_STATE_BUSY;
// KeepOrIdentify leaves an open balloon in place only when the notice's ViewClass equals this text
// exactly.
constexpr char kCallStateView[] = "CallState";

// The comparison stops at the first NUL byte, and b must not be null because strcasecmp reads
// through it.
bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Only spaces are cut, not tabs. For "ab  " the last other character is at 1, so the text is
// erased from 2 on; an empty or all-blank text gives npos and is erased from 0, which leaves it
// empty.
void TrimTrailingBlanks(std::string& text) {
  const size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
}

// Looks the flag up without inserting, which operator[] would do. A call with no entry reads as 0,
// so erasing a flag and storing 0 mean the same to the callers.
int FlagOf(const std::map<int, int>& flags, int callId) {
  auto it = flags.find(callId);
  return it == flags.end() ? 0 : it->second;
}

// The message a handler was handed in wParam, owned from here on.
std::unique_ptr<CallInfoMessage> Owned(WPARAM wparam) {
  return std::unique_ptr<CallInfoMessage>(reinterpret_cast<CallInfoMessage*>(wparam));
}

// Gives up ownership without freeing anything. The handler that gets the value has to wrap it with
// Owned again, otherwise the message leaks.
WPARAM HandOver(std::unique_ptr<CallInfoMessage> msg) { return reinterpret_cast<WPARAM>(msg.release()); }

struct StateName {
  int state;
  const char* text;
};
// The built-in call-state texts; they differ from the language defaults only for 4096.
constexpr StateName kAnsiStateTexts[] = {
    {CALL_STATE_IDLE, "Idle"},         {CALL_STATE_DISCONNECTED, "Idle"},
    {CALL_STATE_PROCEEDING, "Proceeding"}, {CALL_STATE_OFFERING, "Offering"},
    {CALL_STATE_ACCEPTED, "Accepted"}, {CALL_STATE_DIALTONE, "Dial Tone"},
    {CALL_STATE_DIALING, "Dialing"},   {CALL_STATE_RINGBACK, "Ring Back"},
    {CALL_STATE_BUSY, "Busy"},         {0x80, "Special Info"},
    {CALL_STATE_CONNECTED, "Connected"}, {CALL_STATE_ONHOLD, "On Hold"},
    {CALL_STATE_CONFERENCED, "Conferenced"}, {CALL_STATE_ONHOLDPENDCONF, "On Hold Pending Conference"},
    {CALL_STATE_ONHOLDPENDTRANSFER, "On Hold Pending Transfer"},
};

}  // namespace

// ---- message map ------------------------------------------------------------------------------------------------

void CMyTrayDlg::BuildCallStatesMessageMap() {
  using Handler = void (CMyTrayDlg::*)(WPARAM, LPARAM);
  // One table serves the handlers with the same shape: a CallInfoMessage in wParam that the
  // handler takes over. WM_LINE_DIALING is registered separately because its handler gets no
  // message.
  struct CallHandler {
    uint32_t message;
    const char* name;
    Handler handler;
  } static const calls[] = {
      {WM_LINE_OFFERING, "ProcessLineOfferingV2", &CMyTrayDlg::ProcessLineOfferingV2},
      {WM_LINE_IDLE, "ProcessLineIdle", &CMyTrayDlg::ProcessLineIdle},
      {WM_LINE_CONNECTED, "ProcessLineConnectedV2", &CMyTrayDlg::ProcessLineConnectedV2},
      {WM_LINE_ONHOLD, "ProcessLineOnHoldV2", &CMyTrayDlg::ProcessLineOnHoldV2},
      {WM_LINE_DIALTONE, "ProcessLineDialTone", &CMyTrayDlg::ProcessLineDialTone},
      {WM_LINE_RINGBACK, "ProcessLineRingBackV2", &CMyTrayDlg::ProcessLineRingBackV2},
      {WM_LINE_BUSY, "ProcessLineBusy", &CMyTrayDlg::ProcessLineBusy},
      {WM_LINE_CONFERENCED, "ProcessLineConferenced", &CMyTrayDlg::ProcessLineConferenced},
      {WM_LINE_ONHOLD_PEND_TRANSFER, "ProcessLineOnHoldPendTransfer", &CMyTrayDlg::ProcessLineOnHoldPendTransfer},
      {WM_LINE_ONHOLD_PEND_CONF, "ProcessLineOnHoldEndConf", &CMyTrayDlg::ProcessLineOnHoldEndConf},
  };
  for (const CallHandler& c : calls) {
    // The table entry is captured by value, so the stored handler does not depend on the loop
    // variable, which is gone when a message arrives.
    m_dialogMap.On(c.message, [this, c](WPARAM wparam, LPARAM lparam) {
      RecordReached(c.name);
      // The object taken from the posted wParam travels on as a raw pointer. Each handler in the
      // table wraps it with Owned, either itself or through the handler it forwards to, as
      // ProcessLineConferenced does.
      auto msg = platform::TakePostedObject<CallInfoMessage>(GetSafeHwnd(), wparam);
      (this->*c.handler)(HandOver(std::move(msg)), lparam);
      return intptr_t{0};
    });
  }
  m_dialogMap.On(WM_LINE_DIALING, [this](WPARAM wparam, LPARAM lparam) {
    RecordReached("ProcessLineDialing");
    // The result is not kept, so the message is freed at the end of this statement, and
    // ProcessLineDialing is called with 0 where the other handlers get a pointer.
    platform::TakePostedObject<CallInfoMessage>(GetSafeHwnd(), wparam);
    ProcessLineDialing(0, lparam);
    return intptr_t{0};
  });
  m_dialogMap.On(WM_CALLCONTROLLER_BUTTONINFO, [this](WPARAM wparam, LPARAM lparam) {
    RecordReached("ProcessButtonInfoNotification");
    auto msg = platform::TakePostedObject<ButtonInfoMessage>(GetSafeHwnd(), wparam);
    // ProcessButtonInfoNotification puts the released pointer back into a unique_ptr as its first
    // step, so it is freed there on every path.
    ProcessButtonInfoNotification(reinterpret_cast<WPARAM>(msg.release()), lparam);
    return intptr_t{0};
  });
  m_dialogMap.On(WM_COMBO_DIALOG_CANCEL, [this](WPARAM wparam, LPARAM lparam) {
    RecordReached("ProcessComboDialogCancel");
    // Here wParam is passed through untouched, since no posted object is taken for this message.
    ProcessComboDialogCancel(wparam, lparam);
    return intptr_t{0};
  });
  struct ResultHandler {
    uint32_t message;
    const char* name;
    Handler handler;
  } static const results[] = {
      {WM_CORPORATE_DIR_QUERY_RESULT, "ProcessCorporateDirQueryResult", &CMyTrayDlg::ProcessCorporateDirQueryResult},
      {WM_PERSONAL_DIR_QUERY_RESULT, "ProcessPersonalDirQueryResult", &CMyTrayDlg::ProcessPersonalDirQueryResult},
  };
  for (const ResultHandler& r : results) {
    m_dialogMap.On(r.message, [this, r](WPARAM wparam, LPARAM lparam) {
      RecordReached(r.name);
      // Directory answers carry a DirQueryResultMessage instead of a CallInfoMessage, hence a
      // second table. Ownership goes to the handler in the same way, as a released raw pointer.
      auto result = platform::TakePostedObject<DirQueryResultMessage>(GetSafeHwnd(), wparam);
      (this->*r.handler)(reinterpret_cast<WPARAM>(result.release()), lparam);
      return intptr_t{0};
    });
  }
}

// Forgets what is remembered per call and per line, along with the transfer and conference flags.
// The phone model, the menus and the balloon list are not touched here, so a caller that wants
// those cleared has to do it itself.
void CMyTrayDlg::ResetCallBookkeeping() {
  m_callMessages.clear();
  m_offeredShown.clear();
  m_ringBackShown.clear();
  m_busyShown.clear();
  m_dialToneShown.clear();
  m_onResumeMenu.clear();
  m_conferenceByCall.clear();
  m_answerMenuCalls.clear();
  m_resumeMenuCalls.clear();
  m_transferSetup = false;
  m_transferPending = false;
  m_conferenceSetup = false;
}

CBalloonHelp* CMyTrayDlg::FindCallBalloon(int callId) {
  int index = 0;
  // The index is filled in only because FindByCallID asks for it; callers need just the balloon.
  // Without a balloon list the answer is null, the same as for a call that has no balloon.
  return m_pBalloonList ? m_pBalloonList->FindByCallID(callId, index) : nullptr;
}

// Callers set m_callId before listing a balloon, because FindCallBalloon looks for it by call id.
// The balloon gets a plain pointer to the list, which stays owned by the tray window.
void CMyTrayDlg::ListBalloon(CBalloonHelp* balloon) {
  if (!balloon || !m_pBalloonList) return;
  m_pBalloonList->Add(balloon);
  balloon->SetList(m_pBalloonList.get());
}

// ---- the notice filter ------------------------------------------------------------------------------------------

bool CMyTrayDlg::isHardwareConference(CallInfoMessage* msg) {
  // This test also changes the message: both names lose their trailing blanks whatever the answer,
  // and a conference name may be rewritten. Callers rely on that, since the names are compared and
  // stored afterwards.
  if (!msg) return false;
  TrimTrailingBlanks(msg->called_name);
  TrimTrailingBlanks(msg->caller_name);
  // One name with the marker is enough, and in that case the other name stays as it came.
  if (EqualsNoCase(msg->called_name, kConferenceMarker) || EqualsNoCase(msg->caller_name, kConferenceMarker))
    return true;
  if (EqualsNoCase(msg->called_name, kConferenceName) || EqualsNoCase(msg->caller_name, kConferenceName)) {
    // Both names get the marker even if only one said "Conference". A called name of "CONFERENCE
    // " is trimmed, matches regardless of case and is replaced, so a second call on the same
    // message is answered by the marker test above.
    msg->called_name = kConferenceMarker;
    msg->caller_name = kConferenceMarker;
    return true;
  }
  ZvLoggerUtil::Trace("[CMyTrayDlg::isHardwareConference]: FALSE");
  return false;
}

bool CMyTrayDlg::isHardwareConfNumber(const char* text) {
  if (!text) return false;
  // A single character outside 0 to 9 makes the answer true: "1001" gives false, "b001" and
  // "+1001" give true. Null and empty texts give false.
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return true;
  }
  return false;
}

bool CMyTrayDlg::hasValidCallInfo(CallInfoMessage* msg) {
  if (!msg) return false;
  // A conference call counts as valid even with no number at all. The test has to come first, also
  // because it trims the names that isTheSameCallWithDiffCallID compares next.
  if (isHardwareConference(msg)) return true;
  // Only the far end's number counts: the called one for an outbound call, the caller's for every
  // other type. An outbound notice with caller 1001 and no called number is therefore not valid.
  const bool valid = msg->call_type == CALL_TYPE_OUTBOUND ? !msg->called_number.empty() : !msg->caller_number.empty();
  if (!valid) ZvLoggerUtil::Trace("[CMyTrayDlg::hasValidCallInfo]: *** NO VALID CALLINFO");
  return valid;
}

bool CMyTrayDlg::isTheSameCallWithDiffCallID(CallInfoMessage* msg) {
  if (!msg) return false;
  // Despite the method's name, true means that the notice brings something new. It stays true for
  // an unknown button, an unknown call or a different call state. The notice is compared with the
  // phone model, so this has to run before UpdateCall writes the same notice there; afterwards it
  // would look like a repeat.
  bool changed = true;
  EphoneButton* button = m_phone.getButton(msg->address_id);
  CCallInfo* call = button ? button->getDn()->getCall(msg->call_id) : nullptr;
  if (call && call->getCallState() == msg->call_state) {
    const bool flags =
        msg->is_conference == call->isConferencing() && msg->is_conferenced == call->isConferenced();
    if (msg->call_type == CALL_TYPE_OUTBOUND) {
      // Only the far party and the two conference flags are compared. If an outbound call is
      // reported twice in one state and the second notice adds the called name, the second still
      // passes, while a third identical one is a duplicate.
      changed = !(EqualsNoCase(msg->called_number, call->getCalledParty()) &&
                  EqualsNoCase(msg->called_name, call->getCalledPartyName()) && flags);
    } else if (msg->call_type == CALL_TYPE_INBOUND || msg->call_type == CALL_TYPE_FORWARD) {
      changed = !(EqualsNoCase(msg->caller_number, call->getCallingParty()) &&
                  EqualsNoCase(msg->caller_name, call->getCallingPartyName()) && flags);
    } else {
      // For any other call type an unchanged state alone makes the notice a repeat, whatever its
      // parties and flags say.
      changed = false;
    }
  }
  ZvLoggerUtil::Trace(changed ? "[CMyTrayDlg::isTheSameCallWithDiffCallID]: *** CALLINFO CHANGED"
                              : "[CMyTrayDlg::isTheSameCallWithDiffCallID]: *** DUPLICATE CALLINFO");
  return changed;
}

// ---- the phone model --------------------------------------------------------------------------------------------

namespace {

// What a notice tells of its call's parties, state and flags, written into a call record.
void CopyCallParties(const CallInfoMessage& msg, CCallInfo& call) {
  // The line id is not written here. Only getCallInfoFromCallInfoNotificationV2 adds it, together
  // with the redirect parties and the phone id.
  call.setButtonID(msg.address_id);
  call.setCalledParty(msg.called_number.c_str());
  call.setCalledPartyName(msg.called_name.c_str());
  call.setCallingParty(msg.caller_number.c_str());
  call.setCallingPartyName(msg.caller_name.c_str());
  call.setCallID(msg.call_id);
  call.setCallState(msg.call_state);
  call.setCallType(static_cast<CallType>(msg.call_type));
  call.setRemoteMultiline(msg.RemoteMultiline);
  // The message has a single transfer flag, which sets both the transfering and the transferred
  // flag of the record.
  call.setTransfering(msg.is_transfered);
  call.setTransferred(msg.is_transfered);
  call.setConferencing(msg.is_conference);
  call.setConferenced(msg.is_conferenced);
}

}  // namespace

void CMyTrayDlg::getCallInfoFromCallInfoNotificationV2(CallInfoMessage* msg, CCallInfo& call) {
  if (!msg) return;
  // Starts with the fields shared with processCallInfoMessage and then adds those that only a full
  // record carries.
  CopyCallParties(*msg, call);
  call.setLineID(msg->line_id);
  call.setOriginalRedirectParty(msg->OriginalRedirectNumber.c_str());
  call.setOriginalRedirectName(msg->OriginalRedirectName.c_str());
  call.setLastRedirectParty(msg->LastRedirectNumber.c_str());
  call.setLastRedirectName(msg->LastRedirectName.c_str());
  call.setPhoneID(msg->phone_id.c_str());
}

void CMyTrayDlg::processCallInfoMessage(CallInfoMessage* msg, CCallInfo& call) {
  if (!msg) return;
  EphoneButton* button = m_phone.getButton(msg->address_id);
  // A call the model already knows is copied whole, so the caller gets the stored state and
  // parties and not those of the notice. Only an unknown call is built from the message, without
  // line id or redirect parties and with command id 0.
  if (CCallInfo* held = button ? button->getDn()->getCall(msg->call_id) : nullptr) {
    call = *held;
    return;
  }
  CopyCallParties(*msg, call);
  call.setCommandID(0);
}

void CMyTrayDlg::addCallToEphone(CallInfoMessage* msg) {
  if (!msg) return;
  EphoneButton* button = m_phone.getButton(msg->address_id);
  // A notice for a button the phone model does not have is dropped without a trace entry.
  if (!button) return;
  CCallInfo record;
  getCallInfoFromCallInfoNotificationV2(msg, record);
  EphoneDn* dn = button->getDn();
  CCallInfo* existing = dn->getCall(msg->call_id);
  if (!existing) {
    record.setButtonID(msg->address_id);
    // A new call starts with command id 0; it is later handed to UpdateLinesMenuV2 by UpdateCall.
    record.setCommandID(0);
    dn->addCall(&record);
    ZvLoggerUtil::Trace("[CMyTrayDlg::addCallToEphone]: *** New call added (CallRef: %d, CommandID: %d)",
                        record.getCallID(), static_cast<int>(record.getCommandID()));
    return;
  }
  // The fields are copied one at a time because the command id must survive: assigning the whole
  // record would overwrite it with that of a freshly built one. The button id and phone id are
  // left as they are too.
  existing->setCallState(record.getCallState());
  existing->setCalledParty(record.getCalledParty());
  existing->setCalledPartyName(record.getCalledPartyName());
  existing->setCallingParty(record.getCallingParty());
  existing->setCallingPartyName(record.getCallingPartyName());
  existing->setCallType(record.getCallType());
  existing->setLineID(record.getLineID());
  existing->setTransferred(record.isTransferred());
  existing->setTransfering(record.isTransfering());
  existing->setConferenced(record.isConferenced());
  existing->setConferencing(record.isConferencing());
  existing->setOriginalRedirectParty(record.getOriginalRedirectParty());
  existing->setOriginalRedirectName(record.getOriginalRedirectName());
  existing->setLastRedirectParty(record.getLastRedirectParty());
  existing->setLastRedirectName(record.getLastRedirectName());
  existing->setCallID(record.getCallID());
  existing->setRemoteMultiline(record.isRemoteMultiline());
  ZvLoggerUtil::Trace("[CMyTrayDlg::addCallToEphone]: *** Update existing call (CallRef: %d, CommandID: %d)",
                      existing->getCallID(), static_cast<int>(existing->getCommandID()));
}

void CMyTrayDlg::UpdateCall(CallInfoMessage* msg) {
  if (!msg) return;
  // The connected line and call are remembered before the button is looked up, so they are set
  // even when the phone model does not know the button.
  if (msg->call_state == CALL_STATE_CONNECTED) {
    m_connectedLineId = msg->line_id;
    m_connectedCallId = msg->call_id;
  }
  // The model has to be updated first, because the lookup below reads the call back from it and
  // the Lines item is made from that stored record.
  addCallToEphone(msg);
  if (EphoneButton* button = m_phone.getButton(msg->address_id)) {
    if (CCallInfo* call = button->getDn()->getCall(msg->call_id)) {
      UpdateLinesMenuV2(call);
    } else {
      // No record of the call (call id 0): the button's own item shows the state.
      const unsigned command = button->getMenuCommandID();
      // A throwaway record that carries only the state, since getLabelWithCallState expects a call
      // and there is none to give it.
      CCallInfo stateOnly;
      stateOnly.setCallState(msg->call_state);
      std::u16string text;
      getLabelWithCallState(button, &stateOnly, text);
      if (m_pLinesMenu) SetMenuItemText(*m_pLinesMenu, command, false, text);
      const int function = button->getFunction();
      if (function == BUTTON_FUNCTION_CALL_HANDLING || function == BUTTON_FUNCTION_OVERLAY) {
        if (m_pLinesMenu) addIconItemCommand(*m_pLinesMenu, command, IDB_IDLE_LINE);
        EphoneDn* dn = button->getDn();
        // The button counts as in use once its calls reach the number's type value: with a type of
        // 2, a busy notice at one call changes nothing and at two calls sets the flag.
        // RemoteMultiline sets it whatever the count.
        if ((msg->call_state == CALL_STATE_BUSY && dn->getTotalCalls() >= dn->getType()) || msg->RemoteMultiline)
          button->setInUse(true);
        // This comes after the test above, so an idle notice leaves the button free even if
        // RemoteMultiline has just marked it in use.
        if (msg->call_state == CALL_STATE_IDLE) button->setInUse(false);
      } else if (msg->call_state == CALL_STATE_IDLE) {
        // Buttons with other functions have no count of calls to weigh. Idle brings back the icon
        // for their function, and every other state shows as busy.
        setIdleIcon(function, command);
        button->setInUse(false);
      } else {
        if (m_pLinesMenu) addIconItemCommand(*m_pLinesMenu, command, IDB_BUSY);
        button->setInUse(true);
      }
    }
  }
  ZvLoggerUtil::Info("[CMyTrayDlg::UpdateCall]: \r\n%s\r\n", m_phone.toString());
}

// ---- offered and ringing calls ----------------------------------------------------------------------------------

void CMyTrayDlg::ProcessLineOfferingV2(WPARAM wparam, LPARAM lparam) {
  auto msg = Owned(wparam);
  // The order matters: hasValidCallInfo trims the names, then the comparison runs against the
  // model as it was before this notice. A notice rejected here leaves model and menu untouched,
  // unlike in the ring-back, connected and hold handlers, which update them anyway.
  if (!msg || !hasValidCallInfo(msg.get()) || !isTheSameCallWithDiffCallID(msg.get())) return;
  UpdateCall(msg.get());
  if (CBalloonHelp* balloon = FindCallBalloon(msg->call_id)) {
    ZvLoggerUtil::Trace("[CMyTrayDlg::searchCallIdentifierInformation]: REMOVE BALLOON (CALLID=%d)", msg->call_id);
    // The notice has changed, so the balloon with the old data goes, and the flag returns to 0 so
    // that the call counts as not yet shown when ProcessLineOffering gets it.
    balloon->HideBalloon(true);
    m_offeredShown[msg->call_id] = 0;
  }
  ProcessLineOffering(HandOver(std::move(msg)), lparam);
}

void CMyTrayDlg::ProcessLineRingBackV2(WPARAM wparam, LPARAM lparam) {
  // The automatic line is selected before the message is looked at, so this happens even when the
  // message turns out to be null.
  m_phone.setSelectedButton(m_phone.getAutoLineButton());
  if (EphoneButton* button = m_phone.getButton(m_phone.getAutoLineButton()))
    m_autoLineCommandId = static_cast<int>(button->getMenuCommandID());
  auto msg = Owned(wparam);
  if (!msg) return;
  // Both answers are taken now and used further down, because UpdateCall would make the notice
  // equal to the model and the comparison would then report a repeat.
  const bool valid = hasValidCallInfo(msg.get());
  const bool changed = isTheSameCallWithDiffCallID(msg.get());
  if (isHardwareConference(msg.get())) {
    // From here on the stored message, the phone model and ProcessLineRingBack see a conference
    // call without numbers, only with its names.
    msg->called_number.clear();
    msg->caller_number.clear();
  }
  auto stored = m_callMessages.find(msg->call_id);
  // The stored message follows the notice even if that is a repeat or has no number. An entry may
  // hold an empty pointer, hence the second test.
  if (stored != m_callMessages.end() && stored->second) {
    stored->second->caller_name = msg->caller_name;
    stored->second->called_name = msg->called_name;
    stored->second->caller_number = msg->caller_number;
    stored->second->called_number = msg->called_number;
  }
  UpdateCall(msg.get());
  if (!valid || !changed) return;
  if (CBalloonHelp* balloon = FindCallBalloon(msg->call_id)) {
    ZvLoggerUtil::Trace("[CMyTrayDlg::searchCallIdentifierInformation]: REMOVE BALLOON (CALLID=%d)", msg->call_id);
    balloon->HideBalloon(true);
    // Both flags are reset, as ProcessLineBusy raises nothing while either of them is set.
    m_ringBackShown[msg->call_id] = 0;
    m_busyShown[msg->call_id] = 0;
  }
  ProcessLineRingBack(HandOver(std::move(msg)), lparam);
}

// ---- dial tone and busy -----------------------------------------------------------------------------------------

void CMyTrayDlg::ProcessLineDialTone(WPARAM wparam, LPARAM) {
  auto msg = Owned(wparam);
  if (!msg) {
    ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineDialTone]: MSG NULL");
    return;
  }
  // Whatever is thrown inside is logged and goes no further, and msg is freed on every way out,
  // including the early return.
  try {
    const int callId = msg->call_id;
    // A call that has already had its busy or dial-tone balloon, or that is not outbound, stops
    // here, before UpdateCall. The flags go back to 0 when the call connects through
    // ProcessLineConnected or is held through ProcessLineOnHold, and are erased when it goes idle.
    if (FlagOf(m_busyShown, callId) != 0 || FlagOf(m_dialToneShown, callId) != 0 ||
        msg->call_type != CALL_TYPE_OUTBOUND)
      return;
    ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLineDialTone]: DIALTONE");
    UpdateCall(msg.get());
    // Set before the launch, so a launch that returns null is not tried again on the next
    // dial-tone notice of the same call.
    m_dialToneShown[callId] = 1;
    // While a transfer is being set up, a balloon already open for this call id stays; otherwise
    // the dial-tone balloon replaces it.
    if (CBalloonHelp* open = FindCallBalloon(callId); open && !m_transferSetup) open->HideBalloon(true);

    std::string narrow = "Dialing..." + std::string(13, ' ');
    uint32_t wideId = 30651;
    const char16_t* wideDefault = u"Dialing";
    // A pending transfer wins over a conference set-up when both flags are set. With neither, the
    // text stays "Dialing...", 10 characters plus 13 blanks.
    if (m_transferPending) {
      narrow = "Transfering..." + std::string(12, ' ');
      wideId = 30796;
      wideDefault = u"Transfering";
    } else if (m_conferenceSetup) {
      narrow = "Conferencing..." + std::string(11, ' ');
      wideId = 30797;
      wideDefault = u"Conferencing";
    }
    // With a language loaded the wide text is the translated word plus three dots, without
    // padding. Without one it is the padded narrow text converted to UTF-16.
    std::u16string wide = m_pLanguage ? Text(wideId, wideDefault) + u"..." : platform::Utf16FromUtf8(narrow);
    ProcessStringW(wide);

    // The balloon is raised with kBalloonBusyState although the line has a dial tone.
    // ProcessLineConnectedV2 recognises it by that state and has the call identified afresh.
    CBalloonHelp* balloon = CBalloonHelp::LaunchBalloon(
        this, narrow, " ", BalloonAnchor(), kInformationIcon, kCallBalloonOptions, this, " ", 0, narrow, " ",
        " ", msg->line_id, kBalloonBusyState, wide.c_str());
    if (balloon) {
      balloon->m_callId = callId;
      balloon->m_phoneId = msg->phone_id;
      balloon->m_pending.transfer = m_transferSetup;
      balloon->m_pending.conference = false;
      if (msg->is_transfered) balloon->ShowHangupTransfer();
      balloon->setIdentity(callId, msg->line_id, msg->caller_number.c_str(), msg->called_number.c_str());
      ListBalloon(balloon);
    }
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessLineDialTone]: *** FATAL ERROR");
  }
}

void CMyTrayDlg::ProcessLineBusy(WPARAM wparam, LPARAM) {
  auto msg = Owned(wparam);
  if (!msg) {
    ZvLoggerUtil::Error("[-] [CMyTrayDlg::ProcessLineBusy]: MSG NULL");
    return;
  }
  try {
    // Done before the flags are checked, so a repeated busy notice still refreshes the phone model
    // and the Lines item even though it raises no balloon.
    UpdateCall(msg.get());
    const int callId = msg->call_id;
    if (FlagOf(m_busyShown, callId) != 0 || FlagOf(m_ringBackShown, callId) != 0) return;
    if (CBalloonHelp* open = FindCallBalloon(callId)) open->HideBalloon(true);
    // The flag is set for calls of every type. An inbound call therefore loses its open balloon
    // and is marked as handled, but the next line keeps it from getting a busy balloon.
    m_busyShown[callId] = 1;
    if (msg->call_type != CALL_TYPE_OUTBOUND) return;
    // Marks the call as rung too. Either flag alone is enough to stop another busy balloon for it.
    m_ringBackShown[callId] = 1;
    ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLineBusy]: LINE IS BUSY");
    const std::string title = "Busy..." + std::string(27, ' ');
    CBalloonHelp* balloon = CBalloonHelp::LaunchBalloon(
        this, title, " ", BalloonAnchor(), kInformationIcon, kCallBalloonOptions, this, " ", 0, title,
        msg->called_number, " ", msg->line_id, kBalloonBusyState, nullptr);
    if (balloon) {
      balloon->m_callId = callId;
      balloon->m_phoneId = msg->phone_id;
      ListBalloon(balloon);
    }
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessLineBusy]: *** FATAL ERROR");
  }
}

// ---- connected and held calls -----------------------------------------------------------------------------------

void CMyTrayDlg::ProcessLineConferenced(WPARAM wparam, LPARAM lparam) { ProcessLineConnectedV2(wparam, lparam); }

void CMyTrayDlg::ProcessLineConnectedV2(WPARAM wparam, LPARAM lparam) {
  auto msg = Owned(wparam);
  if (!msg) return;
  if (isHardwareConference(msg.get())) {
    msg->called_number.clear();
    msg->caller_number.clear();
  }
  // Runs ahead of the repeat filter, so the conference flags and the buttons of an open balloon
  // follow the notice even if it turns out to be a repeat.
  ProcessConfCallInfo(msg.get());
  // The dial-tone balloon names no party and says the call is dialled, and a consultation call goes from its dial
  // tone to connected with no number of its own: once connected, the call is identified afresh, numbered or not.
  if (CBalloonHelp* open = FindCallBalloon(msg->call_id); open && open->GetCallState() == kBalloonBusyState) {
    ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessLineConnectedV2]: DIAL-TONE BALLOON OF A CONNECTED CALL (CALLID=%d)",
                        msg->call_id);
    UpdateCall(msg.get());
    // Ownership goes to requestNewInfo and msg is empty afterwards, so nothing may use it after
    // this line.
    requestNewInfo(msg.release());
    return;
  }
  if (!hasValidCallInfo(msg.get()) || !isTheSameCallWithDiffCallID(msg.get())) {
    // A repeat, or a notice without a number, is not identified again, but the model and the
    // remembered connected call still follow it.
    UpdateCall(msg.get());
    return;
  }
  KeepOrIdentify(std::move(msg), lparam, "ProcessLineConnectedV2", &CMyTrayDlg::ProcessLineConnected);
}

// Shared end of the connected and hold handlers: an open balloon is either kept and adjusted by
// the given handler, or the call goes to the identification. The message must not be null, since
// it is dereferenced without a check.
void CMyTrayDlg::KeepOrIdentify(std::unique_ptr<CallInfoMessage> msg, LPARAM lparam, const char* handler,
                                void (CMyTrayDlg::*keep)(WPARAM, LPARAM)) {
  UpdateCall(msg.get());
  CBalloonHelp* balloon = FindCallBalloon(msg->call_id);
  if (balloon) ZvLoggerUtil::Trace("[CMyTrayDlg::%s]: FOUND EXISTING BALLOON (CALLID=%d)", handler, msg->call_id);
  // Having a balloon is not enough: with any other ViewClass the call is still sent to the
  // identification.
  if (balloon && msg->ViewClass == kCallStateView) {
    (this->*keep)(HandOver(std::move(msg)), lparam);
    return;
  }
  // Whether or not the identification shows the call in a balloon (the options may say not to), a held call can
  // be resumed from the tray menu, and a call connected again leaves it.
  if (msg->call_state == CALL_STATE_ONHOLD) ListOnResumeMenu(*msg);
  else if (msg->call_state == CALL_STATE_CONNECTED) TakeOffResumeMenu(*msg);
  requestNewInfo(msg.release());
}

void CMyTrayDlg::ListOnResumeMenu(CallInfoMessage& msg) {
  // Stored by line and not by call, so a later held call on the same line takes the place of the
  // earlier one.
  m_resumeMenuCalls[msg.line_id] = msg;
  // A held call has been answered, so its line's item in the Answer submenu has to go.
  if (m_answerMenu) DeleteMenuItem(*m_answerMenu, ID_ANSWER_FIRST + static_cast<unsigned>(msg.line_id), false);
  // The flag is kept per call id and stops a second item from being appended when several hold
  // notices arrive for one call.
  if (FlagOf(m_onResumeMenu, msg.call_id) == 0 && m_resumeMenu) {
    // The message is not taken as const because this call may trim and rewrite its names through
    // isHardwareConference.
    const std::string text = getNumberForMenuItem(&msg);
    const unsigned command = ID_RESUME_FIRST + static_cast<unsigned>(msg.line_id);
    AppendMenuItem(*m_resumeMenu, command, platform::Utf16FromUtf8(text));
    addIconItemCommand(*m_resumeMenu, command, text.empty() ? IDB_NO_NUMBER : IDB_SELECTED);
  }
  m_onResumeMenu[msg.call_id] = 1;
}

void CMyTrayDlg::TakeOffResumeMenu(const CallInfoMessage& msg) {
  if (m_resumeMenu) DeleteMenuItem(*m_resumeMenu, ID_RESUME_FIRST + static_cast<unsigned>(msg.line_id), false);
  // Without this reset, ListOnResumeMenu would not append the item when the same call is held
  // again.
  m_onResumeMenu[msg.call_id] = 0;
}

void CMyTrayDlg::ProcessLineConnected(WPARAM wparam, LPARAM) {
  auto msg = Owned(wparam);
  if (!msg) {
    ZvLoggerUtil::Error("[-] [CMyTrayDlg::ProcessLineConnected]: MSG NULL");
    return;
  }
  ZvLoggerUtil::Trace(
      "[CMyTrayDlg::ProcessLineConnected]: PhoneID: %s, CallID:%d, CallState: %d, LineID: %d, bTransfer: %d, "
      "bConferenced: %d",
      msg->phone_id.c_str(), msg->call_id, msg->call_state, msg->line_id, msg->is_transfered ? 1 : 0,
      msg->is_conferenced ? 1 : 0);
  const int callId = msg->call_id;
  // A connected call can be neither answered nor resumed, so the line's items leave both submenus.
  if (m_answerMenu) DeleteMenuItem(*m_answerMenu, ID_ANSWER_FIRST + static_cast<unsigned>(msg->line_id), false);
  if (m_resumeMenu) DeleteMenuItem(*m_resumeMenu, ID_RESUME_FIRST + static_cast<unsigned>(msg->line_id), false);
  m_connectedLineId = msg->line_id;
  m_connectedCallId = callId;
  // With the flags at 0, a later hold can list the call for Resume again and a later notice can
  // raise a balloon again.
  for (std::map<int, int>* flags : {&m_onResumeMenu, &m_offeredShown, &m_ringBackShown, &m_busyShown,
                                    &m_dialToneShown})
    (*flags)[callId] = 0;
  m_conferenceByCall[callId] = msg->is_conference;
  m_conferenceSetup = msg->is_conference;
  UpdateCall(msg.get());
  auto stored = m_callMessages.find(callId);
  if (stored != m_callMessages.end() && stored->second) stored->second->call_state = CALL_STATE_CONNECTED;
  if (CBalloonHelp* balloon = FindCallBalloon(callId)) {
    ZvLoggerUtil::Trace(
        "[CMyTrayDlg::ProcessLineConnected]:  call_id: %d, caller_number: %s, caller_name: %s, called_number: %s, "
        "called_name: %s",
        callId, msg->caller_number.c_str(), msg->caller_name.c_str(), msg->called_number.c_str(),
        msg->called_name.c_str());
    // Conference is tested before transfer, so a call with both flags gets the conference buttons.
    // The set-up flag, raised above from the same is_conference, is dropped again here once a
    // balloon is there to show them.
    if (msg->is_conference) {
      m_transferSetup = false;
      m_conferenceSetup = false;
      balloon->ShowHangupConference();
    } else if (msg->is_transfered) {
      balloon->ShowHangupTransfer();
    } else {
      balloon->ShowHangupHold();
    }
  }
  TraySetMenu(kTrayMenuId, 0);
}

void CMyTrayDlg::ProcessLineOnHoldV2(WPARAM wparam, LPARAM lparam) {
  auto msg = Owned(wparam);
  if (!msg) return;
  if (isHardwareConference(msg.get())) {
    msg->called_number.clear();
    msg->caller_number.clear();
  }
  if (!hasValidCallInfo(msg.get()) || !isTheSameCallWithDiffCallID(msg.get())) {
    // ProcessConfCallInfo is called only on this path, to give an open balloon its Resume button
    // on a repeated notice. On the other path that is left to ProcessLineOnHold or the
    // identification.
    ProcessConfCallInfo(msg.get());
    UpdateCall(msg.get());
    return;
  }
  KeepOrIdentify(std::move(msg), lparam, "ProcessLineOnHoldV2", &CMyTrayDlg::ProcessLineOnHold);
}

// Goes straight to ProcessLineOnHold, past the repeat filter and the identification. An open
// balloon is adjusted, but none is raised.
void CMyTrayDlg::ProcessLineOnHoldPendTransfer(WPARAM wparam, LPARAM lparam) { ProcessLineOnHold(wparam, lparam); }

void CMyTrayDlg::ProcessLineOnHoldEndConf(WPARAM wparam, LPARAM lparam) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::ProcessLineOnHoldPendingConference]");
  ProcessLineOnHold(wparam, lparam);
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineOnHoldPendingConference]");
}

void CMyTrayDlg::ProcessLineOnHold(WPARAM wparam, LPARAM) {
  auto msg = Owned(wparam);
  if (!msg) {
    ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineOnHold]: MSG NULL");
    return;
  }
  const int callId = msg->call_id;
  UpdateCall(msg.get());
  ListOnResumeMenu(*msg);
  // m_onResumeMenu is left out deliberately here: ListOnResumeMenu has just set it to 1, and
  // clearing it would let the next hold notice append a second item for the call.
  for (std::map<int, int>* flags : {&m_offeredShown, &m_ringBackShown, &m_busyShown, &m_dialToneShown})
    (*flags)[callId] = 0;
  auto stored = m_callMessages.find(callId);
  if (stored != m_callMessages.end() && stored->second) stored->second->call_state = CALL_STATE_ONHOLD;
  if (CBalloonHelp* balloon = FindCallBalloon(callId)) balloon->ShowHangupUnhold();
  TraySetMenu(kTrayMenuId, 0);
}

// Only borrows the message; the calling handler keeps it and goes on using it. Call states other
// than connected and on hold change nothing.
void CMyTrayDlg::ProcessConfCallInfo(CallInfoMessage* msg) {
  if (!msg) return;
  const int callId = msg->call_id;
  if (msg->call_state == CALL_STATE_CONNECTED) {
    auto stored = m_callMessages.find(callId);
    // The stored message may be the very object passed in, and then there is nothing to copy.
    if (stored != m_callMessages.end() && stored->second && stored->second.get() != msg) {
      stored->second->is_conference = msg->is_conference;
      stored->second->is_conferenced = msg->is_conferenced;
      stored->second->caller_name = msg->caller_name;
      stored->second->called_name = msg->called_name;
    }
    CBalloonHelp* balloon = FindCallBalloon(callId);
    // Only is_conference true with is_conferenced false counts as a conference being set up. If
    // both are true, or is_conference is false, the flags are cleared and the balloon gets the
    // transfer or hold buttons.
    if (msg->is_conference && !msg->is_conferenced) {
      m_conferenceByCall[callId] = true;
      m_conferenceSetup = true;
      if (balloon) {
        ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessLineConnectedV2]: Show [Hangup] and [Conference] (CALLID=%d)",
                            callId);
        balloon->ShowHangupConference();
      }
    } else {
      m_conferenceByCall[callId] = false;
      m_conferenceSetup = false;
      if (balloon) {
        ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessLineConnectedV2]: Show [Hangup] and [Hold]/[Transfer] (CALLID=%d)",
                            callId);
        if (msg->is_transfered) balloon->ShowHangupTransfer();
        else balloon->ShowHangupHold();
      }
    }
  } else if (msg->call_state == CALL_STATE_ONHOLD) {
    if (CBalloonHelp* balloon = FindCallBalloon(callId)) {
      ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessLineConnectedV2]: Show [Hangup] and [Resume] (CALLID=%d)", callId);
      balloon->ShowHangupUnhold();
    }
  }
}

// ---- idle calls and the cancelled set-up ------------------------------------------------------------------------

void CMyTrayDlg::ProcessLineIdle(WPARAM wparam, LPARAM) {
  // These flags belong to the window and not to one call, and they are cleared even when the
  // message is null.
  m_transferPending = false;
  m_conferenceSetup = false;
  m_transferSetup = false;
  auto msg = Owned(wparam);
  if (!msg) return;
  const int callId = msg->call_id;
  m_conferenceByCall.erase(callId);
  try {
    // The balloon is closed only if the option is checked. This step has its own try block, so a
    // failure here does not keep the clean-up below from running.
    if (m_optionPage.IsChecked(CTabPageOption::IDC_CHECK_MINIMIZE)) {
      if (CBalloonHelp* balloon = FindCallBalloon(callId)) balloon->HideBalloon(true);
    }
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessLineIdle]: *** FATAL ERROR while trying to hide Balloon");
  }
  try {
    UpdateCall(msg.get());
    m_callMessages.erase(callId);
    // The flags are erased and not set to 0, so the maps do not keep entries for ended calls;
    // FlagOf reads 0 either way.
    for (std::map<int, int>* flags : {&m_offeredShown, &m_busyShown, &m_onResumeMenu, &m_dialToneShown,
                                      &m_ringBackShown})
      flags->erase(callId);
    if (m_answerMenu) DeleteMenuItem(*m_answerMenu, ID_ANSWER_FIRST + static_cast<unsigned>(msg->line_id), false);
    if (m_resumeMenu) DeleteMenuItem(*m_resumeMenu, ID_RESUME_FIRST + static_cast<unsigned>(msg->line_id), false);
    // The line's stored calls go with their items, so that Answer or Resume never names the ended call.
    m_answerMenuCalls.erase(msg->line_id);
    m_resumeMenuCalls.erase(msg->line_id);
  } catch (...) {
    ZvLoggerUtil::Fatal("[CMyTrayDlg::ProcessLineIdle]: *** FATAL ERROR");
  }
}

void CMyTrayDlg::ProcessComboDialogCancel(WPARAM, LPARAM) {
  ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessComboDialogCancel]: *** Cancel previous transfer/conf operation");
  // m_transferSetup is not reset here, only the two flags that choose the wording of the dial-tone
  // balloon.
  m_transferPending = false;
  m_conferenceSetup = false;
}

// ---- button notices and call forwarding -------------------------------------------------------------------------

void CMyTrayDlg::ProcessButtonInfoNotification(WPARAM wparam, LPARAM) {
  std::unique_ptr<ButtonInfoMessage> msg(reinterpret_cast<ButtonInfoMessage*>(wparam));
  if (!msg) return;
  EphoneButton* button = m_phone.getButton(msg->ButtonID);
  if (!button) return;
  EphoneDn* dn = button->getDn();
  dn->setNumber(msg->Name.c_str());
  dn->setDisplayName(msg->DisplayName.c_str());
  // UpdateCall compares this type with the number of calls to decide whether a busy button is in
  // use.
  dn->setType(msg->ButtonType);
  button->setFunction(msg->ButtonFunction);
  button->setCfwdAll(msg->ButtonCallForwardAll.c_str());
  button->setCfwdBusy(msg->ButtonCallForwardBusy.c_str());
  button->setCfwdNoan(msg->ButtonCallForwardNoAnswer.c_str());
  dn->setLineInstance(msg->ButtonLineInstance);
  // The notice says whether the button is ignored, and the model stores the opposite.
  dn->setActive(!msg->ButtonIgnored);
  dn->setLabel(msg->ButtonLabel.c_str());
  dn->setIntercomTo(msg->ButtonIntercomTo.c_str());
  if (button->hasCfwdOption()) UpdateLinesMenuWithButtonInfo(button);
}

void CMyTrayDlg::UpdateLinesMenuWithButtonInfo(EphoneButton* button) {
  if (!button || !m_pLinesMenu) return;
  const unsigned command = button->getMenuCommandID();
  std::u16string text = GetMenuItemText(*m_pLinesMenu, command, false, 1024);
  const size_t tab = text.find(u'\t');
  std::string forward;
  getForwardString(button, forward);
  // The forward text can be placed only before a tab, so an item without one, or a button without
  // a forward text, keeps its item and icon.
  if (tab == std::u16string::npos || forward.empty()) return;
  // The text goes in before the character that precedes the tab. With "1001 \tIdle" the tab is at
  // 5, so it is inserted at 4, right after "1001". A tab at 0 is handled apart because 0 - 1 would
  // wrap around in size_t.
  text.insert(tab == 0 ? 0 : tab - 1, platform::Utf16FromUtf8(forward));
  SetMenuItemText(*m_pLinesMenu, command, false, text);
  addIconItemCommand(*m_pLinesMenu, command, IDB_FORWARDED);
  ZvLoggerUtil::Trace("[CMyTrayDlg::UpdateLinesMenuWithButtonInfo]: *** Forward Display: %s",
                      platform::Utf8FromUtf16(text).c_str());
}

// ---- texts ------------------------------------------------------------------------------------------------------

std::string CMyTrayDlg::getNumberForMenuItem(CallInfoMessage* msg) {
  if (!msg) return "";
  std::string a, b, c, d;
  const bool outbound = msg->call_type == CALL_TYPE_OUTBOUND;
  // The first number is the phone's own end and the second the far end: caller then called for an
  // outbound call, the other way round for the rest.
  const std::string& first = outbound ? msg->caller_number : msg->called_number;
  const std::string& second = outbound ? msg->called_number : msg->caller_number;
  if (!first.empty()) {
    // An outbound call from 1001 to 2002 reads "1001  -  [To:  2002]", apart from what
    // FormatOutgoingNumber changes in the numbers. The four strings are just places for its
    // outputs and are not read here.
    return FormatOutgoingNumber(first.c_str(), a, b, c, d) + (outbound ? "  -  [To:  " : "  -  [From:  ") +
           FormatOutgoingNumber(second.c_str(), a, b, c, d) + "]";
  }
  // Reached when the phone's own end has no number, even if the far end has one.
  return isHardwareConference(msg) ? "To Conference" : "No Caller ID";
}

void CMyTrayDlg::getCallStateAnsiString(int state, std::string& out) {
  // The answer for a state that is not in the table; a match below replaces it.
  out = "Unknown";
  for (const StateName& entry : kAnsiStateTexts) {
    if (entry.state == state) out = entry.text;
  }
}

// ---- the ring-back worker ---------------------------------------------------------------------------------------

void CMyTrayDlg::startThreadToProcessCallInfo(ThreadObjectHelper* record, CCallInfo* call) {
  if (!record) return;
  // Each start gives the record a new event, so a worker from an earlier start still waits on its
  // own one.
  record->event = std::make_shared<platform::Event>(true, false);
  record->tray = this;
  record->call = call;
  // The fields above are filled in before the thread starts, because the worker reads the event
  // from the record. The thread is detached, so the record must still exist when that read
  // happens. For any other state the record is prepared but no worker runs.
  if (call && call->getCallState() == CALL_STATE_RINGBACK) std::thread(&CMyTrayDlg::AfxThreadFunc_Ringback, record).detach();
}

unsigned CMyTrayDlg::AfxThreadFunc_Ringback(void* param) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::AfxThreadFunc_Ringback]");
  // The record is needed only long enough to copy its event. A null record or a missing event ends
  // the worker at once; otherwise it waits without a time limit.
  auto* record = static_cast<ThreadObjectHelper*>(param);
  // The worker keeps the event alive for as long as it waits on it.
  if (std::shared_ptr<platform::Event> event = record ? record->event : nullptr) event->Wait(platform::kInfinite);
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::AfxThreadFunc_Ringback]");
  return 0;
}
