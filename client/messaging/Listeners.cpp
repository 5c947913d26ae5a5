/*
 * Turns the callbacks of a hub client into messages posted to the window that the client serves.
 * The network listener finds its window by the client's name and reports log-in, loss of
 * connection and errors. The data listener sorts payloads by kind or event name, loads a message
 * object from the text and hands it over with the post; responses are matched to requests by CSeq.
 * An owner pointer may be null, and a post meant for it is then dropped. When the hub or the line
 * is lost, the tray window's flags are set before the message goes out.
 */
#include "client/messaging/Listeners.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "client/messaging/CallInfo.h"
#include "client/messaging/DirectoryResults.h"
#include "client/messaging/EventMessages.h"
#include "client/messaging/LineMessages.h"
#include "client/messaging/PayloadText.h"
#include "client/messaging/WindowMessages.h"
#include "client/support/ZvLoggerUtil.h"
#include "platform/loop/window.h"

namespace {

using platform::WindowHandle;

constexpr int kDebug = 4;  // log levels of the payload dumps
constexpr int kTrace = 5;

// A null agent and a null name both become an empty string, so callers can compare and print the
// result without a test of their own.
const char* NameOf(ISIPoraUserAgent* agent) {
  const char* name = agent ? agent->GetName() : nullptr;
  return name ? name : "";
}

bool Contains(std::string_view text, const char* part) { return text.find(part) != std::string_view::npos; }

// Posts only to a window that still exists; an object not posted is freed here.
template <typename T>
bool Post(WindowHandle window, uint32_t message, std::unique_ptr<T> object) {
  if (window == 0 || !platform::IsWindow(window)) return false;
  return platform::PostOwnedMessage(window, message, std::move(object));
}
// For messages that carry numbers and no object. It returns false for a window that is gone, just
// as the overload above does.
bool Post(WindowHandle window, uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) {
  if (window == 0 || !platform::IsWindow(window)) return false;
  return platform::PostWindowMessage(window, message, wparam, lparam);
}

// A missing owner gives the same 0 as an owner without a window, and both Post overloads turn 0
// away. Callers can therefore post to an owner they do not have.
WindowHandle WindowOf(const ListenerOwner* owner) { return owner ? owner->ListenerWindow() : 0; }

// A loaded message object posted with its log line.
template <typename T>
void PostLoaded(WindowHandle window, uint32_t message, const char* messageName, std::unique_ptr<T> object) {
  // Written before the post is tried, so the line in the log does not prove that the window took
  // the message.
  ZvLoggerUtil::Debug("[MyDataListener::OnMessage]: Post %s message", messageName);
  Post(window, message, std::move(object));
}

// From a text, or from the text the listener has loaded once for all the objects it posts.
template <typename T, typename Text>
std::unique_ptr<T> Loaded(const Text& text) {
  auto object = std::make_unique<T>();
  object->loadData(text);
  return object;
}

// The OnError statuses with their names and messages.
struct ErrorPost {
  const char* name;
  uint32_t message;
};
const ErrorPost* ErrorPostOf(int status) {
  static const ErrorPost posts[] = {
      {"SIPORA_AUTHENTICATION_FAILED", WM_SIPORA_AUTHENTICATION_FAILED},
      {"SIPORA_NOT_FOUND", WM_SIPORA_NOT_FOUND},
      {"SIPORA_CONFLICT", WM_SIPORA_CONFLICT},
      {"SIPORA_TIMEOUT", WM_SIPORA_INTERNAL_SERVER_ERROR},
      {"SIPORA_PROTOCOL_ERROR", WM_SIPORA_NETWORK_ERROR},
      {"SIPORA_NETWORK_ERROR", WM_SIPORA_NETWORK_ERROR},
      {"SIPORA_INVALID_ARGUMENT", WM_SIPORA_INVALID_ARGUMENT},
      {"SIPORA_INTERNAL_SERVER_ERROR", WM_SIPORA_INTERNAL_SERVER_ERROR},
  };
  // The rows stand in the order of the status numbers, starting at 1: status 4 takes posts[3], the
  // time-out, which shares its message with the internal server error. A status outside 1 to 8
  // gives null, and OnError then keeps its general message. A new row needs the right place in the
  // table and a new upper bound here.
  return status >= 1 && status <= 8 ? &posts[status - 1] : nullptr;
}

// The message of a call notice by state and kind; 0 for none.
uint32_t CallMessageOf(int state, MessageType kind) {
  // The kind counts as much as the state. Offering gives a message only as CallInfo and idle only
  // as CallState, while connected gives one under both, so a connected call reported in both kinds
  // is posted twice. A kind that is neither gives 0 for each state.
  bool callInfo = kind == CALL_INFO, callState = kind == CALL_STATE;
  switch (state) {
    case CALL_STATE_IDLE:
    case CALL_STATE_DISCONNECTED: return callState ? WM_LINE_IDLE : 0;
    case CALL_STATE_OFFERING: return callInfo ? WM_LINE_OFFERING : 0;
    case CALL_STATE_RINGBACK:
    case CALL_STATE_PROCEEDING: return callInfo ? WM_LINE_RINGBACK : 0;
    case CALL_STATE_DIALTONE: return callState ? WM_LINE_DIALTONE : 0;
    case CALL_STATE_CONNECTED: return callInfo || callState ? WM_LINE_CONNECTED : 0;
    case CALL_STATE_ONHOLD: return callInfo || callState ? WM_LINE_ONHOLD : 0;
    case CALL_STATE_BUSY: return callInfo || callState ? WM_LINE_BUSY : 0;
    case CALL_STATE_ONHOLDPENDTRANSFER: return callState ? WM_LINE_ONHOLD_PEND_TRANSFER : 0;
    case CALL_STATE_ONHOLDPENDCONF: return callState ? WM_LINE_ONHOLD_PEND_CONF : 0;
    case CALL_STATE_CONFERENCED: return callState ? WM_LINE_CONFERENCED : 0;
    default: return 0;
  }
}

// The refusals that reach the tray window, with their log texts.
const char* RefusalText(int status) {
  // OnResponse uses these texts as format strings with the sender as the one argument, so each
  // must hold exactly one %s. Status 408 is absent because OnResponse treats it apart, after this
  // lookup has returned null.
  switch (status) {
    case 401: return "[MyDataListener::OnResponse]: ***ERROR: Subscription to %s is unauthorized***";
    case 403: return "[MyDataListener::OnResponse]: ***ERROR: Subscription to %s is forbidden***";
    case 404: return "[MyDataListener::OnResponse]: ***ERROR: Subscription to %s is not found***";
    case 406: return "[MyDataListener::OnResponse]: ***ERROR: Subscription to %s is not acceptable***";
    case 409: return "[MyDataListener::OnResponse]: ***ERROR: Subscription to %s is conflict***";
    default: return nullptr;
  }
}

// An IM window's client: "zvPopup_IM" and its number, after the host part and a "." when there is one.
bool IsImClient(const char* name) {
  // found[-1] is read only when the match is not at the start, so the test never reaches in front
  // of the name. A host part must end in "." directly before the prefix; any other character there
  // fails the test.
  const char* found = std::strstr(name, hub_names::kImClientPrefix);
  return found && (found == name || found[-1] == '.');
}

// The add-in's name alone, or followed by its instance's number as each instance logs in: the decimal text of a
// 32-bit value, as "%d" writes it.
bool IsInstanceOf(const char* name, const char* addIn) {
  const size_t length = std::strlen(addIn);
  if (std::strncmp(name, addIn, length) != 0) return false;
  const char* number = name + length;
  if (*number == '\0') return true;
  char* end = nullptr;
  // strtoll by itself skips blanks, takes a plus sign and leading zeros, and clamps on overflow.
  // Writing the value back and comparing rules these out: "007" gives 7, and "7" is not "007".
  // "-5" passes, "12x" fails at *end, and "2147483648" fails the INT32_MAX test.
  const long long value = std::strtoll(number, &end, 10);
  return *end == '\0' && value >= INT32_MIN && value <= INT32_MAX && std::to_string(value) == number;
}

bool IsAddIn(const char* name) {
  return IsInstanceOf(name, hub_names::kBrowserToolbar) || IsInstanceOf(name, hub_names::kMailToolbar);
}

}  // namespace

