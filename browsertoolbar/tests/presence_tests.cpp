// The user's presence in a sited band: the code tables, the subscription's group, the two replies of the
// presence server posted to the reflection window, the status and location buttons, and dialog 317.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "addincommon/QueryMessages.h"
#include "browsertoolbar/PresenceCodes.h"
#include "browsertoolbar/ToolbarDialogs.h"
#include "browsertoolbar/tests/menus_fixture.h"
#include "platform/ui/controls.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;
namespace ui = platform::ui;

// Each row is followed through the code and back: "AWAY" reads as 63, which writes "Away" and
// shows picture 221. Empty and unknown texts fall to 60, so reading never fails.
TEST(PresenceCodes, TextsReadAsCodesWithoutRegardToCaseAndCodesWriteTheirTexts) {
  struct Availability {
    const char* text;
    int code;
    const char* written;
    int picture;
  } availabilities[] = {
      {"Available", 61, "Available", 219}, {"away", 63, "Away", 221},   {"AWAY", 63, "Away", 221},
      {"bUsY", 62, "Busy", 220},           {"Unavailable", 64, "Unavailable", 218},
      {"", 60, "Unspecified", 325},        {"Out to lunch", 60, "Unspecified", 325},
  };
  for (const auto& a : availabilities) {
    EXPECT_EQ(presence::AvailabilityCodeOf(a.text), a.code) << a.text;
    EXPECT_EQ(presence::AvailabilityText(a.code), a.written) << a.text;
    EXPECT_EQ(presence::AvailabilityPicture(a.code), a.picture) << a.text;
  }
  // A code outside the table writes the same text as 60 does.
  EXPECT_EQ(presence::AvailabilityText(77), "Unspecified");
  struct Location {
    const char* text;
    int code;
    const char* written;
    // Unknown locations fall to 125, which writes "Others", unlike an unknown availability, which
    // writes "Unspecified". "Unspecfied" is spelled here just as the dialog writes it into a
    // record, and must read as 125.
    int picture;
  } locations[] = {
      {"Work", 121, "Work", 290},   {"home", 122, "Home", 289},         {"ROAD", 123, "Road", 323},
      {"vacation", 124, "Vacation", 322}, {"Others", 125, "Others", 325}, {"", 125, "Others", 325},
      {"Unspecfied", 125, "Others", 325}, {"Moon", 125, "Others", 325},
  };
  for (const auto& l : locations) {
    EXPECT_EQ(presence::LocationCodeOf(l.text), l.code) << l.text;
    EXPECT_EQ(presence::LocationText(l.code), l.written) << l.text;
    EXPECT_EQ(presence::LocationPicture(l.code), l.picture) << l.text;
  }
  // 126 lies just past the last location. Its text differs from that of 125, though both share
  // picture 325.
  EXPECT_EQ(presence::LocationText(126), "Unspecified");
  EXPECT_EQ(presence::LocationPicture(126), 325);
}

