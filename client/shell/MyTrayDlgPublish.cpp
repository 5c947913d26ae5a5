// What the tray window tells the browser toolbar and the mail add-in: its log-in status, the other party of a call
// and the dial plan's change, published on its own events to every subscriber; the answers to a new subscription;
// and the requests other programs send it (dial, line query, contact update), with the status poll of the user's
// own record.
#include <cstring>

#include "client/messaging/EventMessages.h"
#include "client/messaging/Listeners.h"
#include "client/messaging/PayloadBuilder.h"
#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/shell/SettingsCommit.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"

using namespace platform::ui;

namespace {

// Each publication below asks m_SIPoraClient for its ISIPora side, builds its text with
// PayloadBuilder and sends it under one of these names; without a client nothing leaves. A new
// subscription is answered by running the same publications again from the window's present state.
// The requests of other programs come in as window messages, through the handlers that
// BuildPublishMessageMap enters.
constexpr char kLoginEvent[] = "CallInfo.FreeToolbar";
constexpr char kLookupEvent[] = "CallInfo.Lookup";
constexpr char kSyncEvent[] = "Popup.Client.Sync";
// Compared without regard to case with a contact's m_dataSource; a call with such a contact is
// left out of the answer to a lookup subscription.
constexpr char kUnknownSource[] = "Unknown";

// The buffers the payloads are built in, and the longest line of a call's payload, its CR LF included.
constexpr size_t kLoginBufferSize = 8192;
constexpr size_t kLookupBufferSize = 8192;
constexpr size_t kSyncBufferSize = 512;
constexpr size_t kStatusBufferSize = 8192;
constexpr size_t kMaxLookupLine = 1024;

constexpr uint32_t kIdsLoginFirst = 0x77E0;
constexpr uint32_t kIdsCaption = 0x77E5;

// Strips spaces and tabs only, at both ends; a CR or LF stays. With two blanks before "Ann Lee"
// and one after, first is 2 and the last kept index 8, so 8 - 2 + 1 = 7 characters are taken.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // A text of blanks only has no first character to keep, and substr would throw on npos.
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A value cut so that its line stays within the longest line, never inside a character.
std::string LineValue(const std::string& key, const std::string& value) {
  // For the key "phone_id" this leaves 1024 - 8 - 3 = 1013 bytes. The subtraction is unsigned, so
  // a key must stay shorter than 1021 bytes or room wraps to a huge number.
  const size_t room = kMaxLookupLine - key.size() - 3;  // "=" and CR LF
  if (value.size() <= room) return value;
  // value[cut] is the first byte left out. While it is a UTF-8 continuation byte the cut moves
  // back to the character's lead byte: with room 1013 and a two-byte character at 1012 and 1013,
  // the cut ends at 1012 and the character goes as a whole.
  size_t cut = room;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return value.substr(0, cut);
}

// The CallInfoLookup payload of a call and its other party's contact: the lines that fit the buffer with its NUL.
PayloadBuilder LookupPayload(const CallInfoMessage& msg, const ContactInfo& contact) {
  // The order is also the priority: when the buffer runs full, the lines at the end are the ones
  // lost, so what identifies the call stands first.
  const std::pair<const char*, std::string> lines[] = {
      {"phone_id", msg.phone_id},
      {"call_id", std::to_string(msg.call_id)},
      {"call_state", std::to_string(msg.call_state)},
      {"line_id", std::to_string(msg.line_id)},
      {"address_id", std::to_string(msg.address_id)},
      {"DataSource", contact.m_dataSource},
      {"PKID", contact.m_pkid},
      {"DisplayName", Trimmed(contact.m_displayName)},
      {"FirstName", contact.m_firstName},
      {"LastName", contact.m_lastName},
      {"Company", Trimmed(contact.m_company)},
      {"Department", contact.m_department},
      {"BusinessPhone", contact.m_businessPhone},
      {"BusinessPhone2", contact.m_businessPhone2},
      {"HomePhone", contact.m_homePhone},
      {"Mobile", contact.m_mobile},
      {"Email", contact.m_email},
      {"IMAddress", contact.m_imAddress},
      {"SMSAddress", contact.m_smsAddress},
      {"Availability", contact.m_availability},
      {"Location", contact.m_location},
      {"Message", contact.m_message},
  };
  PayloadBuilder payload("CallInfoLookup", kLookupBufferSize);
  // Eight lines of the full 1024 bytes would already make 8192, so long contact fields can fill
  // the buffer before the list ends.
  for (const auto& [key, value] : lines) {
    const std::string cut = LineValue(key, value);
    // The 3 is "=" and CR LF again, and ">=" keeps one byte for the NUL: a text that would reach
    // 8191 bytes still fits, one of 8192 does not. The loop stops instead of skipping, so no
    // later, shorter line slips in after a missing one.
    if (payload.text().size() + std::string_view(key).size() + cut.size() + 3 >= kLookupBufferSize) break;
    payload.Add(key, cut);
  }
  return payload;
}

}  // namespace