const char* ListenerOwners::ClientName() const { return NameOf(client_); }

// The connection is closed and the client released before the listeners are deleted, since a
// client that is still connected could call them. The pointers are references, so the caller's own
// copies become null and a second call does nothing.
void ReleaseListenedClient(ISIPoraClient*& client, MyNetworkListener*& network, MyDataListener*& data) {
  if (client) {
    client->CloseConnection();
    client->Release();
  }
  delete data;
  delete network;
  client = nullptr;
  data = nullptr;
  network = nullptr;
}

// ---- network listener ---------------------------------------------------------------------------------------------

MyNetworkListener::Branch MyNetworkListener::Which() const {
  // A branch needs both the client's name and the matching owner; a known name without its owner
  // gives kNone, so the callbacks may use the owner of their branch without a null test. The tray
  // and combo names must match as a whole, while an IM client's name need only contain the prefix,
  // because the window's number follows it.
  const char* name = ClientName();
  if (std::strcmp(name, hub_names::kTrayClient) == 0) return tray_ ? Branch::kTray : Branch::kNone;
  if (std::strcmp(name, hub_names::kComboClient) == 0) return combo_ ? Branch::kCombo : Branch::kNone;
  if (std::strstr(name, hub_names::kImClientPrefix)) return im_ ? Branch::kIm : Branch::kNone;
  return Branch::kNone;
}

