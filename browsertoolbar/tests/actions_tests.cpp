// The call actions of a toolbar on zvLSS, as the scripted call controller and desktop client receive them: every
// request's text in its key order, the balloons of a missing line, number or wrong state with their parents, the
// choice of a free line for dialling, speed dials, dropped text and the dial box's digits.
#include <gtest/gtest.h>

#include <functional>

#include "browsertoolbar/tests/lines_fixture.h"
#include "testing/desktop/ScriptedDesktopClient.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;
using callcontroller_testing::Call;
namespace ls = line_state;

class ToolbarCallActions : public ToolbarWithLines {
 protected:
  HWND DialBox() { return toolbar().m_DialBox.GetHandle(); }
  void Type(const std::string& text) { platform::ui::ComboExSetText(DialBox(), QString::fromStdString(text).toStdU16String()); }
  std::string DialBoxText() { return Utf8Of(platform::ui::ComboExGetText(DialBox())); }
  // The line 10 of button 1 (and the line 20 of button 2) in a state, with call 7.
  void LinesIn(int state, int function = kButtonCallHandling, bool second = false) {
    std::vector<callcontroller_testing::LineAnswer> lines = {LineOf(0, second ? 2 : 1, 10, 1, "2001", function)};
    if (second) lines.push_back(LineOf(1, 2, 20, 2, "2002"));
    ASSERT_TRUE(LoadLines(lines));
    if (state != ls::kIdle) {
      ASSERT_TRUE(Publish("CallInfo", CallOn(10, 1, state)));
    }
  }
  // Every request of the call controller and of the desktop client, in order.
  size_t RequestCount() { return cc.Requests().size(); }
  // More than the dial box lets a user type: only the program can put it there.
  void TypeTooLong() {
    platform::ui::ComboExLimitText(DialBox(), 0);
    Type(std::string(101, '5'));
  }
};

const char* kLine = "line_id=10\r\naddress_id=0\r\nphone_id=SEP0001\r\n";

