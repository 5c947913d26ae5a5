// The add-in's phone lines on zvLSS run as a service, with the scripted call controller answering the line
// query and publishing calls on the phone's event: the toolbar's call sequences run on the add-in's line box
// (plain item texts, a DN's second line behind six blanks), under both ways an item's text is replaced, and the
// add-in's own selection rules; the call actions' requests for the selected line as the agent receives them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "addin_line_rows.h"
#include "balloons.h"
#include "addincommon/AddinLog.h"
#include "platform/ui/edit_window.h"
#include "platform/ui/keys.h"
#include "browsertoolbar/tests/line_rows.h"
#include "mailaddin/AddinIds.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace addin_testing;
using namespace mailaddin;
using callcontroller_testing::LineAnswer;
using platform::com::Argument;
using toolbar_testing::ButtonState;
using toolbar_testing::kPhone;

// The whole file is read at each call. A test that wants only its own lines notes the size first
// and cuts the text there.
std::string AddinLog() { return testing_support::ReadFile(Configure::GetOLToolbarLogFile()); }

// The ERROR lines of a piece of the log but the settings' reads of absent registry values.
std::vector<std::string> LineErrors(const std::string& log) {
  // Whole lines are collected and not a count, so a failed comparison prints what was logged.
  std::vector<std::string> errors;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("[ERROR]") != std::string::npos && line.find("Registry::") == std::string::npos) {
      errors.push_back(line);
    }
  }
  return errors;
}

// The parameter is the client's version number and goes to Connect. Add-in and controller talk
// over a hub in the same test. LoadLines, Publish and PublishNotice run the client's loop until
// the add-in has handled what they caused, so a test may read the controls right after them; false
// means that the sending failed or the wait timed out.
class AddinWithLines : public AddinFixture, public ::testing::WithParamInterface<int> {
 public:  // the shared call sequences run on it
  void SetUp() override {
    platform::ui::testing::App();  // the balloons' screen
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    Connect(GetParam(), OnHub(hub.Port(), "lines", "Sip-Word"));
    // Counts the handled calls per dispatch id. The helpers below note a count, cause something
    // and wait until it has grown.
    addin->SetInvokeObserver([this](int32_t id, const std::string&) { ++handled[id]; });
    // The controller logs in only after the add-in reports its server as up, so a test starts with
    // both parties on the hub.
    ASSERT_TRUE(Pump([&] { return addin->m_bLocalSipServerUp.load(); }));
    ASSERT_TRUE(cc.LogIn(hub.Port()));
  }
  // A balloon a test showed is its own: it neither meets the next test nor outlives the program.
  void TearDown() override {
    CloseBalloons();
    AddinFixture::TearDown();
  }
  // Handlers of the add-in run on the client's loop, which is this thread; a plain sleep here
  // would keep them from running.
  bool Pump(const std::function<bool()>& done, int timeoutMs = 15000) { return loop.RunUntil(done, timeoutMs); }

