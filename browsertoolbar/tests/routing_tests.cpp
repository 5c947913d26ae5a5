// The reflection window's routing: each posted payload reaches its toolbar method and is freed, an exception in
// a method is contained, other messages reach the toolbar's map, and control notices come back to the control.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_fixture.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/subclass.h"

namespace {

namespace ui = platform::ui;
using namespace toolbar;
using namespace toolbar_testing;

// Posts messages to the band's reflection window, lets the loop run with Drain, and reads what
// happened from the fixture's list of calls and from CountedMessage::alive, the number of payload
// objects not yet freed. The table of routes drives three tests: plain delivery, a method that
// throws, and closing with posts still queued. The other tests cover messages outside the table,
// commands and notices of child controls, a dropped file, and a payload that arrives during
// shutdown. The list of calls and throwFrom outlast a single message, so the loops reset them for
// each case.
struct Route {
  uint32_t message;
  // Compared exactly with the name noted in calls, and also used as throwFrom. Some names carry
  // the class prefix and some do not, so copy the text as the toolbar reports it.
  const char* method;
  const char* failure;  // the handler's FATAL text
};

// A new route needs a row here and a change to the counts of 24 further down. The last row has a
// part of its own: the exception test waits for its log text before it reads the whole log.
const Route kRoutes[] = {
    {WM_PAYLOAD_LINE_QUERY, "CMFToolbar::ProcessLineQuery", "CReflectionWnd::OnLineQuery - exception"},
    {WM_PAYLOAD_LOG_QUERY, "ProcessLogQueryMessage", "CReflectionWnd::OnLogQuery - exception"},
    {WM_PAYLOAD_TRACKER_NOTIFICATION, "CMFToolbar::ProcessTrackerNotification",
     "CReflectionWnd::OnTrackerNotification - exception"},
    {WM_PAYLOAD_USER_CONTACT_QUERY_RESULT, "CMFToolbar::ProcessUserContactQueryResult",
     "CReflectionWnd::OnUserContactQueryResult - exception"},
    {WM_PAYLOAD_PRESENCE_UPDATE_RESPONSE, "CMFToolbar::ProcessPresenceUpdateResponseMessage",
     "CReflectionWnd::OnPresenceUpdateResponse - exception"},
    {WM_PAYLOAD_PHONE_BUTTON_INFO_UPDATE, "ProcessPhoneButtonInfoUpdateNotification",
     "OnPhoneButtonInfoUpdate - exception"},
    {WM_PAYLOAD_LINE_NOTIFICATION, "CMFToolbar::ProcessLineNotification",
     "CReflectionWnd::OnLineNotification - exception"},
    {WM_PAYLOAD_SPEED_DIAL_CREATE_SYNC, "ProcessSpeedDialCreateSyncMessage",
     "CReflectionWnd::OnSpeedDialCreateSyncMessage - exception"},
    {WM_PAYLOAD_USER_PHONE_LIST_QUERY_RESULT, "CMFToolbar::ProcessUserPhoneListQueryResult",
     "CReflectionWnd::OnUserPhoneListQueryResult - exception"},
    {WM_PAYLOAD_PRESENCE_USER_UPDATE_INFO, "CMFToolbar::ProcessPresenceUserUpdateInfo",
     "OnPresenceUserUpdateInfo - exception"},
    {WM_PAYLOAD_LINE_SELECT_REQUEST, "ProcessLineSelectRequest", "CReflectionWnd::OnLineSelectRequest - exception"},
    {WM_PAYLOAD_CALL_CONTACT_QUERY, "ProcessCallContactQueryMessage",
     "CReflectionWnd::OnCallContactQueryMessage - exception"},
    {WM_LANGUAGE_PREFERENCE_CHANGED, "ProcessProcessLanguagePreferenceChangedMessage",
     "OnLanguagePreferenceChangedMessage - exception"},
    {WM_PAYLOAD_SUBSCRIPTION_STATE, "ProcessSubscriptionState", "OnSubscriptionState - exception"},
    {WM_PAYLOAD_PHONE_STATUS, "ProcessPhoneStatusMessage", "CReflectionWnd::OnPhoneStatusNotification - exception"},
    {WM_PAYLOAD_CALL_INFO_LOOKUP, "CMFToolbar::ProcessCallInfoLookup", "CReflectionWnd::OnCallInfoLookup - exception"},
    {WM_PAYLOAD_CALL_INFO_LOGIN, "CMFToolbar::ProcessCallInfoLogin", "CReflectionWnd::OnCallInfoLogin - exception"},
    {WM_PAYLOAD_DIR_QUERY, "CMFToolbar::ProcessDirQuery", "CReflectionWnd::OnDirQuery - exception"},
    {WM_PAYLOAD_SPEED_QUERY, "CMFToolbar::ProcessSpeedDialQuery", "CReflectionWnd::OnSpeedQuery - exception"},
    {WM_PAYLOAD_SIP_RESPONSE, "ProcessSIPResponse", "CReflectionWnd::OnSIPResponse - exception"},
    {WM_PAYLOAD_PRESENCE_USER_INFO_RESPONSE, "CMFToolbar::ProcessPresenceUserInfoResponseMessage",
     "CReflectionWnd::OnPresenceUserInfoResponse - exception"},
    {WM_PAYLOAD_CALL_INFO, "ProcessCallInfoMessage", "CReflectionWnd::OnCallInfo - exception"},
    {WM_PAYLOAD_CALL_STATE, "ProcessCallStateMessage", "CReflectionWnd::OnCallState - exception"},
    {WM_PAYLOAD_USER_ACCOUNT_QUERY_RESULT, "CMFToolbar::OnUserAccountQueryResult",
     "CReflectionWnd::OnUserAccountQueryResult - exception"},
};

class RoutingTest : public SitedBand {
 protected:
  platform::WindowHandle Reflection() { return band->Reflection().PostHandle(); }
  // Posts a counted object with message (none for the language change); the object posted.
  Message* Post(uint32_t message) {
    // The one route without an object. The lparam 0x1234 is no valid address, so a handler that
    // took it for a payload would fail here. The null result lets the caller compare it with the
    // object noted in calls, which must be null as well.
    if (message == WM_LANGUAGE_PREFERENCE_CHANGED) {
      EXPECT_TRUE(platform::PostWindowMessage(Reflection(), message, 0, 0x1234));  // lparam means nothing
      return nullptr;
    }
    auto object = std::make_unique<CountedMessage>();
    // Taken before the move and good for comparing addresses only, because the object is already
    // freed once the loop has run.
    Message* posted = object.get();
    EXPECT_TRUE(PostPayload(Reflection(), message, std::move(object)));
    return posted;
  }
};

TEST_F(RoutingTest, EachPostedPayloadReachesItsMethodAndIsFreed) {
  // Catches a row that was dropped from the table, which the loop alone would pass over in
  // silence.
  ASSERT_EQ(std::size(kRoutes), 24u);
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.method);
    calls.clear();
    Message* posted = Post(route.message);
    Drain();
    // Exactly one call: the message must neither be lost nor set off a second noted method. The
    // assertion also guards the reads of calls[0] below.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, route.method);
    EXPECT_EQ(calls[0].object, posted);
    EXPECT_EQ(CountedMessage::alive, 0);
  }
}

