// The add-in's call actions and the replies that fill its lists: the call buttons' balloons without a selected
// line, the phone query run by the call controller's directory agent on a seeded directory, and the search and
// call-log pages in the dial box's drop-down.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin_fixture.h"
#include "balloons.h"
#include "addincommon/BalloonHelp.h"
#include "mailaddin/AddinIds.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/database/peer_databases.h"
#include "testing/hub/HubFixture.h"

namespace {

using namespace addin_testing;
using namespace mailaddin;
using platform::com::Argument;

class AddinActions : public AddinFixture {
 protected:
  void SetUp() override { platform::ui::testing::App(); }
  void TearDown() override {
    CloseBalloons();
    AddinFixture::TearDown();
  }
  void Call(int32_t method, const std::string& text, int32_t source = 0) {
    std::vector<Argument> arguments = {Argument::Text(Utf16(text))};
    if (source) arguments.push_back(Argument::Int32(source));
    ASSERT_EQ(addin->Invoke(method, arguments), platform::com::S_OK);
  }
};

// ---- the call buttons without a selected line ----------------------------------------------------------------
TEST_F(AddinActions, EachCallButtonWithoutASelectedLineShowsItsBalloonAndTheActionsFocusTheLineBox) {
  Connect(14);
  struct Case {
    const char16_t* tag;
    const char* balloon;
    bool focusesLineBox;  // the buttons' own checks leave the focus
  };
  const Case cases[] = {
      {u"HangUpTag", "Please select a line to Hang Up", false},
      {u"AnswerTag", "Please select a connected line to Answer", false},
      {u"HoldTag", "Please select a connected line to Hold", true},
      {u"ResumeTag", "Please select an OnHold line to Resume", true},
      {u"DialTag", "Please select a line used to make call", true},
  };
  LineBox()->SetListIndex(0);  // nothing selected, not even the place-holder
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.tag));
    CloseBalloons();
    Ptr<Control> button = Tagged(c.tag);
    ASSERT_TRUE(button);
    button->SetVisible(true);  // as a call would show it
    button->SetEnabled(true);
    const int focused = LineBox()->FocusCount();
    button->Click();
    const std::vector<Shown> shown = Balloons();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.balloon);
    EXPECT_EQ(shown[0].title, "");
    EXPECT_EQ(LineBox()->FocusCount() - focused, c.focusesLineBox ? 1 : 0);
  }
}

// The place-holder "No Phone Lines Are Available" selected: an item without a line. The buttons that look at the
// line first show their balloons, the dial and Escape's hang-up say so, hold and resume do nothing; nothing is
// dialled.
TEST_F(AddinActions, ThePlaceHolderSelectedStopsEveryActionAsItsOwnCheckSays) {
  std::filesystem::create_directories(std::filesystem::path(Configure::GetOLToolbarLogFile()).parent_path());
  Connect(14);
  ASSERT_EQ(LineBox()->ListIndex(), 1);
  ASSERT_EQ(Utf8(LineBox()->List(1)), "No Phone Lines Are Available");
  DialBox()->SetText(u"5551234");
  struct Case {
    const char16_t* tag;  // null: Escape in the dial box
    const char* balloon;  // null: none
    const char* logged;   // null: nothing
  };
  const Case cases[] = {
      {u"DialTag", nullptr, "DialNumber - can't find line at index:0 - quit"},
      {nullptr, nullptr, "HangUp - selected line NULL - quit"},
      {u"HangUpTag", "Please select a line to Hang Up", nullptr},
      {u"AnswerTag", "Please select a connected line to Answer", nullptr},
      {u"HoldTag", nullptr, nullptr},
      {u"ResumeTag", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag ? Utf8(c.tag) : "Escape");
    CloseBalloons();
    const size_t logged = testing_support::ReadFile(Configure::GetOLToolbarLogFile()).size();
    if (c.tag) {
      Ptr<Control> button = Tagged(c.tag);
      button->SetVisible(true);
      button->SetEnabled(true);
      button->Click();
    } else {
      addin->ProcessDirNumEscape();
    }
    const std::vector<Shown> shown = Balloons();
    if (c.balloon) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, c.balloon);
    } else {
      EXPECT_TRUE(shown.empty());
    }
    if (c.logged) {
      EXPECT_TRUE(testing_support::WaitUntil([&] {
        return testing_support::ReadFile(Configure::GetOLToolbarLogFile()).find(c.logged, logged) != std::string::npos;
      }, 5000));
    }
  }
  EXPECT_EQ(DialBox()->Text(), u"5551234");  // nothing was dialled
}

