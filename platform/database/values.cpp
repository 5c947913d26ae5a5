// Connection texts, stored date-times and the texts of values in the user's locale.
#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/database/database.h"
#include "platform/database/internal.h"

namespace platform::database {

// Only the path varies. It goes in as it stands, so it must not hold a semicolon, which ends an
// entry when DataSourceOf reads the text back.
std::string JetConnectionString(const std::string& path) {
  return "Provider=Microsoft.Jet.OLEDB.4.0;User ID=;Data Source=" + path +
         ";Mode=Share Deny None;Extended Properties=;Jet OLEDB:System database=;Jet OLEDB:Registry Path=;"
         "Jet OLEDB:Database Password=;Jet OLEDB:Engine Type=5;Jet OLEDB:Database Locking Mode=1;"
         "Jet OLEDB:Global Partial Bulk Ops=2;Jet OLEDB:Global Bulk Transactions=1;"
         "Jet OLEDB:New Database Password=;Jet OLEDB:Create System Database=False;"
         "Jet OLEDB:Encrypt Database=False;Jet OLEDB:Don't Copy Locale on Compact=False;"
         "Jet OLEDB:Compact Without Replica Repair=False;Jet OLEDB:SFP=False";
}

// Goes through the entries between semicolons and gives the value of the first one whose key is
// Data Source. The result is empty both when there is no such entry and when its value is empty.
std::string DataSourceOf(std::string_view text) {
  // The equals sign belongs to the key, so an entry with a blank before it does not match.
  static constexpr std::string_view key = "data source=";
  size_t entry = 0;
  while (entry < text.size()) {
    while (entry < text.size() && (text[entry] == ' ' || text[entry] == '\t')) ++entry;
    size_t end = text.find(';', entry);
    // The last entry may end without a semicolon.
    if (end == std::string_view::npos) end = text.size();
    std::string_view item = text.substr(entry, end - entry);
    if (item.size() >= key.size() && EqualNoCase(item.substr(0, key.size()), key)) {
      // The value is returned exactly as written, with any blanks and letter case, because it is a
      // file path.
      return std::string(item.substr(key.size()));
    }
    entry = end + 1;
  }
  return {};
}

// Folds only the letters A to Z, whatever the locale. Other bytes, such as those of UTF-8 letters,
// must be equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Gives 2026-12-17 09:05:01, or the same with .250 after it when there are milliseconds. The fixed
// widths make stored texts with four-digit years sort by time, down to the second.
std::string StoredDateTime(const DateTime& v) {
  char text[48];
  if (v.millisecond != 0) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", v.year, v.month, v.day, v.hour, v.minute,
                  v.second, v.millisecond);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", v.year, v.month, v.day, v.hour, v.minute,
                  v.second);
  }
  return text;
}

namespace {

// Reads exactly `digits` decimal digits at text[at].
bool Digits(std::string_view text, size_t at, size_t digits, int& out) {
  // Checked before any character is read, so callers may pass a position beyond the end of the
  // text.
  if (at + digits > text.size()) return false;
  int value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  // Set only on success; a failed read leaves the caller's value alone.
  out = value;
  return true;
}

}  // namespace

// Takes a date alone, or a date with a time after a blank or a T. Seconds and their fraction are
// optional, so 2026-12-17 10:00 is accepted but 2026-12-17 10 is not. On failure out is left
// unchanged.
bool ParseStoredDateTime(std::string_view text, DateTime& out) {
  DateTime v;
  // The order of these tests matters: the length is known to be at least 10 before positions 4 and
  // 7 are read.
  if (!Digits(text, 0, 4, v.year) || text.size() < 10 || text[4] != '-' || !Digits(text, 5, 2, v.month) ||
      text[7] != '-' || !Digits(text, 8, 2, v.day)) {
    return false;
  }
  // Only the range is checked, so a day up to 31 is accepted in every month.
  if (v.month < 1 || v.month > 12 || v.day < 1 || v.day > 31) return false;
  if (text.size() > 10) {
    if ((text[10] != ' ' && text[10] != 'T') || !Digits(text, 11, 2, v.hour) || text.size() < 16 ||
        text[13] != ':' || !Digits(text, 14, 2, v.minute)) {
      return false;
    }
    size_t at = 16;
    if (at < text.size() && text[at] == ':') {
      if (!Digits(text, at + 1, 2, v.second)) return false;
      at += 3;
      if (at < text.size() && text[at] == '.') {
        size_t end = at + 1;
        // The first digit counts hundreds of milliseconds: .25 gives 2 * 100 + 5 * 10 = 250. After
        // three digits the scale is 0, so further digits are read but add nothing.
        int scale = 100;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
          v.millisecond += (text[end] - '0') * scale;
          scale /= 10;
          ++end;
        }
        // A point must have at least one digit after it.
        if (end == at + 1) return false;
        at = end;
      }
    }
    // Anything left over makes the whole text invalid, as the x in 10:00:00x does.
    if (at != text.size()) return false;
    // Second 60 is let through, as it occurs in a leap second.
    if (v.hour > 23 || v.minute > 59 || v.second > 60) return false;
  }
  out = v;
  return true;
}

