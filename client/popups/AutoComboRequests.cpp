// The combo's call-control requests: one MESSAGE each, sent through the combo's own hub client and never answered.
#include <chrono>
#include <memory>

#include "client/messaging/CallInfo.h"
#include "client/messaging/Ephone.h"
#include "client/messaging/Listeners.h"
#include "client/messaging/PayloadBuilder.h"
#include "client/popups/AutoCombo.h"
#include "client/support/ZvLoggerUtil.h"
#include "ipc/src/ISIPora.h"

namespace {

constexpr const char* kFreeToolbar = "zvPopup_FreeToolbar";
constexpr const char* kRequestName = "XKUCallInfo";
constexpr const char* kDialCompany = "Zorvane";
constexpr const char* kCallCompany = "Kestrin Systems, Inc.";
constexpr auto kReconnectWait = std::chrono::milliseconds(100);

// The log tags of the senders that check the connection.
const char* TagOf(int sender) {
  // The numbers must follow the order of the Sender enumerators, because Send passes the
  // enumerator's plain value.
  switch (sender) {
    case 0: return "[CMyTrayDlg::DialNoLineId]";
    case 1: return "[CAutoCombo::StartSMSSession]";
    default: return "[CAutoCombo::StartIMSession]";
  }
}

// One MESSAGE of text to target through client; the library's status.
EnumSIPoraStatus SendText(ISIPoraClient* client, const char* target, const std::string& text) {
  ISIPora* sender = dynamic_cast<ISIPora*>(client);
  ISIPoraUserAgent* agent = CreateSIPoraUserAgent();
  ISIPoraPayload* payload = CreateSIPoraPayload(4096);
  // This status stays when the client is no ISIPora or one of the two objects could not be
  // created, so the caller sees a failure although nothing was tried.
  EnumSIPoraStatus status = SIPORA_INVALID_ARGUMENT;
  if (sender && agent && payload) {
    agent->SetName(target);
    // The size includes the terminating NUL, so the receiver gets the text as a complete C string.
    payload->SetData(text.c_str(), static_cast<int>(text.size()) + 1);
    int cseq = 0;
    status = sender->SendSIPoraMessage(agent, payload, &cseq, nullptr);
  }
  // Both objects are released here on success and on failure alike; each is tested by itself
  // because only one of them may have been created.
  if (agent) agent->Release();
  if (payload) payload->Release();
  return status;
}

void LogSent(const char* tag, const char* target, const std::string& text) {
  ZvLoggerUtil::Debug("%s: SIP Message is sent to %s:\n%s", tag, target, text.c_str());
}

}  // namespace

int CAutoCombo::getDialableLineID(Ephone* phone) { return phone ? phone->getDialableLineID() : 0; }

void CAutoCombo::Send(const char* target, const std::string& text, const Sender* checked) {
  // Callers such as DialNoLineId and SetupCall already hold this lock when they get here, so
  // m_clientLock has to be a recursive one.
  std::lock_guard guard(m_clientLock);
  if (!m_pSIPoraClient) return;
  const char* tag = checked ? TagOf(static_cast<int>(*checked)) : nullptr;
  bool reconnected = false;
  // Only a checked sender reconnects, queues and logs. The others pass null and get a single
  // attempt whose status is ignored.
  if (checked && !m_pSIPoraClient->IsConnected()) {
    SIPoraConnect(m_host.c_str(), m_port, m_user.c_str(), m_password.c_str());
    reconnected = true;
  }
  // The pointer is tested again because SIPoraConnect ran after the first test.
  if (!m_pSIPoraClient) return;
  if (checked && !m_pSIPoraClient->IsConnected()) {
    ZvLoggerUtil::Error("%s: *** SIP client is DISCONNECTED", tag);
    return;
  }
  if (!checked) {
    SendText(m_pSIPoraClient, target, text);
    return;
  }
  // Logged in (again), but the hub may not have admitted the log-in yet, and a loaded hub may take longer than
  // the GUI thread may wait: the request is then held for the admission, which the read thread answers by sending
  // it. The lock makes the try and the holding one step against that read thread; behind a held request a new one
  // queues, so that they go in the user's order.
  std::unique_lock held(m_heldLock);
  // When requests are already waiting, the send is skipped altogether and this one goes to the end
  // of the queue. Only a network error leads to holding; any other status ends the matter here.
  if (m_held.empty() && SendText(m_pSIPoraClient, target, text) != SIPORA_NETWORK_ERROR) {
    LogSent(tag, target, text);
    return;
  }
  // A request is held only while the connection stands. Without one no admission would follow to
  // send it, so it is given up with a log line.
  if (!m_pSIPoraClient->IsConnected()) {
    ZvLoggerUtil::Error("%s: *** SIP client is DISCONNECTED", tag);
    return;
  }
  // The target and text are stored with the request, since it may go out after this call has
  // returned. The wait below gives up m_heldLock while it sleeps, which lets SendHeldRequests in,
  // but this thread goes on holding m_clientLock.
  m_held.push_back({target, text, tag});
  // Only a reconnect made here waits, and briefly: a prompt admission's request then goes ahead of what the user
  // does next.
  if (reconnected) m_heldSent.wait_for(held, kReconnectWait, [&] { return m_held.empty(); });
}

