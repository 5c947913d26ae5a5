#include "platform/ui/tray.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <map>
#include <utility>

namespace platform::ui {
namespace {

class QtTrayShell : public TrayShell {
 public:
  bool NotifyIcon(uint32_t action, const NotifyIconData& data) override {
    if (!QApplication::instance()) return false;
    auto key = std::make_pair(data.hWnd, data.uID);
    auto found = icons_.find(key);
    switch (action) {
      case NIM_ADD: {
        if (found != icons_.end() || !QSystemTrayIcon::isSystemTrayAvailable()) return false;
        auto icon = std::make_unique<QSystemTrayIcon>();
        Apply(*icon, data);
        platform::WindowHandle window = data.hWnd;
        uint32_t id = data.uID, message = data.uCallbackMessage;
        QObject::connect(icon.get(), &QSystemTrayIcon::activated, [=](QSystemTrayIcon::ActivationReason reason) {
          uint32_t mouse = 0;
          switch (reason) {
            case QSystemTrayIcon::Trigger: mouse = kMsgLButtonDown; break;
            case QSystemTrayIcon::DoubleClick: mouse = kMsgLButtonDblClk; break;
            case QSystemTrayIcon::Context: mouse = kMsgRButtonDown; break;
            default: return;
          }
          platform::PostWindowMessage(window, message, id, mouse);
        });
        icon->show();
        icons_.emplace(key, std::move(icon));
        return true;
      }
      case NIM_MODIFY:
        if (found == icons_.end()) return false;
        Apply(*found->second, data);
        return true;
      case NIM_DELETE:
        if (found == icons_.end()) return false;
        icons_.erase(found);
        return true;
    }
    return false;
  }

 private:
  static void Apply(QSystemTrayIcon& icon, const NotifyIconData& data) {
    if ((data.uFlags & NIF_ICON) && data.hIcon) icon.setIcon(QIcon(QPixmap::fromImage(data.hIcon->image())));
    if (data.uFlags & NIF_TIP) icon.setToolTip(QString::fromUtf16(data.szTip));
  }
  std::map<std::pair<platform::WindowHandle, uint32_t>, std::unique_ptr<QSystemTrayIcon>> icons_;
};

}  // namespace

TrayShell& DesktopTrayShell() {
  // Never destroyed: its icons must not outlive the application object at exit.
  static QtTrayShell* shell = new QtTrayShell;
  return *shell;
}

}  // namespace platform::ui
