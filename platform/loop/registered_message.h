// Window message numbers registered by name for the whole process: the first registration of a name takes
// the next free number of the registered range, every later one (in any letter case) gets the same number.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

// The number of the named message, 0 for a null or empty name or when the range is used up.
uint32_t RegisterWindowMessage(const char* name);

}  // namespace platform
