// The 24 countries of the toolbar's flag menu: menu command, two-letter label, dialling code and flag bitmap.
#pragma once

#include <string>
#include <vector>

struct FlagCountry {
  int command;
  const char* label;  // "UK" for the United Kingdom, as the menu shows it
  const char* diallingCode;
  int flagBitmap;
};
// The rows in their search order.
const std::vector<FlagCountry>& FlagCountries();

// Both look the command up in the one table; false leaves the outputs as they were.
bool CountryLookup(int command, std::string& code, std::string& secondCode, std::string& diallingCode,
                   int& flagBitmap);
bool LookupFlagCountry(int command, std::string& firstLabel, std::string& secondLabel, std::string& diallingCode,
                       int& flagBitmap);
