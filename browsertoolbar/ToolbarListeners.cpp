/*
 * Receives the network library's connection events, messages and notifications and passes them to
 * the toolbar as posted window messages. Payload text is sorted by message type, and query replies
 * also by request id; it is then parsed into an object whose ownership goes along with the post.
 * The listeners reach the toolbar through one target pointer, guarded by a lock that each callback
 * holds from the null check until its post is done. With no target, or one without a window, the
 * event is dropped. Most parsing goes through one helper, so a bad payload costs a log line and
 * nothing else.
 */
#include "browsertoolbar/ToolbarListeners.h"

#include <cstring>
#include <functional>

#include "addincommon/AddinLog.h"
#include "addincommon/CallMessages.h"
#include "addincommon/QueryMessages.h"
#include "browsertoolbar/DirectoryQueries.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/base/base.h"

using namespace toolbar;

namespace {

using hub_listeners::NameOf;
using hub_listeners::PayloadText;

// Builds, parses and posts one kind; a failure anywhere is logged with the kind's text and posts nothing.
template <typename Kind>
void Deliver(ListenerTarget* band, uint32_t message, const char* failureText, const char* text,
             const std::function<void(Kind&)>& finish = nullptr) {
  // Every exception stops here, so a malformed payload does not unwind into the callback that
  // delivered it. The half-built object is freed by its unique_ptr. The band is not checked for
  // null; callers have done that under the lock.
  try {
    auto object = std::make_unique<Kind>();
    object->Parse(text);
    // Runs after Parse, so the values it sets are the ones that remain in the posted object.
    if (finish) finish(*object);
    band->Post(message, std::move(object));
  } catch (...) {
    LogFatal("%s", failureText);
  }
}

// The contact-list replies: the directory type set by the request they answer.
void DeliverContacts(ListenerTarget* band, uint32_t message, const char* failureText, const char* text,
                     int directoryType) {
  // Capturing by reference is sound because Deliver calls the lambda before it returns.
  Deliver<ContactQueryResultMessage>(band, message, failureText, text, [&](ContactQueryResultMessage& m) {
    m.directoryType = directoryType;
  });
}

// The request ids a DirQueryResult may answer, in the order they are tried.
const std::vector<std::string>& DirQueryIds() {
  // The positions are the case numbers in OnDirQueryResult: kSearchPersonal is 0 and kSpeedQuery
  // is 7. An id added anywhere but at the end shifts the later ones, and the switch has to change
  // with it.
  static const std::vector<std::string> ids = {
      toolbar_ids::kSearchPersonal,      toolbar_ids::kSearchCorporate,    toolbar_ids::kUserAccountQuery,
      toolbar_ids::kUserContactQuery,    toolbar_ids::kUserPhoneListQuery, toolbar_ids::kCallSearchCorporate,
      toolbar_ids::kCallSearchPersonal,  toolbar_ids::kSpeedQuery};
  return ids;
}

// These are compared with what getMessageType returns for the ToolbarMessageKinds table, so they
// have to agree with the numbers in that table.
constexpr int kTypeCallInfo = 1, kTypeCallState = 2, kTypeDirQueryResult = 3, kTypeLogQueryResult = 4,
              kTypeLineQueryResult = 5, kTypeNotification = 11, kTypeTrackerNotify = 12,
              kTypePresenceUpdateResponse = 13, kTypePresenceUserResponse = 18, kTypeLineNotification = 20,
              kTypeCallInfoLookup = 21, kTypeLoginStatus = 22, kTypeLineSelectedRequest = 23,
              kTypePhoneStatus = 24, kTypeSpeedDialCreateSync = 25, kTypeMapiNotification = 26,
              kTypeButtonInfo = 27, kTypeDialPlanSync = 28, kTypePresenceUpdateNotification = 29;

}  // namespace

// Waits for a callback that is under way, because callbacks keep the lock while they use the
// target. Once a call with null returns, the listener no longer touches the old target, and its
// owner may go away.
void ListenerBase::SetTarget(ListenerTarget* band) {
  std::lock_guard guard(m_bandLock);
  m_pBand = band;
}

// ---- MyNetworkListener ------------------------------------------------------------------------------------
void MyNetworkListener::OnConnected() {
  // The lock is taken inside the try, so a failure to lock is logged like one in posting.
  try {
    LogDebug("MyNetworkListener::OnConnected");
    std::lock_guard guard(m_bandLock);
    if (!m_pBand) {
      LogDebug("m_pBand is NULL - WM_SIP_OBJ_READY won't be reached");
      return;
    }
    // The target can be set while its window does not exist, so both are checked before posting.
    if (m_pBand->IsWindow()) {
      LogDebug("IEToolbar post message WM_SIP_OBJ_READY");
      // There is no payload; the message number alone tells the toolbar that the connection is up.
      m_pBand->Post(WM_SIP_OBJ_READY, nullptr);
    } else {
      LogError("OnConnected - m_pBand->m_ReflectWnd not window");
    }
  } catch (...) {
    LogFatal("MyNetworkListener::OnConnected exception error");
  }
}

