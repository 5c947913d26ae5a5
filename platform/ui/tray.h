// The notification-area icon of a window, as the shell's icon record describes it, behind a small interface: the
// real shell shows a QSystemTrayIcon; tests use the recording shell.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/loop/window.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/resources.h"

namespace platform::ui {

constexpr uint32_t NIM_ADD = 0x0;
constexpr uint32_t NIM_MODIFY = 0x1;
constexpr uint32_t NIM_DELETE = 0x2;
constexpr uint32_t NIF_MESSAGE = 0x1;
constexpr uint32_t NIF_ICON = 0x2;
constexpr uint32_t NIF_TIP = 0x4;
constexpr size_t kTrayTipLength = 128;  // wide characters, the terminator included

// Mouse messages in the second parameter of an icon's callback.
constexpr uint32_t kMsgMouseMove = 0x0200;
constexpr uint32_t kMsgLButtonDown = 0x0201;
constexpr uint32_t kMsgLButtonUp = 0x0202;
constexpr uint32_t kMsgLButtonDblClk = 0x0203;
constexpr uint32_t kMsgRButtonDown = 0x0204;
constexpr uint32_t kMsgRButtonUp = 0x0205;
constexpr uint32_t kMsgRButtonDblClk = 0x0206;

struct NotifyIconData {
  uint32_t cbSize = 0;
  platform::WindowHandle hWnd = 0;  // the window the callbacks are posted to
  uint32_t uID = 0;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  HICON hIcon = nullptr;
  char16_t szTip[kTrayTipLength] = {};
};

class TrayShell {
 public:
  virtual ~TrayShell() = default;
  // Adds, modifies or deletes the icon that (hWnd, uID) names; false when refused.
  virtual bool NotifyIcon(uint32_t action, const NotifyIconData& data) = 0;
  // Whether the desktop has a notification area to take icons now.
  virtual bool HostAvailable() { return true; }
  // Where the notification area showing the icon that (hWnd, uID) names stands, in screen coordinates, when its
  // host tells.
  virtual std::optional<ControlRect> IconPlace(const NotifyIconData&) { return std::nullopt; }
};

// The desktop's tray: one QSystemTrayIcon per (window, id); clicks are posted to the window as its callback
// message (left: down, double click; right: down). Refuses while no tray is available.
TrayShell& DesktopTrayShell();

// Records every call and answers with answer.
class RecordingTrayShell : public TrayShell {
 public:
  struct Call {
    uint32_t action;
    NotifyIconData data;
  };
  bool NotifyIcon(uint32_t action, const NotifyIconData& data) override {
    calls.push_back(Call{action, data});
    return answer;
  }
  bool HostAvailable() override { return hostAvailable; }
  std::optional<ControlRect> IconPlace(const NotifyIconData&) override { return place; }
  std::vector<Call> calls;
  bool answer = true;
  bool hostAvailable = true;
  std::optional<ControlRect> place;
};

}  // namespace platform::ui
