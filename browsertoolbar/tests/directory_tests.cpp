// The directory replies that fill the dial box's drop-down: search results with their availability pictures,
// and call-log pages that become the dialled-number history.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QString>

#include "addincommon/QueryMessages.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/dial_box_rows.h"
#include "browsertoolbar/tests/toolbar_fixture.h"
#include "platform/ui/common_controls.h"

namespace {

namespace ui = platform::ui;
using namespace toolbar;
using namespace toolbar_testing;

// Feeds directory replies to a sited toolbar band and checks what its dial box makes of them. A
// reply goes one way throughout: text is parsed into a message object, posted to the band's
// window, and handled while the queue is drained. The outcome is then read back as combo rows, as
// the box's own contact and history records, or as drawn pixels. Replies within a test act on the
// same dial box, so the order of delivery is part of what is tested.
class DialBoxReplies : public SitedBand {
 protected:
  // Takes ownership of the message and hands it to the queue. Draining before returning lets
  // callers check the result on the next line without waiting. The ASSERT needs a void function
  // and leaves only this helper, so after a failed post the calling test still runs on.
  void Deliver(uint32_t message, PayloadObject object) {
    ASSERT_TRUE(PostPayload(band->Reflection().PostHandle(), message, std::move(object)));
    Drain();
  }
  void DeliverLogPage(const char* text) {
    auto page = std::make_unique<LogQueryResultMessage>();
    page->Parse(text);
    Deliver(WM_PAYLOAD_LOG_QUERY, std::move(page));
  }
  void DeliverSearch(const char* text, int source) {
    auto reply = std::make_unique<ContactQueryResultMessage>();
    reply->Parse(text);
    // The source is set by hand after parsing, as the reply text has no field for it here; the
    // tests later find it again as each contact's dataSource.
    reply->directoryType = source;
    Deliver(WM_PAYLOAD_DIR_QUERY, std::move(reply));
  }
  // Reads the rows back through the control itself, so the tests see what the list holds rather
  // than the records behind it.
  std::vector<ui::ComboExItem> Items() {
    std::vector<ui::ComboExItem> items;
    HWND box = toolbar().m_DialBox.GetHandle();
    for (int i = 0; i < ui::ComboExGetCount(box); ++i) {
      ui::ComboExItem item;
      ui::ComboExGetItem(box, i, item);
      items.push_back(item);
    }
    return items;
  }
};

// The two replies must come one after the other, as the state between them matters: the first only
// raises the reply count to 1, and the second completes the search, opens the list and sets the
// count back to 0.
TEST_F(DialBoxReplies, SearchResultsArePaddedAndPicturedByAvailabilityAndBothSearchesOpenTheList) {
  auto personal = std::make_unique<ContactQueryResultMessage>();
  // The second contact has a 33-character name, no company and an empty availability, which covers
  // overlong and missing fields in one row.
  personal->Parse("ViewClass=DirQueryResult\r\nPage=1\r\nTotalPages=1\r\nCount=2\r\n"
                  "DisplayName#1=Kim O'Hara\r\nCompany#1=Kestrin\r\nAvailability#1=busy\r\n"
                  "DisplayName#2=A display name longer than thirty\r\nAvailability#2=\r\n");
  personal->directoryType = kSourcePersonal;
  Deliver(WM_PAYLOAD_DIR_QUERY, std::move(personal));
  EXPECT_EQ(toolbar().m_nSearchRepliesDone, 1);
  auto corporate = std::make_unique<ContactQueryResultMessage>();
  corporate->Parse("ViewClass=DirQueryResult\r\nPage=1\r\nTotalPages=1\r\nCount=3\r\n"
                   "DisplayName#1=Zed\r\nCompany#1=Acme\r\nAvailability#1=AVAILABLE\r\n"
                   "DisplayName#2=Amy\r\nAvailability#2=Away\r\nDisplayName#3=Uma\r\nAvailability#3=Unavailable\r\n");
  corporate->directoryType = kSourceCorporate;
  // A busy cursor and a chosen entry with its text selected, as the search left them.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  HWND dialBox = toolbar().m_DialBox.GetHandle();
  // Seven characters, which is why the caret is expected at position 7 once the list has opened.
  ui::ComboExSetText(dialBox, u"5551234");
  auto* edit = qobject_cast<QLineEdit*>(ui::WidgetOf(toolbar().m_DialBox.EditControl()));
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  Deliver(WM_PAYLOAD_DIR_QUERY, std::move(corporate));
  // Both searches in: the arrow is back, and the text stands with the caret behind it and nothing selected.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // No row may become the selected one when the list opens, since that would replace the text the
  // user had entered.
  EXPECT_EQ(ui::ComboExGetCurSel(dialBox), -1);
  EXPECT_EQ(edit->text().toStdString(), "5551234");
  EXPECT_FALSE(edit->hasSelectedText());
  EXPECT_EQ(edit->cursorPosition(), 7);
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();

  struct Expected {
    std::string text;
    uint32_t icon;  // the presence icon of its availability
  };
  // Name and company are each padded to 30 characters: "Kim O'Hara" is 10 plus 20 spaces,
  // "Kestrin" 7 plus 23. A name of 33 is kept whole and pushes the company column along. Rows stay
  // in order of arrival, so Zed precedes Amy, and "busy" and "AVAILABLE" show that case is
  // ignored.
  const Expected expected[] = {
      {std::string("Kim O'Hara") + std::string(20, ' ') + "Kestrin" + std::string(23, ' '), 261},
      {"A display name longer than thirty" + std::string(30, ' '), 333},
      {"Zed" + std::string(27, ' ') + "Acme" + std::string(26, ' '), 260},
      {"Amy" + std::string(57, ' '), 262},
      {"Uma" + std::string(57, ' '), 263},
  };
  std::vector<ui::ComboExItem> items = Items();
  // Has to stop the test on a mismatch, as the loop below indexes the expected array by the row
  // number.
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(QString::fromStdU16String(items[i].text).toStdString(), expected[i].text) << i;
    EXPECT_EQ(items[i].image, toolbar().m_DialBox.ImageIndex(expected[i].icon)) << i;
    // The item data is the row's index into m_dsContacts, running on across both replies: Zed,
    // first of the second reply, carries 2.
    EXPECT_EQ(items[i].data, i);
  }
  const std::vector<ContactInfo>& results = toolbar().m_DialBox.m_dsContacts;
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0].dataSource, kSourcePersonal);
  EXPECT_EQ(results[2].dataSource, kSourceCorporate);
  EXPECT_EQ(toolbar().m_nSearchRepliesDone, 0);  // both searches in: the list was opened and the count begins anew
}

