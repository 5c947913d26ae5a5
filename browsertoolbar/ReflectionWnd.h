// The band's hidden window: it owns the toolbar window, takes the payloads that the listeners post and hands
// each to its toolbar method, offers every other message to the toolbar's map, and reflects the notices of
// controls back to the control that sent them (the message number raised by 0x2000).
#pragma once

#include <cstdint>

#include "browsertoolbar/MFToolbar.h"
#include "platform/ui/message_window.h"

class CReflectionWnd : public platform::ui::MessageWindow {
 public:
  CReflectionWnd() = default;
  ~CReflectionWnd() override;
  // Makes the window as an invisible child of parent over rect; its WM_CREATE makes the toolbar window.
  bool Create(HWND parent, const platform::ui::ControlRect& rect);
  // The handle the listeners post payloads to.
  platform::WindowHandle PostHandle() const { return GetSafeHwnd(); }

  CMFToolbar m_Toolbar;

 protected:
  intptr_t WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) override;

 private:
  intptr_t OnCreate();
  // Runs a payload's toolbar method inside the guard: an exception is logged with the handler's text.
  template <typename Method>
  intptr_t Deliver(const char* failureText, WPARAM wparam, Method method);
  bool Reflect(uint32_t message, WPARAM wparam, LPARAM lparam, intptr_t& result);
};
