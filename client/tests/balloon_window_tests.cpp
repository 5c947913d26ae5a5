// The call balloons offscreen: launching, the buttons by call state, each click's request through a recording
// sink, the delayed close, the self-deletion through the list or without one, the list's look-ups and its
// emptying, the call menu's items and commands, and the wide twin's differences.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "client/popups/BalloonHelp.h"
#include "client/popups/BalloonHelpW.h"
#include "client/popups/BalloonIds.h"
#include "client/popups/URLLinkButton.h"
#include "testing/text_language.h"
#include "platform/ui/message_window.h"
#include "platform/ui/popup.h"
#include "platform/ui/tests/gui_app.h"

namespace {

namespace ui = platform::ui;
using call_balloon::Button;
using ui::testing::PumpUntil;

// The tray window's client as the balloons see it: every request text, in order.
class RecordingSink : public call_balloon::CallRequestSink {
 public:
  // Keeps every text in arrival order, so tests can check the number and sequence of requests as
  // well as their content.
  void SendCallRequest(const std::string& payloadText) override { sent.push_back(payloadText); }
  std::vector<std::string> sent;
};

// Stands in for the tray window. Each call becomes one line of text starting with its kind, so a
// single list shows which service was asked, with what arguments and in what order.
class RecordingTray : public BalloonOwner {
 public:
  void DialPlanTransform(const std::string& number) override { calls.push_back("dial " + number); }
  void SendIM(const std::string& address, const std::string& name) override {
    calls.push_back("im " + address + " " + name);
  }
  void SendSMS(const std::string& address, const std::string& name) override {
    calls.push_back("sms " + address + " " + name);
  }
  std::vector<std::string> calls;
};

// The options most tests launch with. Closing on a right click is what makes such a balloon take
// the shared mouse hook.
constexpr uint32_t kTrayOptions =
    CBalloonHelp::unCLOSE_ON_RBUTTON_UP | CBalloonHelp::unSHOW_CLOSE_BUTTON | CBalloonHelp::unSHOW_TOPMOST;

// Holds what a call balloon needs around it: a sink for its requests, a parent window as the
// pop-up's owner, and a list that removes it on close. Balloons are deleted through the message
// loop, so a test that checks callCount after a close has to pump messages first.
class CallBalloon : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object must exist before any QWidget is created, so this comes first.
    ui::testing::App();
    parent = std::make_unique<ui::MessageWindow>();
    ASSERT_TRUE(parent->Attach(new QWidget));
  }
  // The order matters. The list closes its balloons, the pump lets their deferred deletion run,
  // and only then does the parent that owns their windows go.
  void TearDown() override {
    list.RemoveAll();
    // Removes the menu callback, which outlives the test body and would otherwise still refer to
    // that test's local variables.
    ui::SetPopupMenuAnswerer({});
    PumpUntil([] { return CBalloonHelp::callCount() == 0 && CBalloonHelpW::callCount() == 0; }, 2000);
    EXPECT_EQ(CBalloonHelp::callCount(), 0);
    parent.reset();
  }
  // Launches a balloon without a close time and enters it in the list. The call and phone ids are
  // set afterwards because LaunchBalloon takes neither, so a request sent during the launch could
  // not carry them. Returns null when the launch fails.
  CBalloonHelp* Launch(int callState, uint32_t options = kTrayOptions, int lineId = 2, int callId = 77) {
    CBalloonHelp* balloon = CBalloonHelp::LaunchBalloon(&sink, "Ada Lovelace", "", {700, 560}, ui::kIdiInformation,
                                                        options, parent.get(), "", 0, "5550100", "Analytical",
                                                        "Engines Ltd", lineId, callState, nullptr);
    if (!balloon) return nullptr;
    list.Add(balloon);
    // Connects the balloon to its list, through which it is removed on close. A language set on
    // the list beforehand also reaches the buttons, as the relabelling test shows.
    balloon->SetList(&list);
    balloon->m_callId = callId;
    balloon->m_phoneId = "SEP0001";
    return balloon;
  }
  static bool Shown(const CallBalloonWindow* balloon, Button button) {
    QWidget* widget = balloon->ButtonWidget(button);
    // Uses isHidden, which tells whether the button itself is hidden, whereas isVisible would also
    // be false while a parent window is not showing. A missing widget counts as not shown.
    return widget && !widget->isHidden();
  }

  // Members are destroyed in reverse order, so the sink, whose address every balloon receives,
  // outlives the list and the parent.
  RecordingSink sink;
  std::unique_ptr<ui::MessageWindow> parent;
  BalloonList list;
};