  // The answers are taken by value because each of them gets the AutoSelectButton field before it
  // goes to the controller. The default passed on is -1.
  bool LoadLines(std::vector<LineAnswer> answers, int autoSelectButton = -1) {
    for (auto& answer : answers) answer.Set("AutoSelectButton", std::to_string(autoSelectButton));
    cc.SetButtons(answers);
    PhoneSettingsRecord phone;
    phone.phoneName = kPhone;
    phone.serverAddress = "10.0.0.5";
    addin->m_Phones = {phone};
    // Only a step still at 0 is moved on; a second load in the same test leaves the step as it is.
    if (addin->m_nConnectionStep == 0) addin->m_nConnectionStep = 5;
    // One handled message is expected per answer, so two buttons need the count to rise by 2.
    // Taking it before the query keeps answers of an earlier load out.
    const int before = handled[kDispProcessLineQuery];
    addin->QueryPhonelines();
    return Pump([&] { return handled[kDispProcessLineQuery] >= before + static_cast<int>(answers.size()); });
  }
  bool Publish(const std::string& kind, const callcontroller_testing::Call& call) {
    // Any kind other than "CallState" is awaited at the call info handler, so a new kind needs its
    // own branch here or the wait times out.
    const int32_t method = kind == "CallState" ? kDispProcessCallStateMessage : kDispProcessCallInfoMessage;
    const int before = handled[method];
    if (!cc.PublishToPhone(kPhone, callcontroller_testing::CallText(kind, call)).ok()) return false;
    return Pump([&] { return handled[method] > before; });
  }
  // A notice of the phone; replies: the line query answers it brings (the query asked again).
  bool PublishNotice(const std::string& kind, const std::string& text, size_t replies) {
    const int32_t method = kind == "PhoneStatus" ? kDispProcessPhoneStatusMessage : kDispProcessLineNotification;
    // With replies 0 the second condition holds at once and just the notice is awaited. Otherwise
    // the new answers must have been handled too, not merely asked for.
    const int before = handled[method], answered = handled[kDispProcessLineQuery];
    if (!cc.PublishToPhone(kPhone, text).ok()) return false;
    return Pump([&] {
      return handled[method] > before && handled[kDispProcessLineQuery] >= answered + static_cast<int>(replies);
    });
  }
  std::vector<std::string> Items() {
    std::vector<std::string> texts;
    // The box counts its items from 1, the returned vector from 0.
    for (int i = 1; i <= LineBox()->ListCount(); ++i) texts.push_back(Utf8(LineBox()->List(i)));
    return texts;
  }
  // The selected item from 0, as the toolbar's tables count; -1 none.
  int Selected() { return LineBox()->ListIndex() - 1; }
  ButtonState Button(uint32_t command) {
    auto button = Tagged(kButtonTags.at(command));
    // The third field is not read from the control, so expected states must have false there. A
    // command without a tag makes at() throw.
    return {button->Visible(), button->Enabled(), false};
  }
  void ExpectListAndItemsAgree() {
    // Lines cleared: the place-holder alone, which stands for no line.
    if (Items() == std::vector<std::string>{"No Phone Lines Are Available"}) {
      // This case is handled apart because the box then has 1 item and the add-in 0 lines, which
      // the size comparison below would reject.
      EXPECT_TRUE(addin->m_LineBoxLines.empty());
      return;
    }
    // The add-in keeps one line per item in the order of the box, and each line knows its own
    // position from 0. Code that adds, removes or moves an item has to renumber the lines behind
    // it.
    ASSERT_EQ(static_cast<int>(addin->m_LineBoxLines.size()), LineBox()->ListCount());
    for (size_t i = 0; i < addin->m_LineBoxLines.size(); ++i) {
      EXPECT_EQ(addin->m_LineBoxLines[i]->m_nItemIndex, static_cast<int>(i)) << "item " << i + 1;
    }
  }
  bool Logged(const std::string& text) {
    // The whole log is searched, not just what came after the call under test. The wait is shorter
    // than the usual one, 5 s.
    return Pump([&] { return AddinLog().find(text) != std::string::npos; }, 5000);
  }
  // Line 10 of button 1 with call 7 in a state, its item selected.
  void LineIn(int state, int function) {
    ASSERT_TRUE(LoadLines({toolbar_testing::LineOf(0, 1, 10, 1, "2001", function)}));
    // An idle line is left as loaded, without any call; the other states come from a published
    // call.
    if (state != ls::kIdle) {
      ASSERT_TRUE(Publish("CallInfo", toolbar_testing::CallOn(10, 1, state)));
    }
    LineBox()->SetListIndex(1);
  }

  // Members are destroyed in reverse order, so the controller goes before the hub it is logged in
  // to.
  hub_testing::HubService hub;
  callcontroller_testing::ScriptedController cc;
  // An id that has not come yet reads as 0, so a helper may take its starting count before the
  // first call.
  std::map<int32_t, int> handled;
};

INSTANTIATE_TEST_SUITE_P(OutlookVersions, AddinWithLines, ::testing::Values(12, 14),
                         [](const ::testing::TestParamInfo<int>& info) { return "Outlook" + std::to_string(info.param); });

TEST_P(AddinWithLines, TheToolbarsCallSequencesRunOnTheLineBoxWithTheAddinsTexts) {
  // The flows run one after another on the same connected add-in, and the trace names the one that
  // failed.
  for (const toolbar_testing::Flow& flow : toolbar_testing::kFlows) {
    SCOPED_TRACE(flow.name);
    RunAddinFlow(*this, cc, flow);
  }
}

