// The tray window's line results: the series of "LineQueryResult" answers to its line query collected by Index,
// the phone model built from the complete series, the end of the series with its progress window and tray icon,
// the model's calls turned back into call notices, and the first-generation line table.
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <strings.h>

#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/shell/ServicesInfo.h"
#include "client/support/ZvLoggerUtil.h"
#include "language/ResourcePack.h"

namespace {

// Passed to ShowProgress with the success page; a failed query passes kNoLineMs instead, so its
// notice gets four times the figure, 2000 against 500.
constexpr int kGotLinesMs = 500;
constexpr int kNoLineMs = 2000;
constexpr uint32_t kSelectedLineBitmap = 281;
// m_firstLineId while no line of the first-generation table is selected.
constexpr int kNoLinePosition = 512;
// A button function the call controller sends for a park slot; the model keeps the slot as a flag.
constexpr int kParkSlotFunction = 10;
// The server page's call-controller status after a failed line query.
constexpr int kLineUnavailableStatus = 2;
// m_callControllerStatus takes one of these two values here. The server page gets the same 0 on
// success but kLineUnavailableStatus, 2, on failure, so after a failed series the field holds 1
// while the page was told 2.
constexpr int kAgentConnected = 0;
constexpr int kAgentDisconnected = 1;

// Only the three listed types are cast; any other number in a result becomes CALL_TYPE_UNKNOWN, so
// the model never holds an enum value without a name.
CallType CallTypeOf(int value) {
  switch (value) {
    case CALL_TYPE_INBOUND:
    case CALL_TYPE_OUTBOUND:
    case CALL_TYPE_FORWARD:
      return static_cast<CallType>(value);
    default:
      return CALL_TYPE_UNKNOWN;
  }
}

// Each builder below tests this first. A null result or one with a Count below 1 carries no line,
// and the builder then leaves its output argument as it was.
bool Usable(const LineQueryResultV2* result) { return result && result->Count >= 1; }

// The call of a result, by the fields the model keeps of it.
void FillCall(const LineQueryResultV2& result, CCallInfo& call) {
  // The AddressID serves as the button ID throughout: the phone model is searched for buttons by
  // the same value, so the menu code can get from a call back to its button.
  call.setButtonID(result.AddressID);
  call.setCalledParty(result.CalledNumber.c_str());
  call.setCalledPartyName(result.CalledName.c_str());
  call.setCallingParty(result.CallerNumber.c_str());
  call.setCallingPartyName(result.CallerName.c_str());
  call.setCallID(result.CallID);
  call.setCallState(result.CallState);
  call.setCallType(CallTypeOf(result.CallType));
  call.setConferenced(result.Conferenced);
  // A result has no field for this, so the flag starts false. createCallInfoMessage reads it into
  // is_conference, while is_conferenced comes from Conferenced above.
  call.setConferencing(false);
  call.setTransferred(result.Transfered);
  call.setLineID(result.LineID);
  call.setOriginalRedirectName(result.RedirectName.c_str());
  call.setOriginalRedirectParty(result.RedirectNumber.c_str());
  call.setPhoneID(result.PhoneID.c_str());
  call.setRemoteMultiline(result.RemoteMultiline);
}

// The window message of the call-state handler that a notice in this state reaches; 0 for none.
uint32_t CallStateMessage(int state) {
  // CALL_STATE_DISCONNECTED shares the idle message, so both end a call in the same handler.
  // States not listed, such as CALL_STATE_PROCEEDING or CALL_STATE_DIALING, give 0 and their
  // notice is dropped by simulateCallInfoNotification.
  switch (state) {
    case CALL_STATE_CONNECTED: return WM_LINE_CONNECTED;
    case CALL_STATE_IDLE: return WM_LINE_IDLE;
    case CALL_STATE_OFFERING: return WM_LINE_OFFERING;
    case CALL_STATE_DIALTONE: return WM_LINE_DIALTONE;
    case CALL_STATE_RINGBACK: return WM_LINE_RINGBACK;
    case CALL_STATE_BUSY: return WM_LINE_BUSY;
    case CALL_STATE_ONHOLDPENDCONF: return WM_LINE_ONHOLD_PEND_CONF;
    case CALL_STATE_ONHOLD: return WM_LINE_ONHOLD;
    case CALL_STATE_CONFERENCED: return WM_LINE_CONFERENCED;
    case CALL_STATE_ONHOLDPENDTRANSFER: return WM_LINE_ONHOLD_PEND_TRANSFER;
    case CALL_STATE_DISCONNECTED: return WM_LINE_IDLE;
    default: return 0;
  }
}

}  // namespace

