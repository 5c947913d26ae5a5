// An IM window with its own hub client "zvPopup_IM" followed by its instance number. So far what its client's
// listeners use: the window handle and the instance number (for log texts).
#pragma once

#include "platform/loop/window.h"

class CIMDialog {
 public:
  platform::WindowHandle GetSafeHwnd() const { return m_hWnd; }
  platform::WindowHandle m_hWnd = 0;
  int m_instance = 0;
};
