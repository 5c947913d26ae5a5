/*
 * Takes each message of the band's hidden window through a fixed order: creation and payloads are
 * handled in the switch of WindowProc, then the toolbar's message map is asked, then a control's
 * notice is sent back to the control, and DefWindowProc gets what remains. Create attaches a
 * hidden widget, and the WM_CREATE that follows makes the toolbar window in OnCreate. Deliver is
 * the shared path of the payloads: it takes ownership of the posted object, calls one toolbar
 * method and keeps that method's exceptions from leaving the window procedure.
 */
#include "browsertoolbar/ReflectionWnd.h"

#include <QWidget>

#include <algorithm>

#include "addincommon/AddinLog.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/ui/subclass.h"

namespace ui = platform::ui;
using namespace toolbar;

namespace {

constexpr uint32_t kToolbarStyle = 0x5401B95D;
constexpr uint32_t WM_PARENTNOTIFY = 0x0210;
constexpr uint32_t WM_DRAWITEM = 0x002B;
constexpr uint32_t WM_MEASUREITEM = 0x002C;
constexpr uint32_t WM_DELETEITEM = 0x002D;
constexpr uint32_t WM_VKEYTOITEM = 0x002E;
constexpr uint32_t WM_CHARTOITEM = 0x002F;
constexpr uint32_t WM_COMPAREITEM = 0x0039;
constexpr uint32_t WM_HSCROLL = 0x0114;
constexpr uint32_t WM_VSCROLL = 0x0115;
// This and WM_CTLCOLORSTATIC are the two ends of the colour requests, which Reflect tests as one
// range.
constexpr uint32_t WM_CTLCOLORMSGBOX = 0x0132;
constexpr uint32_t WM_CTLCOLORSTATIC = 0x0138;

}  // namespace

CReflectionWnd::~CReflectionWnd() {
  // The procedure set in OnCreate captures this object, so it is replaced before the window is
  // destroyed. Messages sent to the handle during the destruction then no longer reach an object
  // that is going away. Destroy runs in the destructor's body, while m_Toolbar still exists.
  if (GetHandle()) ui::SetWindowProcedure(GetHandle(), {});
  Destroy();
}

bool CReflectionWnd::Create(HWND parent, const ui::ControlRect& rect) {
  QWidget* parentWidget = ui::WidgetOf(parent);
  // Fails when the parent has no widget, and also when the window exists already, which is left as
  // it is. A repeated call is therefore harmless, but its false does not mean that there is no
  // window.
  if (!parentWidget || GetHandle()) return false;
  // As a Qt child the widget is deleted together with its parent widget, unless it is destroyed
  // before.
  auto* widget = new QWidget(parentWidget);
  widget->setObjectName("ReflectionWindow");
  // A reversed rectangle gives size 0 and not a negative one: left 10 and right 4 make a width of
  // 0.
  widget->setGeometry(rect.left, rect.top, std::max(0, rect.Width()), std::max(0, rect.Height()));
  widget->hide();  // WS_CHILD alone: never shown
  // The control notices reach the window by its handle; the procedure must be there before WM_CREATE makes the
  // toolbar, so it is set from the first message on.
  return Attach(widget);
}

// Only the toolbar method runs inside the guard; the object is taken before it. The result is 0
// with or without an exception, so a failure shows only in the log.
template <typename Method>
intptr_t CReflectionWnd::Deliver(const char* failureText, WPARAM wparam, Method method) {
  // The object is the toolbar method's from here: an owning handle frees it on every path.
  PayloadObject object = platform::TakePostedObject<Message>(GetSafeHwnd(), wparam);
  try {
    method(std::move(object));
  } catch (...) {
    LogFatal("%s", failureText);
  }
  return 0;
}