TEST_P(AddinWithLines, ThePlaceHolderHasNoLineAndAnItemNumberOutsideTheBoxIsRefused) {
  ASSERT_EQ(Items(), (std::vector<std::string>{"No Phone Lines Are Available"}));
  EXPECT_FALSE(LineBox()->Enabled());
  // The box shows one item, the place-holder, but the add-in has no line for it. The counts 1 and
  // 0 differ, so no call is returned and the difference is logged.
  EXPECT_EQ(addin->GetCurrentCall(), nullptr);
  EXPECT_TRUE(Logged("GetCurrentCall - combo items count:1 and visible items count:0 - are different - should always "
                     "be equal"));

  ASSERT_TRUE(LoadLines(toolbar_testing::kTwoButtons));
  ASSERT_EQ(LineBox()->ListIndex(), 1);
  // With two lines the valid numbers are 1 and 2. 0 and -1 lie below them and 3 is the first
  // above; the selection must stay on item 1 each time.
  for (int outside : {0, -1, 3}) {
    addin->SafelySelectLine(outside);
    EXPECT_EQ(LineBox()->ListIndex(), 1) << outside;
  }
  EXPECT_TRUE(Logged("SafelySelectLine - invalid index:d - quit"));
  // A disabled box is selected in and stays disabled.
  LineBox()->SetEnabled(false);
  addin->SafelySelectLine(2);
  EXPECT_EQ(LineBox()->ListIndex(), 2);
  EXPECT_FALSE(LineBox()->Enabled());
  EXPECT_EQ(addin->SafeGetSelectedLineIndex(), 2);
  ASSERT_NE(addin->GetCurrentCall(), nullptr);
  EXPECT_EQ(addin->GetCurrentCall()->lineId, 20);
}

TEST_P(AddinWithLines, ABusyMonitorLineFirstIsFoundWithoutBeingSelected) {
  ASSERT_TRUE(LoadLines({toolbar_testing::LineOf(0, 2, 30, 3, "3001", kButtonMonitor),
                         toolbar_testing::LineOf(1, 2, 10, 1, "2001")}));
  // The load passes over the monitor line at 0 and selects the user's own line at 1.
  ASSERT_EQ(Selected(), 1);
  ASSERT_TRUE(Publish("CallInfo", toolbar_testing::Incoming(30, 3, ls::kOffering)));
  EXPECT_EQ(Items(), (std::vector<std::string>{"Busy - Line 3001", "2001 - Idle"}));
  PhoneLine* found = addin->SelectFirstNonIdleLine();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->lineId, 30);
  EXPECT_EQ(Selected(), 1);
}

TEST_P(AddinWithLines, AnotherPartysLineSelectionSelectsThatLineAndIsNotToldAgain) {
  hub_testing::HubParty sidebar("zvXKUIESidebar");
  ASSERT_TRUE(sidebar.LogInAuthorized(hub.Port()));
  // Subscribed before the lines are loaded, so every selection notice from the load onwards
  // reaches this party and can be counted.
  ASSERT_TRUE(sidebar.SubscribeAnswered("zvLocalSipServer", "IEToolbar.LineSelect", "nousername", "x"));
  ASSERT_TRUE(LoadLines(toolbar_testing::kTwoButtons));
  ASSERT_EQ(Selected(), 0);
  // The load tells line 10 only; only one notice of line 20 may come.
  auto lineSelect = [](const hub_testing::Frame& f) {
    // The line end belongs to the match; without it line_id=20 would also match an id such as 200.
    return f.kind == hub_testing::FrameKind::kNotify && f.event == "IEToolbar.LineSelect" &&
           f.Text().find("line_id=20\r\n") != std::string::npos;
  };
  // Invoke is called directly with the text that another party's notice would bring, so the test
  // needs no second sender.
  EXPECT_EQ(addin->Invoke(kDispProcessLineSelect,
                          {Argument::Text(u"ViewClass=IEToolbar.LineSelect\r\nline_id=20\r\naddress_id=0\r\n"
                                          u"call_id=-1\r\nphone_id=SEP0001\r\n")}),
            platform::com::S_OK);
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(Button(toolbar::ID_DIAL), (ButtonState{true, true, false}));
  // A selection of a line the add-in does not have changes nothing.
  addin->Invoke(kDispProcessLineSelect, {Argument::Text(u"ViewClass=IEToolbar.LineSelect\r\nline_id=99\r\n"
                                                        u"address_id=0\r\nphone_id=SEP0001\r\n")});
  EXPECT_EQ(Selected(), 1);
  // The request for the selected line is the first notice the other party gets.
  addin->Invoke(kDispProcessLineSelectRequest, {Argument::Text(u"ViewClass=LineSelectedRequest\r\n")});
  ASSERT_TRUE(Pump([&] { return !sidebar.Frames(lineSelect).empty(); }));
  const hub_testing::Frame frame = sidebar.Frames(lineSelect).front();
  EXPECT_EQ(frame.Text(), "ViewClass=IEToolbar.LineSelect\r\nline_id=20\r\naddress_id=0\r\ncall_id=0\r\n"
                          "call_state=1\r\nphone_id=SEP0001\r\nis_transfered=0\r\nis_conferenced=0\r\n");
  EXPECT_EQ(sidebar.Frames(lineSelect).size(), 1u);
}