// ---- message map ------------------------------------------------------------------------------------------------

void CMyTrayDlg::BuildPublishMessageMap() {
  // Wraps a handler without arguments: the name is recorded before the handler runs, and the
  // message is answered with 0. The entry keeps the bare name pointer, which is why the names are
  // literals.
  auto on = [this](uint32_t message, void (CMyTrayDlg::*handler)(), const char* name) {
    m_dialogMap.On(message, [this, handler, name](WPARAM, LPARAM) {
      RecordReached(name);
      (this->*handler)();
      return intptr_t{0};
    });
  };
  on(WM_CALLINFO_LOGIN_SUBSCRIPTION, &CMyTrayDlg::ProcessCallInfoLoginSubscriptionRequest,
     "ProcessCallInfoLoginSubscriptionRequest");
  on(WM_CALLINFO_LOOKUP_SUBSCRIPTION, &CMyTrayDlg::ProcessCallInfoLookupSubscriptionRequest,
     "ProcessCallInfoLookupSubscriptionRequest");
  on(WM_DIALPLAN_REFRESH, &CMyTrayDlg::ProcessDialPlanRefresh, "ProcessDialPlanRefresh");
  on(WM_LINE_QUERY_REQUEST, &CMyTrayDlg::ProcessLineQueryRequest, "ProcessLineQueryRequest");
  on(WM_UPDATE_DB_REQUEST, &CMyTrayDlg::ProcessUpdateDBRequest, "ProcessUpdateDBRequest");
  // Entered apart from the others because its wparam stands for a posted LineDialMessage.
  // TakePostedObject turns it into a unique_ptr that the handler then owns, so the message is
  // freed when the handler ends.
  m_dialogMap.On(WM_LINEDIAL_REQUEST, [this](WPARAM wparam, LPARAM) {
    RecordReached("ProcessLineDialRequest");
    ProcessLineDialRequest(platform::TakePostedObject<LineDialMessage>(GetSafeHwnd(), wparam));
    return intptr_t{0};
  });
}

// ---- publications -----------------------------------------------------------------------------------------------

void CMyTrayDlg::PublishLoginStatus(const char* status) {
  if (!status) return;
  // Recorded before the connection is looked at, so an entry here does not mean that a notice went
  // out.
  m_handlersReached.push_back(std::string("PublishLoginStatus ") + status);
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::PublishLoginStatus]");
  ISIPora* sender = m_SIPoraClient ? dynamic_cast<ISIPora*>(m_SIPoraClient) : nullptr;
  // The log-in status needs a live connection, while the lookup and dial plan publications ask
  // only for the sender.
  if (sender && m_SIPoraClient->IsConnected()) {
    PayloadBuilder payload("LoginStatus", kLoginBufferSize);
    payload.Add("Status", status);
    ZvLoggerUtil::Debug("SIP Message for Callinfo.Login Event: \n%s", payload.text().c_str());
    ZvLoggerUtil::Info("[+] Notify Callinfo.Login Event");
    int cseq = 0;
    payload.Publish(sender, kLoginEvent, &cseq);
    ZvLoggerUtil::Info("[-] Notify Callinfo.Login Event");
  }
}

