#include "addincommon/Countries.h"

const std::vector<FlagCountry>& FlagCountries() {
  static const std::vector<FlagCountry> rows = {
      {32904, "CA", "1", 391},  {32903, "MX", "52", 392},  {32902, "BR", "55", 393},  {32897, "US", "1", 414},
      {32899, "ES", "34", 388}, {32900, "CN", "86", 387},  {32905, "FR", "33", 394},  {32906, "DE", "49", 395},
      {32907, "HU", "36", 396}, {32908, "IN", "91", 397},  {32909, "IT", "39", 398},  {32910, "JP", "81", 399},
      {32911, "KR", "82", 400}, {32912, "MY", "60", 401},  {32913, "NL", "31", 402},  {32914, "PH", "63", 403},
      {32915, "RU", "7", 404},  {32916, "SG", "65", 405},  {32917, "SE", "46", 406},  {32918, "TH", "66", 407},
      {32919, "TW", "886", 408}, {32920, "AE", "971", 409}, {32898, "UK", "44", 389}, {32921, "VN", "84", 410},
  };
  return rows;
}

bool LookupFlagCountry(int command, std::string& firstLabel, std::string& secondLabel, std::string& diallingCode,
                       int& flagBitmap) {
  for (const auto& row : FlagCountries()) {
    if (row.command != command) continue;
    firstLabel = row.label;
    secondLabel = row.label;
    diallingCode = row.diallingCode;
    flagBitmap = row.flagBitmap;
    return true;
  }
  return false;
}

bool CountryLookup(int command, std::string& code, std::string& secondCode, std::string& diallingCode,
                   int& flagBitmap) {
  return LookupFlagCountry(command, code, secondCode, diallingCode, flagBitmap);
}
