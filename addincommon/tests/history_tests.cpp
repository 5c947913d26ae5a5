// The dialled-number history and the flag countries.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "addincommon/Countries.h"
#include "addincommon/DialHistory.h"

namespace {

// Checks the dialled-number history, the filling of the toolbar's dial box from it, and the two
// country tables. Row builds the records for the history tests, and its time argument decides the
// path taken in SaveDialedNumber: a row with a time is appended, a row with an empty time updates
// the first entry of its number or is added if there is none. Call builds on Row for the dial box
// tests, which run LoadRedialingList against a fake window. The country tests read fixed tables
// and share no state with the rest.
DialedNumber Row(const std::string& number, const std::string& name, const std::string& time = "1/2/2026 9:00") {
  DialedNumber entry;
  entry.number = number;
  entry.name = name;
  entry.company = name + " Ltd";
  entry.direction = 1;
  entry.timeText = time;
  return entry;
}

TEST(DialHistory, KeepsTheLastThirtyAndUpdatesTheFirstEntryOfANumber) {
  DialHistory history;
  // The rows are timed, so each is appended: the 31st pushes out "n1" and leaves "n2" to "n31".
  for (int i = 1; i <= 31; ++i) history.SaveDialedNumber(Row("n" + std::to_string(i), "p" + std::to_string(i)));
  ASSERT_EQ(history.Entries().size(), 30u);
  EXPECT_EQ(history.Entries().front().number, "n2");
  EXPECT_EQ(history.Entries().back().number, "n31");
  EXPECT_EQ(history.Find("n1"), nullptr);
  // After the drop the index still reaches the entry that carries the number.
  history.SaveDialedNumber(Row("n5", "renamed", ""));
  ASSERT_EQ(history.Entries().size(), 30u);
  // The list now starts at "n2", so "n5" sits at index 3. The update renames it in place, and its
  // empty time does not overwrite the stored one.
  EXPECT_EQ(history.Entries()[3].name, "renamed");
  EXPECT_EQ(history.Entries()[3].timeText, "1/2/2026 9:00");
  // A row without a number is not stored, even though an untimed row with an unknown number would
  // otherwise be added.
  history.SaveDialedNumber(Row("", "nobody", ""));
  EXPECT_EQ(history.Entries().size(), 30u);
}

TEST(DialHistory, DuplicatesAndUntimedRows) {
  DialHistory history;
  history.SaveDialedNumber(Row("200", "first"));
  history.SaveDialedNumber(Row("200", "second"));
  ASSERT_EQ(history.Entries().size(), 2u);  // each timed row is its own entry
  // The number is now stored twice. An untimed row goes to the first of the two, so index 0
  // changes and index 1 keeps "second".
  DialedNumber update = Row("200", "updated", "");
  update.direction = 2;
  history.SaveDialedNumber(update);
  ASSERT_EQ(history.Entries().size(), 2u);
  EXPECT_EQ(history.Entries()[0].name, "updated");
  EXPECT_EQ(history.Entries()[0].company, "updated Ltd");
  EXPECT_EQ(history.Entries()[0].direction, 1);  // time and direction stay
  EXPECT_EQ(history.Entries()[1].name, "second");
  // An untimed new number gets the time it was added, on a 12-hour clock.
  history.SaveDialedNumber(Row("300", "new", ""));
  ASSERT_EQ(history.Entries().size(), 3u);
  // The time is taken from the clock during the save, so only its form can be checked: hours 1 to
  // 12 without a leading zero, then minutes, seconds and AM or PM.
  EXPECT_TRUE(std::regex_match(history.Entries()[2].timeText,
                               std::regex(R"(\d{1,2}/\d{1,2}/\d{4} (1[0-2]|[1-9]):\d{1,2}:\d{1,2} (AM|PM))")))
      << history.Entries()[2].timeText;
  // Clearing must reach the lookup by number as well as the list; a leftover index entry would let
  // Find return an entry that is gone.
  history.Clear();
  EXPECT_TRUE(history.Entries().empty());
  EXPECT_EQ(history.Find("200"), nullptr);
}

TEST(DialHistory, TimeTextAndDirectionCodes) {
  struct TimeCase { int hour, minute, second; const char* text; };
  // Hour 0 is written as 12 AM, 12 stays 12 PM and 13 becomes 1 PM. Minutes and seconds are not
  // padded, so 00:05:09 gives "12:5:9 AM".
  const TimeCase times[] = {
      {0, 5, 9, "3/7/2009 12:5:9 AM"},  {9, 5, 0, "3/7/2009 9:5:0 AM"},  {11, 59, 59, "3/7/2009 11:59:59 AM"},
      {12, 30, 0, "3/7/2009 12:30:0 PM"}, {13, 0, 0, "3/7/2009 1:0:0 PM"}, {23, 1, 2, "3/7/2009 11:1:2 PM"},
  };
  for (const auto& c : times) {
    std::tm t{};
    // Years count from 1900 and months from 0, so 109 and 2 stand for March 2009.
    t.tm_year = 109;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    EXPECT_EQ(DialHistory::TimeText(t), c.text);
  }
  struct DirectionCase { const char* text; int code; };
  // Upper and lower case do not matter. "missed inbound" gives 0, so missed wins over inbound, and
  // text that fits no direction gives -1.
  const DirectionCase directions[] = {
      {"Missed", 0}, {"missed inbound", 0}, {"Inbound", 1}, {"IN", 1}, {"Outbound", 2}, {"out", 2}, {"", -1},
      {"Transfer", -1},
  };
  for (const auto& c : directions) EXPECT_EQ(DialHistory::DirectionCode(c.text), c.code) << c.text;
}

// The toolbar window as LoadRedialingList sees it: the dial box's items, and the flags as each item went in.
class DialBox : public IDialBoxHost {
 public:
  bool usable = true;
  // The window hands both flags out by reference, so the loader can clear them and put them back
  // in the window itself.
  bool changeActive = true, historyShown = true;
  // The item present from the start shows whether loading appends to the box or empties it first.
  std::vector<std::string> items{"kept"};  // "<text>|<image>|<selected image>|<flags while inserted>"
  bool WindowUsable() override { return usable; }
  bool& DialBoxChangeActive() override { return changeActive; }
  bool& HistoryShown() override { return historyShown; }
  void InsertDialBoxItem(int position, const std::string& text, int image, int selectedImage) override {
    // Position -1 is the dial box's way of saying "at the end", so the items keep the order of the
    // records.
    EXPECT_EQ(position, -1);
    // The flags are written down at the moment of insertion because they are restored by the time
    // the test can look at the box.
    items.push_back(text + "|" + std::to_string(image) + "|" + std::to_string(selectedImage) + "|" +
                    (changeActive ? "1" : "0") + (historyShown ? "1" : "0"));
  }
};

// The time from Row's default makes each call a new entry when it is saved to a history.
DialedNumber Call(const std::string& number, int direction) {
  DialedNumber entry = Row(number, "p" + number);
  entry.direction = direction;
  return entry;
}

TEST(RedialingList, AppendsEveryRecordInOrderWithTheIncomingImageAndRestoresTheFlags) {
  // The directions cover 0, 1, 2 and -1, and only direction 1 is expected with image 255. "100"
  // comes once with 1 and once with -1, so the image follows the record and not the number.
  const DialedNumbers records = {Call("100", 1), Call("200", 2), Call("300", 0), Call("100", -1), Call("400", 1)};
  // Both starting values are tried, since a loader that simply set the flags to true at the end
  // would pass with true alone.
  for (bool flags : {true, false}) {
    DialBox box;
    box.changeActive = box.historyShown = flags;
    LoadRedialingList(box, &records);
    // A number that comes twice is listed twice; both flags are clear while the items go in.
    EXPECT_EQ(box.items, (std::vector<std::string>{"kept", "100|255|-1|00", "200|-1|-1|00", "300|-1|-1|00",
                                                   "100|-1|-1|00", "400|255|-1|00"}));
    EXPECT_EQ(box.changeActive, flags);
    EXPECT_EQ(box.historyShown, flags);
  }
  // The history's own list, as the emptied dial box shows it.
  DialHistory history;
  // The history hands its entries over oldest first, so "500" stands above "600" in the box.
  history.SaveDialedNumber(Call("500", 1));
  history.SaveDialedNumber(Call("600", 2));
  DialBox box;
  LoadRedialingList(box, &history.Entries());
  EXPECT_EQ(box.items, (std::vector<std::string>{"kept", "500|255|-1|00", "600|-1|-1|00"}));
}

TEST(RedialingList, ANullListOrAWindowGoneChangesNothing) {
  const DialedNumbers records = {Call("100", 1)};
  struct Case { const char* name; bool usable; const DialedNumbers* list; };
  const Case cases[] = {{"null list", true, nullptr}, {"window gone", false, &records},
                        {"both", false, nullptr}};
  for (const auto& c : cases) {
    DialBox box;
    box.usable = c.usable;
    // The two flags start out different, so a call that has nothing to load must leave each at its
    // own value.
    box.historyShown = false;
    LoadRedialingList(box, c.list);
    EXPECT_EQ(box.items, std::vector<std::string>{"kept"}) << c.name;
    EXPECT_TRUE(box.changeActive) << c.name;
    EXPECT_FALSE(box.historyShown) << c.name;
  }
}

TEST(CountryDirectory, HoldsTheToolbarsCountriesInItsOrderWithTheirCodes) {
  const auto& rows = CountryDirectory();
  ASSERT_EQ(rows.size(), 244u);
  EXPECT_STREQ(rows.front().name, "AFGHANISTAN");
  EXPECT_STREQ(rows.back().name, "ZIMBABWE");
  // Names are compared exactly, including case and blanks, and the first match wins; -1 means the
  // name is absent.
  auto position = [&](const std::string& name) {
    for (size_t i = 0; i < rows.size(); ++i)
      if (name == rows[i].name) return static_cast<int>(i);
    return -1;
  };
  auto code = [&](const std::string& name) {
    int at = position(name);
    return at < 0 ? std::string("(missing)") : std::string(rows[static_cast<size_t>(at)].dialingCode);
  };
  struct Case { const char* name; const char* code; };
  // Codes are compared as the directory writes them: some have a plus after the 1, as in "1+264",
  // others a blank, as in "1 242".
  const Case cases[] = {
      {"AFGHANISTAN", "93"}, {"ANTARCTICA Casey Base", "672"}, {"CANADA", "1"}, {"UNITED STATES", "1"},
      {"ANGUILLA", "1+264"}, {"BERMUDA", "1+441"}, {"BAHAMAS", "1 242"}, {"BARBADOS", "1 246"},
      {"BHUTAN", "975"}, {"BOLIVIA", "591"}, {"SPAIN", "349"}, {"UNITED Kingdom", "441"}, {"ZIMBABWE", "263"},
      {"BELARUS ", "375"}, {"CHINA ", "86"},
  };
  for (const auto& c : cases) EXPECT_EQ(code(c.name), c.code) << c.name;
  // The two names with a blank at their end are found only with it.
  EXPECT_EQ(position("BELARUS"), -1);
  EXPECT_EQ(position("CHINA"), -1);
  // The directory's own order, not an alphabetical one.
  EXPECT_EQ(position("OMAN"), position("PUERTO RICO") + 1);
  EXPECT_EQ(position("MADAGASCAR"), position("MALAWI") + 1);
  // Allows digits alone, or a 1, one plus or blank and exactly three digits; "1+264" fits and
  // "1-264" does not.
  const std::regex form(R"(\d+|1[+ ]\d{3})");
  std::set<std::string> names;
  for (const auto& row : rows) {
    EXPECT_TRUE(std::regex_match(row.dialingCode, form)) << row.name << " " << row.dialingCode;
    names.insert(row.name);
  }
  // The set drops repeats, so equal sizes prove each name unique. A repeated name would hide its
  // later row from a search that stops at the first match.
  EXPECT_EQ(names.size(), rows.size());
}

TEST(FlagCountries, OneTableServesBothLookups) {
  struct Case { int command; bool found; const char* label; const char* code; int bitmap; };
  // 32901 lies inside the command range and is still not a country; 32922 is the first number past
  // the range.
  const Case cases[] = {
      {32897, true, "US", "1", 414}, {32904, true, "CA", "1", 391},   {32898, true, "UK", "44", 389},
      {32919, true, "TW", "886", 408}, {32921, true, "VN", "84", 410}, {32901, false, "", "", 0},
      {0, false, "", "", 0},           {32922, false, "", "", 0},
  };
  for (const auto& c : cases) {
    for (bool flagForm : {false, true}) {
      // The outputs are filled beforehand so that a failed lookup can be seen to leave them
      // untouched; callers keep their old values when false is returned.
      std::string first = "keep", second = "keep", code = "keep";
      int bitmap = -7;
      const bool found = flagForm ? LookupFlagCountry(c.command, first, second, code, bitmap)
                                  : CountryLookup(c.command, first, second, code, bitmap);
      EXPECT_EQ(found, c.found) << c.command;
      if (c.found) {
        EXPECT_EQ(first, c.label);
        EXPECT_EQ(second, c.label);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(bitmap, c.bitmap);
      } else {
        EXPECT_EQ(first, "keep");
        EXPECT_EQ(code, "keep");
        EXPECT_EQ(bitmap, -7);
      }
    }
  }
  EXPECT_EQ(FlagCountries().size(), 24u);
  // The commands are the range 32897 to 32921 without the "no filter" command.
  std::vector<int> commands;
  for (const auto& row : FlagCountries()) commands.push_back(row.command);
  // Sorting makes the comparison independent of the table's own order. The range holds 25 numbers,
  // and leaving out 32901 gives the 24 rows counted above.
  std::sort(commands.begin(), commands.end());
  std::vector<int> expected;
  for (int c = 32897; c <= 32921; ++c)
    if (c != 32901) expected.push_back(c);
  EXPECT_EQ(commands, expected);
}

}  // namespace
