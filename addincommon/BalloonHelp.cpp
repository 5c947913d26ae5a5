/*
 * Shows a balloon-shaped popup with icon, title, text and close button, and closes it on a
 * timeout, a click, a key, mouse movement or loss of activation. Create stores the settings, makes
 * the widget, places it and takes the thread hooks its options ask for. Widget events and hooks
 * turn into messages that the balloon's map hands to the On... methods; Hide leads to the close
 * message, which destroys the window and, for a self-deleting balloon, queues the object's
 * deletion. The hooks, their reference counts and the list of live balloons are shared under one
 * lock.
 */
#include "addincommon/BalloonHelp.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygon>
#include <QRegion>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/ui/colors.h"
#include "platform/ui/keys.h"
#include "platform/ui/popup.h"
#include "platform/ui/shell.h"

namespace ui = platform::ui;
using balloon::Point;
using balloon::Rect;
using balloon::Size;

namespace {

constexpr uint32_t kMsgActivateApp = 0x001C;
// Limits only the widget's window title, counted in UTF-16 units; the title drawn in the header is
// not cut.
constexpr size_t kTitleLimit = 256;

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
QColor Colour(uint32_t bgr) { return ui::ToQColor(bgr); }
QRect ToQRect(const Rect& rect) { return QRect(rect.left, rect.top, rect.Width(), rect.Height()); }

// Puts x in the low and y in the high 16 bits. PointX and PointY read them back through int16_t,
// so negative positions, as in a drag past the window's edge, survive: (-3, 5) packs to 0x0005FFFD
// and comes back as (-3, 5).
LPARAM PackPoint(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}
int PointX(LPARAM lparam) { return static_cast<int16_t>(lparam & 0xFFFF); }
int PointY(LPARAM lparam) { return static_cast<int16_t>((lparam >> 16) & 0xFFFF); }

// The window's outline: the stem united with the body's rounded rectangle.
// The frame's line: a one-pixel pen on the region's own edge would lie outside it on the right and at the
// bottom, so the body's line runs along its last column and row.
QPainterPath OutlineOf(const balloon::Layout& layout) {
  QPainterPath body;
  body.addRoundedRect(QRectF(ToQRect(layout.body)).adjusted(0, 0, -1, -1), balloon::kCornerEllipse / 2.0,
                      balloon::kCornerEllipse / 2.0);
  QPainterPath stem;
  QPolygonF triangle;
  for (const Point& point : layout.stem) triangle << QPointF(point.x, point.y);
  stem.addPolygon(triangle);
  stem.closeSubpath();
  return body.united(stem);
}

QRegion RegionOf(const balloon::Layout& layout) {
  // The mask takes the body at its full size, one pixel more to the right and bottom than
  // OutlineOf, so that the frame's line falls inside the visible region.
  QPainterPath body;
  body.addRoundedRect(QRectF(ToQRect(layout.body)), balloon::kCornerEllipse / 2.0, balloon::kCornerEllipse / 2.0);
  QRegion region(body.toFillPolygon().toPolygon());
  QPolygon triangle;
  for (const Point& point : layout.stem) triangle << QPoint(point.x, point.y);
  return region.united(QRegion(triangle));
}

bool SameRegion(const balloon::Layout& a, const balloon::Layout& b) {
  // The position and the quadrant are left out: the mask is in window coordinates, so a balloon
  // that merely moves keeps it.
  return a.size == b.size && a.stem == b.stem && a.body == b.body;
}

}  // namespace

// ---- the module's hook list -------------------------------------------------------------------------------
struct BalloonHooks {
  // Recursive, so that a thread already holding it in a hook callback can enter a method that
  // locks again, such as ReleaseHooks.
  std::recursive_mutex lock;
  uint32_t keyboard = 0, mouse = 0, third = 0;
  // The first reference installs a hook and the last removes it. A balloon holds at most one
  // reference to each, which its own m_b...Hook flags record.
  int keyboardRefs = 0, mouseRefs = 0, thirdRefs = 0;
  // Not owned. The constructor adds a balloon and the destructor removes it, so the list also
  // holds balloons that have no window yet or no longer have one.
  std::vector<CBalloonHelpW*> live;

