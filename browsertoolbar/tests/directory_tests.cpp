// The directory replies that fill the dial box's drop-down: search results with their availability pictures,
// and call-log pages that become the dialled-number history.
#include <gtest/gtest.h>

#include <QString>

#include "addincommon/QueryMessages.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_fixture.h"
#include "platform/ui/common_controls.h"

namespace {

namespace ui = platform::ui;
using namespace toolbar;
using namespace toolbar_testing;

class DialBoxReplies : public SitedBand {
 protected:
  void Deliver(uint32_t message, PayloadObject object) {
    ASSERT_TRUE(PostPayload(band->Reflection().PostHandle(), message, std::move(object)));
    Drain();
  }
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

TEST_F(DialBoxReplies, SearchResultsArePaddedAndPicturedByAvailabilityAndBothSearchesOpenTheList) {
  auto personal = std::make_unique<ContactQueryResultMessage>();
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
  Deliver(WM_PAYLOAD_DIR_QUERY, std::move(corporate));

  struct Expected {
    std::string text;
    int image;  // busy 0, unavailable 1, available 2, away 3, neutral 6
  };
  const Expected expected[] = {
      {std::string("Kim O'Hara") + std::string(20, ' ') + "Kestrin" + std::string(23, ' '), 0},
      {"A display name longer than thirty" + std::string(30, ' '), 6},
      {"Zed" + std::string(27, ' ') + "Acme" + std::string(26, ' '), 2},
      {"Amy" + std::string(57, ' '), 3},
      {"Uma" + std::string(57, ' '), 1},
  };
  std::vector<ui::ComboExItem> items = Items();
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(QString::fromStdU16String(items[i].text).toStdString(), expected[i].text) << i;
    EXPECT_EQ(items[i].image, expected[i].image) << i;
    EXPECT_EQ(items[i].data, i);
  }
  ASSERT_EQ(toolbar().m_SearchResults.size(), 5u);
  EXPECT_EQ(toolbar().m_SearchResults[0].dataSource, kSourcePersonal);
  EXPECT_EQ(toolbar().m_SearchResults[2].dataSource, kSourceCorporate);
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
  for (const DialedNumber& entry : toolbar().m_DialHistory.Entries()) codes.push_back(entry.direction);
  EXPECT_EQ(codes, (std::vector<int>{0, 1, 2, -1, 0}));
  std::vector<std::string> numbers;
  for (const auto& item : Items()) numbers.push_back(QString::fromStdU16String(item.text).toStdString());
  EXPECT_EQ(numbers, (std::vector<std::string>{"2001", "2002", "2003", "2004", "2005"}));
  EXPECT_EQ(Items()[1].image, kIncomingCallImage);
  ASSERT_NE(toolbar().m_DialHistory.Find("2001"), nullptr);
  EXPECT_EQ(toolbar().m_DialHistory.Find("2001")->name, "Ann");

  // A first page again starts the history and the list anew.
  auto next = std::make_unique<LogQueryResultMessage>();
  next->Parse("ViewClass=LogQueryResult\r\nPage=1\r\nTotalPages=1\r\nCount=1\r\nDirection1=Out\r\nOtherPartyNumber1=2009\r\n");
  Deliver(WM_PAYLOAD_LOG_QUERY, std::move(next));
  EXPECT_EQ(toolbar().m_DialHistory.Entries().size(), 1u);
  EXPECT_EQ(Items().size(), 1u);
}

}  // namespace