// ---- message map ------------------------------------------------------------------------------------------------

void CMyTrayDlg::BuildLinesMessageMap() {
  // All three messages carry a posted LineQueryResultV2 in wparam and ignore lparam. The V1
  // message runs the same series code as V2; only WM_LINES_QUERY_RESULT goes to the line table,
  // which shares the ready and pending flags with the series.
  m_dialogMap
      .On(WM_LINE_QUERY_RESULT_V2, [this](WPARAM wparam, LPARAM lparam) {
        RecordReached("ProcessLinesQueryResultV2");
        ProcessLinesQueryResultV2(wparam, lparam);
        return intptr_t{0};
      })
      .On(WM_LINE_QUERY_RESULT_V1, [this](WPARAM wparam, LPARAM lparam) {
        RecordReached("ProcessLinesQueryResultV1");
        ProcessLinesQueryResultV1(wparam, lparam);
        return intptr_t{0};
      })
      .On(WM_LINES_QUERY_RESULT, [this](WPARAM wparam, LPARAM lparam) {
        RecordReached("ProcessLinesQueryResult");
        ProcessLinesQueryResult(wparam, lparam);
        return intptr_t{0};
      });
}

void CMyTrayDlg::SetWindowIcons() {
  QWidget* widget = GetWidget();
  // Without a widget or module, or when the image cannot be loaded, the window keeps the icon it
  // has.
  if (!widget || !m_module) return;
  if (auto icon = m_module->LoadImage("icon", m_hIcon)) widget->setWindowIcon(QIcon(QPixmap::fromImage(icon->image())));
}

// ---- the series -------------------------------------------------------------------------------------------------

void CMyTrayDlg::ProcessLinesQueryResultV1(WPARAM wparam, LPARAM lparam) { ProcessLinesQueryResultV2(wparam, lparam); }

void CMyTrayDlg::ProcessLinesQueryResultV2(WPARAM wparam, LPARAM) {
  // From here a unique_ptr owns the posted result, so every early return in the overload below
  // also frees it.
  ProcessLinesQueryResultV2(platform::TakePostedObject<LineQueryResultV2>(GetSafeHwnd(), wparam));
}

