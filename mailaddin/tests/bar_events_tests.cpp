// What the add-in does on the bar's clicks and on the mail client's events.
#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <map>

#include "addin_fixture.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/gui_app.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_window.h"
#include "platform/ui/shell.h"

namespace {

using namespace addin_testing;
using platform::com::MakeObject;

class EventsTest : public AddinFixture {
 protected:
  // The dial box enabled, as the hub's database server makes it.
  void EnableDialBox() { DialBox()->SetEnabled(true); }
  // Hands the explorer a contact as its whole selection, which sets off the add-in's selection
  // event. The cast to IContactItem chooses the interface from which the pointer to IUnknown is
  // taken.
  void SelectContact(const std::u16string& number) {
    app->MainExplorer()->Select({Ptr<platform::com::IUnknown>(
        static_cast<IContactItem*>(MakeObject<ContactItem>(u"Ann Smith", number).get()))});
  }
  // A tag that is not on the bar fails the test and gives false without a click. The comma makes
  // the expression true after a click. Items that share a tag have to be reached by position
  // instead.
  bool ClickTag(const std::u16string& tag) {
    Ptr<Control> control = Tagged(tag);
    EXPECT_TRUE(control) << Utf8(tag);
    return control && (control->Click(), true);
  }
};

// ---- enabling ---------------------------------------------------------------------------------------------
TEST_F(EventsTest, EnableToolbarSetsTheLineBoxAndTheCallButtons) {
  Connect(12);
  struct Case {
    bool enable, withCallButtons;
    bool lineBox, callButtons;
  };
  // The call buttons come on only when both flags are set; {false, true} leaves them off. The
  // cases run one after the other on the same bar, so the third starts with everything enabled and
  // shows that a disabling call really takes it back.
  const Case cases[] = {{true, false, true, false}, {true, true, true, true}, {false, true, false, false},
                        {false, false, false, false}};
  for (const auto& c : cases) {
    addin->EnableToolbar(c.enable, c.withCallButtons);
    EXPECT_EQ(LineBox()->Enabled(), c.lineBox) << c.enable << c.withCallButtons;
    for (const char16_t* tag : {u"DialTag", u"AnswerTag", u"HangUpTag", u"ResumeTag", u"HoldTag"}) {
      EXPECT_EQ(Tagged(tag)->Enabled(), c.callButtons) << Utf8(tag) << c.enable << c.withCallButtons;
    }
  }
}

TEST_F(EventsTest, ClearingTheDialBoxKeepsItDisabled) {
  Connect(12);
  DialBox()->SetText(u"123");
  addin->SafelyClearDialBox();
  EXPECT_EQ(DialBox()->Text(), u"");
  // Connection leaves the box disabled, and clearing must not switch it on as a side effect.
  EXPECT_FALSE(DialBox()->Enabled());
}

// ---- the selection fills the dial box -----------------------------------------------------------------------
TEST_F(EventsTest, ASelectedContactsBusinessNumberGoesIntoTheDialBox) {
  Connect(12);
  EnableDialBox();
  SelectContact(u"+1 555 0100");
  EXPECT_EQ(DialBox()->Text(), u"+1 555 0100");
  SelectContact(u"");  // a contact without a number empties the box
  EXPECT_EQ(DialBox()->Text(), u"");

  DialBox()->SetText(u"kept");
  // A mail and an empty selection leave the text alone, unlike the contact without a number, which
  // empties it: what counts is whether a contact is selected.
  Ptr<MailItem> mail = MakeObject<MailItem>(std::make_shared<HostHooks>());
  app->MainExplorer()->Select({Ptr<platform::com::IUnknown>(static_cast<IMailItem*>(mail.get()))});
  EXPECT_EQ(DialBox()->Text(), u"kept");
  app->MainExplorer()->Select({});
  EXPECT_EQ(DialBox()->Text(), u"kept");

  DialBox()->SetEnabled(false);
  SelectContact(u"999");
  EXPECT_EQ(DialBox()->Text(), u"kept");
}

TEST_F(EventsTest, TheContextMenuEventFillsTheDialBoxFromVersion14Only) {
  for (int major : {12, 14}) {
    SCOPED_TRACE(major);
    Connect(major);
    EnableDialBox();
    SelectContact(u"4711");
    // The selection has already filled the box; only after emptying it can the menu event's own
    // effect be seen. The event is fired with null arguments, so the number comes from the
    // explorer's selection.
    DialBox()->SetText(u"");
    app->FireItemContextMenuDisplay(nullptr, nullptr);
    EXPECT_EQ(DialBox()->Text(), major >= 14 ? u"4711" : u"");
    addin->OnDisconnection(kDisconnectHostShutdown);
  }
}

// Pairs of update events: the first always acts, the second only 0.7 s or more after the first.
TEST_F(EventsTest, UpdateEventsArePairedByTheStopwatch) {
  struct Event {
    int64_t atMicroseconds;
    bool acts;
  };
  struct Case {
    int major;
    std::vector<Event> events;
  };
  // In the first case 0 s opens a pair and 0.3 s closes it without effect; 1.0 s opens the next,
  // and 1.8 s acts, 0.8 s later. 5.0 s opens a third, and 5.699999 s falls one microsecond short.
  // The second case puts the limit itself, 0.7 s, on the acting side. On 12 and 14 update events
  // do not fill the box.
  const Case cases[] = {
      {11, {{0, true}, {300000, false}, {1000000, true}, {1800000, true}, {5000000, true}, {5699999, false}}},
      {11, {{0, true}, {700000, true}}},
      {12, {{0, false}, {800000, false}}},
      {14, {{0, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.major);
    Connect(c.major);
    int64_t now = 0;
    // The test's clock replaces the real one, so the limits are exact and nothing has to wait. The
    // lambda refers to this pass's now, so events may be fired only before the pass ends.
    addin->SetStopwatchClock([&now] { return now; });
    EnableDialBox();
    SelectContact(u"2001");
    for (const auto& event : c.events) {
      DialBox()->SetText(u"");
      now = event.atMicroseconds;
      app->MainExplorer()->Bars()->FireUpdate();
      EXPECT_EQ(DialBox()->Text(), event.acts ? u"2001" : u"") << event.atMicroseconds;
    }
    addin->OnDisconnection(kDisconnectHostShutdown);
  }
}

// ---- clicks -----------------------------------------------------------------------------------------------
TEST_F(EventsTest, TheIconButtonOpensTheAboutMenuThroughTheClient) {
  Connect(14);
  int opened = 0;
  app->Hooks().openPopup = [&](Control& popup) {
    ++opened;
    EXPECT_EQ(popup.Tag(), u"PopupAbout");
  };
  ClickTag(u"AboutTag");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(Tagged(u"PopupAbout")->OpenCount(), 1);
}

TEST_F(EventsTest, HideToolbarHidesTheBarAndNothingActsAfterDisconnection) {
  Connect(12);
  ClickTag(u"AboutHideTag");
  EXPECT_FALSE(Bar()->Visible());
  // Shown again, so that a hide from the later click would be noticed. The button is fetched while
  // the add-in is connected and held across the disconnection.
  Bar()->SetVisible(true);
  Ptr<Control> hide = Tagged(u"AboutHideTag");
  addin->OnDisconnection(kDisconnectHostShutdown);
  hide->Click();  // no sink any more
  EXPECT_TRUE(Bar()->Visible());
}

TEST_F(EventsTest, DebugItemsStoreTheLevelAndRenameTheMenu) {
  Settings settings;
  settings.writeLog = false;
  settings.debugLevel = 3;
  // The hub's key exists, so that its trace settings are written.
  platform::RegKey hub;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, "SOFTWARE\\Kestrin Systems\\zvLocalSipServer",
                                     platform::KEY_ALL_ACCESS, hub),
            platform::ERROR_SUCCESS);
  Connect(12, settings);
  Ptr<Control> popup = Tagged(u"AboutDebugLoggingTag");
  EXPECT_EQ(popup->Caption(), u"Debug Logging: Disabled");

  struct Case {
    const char16_t* tag;
    bool writeLog;
    int storedLevel;
    const char16_t* caption;
    uint32_t hubLevel, hubTrace;
  };
  // The order counts: disabling comes after Trace, so the stored level must still be 5 while the
  // hub's goes to 0. Fatal also has level 0, and only EnableTrace tells it from disabled logging.
  const Case cases[] = {
      {u"LogTraceTag", true, 5, u"Debug Logging: Trace", 5, 1},
      {u"LogDisableLoggingTag", false, 5, u"Debug Logging: Disabled", 0, 0},  // the level is not stored
      {u"LogFatalTag", true, 0, u"Debug Logging: Fatal", 0, 1},
      {u"LogWarnTag", true, 2, u"Debug Logging: Warn", 2, 1},
      {u"LogErrorTag", true, 1, u"Debug Logging: Error", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.tag));
    ClickTag(c.tag);
    StoredSettings stored = ReadSettings();
    EXPECT_EQ(stored.writeLog, c.writeLog);
    EXPECT_EQ(stored.debugLevel, c.storedLevel);
    EXPECT_EQ(popup->Caption(), c.caption);
    // 99 is none of the expected values, so a value that cannot be read fails the comparison
    // instead of passing as 0.
    uint32_t level = 99, trace = 99;
    hub.ReadDword("TraceLevel", level);
    hub.ReadDword("EnableTrace", trace);
    EXPECT_EQ(level, c.hubLevel);
    EXPECT_EQ(trace, c.hubTrace);
  }
  // The two items that share a tag select Info and Debug.
  Ptr<Control> info = Bar()->Items()->Items().at(1)->Items()->Items().at(9)->Items()->Items().at(3);
  Ptr<Control> debug = Bar()->Items()->Items().at(1)->Items()->Items().at(9)->Items()->Items().at(4);
  info->Click();
  EXPECT_EQ(popup->Caption(), u"Debug Logging: Info");
  EXPECT_EQ(ReadSettings().debugLevel, 3);
  debug->Click();
  EXPECT_EQ(popup->Caption(), u"Debug Logging: Debug");
  EXPECT_EQ(ReadSettings().debugLevel, 4);
}

