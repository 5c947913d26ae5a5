// The quick-search combo. So far the handle its hub client's listeners post directory results to.
#pragma once

#include "platform/loop/window.h"

class CAutoCombo {
 public:
  platform::WindowHandle GetSafeHwnd() const { return m_hWnd; }
  platform::WindowHandle m_hWnd = 0;
};