intptr_t CReflectionWnd::WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) {
  CMFToolbar& t = m_Toolbar;
  // Every case returns, so a payload reaches neither the toolbar's map nor DefWindowProc. A new
  // payload message needs its own case here, or Deliver will not take its object. The lambdas hold
  // t by reference, which is enough because Deliver calls them before it returns.
  switch (message) {
    case WM_CREATE: return OnCreate();
    case WM_PAYLOAD_LINE_QUERY:
      return Deliver("CReflectionWnd::OnLineQuery - exception", wparam,
                     [&](PayloadObject o) { t.ProcessLineQuery(std::move(o)); });
    case WM_PAYLOAD_LOG_QUERY:
      return Deliver("CReflectionWnd::OnLogQuery - exception", wparam,
                     [&](PayloadObject o) { t.ProcessLogQueryMessage(std::move(o)); });
    case WM_PAYLOAD_TRACKER_NOTIFICATION:
      return Deliver("CReflectionWnd::OnTrackerNotification - exception", wparam,
                     [&](PayloadObject o) { t.ProcessTrackerNotification(std::move(o)); });
    case WM_PAYLOAD_USER_CONTACT_QUERY_RESULT:
      return Deliver("CReflectionWnd::OnUserContactQueryResult - exception", wparam,
                     [&](PayloadObject o) { t.ProcessUserContactQueryResult(std::move(o)); });
    case WM_PAYLOAD_PRESENCE_UPDATE_RESPONSE:
      return Deliver("CReflectionWnd::OnPresenceUpdateResponse - exception", wparam,
                     [&](PayloadObject o) { t.ProcessPresenceUpdateResponseMessage(std::move(o)); });
    case WM_PAYLOAD_PHONE_BUTTON_INFO_UPDATE:
      return Deliver("OnPhoneButtonInfoUpdate - exception", wparam,
                     [&](PayloadObject o) { t.ProcessPhoneButtonInfoUpdateNotification(std::move(o)); });
    case WM_PAYLOAD_LINE_NOTIFICATION:
      return Deliver("CReflectionWnd::OnLineNotification - exception", wparam,
                     [&](PayloadObject o) { t.ProcessLineNotification(std::move(o)); });
    case WM_PAYLOAD_SPEED_DIAL_CREATE_SYNC:
      return Deliver("CReflectionWnd::OnSpeedDialCreateSyncMessage - exception", wparam,
                     [&](PayloadObject o) { t.ProcessSpeedDialCreateSyncMessage(std::move(o)); });
    case WM_PAYLOAD_USER_PHONE_LIST_QUERY_RESULT:
      return Deliver("CReflectionWnd::OnUserPhoneListQueryResult - exception", wparam,
                     [&](PayloadObject o) { t.ProcessUserPhoneListQueryResult(std::move(o)); });
    case WM_PAYLOAD_PRESENCE_USER_UPDATE_INFO:
      return Deliver("OnPresenceUserUpdateInfo - exception", wparam,
                     [&](PayloadObject o) { t.ProcessPresenceUserUpdateInfo(std::move(o)); });
    case WM_PAYLOAD_LINE_SELECT_REQUEST:
      return Deliver("CReflectionWnd::OnLineSelectRequest - exception", wparam,
                     [&](PayloadObject o) { t.ProcessLineSelectRequest(std::move(o)); });
    case WM_PAYLOAD_CALL_CONTACT_QUERY:
      return Deliver("CReflectionWnd::OnCallContactQueryMessage - exception", wparam,
                     [&](PayloadObject o) { t.ProcessCallContactQueryMessage(std::move(o)); });
    // Deliver cannot be used for this message, since it would take wparam for a posted object, so
    // the same guard is written out.
    case WM_LANGUAGE_PREFERENCE_CHANGED:
      // Carries no object: its parameters mean nothing.
      try {
        t.ProcessProcessLanguagePreferenceChangedMessage();
      } catch (...) {
        LogFatal("OnLanguagePreferenceChangedMessage - exception");
      }
      return 0;
    case WM_PAYLOAD_SUBSCRIPTION_STATE:
      return Deliver("OnSubscriptionState - exception", wparam,
                     [&](PayloadObject o) { t.ProcessSubscriptionState(std::move(o)); });
    case WM_PAYLOAD_PHONE_STATUS:
      return Deliver("CReflectionWnd::OnPhoneStatusNotification - exception", wparam,
                     [&](PayloadObject o) { t.ProcessPhoneStatusMessage(std::move(o)); });
    case WM_PAYLOAD_CALL_INFO_LOOKUP:
      return Deliver("CReflectionWnd::OnCallInfoLookup - exception", wparam,
                     [&](PayloadObject o) { t.ProcessCallInfoLookup(std::move(o)); });
    case WM_PAYLOAD_CALL_INFO_LOGIN:
      return Deliver("CReflectionWnd::OnCallInfoLogin - exception", wparam,
                     [&](PayloadObject o) { t.ProcessCallInfoLogin(std::move(o)); });
    case WM_PAYLOAD_DIR_QUERY:
      return Deliver("CReflectionWnd::OnDirQuery - exception", wparam,
                     [&](PayloadObject o) { t.ProcessDirQuery(std::move(o)); });
    case WM_PAYLOAD_SPEED_QUERY:
      return Deliver("CReflectionWnd::OnSpeedQuery - exception", wparam,
                     [&](PayloadObject o) { t.ProcessSpeedDialQuery(std::move(o)); });
    case WM_PAYLOAD_SIP_RESPONSE:
      return Deliver("CReflectionWnd::OnSIPResponse - exception", wparam,
                     [&](PayloadObject o) { t.ProcessSIPResponse(std::move(o)); });
    case WM_PAYLOAD_PRESENCE_USER_INFO_RESPONSE:
      return Deliver("CReflectionWnd::OnPresenceUserInfoResponse - exception", wparam,
                     [&](PayloadObject o) { t.ProcessPresenceUserInfoResponseMessage(std::move(o)); });
    case WM_PAYLOAD_CALL_INFO:
      return Deliver("CReflectionWnd::OnCallInfo - exception", wparam,
                     [&](PayloadObject o) { t.ProcessCallInfoMessage(std::move(o), true); });
    case WM_PAYLOAD_CALL_STATE:
      return Deliver("CReflectionWnd::OnCallState - exception", wparam,
                     [&](PayloadObject o) { t.ProcessCallStateMessage(std::move(o)); });
    case WM_PAYLOAD_USER_ACCOUNT_QUERY_RESULT:
      return Deliver("CReflectionWnd::OnUserAccountQueryResult - exception", wparam,
                     [&](PayloadObject o) { t.OnUserAccountQueryResult(std::move(o)); });
  }
  intptr_t result = 0;
  // The map is asked only once the toolbar has its window. It comes before Reflect, so a notice
  // that the toolbar handles itself is not sent back to the control.
  if (t.GetHandle() && t.ProcessWindowMessage(message, wparam, lparam, result)) return result;
  if (Reflect(message, wparam, lparam, result)) return result;
  return DefWindowProc(message, wparam, lparam);
}

