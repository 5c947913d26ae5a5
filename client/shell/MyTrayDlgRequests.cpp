// The tray window's call actions: the requests it composes for the call controller, the send with response
// tracking that the window's other requests use too, the line query and the reset of the line state, and the
// small number operations.
#include <cstring>

#include "client/messaging/Listeners.h"
#include "client/messaging/PayloadBuilder.h"
#include "client/shell/MyTrayDlg.h"
#include "client/shell/ServicesInfo.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/IXKUUtils.h"

namespace {

// Requests leave in two ways: SendPlain sends and forgets, while SendRequest can enter the request
// under its CSeq so that a response can be matched to it. Forward, Pickup, Conference, Transfer
// and KeepAlive only return the text and send nothing. Line ids come from several places, namely
// the caller, m_phone, m_selectedLineId or the calls stored for the menus, and CleanupLine resets
// the window's own line state before each new query.
constexpr char kDialName[] = "XKUCallInfo";
constexpr char kDialCompany[] = "Zorvane";
constexpr char kLineQueryId[] = "XkuLineQuery";
constexpr char kKeepAliveId[] = "CallInfoKeepAlive";
// The party name of the conference and transfer texts that nothing sends.
constexpr char kSetupName[] = "Parleon User";
constexpr size_t kGroupPickupBuffer = 8192;
constexpr int kNoPhoneMs = 1500;
constexpr int kLineQueryProgressMs = 500;
constexpr int kLineQueryWaitMs = 1500;
constexpr int kIdleCallState = 1;
constexpr int kNoLinePosition = 512;

// Null for a missing client and also for one without the ISIPora interface, so callers test the
// result and not the client.
ISIPora* SenderOf(ISIPoraClient* client) { return client ? dynamic_cast<ISIPora*>(client) : nullptr; }

}  // namespace

// ---- sending ----------------------------------------------------------------------------------------------------

void CMyTrayDlg::SendPlain(const char* operation, const PayloadBuilder& request) {
  ISIPora* sender = SenderOf(m_SIPoraClient);
  // A request that PayloadBuilder reports as not ok is dropped here without a log line.
  if (!sender || !request.ok()) return;
  int cseq = 0;
  request.SendTo(sender, hub_names::kCallController, &cseq);
  // Written whatever status the send gave, so the line shows what was handed over and does not
  // prove that it arrived.
  ZvLoggerUtil::Debug("[CMyTrayDlg::%s]: SIP Message sent to Call Controller:\n%s", operation,
                      MaskedPayload(request.text().c_str()).c_str());
}

// For callers that need no CSeq: the number is thrown away, and the request counts as a first
// attempt with retry count 0.
EnumSIPoraStatus CMyTrayDlg::SendMessageRequest(const char* target, const char* text, bool track) {
  int cseq = kNoCSeq;
  return SendRequest(target, text, track, 0, &cseq);
}

// *cseq is written only when a send was tried, so a caller sets it to kNoCSeq beforehand and must
// not pass null. SIPORA_NOT_FOUND comes back when sender, target or text is missing, or when agent
// or payload could not be made.
EnumSIPoraStatus CMyTrayDlg::SendRequest(const char* target, const char* text, bool track, int retryCount,
                                         int* cseq) {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::SendMessageRequest]");
  EnumSIPoraStatus result = SIPORA_NOT_FOUND;
  ISIPora* sender = SenderOf(m_SIPoraClient);
  // Each object is made only if the step before succeeded; the releases at the end therefore test
  // both pointers.
  ISIPoraUserAgent* agent = sender && text && target ? CreateSIPoraUserAgent() : nullptr;
  ISIPoraPayload* payload = agent ? CreateSIPoraPayload(PayloadBuilder::kPayloadCapacity) : nullptr;
  if (agent && payload) {
    agent->SetName(target);
    payload->SetData(text, static_cast<int>(std::strlen(text)) + 1);
    int sent = 0;
    result = sender->SendSIPoraMessage(agent, payload, &sent, nullptr);
    *cseq = sent;
    // Only a request that left is entered; otherwise the window would wait for a response that
    // cannot come.
    if (track && result == SIPORA_OK) {
      XKUMessage record(sent, agent->GetName(), text);
      {
        // The lock covers the map entry alone; masking and tracing run after it is given up. An
        // older record under the same CSeq is replaced.
        utils::CriticalSectionLock guard(m_sentRequestsLock);
        m_sentRequests[sent] = record;
      }
      // Masking is done on a copy for the trace, while m_sentRequests and trackResponse get the
      // text as it was sent.
      XKUMessage shown(record);
      shown.setPayload(MaskedRequest(text).c_str());
      ZvLoggerUtil::Trace("[CMyTrayDlg::SendMessageRequest]:\r\n%s", shown.toString().c_str());
      trackResponse(static_cast<unsigned>(sent), SIPMSG_MESSAGE, result, agent->GetName(), "", text);
      // trackResponse is not given the retry count, so it is set on the entry afterwards.
      m_pendingResponses[static_cast<unsigned>(sent)].setRetryCount(retryCount);
    } else if (track) {
      // A request that did not leave has no response to wait for, and its CSeq is no one's.
      ZvLoggerUtil::Error("[CMyTrayDlg::SendMessageRequest]: *** Request to %s not sent (status %d)", target,
                          static_cast<int>(result));
    }
  }
  // The agent's name is still read for the record and for trackResponse, so the release has to
  // stay behind them.
  if (agent) agent->Release();
  if (payload) payload->Release();
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::SendMessageRequest]");
  return result;
}