// Adds to the menu fixture a toolbar with both presence buttons and a known user, so that the
// presence server's replies can be posted in without a hub.
class Presence : public MenuBand {
 protected:
  void SetUp() override {
    MenuBand::SetUp();
    // This edition makes no presence buttons; a toolbar that has them is what these tests need.
    toolbar().InsertButton(toolbar().m_btnPresenceStatus, CMD_STATUS, 0, ui::kBtnsDropDown, u"", -1, 0, nullptr);
    // State 0 leaves the button disabled, so a test that later finds it enabled knows that
    // something switched it on.
    toolbar().InsertButton(toolbar().m_btnPresenceLocation, CMD_LOCATION, 0, ui::kBtnsDropDown, u"", -1, 0, nullptr);
    // Update replies are matched by their Agent-ID against this pkid, and the department names the
    // group to subscribe to.
    toolbar().m_UserAccount.contact.pkid = 12;
    toolbar().m_UserAccount.contact.department = "Sales";
  }
  // Parses the text into the class that belongs to the message and posts it the way a received
  // reply arrives. Every message but the user info response is treated as an update reply.
  void PostReply(uint32_t message, const std::string& text) {
    std::unique_ptr<Message> reply;
    // The payload is handed over as a plain Message, so the message number has to agree with the
    // class built here.
    if (message == WM_PAYLOAD_PRESENCE_USER_INFO_RESPONSE) {
      auto parsed = std::make_unique<PresenceUserInfoResponseMessage>();
      parsed->Parse(text.c_str());
      reply = std::move(parsed);
    } else {
      auto parsed = std::make_unique<PresenceUpdateResponseMessage>();
      parsed->Parse(text.c_str());
      reply = std::move(parsed);
    }
    // Ownership goes with the post. A failed ASSERT leaves only this helper, not the calling test,
    // whose later checks would still run.
    ASSERT_TRUE(PostPayload(band->Reflection().PostHandle(), message, std::move(reply)));
    Drain();
  }
  bool Enabled(uint32_t command) { return ui::ToolbarIsButtonEnabled(toolbarWindow(), command) == 1; }
  int ImageOf(uint32_t command) { return ui::ToolbarGetButtonImage(toolbarWindow(), command); }
  // The map is asked with count first because operator[] would add a missing picture with index 0.
  // The -2 makes a picture that was never loaded fail the comparison instead of matching image 0.
  int IndexOf(uint32_t picture) { return toolbar().m_images.count(picture) ? toolbar().m_images[picture] : -2; }
};

TEST_F(Presence, AForbiddenReplyKeepsTheButtonsDisabledAndAnAcceptedOneFillsTheContact) {
  // The refusal carries an availability and a location on purpose: the status must be judged
  // before any field is copied into the contact.
  PostReply(WM_PAYLOAD_PRESENCE_USER_INFO_RESPONSE,
            "ViewClass=PresenceInfoResponse.User\r\nStatus=Forbidden\r\nAvailability=Busy\r\nLocation=Home\r\n");
  EXPECT_FALSE(Enabled(CMD_STATUS));
  EXPECT_FALSE(Enabled(CMD_LOCATION));
  EXPECT_EQ(toolbar().m_UserAccount.contact.availability, "");
  EXPECT_TRUE(LogHolds("ProcessPresenceUserInfoResponseMessage - forbidden"));

  // The contact keeps the texts as they were sent, and case is disregarded only when a picture is
  // looked up: "away" gives 63 and picture 221, "VACATION" gives 124 and picture 322.
  PostReply(WM_PAYLOAD_PRESENCE_USER_INFO_RESPONSE,
            "ViewClass=PresenceInfoResponse.User\r\nStatus=Success\r\nAvailability=away\r\nLocation=VACATION\r\n"
            "Message=Back at two\r\n");
  EXPECT_TRUE(Enabled(CMD_STATUS));
  EXPECT_TRUE(Enabled(CMD_LOCATION));
  EXPECT_EQ(toolbar().m_UserAccount.contact.availability, "away");
  EXPECT_EQ(toolbar().m_UserAccount.contact.location, "VACATION");
  EXPECT_EQ(toolbar().m_UserAccount.contact.message, "Back at two");
  EXPECT_EQ(ImageOf(CMD_STATUS), IndexOf(221));
  EXPECT_EQ(ImageOf(CMD_LOCATION), IndexOf(322));
}