TEST_F(RoutingTest, AMethodThatThrowsIsLoggedWithItsHandlersTextAndTheNextMessageRuns) {
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.method);
    throwFrom = route.method;
    calls.clear();
    Post(route.message);
    // The follow-up must go to another method than the one that throws, as throwFrom is still set.
    // It is the call state message, except on the call state's own row, where the call info
    // message takes its place.
    Post(WM_PAYLOAD_CALL_STATE == route.message ? WM_PAYLOAD_CALL_INFO : WM_PAYLOAD_CALL_STATE);
    Drain();
    // The call that throws is counted too, hence two.
    EXPECT_EQ(calls.size(), 2u);  // the second message ran after the first one's exception
    EXPECT_EQ(CountedMessage::alive, 0);
  }
  // Each handler's own text, at FATAL.
  ASSERT_TRUE(LogHolds(kRoutes[std::size(kRoutes) - 1].failure));
  // Read once, after the text of the last row has shown up. The routes ran in table order, so the
  // earlier texts should be there by then.
  std::string log = ToolbarLog();
  for (const Route& route : kRoutes) {
    size_t at = log.find(route.failure);
    ASSERT_NE(at, std::string::npos) << route.failure;
    // Goes back to the start of the line so that FATAL has to stand on the same line, ahead of the
    // handler's text. If no line break comes before it, the text is on the first line and the
    // search starts at 0.
    size_t lineStart = log.rfind('\n', at);
    EXPECT_NE(log.substr(lineStart == std::string::npos ? 0 : lineStart, at - lineStart).find("FATAL"),
              std::string::npos)
        << route.failure;
  }
  // Straight through the window: the result is 0.
  throwFrom = "CMFToolbar::ProcessDirQuery";
  auto object = std::make_unique<CountedMessage>();
  EXPECT_TRUE(PostPayload(Reflection(), WM_PAYLOAD_DIR_QUERY, std::move(object)));
  Drain();
  EXPECT_EQ(CountedMessage::alive, 0);
}