// Works on the client passed in and stays away from m_clientLock. A Send that waits on m_heldSent
// holds that lock, so taking it here from another thread would block until the wait ran out.
void CAutoCombo::SendHeldRequests(ISIPoraClient* client) {
  // Held for the whole loop, so a new request cannot overtake the older ones still being sent.
  std::lock_guard held(m_heldLock);
  for (const HeldRequest& request : m_held) {
    if (SendText(client, request.target.c_str(), request.text) == SIPORA_OK) {
      LogSent(request.tag, request.target.c_str(), request.text);
    } else {
      ZvLoggerUtil::Error("%s: *** SIP client is DISCONNECTED", request.tag);
    }
  }
  // Requests that failed are removed as well and not tried a second time. The queue must be empty
  // before the notification, as that is what the waiting Send checks.
  m_held.clear();
  m_heldSent.notify_all();
}

// The counterpart of SendHeldRequests for a log-in that leads nowhere: each request is logged as
// lost, and a waiting Send is woken at once instead of sitting out its time.
void CAutoCombo::DropHeldRequests() {
  std::lock_guard held(m_heldLock);
  for (const HeldRequest& request : m_held) ZvLoggerUtil::Error("%s: *** SIP client is DISCONNECTED", request.tag);
  m_held.clear();
  m_heldSent.notify_all();
}

void CAutoCombo::DialNoLineId(const char* number) {
  ZvTraceScope scope("[CMyTrayDlg::DialNoLineId]", " ");
  std::lock_guard guard(m_clientLock);
  if (!m_pSIPoraClient || !number) return;
  try {
    ZvLoggerUtil::Info("[CMyTrayDlg::DialNoLineId]: Dial number %s", number);
    PayloadBuilder request("LineDial", kPayloadBuffer);
    request.Add("line_id", getDialableLineID(m_pEphone))
        .Add("address_id", 0)
        .Add("phone_id", m_phoneId)
        .Add("Name", kRequestName)
        .Add("Number", number)
        .Add("Company", kDialCompany);
    if (!request.ok()) return;
    // Passing the sender's address is what makes this request a checked one, with reconnect and
    // holding. Send reads it only during the call, so a local is enough.
    const Sender dial = Sender::kDial;
    Send(hub_names::kCallController, request.text(), &dial);
  } catch (...) {
    ZvLoggerUtil::Debug("[CMyTrayDlg::DialNoLineId]: *** FATAL ERROR");
  }
}

// Shared by transfer and conference, which differ only in kind. Without a connected call the
// request carries call_id 0 and the line and button left from before.
void CAutoCombo::SetupCall(const char* kind, const char* number) {
  std::lock_guard guard(m_clientLock);
  if (!m_pSIPoraClient) return;
  // The connected call's line and button stay the line context for the next request.
  int callId = 0;
  if (CCallInfo* call = m_pEphone ? m_pEphone->getConnectedCall() : nullptr) {
    callId = call->getCallID();
    m_lineID = call->getLineID();
    m_addressID = call->getButtonID();
  }
  PayloadBuilder request(kind, kPayloadBuffer);
  request.Add("call_id", callId)
      .Add("line_id", m_lineID)
      .Add("address_id", m_addressID)
      .Add("phone_id", m_phoneId)
      .Add("Name", kRequestName)
      .Add("Number", number)
      .Add("Company", kCallCompany);
  if (request.ok()) Send(hub_names::kCallController, request.text(), nullptr);
}

void CAutoCombo::TransferNoLineId(const char* number) {
  if (!number) return;
  try {
    SetupCall("LineSetupTransfer", number);
  } catch (...) {
  }
}

void CAutoCombo::ConferenceNoLineId(const char* number) { SetupCall("LineSetupConference", number); }

// Null and empty numbers differ: null sends nothing, while "" sends the request without its Number
// key. The line comes from the selected button, not from the connected call.
void CAutoCombo::ForwardNoLineId(const char* number) {
  std::lock_guard guard(m_clientLock);
  if (!m_pSIPoraClient || !number) return;
  try {
    PayloadBuilder request("LineForward", kPayloadBuffer);
    request.Add("line_id", m_pEphone ? m_pEphone->getSelectedButtonLineID() : 0)
        .Add("address_id", m_pEphone ? m_pEphone->getSelectedButton() : 0)
        .Add("phone_id", m_phoneId)
        .Add("Name", kRequestName);
    // No number switches forwarding off, which the call controller reads from a request without the key.
    if (*number) request.Add("Number", number);
    request.Add("Company", kCallCompany);
    if (request.ok()) Send(hub_names::kCallController, request.text(), nullptr);
  } catch (...) {
  }
}