TEST_F(CallBalloon, LaunchedAtTheTrayAnchorWithItsOptionsAndButtons) {
  CBalloonHelp* balloon = Launch(call_balloon::kCallStateOffering);
  ASSERT_NE(balloon, nullptr);
  EXPECT_EQ(CBalloonHelp::callCount(), 1);
  // The launch adds the delete-on-close bit to the options it was given. The mask leaves out the
  // higher bits, where the launch also sets the no-fade option that the next line checks.
  EXPECT_EQ(balloon->GetOptions() & 0x1FFF, kTrayOptions | CBalloonHelp::unDELETE_THIS_ON_CLOSE);
  EXPECT_TRUE(balloon->GetOptions() & CBalloonHelp::unDISABLE_FADE);
  EXPECT_EQ(balloon->HeaderText(1), "Ada Lovelace");
  EXPECT_EQ(balloon->HeaderText(2), "Analytical");
  EXPECT_EQ(balloon->HeaderText(3), "Engines Ltd");
  EXPECT_EQ(balloon->HeaderText(0), "5550100");
  ASSERT_TRUE(balloon->GetWidget());
  EXPECT_TRUE(balloon->GetWidget()->isVisible());
  // The real window is 50 wider than the size the placement was computed from.
  EXPECT_EQ(balloon->GetWidget()->width(), balloon->GetPlacement().window.cx + 50);
  // Offering: Answer and Busy, and the menu button.
  EXPECT_TRUE(Shown(balloon, Button::kAnswer));
  EXPECT_TRUE(Shown(balloon, Button::kBusy));
  EXPECT_TRUE(Shown(balloon, Button::kMenu));
  for (Button hidden : {Button::kHangup, Button::kHold, Button::kResume, Button::kForward}) {
    EXPECT_FALSE(Shown(balloon, hidden));
  }
  // The tray window moves the call on.
  balloon->ShowHangupHold();
  EXPECT_TRUE(Shown(balloon, Button::kHangup));
  EXPECT_TRUE(Shown(balloon, Button::kHold));
  EXPECT_FALSE(Shown(balloon, Button::kAnswer));
  balloon->ShowHangupUnhold();
  EXPECT_TRUE(Shown(balloon, Button::kResume));
  // Despite the method's name, the unhold layout leaves Resume without Hang Up.
  EXPECT_FALSE(Shown(balloon, Button::kHangup));
}

TEST_F(CallBalloon, EachButtonClickSendsItsRequest) {
  // State -1 shows Answer, Busy, Hang Up and Hold together, so one balloon offers all four buttons
  // clicked below.
  CBalloonHelp* balloon = Launch(-1);
  ASSERT_NE(balloon, nullptr);
  struct Case {
    Button button;
    const char* text;
  };
  const Case cases[] = {
      {Button::kAnswer, "ViewClass=LineAnswer\r\nline_id=2\r\ncall_id=77\r\nphone_id=SEP0001\r\n"},
      {Button::kBusy, "ViewClass=LineDevSpecificDND\r\nPhoneID=SEP0001\r\nLineID=2\r\nCallID=77\r\n"},
      {Button::kHangup, "ViewClass=LineHangup\r\nline_id=2\r\ncall_id=77\r\nphone_id=SEP0001\r\ntype=EndCall\r\n"},
      {Button::kHold, "ViewClass=LineHold\r\nline_id=2\r\ncall_id=77\r\nphone_id=SEP0001\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto* button = static_cast<CURLLinkButton*>(balloon->ButtonWidget(c.button));
    ASSERT_NE(button, nullptr);
    sink.sent.clear();
    // The request reaches the sink within this call, so it can be checked without pumping
    // messages.
    button->OnClicked();
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0], c.text);
  }
  // The buttons that are not visible in this layout answer their link ids all the same.
  sink.sent.clear();
  // The last id belongs to none of the buttons and must send nothing, which is why five messages
  // leave four requests.
  for (uint32_t id : {IDC_BALLOON_RESUME, IDC_BALLOON_TRANSFER, IDC_BALLOON_CONFERENCE, IDC_BALLOON_FORWARD, 54339u}) {
    balloon->SendMessage(CURLLinkButton::LinkClickedMessage(), id, 0);
  }
  ASSERT_EQ(sink.sent.size(), 4u);
  // The first 22 characters are the whole first line: 10 for the key with its equals sign, 10 for
  // LineUnhold and 2 for the line break.
  EXPECT_EQ(sink.sent[0].substr(0, 22), "ViewClass=LineUnhold\r\n");
  EXPECT_EQ(sink.sent[1], "ViewClass=LineCompleteTransfer\r\nphone_id=SEP0001\r\n");
  EXPECT_EQ(sink.sent[2], "ViewClass=LineCompleteConference\r\nphone_id=SEP0001\r\n");
  EXPECT_EQ(sink.sent[3], "ViewClass=LineForward\r\nphone_id=SEP0001\r\nline_id=2\r\n");
}

