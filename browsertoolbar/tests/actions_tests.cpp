// The call actions of a toolbar on zvLSS, as the scripted call controller and desktop client receive them: every
// request's text in its key order, the balloons of a missing line, number or wrong state with their parents, the
// choice of a free line for dialling, speed dials, dropped text and the dial box's digits.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "browsertoolbar/tests/action_rows.h"
#include "browsertoolbar/tests/lines_fixture.h"
#include "testing/desktop/ScriptedDesktopClient.h"
#include "testing/text_language.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;

// Drives a toolbar from the fixture and checks what leaves it: requests recorded by `cc` or a
// desktop client, balloons, and log lines. The first tests walk tables of cases from the shared
// helpers, and SCOPED_TRACE names the row that failed. Requests arrive through the event loop, so
// a test waits for an expected one by count. Where nothing may come, it pumps for a fixed time
// before counting again.
class ToolbarCallActions : public ToolbarWithLines {};

TEST_F(ToolbarCallActions, EachActionSendsItsTextInKeyOrder) {
  for (const PayloadCase& c : PayloadCases()) {
    SCOPED_TRACE(c.name);
    RunPayloadCase(*this, c);
  }
}

TEST_F(ToolbarCallActions, AMissingLineNumberOrStateShowsItsBalloonAndSendsNothing) {
  for (const PreconditionCase& c : kPreconditionCases) {
    SCOPED_TRACE(c.name);
    RunPreconditionCase(*this, c);
  }
  EXPECT_TRUE(LogHolds("DoNotDisturb - can't find current line - quit"));
}

TEST_F(ToolbarCallActions, EachBalloonTakesItsTextAndTitleFromTheLanguageByItsOwnIds) {
  std::map<UINT, std::u16string> texts;
  for (const PreconditionCase& c : kPreconditionCases) {
    // Each row uses two neighbouring ids, textId and textId + 1. Giving every id its own number in
    // brackets as its string makes a balloon that reads a wrong id show a visibly different text.
    for (uint32_t id : {c.textId, c.textId + 1})
      texts[id] = QString::fromStdString(BracketedId(id)).toStdU16String();
  }
  testing_support::TextLanguage language(texts);
  // Declared after `language`, so it is destroyed first, while the object it put in place still
  // exists.
  testing_support::LanguageInPlace inPlace(toolbar().m_pLanguage, &language);
  for (const PreconditionCase& c : kPreconditionCases) {
    SCOPED_TRACE(c.name);
    RunPreconditionCase(*this, c, true);
  }
}

TEST_F(ToolbarCallActions, DiallingFindsAnIdleLineOrAutoDialsASpecialOne) {
  for (const DialCase& c : kDialCases) {
    SCOPED_TRACE(c.name);
    RunDialCase(*this, c);
  }
  EXPECT_TRUE(LogHolds("DialNumber - no idle line available"));
  EXPECT_TRUE(LogHolds("DialNumber - special DN - Button function:2 - using AutoDial - no number needed"));
}

TEST_F(ToolbarCallActions, SpeedDialsAndDroppedTextAreDialledOnTheSelectedLine) {
  LinesIn(*this, ls::kIdle);
  toolbar().m_SpeedDialMenuEntries = {{1, "Office", "2001"}, {2, "Bank", "5550100"}, {3, "Home", "5550200"}};
  // The first page of a reload is in: the list being refilled is not yet what the menu shows.
  toolbar().m_SpeedDials = {{4, "Aunt", "5550300"}};
  std::vector<std::string> numbers;
  // Ids 0 and 4 must dial nothing: 0 is in neither list, and 4 is only in m_SpeedDials, not among
  // the menu's entries.
  for (uint32_t id : {0u, 1u, 2u, 3u, 4u}) {
    const size_t before = cc.Requests("LineDial").size();
    toolbar().DialSpeedDial(id);
    if (id >= 1 && id <= 3) {
      ASSERT_TRUE(cc.WaitRequests("LineDial", before + 1)) << id;
    }
  }
  // The condition is false throughout, so the loop runs its full time. A late request for id 0 or
  // 4 would then show up as an extra number in the exact comparison below.
  Pump([] { return false; }, 200);
  for (const auto& request : cc.Requests("LineDial")) numbers.push_back(callcontroller_testing::Value(request.Text(), "Number"));
  EXPECT_EQ(numbers, (std::vector<std::string>{"2001", "5550100", "5550200"}));

  // Text dropped on the toolbar: seven digits as they are; a line end cannot add a key of its own.
  struct Drop {
    const char* text;
    const char* number;
  };
  // The request is itself made of key=value lines, so a line end left in the number would turn
  // "Type=Group" into a separate key. With CR and LF removed it stays part of the Number value.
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
  // The drags above were each ended by their own Drop, so no accepted text is left over for this
  // one.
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
  // The account keeps its display name here, which shows that a name without addresses is not
  // enough to start a session.
  toolbar().m_UserAccount.contact = ContactInfo{};
  toolbar().PopupIMWindow(ann);
  toolbar().PopupSMSWindow(ann);
  Pump([] { return false; }, 300);
  EXPECT_EQ(messages().size(), 1u);
  // Differs from the account's "Owen" on purpose: the IM request below carries the account's name,
  // the SMS request the contact's.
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
  LinesIn(*this, ls::kIdle);
  struct Case {
    const char* typed;
    const char* kept;
  };
  // "1a2" gives "12": filtering goes on past a bad character and does not cut the text there.
  for (const Case& c : {Case{"12", "12"}, Case{"12a", "12"}, Case{"1a2", "12"}, Case{"a", ""}, Case{"", ""}}) {
    SCOPED_TRACE(c.typed);
    Type(c.typed);
    EXPECT_EQ(toolbar().GetDirNumText(), c.kept);
    // GetDirNumText returns the filtered digits; this handler is what leaves them in the box
    // itself.
    toolbar().OnDialBoxTextChange();
    EXPECT_EQ(DialBoxText(), c.kept);
  }
  // Positions count from 0, so this line comes from "12a"; in "1a2" the letter is at position 1.
  EXPECT_TRUE(LogHolds("GetDirNumText - found unsupported character: a at position: 2"));
  EXPECT_TRUE(LogHolds("GetDirNumText - new string: 12"));
  TypeTooLong();
  // Text over the limit yields an empty number, not its first 100 characters, so no shortened
  // number can be dialled from it.
  EXPECT_EQ(toolbar().GetDirNumText(), "");
  EXPECT_TRUE(LogHolds("Text in dial combo box is too long > 100 chars"));
}

}  // namespace
