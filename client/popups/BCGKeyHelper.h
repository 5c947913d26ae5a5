// The text of an accelerator as a menu shows it beside an item: the modifiers, then the key's name.
#pragma once

#include <cstdint>
#include <string>

constexpr uint8_t FVIRTKEY = 0x01, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;

struct ACCEL {
  uint8_t fVirt = 0;
  uint16_t key = 0;
  uint16_t cmd = 0;
};

class CBCGKeyHelper {
 public:
  CBCGKeyHelper() = default;
  explicit CBCGKeyHelper(const ACCEL* accel) : m_lpAccel(accel) {}
  // "Ctrl+", "Shift+", "Alt+" (in this order) and the key's name, or its character; empty without an entry.
  void Format(std::string& text) const;

 private:
  const ACCEL* m_lpAccel = nullptr;
};