TEST_F(Presence, AnUpdateReplyForAnotherUserIsIgnoredAndOneForTheUserRefreshes) {
  // Switched off explicitly, so that the last check can tell that an accepted update does not
  // enable the button as a user info reply does.
  ui::ToolbarEnableButton(toolbarWindow(), CMD_STATUS, false);
  // Agent-ID 13 is not the user's 12, so even a successful reply changes nothing. The next reply
  // has the right id but is refused, and only the third passes both tests.
  PostReply(WM_PAYLOAD_PRESENCE_UPDATE_RESPONSE,
            "ViewClass=PresenceInfoUpdateResponse.User\r\nStatus=Success\r\nAgent-ID=13\r\nAvailability=Busy\r\n");
  EXPECT_EQ(toolbar().m_UserAccount.contact.availability, "");
  EXPECT_TRUE(LogHolds("AgentID not match - notification ignored"));
  PostReply(WM_PAYLOAD_PRESENCE_UPDATE_RESPONSE,
            "ViewClass=PresenceInfoUpdateResponse.User\r\nStatus=Forbidden\r\nAgent-ID=12\r\nAvailability=Busy\r\n");
  EXPECT_EQ(toolbar().m_UserAccount.contact.availability, "");
  EXPECT_TRUE(LogHolds("Changes were rejected by the Presence Server"));
  PostReply(WM_PAYLOAD_PRESENCE_UPDATE_RESPONSE,
            "ViewClass=PresenceInfoUpdateResponse.User\r\nStatus=Success\r\nAgent-ID=12\r\nAvailability=Busy\r\n"
            "Location=Work\r\nMessage=On the phone\r\n");
  EXPECT_EQ(toolbar().m_UserAccount.contact.availability, "Busy");
  EXPECT_EQ(toolbar().m_UserAccount.contact.message, "On the phone");
  // Pictures follow the new contact even on a disabled button: Busy is 62 with picture 220, Work
  // is 121 with picture 290.
  EXPECT_EQ(ImageOf(CMD_STATUS), IndexOf(220));
  EXPECT_EQ(ImageOf(CMD_LOCATION), IndexOf(290));
  EXPECT_FALSE(Enabled(CMD_STATUS));  // an update leaves the buttons' state alone
}

TEST_F(Presence, AGroupHoldingAWildcardIsNotSubscribedTo) {
  // The group becomes part of an event pattern that itself ends in a wildcard, so a star inside
  // the name would widen what is subscribed to.
  toolbar().m_UserAccount.contact.department = "Sa*les";
  toolbar().SubscribeToPresenceServer();
  EXPECT_TRUE(LogHolds("SubscribeToPresenceServer - presence group holds a wildcard - no subscription"));
  // No failure line means that the send was not even tried. This has to be read before the second
  // call below, which does log that line.
  EXPECT_EQ(LogCount("SubscribeToPresenceServer - failed to send out subscribe message"), 0u);
  // Without a hub the send fails: the buttons stay as they are and nothing waits for an answer.
  toolbar().m_UserAccount.contact.department = "Sales";
  // Enabled beforehand because a subscription that does go out disables the button until the
  // user's presence arrives; a failed one must not, as no reply would enable it again.
  ui::ToolbarEnableButton(toolbarWindow(), CMD_STATUS, true);
  toolbar().SubscribeToPresenceServer();
  EXPECT_TRUE(LogHolds("SubscribeToPresenceServer - failed to send out subscribe message"));
  EXPECT_TRUE(Enabled(CMD_STATUS));
  EXPECT_TRUE(toolbar().m_PresenceGroupSubscriptions.empty());
}