// Takes the same path as OnConnected: lock, check the target, check its window, then post a
// message without payload.
void MyNetworkListener::OnDisconnected() {
  try {
    std::lock_guard guard(m_bandLock);
    if (!m_pBand) {
      LogWarn("m_pBand is NULL - WM_SIP_OBJ_DISCONNECTED won't be reached");
      return;
    }
    if (m_pBand->IsWindow()) {
      LogDebug("IEToolbar post message WM_SIP_OBJ_DISCONNECTED");
      m_pBand->Post(WM_SIP_OBJ_DISCONNECTED, nullptr);
    } else {
      platform::DebugOutput("OnDisconnected - m_pBand->m_ReflectWnd not window");
    }
  } catch (...) {
    LogFatal("exception MyNetworkListener::OnDisconnected");
  }
}

// The status and payload are ignored, so the toolbar learns that an error occurred but not which
// one.
void MyNetworkListener::OnError(EnumSIPoraStatus, ISIPoraPayload*) {
  try {
    LogDebug("MyNetworkListener::OnError");
    std::lock_guard guard(m_bandLock);
    if (!m_pBand) {
      LogDebug("m_pBand is NULL - WM_SIP_OBJ_ERROR won't be reached");
      return;
    }
    if (m_pBand->IsWindow()) {
      LogDebug("IEToolbar post message WM_SIP_OBJ_ERROR");
      m_pBand->Post(WM_SIP_OBJ_ERROR, nullptr);
    } else {
      LogError("OnError - m_pBand->m_ReflectWnd not window");
    }
  } catch (...) {
    LogFatal("MyNetworkListener::OnError exception");
  }
}

// ---- MyDataListener ---------------------------------------------------------------------------------------
bool MyDataListener::OnUnsubscription(ISIPoraUserAgent*, ISIPoraEvent*, const char*, const char*, int) {
  // Nothing is posted for the end of a subscription; the event is only logged and answered with
  // true.
  LogDebug("MyDataListener::OnUnsubscription");
  return true;
}

void MyDataListener::OnResponse(ISIPoraUserAgent* from, ISIPoraUserAgent* to, int status, ISIPoraPayload*,
                                int cseq) {
  try {
    // A response is of use only with both parties, since the posted message carries both names.
    if (!from || !to) return;
    std::lock_guard guard(m_bandLock);
    if (!m_pBand) return;
    if (!m_pBand->IsWindow()) {
      LogError("OnResponse - m_pBand->m_ReflectWnd not window");
      return;
    }
    LogDebug("MyDataListener::OnResponse, err:%d target: %s sender:%s cseq:%d", status, NameOf(to).c_str(),
             NameOf(from).c_str(), cseq);
    // Every status is passed on, success or failure, and the cseq goes along with it. The
    // response's own payload is not used.
    m_pBand->Post(WM_PAYLOAD_SIP_RESPONSE, std::make_unique<SIPResponseMessage>(NameOf(from), NameOf(to), status, cseq));
  } catch (...) {
    LogFatal("OnResponse exception");
  }
}