TEST_F(CallBalloon, ADelayedCloseWithoutTimeOutStaysUntilTheSecondRequest) {
  // The delay option is combined with a close time of 0, so no timer will ever finish the delayed
  // close.
  CBalloonHelp* balloon = Launch(call_balloon::kCallStateConnected, kTrayOptions | CBalloonHelp::unDELAY_CLOSE);
  ASSERT_NE(balloon, nullptr);
  balloon->HideBalloon(true);
  // Gives a wrongly deferred close the chance to happen before the list and the window are
  // checked.
  ui::PumpMessages(100);
  EXPECT_EQ(list.Size(), 1);
  EXPECT_TRUE(balloon->GetWidget() && balloon->GetWidget()->isVisible());
  // The delay and the close-on-mouse bits are gone; the next request closes it, and it leaves the list.
  EXPECT_EQ(balloon->GetOptions() & CBalloonHelp::kDelayedCloseClears, 0u);
  balloon->HideBalloon(true);
  // The entry leaves the list at once, while the object itself is deleted later from the message
  // loop. That is why the size is checked directly and the count through the pump.
  EXPECT_EQ(list.Size(), 0);
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelp::callCount() == 0; }));
}

TEST_F(CallBalloon, TheCloseTimerClosesIt) {
  // Launched directly because the fixture's helper always passes 0 as the close time; here it is
  // 50.
  CBalloonHelp* balloon = CBalloonHelp::LaunchBalloon(&sink, "Timed", "", {700, 560}, 0, kTrayOptions, parent.get(),
                                                      "", 50, "", "", "", 1, 0x100, nullptr);
  ASSERT_NE(balloon, nullptr);
  list.Add(balloon);
  balloon->SetList(&list);
  // Waits for both the list entry and the object to go. The balloon pointer must not be used after
  // this.
  EXPECT_TRUE(PumpUntil([&] { return list.Size() == 0 && CBalloonHelp::callCount() == 0; }));
}

TEST_F(CallBalloon, ABalloonWithoutWindowIsNotReturned) {
  // No parent and no main window: no owner for the pop-up.
  CBalloonHelp* balloon = CBalloonHelp::LaunchBalloon(&sink, "Nobody", "", {700, 560}, 0, kTrayOptions, nullptr, "",
                                                      0, "", "", "", 1, 2, nullptr);
  // A failed launch returns null and leaves no object behind: the count is already 0 without any
  // pumping.
  EXPECT_EQ(balloon, nullptr);
  EXPECT_EQ(CBalloonHelp::callCount(), 0);
}

TEST_F(CallBalloon, ABalloonWithoutListDeletesItselfOnClose) {
  // SetList is never called, so no list can delete this balloon and it depends on its
  // delete-on-close option.
  CBalloonHelp* balloon = CBalloonHelp::LaunchBalloon(&sink, "Alone", "", {700, 560}, 0, kTrayOptions, parent.get(),
                                                      "", 0, "", "", "", 1, 2, nullptr);
  ASSERT_NE(balloon, nullptr);
  EXPECT_EQ(CBalloonHelp::callCount(), 1);
  // The close message is posted, not sent, so nothing happens until the pump below runs the
  // message loop.
  balloon->PostMessage(ui::kMsgClose);
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelp::callCount() == 0; }));
}

