/*
 * Turns events of the hub client into calls on the add-in. Connection events map to fixed methods
 * without arguments, while messages and notifications are read as text, sorted by kind, and looked
 * up in routing code and tables that give a method id and, for directory replies, a data source.
 * Responses are first rebuilt as a text of their own. Every path ends in ListenerBase::Call, which
 * checks the attached flag under the lock, fetches a proxy by cookie and invokes the method. Call
 * lets exceptions through, so the callbacks around it catch and log them.
 */
#include "mailaddin/AddinListeners.h"

#include <chrono>

#include "addincommon/AddinLog.h"
#include "addincommon/CallMessages.h"
#include "addincommon/Payload.h"
#include "mailaddin/AddinIds.h"
#include "platform/base/utf.h"

namespace mailaddin {

using platform::com::Argument;
using platform::com::IDispatch;
using platform::com::Ptr;

namespace {

using hub_listeners::NameOf;
using hub_listeners::PayloadText;

// The payload text comes first, converted from UTF-8 to UTF-16. A source of 0 adds no second
// argument, so a method without a data source gets one argument and a directory search gets two.
std::vector<Argument> TextArguments(const std::string& text, int32_t source) {
  std::vector<Argument> arguments{Argument::Text(platform::Utf16FromUtf8(text))};
  if (source != 0) arguments.push_back(Argument::Int32(source));
  return arguments;
}

// The ids a DirQueryResult may answer, with the method and the data source of each.
struct DirReply {
  const char* id;
  int32_t dispatchId;
  int32_t source;
};
// RouteMessage uses the position of the matched id as an index into this table, so an id and its
// method must stay in the same row. One method may serve two rows that differ in source, as the
// personal and corporate searches do.
const DirReply kDirReplies[] = {
    {addin_ids::kSearchPersonal, kDispProcessDirQueryResult, kSourcePersonalDirectory},
    {addin_ids::kSearchCorporate, kDispProcessDirQueryResult, kSourceCorporateDirectory},
    {addin_ids::kUserAccountQuery, kDispProcessUserAccountQueryResult, 0},
    {addin_ids::kCallSearchCorporate, kDispProcessCallContactQueryMessage, kSourceCorporateDirectory},
    {addin_ids::kCallSearchPersonal, kDispProcessCallContactQueryMessage, kSourcePersonalDirectory},
    {addin_ids::kUserPhoneListQuery, kDispProcessUserPhoneListQueryResult, 0},
    {addin_ids::kUserContactQuery, kDispProcessUserContactQueryResult, 0},
    {addin_ids::kSpeedQuery, kDispProcessSpeedQueryResult, 0},
};

// The notifications by kind, with the text a failed call is logged with.
struct NotificationRoute {
  int kind;
  int32_t dispatchId;
  // Used for logging after an exception; it has no part in choosing the method.
  const char* failureText;
};
// RouteNotification searches by kind and takes the first match, whereas OnNotification finds the
// failure text by method and keeps the last match. Two rows with the same method would therefore
// both log the later row's text.
const NotificationRoute kNotificationRoutes[] = {
    {kKindCallInfoLookup, kDispProcessCallInfoLookup, "Parsing CallInfoLookupMessage message error"},
    {kKindLoginStatus, kDispProcessCallInfoLogin, "Parsing CallInfoLoginMessage message error"},
    {kKindLineNotification, kDispProcessLineNotification, "Parsing LineNotificationMessage message error"},
    {kKindTrackerNotify, kDispProcessTrackerNotification, "Parsing TrackerNotificationMessage message error"},
    {kKindPresenceUpdateResponse, kDispProcessPresenceUpdateResponseMessage,
     "Loading PresenceUpdateResponse message error"},
    {kKindCallInfo, kDispProcessCallInfoMessage, "Parsing CallInfo message error"},
    {kKindCallState, kDispProcessCallStateMessage, "Parsing CallState message error"},
    {kKindLineSelectedRequest, kDispProcessLineSelectRequest, "LineSelectedRequestMessage exception"},
    {kKindPhoneStatus, kDispProcessPhoneStatusMessage, "PhoneStatusMessage exception"},
    {kKindSpeedDialCreateSync, kDispProcessSpeedDialCreateSyncMessage, "ProcessSpeedDialCreateSyncMessage exception"},
    {kKindButtonInfo, kDispProcessPhoneButtonInfoUpdateNotification,
     "ProcessPhoneButtonInfoUpdateNotification exception"},
    {kKindDialPlanSync, kDispProcessDialPlanSyncNotification, "ProcessDialPlanSyncNotification exception"},
    {kKindPresenceUpdateNotification, kDispProcessPresenceUserUpdateInfo, "PresenceUserInfoUpdateNotification exception"},
    {kKindSubscriptionState, kDispProcessSubscriptionState, "Loading SubscriptionStateMessage message error"},
    {kKindMapiNotification, kDispProcessMAPISync, "MAPISyncMessage exception"},
};

// Kinds without a case of their own, directory replies among them, get the default text.
const char* MessageFailureText(int kind) {
  switch (kind) {
    case kKindLogQueryResult: return "Loading LogQueryResultMessage message error";
    case kKindLineQueryResult: return "Parsing LineQueryResult message error";
    case kKindPresenceUpdateResponse:
    case kKindPresenceUserResponse: return "Loading PresenceUpdateResponse message error";
    default: return "this->m_pBand causes exception";
  }
}

}  // namespace

// A refused lookup and an exception both end as a null pointer, so the caller has one condition to
// test.
Ptr<IDispatch> GetMarshalledAddinReference(platform::com::InterfaceTable* table, uint32_t cookie) {
  LogTrace("[+]GetMarshalledAddinReference");
  Ptr<IDispatch> addin;
  try {
    IDispatch* proxy = nullptr;
    if (table && platform::com::Succeeded(table->GetProxy(cookie, &proxy))) addin = Ptr<IDispatch>::Adopt(proxy);
  } catch (...) {
    addin.Reset();
  }
  LogTrace("[-]GetMarshalledAddinReference");
  return addin;
}

// Waits for the lock but not for a call in progress: a Call that has already copied the cookie
// carries on after this returns.
void ListenerBase::Detach() {
  std::lock_guard guard(lock_);
  attached_ = false;
}

// The answer can be out of date as soon as the lock is released, which is why Call tests the flag
// again for itself.
bool ListenerBase::Attached() {
  std::lock_guard guard(lock_);
  return attached_;
}

void ListenerBase::Call(int32_t dispatchId, std::vector<Argument> arguments, const char* failureText) {
  uint32_t cookie = 0;
  {
    // The lock only guards the reference: the call itself waits for the mail client's thread, which may be
    // taking the reference back meanwhile.
    std::lock_guard guard(lock_);
    if (!attached_) return;
    cookie = cookie_;
  }
  // The measured time covers fetching the proxy as well as the invocation. A call that finds no
  // proxy returns before anything is recorded.
  const auto start = std::chrono::steady_clock::now();
  Ptr<IDispatch> addin = GetMarshalledAddinReference(table_, cookie);
  if (!addin) {
    LogError("%s", failureText);
    return;
  }
  addin->Invoke(dispatchId, arguments);  // refused at once once the add-in has revoked its registration
  const int64_t held =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  // Raises the stored maximum without a lock. Say held is 900 and longest was read as 400: if
  // TakeLongestCallMicroseconds resets the value to 0 in between, the exchange fails and reloads
  // longest as 0, and the next round stores 900. A held time no greater than the maximum ends the
  // loop at once.
  for (int64_t longest = longestCall_.load(); held > longest && !longestCall_.compare_exchange_weak(longest, held);) {
  }
}

// ---- MyNetworkListener ------------------------------------------------------------------------------------
void MyNetworkListener::OnConnected() {
  try {
    LogDebug("MyNetworkListener::OnConnected");
    // Tested here for the sake of the log entry, since Call returns silently when detached.
    if (!Attached()) {
      LogError("pToolbar is NULL - WM_SIP_OBJ_READY won't be reached");
      return;
    }
    Call(kDispProcessSIPObjectsReady, {}, "MyNetworkListener::OnConnected - can't get Addin reference");
  } catch (...) {
    LogFatal("MyNetworkListener::OnConnected exception error");
  }
}

void MyNetworkListener::OnDisconnected() {
  try {
    LogDebug("MyNetworkListener::OnDisconnected");
    if (!Attached()) {
      LogError("pToolbar is NULL - WM_SIP_OBJ_DISCONNECTED won't be reached");
      return;
    }
    LogDebug("OutlookToolbar post message WM_SIP_OBJ_DISCONNECTED");
    Call(kDispProcessSIPObjDisconnected, {}, "MyNetworkListener::OnDisconnected - can't get Addin reference");
  } catch (...) {
    LogFatal("exception MyNetworkListener::OnDisconnected");
  }
}

// Neither the status nor the payload is passed on: the add-in learns that an error occurred, not
// which one.
void MyNetworkListener::OnError(EnumSIPoraStatus, ISIPoraPayload*) {
  try {
    LogDebug("MyNetworkListener::OnError");
    if (!Attached()) {
      LogError("pToolbar is NULL - WM_SIP_OBJ_Error won't be reached");
      return;
    }
    Call(kDispProcessSIPObjectsError, {}, "MyNetworkListener::OnError - can't get Addin reference");
  } catch (...) {
    LogFatal("MyNetworkListener::OnError exception");
  }
}

// ---- MyDataListener ---------------------------------------------------------------------------------------
MyDataListener::Route MyDataListener::RouteMessage(int kind, const char* text) const {
  switch (kind) {
    case kKindLogQueryResult: return {kDispProcessLogQueryMessage, 0};
    case kKindDirQueryResult: {
      std::vector<std::string> ids;
      // The ids are gathered in table order so that the index found below points back to the right
      // row. A match at index 3, for example, is kCallSearchCorporate and yields
      // kDispProcessCallContactQueryMessage with kSourceCorporateDirectory.
      for (const DirReply& reply : kDirReplies) ids.emplace_back(reply.id);
      const int found = RouteReply(text, ids, m_strExtendedIdSuffix);
      // An empty Route has method 0, which OnMessage takes as the sign to drop the message.
      if (found < 0) return {};
      return {kDirReplies[found].dispatchId, kDirReplies[found].source};
    }
    case kKindLineQueryResult:
      // With a single id in the list, a match can only be index 0; any other result means the
      // reply is not for this instance.
      if (RouteReply(text, {addin_ids::kLineQuery}, m_strExtendedIdSuffix) != 0) return {};
      return {kDispProcessLineQuery, 0};
    case kKindPresenceUpdateResponse: return {kDispProcessPresenceUpdateResponseMessage, 0};
    case kKindPresenceUserResponse: return {kDispProcessPresenceUserInfoResponseMessage, 0};
    default: return {};
  }
}

MyDataListener::Route MyDataListener::RouteNotification(int kind, const std::string& eventName) {
  if (eventName == "Subscription.State") kind = kKindSubscriptionState;
  for (const NotificationRoute& route : kNotificationRoutes) {
    if (route.kind == kind) return {route.dispatchId, 0};
  }
  return {};
}

void MyDataListener::OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int) {
  if (!payload || !from) return;
  // These outlive the first try block because the second needs them: the call uses route and text,
  // and its failure text depends on kind.
  int kind = 0;
  Route route;
  std::string text;
  try {
    if (!Attached()) {
      LogError("this->pToolbar is null - fire_Notify");
      return;
    }
    text = PayloadText(payload);
    LogPayload(kLogTrace, "Received message from " + NameOf(from) + " with payload: ", text.c_str());
    kind = Message::getMessageType(text.c_str(), AddinMessageKinds());
    route = RouteMessage(kind, text.c_str());
  } catch (...) {
    LogFatal("this->m_pBand causes exception");
    return;
  }
  if (route.dispatchId == 0) return;
  try {
    Call(route.dispatchId, TextArguments(text, route.source), "MyDataListener::OnMessage - can't get Addin reference");
  } catch (...) {
    LogFatal("%s", MessageFailureText(kind));
  }
}