TEST_P(AddinWithLines, TheUsersChoiceOfALineSetsTheButtonsAndIsToldToTheOtherParties) {
  hub_testing::HubParty sidebar("zvXKUIESidebar");
  ASSERT_TRUE(sidebar.LogInAuthorized(hub.Port()));
  ASSERT_TRUE(sidebar.SubscribeAnswered("zvLocalSipServer", "IEToolbar.LineSelect", "nousername", "x"));
  auto noticeOf = [](const char* line) {
    // The lambda keeps the pointer and not a copy of the text, so it must be given strings that
    // outlive it, such as literals.
    return [line](const hub_testing::Frame& f) {
      return f.kind == hub_testing::FrameKind::kNotify && f.event == "IEToolbar.LineSelect" &&
             f.Text().find(line) != std::string::npos;
    };
  };
  ASSERT_TRUE(LoadLines(toolbar_testing::kTwoButtons));
  ASSERT_TRUE(Publish("CallInfo", toolbar_testing::Outgoing(20, 2, ls::kConnected)));
  ASSERT_EQ(Selected(), 1);
  // Every notice so far has come once the one of the connected call is there.
  ASSERT_TRUE(Pump([&] { return !sidebar.Frames(noticeOf("call_state=256\r\n")).empty(); }));
  const size_t before = sidebar.Frames(noticeOf("line_id=10\r\n")).size();
  LineBox()->Choose(1);
  EXPECT_EQ(Button(toolbar::ID_ANSWER), (ButtonState{true, false, false}));
  EXPECT_EQ(Button(toolbar::ID_HOLD).shown, false);
  EXPECT_TRUE(Pump([&] { return sidebar.Frames(noticeOf("line_id=10\r\n")).size() > before; }));
}

TEST_P(AddinWithLines, PhoneTroubleLeavesThePlaceHolderAndAReinitializedLineIsQueriedAgain) {
  ASSERT_TRUE(LoadLines(toolbar_testing::kTwoButtons));
  ASSERT_TRUE(cc.PublishToPhone(kPhone, "ViewClass=PhoneStatus\r\nStatus=Disconnected\r\n").ok());
  ASSERT_TRUE(Pump([&] { return handled[kDispProcessPhoneStatusMessage] > 0; }));
  EXPECT_EQ(Items(), (std::vector<std::string>{"No Phone Lines Are Available"}));
  EXPECT_TRUE(addin->m_LineBoxLines.empty());
  EXPECT_TRUE(addin->m_PhoneLines.empty());
  EXPECT_FALSE(LineBox()->Enabled());
  // Noted after the phone was lost, so the growth below can come only from a query that the
  // reinitialization caused; the test itself asks for nothing.
  const size_t queries = cc.Requests("LineQuery").size();
  ASSERT_TRUE(cc.PublishToPhone(kPhone, "ViewClass=LineNotification\r\nMessage=LINEDEVSTATE_REINIT\r\n").ok());
  ASSERT_TRUE(Pump([&] { return cc.Requests("LineQuery").size() > queries; }));
  // A second wait is needed because the controller sees the query before the add-in has handled
  // its answers. The controller still holds the two buttons of the load, so the same lines come
  // back.
  ASSERT_TRUE(Pump([&] { return Items() == std::vector<std::string>{"2001 - Idle", "2002 - Idle"}; })) << AddinLog();
  ExpectListAndItemsAgree();
}