void MyNetworkListener::OnConnected() {
  ZvTraceScope scope("[MyNetworkListener::OnConnected]");
  switch (Which()) {
    case Branch::kTray:
      ZvLoggerUtil::Info("[MyNetworkListener::OnConnected]: *** %s SUCCESSFULLY CONNECTED TO SIP SERVER ***",
                         ClientName());
      // Set before the post, so the window's handler already finds the hub connected.
      tray_->SetHubConnected();
      Post(WindowOf(tray_), WM_SIP_CONNECTED);
      break;
    case Branch::kCombo:
      ZvLoggerUtil::Info("[MyNetworkListener::OnConnected]: *** %s SUCCESSFULLY CONNECTED TO SIP SERVER ***",
                         ClientName());
      // The combo gets no window message for this. Its held requests go out from here, on the read
      // thread, through the client that has just been admitted.
      combo_->SendHeldRequests(client_);
      break;
    case Branch::kIm:
      // The owner interface of an IM window has no connection flag to set, so the posted message
      // is all that the window learns.
      Post(WindowOf(im_), WM_IM_ENABLE);
      ZvLoggerUtil::Info("[MyNetworkListener::OnConnected]: *** %s%d SUCCESSFULLY CONNECTED TO SIP SERVER ***",
                         hub_names::kImClientPrefix, im_->ListenerInstance());
      break;
    case Branch::kNone: break;
  }
}

void MyNetworkListener::OnDisconnected() {
  ZvTraceScope scope("[MyNetworkListener::OnDisconnected]");
  switch (Which()) {
    case Branch::kTray:
      ZvLoggerUtil::Info("[MyNetworkListener::OnDisconnected]: *** %s IS DISCONNECTED FROM LOCAL SIP SERVER ***",
                         ClientName());
      // True announces that a reconnect is to come, whereas OnError passes false. The flag is
      // again set ahead of the post.
      tray_->SetHubDisconnected(true);
      Post(WindowOf(tray_), WM_SIP_DISCONNECTED);
      break;
    case Branch::kCombo:
      ZvLoggerUtil::Info("[MyNetworkListener::OnDisconnected]: *** %s IS DISCONNECTED FROM LOCAL SIP SERVER ***",
                         ClientName());
      combo_->DropHeldRequests();
      break;
    case Branch::kIm:
      Post(WindowOf(im_), WM_IM_DISABLE);
      ZvLoggerUtil::Info("[MyNetworkListener::OnDisconnected]: *** %s%d DISCONNECTED FROM SIP SERVER ***",
                         hub_names::kImClientPrefix, im_->ListenerInstance());
      break;
    case Branch::kNone: break;
  }
}

// Acts for the combo and the tray window; for an IM client it ends without a message.
void MyNetworkListener::OnError(EnumSIPoraStatus status, ISIPoraPayload*) {
  ZvTraceScope scope("[MyNetworkListener::OnError]", "");
  // A log-in that ends before its admission: what the combo held for the admission cannot go.
  if (Which() == Branch::kCombo) combo_->DropHeldRequests();
  if (Which() != Branch::kTray) return;
  ZvLoggerUtil::Error("[MyNetworkListener::OnError]: *** CAN'T REGISTER %s WITH SIP SERVER ***", ClientName());
  ZvLoggerUtil::Error("[MyNetworkListener::OnError]: *** ERROR CODE = %d", static_cast<int>(status));
  // Stays in force for a status that the table does not hold, such as 0 or 9. A listed status
  // replaces it, so one message goes out in either case.
  uint32_t message = WM_SIP_ERROR;
  if (const ErrorPost* post = ErrorPostOf(status)) {
    ZvLoggerUtil::Error("[MyNetworkListener::OnError]: *** ERROR DESC = %s", post->name);
    message = post->message;
  }
  // No reconnect is pending after a failed registration, and the window must be able to see that
  // when it handles the message.
  tray_->SetHubDisconnected(false);
  Post(WindowOf(tray_), message);
}

// ---- data listener ------------------------------------------------------------------------------------------------

bool MyDataListener::FromExpected(const char* what, const char* sender, const char* expected) const {
  // The whole name is compared, with case, so a longer name that merely contains the expected one
  // does not match. On false the caller drops the payload, and the warning names what was dropped.
  if (std::strcmp(sender, expected) == 0) return true;
  ZvLoggerUtil::Warn("[MyDataListener]: *** %s from '%s' dropped: only %s sends it", what, sender, expected);
  return false;
}

bool MyDataListener::FromDesktopClient(const char* what, const char* sender) const {
  // The add-ins pass with or without an instance number and IM windows with their own number, but
  // the combo's client must match by its whole name.
  if (IsAddIn(sender) || std::strcmp(sender, hub_names::kComboClient) == 0 || IsImClient(sender)) {
    return true;
  }
  ZvLoggerUtil::Warn("[MyDataListener]: *** %s from '%s' dropped: not a client of the desktop", what, sender);
  return false;
}

