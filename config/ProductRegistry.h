// Values written under HKEY_LOCAL_MACHINE "Software\Kestrin Systems\Parleon Office". The key is opened,
// never created: without it nothing is written.
#pragma once

#include <cstdint>

namespace xku {

// Each returns the registry's result code, or -1 without writing for a missing name (or, for a string, a
// null text) or a key that cannot be opened.
int WriteProductString(const char* valueName, const char* text);
int WriteProductNumber(const char* valueName, uint32_t value);

}  // namespace xku
