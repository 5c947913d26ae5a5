// The virtual keys that both the window layer's key messages and the desktop's synthetic input name, in one
// place so that a file may use both.
#pragma once

#include <cstdint>

namespace platform::ui {

constexpr uint8_t kVkControl = 0x11;
constexpr uint8_t kVkC = 0x43;

}  // namespace platform::ui