void MyDataListener::OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int cseq) {
  ZvTraceScope scope("[MyDataListener::OnMessage]");
  // Loading can throw, for one when memory runs out, and this catch keeps that from reaching the
  // hub client that made the call. The handlers' inner catches log which kind of message failed;
  // the line-dial request has none and relies on this one.
  try {
    const char* text = payload ? payload->GetData() : nullptr;
    if (!text || !from) return;
    const char* sender = NameOf(from);
    // The level is tested first so that the masked text is not built for a line nobody writes.
    // Payloads can hold keys such as SenderPassword and Credentials, so the log gets the text only
    // through MaskedPayload.
    if (ZvLoggerUtil::Enabled(kDebug)) {
      ZvLoggerUtil::Debug("[MyDataListener::OnMessage]: Received message from %s with payload:\n%s", sender,
                          MaskedPayload(text).c_str());
    }
    MessageType kind = Message::getMessageType(text);
    switch (kind) {
      case DIR_QUERY_RESULT:
        if (FromExpected("DirQueryResult", sender, hub_names::kDatabaseServer)) OnDirQueryResult(text);
        break;
      case LINE_QUERY_RESULT:
        if (FromExpected("LineQueryResult", sender, hub_names::kCallController)) OnLineQueryResult(text);
        break;
      case SMS_START_SESSION:
      case IM_START_SESSION:
      case IM_MESSAGE:
      case SHOW_OPTIONS:
      case LINE_DIAL:
        if (FromDesktopClient(Message::getMessageTypeString(text).c_str(), sender)) OnRequest(kind, from, text, cseq);
        break;
      case IM_MESSAGE_STATUS: OnRequest(kind, from, text, cseq); break;
      default: break;  // other kinds, and a ViewClass that names none
    }
  } catch (...) {
    ZvLoggerUtil::Fatal("[MyDataListener::OnMessage]: *** FATAL ERRORS");
  }
}

// The Id that comes back with an answer tells which query it belongs to, and so which object is
// built and which window gets it. The text is parsed once, and the parser is handed to each object
// that loads from it. An answer with no Id or an empty one is dropped.
void MyDataListener::OnDirQueryResult(const char* text) {
  CSIPParser parsed;
  parsed.Load(text);
  std::string_view value;
  if (!parsed.ValueNoCase("Id", value) || value.empty()) return;
  const std::string id(value);
  const WindowHandle tray = WindowOf(tray_), combo = WindowOf(combo_);
  // Returns at once, so the tests below do not see this Id. A fault while loading is left to the
  // catch in OnMessage, as no step surrounds it.
  if (id == "XkuSpeedDial") {
    PostLoaded(tray, WM_SPEED_DIAL_DIR_QUERY_RESULT, "WM_SPEED_DIAL_DIR_QUERY_RESULT",
               Loaded<SpeedDialQueryResultMessage>(parsed));
    return;
  }
  // Each test that matches posts an object of its own; a fault in one step ends only that step.
  auto step = [&](bool matches, const char* fatalText, auto post) {
    if (!matches) return;
    try {
      post();
    } catch (...) {
      if (fatalText) ZvLoggerUtil::Fatal("%s", fatalText);
    }
  };
  // Three of the tests look for this name followed by a suffix, such as ".LOGIN", anywhere in the
  // Id, so the Id may carry more text on either side. "XkuRules", in contrast, must be the whole
  // Id.
  const std::string own = hub_names::kTrayClient;
  step(Contains(id, "corpballoonlineid"), nullptr, [&] {
    PostLoaded(tray, WM_CORPORATE_DIR_QUERY_RESULT, "WM_CORPORATE_DIR_QUERY_RESULT",
               Loaded<DirQueryResultMessage>(parsed));
  });
  step(Contains(id, "perballoonlineid"), nullptr, [&] {
    PostLoaded(tray, WM_PERSONAL_DIR_QUERY_RESULT, "WM_PERSONAL_DIR_QUERY_RESULT",
               Loaded<DirQueryResultMessage>(parsed));
  });
  step(id == "XkuRules", nullptr, [&] {
    PostLoaded(tray, WM_RULE_DIR_QUERY_RESULT, "WM_RULE_DIR_QUERY_RESULT", Loaded<RuleQueryResultMessage>(parsed));
  });
  step(Contains(id, "XkuCombo"), "[MyDataListener::OnMessage]: *** FATAL ERROR when loading ComboQueryResult from SIPora",
       [&] {
         PostLoaded(combo, WM_COMBO_DIR_QUERY_RESULT, "WM_COMBO_DIR_QUERY_RESULT",
                    Loaded<ComboQueryResultMessage>(parsed));
       });
  step(Contains(id, (own + ".LOGIN").c_str()), nullptr, [&] {
    PostLoaded(tray, WM_LOGIN_QUERY_RESULT, "WM_LOGIN_QUERY_RESULT", Loaded<LoginQueryResultMessage>(parsed));
  });
  // Shares its object type with the combo's results but goes to the tray window under another
  // message, so a change to ComboQueryResultMessage affects both receivers.
  step(Contains(id, (own + ".GETCONTACT").c_str()), nullptr, [&] {
    PostLoaded(tray, WM_GETCONTACT_QUERY_RESULT, "WM_GETCONTACT_QUERY_RESULT", Loaded<ComboQueryResultMessage>(parsed));
  });
  step(Contains(id, (own + ".GROUPLIST").c_str()), nullptr, [&] {
    PostLoaded(tray, WM_GROUPLIST_QUERY_RESULT, "WM_GROUPLIST_QUERY_RESULT", Loaded<GroupListResultMessage>(parsed));
  });
}

