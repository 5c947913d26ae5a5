// Value texts in the user's locale (the tests run under LC_ALL=C.UTF-8) and the stored date-time form.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/database/tests/database_fixture.h"

namespace {

using platform::database::ColumnKind;
using platform::database::DateTime;
using platform::database::Error;
using platform::database::Value;

// Checks ValueText for each kind of stored value together with each kind of column. The expected
// texts are those of the C locale, with month/day/year dates and a point in fractions.
TEST(ValueTexts, InTheUsersLocale) {
  struct Case {
    const char* what;
    Value value;
    ColumnKind kind;
    const char* text;
  };
  // Some cases guard against a particular short cut. 9007199254740993 is 2^53 + 1, which a double
  // cannot hold, so integers must not pass through one. 0.1 + 0.2 would show as
  // 0.30000000000000004 with 17 digits but is 0.3 with 15. Any number other than 0 is true, and a
  // date column that holds other text shows that text unchanged.
  const std::vector<Case> cases = {
      {"NULL", std::monostate{}, ColumnKind::Plain, ""},
      {"NULL boolean", std::monostate{}, ColumnKind::Boolean, ""},
      {"NULL date", std::monostate{}, ColumnKind::DateTime, ""},
      {"integer", int64_t{-42}, ColumnKind::Plain, "-42"},
      {"large integer", int64_t{9007199254740993}, ColumnKind::Plain, "9007199254740993"},
      {"real", 2.5, ColumnKind::Plain, "2.5"},
      {"real without fraction", 3.0, ColumnKind::Plain, "3"},
      {"real of many digits", 0.1 + 0.2, ColumnKind::Plain, "0.3"},
      {"text", std::string("O'Hara"), ColumnKind::Plain, "O'Hara"},
      {"boolean true", int64_t{1}, ColumnKind::Boolean, "True"},
      {"boolean of Jet (-1)", int64_t{-1}, ColumnKind::Boolean, "True"},
      {"boolean false", int64_t{0}, ColumnKind::Boolean, "False"},
      {"boolean stored as text", std::string("0"), ColumnKind::Boolean, "False"},
      {"date and time", std::string("2026-12-17 14:05:09"), ColumnKind::DateTime, "12/17/26 14:05:09"},
      {"date with milliseconds", std::string("2026-12-17 14:05:09.250"), ColumnKind::DateTime, "12/17/26 14:05:09"},
      {"date at midnight", std::string("2026-01-02 00:00:00"), ColumnKind::DateTime, "01/02/26"},
      {"date alone", std::string("2026-01-02"), ColumnKind::DateTime, "01/02/26"},
      {"one second past midnight", std::string("2026-01-02T00:00:01"), ColumnKind::DateTime, "01/02/26 00:00:01"},
      {"date column holding other text", std::string("soon"), ColumnKind::DateTime, "soon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::database::ValueText(c.value, c.kind), c.text);
  }
}

// NULL counts as 0, blanks around a number are ignored, and a fraction is cut off, so 2.75 gives
// 2.
TEST(ValueTexts, AsIntegers) {
  struct Case {
    Value value;
    int64_t number;
  };
  for (const Case& c : std::vector<Case>{{std::monostate{}, 0}, {int64_t{7}, 7}, {std::string(" 12 "), 12},
                                         {std::string("-3"), -3}, {2.75, 2}}) {
    EXPECT_EQ(platform::database::ValueInteger(c.value, "Ring"), c.number);
  }
  // Text after the digits, an empty text and a real beyond the range of int64_t must all throw. An
  // empty text is thus not treated like NULL.
  for (const Value& bad : std::vector<Value>{std::string("12a"), std::string(""), 1e300}) {
    try {
      platform::database::ValueInteger(bad, "Ring");
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      // The message must name the column, since the value alone would not tell the user where to
      // look.
      EXPECT_NE(std::string(error.what()).find("'Ring'"), std::string::npos) << error.what();
    }
  }
}

// Writes and reads back one value with milliseconds and one without, since StoredDateTime uses a
// different form for each.
TEST(StoredDateTimes, ReadBackWhatIsWritten) {
  const std::vector<DateTime> values = {{2026, 12, 17, 9, 59, 59, 600}, {1999, 1, 1, 0, 0, 0, 0}};
  for (const DateTime& value : values) {
    DateTime back;
    ASSERT_TRUE(platform::database::ParseStoredDateTime(platform::database::StoredDateTime(value), back));
    // The fields are compared as a list of numbers, so a failure prints all seven of them side by
    // side.
    EXPECT_EQ(std::vector<int>({back.year, back.month, back.day, back.hour, back.minute, back.second,
                                back.millisecond}),
              std::vector<int>({value.year, value.month, value.day, value.hour, value.minute, value.second,
                                value.millisecond}));
  }
  EXPECT_EQ(platform::database::StoredDateTime({2026, 12, 17, 9, 5, 1, 0}), "2026-12-17 09:05:01");
  DateTime ignored;
  // In order: empty, month 13, hour 25, a letter after the seconds, day before year, an hour
  // without minutes, and a point with no digit after it.
  for (const char* bad : {"", "2026-13-01", "2026-12-17 25:00:00", "2026-12-17 10:00:00x", "17/12/2026",
                          "2026-12-17 10", "2026-12-17 10:00:00."}) {
    EXPECT_FALSE(platform::database::ParseStoredDateTime(bad, ignored)) << bad;
  }
}

// The declared type is matched without letter case. SQLite gives a null pointer for the type of a
// computed column, and such a column is Plain.
TEST(ValueTexts, ColumnsTakeTheirKindFromTheDeclaredType) {
  EXPECT_EQ(platform::database::KindOfDeclaredType("boolean"), ColumnKind::Boolean);
  EXPECT_EQ(platform::database::KindOfDeclaredType("DATETIME"), ColumnKind::DateTime);
  EXPECT_EQ(platform::database::KindOfDeclaredType("INTEGER"), ColumnKind::Plain);
  EXPECT_EQ(platform::database::KindOfDeclaredType(nullptr), ColumnKind::Plain);
}

}  // namespace