TEST_F(Presence, TheDialogSelectsTheRecordsCodesAndWritesItsChoicesAsTexts) {
  // The dialog gets a pointer to this record, reads it when created and writes to it on OK, so the
  // record is declared first and outlives the dialog.
  PresenceChangeInfo record;
  record.availability = "AWAY";
  record.location = "vacation";
  record.message = "be right back";
  CDialogBoxStatusLocation dialog(&record, toolbar().m_pLanguage);
  ASSERT_TRUE(dialog.Create(toolbarWindow()));
  HWND status = dialog.Control(CDialogBoxStatusLocation::kStatusBox);
  HWND location = dialog.Control(CDialogBoxStatusLocation::kLocationBox);
  // The selection is found by code, not by spelling: "AWAY" is 63, second in the list, and
  // "vacation" is 124, fourth in its own.
  EXPECT_EQ(ui::ComboExGetCurSel(status), 1);
  EXPECT_EQ(ui::ComboExGetCurSel(location), 3);
  std::vector<std::string> texts;
  std::vector<uintptr_t> codes;
  for (int i = 0; i < ui::ComboExGetCount(status); ++i) {
    ui::ComboExItem item;
    ui::ComboExGetItem(status, i, item);
    texts.push_back(Utf8(item.text));
    // Each entry carries its code as data, since the list is not in code order: position 0 holds
    // 62 and position 2 holds 61.
    codes.push_back(item.data);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Busy", "Away", "Available", "Unavailable", "Don't show my status"}));
  EXPECT_EQ(codes, (std::vector<uintptr_t>{62, 63, 61, 64, 60}));
  // A known message in another case shows as that text.
  EXPECT_EQ(Utf8(ui::GetControlText(ui::ControlOf(dialog.GetHandle(), CDialogBoxStatusLocation::kMessageEdit))),
            "Be Right Back");

  ui::ComboExSetCurSel(status, 2);
  ui::ComboExSetCurSel(location, 4);
  // Command 1 accepts the dialog. Position 2 is written as "Available" and location 4 as
  // "Unspecfied", which still reads back as 125. The message is stored in its listed spelling
  // though nobody edited it.
  dialog.SendMessage(ui::kMsgCommand, 1, 0);
  EXPECT_EQ(record.availability, "Available");
  EXPECT_EQ(record.location, "Unspecfied");
  EXPECT_EQ(presence::LocationCodeOf(record.location), 125);
  EXPECT_EQ(record.message, "Be Right Back");
}

TEST_F(Presence, TheDialogsOtherSelectionsAndCancel) {
  struct Case {
    const char* availability;
    const char* location;
    int status, where;
  } cases[] = {{"Busy", "Home", 0, 0}, {"", "Others", 4, 4}, {"Unavailable", "Road", 3, 2}, {"available", "work", 2, 1}};
  for (const Case& c : cases) {
    PresenceChangeInfo record;
    record.availability = c.availability;
    record.location = c.location;
    record.message = "Lunch";
    CDialogBoxStatusLocation dialog(&record, toolbar().m_pLanguage);
    ASSERT_TRUE(dialog.Create(toolbarWindow()));
    EXPECT_EQ(ui::ComboExGetCurSel(dialog.Control(CDialogBoxStatusLocation::kStatusBox)), c.status);
    EXPECT_EQ(ui::ComboExGetCurSel(dialog.Control(CDialogBoxStatusLocation::kLocationBox)), c.where);
    EXPECT_EQ(Utf8(ui::GetControlText(ui::ControlOf(dialog.GetHandle(), CDialogBoxStatusLocation::kMessageEdit))),
              "Lunch");
    dialog.SendMessage(ui::kMsgCommand, 2, 0);  // Cancel writes nothing
    // The row with "available" is the telling one, as OK would have stored it as "Available".
    EXPECT_EQ(record.availability, c.availability);
  }
}

TEST_F(Presence, MoreRunsTheDialogModallyAndUpdateHandsItsChoiceOn) {
  toolbar().m_UserAccount.contact.availability = "Busy";
  toolbar().m_UserAccount.contact.location = "Home";
  bool sawDialog = false;
  // Both timers are set before the drop-down because the modal dialog holds that call until it
  // closes; they fire from the dialog's own event loop. Capturing sawDialog by reference is sound
  // for this one, as it fires while the test is waiting.
  QTimer::singleShot(50, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window->windowTitle() == "More...") {
        sawDialog = true;
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
          if (button->text() == "Update") button->click();
        }
      }
    }
  });
  // This one captures nothing, because after a quick Update it is still pending and may fire when
  // the test has already returned.
  QTimer::singleShot(3000, [] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible() && window->isModal()) window->close();  // bound: never hang the suite
    }
  });
  // The fixture's answerer returns this value as the user's choice from the status button's menu,
  // which leads on to the dialog.
  answer = ID_STATUS_MORE;
  DropDown(CMD_STATUS);
  EXPECT_TRUE(sawDialog);
  EXPECT_TRUE(LogHolds("CMFToolbar::UpdateUserPresenceInfo - not supported"));
  // Both log lines are needed: one shows that the dialog's choice was handed on, the other that
  // this toolbar does not carry the update out.
  EXPECT_TRUE(LogHolds("BulkChangeUserPresenceInfo - message:"));
}

}  // namespace
