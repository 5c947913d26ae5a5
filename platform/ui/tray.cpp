/*
 * Shows notification-area icons through Qt and turns the user's clicks on them into messages
 * posted to the owning window. Each icon is kept under its window handle and id: it has to be
 * added before it can be changed, deleted or located, and requests for an unknown pair are
 * refused. Callers share one shell object, which owns the icons.
 */
#include "platform/ui/tray.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <map>
#include <string>
#include <utility>

#include <X11/Xlib.h>  // after Qt's headers: its macros clash with theirs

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
        // A second add for the same pair is refused and not taken as a change, so the emplace
        // below always finds its key free.
        if (found != icons_.end() || !QSystemTrayIcon::isSystemTrayAvailable()) return false;
        auto icon = std::make_unique<QSystemTrayIcon>();
        Apply(*icon, data);
        platform::WindowHandle window = data.hWnd;
        // Copied because the connected lambda outlives data. The callback message is therefore
        // fixed when the icon is added, and a later NIM_MODIFY leaves it as it was.
        uint32_t id = data.uID, message = data.uCallbackMessage;
        QObject::connect(icon.get(), &QSystemTrayIcon::activated, [=](QSystemTrayIcon::ActivationReason reason) {
          uint32_t mouse = 0;
          switch (reason) {
            case QSystemTrayIcon::Trigger: mouse = kMsgLButtonDown; break;
            case QSystemTrayIcon::DoubleClick: mouse = kMsgLButtonDblClk; break;
            case QSystemTrayIcon::Context: mouse = kMsgRButtonDown; break;
            default: return;
          }
          // A double click on the icon with id 5 posts the window's message with 5 and 0x0203.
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
  bool HostAvailable() override { return QApplication::instance() && QSystemTrayIcon::isSystemTrayAvailable(); }
  // An icon docked by the X tray protocol knows only its place inside the host's window: the X server tells
  // where its window, docked in the host's, is on the screen.
  std::optional<ControlRect> IconPlace(const NotifyIconData& data) override {
    auto found = icons_.find(std::make_pair(data.hWnd, data.uID));
    if (found == icons_.end()) return std::nullopt;
    // Null when Qt runs on another platform than X11, such as Wayland; the place is then unknown.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return std::nullopt;
    const QRect inHost = found->second->geometry();
    for (QWidget* widget : QApplication::allWidgets()) {
      // The icon's window is an internal widget of Qt, so it can be recognised only by its class
      // name.
      if (!widget->isWindow() || std::string(widget->metaObject()->className()) != "QSystemTrayIconSys") continue;
      // Among several icons the geometry tells which window belongs to this one; a single icon
      // needs no match.
      if (widget->geometry() != inHost && icons_.size() > 1) continue;
      XWindowAttributes attributes;
      const auto window = static_cast<Window>(widget->winId());
      int x = 0, y = 0;
      Window child = None;
      // The window's own corner (0, 0) is translated to the root window: if it lands at (1000, 5)
      // and the window is 24 by 24, the result is {1000, 5, 1024, 29}.
      if (!XGetWindowAttributes(display, window, &attributes) ||
          !XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child))
        continue;
      return ControlRect{x, y, x + attributes.width, y + attributes.height};
    }
    return std::nullopt;
  }

 private:
  static void Apply(QSystemTrayIcon& icon, const NotifyIconData& data) {
    // Only flagged parts are touched, so a change with NIF_TIP alone keeps the picture.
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