  static BalloonHooks& Get() {
    static BalloonHooks hooks;
    return hooks;
  }

  // Hides each live balloon, not just those with unCLOSE_ON_KEYPRESS: that option decides who
  // keeps the hook installed, not who reacts to it. The loop runs over a copy, so a change to the
  // live list during Hide cannot upset the iteration.
  static void Keyboard(int code, uint32_t, uint32_t flags) {
    if (code < 0 || (flags & ui::kKeyFlagTransition)) return;
    BalloonHooks& hooks = Get();
    std::lock_guard guard(hooks.lock);
    std::vector<CBalloonHelpW*> balloons = hooks.live;
    for (CBalloonHelpW* balloon : balloons) balloon->Hide();
  }

  // Client and non-client clicks share one option. Messages that are no button event give 0, which
  // the caller must test before masking.
  static uint32_t OptionOf(uint32_t message) {
    switch (message) {
      case ui::kMsgLButtonDown: case ui::kMsgNcLButtonDown: return CBalloonHelpW::unCLOSE_ON_LBUTTON_DOWN;
      case ui::kMsgMButtonDown: case ui::kMsgNcMButtonDown: return CBalloonHelpW::unCLOSE_ON_MBUTTON_DOWN;
      case ui::kMsgRButtonDown: case ui::kMsgNcRButtonDown: return CBalloonHelpW::unCLOSE_ON_RBUTTON_DOWN;
      case ui::kMsgLButtonUp: case ui::kMsgNcLButtonUp: return CBalloonHelpW::unCLOSE_ON_LBUTTON_UP;
      case ui::kMsgMButtonUp: case ui::kMsgNcMButtonUp: return CBalloonHelpW::unCLOSE_ON_MBUTTON_UP;
      case ui::kMsgRButtonUp: case ui::kMsgNcRButtonUp: return CBalloonHelpW::unCLOSE_ON_RBUTTON_UP;
      default: return 0;
    }
  }

  // Posts the close message instead of calling Hide, so a balloon closed by the mouse goes without
  // fading out. The loop stops at the first balloon that matches: one mouse event closes at most
  // one.
  static void Mouse(int code, uint32_t message, int x, int y) {
    if (code < 0) return;
    BalloonHooks& hooks = Get();
    std::lock_guard guard(hooks.lock);
    for (CBalloonHelpW* balloon : hooks.live) {
      uint32_t option = OptionOf(message);
      if (option && (balloon->m_unOptions & option)) {
        balloon->PostMessage(ui::kMsgClose);
        break;
      }
      if ((message == ui::kMsgMouseMove || message == ui::kMsgNcMouseMove) &&
          (balloon->m_unOptions & CBalloonHelpW::unCLOSE_ON_MOUSE_MOVE)) {
        int tolerance = balloon->m_nMouseMoveTolerance;
        // The distance counts from where the cursor was at Create, on each axis by itself, and
        // must exceed the tolerance: with an origin of 100 and a tolerance of 3, x 103 keeps the
        // balloon open and 104 closes it.
        if (std::abs(x - balloon->m_ptMouseOrig.x) > tolerance || std::abs(y - balloon->m_ptMouseOrig.y) > tolerance) {
          balloon->PostMessage(ui::kMsgClose);
          break;
        }
      }
    }
  }
};

// ---- the window -------------------------------------------------------------------------------------------
class BalloonWindowWidget final : public QWidget {
 public:
  explicit BalloonWindowWidget(CBalloonHelpW* owner) : owner_(owner) {
    setObjectName("XkuBalloonW");
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the erase step does nothing: every paint covers the window
    // Deactivation is reported to the application object, not to this widget, hence a filter
    // there. Qt drops the filter by itself when the widget is destroyed.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  // The balloon is composed in a pixmap and copied in one step. The offscreen painter has to end
  // first, so that no painter is active on the pixmap while it is read.
  void paintEvent(QPaintEvent*) override {
    QPixmap buffer(size());
    QPainter offscreen(&buffer);
    owner_->Paint(offscreen);
    offscreen.end();
    QPainter painter(this);
    painter.drawPixmap(0, 0, buffer);
  }
  void mouseMoveEvent(QMouseEvent* event) override { Send(ui::kMsgMouseMove, *event); }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) Send(ui::kMsgLButtonDown, *event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) Send(ui::kMsgLButtonUp, *event);
  }
  // Only watches: returning false lets every event go on to its receiver.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ApplicationDeactivate) owner_->SendMessage(kMsgActivateApp, 0, 0);
    return false;
  }

 private:
  // The position stays in widget coordinates, the same system as the layout's client rectangle
  // that the hit test uses.
  void Send(uint32_t message, const QMouseEvent& event) {
    QPoint at = event.position().toPoint();
    owner_->SendMessage(message, 0, PackPoint(at.x(), at.y()));
  }
  // Not owned. The balloon must outlive its widget, which is why its destructor destroys the
  // window first.
  CBalloonHelpW* owner_;
};