TEST_F(RoutingTest, OtherMessagesReachTheToolbarsMapThroughTheReflectionWindow) {
  struct Case {
    uint32_t message;
    const char* method;
    // Says how the message is posted, with a counted object or bare, and whether the noted call
    // must then hold an object.
    bool carriesObject;
    // Calls noted after the handler's own, in order. Empty by default, so most rows leave it out.
    std::vector<std::string> after = {};  // what the handler calls of the others
  };
  const Case cases[] = {
      {WM_SIP_OBJ_READY, "CMFToolbar::OnSIPObjReady", false},
      {WM_SIP_OBJ_ERROR, "CMFToolbar::OnSIPObjError", false},
      {WM_SIP_OBJ_DISCONNECTED, "CMFToolbar::OnSIPObjDisconnected", false, {"ClearPhoneLines"}},
      {WM_RESET_SIP_OBJ, "CMFToolbar::OnResetSIPObj", false},  // nothing sends it, but it is handled
      {WM_TAPI_SESSION_CLOSED, "CMFToolbar::OnTAPISessionClosed", true},
      {WM_MAPI_SYNC, "CMFToolbar::OnMAPISync", true},
      {WM_DIAL_PLAN_SYNC, "CMFToolbar::OnDialPlanSync", true},
      {WM_BROWSER_NEW_WINDOW2, "OnNewWindow2", false},
      {WM_BROWSER_DOCUMENT_COMPLETE, "CMFToolbar::OnBrowserDocumentComplete", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    calls.clear();
    if (c.carriesObject) {
      EXPECT_TRUE(PostPayload(Reflection(), c.message, std::make_unique<CountedMessage>()));
    } else {
      EXPECT_TRUE(platform::PostWindowMessage(Reflection(), c.message));
    }
    Drain();
    // The full list is compared, so an extra call fails as well. For the disconnect it is
    // CMFToolbar::OnSIPObjDisconnected followed by ClearPhoneLines.
    std::vector<std::string> expected = {c.method};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    ASSERT_EQ(Methods(), expected);
    EXPECT_EQ(calls[0].object != nullptr, c.carriesObject);
    EXPECT_EQ(CountedMessage::alive, 0);  // the log-only handlers free what they were given
  }
  EXPECT_TRUE(LogHolds("CMFToolbar::OnTAPISessionClosed - not supported for FREE PARLEON DESK"));
  EXPECT_TRUE(LogHolds("CMFToolbar::OnDialPlanSync - supported for PARLEON OFFICE only"));
}

TEST_F(RoutingTest, AButtonClickComesBackToTheToolbarAsAReflectedCommand) {
  HWND bar = toolbarWindow();
  // A disabled Qt widget ignores mouse events, so without this the click would do nothing.
  ui::ToolbarEnableButton(bar, ID_ANSWER, true);
  QWidget* answer = ui::ToolbarButtonWidget(bar, ID_ANSWER);
  ASSERT_NE(answer, nullptr);
  QPointF inside(4, answer->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, inside, answer->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // Qt's last button argument is the state after the event, so the left button is held in the
  // press and no longer in the release.
  QMouseEvent release(QEvent::MouseButtonRelease, inside, answer->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // sendEvent delivers at once, without the event loop, so the command is checked with no Drain
  // between.
  QApplication::sendEvent(answer, &press);
  QApplication::sendEvent(answer, &release);
  EXPECT_EQ(Methods(), std::vector<std::string>{"CMFToolbar::OnCommand"});

  // The same through the reflection window: a command that names a control is reflected, one without is not.
  calls.clear();
  // In WM_COMMAND the lparam holds the handle of the control that sent it, and the low word of the
  // wparam holds its id. With an lparam of 0, as in the second send, there is no control to
  // reflect the command to.
  ui::SendMessageTo(band->Reflection().GetHandle(), WM_COMMAND, ui::MakeWParam(ID_ANSWER, 0),
                    static_cast<LPARAM>(bar.id));
  EXPECT_EQ(Methods(), std::vector<std::string>{"CMFToolbar::OnCommand"});
  calls.clear();
  ui::SendMessageTo(band->Reflection().GetHandle(), WM_COMMAND, ui::MakeWParam(ID_ANSWER, 0), 0);
  EXPECT_TRUE(calls.empty());

  // Any control of the window hears its notices raised by 0x2000.
  std::vector<uint32_t> heard;
  HWND edit = toolbar().m_DialBox.EditControl();
  // Stands in for the edit's procedure. The answer 77 shows that the control's result travels back
  // through the reflection window to the sender: 0x0115 goes in, 0x2115 is heard, 77 comes out.
  ui::SetWindowProcedure(edit, [&](uint32_t message, WPARAM, LPARAM) -> intptr_t {
    heard.push_back(message);
    return 77;
  });
  EXPECT_EQ(ui::SendMessageTo(band->Reflection().GetHandle(), 0x0115 /* WM_VSCROLL */, 0, static_cast<LPARAM>(edit.id)),
            77);
  EXPECT_EQ(heard, std::vector<uint32_t>{0x2115});
  // The procedure refers to the local list heard, so it has to be taken off before the test ends.
  ui::SetWindowProcedure(edit, {});
}

TEST_F(RoutingTest, ADroppedFileIsOnlyNotedAndShowsNoBox) {
  std::vector<ui::MessageBoxCall> boxes;
  // Notes any box and answers it with OK, so an unexpected one shows up as a failed check. It
  // refers to the local boxes and is therefore removed before the test ends.
  ui::SetMessageBoxAnswerer([&](const ui::MessageBoxCall& call) {
    boxes.push_back(call);
    return ui::kIdOk;
  });
  EXPECT_EQ(ui::SendMessageTo(toolbarWindow(), WM_DROPFILES, 0x55, 0), 0);
  ui::SetMessageBoxAnswerer({});
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(LogHolds("toolbar drag drop"));
}

TEST_F(RoutingTest, ClosingWithPostsQueuedFreesEveryObject) {
  for (const Route& route : kRoutes) Post(route.message);
  EXPECT_TRUE(PostPayload(Reflection(), WM_TAPI_SESSION_CLOSED, std::make_unique<CountedMessage>()));
  // The 24 routes give 23 objects, as the language change has none, and the closed TAPI session
  // adds one.
  ASSERT_EQ(CountedMessage::alive, 24);
  // Copied now because the band, through which the handle is fetched, is gone after the reset.
  platform::WindowHandle reflection = Reflection();
  band->SetSite(nullptr);
  band.Reset();  // before the loop ran any of them
  // No Drain has run, so it is the teardown that freed the objects. The empty list of calls
  // confirms that no method saw them.
  EXPECT_EQ(CountedMessage::alive, 0);
  EXPECT_TRUE(calls.empty());
  // A listener that posts late finds no window, and its object is freed at once.
  EXPECT_FALSE(PostPayload(reflection, WM_PAYLOAD_CALL_INFO, std::make_unique<CountedMessage>()));
  EXPECT_EQ(CountedMessage::alive, 0);
}

TEST_F(RoutingTest, APayloadArrivingWhileTheToolbarClosesIsFreedWithAQuitLine) {
  // Sent, not posted, so the toolbar has handled it before the payload is queued. The reflection
  // window is still there and accepts the post.
  toolbar().SendMessage(WM_DESTROY);  // the toolbar's window is going
  Post(WM_PAYLOAD_LINE_QUERY);
  Drain();
  // The method gives up before its call is noted, and the payload must be freed on that early way
  // out too.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(CountedMessage::alive, 0);
  EXPECT_TRUE(LogHolds("CMFToolbar::ProcessLineQuery - main window destroyed - quit"));
}

}  // namespace