// Handles direct messages, which here are mainly replies to queries. The cheap null checks come
// before the lock, and the lock is then held to the end, so m_pBand stays valid through the whole
// switch and in OnDirQueryResult.
void MyDataListener::OnMessage(ISIPoraUserAgent* from, ISIPoraPayload* payload, int) {
  if (!payload) {
    LogTrace("OnMessage - data null quit");
    return;
  }
  if (!from) {
    LogTrace("OnMessage - sender null quit");
    return;
  }
  std::lock_guard guard(m_bandLock);
  if (!m_pBand) {
    LogTrace("OnMessage - m_pBand null quit");
    return;
  }
  if (!m_pBand->IsWindow()) {
    LogError("OnMessage - m_pBand->m_ReflectWnd not window");
    return;
  }
  // The copy owns the characters that text points to, so it has to live as long as the switch
  // below.
  const std::string copy = PayloadText(payload);
  const char* text = copy.c_str();
  const std::string sender = NameOf(from);
  LogPayload(kLogTrace, "Received message from " + sender + " with payload: ", text);
  switch (Message::getMessageType(text, ToolbarMessageKinds())) {
    case kTypeNotification: {
      LogPayload(kLogDebug, "MyDataListener::OnMessage ", text);
      try {
        // Deliver is not used here because whether to post depends on the parsed content. Only an
        // "Event" with the message "LINE_CLOSE" goes on; other notifications are freed at the end
        // of the block.
        auto notification = std::make_unique<NotificationMessage>();
        notification->Parse(text);
        if (notification->type == "Event" && notification->message == "LINE_CLOSE") {
          LogDebug("line close notification");
          m_pBand->Post(WM_TAPI_SESSION_CLOSED, std::move(notification));
        }
      } catch (...) {
        LogFatal("Parsing Notification message error");
      }
      break;
    }
    case kTypeDirQueryResult:
      LogPayload(kLogDebug, "MyDataListener::OnMessage " + sender + ",", text);
      OnDirQueryResult(text);
      break;
    case kTypeLogQueryResult:
      // Log results are posted without a look at the request id, unlike the directory and line
      // replies.
      Deliver<LogQueryResultMessage>(m_pBand, WM_PAYLOAD_LOG_QUERY, "Parsing LogQueryResult message error", text);
      break;
    case kTypeLineQueryResult:
      LogPayload(kLogDebug, "MyDataListener::OnMessage " + sender + ",", text);
      // RouteReply gives the position of the request id that the reply answers. The list has one
      // entry, so 0 is the only match, and a reply to some other request is dropped.
      if (RouteReply(text, {toolbar_ids::kLineQuery}, m_strSuffix) == 0) {
        Deliver<LineQueryResultMessage>(m_pBand, WM_PAYLOAD_LINE_QUERY, "Parsing LineQueryResult message error",
                                        text);
      }
      break;
    case kTypePresenceUpdateResponse:
      Deliver<PresenceUpdateResponseMessage>(m_pBand, WM_PAYLOAD_PRESENCE_UPDATE_RESPONSE,
                                             "Loading PresenceUpdateResponse message error", text);
      break;
    case kTypePresenceUserResponse:
      Deliver<PresenceUserInfoResponseMessage>(m_pBand, WM_PAYLOAD_PRESENCE_USER_INFO_RESPONSE,
                                               "Loading PresenceUpdateResponse message error", text);
      break;
    default:
      break;
  }
}

// Sends a directory reply on by the request it answers, since one reply type serves eight requests
// with different payload objects. The caller must hold m_bandLock and have checked m_pBand, as
// neither is done here.
void MyDataListener::OnDirQueryResult(const char* text) {
  switch (RouteReply(text, DirQueryIds(), m_strSuffix)) {
    case 0:
      // Personal and corporate results share one window message; directoryType is what tells them
      // apart afterwards.
      DeliverContacts(m_pBand, WM_PAYLOAD_DIR_QUERY, "Parsing DirQueryResult message error", text, kSourcePersonal);
      break;
    case 1:
      DeliverContacts(m_pBand, WM_PAYLOAD_DIR_QUERY, "Parsing DirQueryResult message error", text, kSourceCorporate);
      break;
    case 2:
      Deliver<UserAccountQueryMessage>(m_pBand, WM_PAYLOAD_USER_ACCOUNT_QUERY_RESULT,
                                       "Loading UserAccountQueryMessage message error", text);
      break;
    case 3:
      DeliverContacts(m_pBand, WM_PAYLOAD_USER_CONTACT_QUERY_RESULT, "Loading UserContactDirQueryResult message error",
                      text, kSourceUnknown);
      break;
    case 4:
      Deliver<UserPhonesQueryMessage>(m_pBand, WM_PAYLOAD_USER_PHONE_LIST_QUERY_RESULT,
                                      "Loading UserPhonesQueryMessage message error", text);
      break;
    // For the call searches corporate comes before personal, the reverse of cases 0 and 1, because
    // the id list has them in that order.
    case 5:
      DeliverContacts(m_pBand, WM_PAYLOAD_CALL_CONTACT_QUERY, "Parsing CallContactSearchMessage message error", text,
                      kSourceCorporate);
      break;
    case 6:
      DeliverContacts(m_pBand, WM_PAYLOAD_CALL_CONTACT_QUERY, "Parsing CallContactSearchMessage message error", text,
                      kSourcePersonal);
      break;
    case 7:
      Deliver<SpeedDialQueryResultMessage>(m_pBand, WM_PAYLOAD_SPEED_QUERY,
                                           "Loading SpeedDialQueryResultMessage message error", text);
      break;
    default:
      break;  // an empty Id, or one of no request of this toolbar
  }
}