// ---- the phone query on the directory agent ------------------------------------------------------------------
TEST_F(AddinActions, ThePhoneQueryRunsOnTheDirectoryAgentAndAReplyWithThreePhonesGivesThreePhones) {
  hub_testing::HubService hub;
  ASSERT_TRUE(hub.Ready()) << hub.Status();
  Settings settings;
  settings.hubPort = hub.Port();
  settings.sipLogin = "jdoe";
  settings.sipPassword = "Sip-Secret-1";
  Connect(14, settings);
  callcontroller_testing::ScriptedController cc;
  ASSERT_TRUE(cc.LogIn(hub.Port()));
  ASSERT_TRUE(loop.RunUntil([&] { return addin->m_bLocalSipServerUp.load(); }, 15000));

  // User 7 of the seeded directory has phone 1; two more are given to him.
  testing_support::TempRoot data;
  const std::filesystem::path directory = data.path() / "directory.db";
  testing_support::MakeDirectoryDatabase(directory);
  testing_support::ExecSql(directory, "INSERT INTO Phones (ID, PhoneSysID, PhoneName, PhonePassword, RouterIPAddr, "
                                      "PhoneMACAddr, MainNumber) VALUES (3, 'SEP0003', 'SEP0003', 'pw3', '10.0.0.3', "
                                      "'00:00:00:00:00:03', '2003'), (4, 'SEP0004', 'SEP0004', 'pw4', '10.0.0.4', "
                                      "'00:00:00:00:00:04', '2004')");
  testing_support::ExecSql(directory, "INSERT INTO UserPhones (ID, FK_UserID, FK_PhoneID) VALUES (10, 7, 3), (11, 7, 4)");
  ASSERT_TRUE(cc.UseDirectories(directory.string(), directory.string()));

  // The agent runs the request as it came, under its statement guard, and sends its rows in pages.
  addin->m_UserAccount.pkid = 7;
  addin->m_nConnectionStep = 5;
  const size_t before = cc.Requests("DirQuery").size();
  addin->QueryUserPhoneList();
  ASSERT_TRUE(cc.WaitRequests("DirQuery", before + 1));
  auto names = [&] {
    std::vector<std::string> held;
    for (const PhoneSettingsRecord& phone : addin->m_Phones) held.push_back(phone.phoneName);
    return held;
  };
  const std::vector<std::string> three = {"SEP0001", "SEP0003", "SEP0004"};
  EXPECT_TRUE(loop.RunUntil([&] { return names() == three; }, 10000)) << testing::PrintToString(names());
}

// ---- the drop-down's lists -----------------------------------------------------------------------------------
std::string SearchPage(int page, int pages, const std::vector<std::string>& names) {
  std::string text = "ViewClass=DirQueryResult\r\nId=x\r\nStatus=Success\r\nPage=" + std::to_string(page) +
                     "\r\nTotalPages=" + std::to_string(pages) + "\r\nCount=" + std::to_string(names.size()) + "\r\n";
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    text += "DisplayName#" + n + "=" + names[i] + "\r\nMessage#" + n + "=busy today\r\n";
  }
  return text;
}

TEST_F(AddinActions, SearchPagesFillTheDropDownWhichOpensUnderTheDialBoxOnceBothSearchesEnded) {
  Connect(14);
  CPopupCtrl& popup = addin->PopupCtrl();
  struct Step {
    std::string text;
    int32_t source;
    size_t contacts;  // in the drop-down afterwards
    bool open;
  };
  const Step steps[] = {
      {SearchPage(1, 2, {"Ann", "Bob"}), kSourcePersonalDirectory, 2, false},
      {SearchPage(2, 2, {"Cy"}), kSourcePersonalDirectory, 3, false},
      {SearchPage(1, 1, {"Dee"}), kSourceCorporateDirectory, 4, true},
  };
  for (const Step& s : steps) {
    Call(kDispProcessDirQueryResult, s.text, s.source);
    EXPECT_EQ(popup.Contacts().size(), s.contacts);
    EXPECT_EQ(popup.IsDroppedDown(), s.open);
  }
  ASSERT_EQ(popup.Contacts().size(), 4u);
  EXPECT_EQ(popup.Contacts()[2].displayName, "Cy");
  EXPECT_EQ(popup.Contacts()[2].dataSource, kSourcePersonalDirectory);
  EXPECT_EQ(popup.Contacts()[3].dataSource, kSourceCorporateDirectory);
  EXPECT_EQ(popup.Contacts()[0].message, "");  // the add-in's contacts carry no message
  EXPECT_EQ(popup.X(), DialBox()->Left());
  EXPECT_EQ(popup.Y(), DialBox()->Top() + DialBox()->Height() - 1);
  // Escape in the dial box closes it again; the contacts stay.
  addin->ProcessDirNumEscape();
  EXPECT_FALSE(popup.IsDroppedDown());
  EXPECT_EQ(popup.Contacts().size(), 4u);
}

std::string LogPage(int page, const std::vector<std::vector<std::string>>& rows) {
  std::string text = "ViewClass=LogQueryResult\r\nStatus=Success\r\nPage=" + std::to_string(page) +
                     "\r\nTotalPages=2\r\nCount=" + std::to_string(rows.size()) + "\r\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    text += "OtherPartyNumber" + n + "=" + rows[i][0] + "\r\nOtherPartyName" + n + "=" + rows[i][1] + "\r\nDirection" +
            n + "=" + rows[i][2] + "\r\nDate/Time" + n + "=3/7/2009 9:5\r\n";
  }
  return text;
}

TEST_F(AddinActions, CallLogPagesRefillTheHistoryFromTheFirstPageOnWithTheirDirectionCodes) {
  Connect(14);
  DialHistory& history = addin->PopupCtrl().History();
  Call(kDispProcessLogQueryMessage, LogPage(1, {{"100", "Old", "Out"}}));
  ASSERT_EQ(history.Entries().size(), 1u);
  // A first page starts the history anew; a later page adds to it.
  Call(kDispProcessLogQueryMessage, LogPage(1, {{"2001", "Ann", "Missed Call"}, {"2002", "Bob", "In"}}));
  Call(kDispProcessLogQueryMessage, LogPage(2, {{"2003", "Cy", "OUT"}, {"2004", "Dee", ""}}));
  std::vector<std::string> held;
  for (const DialedNumber& n : history.Entries()) {
    held.push_back(n.number + " " + n.name + " " + std::to_string(n.direction) + " " + n.timeText);
  }
  EXPECT_EQ(held, (std::vector<std::string>{"2001 Ann 0 3/7/2009 9:5", "2002 Bob 1 3/7/2009 9:5",
                                             "2003 Cy 2 3/7/2009 9:5", "2004 Dee -1 3/7/2009 9:5"}));
}

}  // namespace
