// The combo box types both the dialog controls (controls.h) and the extended combo box (common_controls.h)
// take in their style's low two bits.
#pragma once

#include <cstdint>

namespace platform::ui {

constexpr uint32_t kCbsDropDown = 0x0002;      // an edit field beside the list
constexpr uint32_t kCbsDropDownList = 0x0003;  // the list alone

}  // namespace platform::ui