TEST_F(CallBalloon, TheListFindsRemovesAndEmpties) {
  CBalloonHelp* first = Launch(2, kTrayOptions, 4, 101);
  CBalloonHelp* second = Launch(2, kTrayOptions, 4, 102);
  CBalloonHelp* other = Launch(2, kTrayOptions, 5, 103);
  ASSERT_TRUE(first && second && other);
  EXPECT_EQ(CBalloonHelp::callCount(), 3);
  // The look-ups return the balloon and write its position here. Positions follow the order of
  // adding, so the balloon of call 103 is at 2.
  int index = -1;
  EXPECT_EQ(list.FindByLineID(4, index), first);  // the first added of the line
  EXPECT_EQ(index, 0);
  EXPECT_EQ(list.FindByCallID(103, index), other);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(list.FindByCallID(999, index), nullptr);

  // The second of the line closes as found by its line: it alone goes, the first keeps its entry.
  second->HideBalloon(false);
  EXPECT_EQ(list.Size(), 2);
  EXPECT_EQ(list.FindByLineID(4, index), first);
  EXPECT_EQ(list.FindByCallID(102, index), nullptr);
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelp::callCount() == 2; }));

  // A balloon not in the list is neither erased nor deleted.
  CBalloonHelp* unlisted = CBalloonHelp::LaunchBalloon(&sink, "Out", "", {700, 560}, 0, kTrayOptions, parent.get(),
                                                       "", 0, "", "", "", 4, 2, nullptr);
  ASSERT_NE(unlisted, nullptr);
  list.Remove(unlisted, false);
  EXPECT_EQ(list.Size(), 2);
  // Two listed balloons and the unlisted one are still alive.
  EXPECT_EQ(CBalloonHelp::callCount(), 3);
  unlisted->HideBalloon(true);  // no list: it deletes itself

  list.RemoveAll();
  EXPECT_EQ(list.Size(), 0);
  // Waits for three deletions: the two balloons from the list and the unlisted one closed just
  // before.
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelp::callCount() == 0; }));
  list.RemoveAll();  // empty: nothing
  EXPECT_EQ(list.Size(), 0);
}

TEST_F(CallBalloon, TheMouseHookIsSharedAndGoesWithTheLastBalloonThatTookIt) {
  CBalloonHelp* first = Launch(2, kTrayOptions, 1, 201);
  CBalloonHelp* second = Launch(2, kTrayOptions, 1, 202);
  // Only the close button: no mouse hook, so it can be neither closed by a click nor dragged.
  CBalloonHelp* plain = Launch(2, CBalloonHelp::unSHOW_CLOSE_BUTTON, 1, 203);
  ASSERT_TRUE(first && second && plain);
  // The counters are shared by all call balloons, so any live one can be asked; the first reports
  // three.
  EXPECT_EQ(first->LiveBalloons(), 3u);
  EXPECT_EQ(first->MouseHookReferences(), 2);
  EXPECT_EQ(first->KeyboardHookReferences(), 0);
  second->HideBalloon(true);
  // Each closing balloon gives back its own reference during HideBalloon, so the count drops from
  // 2 to 1 before any message is pumped.
  EXPECT_EQ(first->MouseHookReferences(), 1);
  first->HideBalloon(true);
  // Asked through the plain balloon because the other two are already closing. With no reference
  // left the mouse hook is gone, though a balloon is still open.
  EXPECT_EQ(plain->MouseHookReferences(), 0);
  // Only the key-press option is set, so this balloon takes the keyboard hook and leaves the mouse
  // hook alone.
  CBalloonHelp* keys = Launch(2, CBalloonHelp::unCLOSE_ON_KEYPRESS, 1, 204);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->KeyboardHookReferences(), 1);
  EXPECT_EQ(keys->MouseHookReferences(), 0);
  keys->HideBalloon(true);
  EXPECT_EQ(plain->KeyboardHookReferences(), 0);
  // The plain balloon was never closed, so one entry and one object remain for TearDown to remove.
  EXPECT_TRUE(PumpUntil([&] { return list.Size() == 1 && CBalloonHelp::callCount() == 1; }));
}