// Sends one call's lookup result twice: to the call controller, then as an event to the subscriber
// in "to", or through Publish when "to" is null. Neither send's status is looked at.
void CMyTrayDlg::PublishCallInfo(CallInfoMessage* msg, ContactInfo* contact, bool store, ISIPoraUserAgent* to) {
  if (!msg || !contact) return;
  // The subscription answer passes false, since its contact was taken from the call itself.
  // Storing comes before the sender is fetched, so a call gets its contact even while there is no
  // client.
  if (store) {
    if (EphoneButton* button = m_phone.getButton(msg->ButtonID)) {
      if (CCallInfo* call = button->getDn()->getCall(msg->call_id)) call->setContactInfo(contact);
    }
  }
  ISIPora* sender = m_SIPoraClient ? dynamic_cast<ISIPora*>(m_SIPoraClient) : nullptr;
  if (!sender) return;
  const PayloadBuilder payload = LookupPayload(*msg, *contact);
  ZvLoggerUtil::Debug("SIP Message for Callinfo.Lookup Event: \n%s", MaskedPayload(payload.text().c_str()).c_str());
  ZvLoggerUtil::Info("[+] Send Callinfo.Lookup Message to Call Controller");
  int cseq = 0;
  payload.SendTo(sender, hub_names::kCallController, &cseq);
  ZvLoggerUtil::Info("[-] Send Callinfo.Lookup Message to Call Controller");
  ZvLoggerUtil::Info("[+] Notify Callinfo.Lookup Event");
  if (!to) {
    payload.Publish(sender, kLookupEvent, &cseq);
  } else if (ISIPoraEvent* event = CreateSIPoraEvent(kLookupEvent)) {
    // Payload and event are both released here after the notice; the event is released as well
    // when no payload could be made.
    if (ISIPoraPayload* data = payload.CreatePayload()) {
      sender->SendSIPoraNotify(to, event, data, &cseq, nullptr);
      data->Release();
    }
    event->Release();
  }
  ZvLoggerUtil::Info("[-] Notify Callinfo.Lookup Event");
}

// The payload carries no lines: subscribers learn that the dial plan changed, not what changed.
void CMyTrayDlg::PublishDialPlanRefresh() {
  ZvLoggerUtil::Trace("[CMyTrayDlg::PublishDialPlanRefresh]");
  if (ISIPora* sender = m_SIPoraClient ? dynamic_cast<ISIPora*>(m_SIPoraClient) : nullptr) {
    PayloadBuilder payload("Sync.DialPlan", kSyncBufferSize);
    int cseq = 0;
    payload.Publish(sender, kSyncEvent, &cseq);
  }
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::PublishDialPlanRefresh]");
}

// SIPORA_NOT_FOUND means no sender or a null argument, SIPORA_INTERNAL_SERVER_ERROR that the event
// or the payload could not be made; otherwise the status is that of the send itself.
EnumSIPoraStatus CMyTrayDlg::NotifyMessage(const char* event, const char* text) {
  ISIPora* sender = m_SIPoraClient ? dynamic_cast<ISIPora*>(m_SIPoraClient) : nullptr;
  if (!sender || !event || !text) return SIPORA_NOT_FOUND;
  ISIPoraEvent* notice = CreateSIPoraEvent(event);
  ISIPoraPayload* payload = CreateSIPoraPayload(PayloadBuilder::kPayloadCapacity);
  EnumSIPoraStatus status = SIPORA_INTERNAL_SERVER_ERROR;
  if (notice && payload) {
    // The length counts the closing NUL: "Out" goes as 4 bytes.
    payload->SetData(text, static_cast<int>(std::strlen(text)) + 1);
    int cseq = 0;
    status = sender->SendSIPoraNotify(nullptr, notice, payload, &cseq, nullptr);
  }
  // Tested one by one, because one object may exist when the other could not be made.
  if (notice) notice->Release();
  if (payload) payload->Release();
  return status;
}

bool CMyTrayDlg::PublishMapiAdvise(const char*, const char*, const char*, const char*, const char*, const char*) {
  return false;
}

void CMyTrayDlg::UpdateStatus(const std::string& status) {
  ZvLoggerUtil::Trace("[CMyTrayDlg::UpdateStatus]: %s", status.c_str());
  m_handlersReached.push_back("UpdateStatus " + status);
}