void CMyTrayDlg::ProcessLinesQueryResultV2(std::unique_ptr<LineQueryResultV2> result) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::ProcessLinesQueryResultV2]");
  // Results are dropped until the call events are subscribed, so neither the model nor the login
  // status changes before then.
  if (!m_callEventSubscribed) {
    ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLinesQueryResultV2]: NOT YET SUBSCRIBED TO CALL CONTROLLER");
    return;
  }
  // ProcessLineQueryOK sets m_lineReady, which closes the series. A repeated answer would
  // otherwise find its buttons already in the model and add their calls a second time.
  if (m_lineReady) {
    ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLinesQueryResultV2]: *** DUPLICATE LINEQUERYRESULT");
    return;
  }
  // Stays true between the parts of a series; ProcessLineQueryOK and ProcessLineQueryFailed clear
  // it.
  m_lineResultInProgress = true;
  if (result && result->Count < 1) {
    ProcessLineQueryFailed();
  } else if (result) {
    // Only the text is kept, because the result itself is freed on return; it is parsed again when
    // the series is complete. A part that arrives twice replaces its earlier text, since Index is
    // the key.
    m_lineResultParts[result->Index] = result->payloadText;
    const int received = result->Index + 1;
    // The part whose Index is Count - 1 closes the series. With a Count of 3, parts 0 and 1 are
    // only stored and logged, and part 2 starts the build of the model.
    if (static_cast<long long>(result->Index) + 1 != result->Count) {
      ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLinesQueryResultV2]: Acquiring lines... (Payload #%d)", received);
    } else {
      // The login is published as soon as the closing part arrives, before the model is built, so
      // it does not depend on whether the build finds a button.
      m_loggedIn = true;
      PublishLoginStatus("In");
      ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLinesQueryResultV2]: Acquiring lines... (Payload #%d)", received);
      ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLinesQueryResultV2]: *** Successfully acquired lines");
      if (result->version < 1) {
        ZvLoggerUtil::Trace("*** NOT COMPATIBLE WITH LINEQUERYRESULT VERSION %d", result->version);
        getEphoneFromLineQueryResultV1(&m_lineResultParts, m_phone);
      } else {
        // Parts are applied in ascending Index, as far as the number of parts collected reaches.
        const int collected = static_cast<int>(m_lineResultParts.size());
        // The order matters: part 0 sets the phone's own fields, and the first part for an
        // AddressID creates the button while later ones only add calls to it. With three parts
        // stored, i runs from 0 to 2.
        for (int i = 0; i < collected; ++i) {
          auto part = m_lineResultParts.find(i);
          if (part == m_lineResultParts.end()) continue;
          LineQueryResultV2 stored;
          stored.loadData(part->second.c_str());
          getEphoneFromLineQueryResultV2(&stored, m_phone);
        }
        // -1 means that no menu item carries the selection mark; OnLinesMenuItemV2 tests for it
        // before taking a mark off. PopulateLinesMenu sets the real id.
        m_autoLineCommandId = -1;
        // A complete series that yields no button counts as a failed query, just like an answer
        // with a Count below 1.
        if (m_phone.getActualButtonCount() < 1) {
          ProcessLineQueryFailed();
          ZvLoggerUtil::Info("[CMyTrayDlg::ProcessLinesQueryResultV2]: *** FAILED to acquire line\r\n%s\r\n",
                             m_phone.toString());
        } else {
          // The order is needed: ProcessLineQueryOK settles the selected button, PopulateLinesMenu
          // marks it and gives the buttons their indexes and command ids, and the two maps are
          // built once those values are set.
          ProcessLineQueryOK();
          PopulateLinesMenu();
          m_phone.buildIndexMap();
          m_phone.buildCommandIDMap();
          // PopulateLinesMenu has marked the selected button. This step moves the remembered mark
          // to the auto-line button when there is one; usually both are the same, because
          // ProcessLineQueryOK selects the auto-line button or makes the idle one both.
          if (EphoneButton* autoLine = m_phone.getButton(m_phone.getAutoLineButton())) {
            m_autoLineCommandId = static_cast<int>(autoLine->getMenuCommandID());
            if (m_pLinesMenu) addIconItemCommand(*m_pLinesMenu, autoLine->getMenuCommandID(), kSelectedLineBitmap);
          }
        }
        // The next series must start with an empty map, as the number of stored parts sets how far
        // the loop above runs.
        m_lineResultParts.clear();
      }
    }
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLinesQueryResultV2]");
}

void CMyTrayDlg::getEphoneFromLineQueryResultV1(std::map<int, std::string>*, Ephone&) {}

// ---- the model from one result ------------------------------------------------------------------------------------

void CMyTrayDlg::getEphoneFromLineQueryResultV2(const LineQueryResultV2* result, Ephone& phone) {
  if (!Usable(result)) return;
  // The phone's own fields are read from part 0 only; every part, including this one, then goes on
  // to add its button or call below.
  if (result->Index == 0) {
    phone.setID(1);
    phone.setBrelIP(result->BrelIP.c_str());
    // The phone id is stored as the user name, and OnLinesMenuItemV2 hands that name to MakeCall
    // as the phone_id of a dial request.
    phone.setUsername(result->PhoneID.c_str());
    phone.setMainNumber(result->MainNumber.c_str());
    phone.setStatus(static_cast<EPHONE_STATUS>(1));
    phone.setTotalButtons(result->TotalButtonCount);
    // This is the server's choice; ProcessLineQueryOK replaces it with the idle button when the
    // chosen button cannot select a line.
    phone.setAutoLineButton(result->AutoSelectButton);
    ZvLoggerUtil::Trace("[CMyTrayDlg::getEphoneFromLineQueryResultV2]: *** Total Buttons: %d", phone.getTotalButtons());
  }
  // Two results with AddressID 3, for instance, describe two calls on one button: the first
  // creates button 3 with its number and call, the second only adds its call.
  if (EphoneButton* existing = phone.getButton(result->AddressID)) {
    // A button seen before gets only the call of this result.
    CCallInfo call;
    getCallInfoFromLineQueryResultV2(result, call);
    existing->getDn()->addCall(&call);
    return;
  }
  EphoneButton button;
  getEphoneButtonFromLineQueryResultV2(result, button);
  phone.setButton(button);
}