TEST_P(AddinWithLines, AReplyWithoutLinesLeavesThePlaceHolderAndTheCallButtonsOffWithoutAnError) {
  const LineAnswer countZero = toolbar_testing::LineOf(0, 0, 10, 1, "2001");
  struct Reply {
    LineAnswer answer;
    const char* balloon;  // null: none
  };
  for (const Reply& reply : {Reply{countZero, "No phone lines are found for your current phone"},
                             Reply{toolbar_testing::NoLinesAnswer(), nullptr}}) {
    const LineAnswer& answer = reply.answer;
    // Balloons of the connection or of the round before are closed, so those found after the load
    // belong to this reply.
    CloseBalloons();
    // The log is cut here, so that errors logged before this reply do not count against it.
    const size_t logged = AddinLog().size();
    ASSERT_TRUE(LoadLines({answer}));
    const std::vector<Shown> shown = Balloons();
    if (reply.balloon) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, reply.balloon);
      EXPECT_EQ(shown[0].title, "");
    } else {
      EXPECT_TRUE(shown.empty());
    }
    EXPECT_EQ(Items(), (std::vector<std::string>{"No Phone Lines Are Available"}));
    EXPECT_FALSE(LineBox()->Enabled());
    EXPECT_TRUE(addin->m_PhoneLines.empty());
    for (uint32_t command : {toolbar::ID_DIAL, toolbar::ID_ANSWER}) {
      EXPECT_FALSE(Button(command).enabled) << command;
    }
    // Compared with an empty vector so that a failure prints the unexpected lines.
    EXPECT_EQ(LineErrors(AddinLog().substr(logged)), std::vector<std::string>{});
  }
}

TEST_P(AddinWithLines, TheReloadAsksThroughIAddinASecondLaterAndASecondStartMeanwhileIsRefused) {
  ASSERT_TRUE(LoadLines(toolbar_testing::kOneLine));
  addin->m_bUserAccountQueried = true;
  const size_t queries = cc.Requests("LineQuery").size();
  const int asked = handled[kDispQueryPhonelines];
  // The second call follows at once, while the first thread still waits out its second, and must
  // be turned away. Two queries instead of one would mean that both had started.
  addin->StartReloadPhoneLineThread();
  addin->StartReloadPhoneLineThread();
  EXPECT_TRUE(Logged("StartReloadPhoneLineThread thread started - quit"));
  // The test's thread is the mail client's: the query is asked of it, and the agent gets it.
  ASSERT_TRUE(Pump([&] { return handled[kDispQueryPhonelines] > asked; }));
  ASSERT_TRUE(Pump([&] { return cc.Requests("LineQuery").size() > queries; }));
  // The flag falls when the reload has ended. Only then is the number of queries final and can be
  // compared with asked + 1.
  ASSERT_TRUE(Pump([&] { return !addin->m_bReloadingLines.load(); }));
  EXPECT_EQ(handled[kDispQueryPhonelines], asked + 1);
}

// ---- the call actions on the lines ------------------------------------------------------------------------
TEST_P(AddinWithLines, EachActionSendsItsTextInKeyOrderForTheLineInItsState) {
  for (const ActionCase& c : ActionCases()) {
    SCOPED_TRACE(c.name);
    // The line is loaded and selected anew for each case, and the typed text is set after that, so
    // the load cannot change it.
    LineIn(c.state, c.function);
    DialBox()->SetText(Utf16(c.typed));
    const size_t before = cc.Requests(c.kind).size();
    // Enter and Escape go straight to the add-in's handlers for these keys; the other cases click
    // the button found by the tag.
    if (c.how == kEnter) {
      addin->ProcessDirNumEnter();
    } else if (c.how == kEscape) {
      addin->ProcessDirNumEscape();
    } else {
      Ptr<Control> button = Tagged(c.tag);
      ASSERT_TRUE(button);
      // The button is shown and enabled by force, so that the click goes through in whatever state
      // the line left it. The case is about the request, not about the button's look.
      button->SetVisible(true);
      button->SetEnabled(true);
      button->Click();
    }
    ASSERT_TRUE(cc.WaitRequests(c.kind, before + 1));
    // The last request of this kind is the one just awaited. Its whole text is compared, so a
    // field in another place fails as well.
    EXPECT_EQ(cc.Requests(c.kind).back().Text(), c.text);
  }
}