TEST_F(EventsTest, AutoRecoveryItemsStoreTheSettingAndMarkTheChoice) {
  Connect(12);
  Ptr<Control> popup = Tagged(u"AboutAutoRecoveryTag");
  Ptr<Control> on = Tagged(u"AutoRecoveryOnTag"), off = Tagged(u"AutoRecoveryOffTag");
  // Auto recovery is on after connection, so Off is clicked first to make a change visible. The
  // chosen item shows its icon by style as well as picture; the other falls back to caption only.
  off->Click();
  EXPECT_EQ(popup->Caption(), u"Auto Recovery: Off");
  EXPECT_FALSE(ReadSettings().autoRecovery);
  EXPECT_EQ(off->Style(), kButtonIconAndCaption);
  EXPECT_EQ(off->Picture(), 337);
  EXPECT_EQ(on->Style(), kButtonCaption);
  on->Click();
  EXPECT_EQ(popup->Caption(), u"Auto Recovery: On");
  EXPECT_TRUE(ReadSettings().autoRecovery);
  EXPECT_EQ(on->Style(), kButtonIconAndCaption);
  EXPECT_EQ(off->Style(), kButtonCaption);
}

TEST_F(EventsTest, AProblemReportWithLoggingOffAsksFirst) {
  std::vector<platform::ui::MessageBoxCall> boxes;
  // Answers No to the question and keeps each call for the checks. The answerer refers to the
  // local boxes, so it must not stay set once the test returns.
  platform::ui::SetMessageBoxAnswerer([&](const platform::ui::MessageBoxCall& call) {
    boxes.push_back(call);
    return platform::ui::kIdNo;
  });
  Settings settings;
  settings.writeLog = false;
  Connect(12, settings);
  ClickTag(u"ReportProblemTag");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Warning: Debug Logging Is Disabled");
  EXPECT_EQ(boxes[0].text,
            u"Debug Logging is not enabled, please turn it on. No useful debugging information was written to the "
            u"log files.\r\r\nDo you want to send the log files anyway?");
  EXPECT_EQ(boxes[0].type, platform::ui::kMbYesNo | platform::ui::kMbIconWarning);

  ClickTag(u"LogDebugTag");  // logging on: no question
  ClickTag(u"ReportProblemTag");
  EXPECT_EQ(boxes.size(), 1u);
  platform::ui::SetMessageBoxAnswerer(nullptr);
}