TEST_F(ToolbarCallActions, EachActionSendsItsTextInKeyOrder) {
  struct Case {
    const char* name;
    int state;
    const char* typed;
    std::function<void(CMFToolbar&)> act;
    const char* kind;
    std::string text;
    bool clears;
  };
  const std::string line = kLine;
  const Case cases[] = {
      {"dial", ls::kIdle, "5551234", [](CMFToolbar& t) { t.DialFromDialBox(); }, "LineDial",
       "ViewClass=LineDial\r\n" + line + "Name=\r\nNumber=5551234\r\nCompany=\r\n", true},
      {"dial drops every letter", ls::kIdle, "1a2", [](CMFToolbar& t) { t.DialFromDialBox(); }, "LineDial",
       "ViewClass=LineDial\r\n" + line + "Name=\r\nNumber=12\r\nCompany=\r\n", true},
      {"answer", ls::kOffering, "", [](CMFToolbar& t) { t.answer(); }, "LineAnswer",
       "ViewClass=LineAnswer\r\nline_id=10\r\ncall_id=7\r\nphone_id=SEP0001\r\n", false},
      {"hang up", ls::kConnected, "99", [](CMFToolbar& t) { t.hangup(); }, "LineHangup",
       "ViewClass=LineHangup\r\nline_id=10\r\ncall_id=7\r\nphone_id=SEP0001\r\nType=EndCall\r\n", false},
      {"hold", ls::kConnected, "", [](CMFToolbar& t) { t.hold(); }, "LineHold",
       "ViewClass=LineHold\r\nline_id=10\r\ncall_id=7\r\nphone_id=SEP0001\r\n", false},
      {"resume", ls::kOnHold, "", [](CMFToolbar& t) { t.Resume(); }, "LineUnhold",
       "ViewClass=LineUnhold\r\nline_id=10\r\ncall_id=7\r\nphone_id=SEP0001\r\n", false},
      {"do not disturb on an idle line", ls::kIdle, "", [](CMFToolbar& t) { t.DoNotDisturb(); }, "LineDevSpecificDND",
       "ViewClass=LineDevSpecificDND\r\nPhoneID=SEP0001\r\nLineID=1\r\nCallID=0\r\n", false},
      {"do not disturb on a call", ls::kConnected, "", [](CMFToolbar& t) { t.DoNotDisturb(); }, "LineDevSpecificDND",
       "ViewClass=LineDevSpecificDND\r\nPhoneID=SEP0001\r\nLineID=10\r\nCallID=7\r\n", false},
      {"park without a number", ls::kConnected, "", [](CMFToolbar& t) { t.park(); }, "LinePark",
       "ViewClass=LinePark\r\nline_id=10\r\naddress_id=0\r\ncall_id=7\r\nphone_id=SEP0001\r\nName=\r\nCompany=\r\n",
       true},
      {"park at a number", ls::kConnected, "777", [](CMFToolbar& t) { t.park(); }, "LinePark",
       "ViewClass=LinePark\r\nline_id=10\r\naddress_id=0\r\ncall_id=7\r\nphone_id=SEP0001\r\nName=\r\nNumber=777\r\n"
       "Company=\r\n",
       true},
      {"set up a conference", ls::kConnected, "5550002", [](CMFToolbar& t) { t.SetupConference(); },
       "LineSetupConference",
       "ViewClass=LineSetupConference\r\n" + line + "call_id=7\r\nName=\r\nNumber=5550002\r\nCompany=\r\n", true},
      {"complete a conference", ls::kConnected, "", [](CMFToolbar& t) { t.CompleteConference(); },
       "LineCompleteConference",
       "ViewClass=LineCompleteConference\r\n" + line + "Name=\r\ncall_id=7\r\nNumber=\r\nCompany=\r\n", true},
      {"pick up any call", ls::kIdle, "", [](CMFToolbar& t) { t.pickup(); }, "LinePickup",
       "ViewClass=LinePickup\r\n" + line + "Type=Directed\r\nNumber=*\r\n", true},
      {"pick up a number's call", ls::kIdle, "2005", [](CMFToolbar& t) { t.pickup(); }, "LinePickup",
       "ViewClass=LinePickup\r\n" + line + "Type=Directed\r\nNumber=2005\r\n", true},
      {"group pick-up", ls::kIdle, "", [](CMFToolbar& t) { t.grouppickup(); }, "LinePickup",
       "ViewClass=LinePickup\r\n" + line + "Type=Group\r\nNumber=\r\n", true},
      {"set up a transfer", ls::kConnected, "5550003", [](CMFToolbar& t) { t.SetupTransfer(); }, "LineSetupTransfer",
       "ViewClass=LineSetupTransfer\r\n" + line + "call_id=7\r\nName=\r\nNumber=5550003\r\nCompany=\r\n", true},
      {"complete a transfer", ls::kConnected, "", [](CMFToolbar& t) { t.CompleteTransfer(); }, "LineCompleteTransfer",
       "ViewClass=LineCompleteTransfer\r\n" + line + "Name=\r\nNumber=\r\nCompany=\r\n", true},
      {"forward", ls::kIdle, "5550004", [](CMFToolbar& t) { t.forward(false); }, "LineForward",
       "ViewClass=LineForward\r\n" + line + "Number=5550004\r\n", true},
      {"cancel forwarding, whatever the dial box holds", ls::kIdle, "5550004", [](CMFToolbar& t) { t.forward(true); },
       "LineForward", "ViewClass=LineForward\r\n" + line, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinesIn(c.state);
    Type(c.typed);
    const size_t before = cc.Requests(c.kind).size();
    c.act(toolbar());
    ASSERT_TRUE(cc.WaitRequests(c.kind, before + 1));
    EXPECT_EQ(cc.Requests(c.kind).back().Text(), c.text);
    EXPECT_EQ(DialBoxText(), c.clears ? "" : c.typed);
  }
}

TEST_F(ToolbarCallActions, AMissingLineNumberOrStateShowsItsBalloonAndSendsNothing) {
  // Another window is active: the wrong-state balloons belong to it, the others to the toolbar's window.
  auto* other = new QWidget;
  other->resize(200, 100);
  other->show();
  HWND otherWindow = platform::ui::AdoptWidget(other);
  QApplication::setActiveWindow(other);
  QWidget* toolbarTop = toolbar().GetWidget()->window();
  enum Selection { kNoLine, kLine };
  struct Case {
    const char* name;
    Selection selection;
    int state;
    const char* typed;
    std::function<void(CMFToolbar&)> act;
    const char* balloon;
    bool wrongState;
  };
  const Case cases[] = {
      {"dial without a line", kNoLine, ls::kIdle, "5551234", [](CMFToolbar& t) { t.DialFromDialBox(); },
       "Please select a line used to make call", false},
      {"dial without a number", kLine, ls::kIdle, "", [](CMFToolbar& t) { t.DialFromDialBox(); },
       "Please enter a number to Dial", false},
      {"dial more than the dial box holds", kLine, ls::kIdle, nullptr,
       [](CMFToolbar& t) { t.DialFromDialBox(); }, "Please enter a number to Dial", false},
      {"park", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.park(); }, "Please select a line to be Parked", false},
      {"conference without a number", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.SetupConference(); },
       "Please enter a number for setting up Conference.", false},
      {"conference without a line", kNoLine, ls::kIdle, "5", [](CMFToolbar& t) { t.SetupConference(); },
       "Please select a line used for setting up Conference", false},
      {"complete a conference", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.CompleteConference(); },
       "Please select a line used for completing Conference", false},
      {"pick up", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.pickup(); }, "Please select a line used for Pick up",
       false},
      {"group pick-up", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.grouppickup(); },
       "Please select a line used for Group Pick Up", false},
      {"transfer without a number", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.SetupTransfer(); },
       "Please enter a number to Transfer.", false},
      {"transfer without a line", kNoLine, ls::kIdle, "5", [](CMFToolbar& t) { t.SetupTransfer(); },
       "Please select a line used for Transfering", false},
      {"complete a transfer", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.CompleteTransfer(); },
       "Please select a line used for completing Transfer", false},
      {"forward without a line", kNoLine, ls::kIdle, "5", [](CMFToolbar& t) { t.forward(false); },
       "Please select a line used for Forwarding", false},
      {"forward to no number", kLine, ls::kIdle, "", [](CMFToolbar& t) { t.forward(false); },
       "Please enter a number to Forward", false},
      {"answer without a line", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.answer(); },
       "Please select a connected line to Answer", false},
      {"answer an idle line", kLine, ls::kIdle, "", [](CMFToolbar& t) { t.answer(); },
       "Please select a ringing line to Answer", true},
      {"hang up a ringing line", kLine, ls::kOffering, "", [](CMFToolbar& t) { t.hangup(); },
       "Can't hang up an Offering or OnHold call", true},
      {"hang up a held line", kLine, ls::kOnHold, "", [](CMFToolbar& t) { t.hangup(); },
       "Can't hang up an Offering or OnHold call", true},
      {"resume without a line", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.Resume(); },
       "Please select an OnHold line to Resume", false},
      {"hold without a line", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.hold(); },
       "Please select a connected line to Hold", false},
      {"hold a ringing line", kLine, ls::kOffering, "", [](CMFToolbar& t) { t.hold(); },
       "Please select a connected line to Hold", true},
      {"hang up without a line", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.hangup(); }, nullptr, false},
      {"do not disturb without a line", kNoLine, ls::kIdle, "", [](CMFToolbar& t) { t.DoNotDisturb(); }, nullptr,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CloseBalloons();
    LinesIn(c.state);
    if (c.selection == kNoLine) platform::ui::ComboExSetCurSel(LineBox(), -1);
    if (c.typed) Type(c.typed);
    else TypeTooLong();
    const size_t before = RequestCount();
    QApplication::setActiveWindow(other);
    c.act(toolbar());
    std::vector<Balloon> shown = Balloons();
    if (c.balloon) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, c.balloon);
      EXPECT_EQ(shown[0].title, "");
      EXPECT_EQ(shown[0].parent, c.wrongState ? other : toolbarTop);
    } else {
      EXPECT_TRUE(shown.empty());
    }
    Pump([] { return false; }, 100);
    EXPECT_EQ(RequestCount(), before) << "nothing sent";
  }
  EXPECT_TRUE(LogHolds("DoNotDisturb - can't find current line - quit"));
  CloseBalloons();
  platform::ui::DestroyWindow(otherWindow);
}