TEST_F(DialBoxReplies, ACallLogPageBecomesTheHistoryWithItsDirectionCodes) {
  auto page = std::make_unique<LogQueryResultMessage>();
  page->Parse("ViewClass=LogQueryResult\r\nPage=1\r\nTotalPages=1\r\nCount=5\r\n"
              "Direction1=Missed\r\nOtherPartyNumber1=2001\r\nOtherPartyName1=Ann\r\nDate/Time1=12/17/2026 9:5:0 AM\r\n"
              "Direction2=In\r\nOtherPartyNumber2=2002\r\nDirection3=Out\r\nOtherPartyNumber3=2003\r\n"
              "Direction4=\r\nOtherPartyNumber4=2004\r\nDirection5=MISSED\r\nOtherPartyNumber5=2005\r\n");
  Deliver(WM_PAYLOAD_LOG_QUERY, std::move(page));
  std::vector<int> codes;
  for (const DialedNumber& entry : toolbar().m_DialBox.m_dsDialedNumbers.Entries()) codes.push_back(entry.direction);
  // Missed gives 0, In 1, Out 2, and an empty direction -1. "MISSED" also gives 0, so the case of
  // the word does not matter.
  EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, -1, 0}));
  std::vector<std::string> numbers;
  for (const auto& item : Items()) numbers.push_back(QString::fromStdU16String(item.text).toStdString());
  EXPECT_EQ(numbers, (std::vector<std::string>{"2001", "2002", "2003", "2004", "2005"}));
  EXPECT_EQ(Items()[1].image, kIncomingCallImage);
  ASSERT_NE(toolbar().m_DialBox.m_dsDialedNumbers.Find("2001"), nullptr);
  EXPECT_EQ(toolbar().m_DialBox.m_dsDialedNumbers.Find("2001")->name, "Ann");

  // A first page again starts the history and the list anew.
  auto next = std::make_unique<LogQueryResultMessage>();
  // Page=1 is what clears the earlier five entries; a later page is added to those present, as the
  // drawing test below shows with Page=2.
  next->Parse("ViewClass=LogQueryResult\r\nPage=1\r\nTotalPages=1\r\nCount=1\r\nDirection1=Out\r\nOtherPartyNumber1=2009\r\n");
  Deliver(WM_PAYLOAD_LOG_QUERY, std::move(next));
  EXPECT_EQ(toolbar().m_DialBox.m_dsDialedNumbers.Entries().size(), 1u);
  EXPECT_EQ(Items().size(), 1u);
}

