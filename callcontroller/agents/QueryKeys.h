// The keys of a query request that are more than text: the column list and the page size.
#pragma once

#include <string_view>

#include "callcontroller/agents/PayloadText.h"

// The column list of a request: items separated by "," with blanks and control characters skipped before
// each; a quoted item runs to its closing quote (a doubled quote is one), any other ends at ",", a blank or a
// control character; a trailing "," adds an empty name.
TStringList SplitFields(std::string_view fields);

// A whole number with an optional sign, decimal or hexadecimal after "$", "x" or "0x", blanks around it
// ignored. std::invalid_argument ("'<text>' is not a valid integer value") otherwise.
int ReadWholeNumber(std::string_view text);