// A call balloon's request goes out as the window's own plain sends do: untracked, its status not looked at.
void CMyTrayDlg::SendCallRequest(const std::string& payloadText) {
  SendMessageRequest(hub_names::kCallController, payloadText.c_str(), false);
}

// The balloon menu's conversations start through the quick-search combo, which holds the IM and SMS sessions.
void CMyTrayDlg::SendIM(const std::string& address, const std::string& name) {
  if (!m_pConfig) {
    ZvLoggerUtil::Error("[CMyTrayDlg::SendIM]: *** No configuration, no IM session");
    return;
  }
  // Either name may be null in the configuration; an empty text is passed then, since a
  // std::string must not be built from null.
  const char* login = m_pConfig->GetSipLoginName();
  const char* own = m_pConfig->GetContactName();
  m_comboDlg.getAutoComboBox().StartIMSession(login ? login : "", own ? own : "", address.c_str(), name.c_str());
}

// Needs no configuration, unlike SendIM, because only the other party's address and name are
// passed on.
void CMyTrayDlg::SendSMS(const std::string& address, const std::string& name) {
  m_comboDlg.getAutoComboBox().StartSMSSession(address.c_str(), name.c_str());
}

// ---- requests ---------------------------------------------------------------------------------------------------

void CMyTrayDlg::DialNoLineId(const char* number) {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::DialNoLineId]");
  // An empty number or a missing client ends the dial silently, with no closing trace.
  if (!number || !*number || !m_SIPoraClient) return;
  PayloadBuilder request("LineDial");
  // Line and address are the ones m_phone offers for dialling, not the line selected in the
  // window. Name and Company are fixed texts and say nothing of the party called.
  request.Add("line_id", m_phone.getDialableLineID())
      .Add("address_id", m_phone.getDialableAddressID())
      .Add("phone_id", m_phoneName)
      .Add("Name", kDialName)
      .Add("Number", number)
      .Add("Company", kDialCompany);
  SendPlain("DialNoLineId", request);
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::DialNoLineId]");
}

// The third argument is not used: the request carries m_phoneName whatever the caller passes.
void CMyTrayDlg::HangUp(int lineId, int callId, const char*) {
  if (!m_SIPoraClient) return;
  PayloadBuilder request("LineHangup");
  request.Add("line_id", lineId).Add("call_id", callId).Add("phone_id", m_phoneName);
  SendPlain("HangUp", request);
}

namespace {

// The request for the call stored for lineId in calls: line id, call id and phone id as the call controller sent
// them; an empty entry when the line has none.
PayloadBuilder StoredCallRequest(const char* kind, const std::map<int, CallInfoMessage>& calls, int lineId) {
  // Looked up with find, so a line without a stored call adds no entry to the menu's map.
  auto it = calls.find(lineId);
  const CallInfoMessage call = it == calls.end() ? CallInfoMessage() : it->second;
  PayloadBuilder request(kind);
  request.Add("line_id", call.line_id).Add("call_id", call.call_id).Add("phone_id", call.phone_id);
  return request;
}

}  // namespace

// The ids come from the call stored for the answer menu, not from m_phone, so the request repeats
// what was stored when the menu entry was made.
void CMyTrayDlg::Answer(int lineId) {
  if (m_SIPoraClient) SendPlain("Answer", StoredCallRequest("LineAnswer", m_answerMenuCalls, lineId));
}

// The call id is m_connectedCallId whatever line is given, so lineId has to be the line of the
// connected call; nothing here checks it.
void CMyTrayDlg::Hold(int lineId) {
  if (!m_SIPoraClient) return;
  PayloadBuilder request("LineHold");
  request.Add("line_id", lineId).Add("call_id", m_connectedCallId).Add("phone_id", m_phoneName);
  SendPlain("Hold", request);
}

