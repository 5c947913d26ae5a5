/*
 * Converts decimal texts, program paths and date texts for the configuration store, without
 * keeping any state between calls.
 */
#include "config/SmallServices.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <locale.h>

namespace xku {

int32_t ParseDecimal(const char* text) {
  if (text == nullptr) return 0;
  // Text after the digits is ignored and a text without digits gives 0: "12abc" gives 12, and
  // "3000000000" ends at 2147483647 in either width of long.
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::string InstallDirFromCommandLine(const std::string& commandLine) {
  const size_t last = commandLine.find_last_of("\\/");
  if (last == std::string::npos) return commandLine;
  std::string directory = commandLine.substr(0, last + 1);
  if (!directory.empty() && directory[0] == '"') directory.erase(0, 1);
  return directory;
}

int FormatLocaleDateTime(const char* input, std::string& text) {
  if (input == nullptr) return 1;
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char word[16] = "";
  // Fields that are not reached keep their zeros and the empty word, so a text that breaks off
  // early ends in result 2.
  std::sscanf(input, "%d/%d/%d %d:%d:%d %15s", &month, &day, &year, &hour, &minute, &second, word);
  if (std::strcmp(word, "AM") == 0) {
    if (hour == 12) hour = 0;
  } else if (std::strcmp(word, "PM") == 0) {
    // 3 PM becomes 15, while 12 PM stays 12; 12 AM became 0 above.
    if (hour < 12) hour += 12;
  } else {
    return 2;
  }
  std::tm record{};
  record.tm_sec = second;
  record.tm_min = minute;
  record.tm_hour = hour;
  record.tm_mday = day;
  // The tm record counts months from 0 and years from 1900.
  record.tm_mon = month - 1;
  record.tm_year = year - 1900;
  // The user's locale as the environment gives it; the C locale when it names none that exists.
  locale_t user = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (user == static_cast<locale_t>(0)) user = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char date[512] = "", time[512] = "";
  if (user != static_cast<locale_t>(0)) {
    strftime_l(date, sizeof date, "%x", &record, user);
    strftime_l(time, sizeof time, "%X", &record, user);
    freelocale(user);
  }
  text = std::string(date) + " " + time;
  return 0;
}

}  // namespace xku