intptr_t CReflectionWnd::OnCreate() {
  // Messages sent to the widget's handle are led into this object's SendMessage. This stands
  // before the toolbar is made, so that notices sent while it is being created arrive as well.
  ui::SetWindowProcedure(GetHandle(), [this](uint32_t message, WPARAM wparam, LPARAM lparam) {
    return SendMessage(message, wparam, lparam);
  });
  ui::ControlRect client = ui::GetClientRect(GetHandle());
  m_Toolbar.Create(GetHandle(), client, kToolbarStyle, GetSafeHwnd());
  // The toolbar's failure is not reported here: 0 lets the creation go on, and
  // CStockBar::RegisterAndCreateWindow looks at the toolbar's handle afterwards.
  return 0;
}

// The control notices go back to the control that sent them, as OCM_BASE + the message.
bool CReflectionWnd::Reflect(uint32_t message, WPARAM wparam, LPARAM lparam, intptr_t& result) {
  HWND control{};
  switch (message) {
    case WM_COMMAND:
      if (lparam == 0) return false;  // a menu or an accelerator: no control sent it
      // For a control's command, lparam is the handle of the control.
      control = HWND{static_cast<uint32_t>(lparam)};
      break;
    case WM_NOTIFY:
      if (lparam == 0) return false;
      // Here lparam is a pointer to the notice, and the sender's handle is read from its header.
      control = reinterpret_cast<const ui::ControlNotify*>(lparam)->from;
      break;
    case WM_PARENTNOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMPAREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
      control = HWND{static_cast<uint32_t>(lparam)};
      break;
    default:
      // Both ends belong to the range 0x0132 to 0x0138, so 0x0135 is reflected too.
      if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        control = HWND{static_cast<uint32_t>(lparam)};
        break;
      }
      return false;
  }
  // A sender that no longer exists, or a value that is no window's handle, is not sent anything.
  if (!ui::IsWindow(control)) return false;
  // WM_COMMAND, 0x0111, arrives at the control as 0x2111 with the same parameters. The control's
  // answer becomes the answer to the original message.
  result = ui::SendMessageTo(control, message + OCM_BASE, wparam, lparam);
  return true;
}
