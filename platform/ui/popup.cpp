/*
 * Gives frameless pop-ups their window flags, finds places for windows and menus on the screen,
 * fades windows, and passes mouse events to hooks. The placing functions build on one another: a
 * nearest-screen lookup yields the work area, a rectangle is shifted into it, and menus and whole
 * windows are placed through that shift. A fade is kept as a named child object of its window, so
 * the window itself carries the state that says a fade is running. The mouse hooks share one table
 * and one application event filter, which exists only while a hook is set.
 */
#include "platform/ui/popup.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <map>
#include <vector>

#include "common/BalloonShape.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_window.h"

namespace platform::ui {

void MakeToolPopup(QWidget* popup, QWidget* owner, bool topmost) {
  if (!popup) return;
  Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
  if (topmost) flags |= Qt::WindowStaysOnTopHint;
  // setParent replaces all the window flags and hides the widget, so this comes before the pop-up
  // is shown. Taking owner->window() lets a caller pass a child control as the owner.
  popup->setParent(owner ? owner->window() : nullptr, flags);
  popup->setAttribute(Qt::WA_ShowWithoutActivating);
  popup->setFocusPolicy(Qt::NoFocus);
}

ControlRect WorkAreaNear(int x, int y) {
  QPoint point(x, y);
  QScreen* nearest = QGuiApplication::screenAt(point);
  if (!nearest) {
    // Outside every screen: the one whose area lies closest.
    long best = -1;
    for (QScreen* screen : QGuiApplication::screens()) {
      QRect area = screen->geometry();
      // Zero when x lies within the screen's span, otherwise the distance to the nearer edge. For
      // a screen from 0 to 1919, x = 2000 gives max(-2000, 0, 81) = 81. Squared distances are
      // enough for comparing.
      long dx = std::max({area.left() - x, 0, x - area.right()});
      long dy = std::max({area.top() - y, 0, y - area.bottom()});
      long distance = dx * dx + dy * dy;
      if (best < 0 || distance < best) {
        best = distance;
        nearest = screen;
      }
    }
  }
  if (!nearest) return {};
  QRect area = nearest->availableGeometry();
  // Right and bottom are exclusive here, while QRect::right() is one less: an area 1920 wide at 0
  // gives 1920, not 1919. The width tests of the callers rely on this.
  return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

void SetArrowCursor() {
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

ControlRect KeptInsideWorkArea(const ControlRect& rect) {
  const ControlRect area = WorkAreaNear(rect.left + rect.Width() / 2, rect.top + rect.Height() / 2);
  if (area.Width() <= 0 || area.Height() <= 0) return rect;
  const int dx = balloon::KeepInside(rect.left, rect.Width(), area.left, area.right);
  const int dy = balloon::KeepInside(rect.top, rect.Height(), area.top, area.bottom);
  return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

// With an area from 0 to 1920, x = 1900 and a width of 200, the default alignment would end at
// 2100, so the menu opens leftwards at 1700. Right-aligned at x = 100 it would start at -100, so
// it opens rightwards from 100. The final shift handles centred menus and those that fit on
// neither side.
ControlRect MenuPlaceAt(uint32_t flags, int x, int y, int width, int height) {
  const ControlRect area = WorkAreaNear(x, y);
  const bool room = area.Width() > 0 && area.Height() > 0;
  int left = x, top = y;
  if (flags & kTpmRightAlign) left = room && x - width < area.left ? x : x - width;
  else if (flags & kTpmCenterAlign) left = x - width / 2;
  else if (room && x + width > area.right && x - width >= area.left) left = x - width;
  if (flags & kTpmBottomAlign) top = room && y - height < area.top ? y : y - height;
  else if (flags & kTpmVCenterAlign) top = y - height / 2;
  else if (room && y + height > area.bottom && y - height >= area.top) top = y - height;
  return KeptInsideWorkArea({left, top, left + width, top + height});
}

namespace {

// A missing key, a missing value or a failed read counts as on; only a stored 0 turns the effect
// off.
bool DesktopSetting(const char* name) {
  RegKey key;
  uint32_t value = 1;
  if (RegKey::Open(RegRoot::CurrentUser, kDesktopSettingsKey, KEY_READ, key) != ERROR_SUCCESS) return true;
  if (key.ReadDword(name, value) != ERROR_SUCCESS) return true;
  return value != 0;
}

}  // namespace

void MoveIntoWorkArea(QWidget* window) {
  if (!window) return;
  const QRect frame = window->frameGeometry();
  const ControlRect kept =
      KeptInsideWorkArea({frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()});
  // The shift is added to pos(), which for a top-level window includes the frame as
  // frameGeometry() does. A window already inside is not moved at all.
  if (kept.left != frame.left() || kept.top != frame.top())
    window->move(window->pos() + QPoint(kept.left - frame.left(), kept.top - frame.top()));
}

bool TooltipAnimationOn() { return DesktopSetting(kTooltipAnimationValue); }
bool TooltipFadeOn() { return DesktopSetting(kTooltipFadeValue); }

bool SetTooltipEffects(bool animation, bool fade) {
  RegKey key;
  if (RegKey::Create(RegRoot::CurrentUser, kDesktopSettingsKey, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) return false;
  // The second value is written only if the first succeeded. If the second fails, the first stays
  // changed although the result is false.
  return key.WriteDword(kTooltipAnimationValue, animation ? 1 : 0) == ERROR_SUCCESS &&
         key.WriteDword(kTooltipFadeValue, fade ? 1 : 0) == ERROR_SUCCESS;
}

namespace {
// The name marks a running fade: IsFading looks for a child so named.
constexpr const char* kFadeName = "zvFade";
}

bool FadeWindow(QWidget* window, bool in, int ms, std::function<void()> done) {
  if (!window || !window->isWindow() || ms <= 0) return false;
  // A second fade is refused while one runs; the running one goes on, and the new done is never
  // called.
  if (IsFading(window)) return false;
  // The fade belongs to the window: it goes with it, and then done never runs.
  auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
  fade->setObjectName(kFadeName);
  fade->setDuration(ms);
  // Fading out starts from the present opacity, so a translucent window does not jump to opaque
  // first.
  fade->setStartValue(in ? 0.0 : window->windowOpacity());
  fade->setEndValue(in ? 1.0 : 0.0);
  QPointer<QWidget> target = window;
  QObject::connect(fade, &QPropertyAnimation::finished, window, [target, in, done = std::move(done), fade] {
    // The window is hidden before its opacity goes back to 1.0, or it would flash up at the end.
    // The opacity is restored so that a later plain show is visible.
    if (!in && target) target->hide();
    if (target) target->setWindowOpacity(1.0);
    fade->deleteLater();
    // deleteLater leaves the animation a child for a while, so clearing the name is what ends
    // IsFading. It happens before done runs, which can therefore start the next fade on the same
    // window.
    fade->setObjectName(QString());
    if (done) done();
  });
  if (in) {
    // Made transparent before it is shown, or the window could appear opaque before the animation
    // starts.
    window->setWindowOpacity(0.0);
    window->show();
  }
  fade->start();
  return true;
}

bool IsFading(QWidget* window) {
  // Direct children only: a pop-up owned by this window is its child too, and that pop-up's fade
  // must not count as this window's.
  return window && window->findChild<QPropertyAnimation*>(kFadeName, Qt::FindDirectChildrenOnly) != nullptr;
}

bool SetCapture(HWND window) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return false;
  widget->grabMouse();
  return true;
}

void ReleaseCapture() {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

HWND GetCapture() {
  QWidget* grabber = QWidget::mouseGrabber();
  return grabber ? HandleOf(grabber) : HWND{};
}

void GetCursorPos(int& x, int& y) {
  QPoint at = QCursor::pos();
  x = at.x();
  y = at.y();
}

std::unique_ptr<Image> LoadSystemIcon(uint32_t id, int size) {
  QStyle::StandardPixmap which;
  uint32_t fallback = 0;
  switch (id) {
    case kIdiError: which = QStyle::SP_MessageBoxCritical; fallback = 0xD03030; break;
    case kIdiInformation: which = QStyle::SP_MessageBoxInformation; fallback = 0x3060D0; break;
    default: return nullptr;
  }
  if (!QApplication::instance() || size <= 0) return nullptr;
  QImage picture = QApplication::style()->standardIcon(which).pixmap(size, size).toImage();
  if (picture.isNull()) {
    // A style without stock pictures: a disc of the icon's colour.
    picture = QImage(size, size, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromRgb(fallback));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, size - 1, size - 1);
  }
  // An icon may deliver a pixmap smaller than asked for; scaling makes the result size by size in
  // either case.
  return FromQImage(picture.scaled(size, size));
}

// ---- thread mouse hooks -----------------------------------------------------------------------------------
namespace {

// Ids only grow, so the map's order is the order of setting. Nothing locks the table: hooks are
// set and removed on the GUI thread, where the filter reads it.
struct MouseTable {
  uint32_t lastHook = 0;
  std::map<uint32_t, MouseHook> hooks;  // newest (highest id) last
  QObject* filter = nullptr;
};

MouseTable& Mice() {
  static MouseTable table;
  return table;
}

uint32_t MessageOf(const QMouseEvent& event) {
  bool down = event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonDblClick;
  // Moves are sorted out first, since button() names no button for them. A double click counts as
  // a button press; buttons other than these three give 0, which the filter passes over.
  if (event.type() == QEvent::MouseMove) return kMsgMouseMove;
  switch (event.button()) {
    case Qt::LeftButton: return down ? kMsgLButtonDown : kMsgLButtonUp;
    case Qt::RightButton: return down ? kMsgRButtonDown : kMsgRButtonUp;
    case Qt::MiddleButton: return down ? kMsgMButtonDown : kMsgMButtonUp;
    default: return 0;
  }
}

class MouseFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* receiver, QEvent* event) override {
    QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove) {
      return false;
    }
    // The window gets each event once, moves without a button too; its widgets get them after it.
    if (!receiver->isWindowType()) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    uint32_t message = MessageOf(*mouse);
    if (!message) return false;
    QPoint at = mouse->globalPosition().toPoint();
    std::vector<MouseHook> hooks;
    // The hooks are copied, newest first, because a hook may set or remove hooks while it runs,
    // which would upset a walk over the map. One removed by an earlier hook still gets the current
    // event.
    for (auto it = Mice().hooks.rbegin(); it != Mice().hooks.rend(); ++it) hooks.push_back(it->second);
    for (const auto& hook : hooks) hook(0, message, at.x(), at.y());
    return false;
  }
};

}  // namespace

uint32_t SetThreadMouseHook(MouseHook hook) {
  MouseTable& table = Mice();
  if (!hook || !QCoreApplication::instance()) return 0;
  if (!table.filter) {
    table.filter = new MouseFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(table.filter);
  }
  // Incremented before use, so the first id is 1 and 0 stays free to mean failure, which an empty
  // hook also gives. Ids are not reused after removal.
  uint32_t id = ++table.lastHook;
  table.hooks[id] = std::move(hook);
  return id;
}

bool UnhookThreadMouseHook(uint32_t hook) {
  MouseTable& table = Mice();
  // An unknown or already removed id gives false and leaves the filter alone.
  if (!table.hooks.erase(hook)) return false;
  if (table.hooks.empty() && table.filter) {
    // The filter's code may lie in a module about to be unloaded: nothing of it may stay behind.
    delete table.filter;
    table.filter = nullptr;
  }
  return true;
}

}  // namespace platform::ui