// Directed and group pickup differ only in the Type value. The line and address are those the
// phone offers for dialling, or 0 without a phone.
void CAutoCombo::PickupOf(const char* type, const char* number) {
  std::lock_guard guard(m_clientLock);
  if (!m_pSIPoraClient) return;
  PayloadBuilder request("LinePickup", kPayloadBuffer);
  request.Add("Type", type)
      .Add("line_id", getDialableLineID(m_pEphone))
      .Add("address_id", m_pEphone ? m_pEphone->getDialableAddressID() : 0)
      .Add("Number", number)
      .Add("phone_id", m_phoneId);
  if (request.ok()) Send(hub_names::kCallController, request.text(), nullptr);
}

void CAutoCombo::Pickup(const char* number) { PickupOf("Directed", number); }

void CAutoCombo::GroupPickup(const char* number) { PickupOf("Group", number); }

void CAutoCombo::Park(const char* number) {
  std::lock_guard guard(m_clientLock);
  if (!m_pSIPoraClient || !number) return;
  try {
    // Park uses the same request kind as a transfer, but names no call_id. Its line and button are
    // the current m_lineID and m_addressID, which SetupCall overwrites whenever a call is
    // connected.
    PayloadBuilder request("LineSetupTransfer", kPayloadBuffer);
    request.Add("line_id", m_lineID)
        .Add("address_id", m_addressID)
        .Add("phone_id", m_phoneId)
        .Add("Name", kRequestName)
        .Add("Number", number)
        .Add("Company", kCallCompany);
    if (request.ok()) Send(hub_names::kCallController, request.text(), nullptr);
  } catch (...) {
  }
}

void CAutoCombo::StartSession(const char* kind, const std::string& recipientName,
                              const std::string& recipientAddress, const std::string& senderName,
                              const std::string& senderAddress, Sender sender) {
  try {
    PayloadBuilder request(kind, kPayloadBuffer);
    request.Add("ID", "zvPopup.QuickSearch")
        .Add("Agent-ID", "")
        .Add("RecipientName", recipientName)
        .Add("RecipientAddress", recipientAddress)
        .Add("SenderName", senderName)
        .Add("SenderAddress", senderAddress);
    // Sessions go to the toolbar, not to the call controller, and are checked requests. The
    // by-value parameter lives until Send returns, so its address can be passed.
    if (request.ok()) Send(kFreeToolbar, request.text(), &sender);
  } catch (...) {
    ZvLoggerUtil::Debug("%s: *** FATAL ERROR", TagOf(static_cast<int>(sender)));
  }
}

void CAutoCombo::StartSMSSession(const char* address, const char* name) {
  ZvTraceScope scope("[CAutoCombo::StartSMSSession]", " ");
  std::lock_guard guard(m_clientLock);
  if (!m_pSIPoraClient || !address || !name) return;
  // StartSession takes the name before the address, the reverse of this method's own parameters.
  // The null checks above are needed because the pointers become std::string here.
  StartSession("SMSStartSession", name, address, "", "", Sender::kSMS);
}

void CAutoCombo::StartIMSession(const char* senderAddress, const char* senderName, const char* recipientAddress,
                                const char* recipientName) {
  ZvTraceScope scope("[CAutoCombo::StartIMSession]", " ");
  std::lock_guard guard(m_clientLock);
  if (!m_pSIPoraClient || !senderAddress || !senderName || !recipientAddress || !recipientName) return;
  // The order changes twice: the recipient goes ahead of the sender, and each name ahead of its
  // address.
  StartSession("IMStartSession", recipientName, recipientAddress, senderName, senderAddress, Sender::kIM);
}

void CAutoCombo::DialPlanTransform(const char* number) {
  ZvTraceScope scope("[CMyTrayDlg::DialPlanTransform]", " ");
  ZvLoggerUtil::Debug("[CMyTrayDlg::DialPlanTransform]: Dial Number = %s", number ? number : "");
  // m_action, not the number, decides which request is sent. An action without a case sends
  // nothing and leaves only the log line above.
  switch (m_action) {
    case CALL_ACTION_DIAL: DialNoLineId(number); break;
    case CALL_ACTION_TRANSFER: TransferNoLineId(number); break;
    case CALL_ACTION_CONFERENCE: ConferenceNoLineId(number); break;
    case CALL_ACTION_PICKUP: Pickup(number); break;
    // The action menu's " Call " entries of a pending forward or park do what the typed number does.
    case CALL_ACTION_FORWARD: ForwardNoLineId(number); break;
    case CALL_ACTION_PARK: Park(number); break;
    default: break;
  }
}