void MyDataListener::OnLineQueryResult(const char* text) {
  // The answer stands for the line query this window sent: its own CSeq, never the call controller's.
  if (tray_) {
    // This happens before the Id is tested, so a line answer with another Id also settles the
    // pending query. The hub's own 200 posts WM_RESPONSE_OK as well, so the window may get that
    // message twice for one CSeq.
    int pending = tray_->LineQueryCSeq();
    if (pending != TrayListenerOwner::kNoCSeq) Post(WindowOf(tray_), WM_RESPONSE_OK, static_cast<uintptr_t>(pending));
  }
  // GetValue is passed no length, so the array has the full kValueBufferSize.
  char id[kValueBufferSize];
  if (!tray_ || !CSIPParser::GetValue(text, "Id", id) || std::strcmp(id, "XkuLineQuery") != 0) return;
  auto result = Loaded<LineQueryResultV2>(text);
  ZvLoggerUtil::Trace("[MyDataListener::OnMessage]: *** LineQueryResultV2 message loaded successfully");
  // The version is QueryType plus 1: an answer without a QueryType has version 0 and one with
  // QueryType 0 has version 1. Both messages carry the same LineQueryResultV2 type, whatever their
  // names suggest. With any other version the object is freed on return and nothing is posted.
  if (result->version == 0) {
    PostLoaded(WindowOf(tray_), WM_LINE_QUERY_RESULT_V1, "WM_LINE_QUERY_RESULT_V1", std::move(result));
  } else if (result->version == 1) {
    PostLoaded(WindowOf(tray_), WM_LINE_QUERY_RESULT_V2, "WM_LINE_QUERY_RESULT_V2", std::move(result));
  }
}

void MyDataListener::OnRequest(int kind, ISIPoraUserAgent* from, const char* text, int cseq) {
  const WindowHandle tray = WindowOf(tray_);
  const char* sender = NameOf(from);
  // Fills the listener's fields of an IM object: the CSeq and the sender agent.
  auto stamped = [&](auto object) {
    // The pointer is taken by value and returned, so ownership passes through here. The name is
    // copied into a string of the object's own, since the object is handled after this callback
    // has ended.
    object->cseq = cseq;
    object->extra = sender;
    return object;
  };
  switch (kind) {
    case SMS_START_SESSION:
      try {
        ZvLoggerUtil::Info("SMSStartSession");
        PostLoaded(tray, WM_CALLINFO_SHOWSMS, "WM_CALLINFO_SHOWSMS", Loaded<SMSMessage>(text));
      } catch (...) {
        ZvLoggerUtil::Fatal("[MyDataListener::OnMessage]: *** FATAL ERROR when processing SMSStartSession");
      }
      break;
    case IM_START_SESSION:
      try {
        ZvLoggerUtil::Info("IMStartSession");
        auto message = std::make_unique<CIMMessage>();
        if (ZvLoggerUtil::Enabled(kTrace)) {
          ZvLoggerUtil::Trace("[MyDataListener::OnMessage]: *** IMMessage\n%s", MaskedPayload(text).c_str());
        }
        message->loadData(text);
        message = stamped(std::move(message));
        // Replaces the SenderAddress of the payload with the name the hub gives for the sender. It
        // has to come after loadData, which fills the same field from the text.
        message->SenderAddress = sender;
        Post(tray, WM_CALLINFO_SHOWIM, std::move(message));
      } catch (...) {
        ZvLoggerUtil::Fatal("[MyDataListener::OnMessage]: *** FATAL ERROR when processing IMStartSession");
      }
      break;
    case IM_MESSAGE:
      try {
        ZvLoggerUtil::Info("IMMessage");
        auto message = stamped(Loaded<CIMMessage>(text));
        // A listener that serves an IM window delivers the message as content for that window.
        // Without one, the same object goes to the tray window under the message that a session
        // start uses too.
        if (im_) {
          Post(WindowOf(im_), WM_IM_MESSAGE_CONTENT, std::move(message));
        } else {
          Post(tray, WM_CALLINFO_SHOWIM, std::move(message));
        }
      } catch (...) {
        ZvLoggerUtil::Fatal("[MyDataListener::OnMessage]: *** FATAL ERROR when processing IMMessage");
      }
      break;
    case IM_MESSAGE_STATUS:
      try {
        ZvLoggerUtil::Info("IMMessageStatus");
        // Meant for an IM window alone: when im_ is null the window is 0, and Post frees the
        // object without sending it.
        Post(WindowOf(im_), WM_IM_MESSAGE_STATUS, stamped(Loaded<CIMMessageStatus>(text)));
      } catch (...) {
        ZvLoggerUtil::Fatal("[MyDataListener::OnMessage]: *** FATAL ERROR when processing IMMessageStatus");
      }
      break;
    case SHOW_OPTIONS:
      try {
        ZvLoggerUtil::Info("Show Options");
        PostLoaded(tray, WM_CALLINFO_SHOWOPTIONS, "WM_CALLINFO_SHOWOPTIONS", Loaded<ShowOptionsMessage>(text));
      } catch (...) {
        ZvLoggerUtil::Fatal("[MyDataListener::OnMessage]: *** FATAL ERROR when processing ShowOption");
      }
      break;
    case LINE_DIAL: {
      auto request = std::make_unique<LineDialMessage>(text);
      // The number is logged before the post because request is empty once it has been moved.
      ZvLoggerUtil::Debug("[MyDataListener::OnMessage]: LineDial request: %s", request->Number.c_str());
      PostLoaded(tray, WM_LINEDIAL_REQUEST, "WM_LINEDIAL_REQUEST", std::move(request));
      break;
    }
    default: break;
  }
}