// Works as Answer does, but on the calls stored for the resume menu.
void CMyTrayDlg::UnHold(int lineId) {
  if (m_SIPoraClient) SendPlain("UnHold", StoredCallRequest("LineUnhold", m_resumeMenuCalls, lineId));
}

// The argument is not used; line, button and call are read from the connected call, and without
// one nothing is sent.
void CMyTrayDlg::Park(const char*) {
  CCallInfo* call = m_phone.getConnectedCall();
  if (!m_SIPoraClient || !call) return;
  PayloadBuilder request("LinePark");
  // Here address_id is the button id, and phone_id comes from m_phone and not from m_phoneName as
  // in Hold and HangUp.
  request.Add("line_id", call->getLineID())
      .Add("address_id", call->getButtonID())
      .Add("call_id", call->getCallID())
      .Add("phone_id", m_phone.getUsername())
      .Add("Name", "")
      .Add("Company", "");
  // Sent with tracking, unlike the other line actions, so the request is entered under its CSeq.
  if (request.ok()) SendMessageRequest(hub_names::kCallController, request.text().c_str(), true);
}

void CMyTrayDlg::QueryLine() {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::QueryLine]");
  // While this flag is set the query is refused: CleanupLine would empty the line tables and clear
  // the flag itself in the middle of a result.
  if (m_lineResultInProgress) {
    ZvLoggerUtil::Trace("[-] [CMyTrayDlg::QueryLine]: *** DONE");
    return;
  }
  m_lineQueryPending = true;
  // The old lines go before it is known whether a query can be sent; without a phone name or a
  // client the tables stay empty.
  CleanupLine();
  if (m_phoneName.empty()) {
    ZvLoggerUtil::Error("[CMyTrayDlg::QueryLine]: *** CAN'T FIND USER'S PHONE INFORMATION");
    ShowProgress([](CServicesInfo& window) { window.Error("Can't find your phone configuration", ""); }, kNoPhoneMs);
    return;
  }
  if (m_SIPoraClient) {
    ShowProgress([&](CServicesInfo& window) { window.sendLineQuery(m_phoneName.c_str()); }, kLineQueryProgressMs);
    ZvLoggerUtil::Info("[CMyTrayDlg::QueryLine]: Sending LineQuery Message");
    PayloadBuilder request("LineQuery");
    request.Add("Id", kLineQueryId).Add("phone_id", m_phoneName);
    // The wait comes before the send. SendRequest fetches the sender anew afterwards, so a client
    // that is gone by then gives SIPORA_NOT_FOUND and no CSeq is kept.
    HoldingSleep(kLineQueryWaitMs);
    int cseq = kNoCSeq;
    if (request.ok() &&
        SendRequest(hub_names::kCallController, request.text().c_str(), true, 0, &cseq) == SIPORA_OK) {
      m_lineQueryCSeq = cseq;  // only the answers to this query count as its answer
    }
  }
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::QueryLine]");
}

void CMyTrayDlg::GroupPickup() {
  // Done before the client is tested, so the combo gets the phone even when no pickup can be sent.
  // It receives a pointer to the window's own m_phone.
  m_comboDlg.setEphone(&m_phone);
  if (!m_SIPoraClient) return;
  PayloadBuilder request("LinePickup", kGroupPickupBuffer);
  request.Add("Type", "Group")
      .Add("line_id", m_phone.getDialableLineID())
      .Add("address_id", m_phone.getDialableAddressID())
      .Add("Number", 1)
      .Add("phone_id", m_phoneName);
  SendPlain("GroupPickup", request);
}

void CMyTrayDlg::SendSelectedLineNotification(int lineId) {
  if (!m_SIPoraClient) return;
  PayloadBuilder request("LineSelected");
  request.Add("line_id", lineId);
  SendPlain("SendSelectedLineNotification", request);
}

// Returns the text for the selected line and sends nothing. After CleanupLine that line is -1
// until another is selected; a request that is not ok gives an empty text.
std::string CMyTrayDlg::Forward(const char* number) {
  PayloadBuilder request("LineForward");
  request.Add("Number", number).Add("line_id", m_selectedLineId);
  return request.ok() ? request.text() : std::string();
}

std::string CMyTrayDlg::Pickup(const char* number) {
  PayloadBuilder request("LinePickup");
  request.Add("line_id", m_selectedLineId).Add("Type", "Directed").Add("Number", number);
  return request.ok() ? request.text() : std::string();
}

// Unlike the GroupPickup without arguments, this one only returns the text, uses the selected line
// and takes the caller's number in place of the fixed 1.
std::string CMyTrayDlg::GroupPickup(const char* number) {
  PayloadBuilder request("LinePickup");
  request.Add("line_id", m_selectedLineId).Add("Type", "Group").Add("Number", number);
  return request.ok() ? request.text() : std::string();
}