void CMyTrayDlg::getEphoneButtonFromLineQueryResultV2(const LineQueryResultV2* result, EphoneButton& button) {
  if (!Usable(result)) return;
  EphoneDn dn;
  getEphoneDnFromLineQueryResultV2(result, dn);
  button.setID(result->AddressID);
  // The button keeps the function as received, also for a park slot, while its number gets the
  // replaced function from getEphoneDnFromLineQueryResultV2.
  button.setFunction(result->ButtonFunction);
  // Read from the number and not from the result, so a park slot is judged here as a call-handling
  // button. The number therefore has to be filled before this point.
  const int function = dn.getFunction();
  const bool watched = function == BUTTON_FUNCTION_MONITOR || function == BUTTON_FUNCTION_INTERCOM ||
                       function == BUTTON_FUNCTION_WATCH;
  // A watched button is in use while its line is busy, and a button of any function when
  // RemoteMultiline is set. OnLinesMenuItemV2 does not dial a button in use.
  if ((watched && result->CallState == CALL_STATE_BUSY) || result->RemoteMultiline) button.setInUse(true);
  button.setDn(dn);
}

void CMyTrayDlg::getEphoneDnFromLineQueryResultV2(const LineQueryResultV2* result, EphoneDn& dn) {
  if (!Usable(result)) return;
  dn.setNumber(result->Name.c_str());
  dn.setActive(!result->ButtonIgnored);
  dn.setCfwdAll(result->ButtonCallForwardAll.c_str());
  dn.setCfwdBusy(result->ButtonCallForwardBusy.c_str());
  dn.setCfwdNoan(result->ButtonCallForwardNoAnswer.c_str());
  dn.setDisplayName(result->ButtonDisplayName.c_str());
  dn.setFunction(result->ButtonFunction);
  dn.setID(result->AddressID);
  dn.setIntercomTo(result->ButtonIntercomTo.c_str());
  dn.setLabel(result->ButtonLabel.c_str());
  dn.setLineInstance(result->ButtonLineInstance);
  // The button is the main number when its Name equals the phone's MainNumber, upper and lower
  // case being treated alike.
  dn.setMainNumber(strcasecmp(result->Name.c_str(), result->MainNumber.c_str()) == 0);
  dn.setMonitoring(result->ButtonFunction == BUTTON_FUNCTION_MONITOR);
  // Must follow the setFunction call above, since it overwrites that value. The monitoring and
  // watching flags test the result's own function and are not affected by the replacement.
  if (result->ButtonFunction == kParkSlotFunction) {
    dn.setParkSlot(true);
    dn.setFunction(BUTTON_FUNCTION_CALL_HANDLING);
  }
  dn.setType(result->ButtonType);
  dn.setWatching(result->ButtonFunction == BUTTON_FUNCTION_WATCH);
  // Every usable result hands a call to its number, whatever its CallState, so an idle line passes
  // through here as well.
  CCallInfo call;
  getCallInfoFromLineQueryResultV2(result, call);
  dn.addCall(&call);
}

void CMyTrayDlg::getCallInfoFromLineQueryResultV2(const LineQueryResultV2* result, CCallInfo& call) {
  if (!Usable(result)) return;
  FillCall(*result, call);
  // Besides filling the call, this remembers the connected one in the window. When several results
  // are connected, the one applied last stays, which follows the ascending order of the parts.
  if (result->CallState == CALL_STATE_CONNECTED) {
    m_connectedLineId = result->LineID;
    m_connectedCallId = result->CallID;
  }
  ZvLoggerUtil::Trace("[CMyTrayDlg::getCallInfoFromLineQueryResultV2]: \n%s", call.toString());
}

std::unique_ptr<CCallInfo> CMyTrayDlg::createCallInfoFromLineQueryResult(const LineQueryResultV2* result) {
  // The returned call is never null: an unusable result gives a default one. Unlike
  // getCallInfoFromLineQueryResultV2, this leaves the remembered connected line and call alone.
  auto call = std::make_unique<CCallInfo>();
  if (Usable(result)) FillCall(*result, *call);
  return call;
}

// ---- the end of the series ----------------------------------------------------------------------------------------

