// The 24 countries of the toolbar's flag menu (menu command, two-letter label, dialling code and flag bitmap),
// and the toolbar's directory of 244 countries and territories with their international dialling codes.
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

// A country or territory of the directory and its code: digits, or for a member of the North American numbering
// plan 1, a plus sign or a blank, and the area code ("1+264", "1 242").
struct DirectoryCountry {
  const char* name;  // as the directory writes it; "BELARUS " and "CHINA " end in a blank
  const char* dialingCode;
};
// The directory in its own order (not alphabetical throughout: "OMAN" follows "PUERTO RICO"). Nothing reads it
// yet; it is kept as the toolbar carries it.
const std::vector<DirectoryCountry>& CountryDirectory();
