/*
 * Builds an accelerator's menu text: modifiers first, then the name of a virtual key or a plain
 * character. The scan code goes to bits 16 to 23, its place in a key message's lParam.
 */
#include "client/popups/BCGKeyHelper.h"

#include "platform/input/keys.h"

void CBCGKeyHelper::Format(std::string& text) const {
  text.clear();
  if (!m_lpAccel) return;
  if (m_lpAccel->fVirt & FCONTROL) text += "Ctrl+";
  if (m_lpAccel->fVirt & FSHIFT) text += "Shift+";
  if (m_lpAccel->fVirt & FALT) text += "Alt+";
  if (m_lpAccel->fVirt & FVIRTKEY) {
    uint8_t scan = platform::input::ScanCodeOfVirtualKey(static_cast<uint8_t>(m_lpAccel->key));
    std::string name = platform::input::KeyNameFromLParam(static_cast<uint32_t>(scan) << 16);
    text += name.substr(0, 63);
    return;
  }
  constexpr char kEscape = 27;
  char character = static_cast<char>(m_lpAccel->key & 0xFF);
  if (character != kEscape) text += character;
}
