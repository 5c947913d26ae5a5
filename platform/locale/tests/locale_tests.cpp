/*
 * Checks the table lookup, the parsing of locale names and the order in which the environment
 * variables are asked. No test reads the machine's locale files, so the results do not depend on
 * them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/locale/locale.h"

namespace platform {
namespace {

TEST(Locale, FactsOfKnownLanguages) {
  ASSERT_NE(FindLanguage(0x0407), nullptr);
  EXPECT_STREQ(FindLanguage(0x0407)->abbreviation, "DEU");
  EXPECT_STREQ(FindLanguage(0x0409)->abbreviation, "ENU");
  EXPECT_STREQ(FindLanguage(0x040C)->abbreviation, "FRA");
  EXPECT_EQ(FindLanguage(0x7777), nullptr);
  EXPECT_EQ(FindLanguage(0), nullptr);
}

TEST(Locale, LanguageOfLocaleNames) {
  struct Case {
    const char* locale;
    uint16_t id;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de_AT", 0x0C07},  {"de", 0x0407},   {"fr_CA.UTF-8@euro", 0x0C0C},
      {"en_US", 0x0409},       {"C", 0},           {"POSIX", 0},     {"", 0},
      {"xx_YY", 0},            {"C.UTF-8", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageOfLocale(c.locale), c.id) << c.locale;
}

TEST(Locale, UserLanguageFollowsTheEnvironment) {
  std::string saved[3];
  const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // All three are cleared first, since any one left from the host could decide the result. One
  // that was empty comes back unset at the end.
  for (int i = 0; i < 3; ++i) {
    const char* v = getenv(names[i]);
    saved[i] = v ? v : "";
    unsetenv(names[i]);
  }
  EXPECT_EQ(UserUILanguage(), 0);
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(UserUILanguage(), 0x040C);
  // LANG is still French here, so German shows that LC_MESSAGES outranks it.
  setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
  EXPECT_EQ(UserUILanguage(), 0x0407);
  for (int i = 0; i < 3; ++i) {
    if (saved[i].empty()) {
      unsetenv(names[i]);
    } else {
      setenv(names[i], saved[i].c_str(), 1);
    }
  }
}

}  // namespace
}  // namespace platform