void MyDataListener::OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int) {
  ZvTraceScope scope("[MyDataListener::OnNotification]");
  const char* text = payload ? payload->GetData() : nullptr;
  if (!text) {
    ZvLoggerUtil::Debug("[MyDataListener::OnNotification]: *** NO DATA");
    return;
  }
  // A missing event or event name becomes an empty string, which matches none of the branches, so
  // the notice is logged and then ignored.
  const std::string eventName = event && event->GetName() ? event->GetName() : "";
  const char* sender = NameOf(from);
  if (ZvLoggerUtil::Enabled(kDebug)) {
    ZvLoggerUtil::Debug("[MyDataListener::OnNotification]: Received notification of %s from %s with payload: \n%s",
                        eventName.c_str(), sender, MaskedPayload(text).c_str());
  }
  // The event name chooses the handler and also the one sender from which that kind of notice is
  // taken. The first match decides.
  if (Contains(eventName, "Call.Phone.")) {
    if (FromExpected("Call.Phone. notice", sender, hub_names::kCallController)) OnPhoneEvent(text);
  } else if (Contains(eventName, "Availability.")) {
    if (FromExpected("Availability notice", sender, hub_names::kAvailabilityTracker)) OnAvailability(text);
  } else if (Contains(eventName, "Subscription.State")) {
    ISIPoraUserAgent* hub = client_ ? client_->GetServerUserAgent() : nullptr;
    if (FromExpected("Subscription.State notice", sender, NameOf(hub))) OnSubscriptionState(text);
  }
}

// Finds button, phone and line notices by searching the raw text for their "ViewClass=" pairs,
// with case and without blanks around the sign. A text that matches none of them is read as a call
// notice.
void MyDataListener::OnPhoneEvent(const char* text) {
  const std::string_view payload = text;
  const WindowHandle tray = WindowOf(tray_);
  // The flags change before the message is posted, so the window's handler does not still find the
  // line ready or its query pending.
  auto lineDown = [&] {
    if (tray_) tray_->SetLineLost();
    Post(tray, WM_CALLCONTROLLER_DISCONNECTED);
  };
  if (Contains(payload, "ViewClass=ButtonInfo")) {
    auto button = std::make_unique<ButtonInfoMessage>(text);
    ZvLoggerUtil::Debug("[MyDataListener::OnNotification]: Post WM_CALLCONTROLLER_BUTTONINFO");
    Post(tray, WM_CALLCONTROLLER_BUTTONINFO, std::move(button));
  } else if (Contains(payload, "ViewClass=PhoneStatus")) {
    // A phone status without this pair counts as disconnected. That case posts its own message and
    // leaves the line flags alone, unlike the lost line below.
    if (Contains(payload, "Status=Connected")) {
      Post(tray, WM_CALLCONTROLLER_CONNECTED);
      ZvLoggerUtil::Debug("[MyDataListener::OnNotification]: Phone CONNECTED: Post WM_CALLCONTROLLER_CONNECTED");
    } else {
      Post(tray, WM_CALLCONTROLLER_LINE_DISCONNECTED);
      ZvLoggerUtil::Debug(
          "[MyDataListener::OnNotification]: Phone DISCONNECTED: Post WM_CALLCONTROLLER_LINE_DISCONNECTED");
    }
  } else if (Contains(payload, "ViewClass=LineNotification")) {
    // Closing and out of service both count as a lost line, creation and reinitialisation as a
    // connected one. Other line messages are ignored.
    if (Contains(payload, "Message=LINE_CLOSE")) {
      ZvLoggerUtil::Debug("[MyDataListener::OnNotification]: LINE_CLOSE: Post WM_CALLCONTROLLER_DISCONNECTED");
      lineDown();
    } else if (Contains(payload, "Message=LINE_CREATE")) {
      ZvLoggerUtil::Debug("[MyDataListener::OnNotification]: Post WM_CALLCONTROLLER_CONNECTED");
      Post(tray, WM_CALLCONTROLLER_CONNECTED);
    } else if (Contains(payload, "Message=LINEDEVSTATE_OUTOFSERVICE")) {
      ZvLoggerUtil::Debug(
          "[MyDataListener::OnNotification]: LINEDEVSTATE_OUTOFSERVICE: Post WM_CALLCONTROLLER_DISCONNECTED");
      lineDown();
    } else if (Contains(payload, "Message=LINEDEVSTATE_REINIT")) {
      Post(tray, WM_CALLCONTROLLER_CONNECTED);
    }
  } else {
    auto call = std::make_unique<CallInfoMessage>();
    // The kind is needed beside the state. Offering as CallInfo posts WM_LINE_OFFERING, but the
    // same state as CallState gives 0, and the record is then freed without a post. A text that is
    // no call notice at all ends the same way.
    MessageType kind = Message::getMessageType(text);
    call->loadData(text);
    ZvLoggerUtil::Info("[MyDataListener::OnNotification]: DONE parsing payload");
    if (uint32_t message = CallMessageOf(call->call_state, kind)) Post(tray, message, std::move(call));
  }
}