TEST_F(ToolbarCallActions, DiallingFindsAnIdleLineOrAutoDialsASpecialOne) {
  struct Case {
    const char* name;
    int state;
    int function;
    bool second;
    const char* typed;
    const char* sent;  // null: nothing
    int selected;
  };
  const Case cases[] = {
      {"a connected line gives way to the first idle one", ls::kConnected, kButtonCallHandling, true, "5551234",
       "ViewClass=LineDial\r\nline_id=20\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\nNumber=5551234\r\nCompany=\r\n",
       1},
      {"without an idle line nothing is dialled", ls::kConnected, kButtonCallHandling, false, "5551234", nullptr, 0},
      {"an intercom line dials without a number", ls::kIdle, kButtonIntercom, false, "",
       "ViewClass=LineDial\r\nline_id=10\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\nCompany=\r\n", 0},
      {"a number on a watch line goes to another idle line", ls::kIdle, kButtonWatch, true, "5551234",
       "ViewClass=LineDial\r\nline_id=20\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\nNumber=5551234\r\nCompany=\r\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinesIn(c.state, c.function, c.second);
    platform::ui::ComboExSetCurSel(LineBox(), 0);
    Type(c.typed);
    const size_t before = cc.Requests("LineDial").size();
    toolbar().DialFromDialBox();
    if (c.sent) {
      ASSERT_TRUE(cc.WaitRequests("LineDial", before + 1));
      EXPECT_EQ(cc.Requests("LineDial").back().Text(), c.sent);
    } else {
      Pump([] { return false; }, 200);
      EXPECT_EQ(cc.Requests("LineDial").size(), before);
    }
    EXPECT_EQ(Selected(), c.selected);
  }
  EXPECT_TRUE(LogHolds("DialNumber - no idle line available"));
  EXPECT_TRUE(LogHolds("DialNumber - special DN - Button function:2 - using AutoDial - no number needed"));
}

TEST_F(ToolbarCallActions, SpeedDialsAndDroppedTextAreDialledOnTheSelectedLine) {
  LinesIn(ls::kIdle);
  toolbar().m_SpeedDials = {{1, "Office", "2001"}, {2, "Bank", "5550100"}, {3, "Home", "5550200"}};
  std::vector<std::string> numbers;
  for (uint32_t id : {0u, 1u, 2u, 3u, 4u}) {
    const size_t before = cc.Requests("LineDial").size();
    toolbar().DialSpeedDial(id);
    if (id >= 1 && id <= 3) {
      ASSERT_TRUE(cc.WaitRequests("LineDial", before + 1)) << id;
    }
  }
  Pump([] { return false; }, 200);
  for (const auto& request : cc.Requests("LineDial")) numbers.push_back(callcontroller_testing::Value(request.Text(), "Number"));
  EXPECT_EQ(numbers, (std::vector<std::string>{"2001", "5550100", "5550200"}));

  // Text dropped on the toolbar: seven digits as they are; a line end cannot add a key of its own.
  struct Drop {
    const char* text;
    const char* number;
  };
  for (const Drop& d : {Drop{"5551234", "5551234"}, Drop{"555\r\nType=Group", "555Type=Group"}}) {
    const size_t before = cc.Requests("LineDial").size();
    EXPECT_EQ(toolbar().DragEnter(true, d.text, 5, 5), platform::ui::kDropEffectCopy);
    EXPECT_EQ(toolbar().Drop(true, d.text, 5, 5), platform::ui::kDropEffectCopy);
    ASSERT_TRUE(cc.WaitRequests("LineDial", before + 1));
    EXPECT_EQ(cc.Requests("LineDial").back().Text(),
              "ViewClass=LineDial\r\nline_id=10\r\naddress_id=0\r\nphone_id=SEP0001\r\nName=\r\nNumber=" +
                  std::string(d.number) + "\r\nCompany=\r\n");
  }
  // A drop without a drag before it takes nothing.
  const size_t before = cc.Requests("LineDial").size();
  EXPECT_EQ(toolbar().Drop(true, "5551234", 5, 5), platform::ui::kDropEffectNone);
  Pump([] { return false; }, 200);
  EXPECT_EQ(cc.Requests("LineDial").size(), before);
}

TEST_F(ToolbarCallActions, TheDesktopClientGetsTheOptionsAndSessionRequests) {
  desktop_testing::ScriptedDesktopClient desk;
  ASSERT_TRUE(desk.LogIn(hub.Port()));
  auto messages = [&] {
    std::vector<std::string> texts;
    for (const auto& f : desk.Messages()) texts.push_back(f.Text());
    return texts;
  };
  toolbar().PopupOptionsWindow();
  ASSERT_TRUE(Pump([&] { return messages().size() == 1; }));
  EXPECT_EQ(messages()[0], "ViewClass=ShowOptions\r\nID=ZVXKUParleonAddIns\r\nTab=0\r\n");

  ContactInfo ann;
  ann.displayName = "Ann";
  ann.imAddress = "ann@im";
  ann.smsAddress = "5550001";
  // Without the user's own addresses nothing goes.
  toolbar().m_UserAccount.displayName = "Owen";
  toolbar().m_UserAccount.contact = ContactInfo{};
  toolbar().PopupIMWindow(ann);
  toolbar().PopupSMSWindow(ann);
  Pump([] { return false; }, 300);
  EXPECT_EQ(messages().size(), 1u);
  toolbar().m_UserAccount.contact.displayName = "Owen O.";
  toolbar().m_UserAccount.contact.imAddress = "owen@im";
  toolbar().m_UserAccount.contact.smsAddress = "5559999";
  toolbar().PopupIMWindow(ann);
  toolbar().PopupSMSWindow(ann);
  ASSERT_TRUE(Pump([&] { return messages().size() == 3; }));
  EXPECT_EQ(messages()[1], "ViewClass=IMStartSession\r\nId=\r\nAgent-ID=\r\nRecipientName=Ann\r\nRecipientAddress=ann@im\r\n"
                           "SenderName=Owen\r\nSenderAddress=owen@im\r\n");
  EXPECT_EQ(messages()[2], "ViewClass=SMSStartSession\r\nId=\r\nAgent-ID=\r\nRecipientName=Ann\r\n"
                           "RecipientAddress=5550001\r\nSenderName=Owen O.\r\nSenderAddress=5559999\r\n");
}

TEST_F(ToolbarCallActions, TheDialBoxKeepsOnlyDigits) {
  LinesIn(ls::kIdle);
  struct Case {
    const char* typed;
    const char* kept;
  };
  for (const Case& c : {Case{"12", "12"}, Case{"12a", "12"}, Case{"1a2", "12"}, Case{"a", ""}, Case{"", ""}}) {
    SCOPED_TRACE(c.typed);
    Type(c.typed);
    EXPECT_EQ(toolbar().GetDirNumText(), c.kept);
    toolbar().OnDialBoxTextChange();
    EXPECT_EQ(DialBoxText(), c.kept);
  }
  EXPECT_TRUE(LogHolds("GetDirNumText - found unsupported character: a at position: 2"));
  EXPECT_TRUE(LogHolds("GetDirNumText - new string: 12"));
  TypeTooLong();
  EXPECT_EQ(toolbar().GetDirNumText(), "");
  EXPECT_TRUE(LogHolds("Text in dial combo box is too long > 100 chars"));
}

}  // namespace