TEST_F(CallBalloon, AnAnchorWindowsMovesCarryTheTail) {
  CBalloonHelp* balloon = Launch(call_balloon::kCallStateConnected);
  ASSERT_NE(balloon, nullptr);
  QWidget* anchor = parent->GetWidget();
  anchor->setGeometry(300, 250, 100, 80);
  anchor->show();
  // Gives the tail's tip in screen coordinates: the window's corner plus the middle tail point.
  // The placement is read anew on each call, so the result follows later moves.
  auto tip = [&] {
    const call_balloon::Placement& placement = balloon->GetPlacement();
    return QPoint(placement.windowRect.left + placement.tail[1].x, placement.windowRect.top + placement.tail[1].y);
  };
  // With a window handle the point is relative to that window: 10 right and 20 down from its
  // corner. The placement is updated within the call.
  balloon->SetAnchorPoint({10, 20}, parent->GetHandle());
  EXPECT_EQ(tip(), anchor->mapToGlobal(QPoint(10, 20)));
  anchor->move(340, 270);
  // The move is noticed through the message loop, so the tip is polled instead of checked once.
  EXPECT_TRUE(PumpUntil([&] { return tip() == anchor->mapToGlobal(QPoint(10, 20)); }));
  // Back to a screen point: the window's moves no longer count.
  balloon->SetAnchorPoint({600, 500});
  anchor->move(100, 100);
  // Time for a move to take effect if the balloon still followed the window; the tip must not have
  // changed afterwards.
  ui::PumpMessages(50);
  EXPECT_EQ(tip(), QPoint(600, 500));
}

TEST_F(CallBalloon, TheListsLanguageRelabelsTheButtons) {
  testing_support::TextLanguage german({{30052, u"Auflegen"}, {30053, u"Halten"}});
  // Must come before Launch, because the balloon takes its language when it is connected to the
  // list.
  list.SetLanguageManager(&german);
  CBalloonHelp* balloon = Launch(call_balloon::kCallStateConnected);
  ASSERT_NE(balloon, nullptr);
  auto text = [&](Button button) {
    return static_cast<QAbstractButton*>(balloon->ButtonWidget(button))->text().toStdU16String();
  };
  EXPECT_EQ(text(Button::kHold), u"          Halten          ");
  // Auflegen has 8 letters and gets 9 spaces a side, 26 in all.
  EXPECT_EQ(text(Button::kHangup), u"         Auflegen         ");
  // Forward takes no text from a language, so it keeps the 11 spaces it was created with.
  EXPECT_EQ(text(Button::kForward), std::u16string(11, u' '));
}

TEST_F(CallBalloon, TheCallMenuShowsTheContactAndItsCommandsReachTheTray) {
  testing_support::TextLanguage french({{30626, u"Appeler &travail"}});
  list.SetLanguageManager(&french);
  CBalloonHelp* balloon = Launch(call_balloon::kCallStateConnected);
  ASSERT_NE(balloon, nullptr);
  ContactInfo contact;
  contact.m_displayName = "Ada Lovelace";
  contact.m_businessPhone = "5550100";
  contact.m_mobile = "5550199";
  contact.m_imAddress = "ada@im.example";
  RecordingTray tray;
  // Hands over both the details for the menu and the tray that carries out its commands.
  balloon->SetContact(contact, &tray);

  ui::Menu shown;
  uint32_t shownFlags = 0;
  int shownX = 0, shownY = 0;
  // Takes the place of the user: the callback receives the menu that would be shown and returns
  // the id of the chosen command. The menu is copied so that it can be examined after the call.
  ui::SetPopupMenuAnswerer([&](const ui::Menu& menu, uint32_t flags, int x, int y) {
    shown = menu;
    shownFlags = flags;
    shownX = x;
    shownY = y;
    return ID_BALLOON_CALL_CELL;
  });
  ASSERT_NE(balloon->ButtonWidget(Button::kMenu), nullptr);
  static_cast<QAbstractButton*>(balloon->ButtonWidget(Button::kMenu))->click();
  ASSERT_FALSE(shown.items().empty()) << "the menu was not shown";
  // At the menu button: above it, the balloon standing in the lower half.
  const QWidget* button = balloon->ButtonWidget(Button::kMenu);
  const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
  // The alignment below holds only for a balloon in the lower half, so the test stops here if the
  // screen puts it elsewhere.
  ASSERT_EQ(balloon->GetPlacement().quadrant, call_balloon::kLowerRight);
  // Bottom alignment at the button's top edge makes the menu grow upwards from it.
  EXPECT_EQ(shownFlags, ui::kTpmLeftAlign | ui::kTpmBottomAlign);
  EXPECT_EQ(shownX, place.left());
  EXPECT_EQ(shownY, place.top());
  ui::MenuItem* work = shown.FindCommand(ID_BALLOON_CALL_WORK);
  ui::MenuItem* work2 = shown.FindCommand(ID_BALLOON_CALL_WORK2);
  ASSERT_TRUE(work && work2);
  EXPECT_EQ(work->text, u"Appeler &travail \t5550100");
  EXPECT_FALSE(work->flags & ui::kMenuGrayed);
  // Without a second business number the entry is grayed and keeps its default text, even though
  // the language has string 30626 for the first one.
  EXPECT_EQ(work2->text, u"Call Work 2");
  EXPECT_TRUE(work2->flags & ui::kMenuGrayed);
  EXPECT_TRUE(shown.FindCommand(ID_BALLOON_SEND_EMAIL)->flags & ui::kMenuGrayed);
  EXPECT_EQ(shown.FindCommand(ID_BALLOON_TAKE_NOTES)->text, u"Take Call &Notes");

  // The choice arrives as a command: the cell number is dialled by the tray.
  EXPECT_TRUE(PumpUntil([&] { return !tray.calls.empty(); }));
  // The choice is posted as a command message, hence the pump before this check. The dialled
  // number is the mobile one, matching the id that the callback returned.
  EXPECT_EQ(tray.calls, (std::vector<std::string>{"dial 5550199"}));
  // Sent directly, so the tray is called before SendMessage returns and no pumping is needed.
  balloon->SendMessage(ui::kMsgCommand, ID_BALLOON_SEND_IM, 0);
  EXPECT_EQ(tray.calls.back(), "im ada@im.example Ada Lovelace");
}

