/*
 * Maps between language ids and POSIX locale names with one constant table, and finds the user's
 * and the machine's interface language. Both finders take the first source that has any text and
 * pass it to LanguageOfLocale, which cuts off the encoding and searches the table. FindLanguage
 * returns pointers into that table, so they stay valid for the whole run and must not be freed.
 */
#include "platform/locale/locale.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace platform {
namespace {

// The languages the suite ships packs for, and their neighbours.
const LanguageFacts kLanguages[] = {
    {0x0401, "ARA", "Arabic (Saudi Arabia)", "العربية (المملكة العربية السعودية)", "ar_SA"},
    {0x0404, "CHT", "Chinese (Taiwan)", "中文(台灣)", "zh_TW"},
    {0x0405, "CSY", "Czech (Czech Republic)", "čeština (Česká republika)", "cs_CZ"},
    {0x0406, "DAN", "Danish (Denmark)", "dansk (Danmark)", "da_DK"},
    {0x0407, "DEU", "German (Germany)", "Deutsch (Deutschland)", "de_DE"},
    {0x0408, "ELL", "Greek (Greece)", "Ελληνικά (Ελλάδα)", "el_GR"},
    {0x0409, "ENU", "English (United States)", "English (United States)", "en_US"},
    {0x040B, "FIN", "Finnish (Finland)", "suomi (Suomi)", "fi_FI"},
    {0x040C, "FRA", "French (France)", "français (France)", "fr_FR"},
    {0x040D, "HEB", "Hebrew (Israel)", "עברית (ישראל)", "he_IL"},
    {0x040E, "HUN", "Hungarian (Hungary)", "magyar (Magyarország)", "hu_HU"},
    {0x0410, "ITA", "Italian (Italy)", "italiano (Italia)", "it_IT"},
    {0x0411, "JPN", "Japanese (Japan)", "日本語 (日本)", "ja_JP"},
    {0x0412, "KOR", "Korean (Korea)", "한국어 (대한민국)", "ko_KR"},
    {0x0413, "NLD", "Dutch (Netherlands)", "Nederlands (Nederland)", "nl_NL"},
    {0x0414, "NOR", "Norwegian, Bokmål (Norway)", "norsk, bokmål (Norge)", "nb_NO"},
    {0x0415, "PLK", "Polish (Poland)", "polski (Polska)", "pl_PL"},
    {0x0416, "PTB", "Portuguese (Brazil)", "Português (Brasil)", "pt_BR"},
    {0x0419, "RUS", "Russian (Russia)", "русский (Россия)", "ru_RU"},
    {0x041D, "SVE", "Swedish (Sweden)", "svenska (Sverige)", "sv_SE"},
    {0x041F, "TRK", "Turkish (Turkey)", "Türkçe (Türkiye)", "tr_TR"},
    {0x0804, "CHS", "Chinese (PRC)", "中文(中华人民共和国)", "zh_CN"},
    {0x0809, "ENG", "English (United Kingdom)", "English (United Kingdom)", "en_GB"},
    {0x080A, "ESM", "Spanish (Mexico)", "Español (México)", "es_MX"},
    {0x0816, "PTG", "Portuguese (Portugal)", "português (Portugal)", "pt_PT"},
    {0x0C07, "DEA", "German (Austria)", "Deutsch (Österreich)", "de_AT"},
    {0x0C0A, "ESN", "Spanish (Spain)", "Español (España)", "es_ES"},
    {0x0C0C, "FRC", "French (Canada)", "français (Canada)", "fr_CA"},
    {0x0807, "DES", "German (Switzerland)", "Deutsch (Schweiz)", "de_CH"},
};

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The LANG value of a file of shell assignments; empty when there is none.
std::string LangOfFile(const char* path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Only a line that begins with LANG= counts, so LANGUAGE= and comment lines are passed over,
    // and the first match decides. A file that cannot be opened yields no lines and ends in the
    // empty result.
    if (line.rfind("LANG=", 0) != 0) continue;
    std::string value = line.substr(5);
    // Only the opening quote is tested and the last character goes with it, so the closing quote
    // must end the line.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) value = value.substr(1, value.size() - 2);
    return value;
  }
  return "";
}

}  // namespace

const LanguageFacts* FindLanguage(uint16_t id) {
  for (const auto& facts : kLanguages) {
    if (facts.id == id) return &facts;
  }
  return nullptr;
}

uint16_t LanguageOfLocale(const std::string& locale) {
  // fr_CA.UTF-8@euro is cut to fr_CA, and C.UTF-8 to C, which counts as no language.
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return 0;
  for (const auto& facts : kLanguages) {
    if (name == facts.posixLocale) return facts.id;
  }
  if (name.find('_') == std::string::npos) {
    // A language alone means its main country: sublanguage 1 where the table has it.
    const LanguageFacts* best = nullptr;
    // The first row of the language is kept until one with sublanguage 1 replaces it. For "de",
    // 0x0407 >> 10 is 1, while 0x0C07 gives 3 and 0x0807 gives 2, so 0x0407 wins. Without such a
    // row the table order decides.
    for (const auto& facts : kLanguages) {
      // Every row's locale needs an underscore, or find would return npos as the length to copy.
      std::string language(facts.posixLocale, std::string(facts.posixLocale).find('_'));
      if (language == name && (!best || (facts.id >> 10) == 1)) best = &facts;
    }
    if (best) return best->id;
  }
  return 0;
}

uint16_t UserUILanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = Variable(name);
    // The first variable with a value settles it, even when its locale is unknown: LC_ALL=C with
    // LANG=de_DE gives 0.
    if (!value.empty()) return LanguageOfLocale(value);
  }
  return 0;
}

uint16_t SystemUILanguage() {
  for (const char* path : {"/etc/default/locale", "/etc/locale.conf"}) {
    std::string value = LangOfFile(path);
    if (!value.empty()) return LanguageOfLocale(value);
  }
  return LanguageOfLocale(Variable("LANG"));
}

}  // namespace platform