// The replies end as the rows the dial box draws: a search's contacts with their presence and source, then a
// call-log page's entries with their call type.
TEST_F(DialBoxReplies, SearchResultsAndCallLogPagesAreDrawnAsTheDialBoxRows) {
  CDirNum& box = toolbar().m_DialBox;
  // Delivered before the search on purpose: search results are added behind existing rows, so the
  // history entry stays as row 0 and the contacts become rows 1 and 2.
  DeliverLogPage("ViewClass=LogQueryResult\r\nPage=1\r\nTotalPages=1\r\nCount=1\r\n"
                 "Direction1=Out\r\nOtherPartyNumber1=2001\r\n");
  DeliverSearch("ViewClass=DirQueryResult\r\nPage=1\r\nTotalPages=1\r\nCount=2\r\n"
                "DisplayName#1=Kim\r\nCompany#1=Kestrin\r\nAvailability#1=busy\r\n"
                "DisplayName#2=Lee\r\nCompany#2=Acme\r\nAvailability#2=Away\r\n",
                kSourcePersonal);
  ASSERT_EQ(ui::ComboExGetCount(box.GetHandle()), 3);

  // The mask drops the alpha byte, leaving a plain RGB value to compare with the drawn pixel.
  QRgb background = ui::ToQColor(ui::GetSysColor(ui::COLOR_WINDOW)).rgb() & 0xFFFFFF;
  struct ContactRow {
    uint32_t item, presence;  // presence 0: the row draws no contact
  };
  // Row 1 is Kim, busy, with icon 261, and row 2 is Lee, away, with 262. Row 0 comes from the call
  // log and must stay blank while the box draws contacts.
  for (const ContactRow& c : {ContactRow{0, 0}, ContactRow{1, 261}, ContactRow{2, 262}}) {
    SCOPED_TRACE(c.item);
    Row row(box);
    row.Draw(c.item, 0);
    if (!c.presence) {
      EXPECT_FALSE(row.Inked(0, 470)) << "the history row left before the results is no contact";
      continue;
    }
    EXPECT_TRUE(row.Shows(0, c.presence));
    EXPECT_TRUE(row.Shows(16, 352, true)) << "the personal source";
    EXPECT_TRUE(row.Inked(34, 285)) << "the name";
    EXPECT_TRUE(row.Inked(285, 470)) << "the company";
  }

  // Page 1 of 2 removes the three rows present and page 2 adds to it, so two rows remain. It also
  // turns the drawing from contact rows to history rows.
  DeliverLogPage("ViewClass=LogQueryResult\r\nPage=1\r\nTotalPages=2\r\nCount=1\r\n"
                 "Direction1=Missed\r\nOtherPartyNumber1=2002\r\nOtherPartyName1=Ann\r\n"
                 "OtherPartyCompany1=Acme\r\nDate/Time1=12/17/2026 9:5:0 AM\r\n");
  DeliverLogPage("ViewClass=LogQueryResult\r\nPage=2\r\nTotalPages=2\r\nCount=1\r\n"
                 "Direction1=In\r\nOtherPartyNumber1=2003\r\nOtherPartyName1=Bo\r\n"
                 "OtherPartyCompany1=Kestrin\r\nDate/Time1=12/17/2026 9:6:0 AM\r\n");
  ASSERT_EQ(ui::ComboExGetCount(box.GetHandle()), 2);
  struct HistoryRow {
    uint32_t item, callType;
  };
  // The call type picture follows the direction: Missed draws 253, In draws 255.
  for (const HistoryRow& h : {HistoryRow{0, 253}, HistoryRow{1, 255}}) {
    SCOPED_TRACE(h.item);
    Row row(box);
    row.Draw(h.item, 0);
    EXPECT_TRUE(row.Shows(0, h.callType));
    // The history columns meet at 118, 238 and 343, so ink in each range shows that its own field
    // was drawn.
    EXPECT_TRUE(row.Inked(18, 118)) << "the number";
    EXPECT_TRUE(row.Inked(118, 238)) << "the name";
    EXPECT_TRUE(row.Inked(238, 343)) << "the company";
    EXPECT_TRUE(row.Inked(343, 470)) << "the date";
  }
  Row past(box);
  // Two rows exist, so index 2 is the first past the end; drawing it must fill the background and
  // leave no ink.
  past.Draw(2, 0);
  EXPECT_EQ(past.At(4, 4), background);
  EXPECT_FALSE(past.Inked(0, 470));
}

}  // namespace