void MyDataListener::OnAvailability(const char* text) {
  ZvLoggerUtil::Info("[MyDataListener::OnNotification]: Availability Tracker Notification");
  AvailabilityMessage report;
  report.loadData(text);
  if (!tray_) return;
  const WindowHandle tray = WindowOf(tray_);
  // The name is matched without case, and a server other than the four tested here is ignored.
  // Only the call controller touches the owner's flags, because its loss takes the line with it.
  const char* name = report.TrackedName.c_str();
  if (strcasecmp(name, hub_names::kCallController) == 0) {
    if (report.connected) {
      ZvLoggerUtil::Debug("[MyDataListener::OnNotification]: Post WM_CALLCONTROLLER_CONNECTED");
      Post(tray, WM_CALLCONTROLLER_CONNECTED);
    } else {
      // Comes before the post for the same reason as in OnPhoneEvent.
      tray_->SetLineLost();
      ZvLoggerUtil::Debug("[MyDataListener::OnNotification]: Post WM_CALLCONTROLLER_DISCONNECTED");
      Post(tray, WM_CALLCONTROLLER_DISCONNECTED);
    }
  } else if (strcasecmp(name, hub_names::kDatabaseServer) == 0) {
    Post(tray, report.connected ? WM_DATABASESERVER_CONNECTED : WM_DATABASESERVER_DISCONNECTED);
  } else if (strcasecmp(name, "zvPresenceServer") == 0) {
    Post(tray, report.connected ? WM_PRESENCESERVER_CONNECTED : WM_PRESENCESERVER_DISCONNECTED);
  } else if (strcasecmp(name, "zvMobilityServer") == 0) {
    Post(tray, report.connected ? WM_MOBILITYSERVER_CONNECTED : WM_MOBILITYSERVER_DISCONNECTED);
  }
}

void MyDataListener::OnSubscriptionState(const char* text) {
  SubscriptionStateMessage notice;
  notice.loadData(text);
  // Both conditions are needed: eventKind is set only for events with the call prefix, so the end
  // of another subscription posts nothing, and neither does a call subscription that is still
  // alive.
  if (strcasecmp(notice.eventKind.c_str(), "CallEvent") == 0 && notice.terminated) {
    Post(WindowOf(tray_), WM_CALL_SUBSCRIPTION_TERMINATED);
  }
}

bool MyDataListener::OnSubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char*, const char*, int) {
  try {
    const char* eventName = event ? event->GetName() : nullptr;
    const char* sender = from ? from->GetName() : nullptr;
    const char* host = from ? from->GetHost() : nullptr;
    if (!eventName || !sender || !host) return true;
    // The lookup event is recognised in either case, the log-in event only as spelled here. For
    // "callinfo.freetoolbar" login is false and no message follows, yet the refusal test still
    // applies, since it ignores case for both events.
    const bool lookup = strcasecmp(eventName, "CallInfo.Lookup") == 0;
    const bool login = std::strcmp(eventName, "CallInfo.FreeToolbar") == 0;
    // Callers' names and numbers and the log-in state go only to the two add-ins.
    if ((lookup || strcasecmp(eventName, "CallInfo.FreeToolbar") == 0) && !IsAddIn(sender)) {
      ZvLoggerUtil::Warn("[MyDataListener::OnSubscription]: Refused subscription of event '%s' for '%s'(%s)",
                         eventName, sender, host);
      return false;
    }
    ZvLoggerUtil::Debug("[MyDataListener::OnSubscription]: Granted subscription of event '%s' for '%s'(%s)",
                        eventName, sender, host);
    // The answer to the subscriber does not depend on the tray window; only the messages do. An
    // event that is neither of the two is granted and posts nothing.
    if (!tray_) return true;
    if (lookup) {
      Post(WindowOf(tray_), WM_CALLINFO_LOOKUP_SUBSCRIPTION);
    } else if (login) {
      Post(WindowOf(tray_), WM_CALLINFO_LOGIN_SUBSCRIPTION);
    }
  } catch (...) {
    ZvLoggerUtil::Fatal("[MyDataListener::OnSubscription]: *** FATAL ERROR");
  }
  return true;
}