namespace {

// An empty result means no number, or a request that did not build; callers cannot tell the two
// apart.
std::string SetupText(const char* kind, int lineId, const char* number) {
  if (!number || !*number) return {};
  PayloadBuilder request(kind);
  request.Add("line_id", lineId).Add("Name", kSetupName).Add("Number", number).Add("Company", kDialCompany);
  return request.ok() ? request.text() : std::string();
}

}  // namespace

std::string CMyTrayDlg::Conference(int lineId, const char* number) {
  return SetupText("LineConference", lineId, number);
}

std::string CMyTrayDlg::Transfer(int lineId, const char* number) { return SetupText("LineTransfer", lineId, number); }

std::string CMyTrayDlg::KeepAlive() {
  PayloadBuilder request("KeepAliveRequest");
  request.Add("Id", kKeepAliveId);
  return request.text();
}

void CMyTrayDlg::HangupNoLineId() {
  // getLineToHangup writes callId only when it finds an active call, so the -1 set here stays
  // otherwise, next to the -1 it returns as the line.
  int callId = -1;
  int lineId = getLineToHangup(callId);
  HangUp(lineId, callId, m_phoneName.c_str());
}

// ---- line state -------------------------------------------------------------------------------------------------

void CMyTrayDlg::CleanupLine() {
  ZvLoggerUtil::Trace("[+] [CMyTrayDlg::CleanupLine]");
  m_lineReady = false;
  m_lineResultInProgress = false;
  // No line is selected from here on. With m_linePositions emptied too, getDialableLine finds no
  // position and falls through to its search by state.
  m_selectedLineId = -1;
  m_firstLineId = kNoLinePosition;
  m_lineTable.clear();
  m_linePositions.clear();
  if (m_pLinesMenu) {
    while (!m_pLinesMenu->items().empty()) m_pLinesMenu->items().erase(m_pLinesMenu->items().begin());
  }
  ZvLoggerUtil::Trace("[CMyTrayDlg::CleanupLine]: Lines menu RESET");
  m_phone.clear();
  ZvLoggerUtil::Trace("[CMyTrayDlg::CleanupLine]: Ephone RESET");
  ZvLoggerUtil::Trace("[-] [CMyTrayDlg::CleanupLine]");
}

int CMyTrayDlg::getLineToHangup(int& callId) {
  CCallInfo* call = m_phone.getLastActiveCall();
  if (!call) return -1;
  callId = call->getCallID();
  return call->getLineID();
}

// The first line in the table's order with this state wins; -1 means that there is none.
int CMyTrayDlg::getLineByCallState(int state) {
  for (const auto& [position, line] : m_lineTable) {
    if (line.state == state) return line.lineId;
  }
  return -1;
}

int CMyTrayDlg::getDialableLine() {
  auto position = m_linePositions.find(m_selectedLineId);
  if (position != m_linePositions.end()) {
    // The table is keyed by position, not by line id, hence the two steps; find keeps a missing
    // position from being added as a blank line.
    auto line = m_lineTable.find(position->second);
    if (line != m_lineTable.end() && line->second.state == kIdleCallState) return m_selectedLineId;
  }
  return getLineByCallState(kIdleCallState);
}

int CMyTrayDlg::GetGroupPickupID() { return 0; }

// ---- numbers ----------------------------------------------------------------------------------------------------

void CMyTrayDlg::DialPlanTransform(const char* number) {
  if (!number || !*number) return;
  // The number goes on exactly as given, with no digits added or removed.
  const std::string dialable = number;
  ZvLoggerUtil::Debug("[CMyTrayDlg::DialPlanTransform]: Dialable number: %s", dialable.c_str());
  DialNoLineId(dialable.c_str());
}

std::string CMyTrayDlg::FormatOutgoingNumber(const char* number, std::string&, std::string&, std::string&,
                                             std::string&) {
  // The number comes back unchanged and the four references are left untouched; null becomes an
  // empty text.
  return number ? number : "";
}

std::string CMyTrayDlg::FormatIncomingNumber(const char* number, std::string&, std::string&, std::string&,
                                             std::string&) {
  return number ? number : "";
}

// Accepts digits, blanks and hyphens anywhere, and a plus only as the very first character: "+1
// 555-0100" passes, "555+1" and "(555)" do not. An empty text passes as well, so a caller that
// needs a digit has to test for one itself.
bool CMyTrayDlg::IsPhoneNumber(const char* text) {
  if (!text) return false;
  for (const char* c = text; *c; ++c) {
    const bool digit = *c >= '0' && *c <= '9';
    const bool plus = *c == '+' && c == text;
    if (!digit && !plus && *c != ' ' && *c != '-') return false;
  }
  return true;
}