TEST_F(EventsTest, SupportAndFeedbackMailsGoToTheOpenerAsOneArgument) {
  platform::ui::RecordingUrlOpener opener;
  platform::ui::SetUrlOpener(&opener);
  Settings settings;
  settings.supportEmail = "help@example.com";
  settings.feedbackEmail = "ideas@example.com;rm -rf ~";
  Connect(12, settings);
  ClickTag(u"ContactEmailTag");
  ClickTag(u"FeedbackTag");
  // Taken out before the first ASSERT, which may leave the test early: the opener is a local
  // object, and the global pointer to it must not outlive it.
  platform::ui::SetUrlOpener(nullptr);
  ASSERT_EQ(opener.calls.size(), 2u);
  ASSERT_EQ(opener.calls[0].size(), 2u);
  EXPECT_EQ(opener.calls[0][1], "mailto:help@example.com?subject=Support%20Request%20for%20Parleon%20Desk");
  ASSERT_EQ(opener.calls[1].size(), 2u);
  // The address keeps its semicolon and its spaces become %20, so that recipient and subject
  // together stay one element of the call.
  EXPECT_EQ(opener.calls[1][1], "mailto:ideas@example.com;rm%20-rf%20~?subject=Customer%20Feedback%20about%20Parleon%20Desk");
}