TEST_P(AddinWithLines, DiallingShowsTheHiddenBarAndClearsTheDialBox) {
  LineIn(ls::kIdle, kButtonCallHandling);
  // The bar is hidden first, so that finding it visible at the end can be due to the dialling
  // alone.
  Bar()->SetVisible(false);
  DialBox()->SetText(u"5551234");
  const size_t before = cc.Requests("LineDial").size();
  addin->DialFromDialBox();
  ASSERT_TRUE(cc.WaitRequests("LineDial", before + 1));
  EXPECT_TRUE(Bar()->Visible());
  EXPECT_EQ(DialBox()->Text(), u"");
}

// ---- the keys of the dial box's edit --------------------------------------------------------------------
TEST_P(AddinWithLines, EnterInTheDialBoxsEditDialsItsDigitsAndEscapeHangsUpAndClosesTheDropDown) {
  LineIn(ls::kIdle, kButtonCallHandling);
  // The client's edit of the dial box, where the box is on the screen; its typing is the box's text.
  DialBox()->SetGeometry(100, 50, 140, 22);
  QWidget bar;
  // Same place and size as the dial box above. The add-in has to find the edit belonging to the
  // box, and the wait below ends only when it has taken this one.
  bar.setGeometry(100, 50, 140, 22);
  bar.show();
  platform::ui::EditEvents events;
  Ptr<Control> box = DialBox();
  // The box is captured by value, so the handlers hold their own reference to it.
  events.edited = [box](const std::u16string& text) { box->TypeText(text); };
  events.focusLost = [box] { box->DropTyping(); };
  // The edit's window class differs with the client's version: 14 gets RICHEDIT60W and 12 gets
  // RichEdit20W. The add-in must accept both.
  HWND edit = platform::ui::CreateEditWindow(&bar, GetParam() >= 14 ? u"RICHEDIT60W" : u"RichEdit20W", events);
  platform::ui::WidgetOf(edit)->setGeometry(0, 0, 140, 22);
  platform::ui::WidgetOf(edit)->show();
  ASSERT_TRUE(Pump([&] {
    // Qt's own events are handled in each round too, since the edit is a Qt widget that has to be
    // shown and placed before it can be found.
    QCoreApplication::processEvents();
    return addin->OutlookCBBox().EditWindow() == edit;
  }));
  QWidget* widget = platform::ui::WidgetOf(edit);
  // sendEvent delivers at once and does not take ownership, so the events may live on the stack
  // and their effect is there when the call returns.
  auto key = [&](int code, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
  };
  // A digit's key code is Key_0 plus its value, so 5 gives Key_5. The a in the middle must be kept
  // out: "555a1234" leaves "5551234" in the edit.
  for (QChar c : QString("555a1234")) key(c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
  EXPECT_EQ(qobject_cast<QLineEdit*>(widget)->text(), "5551234");

  const size_t dials = cc.Requests("LineDial").size();
  key(Qt::Key_Return, "\r");
  ASSERT_TRUE(cc.WaitRequests("LineDial", dials + 1));
  EXPECT_EQ(cc.Requests("LineDial").back().Text(),
            "ViewClass=LineDial\r\nline_id=10\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\nNumber=5551234\r\n"
            "Company=\r\n");

  ASSERT_TRUE(Publish("CallInfo", toolbar_testing::CallOn(10, 1, ls::kConnected)));
  // The list is opened first, so that Escape has both things to do: end the call and close the
  // list.
  addin->PopupCtrl().ShowDropDown(true);
  const size_t hangups = cc.Requests("LineHangup").size();
  key(Qt::Key_Escape, "\x1b");
  ASSERT_TRUE(cc.WaitRequests("LineHangup", hangups + 1));
  EXPECT_EQ(cc.Requests("LineHangup").back().Text(),
            "ViewClass=LineHangup\r\nline_id=10\r\ncall_id=7\r\nphone_id=SEP0001\r\nType=EndCall\r\n");
  EXPECT_FALSE(addin->PopupCtrl().IsDroppedDown());
  EXPECT_EQ(cc.Requests("LineDial").size(), dials + 1);  // Enter dialled once, Escape not at all
}

}  // namespace