CBalloonHelpW::CBalloonHelpW()
    : m_crForeground(ui::GetSysColor(ui::COLOR_INFOTEXT)), m_crBackground(ui::GetSysColor(ui::COLOR_INFOBK)) {
  // The handlers capture this, so the object has to stay at its address for as long as the map can
  // be called.
  m_map.On(ui::kMsgClose, [this](WPARAM, LPARAM) { return OnClose(); })
      .On(ui::kMsgDestroy, [this](WPARAM, LPARAM) { return OnDestroy(); })
      .On(ui::kMsgTimer, [this](WPARAM id, LPARAM) { return OnTimer(static_cast<uint32_t>(id)); })
      .On(ui::kMsgMouseMove, [this](WPARAM, LPARAM at) { return OnMouseMove(PointX(at), PointY(at)); })
      .On(ui::kMsgLButtonDown, [this](WPARAM, LPARAM at) { return OnLButtonDown(PointX(at), PointY(at)); })
      .On(ui::kMsgLButtonUp, [this](WPARAM, LPARAM at) { return OnLButtonUp(PointX(at), PointY(at)); })
      .On(kMsgActivateApp, [this](WPARAM active, LPARAM) { return OnActivateApp(active != 0); });
  BalloonHooks& hooks = BalloonHooks::Get();
  std::lock_guard guard(hooks.lock);
  // Erasing before adding keeps the address in the list once at most.
  std::erase(hooks.live, this);
  hooks.live.push_back(this);
}

// The window goes first, while the members its handlers use still exist. ReleaseHooks then covers
// a balloon whose OnDestroy did not run; if it did, the cleared flags make this call do nothing.
CBalloonHelpW::~CBalloonHelpW() {
  Destroy();
  ReleaseHooks();
  BalloonHooks& hooks = BalloonHooks::Get();
  std::lock_guard guard(hooks.lock);
  std::erase(hooks.live, this);
}

bool CBalloonHelpW::LaunchBalloon(HWND parent, const std::u16string& title, const std::u16string& content,
                                  Point anchor, uint32_t iconId, uint32_t options, const std::string& link,
                                  uint32_t timeoutMs) {
  // With unDELETE_THIS_ON_CLOSE the balloon owns itself once Create succeeds, so the caller gets
  // no pointer. After a failure no close message will come, and the object is deleted here.
  auto* made = new CBalloonHelpW;
  made->SetIcon(iconId);
  if (!made->Create(parent, title, content, &anchor, options | unDELETE_THIS_ON_CLOSE, link, timeoutMs)) {
    delete made;
    return false;
  }
  return true;
}

bool CBalloonHelpW::LaunchBalloonAtControl(HWND parent, const std::u16string& title, const std::u16string& content,
                                           HWND control, uint32_t iconId, uint32_t options, const std::string& link,
                                           uint32_t timeoutMs) {
  QWidget* widget = ui::WidgetOf(control);
  if (!widget) return false;
  QPoint corner = widget->mapToGlobal(QPoint(0, 0));
  // The centre is taken once, in screen coordinates: a control at (100, 200) of 80 by 21 gives
  // (140, 210). The balloon does not follow a control that moves later.
  Point centre{corner.x() + widget->width() / 2, corner.y() + widget->height() / 2};
  return LaunchBalloon(parent, title, content, centre, iconId, options, link, timeoutMs);
}