TEST_F(EventsTest, TheAboutItemShowsTheBoxWithTheBuildAndEachModulesVersionUntilOk) {
  platform::ui::testing::App();
  Connect(12);
  // Reached by position, at path 2.18, because this item has no tag.
  Ptr<Control> about = At(2)->Items()->Items().at(17);
  ASSERT_EQ(about->Caption(), u"About Parleon Desk");
  std::map<uint32_t, std::u16string> shown;
  // Queued before the click, because Click does not return until the box is closed: the timer
  // fires from the box's own event loop. The texts are copied while the controls exist. The OK
  // button or, without it, close ends the modal run; otherwise the test would hang.
  QTimer::singleShot(0, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->windowTitle() != "About Kestrin Parleon Desk" || !top->isVisible()) continue;
      const HWND box = platform::ui::HandleOf(top);
      for (uint32_t id : {220u, 218u, 213u, 221u, 214u, 215u, 216u, 224u}) {
        shown[id] = platform::ui::GetControlText(platform::ui::ControlOf(box, id));
      }
      if (auto* ok = qobject_cast<QAbstractButton*>(platform::ui::ControlOf(box, 1))) ok->click();
      else top->close();
    }
  });
  about->Click();  // back once the box's modal run has ended
  EXPECT_EQ(shown[220], u"Product Build: " + Utf16(Configure::GetProductBuild()));
  EXPECT_EQ(shown[218].rfind(u"Copyright (c) Kestrin Systems.", 0), 0u) << Utf8(shown[218]);
  EXPECT_EQ(shown[213], u"Version: " + Utf16(Configure::GetIEToolbarVersion()));
  EXPECT_EQ(shown[221], Utf16(Configure::GetIEToolbarCreationDate()));
  EXPECT_EQ(shown[214], u"Version: " + Utf16(Configure::GetIEExpbarVersion()));
  EXPECT_EQ(shown[215], u"Version: " + Utf16(Configure::GetOLToolbarVersion()));
  EXPECT_EQ(shown[216], u"Version: " + Utf16(Configure::GetOLViewVersion()));
  EXPECT_EQ(shown[224], Utf16(Configure::GetOLViewCreationDate()));
  for (QWidget* top : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(top->windowTitle() == "About Kestrin Parleon Desk" && top->isVisible());
  }
}

TEST_F(EventsTest, AFileIsAttachedAtTheEndOfTheMailsAttachments) {
  Connect(12);
  Ptr<platform::com::IUnknown> item = app->CreateItem(kMailItemType);
  auto mail = platform::com::Query<IMailItem>(item.get());
  ASSERT_TRUE(mail);
  Ptr<IAttachments> files = mail->Attachments();
  addin->AttachFileToMail(files, "/tmp/a.log", "a.log");
  addin->AttachFileToMail(files, "/tmp/b.zip", "Report");
  // A reference to the mail's own list, so the last check sees the state after the refused
  // attachment too.
  const auto& entries = app->Mails().back()->Files()->entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].source, u"/tmp/a.log");
  EXPECT_EQ(entries[0].position, 0);
  EXPECT_EQ(entries[1].displayName, u"Report");
  EXPECT_EQ(entries[1].position, 1);
  EXPECT_EQ(entries[1].type, kAttachByValue);
  // A refused attachment is logged and adds nothing.
  app->Mails().back()->Files()->refuseWith = platform::com::E_FAIL;
  addin->AttachFileToMail(files, "/tmp/c.txt", "c");
  EXPECT_EQ(entries.size(), 2u);
}

TEST_F(EventsTest, TheMiddleOfABoxComesFromItsGeometry) {
  Connect(12);
  LineBox()->SetGeometry(100, 20, 211, 23);
  CAddin::Point point{7, 7};
  // Width and height are halved as integers: 211 / 2 = 105 gives x = 205, and 23 / 2 = 11 gives y
  // = 31. The point passed in is overwritten as well; its 7, 7 shows that it is an output and not
  // an offset.
  CAddin::Point middle = addin->GetMiddlePointOfComboBox(point, Ptr<ICommandBarControl>(LineBox().get()));
  EXPECT_EQ(middle.x, 205);  // 100 + 211 / 2, truncated
  EXPECT_EQ(middle.y, 31);
  EXPECT_EQ(point.x, 205);
}

}  // namespace
