// Small text services of the configuration store.
#pragma once

#include <cstdint>
#include <string>

namespace xku {

// The decimal conversion of strtol with base 10, held to the 32-bit range; 0 for a null text.
int32_t ParseDecimal(const char* text);

// The folder of a program named by a command line: the text up to and including its last path separator
// ("\" or "/"), without the opening quotation mark of a quoted program path; the whole text without one.
std::string InstallDirFromCommandLine(const std::string& commandLine);

// "month/day/year hour:minute:second AM|PM" in the user's date ("%x") and time ("%X") formats, formatted
// with a locale object of its own so that the process's locale stays as it is. 0 with the text; 1 for a
// null input, 2 when the word is neither "AM" nor "PM".
int FormatLocaleDateTime(const char* input, std::string& text);

}  // namespace xku