// The record id stands in the statement as a number: an id that is not all digits sends nothing.
void CMyTrayDlg::QueryStatus() {
  RecordReached("QueryStatus");
  // Both flags are set before anything is sent, and the early returns below leave them that way.
  m_statusReceived = false;
  m_statusQueryPending = true;
  ISIPora* sender = m_SIPoraClient ? dynamic_cast<ISIPora*>(m_SIPoraClient) : nullptr;
  if (!sender) return;
  if (!AllDigits(m_contactPKID)) {
    ZvLoggerUtil::Warn("[CMyTrayDlg::QueryStatus]: the user's record has no record id; no status query sent");
    return;
  }
  // This request goes to the database server, not to the call controller. The statement asks for
  // the record's id a second time as PKID, the name the lookup payload uses for it too.
  PayloadBuilder request("DirQuery", kStatusBufferSize);
  request.Add("Id", std::string(hub_names::kTrayClient) + ".GETCONTACT")
      .Add("DirType", "Corporate")
      .Add("Query", QueryText("SELECT *, [Directory].[ID] AS [PKID] FROM [Directory] WHERE [ID]=")
                        .Statement(m_contactPKID))
      .Add("Fields", ContactFieldList())
      .Add("FieldCountSeparator", "#")
      .Add("PageSize", 5);
  int cseq = 0;
  if (request.SendTo(sender, hub_names::kDatabaseServer, &cseq) == SIPORA_OK) {
    ZvLoggerUtil::Debug("[CMyTrayDlg::QueryStatus]: \n%s", MaskedPayload(request.text().c_str()).c_str());
  }
}

// ---- subscriptions and requests of other programs ---------------------------------------------------------------

void CMyTrayDlg::ProcessCallInfoLoginSubscriptionRequest() { PublishLoginStatus(m_loggedIn ? "In" : "Out"); }

// Repeats the lookup publication for each call that has a known contact. The null receiver means
// Publish is used, so earlier subscribers hear of these calls again, and the call controller gets
// each one as well.
void CMyTrayDlg::ProcessCallInfoLookupSubscriptionRequest() {
  for (int id = 0; id < m_phone.getTotalButtons(); ++id) {
    EphoneButton* button = m_phone.getButton(id);
    if (!button) continue;
    std::vector<CCallInfo*> calls;
    button->getDn()->getAllCalls(calls);
    for (CCallInfo* call : calls) {
      ContactInfo* contact = call->getContactInfo();
      if (!contact || EqualsNoCase(contact->m_dataSource, kUnknownSource)) continue;
      // The notice lives until the end of this pass; PublishCallInfo gets a plain pointer and
      // returns at once if it is null.
      std::unique_ptr<CallInfoMessage> notice = createCallInfoMessage(call);
      PublishCallInfo(notice.get(), contact, false, nullptr);
    }
  }
}

void CMyTrayDlg::ProcessDialPlanRefresh() { PublishDialPlanRefresh(); }

// When a query is sent, QueryLine first waits 1500 ms, so the closing trace comes at least that
// much later.
void CMyTrayDlg::ProcessLineQueryRequest() {
  ZvLoggerUtil::Trace("[+] CMyTrayDlg::ProcessLineQueryRequest");
  QueryLine();
  ZvLoggerUtil::Trace("[-] CMyTrayDlg::ProcessLineQueryRequest");
}

void CMyTrayDlg::ProcessLineDialRequest(std::unique_ptr<LineDialMessage> msg) {
  ZvLoggerUtil::Trace("[+][CMyTrayDlg::ProcessLineDialRequest]");
  if (msg && !msg->Number.empty()) {
    // The pointer leads into msg, which lives until this method returns; DialPlanTransform makes
    // its own copy before dialling.
    DialPlanTransform(msg->Number.c_str());
  } else {
    ZvLoggerUtil::Error(
        "[CMyTrayDlg::ProcessLineDialRequest]: *** Cannot perform LineDial request since the input number is empty");
  }
  ZvLoggerUtil::Trace("[-][CMyTrayDlg::ProcessLineDialRequest]");
}

void CMyTrayDlg::ProcessUpdateDBRequest() {
  // Without a loaded account the user gets a message and no update is started.
  if (!m_accountLoaded) {
    MessageBox(GetHandle(), Text(kIdsLoginFirst, u"Please login fisrt before updating contact infomation"),
               Text(kIdsCaption, u"Parleon Ofice"), kMbOk);
    return;
  }
  UpdateXml(true);
}