// Handles subscribed events. The payload is copied and logged before the target is checked, so a
// notification leaves a trace in the log even when no toolbar is there to receive it.
void MyDataListener::OnNotification(ISIPoraUserAgent* from, ISIPoraEvent* event, ISIPoraPayload* payload, int) {
  const std::string copy = PayloadText(payload);
  const char* text = copy.c_str();
  // A missing event or a null name becomes an empty string, which also keeps the comparison below
  // valid.
  const std::string eventName = event && event->GetName() ? event->GetName() : "";
  const std::string sender = NameOf(from);
  LogPayload(kLogDebug, "Received notification of " + eventName + " from " + sender + " with payload: \n", text);
  std::lock_guard guard(m_bandLock);
  if (!m_pBand) {
    LogTrace("OnNotification - m_pBand null quit");
    return;
  }
  if (!m_pBand->IsWindow()) {
    LogError("OnNotification - m_pBand->m_ReflectWnd not window");
    return;
  }
  LogPayload(kLogDebug, "Received notification from " + sender + " with payload:\n ", text);
  int type = Message::getMessageType(text, ToolbarMessageKinds());
  // The event name overrides the type found in the payload, so a subscription state is recognised
  // whatever its text looks like.
  if (eventName == "Subscription.State") type = kToolbarSubscriptionState;
  LogPayload(kLogDebug, "MyDataListener::OnNotification " + sender + ",", text);
  // This plain pointer is good only while guard is held, which is to the end of the method.
  ListenerTarget* band = m_pBand;
  switch (type) {
    case kTypeCallInfo:
      Deliver<CallInfoMessage>(band, WM_PAYLOAD_CALL_INFO, "Parsing CallInfo message error", text);
      break;
    case kTypeCallState:
      Deliver<CallStateMessage>(band, WM_PAYLOAD_CALL_STATE, "Parsing CallState message error", text);
      break;
    case kTypeTrackerNotify:
      Deliver<TrackerNotificationMessage>(band, WM_PAYLOAD_TRACKER_NOTIFICATION,
                                          "Parsing TrackerNotificationMessage message error", text);
      break;
    case kTypeLineNotification:
      Deliver<LineNotificationMessage>(band, WM_PAYLOAD_LINE_NOTIFICATION,
                                       "Parsing LineNotificationMessage message error", text);
      break;
    case kTypeCallInfoLookup:
      Deliver<CallInfoLookupMessage>(band, WM_PAYLOAD_CALL_INFO_LOOKUP, "Parsing CallInfoLookupMessage message error",
                                     text);
      break;
    case kTypeLoginStatus:
      Deliver<CallInfoLoginMessage>(band, WM_PAYLOAD_CALL_INFO_LOGIN, "Parsing CallInfoLoginMessage message error",
                                    text);
      break;
    case kTypeLineSelectedRequest:
      Deliver<LineSelectedRequestMessage>(band, WM_PAYLOAD_LINE_SELECT_REQUEST, "Error loading LineSelectedRequestMessage",
                                          text);
      break;
    case kTypePhoneStatus:
      Deliver<PhoneStatusMessage>(band, WM_PAYLOAD_PHONE_STATUS, "Parsing PhoneStatusMessage message error", text);
      break;
    case kTypeSpeedDialCreateSync:
      Deliver<SpeedDialCreateSyncMessage>(band, WM_PAYLOAD_SPEED_DIAL_CREATE_SYNC,
                                          "ProcessSpeedDialCreateSyncMessage exception", text);
      break;
    case kTypeMapiNotification:
      Deliver<MAPISyncMessage>(band, WM_MAPI_SYNC, "MAPISyncMessage exception", text);
      break;
    case kTypeButtonInfo:
      Deliver<ButtonInfoMessage>(band, WM_PAYLOAD_PHONE_BUTTON_INFO_UPDATE, "ButtonInfoMessage exception", text);
      break;
    case kTypeDialPlanSync:
      // Without Parse there is no use for Deliver, so this case needs its own catch for a failure
      // in making or posting the object.
      try {
        band->Post(WM_DIAL_PLAN_SYNC, std::make_unique<DialPlanSyncMessage>());  // nothing of it is read
      } catch (...) {
        LogFatal("DialPlanSyncMessage exception");
      }
      break;
    case kTypePresenceUpdateNotification:
      Deliver<PresenceUserInfoUpdateNotification>(band, WM_PAYLOAD_PRESENCE_USER_UPDATE_INFO,
                                                  "PresenceUserInfoUpdateNotification exception", text);
      break;
    // The same reply is also accepted in OnMessage and ends in the same window message, so the
    // toolbar handles it alike by either route.
    case kTypePresenceUpdateResponse:
      Deliver<PresenceUpdateResponseMessage>(band, WM_PAYLOAD_PRESENCE_UPDATE_RESPONSE,
                                             "Loading PresenceUpdateResponse message error", text);
      break;
    case kToolbarSubscriptionState:
      Deliver<SubscriptionStateMessage>(band, WM_PAYLOAD_SUBSCRIPTION_STATE, "Loading SubscriptionStateMessage message error",
                                        text, [&](SubscriptionStateMessage& m) { m.m_strViewClass = eventName; });
      break;
    // Types without a case are dropped without an extra log line; the payload has already been
    // logged above.
    default:
      break;
  }
}