// Agrees to each request and at most logs it; no window is told and no owner flag changes.
bool MyDataListener::OnUnsubscription(ISIPoraUserAgent* from, ISIPoraEvent* event, const char*, const char*, int) {
  ZvTraceScope scope("[MyDataListener::OnUnsubscription]");
  const char* eventName = event ? event->GetName() : nullptr;
  const char* sender = from ? from->GetName() : nullptr;
  if (eventName && sender) {
    ZvLoggerUtil::Info("[MyDataListener::OnUnsubscription]: Subscription of event '%s' for '%s' terminated",
                       eventName, sender);
  }
  return true;
}

// Works through the status in a fixed order: 200, then the listed refusals, then 408, and what
// remains is only logged. The cseq is the link back to the request that the window sent.
void MyDataListener::OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload*,
                                int cseq) {
  ZvTraceScope scope("[MyDataListener::OnResponse]");
  const char* sender = NameOf(from);
  const WindowHandle tray = WindowOf(tray_);
  if (status == 200) {
    ZvLoggerUtil::Error("[MyDataListener::OnResponse]: *** REQUEST SENT (Sender: %s, Target: %s, cSeq: %d)", sender,
                        NameOf(to), cseq);
    // Without a tray window the response is taken as one for an IM window, which gets no CSeq,
    // only word that its message was sent.
    if (!tray_) {
      ZvLoggerUtil::Error("[MyDataListener::OnResponse]: *** Response SIPCODE_OK for IM windows");
      Post(WindowOf(im_), WM_IM_MESSAGE_SENT);
      return;
    }
    Post(tray, WM_RESPONSE_OK, static_cast<uintptr_t>(cseq));
    // The CSeq tells which request was answered, and the first match decides. A slot with no
    // request in flight holds kNoCSeq, -1, which a CSeq of 0 or more cannot equal. A response that
    // fits no slot belongs to the general list of sent requests and is forgotten there.
    if (cseq == tray_->CallEventCSeq()) {
      ZvLoggerUtil::Info("[MyDataListener::OnResponse]: *** Successfully subscribed to %s ***", sender);
      tray_->SetCallEventSubscribed(true);
    } else if (cseq == tray_->CallEventUnsubscribeCSeq()) {
      ZvLoggerUtil::Info("[MyDataListener::OnResponse]: *** Successfully unsubscribe to %s ***", sender);
      tray_->SetCallEventSubscribed(false);
    } else if (cseq == tray_->LineQueryCSeq()) {
      ZvLoggerUtil::Info("[MyDataListener::OnResponse]: *** Successfully send line query to %s ***", sender);
      // The 200 only says that the query was taken. The line data comes later as a LineQueryResult
      // through OnMessage.
      tray_->SetLineQueryPending();
    } else {
      tray_->ForgetSentRequest(cseq);
    }
    return;
  }
  if (const char* refusal = RefusalText(status)) {
    ZvLoggerUtil::Error(refusal, sender);
    // The tray window forgets the refused request too.
    if (tray_) Post(tray, WM_RESPONSE_REFUSED, static_cast<uintptr_t>(cseq), status);
    return;
  }
  if (status == 408) {
    ZvLoggerUtil::Error("[MyDataListener::OnResponse]: *** ERROR CODE: %d, Sender: %s, Target: %s, cSeq: %d", status,
                        sender, NameOf(to), cseq);
    if (tray_) {
      // A line query that timed out posts the retry message and then WM_RESPONSE_ERROR as well,
      // both with the same CSeq. Other requests get only the error, and so does a CSeq that no
      // longer waits, whose type is empty.
      if (EqualsNoCase(tray_->SentRequestType(cseq), "LineQuery")) {
        ZvLoggerUtil::Info("[MyDataListener::OnResponse]: *** Retry request (cseq=%d)", cseq);
        Post(tray, WM_QUERY_REQUEST_RETRY, static_cast<uintptr_t>(cseq));
      }
      ZvLoggerUtil::Info("[MyDataListener::OnResponse]: WM_RESPONSE_ERROR");
      Post(tray, WM_RESPONSE_ERROR, static_cast<uintptr_t>(cseq));
    } else if (im_) {
      ZvLoggerUtil::Error("[MyDataListener::OnResponse]: *** Response for IM windows");
      ZvLoggerUtil::Info("[MyDataListener::OnResponse]: *** Cannot reach target");
      Post(WindowOf(im_), WM_SIPORA_CANNOT_REACH_TARGET);
    }
    return;
  }
  // No window hears of the remaining statuses; the log is the only trace of them.
  ZvLoggerUtil::Error("[MyDataListener::OnResponse]: *** ERROR CODE: %d", status);
}
