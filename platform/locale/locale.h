// Language ids (16 bits: primary language in the low ten bits, sublanguage in the high six) and what the
// system knows of each: abbreviation, names and the matching POSIX locale.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct LanguageFacts {
  uint16_t id;
  const char* abbreviation;  // three letters, e.g. "DEU"
  const char* englishName;   // in the system's own interface language
  const char* nativeName;    // UTF-8
  const char* posixLocale;   // e.g. "de_DE"
};

// Facts of a language the system knows; null for others.
const LanguageFacts* FindLanguage(uint16_t id);
// Language id of a POSIX locale name such as "de_DE.UTF-8" or "de" (language alone: its main country);
// 0 for "C", "POSIX", empty or unknown names.
uint16_t LanguageOfLocale(const std::string& locale);
// The user's interface language (LC_ALL, LC_MESSAGES, LANG); 0 when it cannot be told.
uint16_t UserUILanguage();
// The machine's interface language (/etc/default/locale, /etc/locale.conf, else LANG); 0 when unknown.
uint16_t SystemUILanguage();

}  // namespace platform
