#include "config/ProductRegistry.h"

namespace xku {

// No registry layer yet: every write answers as for a key that cannot be opened.
int WriteProductString(const char* /*valueName*/, const char* /*text*/) { return -1; }
int WriteProductNumber(const char* /*valueName*/, uint32_t /*value*/) { return -1; }

}  // namespace xku