void CMyTrayDlg::ProcessLineQueryOK() {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::ProcessLineQueryOK]");
  // The selected button has to be one that can select a line. If the auto-line button is 4 but a
  // monitor, and getIdleButton gives button 0, both the selection and the auto-line become 0.
  // Without an auto-line button the selection is not touched.
  if (EphoneButton* autoLine = m_phone.getButton(m_phone.getAutoLineButton())) {
    const int function = autoLine->getFunction();
    if (function == BUTTON_FUNCTION_CALL_HANDLING || function == BUTTON_FUNCTION_OVERLAY) {
      m_phone.setSelectedButton(m_phone.getAutoLineButton());
    } else if (EphoneButton* idle = m_phone.getIdleButton()) {
      m_phone.setSelectedButton(idle->getID());
      m_phone.setAutoLineButton(idle->getID());
    }
  }
  // From now on further results of the series count as duplicates and are dropped, until
  // ProcessLineQueryFailed or the line-table code clears the flag.
  m_lineReady = true;
  m_lineQueryPending = false;
  m_lineResultInProgress = false;
  SetWindowIcons();
  EnableTrayIcon(true);
  ShowProgress([&](CServicesInfo& window) { window.gotLines(m_phoneName.c_str()); }, kGotLinesMs);
  m_callControllerStatus = kAgentConnected;
  if (m_pServerView) m_pServerView->ShowCallControllerStatus(kAgentConnected);
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineQueryOK]");
}

void CMyTrayDlg::ProcessLineQueryFailed() {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::ProcessLineQueryFailed]");
  // Clearing the flag lets a later series through the duplicate check, so the query can be
  // repeated after a failure.
  m_lineReady = false;
  m_lineResultInProgress = false;
  m_hStateIcon = kNotReadyIcon;
  EnableTrayIcon(false);
  m_callControllerStatus = kAgentDisconnected;
  ZvLoggerUtil::Error("[CMyTrayDlg::ProcessLineQueryFailed]: LINE IS UNAVAILABLE");
  ShowProgress([&](CServicesInfo& window) { window.noLine(m_phoneName.c_str()); }, kNoLineMs);
  m_lineQueryPending = false;
  m_callControllerStatus = kAgentDisconnected;
  if (m_pServerView) m_pServerView->ShowCallControllerStatus(kLineUnavailableStatus);
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLineQueryFailed]");
}

// ---- model calls as call notices ----------------------------------------------------------------------------------

std::unique_ptr<CallInfoMessage> CMyTrayDlg::createCallInfoMessage(const CCallInfo* call) {
  auto message = std::make_unique<CallInfoMessage>();
  message->ViewClass = "CallInfo";
  // A null call still gives a message, with nothing but its ViewClass set, so callers need no null
  // check on the result.
  if (!call) return message;
  // Both ids come from the button ID, which FillCall took from AddressID, so the notice names the
  // same button as the query result did.
  message->address_id = message->ButtonID = call->getButtonID();
  message->call_id = call->getCallID();
  message->call_state = call->getCallState();
  message->call_type = call->getCallType();
  message->line_id = call->getLineID();
  message->called_number = call->getCalledParty();
  message->called_name = call->getCalledPartyName();
  message->caller_number = call->getCallingParty();
  message->caller_name = call->getCallingPartyName();
  message->is_conference = call->isConferencing();
  message->is_conferenced = call->isConferenced();
  message->is_transfered = call->isTransferred();
  message->OriginalRedirectNumber = call->getOriginalRedirectParty();
  message->OriginalRedirectName = call->getOriginalRedirectName();
  // FillCall sets only the original redirect, so for a call it filled these two carry whatever the
  // call record holds by default or was given later.
  message->LastRedirectNumber = call->getLastRedirectParty();
  message->LastRedirectName = call->getLastRedirectName();
  message->phone_id = call->getPhoneID();
  message->RemoteMultiline = call->isRemoteMultiline();
  return message;
}

void CMyTrayDlg::simulateCallInfoNotification(std::unique_ptr<CallInfoMessage> message) {
  if (!message) return;
  ZvLoggerUtil::Trace(
      "[CMyTrayDlg::simulateCallInfoNotification]:CallID: %d,  CallState: %d,  CallType: %d,  Caller:%s,  "
      "CallerName: %s,  Called:%s,  CalledName: %s",
      message->call_id, message->call_state, message->call_type, message->caller_number.c_str(),
      message->caller_name.c_str(), message->called_number.c_str(), message->called_name.c_str());
  // The state is read before the message is moved into the post below; after std::move the pointer
  // no longer gives access to it.
  const uint32_t windowMessage = CallStateMessage(message->call_state);
  if (windowMessage == 0) return;  // no handler for the state: the notice goes
  platform::PostOwnedMessage(GetSafeHwnd(), windowMessage, std::move(message));
}