bool CBalloonHelpW::LaunchBalloonAtWindow(HWND parent, const std::u16string& text, const std::u16string& title,
                                          HWND anchor, uint32_t iconId, uint32_t options) {
  // Text and title change places here, as this method takes them in the opposite order. The
  // balloon gets no link, and a timeout of 0 means no close timer.
  return LaunchBalloonAtControl(parent, title, text, anchor, iconId, options, std::string(), 0);
}

bool CBalloonHelpW::Create(HWND parent, const std::u16string& title, const std::u16string& content,
                           const Point* anchor, uint32_t options, const std::string& link, uint32_t timeoutMs) {
  // The settings are stored before anything can fail. Called again while the window exists, Create
  // updates and repositions that window instead of making another; a null anchor keeps the earlier
  // point.
  m_strContent = content;
  m_unOptions = options;
  m_strURL = QString::fromLocal8Bit(link.c_str()).toStdU16String();
  m_unTimeout = timeoutMs;
  if (anchor) m_ptAnchor = *anchor;
  if (!QApplication::instance()) return false;
  if (!m_pContentFont) m_pContentFont = std::make_unique<QFont>(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  if (!m_pTitleFont) {
    m_pTitleFont = std::make_unique<QFont>(*m_pContentFont);
    m_pTitleFont->setWeight(QFont::Bold);  // 700
  }
  if (GetHandle()) {
    SetTitle(title);
  } else {
    QWidget* owner = nullptr;
    // No parent gives a balloon without an owner, but a parent handle that leads to no widget is a
    // failure.
    if (parent) {
      owner = ui::WidgetOf(parent);
      if (!owner) return false;
    }
    auto* widget = new BalloonWindowWidget(this);
    ui::MakeToolPopup(widget, owner, (m_unOptions & unSHOW_TOPMOST) != 0);
    if (!Attach(widget)) return false;
    // Its owner's window tells before it deletes its children: the balloon goes first, hooks and all.
    if (QWidget* window = widget->parentWidget()) {
      // The widget is the connection's context, so the connection ends with it and the lambda is
      // not called for a balloon whose widget went before the owner.
      QObject::connect(window, &QObject::destroyed, widget, [this] { OnOwnerGone(); });
    }
    SetTitle(title);
  }
  // The text as assistive tools (and tests) read it.
  if (QWidget* widget = GetWidget()) widget->setAccessibleDescription(Q(m_strContent));
  PositionWindow();
  ui::GetCursorPos(m_ptMouseOrig.x, m_ptMouseOrig.y);

  BalloonHooks& hooks = BalloonHooks::Get();
  {
    std::lock_guard guard(hooks.lock);
    // The flag keeps a repeated Create from counting the same balloon twice. Two balloons with
    // mouse options share one hook with mouseRefs at 2; it is removed when the second lets go.
    if ((m_unOptions & kMouseCloseOptions) && !m_bMouseHook) {
      if (hooks.mouseRefs++ == 0) hooks.mouse = ui::SetThreadMouseHook(&BalloonHooks::Mouse);
      m_bMouseHook = true;
    }
    if ((m_unOptions & unCLOSE_ON_KEYPRESS) && !m_bKeyboardHook) {
      if (hooks.keyboardRefs++ == 0) hooks.keyboard = ui::SetThreadKeyboardHook(&BalloonHooks::Keyboard);
      m_bKeyboardHook = true;
    }
  }
  // Started whether or not the window is shown below, so the timeout counts from Create and not
  // from the balloon's appearance.
  if (m_unTimeout > 0) SetTimer(ID_TIMER_CLOSE, static_cast<int>(m_unTimeout));
  if (!(m_unOptions & unDELAY_CLOSE)) {
    Show();
    if (QWidget* widget = GetWidget()) widget->update();
  }
  return true;
}

void CBalloonHelpW::ReleaseHooks() {
  BalloonHooks& hooks = BalloonHooks::Get();
  std::lock_guard guard(hooks.lock);
  // The exchange clears the flag and tests it in one step, and the count drops only if the flag
  // was set. That makes repeated calls harmless, as from OnDestroy and then the destructor.
  if (std::exchange(m_bMouseHook, false) && --hooks.mouseRefs == 0) {
    ui::UnhookThreadMouseHook(hooks.mouse);
    hooks.mouse = 0;
  }
  if (std::exchange(m_bKeyboardHook, false) && --hooks.keyboardRefs == 0) {
    ui::UnhookThreadKeyboardHook(hooks.keyboard);
    hooks.keyboard = 0;
  }
  // The third hook is never taken here; a reference once held is given back all the same.
  if (std::exchange(m_bCallWndRetHook, false) && --hooks.thirdRefs == 0) hooks.third = 0;
}

size_t CBalloonHelpW::LiveBalloons() {
  std::lock_guard guard(BalloonHooks::Get().lock);
  return BalloonHooks::Get().live.size();
}
int CBalloonHelpW::KeyboardHookReferences() {
  std::lock_guard guard(BalloonHooks::Get().lock);
  return BalloonHooks::Get().keyboardRefs;
}
int CBalloonHelpW::MouseHookReferences() {
  std::lock_guard guard(BalloonHooks::Get().lock);
  return BalloonHooks::Get().mouseRefs;
}

void CBalloonHelpW::SetIcon(uint32_t systemIconId) {
  m_icon.reset();
  // An id of 0, or an icon that cannot be loaded, leaves the balloon without an icon and the
  // header closes up.
  std::unique_ptr<ui::Image> icon = systemIconId ? ui::LoadSystemIcon(systemIconId, 16) : nullptr;
  if (icon) {
    // Drawn large on the background and shrunk, so that its edges blend with the balloon.
    QImage large(32, 32, QImage::Format_RGB32);
    large.fill(Colour(m_crBackground));
    QPainter painter(&large);
    painter.drawImage(QRect(0, 0, 32, 32), icon->image());
    painter.end();
    std::unique_ptr<ui::Image> small = ui::FromQImage(large.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    SetIconBitmap(small.get());
    return;
  }
  PositionWindow();
}

void CBalloonHelpW::SetIconBitmap(const ui::Image* bitmap) {
  // The balloon makes an image of its own, so the caller's may go afterwards. The argument must
  // not be the balloon's current m_icon, which is released first.
  m_icon.reset();
  if (bitmap) m_icon = ui::FromQImage(bitmap->image());
  PositionWindow();
}

void CBalloonHelpW::SetTitle(const std::u16string& title) {
  m_strTitle = title;
  if (QWidget* widget = GetWidget()) widget->setWindowTitle(Q(title.substr(0, kTitleLimit)));
  PositionWindow();
}

void CBalloonHelpW::SetContent(const std::u16string& content) {
  m_strContent = content;
  if (QWidget* widget = GetWidget()) widget->setAccessibleDescription(Q(content));
  PositionWindow();
}

void CBalloonHelpW::SetAnchorPoint(Point anchor, HWND window) {
  m_ptAnchor = anchor;
  m_hwndAnchor = window;
  // With a window that can be resolved, the point is an offset from that window's top left corner;
  // otherwise it is a screen position.
  m_ptAnchorOffset = ui::WidgetOf(window) ? anchor : Point{};
  PositionWindow();
}

Point CBalloonHelpW::Anchor() const {
  // Worked out anew at each call, so the next repositioning picks up a moved anchor window: a
  // corner at (300, 400) and an offset of (10, 5) give (310, 405).
  if (QWidget* widget = ui::WidgetOf(m_hwndAnchor)) {
    QPoint corner = widget->mapToGlobal(QPoint(0, 0));
    return {corner.x() + m_ptAnchorOffset.x, corner.y() + m_ptAnchorOffset.y};
  }
  return m_ptAnchor;
}

Rect CBalloonHelpW::BoundingRect() const {
  // A rectangle set beforehand wins over the work area around the anchor.
  if (!m_screenRect.Empty()) return m_screenRect;
  Point anchor = Anchor();
  ui::ControlRect area = ui::WorkAreaNear(anchor.x, anchor.y);
  return {area.left, area.top, area.right, area.bottom};
}

// ---- layout -----------------------------------------------------------------------------------------------
Size CBalloonHelpW::DrawHeader(QPainter* painter, const Rect& client) const {
  // Measures when the painter is null and otherwise also draws. Both uses share the same size
  // computation, so the painted header matches the one the window was sized for.
  Size icon = m_icon ? Size{m_icon->width(), m_icon->height()} : Size{};
  Size title;
  if (!m_strTitle.empty() && m_pTitleFont) {
    QSize measured = QFontMetrics(*m_pTitleFont).size(Qt::TextSingleLine, Q(m_strTitle));
    title = {measured.width(), measured.height()};
  }
  bool close = m_unOptions & unSHOW_CLOSE_BUTTON;
  Size header = balloon::HeaderSize(icon, close, title);
  if (!painter) return header;
  // The title is centred in what the icon and the button leave free: in a client area from 0 to
  // 200, a 16 pixel icon and the 14 pixel button leave 16 to 186.
  int freeLeft = client.left, freeRight = client.right;
  if (m_icon) {
    painter->fillRect(QRect(client.left, client.top, icon.cx, icon.cy), Colour(m_crBackground));
    painter->drawImage(client.left, client.top, m_icon->image());
    freeLeft += icon.cx;
  }
  if (close) {
    // OverCloseButton tests this same rectangle; a change to one needs the same change in the
    // other.
    QRect button(client.right - balloon::kCloseButtonSize, client.top, balloon::kCloseButtonSize,
                 balloon::kCloseButtonSize);
    if (m_closeState != CloseState::Flat) {
      painter->fillRect(button, Colour(m_closeState == CloseState::Pushed ? m_crForeground : m_crBackground).lighter(130));
      painter->setPen(Colour(m_crForeground));
      painter->drawRect(button.adjusted(0, 0, -1, -1));
    }
    painter->setPen(QPen(Colour(m_crForeground), 1.5));
    painter->drawLine(button.adjusted(4, 4, -4, -4).topLeft(), button.adjusted(4, 4, -4, -4).bottomRight());
    painter->drawLine(button.adjusted(4, 4, -4, -4).topRight(), button.adjusted(4, 4, -4, -4).bottomLeft());
    freeRight -= balloon::kCloseButtonSize;
  }
  if (title.cx > 0) {
    painter->setFont(*m_pTitleFont);
    painter->setPen(Colour(m_crForeground));
    painter->drawText(QRect(freeLeft, client.top, std::max(0, freeRight - freeLeft), header.cy),
                      Qt::AlignCenter | Qt::TextSingleLine, Q(m_strTitle));
  }
  return header;
}

Size CBalloonHelpW::DrawContent(QPainter* painter, const Rect& client, int headerHeight) const {
  if (m_strContent.empty() || !m_pContentFont) return {};
  Rect area = balloon::ContentRect(BoundingRect(), headerHeight);
  constexpr int kFlags = Qt::TextWordWrap | Qt::TextExpandTabs;
  // The text wraps at the content area's width, half the bounding area: 960 pixels for an area
  // 1920 wide. The height is in effect unlimited, and the width is kept at 1 or more so that there
  // is a line to wrap to.
  QRect limit(0, 0, std::max(1, area.Width()), 1 << 20);
  QRect measured = QFontMetrics(*m_pContentFont).boundingRect(limit, kFlags, Q(m_strContent));
  Size size{measured.width(), measured.height()};
  if (painter) {
    painter->setFont(*m_pContentFont);
    painter->setPen(Colour(m_crForeground));
    // Drawn at the full wrapping width, not the measured one, so that the lines break where they
    // did in measuring.
    painter->drawText(QRect(client.left + area.left, client.top + area.top, std::max(size.cx, area.Width()), size.cy),
                      kFlags | Qt::AlignLeft | Qt::AlignTop, Q(m_strContent));
  }
  return size;
}

Size CBalloonHelpW::HeaderSize() const { return DrawHeader(nullptr, {}); }
Size CBalloonHelpW::ContentSize() const { return DrawContent(nullptr, {}, HeaderSize().cy); }

void CBalloonHelpW::PositionWindow() {
  QWidget* widget = GetWidget();
  // Without a window there is nothing to place, so the setters that end here may be called before
  // Create.
  if (!widget) return;
  Size header = HeaderSize();
  Size window = balloon::WindowSize(header, DrawContent(nullptr, {}, header.cy));
  m_layout = balloon::Place(Anchor(), window, BoundingRect());
  widget->setGeometry(m_layout.topLeft.x, m_layout.topLeft.y, window.cx, window.cy);
  // The mask is replaced only when the shape differs from the one it was last made for; m_region
  // remembers that layout.
  if (!m_region || !SameRegion(*m_region, m_layout)) {
    m_region = m_layout;
    widget->setMask(RegionOf(m_layout));
  }
  widget->update();
}

// ---- painting ---------------------------------------------------------------------------------------------
void CBalloonHelpW::Paint(QPainter& painter) {
  PaintNonClient(painter);
  PaintClient(painter);
}

void CBalloonHelpW::PaintNonClient(QPainter& painter) {
  QSize size(m_layout.size.cx, m_layout.size.cy);
  // Fills the whole window first, as the widget's opaque paint attribute demands.
  painter.fillRect(QRect(QPoint(0, 0), size), Colour(m_crBackground));
  QPainterPath outline = OutlineOf(m_layout);
  painter.setBrush(Qt::NoBrush);
  if (m_unOptions & unSHOW_INNER_SHADOW) {
    QColor back = Colour(m_crBackground), fore = Colour(m_crForeground);
    // Dividing before adding keeps each channel between 170 and 255. The dark line is one third
    // foreground and two thirds background: 0 on 225 gives 150.
    QColor light(back.red() / 3 + 170, back.green() / 3 + 170, back.blue() / 3 + 170);
    QColor dark(fore.red() / 3 + back.red() / 3 * 2, fore.green() / 3 + back.green() / 3 * 2,
                fore.blue() / 3 + back.blue() / 3 * 2);
    painter.setPen(QPen(light, 2));
    painter.drawPath(outline.translated(1, 1));
    painter.setPen(QPen(dark, 2));
    painter.drawPath(outline.translated(-1, -1));
  }
  // The frame comes last, over the inner halves of the two shadow lines.
  painter.setPen(QPen(Colour(m_crForeground), 1));
  painter.drawPath(outline);
}

void CBalloonHelpW::PaintClient(QPainter& painter) {
  Rect client = balloon::ClientRect(m_layout.size, m_layout.quadrant);
  painter.fillRect(ToQRect(client), Colour(m_crBackground));
  Size header = DrawHeader(&painter, client);
  DrawContent(&painter, client, header.cy);
}

// ---- showing and closing ----------------------------------------------------------------------------------
void CBalloonHelpW::Show() {
  QWidget* widget = GetWidget();
  if (!widget) return;
  bool effects = ui::TooltipAnimationOn() && ui::TooltipFadeOn();
  // The fade shows the window itself; if it is switched off or cannot start, the plain show below
  // takes over.
  if (!(m_unOptions & unDISABLE_FADEIN) && effects && ui::FadeWindow(widget, true, ui::kFadeMs, nullptr)) return;
  widget->show();  // without activation
}

void CBalloonHelpW::Hide() {
  QWidget* widget = GetWidget();
  if (!widget) return;
  bool effects = ui::TooltipAnimationOn() && ui::TooltipFadeOn();
  platform::WindowHandle self = GetSafeHwnd();
  // The close is posted by handle: a balloon gone meanwhile takes it no more.
  if (!(m_unOptions & unDISABLE_FADEOUT) && effects &&
      ui::FadeWindow(widget, false, ui::kFadeMs, [self] { platform::PostWindowMessage(self, ui::kMsgClose); })) {
    return;
  }
  PostMessage(ui::kMsgClose);
}

bool CBalloonHelpW::OverCloseButton(int x, int y) const {
  if (!(m_unOptions & unSHOW_CLOSE_BUTTON)) return false;
  Rect client = balloon::ClientRect(m_layout.size, m_layout.quadrant);
  // Right and bottom edges are exclusive: with the client's right at 200 and its top at 8, the
  // button covers x 186 to 199 and y 8 to 21.
  return x >= client.right - balloon::kCloseButtonSize && x < client.right && y >= client.top &&
         y < client.top + balloon::kCloseButtonSize;
}

intptr_t CBalloonHelpW::OnMouseMove(int x, int y) {
  if (!(m_unOptions & unSHOW_CLOSE_BUTTON)) return 0;
  CloseState state = CloseState::Flat;
  if (OverCloseButton(x, y)) {
    state = m_bClosePressed ? CloseState::Pushed : CloseState::Hot;
    // Rearmed as long as the cursor is over the button, since the widget may get no move event
    // once the cursor has left it.
    SetTimer(ID_TIMER_HOTTRACK, kHotTrackMs);
  }
  if (state != m_closeState) {
    m_closeState = state;
    if (QWidget* widget = GetWidget()) widget->update();
  }
  return 0;
}

void CBalloonHelpW::TrackCloseButton() {
  QWidget* widget = GetWidget();
  if (!widget) return;
  int x = 0, y = 0;
  ui::GetCursorPos(x, y);
  QPoint at = widget->mapFromGlobal(QPoint(x, y));
  // Feeds the real cursor position through the normal move handling: still over the button, the
  // timer is set again; outside, the button turns flat and the polling ends.
  OnMouseMove(at.x(), at.y());
}

intptr_t CBalloonHelpW::OnLButtonDown(int x, int y) {
  if (OverCloseButton(x, y)) {
    m_bClosePressed = true;
    m_closeState = CloseState::Pushed;
    // The capture brings the release here even if the cursor has left the balloon by then.
    ui::SetCapture(GetHandle());
    if (QWidget* widget = GetWidget()) widget->update();
  }
  return 0;
}

intptr_t CBalloonHelpW::OnLButtonUp(int x, int y) {
  // A press that began on the button closes the balloon only if it is also released there; let go
  // elsewhere, it is cancelled. Either way the link is not opened.
  if (m_bClosePressed) {
    ui::ReleaseCapture();
    m_bClosePressed = false;
    m_closeState = CloseState::Flat;
    if (QWidget* widget = GetWidget()) widget->update();
    if (OverCloseButton(x, y)) Hide();
    return 0;
  }
  if (!m_strURL.empty()) {
    Hide();
    // Create read the link in the local 8-bit encoding; it is handed on as UTF-8.
    std::string link = QString::fromStdU16String(m_strURL).toStdString();
    ui::ShellExecute(GetHandle(), nullptr, link.c_str(), nullptr, nullptr, 1);
  }
  return 0;
}

intptr_t CBalloonHelpW::OnTimer(uint32_t id) {
  // Makes each timer fire once. It must come before the dispatch, because TrackCloseButton may set
  // the hot-track timer again and a later kill would stop it.
  KillTimer(id);
  if (id == ID_TIMER_CLOSE) Hide();
  else if (id == ID_TIMER_HOTTRACK) TrackCloseButton();
  return 0;
}

intptr_t CBalloonHelpW::OnActivateApp(bool active) {
  if (!active && (m_unOptions & unCLOSE_ON_DEACTIVATE)) Hide();
  return 0;
}

intptr_t CBalloonHelpW::OnClose() {
  // The window goes before the final step, which may queue the deletion of this object.
  Destroy();
  OnFinalMessage();
  return 0;
}

intptr_t CBalloonHelpW::OnDestroy() {
  // A balloon closed while its button is held down must give back the capture, as no release will
  // reach it any more.
  if (m_bClosePressed) ui::ReleaseCapture();
  m_bClosePressed = false;
  ReleaseHooks();
  return 0;
}

void CBalloonHelpW::OnOwnerGone() {
  // If OnFinalMessage has already queued the deletion, m_bFinal is set and the object is left to
  // that call. Nothing may touch a member after the delete.
  Destroy();
  // At once, not once the loop runs: the module may be unloaded before it does.
  if ((m_unOptions & unDELETE_THIS_ON_CLOSE) && !std::exchange(m_bFinal, true)) delete this;
}

void CBalloonHelpW::OnFinalMessage() {
  // Balloons without the option stay with whoever made them. For the others m_bFinal lets one path
  // alone delete the object.
  if (!(m_unOptions & unDELETE_THIS_ON_CLOSE) || std::exchange(m_bFinal, true)) return;
  // The object goes once the message that closed it is done with.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { delete this; }, Qt::QueuedConnection);
}