// The whole type name must match apart from letter case. Any other name is Plain, as is a null
// pointer, which SQLite gives for computed columns.
ColumnKind KindOfDeclaredType(const char* declared) {
  if (declared == nullptr) return ColumnKind::Plain;
  if (EqualNoCase(declared, "BOOLEAN")) return ColumnKind::Boolean;
  if (EqualNoCase(declared, "DATETIME")) return ColumnKind::DateTime;
  return ColumnKind::Plain;
}

namespace {

// The user's locale as the environment names it (the C locale when it names none that exists), made once:
// value texts are asked for per cell.
locale_t UserLocale() {
  // The language runs this initialiser once, even if several threads get here together. The
  // program's global locale is not touched, which is why the functions below use the calls that
  // take a locale.
  static locale_t user = [] {
    locale_t made = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (made == static_cast<locale_t>(0)) made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return made;
  }();
  return user;
}

std::string RealText(double value) {
  char text[64];
  // Fifteen significant digits hide the rounding noise of binary fractions, so 0.1 + 0.2 gives
  // 0.3, and 3.0 gives 3 without a point. to_chars pays no regard to the locale and writes a
  // point, which is replaced below.
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
  std::string out(text, result.ptr);
  size_t point = out.find('.');
  if (point != std::string::npos) {
    const char* radix = nl_langinfo_l(RADIXCHAR, UserLocale());
    // The locale's separator is a string and may be longer than one byte, so it is put in as text.
    out.replace(point, 1, radix != nullptr && *radix != '\0' ? radix : ".");
  }
  return out;
}

// Gives the date in the locale's short form, followed by the time unless that is exactly midnight.
std::string DateTimeText(const DateTime& v) {
  std::tm record{};
  // tm counts years from 1900 and months from 0, so 2026 becomes 126 and December 11.
  record.tm_year = v.year - 1900;
  record.tm_mon = v.month - 1;
  record.tm_mday = v.day;
  record.tm_hour = v.hour;
  record.tm_min = v.minute;
  record.tm_sec = v.second;
  record.tm_isdst = -1;
  char date[128] = "", time[128] = "";
  strftime_l(date, sizeof date, "%x", &record, UserLocale());
  // Milliseconds count here although they are not shown: 00:00:00.250 is displayed with its time
  // as 00:00:00.
  if (v.hour == 0 && v.minute == 0 && v.second == 0 && v.millisecond == 0) return date;
  strftime_l(time, sizeof time, "%X", &record, UserLocale());
  return std::string(date) + " " + time;
}

// Reads a whole number with optional blanks around it. The caller must look at the result before
// using out, which may have been set even when this returns false.
bool WholeNumber(std::string_view text, int64_t& out) {
  size_t start = 0, end = text.size();
  while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
  while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  // from_chars does not accept a plus sign, so it is skipped here.
  if (start < end && text[start] == '+') ++start;
  auto result = std::from_chars(text.data() + start, text.data() + end, out);
  // The number must reach the end of the text: for 12a the reading stops at the a, which gives
  // false. A number too large for int64_t is refused through ec.
  return start < end && result.ec == std::errc() && result.ptr == text.data() + end;
}

}  // namespace

// NULL is settled first and gives an empty text whatever the column. After that the column's kind
// gets its chance, and a value that does not fit the kind falls through to its plain text.
std::string ValueText(const Value& value, ColumnKind kind) {
  if (std::holds_alternative<std::monostate>(value)) return {};
  if (kind == ColumnKind::Boolean) {
    if (const int64_t* number = std::get_if<int64_t>(&value)) return *number != 0 ? "True" : "False";
    if (const double* real = std::get_if<double>(&value)) return *real != 0 ? "True" : "False";
    int64_t number = 0;
    // A boolean column may hold its number as text, so "0" gives False. Text that is no number is
    // shown as stored.
    if (WholeNumber(std::get<std::string>(value), number)) return number != 0 ? "True" : "False";
  }
  if (kind == ColumnKind::DateTime) {
    DateTime stamp;
    // Only text is read as a date; a number in a date column is shown as a number.
    if (const std::string* text = std::get_if<std::string>(&value); text && ParseStoredDateTime(*text, stamp)) {
      return DateTimeText(stamp);
    }
  }
  if (const int64_t* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  if (const double* real = std::get_if<double>(&value)) return RealText(*real);
  return std::get<std::string>(value);
}

// Gives 0 for NULL but throws for text that is no whole number, the empty text included. The
// column's name is used only for the message.
int64_t ValueInteger(const Value& value, const std::string& column) {
  if (std::holds_alternative<std::monostate>(value)) return 0;
  if (const int64_t* number = std::get_if<int64_t>(&value)) return *number;
  if (const double* real = std::get_if<double>(&value)) {
    // Casting a double outside the range of int64_t is undefined, so the limits lie a little
    // inside its bounds of about 9.22e18. NaN fails both comparisons and also ends in the error.
    if (*real > -9.2e18 && *real < 9.2e18) return static_cast<int64_t>(*real);
    throw Error("'" + RealText(*real) + "' in field '" + column + "' is not a valid integer value");
  }
  int64_t number = 0;
  if (WholeNumber(std::get<std::string>(value), number)) return number;
  throw Error("'" + std::get<std::string>(value) + "' in field '" + column + "' is not a valid integer value");
}

}  // namespace platform::database