void CMyTrayDlg::CheckExistingCalls() {
  // The limit is the button total declared by part 0, so an id in the range may have no button and
  // is skipped.
  for (int id = 0; id < m_phone.getTotalButtons(); ++id) {
    EphoneButton* button = m_phone.getButton(id);
    if (!button) continue;
    std::vector<CCallInfo*> calls;
    button->getDn()->getAllCalls(calls);
    // Each call gets a message of its own and takes the path of a live notice: a connected call
    // posts WM_LINE_CONNECTED, while a call in a state without a handler posts nothing.
    for (CCallInfo* call : calls) simulateCallInfoNotification(createCallInfoMessage(call));
  }
}

// ---- the first-generation line table ------------------------------------------------------------------------------

void CMyTrayDlg::ProcessLinesQueryResult(WPARAM wparam, LPARAM) {
  ProcessLinesQueryResult(platform::TakePostedObject<LineQueryResultV2>(GetSafeHwnd(), wparam));
}

void CMyTrayDlg::ProcessLinesQueryResult(std::unique_ptr<LineQueryResultV2> result) {
  if (!m_callEventSubscribed) {
    ZvLoggerUtil::Trace("[-] [CMyTrayDlg::ProcessLinesQueryResult]: NOT YET SUBSCRIBED TO CALL CONTROLLER");
    return;
  }
  if (!result) return;
  // Either sign means that no line was given. The table and the menu keep what they hold; only the
  // status, icon and progress window change.
  if (result->Count == 0 || result->Index == -1) {
    m_lineReady = false;
    m_hStateIcon = kNotReadyIcon;
    EnableTrayIcon(false);
    ZvLoggerUtil::Error("[CMyTrayDlg::ProcessLinesQueryResult]: LINE IS UNAVAILABLE");
    ShowProgress([&](CServicesInfo& window) { window.noLine(m_phoneName.c_str()); }, kNoLineMs);
    m_lineQueryPending = false;
    if (m_pServerView) m_pServerView->ShowCallControllerStatus(kLineUnavailableStatus);
    return;
  }
  // Each result is used on arrival, without collecting a series, so the line counts as ready from
  // the first one. With a Count of 4, Index 0 shows the success page and Index 3 ends the pending
  // query.
  m_lineReady = true;
  SetWindowIcons();
  EnableTrayIcon(true);
  if (result->Index == 0) {
    ShowProgress([&](CServicesInfo& window) { window.gotLines(m_phoneName.c_str()); }, kGotLinesMs);
  }
  if (static_cast<long long>(result->Index) + 1 == result->Count) {
    m_lineQueryPending = false;
    if (m_pServerView) m_pServerView->ShowCallControllerStatus(kAgentConnected);
  }

  const int position = result->Index;
  // Creates the entry or overwrites the one at this position. The position is also the offset of
  // the item's command id, so the table and the menu share their numbering.
  LineInfo& line = m_lineTable[position];
  line.number = result->Name;
  line.phoneId = result->PhoneID;
  line.label = result->ButtonLabel;
  line.callerNumber = result->CallerNumber;
  line.callerName = result->CallerName;
  line.calledNumber = result->CalledNumber;
  line.calledName = result->CalledName;
  line.displayName = result->ButtonDisplayName;
  line.state = result->CallState;
  line.callType = result->CallType;
  line.addressId = result->AddressID;
  line.lineId = result->LineID;
  line.function = result->ButtonFunction;
  line.callId = result->CallID;
  line.conferenced = result->Conferenced;
  line.type = result->ButtonType;
  line.lineInstance = result->ButtonLineInstance;
  // The reverse lookup: UpdateLinesMenu is given a line id and needs the position to find both the
  // menu item and the table entry.
  m_linePositions[line.lineId] = position;
  ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessLinesQueryResult]: lineInfo[%d].line_id = %d", position, line.lineId);
  ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessLinesQueryResult]: lineInfo[%d].state = %d", position, line.state);
  ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessLinesQueryResult]: lineInfo[%d].call_id = %d", position, line.callId);

  // The first line received is selected and shown in the combo dialog. Later ones leave the choice
  // alone once both fields hold a line.
  if (m_selectedLineId == -1 || m_firstLineId == kNoLinePosition) {
    m_firstLineId = m_selectedLineId = line.lineId;
    m_comboDlg.SetLine(line.lineId, m_phoneName);
    ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessLinesQueryResult]: Select line %d", line.lineId);
  }
  // Has to come after the entry is filled, because the item's text, state and bitmap are read back
  // from the table.
  AppendLineTableItem(position);
  ZvLoggerUtil::Trace("[CMyTrayDlg::ProcessLinesQueryResult]: Adding line %d to menu", line.lineId);
}