void MyDataListener::OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int) {
  if (!payload || !from || !Attached()) return;
  const std::string text = PayloadText(payload);
  // Both a missing event and a missing name become an empty string, since a std::string must not
  // be built from a null pointer. An empty name leaves the kind found in the text in force.
  const std::string eventName = event && event->GetName() ? event->GetName() : "";
  LogPayload(kLogDebug, "Received notification from " + NameOf(from) + " with payload: ", text.c_str());
  const int kind = Message::getMessageType(text.c_str(), AddinMessageKinds());
  const Route route = RouteNotification(kind, eventName);
  if (route.dispatchId == 0) return;
  const char* failureText = "";
  for (const NotificationRoute& entry : kNotificationRoutes) {
    // Matched by method rather than by kind, because the event name may have overruled the kind. A
    // "Subscription.State" event whose text reads as kKindCallInfo is routed to
    // kDispProcessSubscriptionState and so logs the subscription text.
    if (entry.dispatchId == route.dispatchId) failureText = entry.failureText;
  }
  try {
    Call(route.dispatchId, TextArguments(text, 0), "MyDataListener::OnNotification - can't get Addin reference");
  } catch (...) {
    LogFatal("%s", failureText);
  }
}

void MyDataListener::OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload*,
                                int cseq) {
  if (!from || !to || !Attached()) return;
  try {
    LogDebug("MyDataListener::OnResponse, err:%d target: %s sender:%s cseq:%d", status, NameOf(to).c_str(),
             NameOf(from).c_str(), cseq);
    // The response's own payload is ignored. The add-in receives a text made from the two party
    // names, the status and the sequence number, so this method takes a text argument like the
    // message methods.
    const std::string text = SIPResponseMessage(NameOf(from), NameOf(to), status, cseq).ToPayloadText();
    Call(kDispProcessSIPResponse, TextArguments(text, 0), "MyDataListener::OnResponse - can't get Addin reference");
  } catch (...) {
    LogError("MyDataListener::OnResponse exception");
  }
}

}  // namespace mailaddin