// ---- the wide twin ----------------------------------------------------------------------------------------
class WideBalloon : public CallBalloon {
 protected:
  // The base set-up comes first because it creates the parent that is made the main window here.
  void SetUp() override {
    CallBalloon::SetUp();
    ui::SetMainWindow(parent.get());
  }
  // Undoes the set-up in reverse: wide balloons first, then the main window pointer, and last the
  // base, which destroys the window that pointer referred to.
  void TearDown() override {
    wide.RemoveAll();
    ui::SetMainWindow(nullptr);
    PumpUntil([] { return CBalloonHelpW::callCount() == 0; }, 2000);
    EXPECT_EQ(CBalloonHelpW::callCount(), 0);
    CallBalloon::TearDown();
  }
  // Unlike Launch this never calls SetList; adding to the list is enough here. The close time, the
  // line and the call state passed are deliberately different from what the launched balloon
  // reports.
  CBalloonHelpW* LaunchWide(int callId) {
    CBalloonHelpW* balloon = CBalloonHelpW::LaunchBalloon(&sink, u"Grace Hopper", u"", {700, 560}, "32516",
                                                          kTrayOptions, parent.get(), u"", 3000, u"5550123",
                                                          u"Grace", u"Navy", 6, 0x2);
    if (!balloon) return nullptr;
    wide.Add(balloon);
    balloon->m_callId = callId;
    balloon->m_phoneId = "SEP0002";
    return balloon;
  }
  BalloonListW wide;
};

TEST_F(WideBalloon, LaunchedAsTheBalloonOfNoCall) {
  CBalloonHelpW* balloon = LaunchWide(1);
  ASSERT_NE(balloon, nullptr);
  // Of the tray options only the close button survives within the mask, and delete on close is
  // added; closing on a right click is dropped.
  EXPECT_EQ(balloon->GetOptions() & 0xFFF, CBalloonHelpW::unSHOW_CLOSE_BUTTON | CBalloonHelpW::unDELETE_THIS_ON_CLOSE);
  EXPECT_EQ(balloon->GetLineId(), 0);
  EXPECT_EQ(balloon->GetCallState(), -1);
  for (Button button : {Button::kAnswer, Button::kBusy, Button::kHangup, Button::kHold}) EXPECT_TRUE(Shown(balloon, button));
  EXPECT_FALSE(Shown(balloon, Button::kResume));
  // Hang Up is 7 wide with its space and gets 9 spaces a side, 25 in all.
  EXPECT_EQ(static_cast<QAbstractButton*>(balloon->ButtonWidget(Button::kHangup))->text().toStdU16String(),
            u"         Hang Up         ");
  // Its own counts and hooks: the call balloon's are untouched.
  EXPECT_EQ(CBalloonHelpW::callCount(), 1);
  EXPECT_EQ(CBalloonHelp::callCount(), 0);
  // Its call menu opens at its menu button too.
  int shownX = -1;
  ui::SetPopupMenuAnswerer([&](const ui::Menu&, uint32_t, int x, int) {
    shownX = x;
    // 0 means that nothing was chosen, so no command follows.
    return 0u;
  });
  QWidget* button = balloon->ButtonWidget(Button::kMenu);
  ASSERT_NE(button, nullptr);
  balloon->CallBttnMenu();
  // The callback refers to a local variable of this test, so it is removed as soon as the menu has
  // been asked for.
  ui::SetPopupMenuAnswerer({});
  EXPECT_EQ(shownX, button->mapToGlobal(QPoint(0, 0)).x());
}

TEST_F(WideBalloon, HangingUpAHeldCallResumesItFirst) {
  CBalloonHelpW* balloon = LaunchWide(41);
  ASSERT_NE(balloon, nullptr);
  // Puts the balloon itself into the held state through a command message; the hang-up below
  // arrives as a link message with the button's id instead.
  balloon->SendMessage(ui::kMsgCommand, IDC_BALLOON_HOLD, 0);
  ASSERT_TRUE(balloon->IsHeld());
  // Drops the hold request, so that only what the hang-up causes is counted.
  sink.sent.clear();
  balloon->SendMessage(CURLLinkButton::LinkClickedMessage(), IDC_BALLOON_HANGUP, 0);
  ASSERT_EQ(sink.sent.size(), 2u);
  EXPECT_EQ(sink.sent[0], "ViewClass=LineUnhold\r\nline_id=0\r\ncall_id=41\r\nphone_id=SEP0002\r\n");
  EXPECT_EQ(sink.sent[1], "ViewClass=LineHangup\r\nline_id=0\r\ncall_id=41\r\nphone_id=SEP0002\r\n");
  // Hanging up also clears the held state, so the next hang-up sends a single request.
  EXPECT_FALSE(balloon->IsHeld());
  // A call that is not held hangs up alone.
  sink.sent.clear();
  balloon->CallHangup();
  EXPECT_EQ(sink.sent, (std::vector<std::string>{"ViewClass=LineHangup\r\nline_id=0\r\ncall_id=41\r\nphone_id=SEP0002\r\n"}));
}

TEST_F(WideBalloon, EmptyingTheListHangsNothingUp) {
  ASSERT_NE(LaunchWide(51), nullptr);
  ASSERT_NE(LaunchWide(52), nullptr);
  EXPECT_EQ(wide.Size(), 2);
  sink.sent.clear();
  wide.RemoveAll();
  EXPECT_EQ(wide.Size(), 0);
  // Checked right after the list is emptied: closing a balloon only removes its window and must
  // not end the call it stands for.
  EXPECT_TRUE(sink.sent.empty());
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelpW::callCount() == 0; }));
}

TEST_F(WideBalloon, ItsOwnDiallingStepsToTheNextLine) {
  CBalloonHelpW* balloon = LaunchWide(61);
  ASSERT_NE(balloon, nullptr);
  sink.sent.clear();
  balloon->DialPlanTransform("");  // nothing for no number
  balloon->DialPlanTransform("5550142");
  balloon->DialPlanTransform("5550143");
  // Three calls leave two requests, because the empty number sends none and does not step the line
  // either.
  ASSERT_EQ(sink.sent.size(), 2u);
  // Line 0 - 1 is below 0: line 1, kept; then 1 - 1 = 0.
  EXPECT_EQ(sink.sent[0], "ViewClass=LineDial\r\nline_id=1\r\naddress_id=0\r\nphone_id=SEP0002\r\nNumber=5550142\r\n");
  EXPECT_EQ(sink.sent[1], "ViewClass=LineDial\r\nline_id=0\r\naddress_id=0\r\nphone_id=SEP0002\r\nNumber=5550143\r\n");
}

}  // namespace
