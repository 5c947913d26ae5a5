/*
 * Shows a call as a speech-bubble pop-up with a row of action buttons and turns clicks into
 * request texts for a client. Mouse events, button commands, timer ticks and hook reports become
 * messages, which the map filled in the constructor sends to the handlers. PositionWindow is the
 * centre of the layout: it measures with the drawing code, stores the placement that painting, hit
 * testing and the buttons read, and then rebuilds the button row. Balloons of one class share a
 * list, a call count and counted hooks through ClassData. The close triggers post a close message,
 * so HideBalloon runs after the event that asked for it has returned.
 */
#include "client/popups/CallBalloonWindow.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "client/popups/BalloonIds.h"
#include "client/popups/ButtonSSL.h"
#include "client/popups/URLLinkButton.h"
#include "client/support/ZvLoggerUtil.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/ui/colors.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/keys.h"
#include "platform/ui/popup.h"

namespace ui = platform::ui;
using balloon::Point;
using balloon::Rect;
using balloon::Size;
using call_balloon::Button;

namespace {

QRect ToQRect(const Rect& rect) { return QRect(rect.left, rect.top, rect.Width(), rect.Height()); }
QColor Colour(uint32_t bgr) { return ui::ToQColor(bgr); }

// Each coordinate keeps its low 16 bits, x below y, so values from -32768 to 32767 survive.
// PackPoint(-5, 20) gives 0x0014FFFB, and the readers below turn 0xFFFB back into -5.
LPARAM PackPoint(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}
// The cast to a signed 16-bit type restores the sign, which matters while the mouse is captured
// and the cursor is left of or above the window.
int PointX(LPARAM lparam) { return static_cast<int16_t>(lparam & 0xFFFF); }
int PointY(LPARAM lparam) { return static_cast<int16_t>((lparam >> 16) & 0xFFFF); }

// The window's shape: the tail united with the rounded body (24 by 24 corner ellipses).
QRegion ShapeOf(const call_balloon::Placement& placement) {
  // The curve is flattened to whole pixels because a region has no fractions. Paint builds its
  // outline from the same body, tail and radius, so a change here has to be made there too, or the
  // drawn edge leaves the mask.
  QPainterPath body;
  constexpr double kRadius = balloon::kCornerEllipse / 2.0;
  body.addRoundedRect(QRectF(ToQRect(placement.outlineBody)), kRadius, kRadius);
  QRegion region(body.toFillPolygon().toPolygon());
  QPolygon tail;
  for (const Point& point : placement.tail) tail << QPoint(point.x, point.y);
  return region.united(QRegion(tail));
}

Size CaptionButton() { return {ui::GetSystemMetrics(ui::SM_CXSIZE), ui::GetSystemMetrics(ui::SM_CYSIZE)}; }

// Client and non-client forms of a button message share one option. Zero means the message is no
// button event, and OnHookMouse then goes on to its movement handling.
uint32_t CloseOptionOf(uint32_t message) {
  switch (message) {
    case ui::kMsgLButtonDown: case ui::kMsgNcLButtonDown: return CallBalloonWindow::unCLOSE_ON_LBUTTON_DOWN;
    case ui::kMsgLButtonUp: case ui::kMsgNcLButtonUp: return CallBalloonWindow::unCLOSE_ON_LBUTTON_UP;
    case ui::kMsgRButtonDown: case ui::kMsgNcRButtonDown: return CallBalloonWindow::unCLOSE_ON_RBUTTON_DOWN;
    case ui::kMsgRButtonUp: case ui::kMsgNcRButtonUp: return CallBalloonWindow::unCLOSE_ON_RBUTTON_UP;
    case ui::kMsgMButtonDown: case ui::kMsgNcMButtonDown: return CallBalloonWindow::unCLOSE_ON_MBUTTON_DOWN;
    case ui::kMsgMButtonUp: case ui::kMsgNcMButtonUp: return CallBalloonWindow::unCLOSE_ON_MBUTTON_UP;
    default: return 0;
  }
}

// The slot is handed out by reference so that SetResources can replace the pointer that Resources
// reads and fills.
xku::ResourcePack*& ResourceSlot() {
  static xku::ResourcePack* pack = nullptr;
  return pack;
}

}  // namespace

// ---- the hooks a class's balloons share -------------------------------------------------------------------
struct CallBalloonHooks {
  // Balloons are asked newest first, since the constructor puts each at the front of the list, and
  // the first to return nonzero ends the round. A negative code is passed over, as the hook
  // protocol demands.
  static void Mouse(CallBalloonWindow::ClassData& data, int code, uint32_t message, int x, int y) {
    if (code < 0) return;
    std::vector<CallBalloonWindow*> balloons = data.balloons;  // a balloon may close while it answers
    for (CallBalloonWindow* balloon : balloons) {
      if (balloon->OnHookMouse(message, x, y)) break;
    }
  }
  // OnHookKey returns 0, so the loop does not stop early and one key press reaches each balloon in
  // the list.
  static void Keyboard(CallBalloonWindow::ClassData& data, int code, uint32_t flags) {
    if (code < 0) return;
    std::vector<CallBalloonWindow*> balloons = data.balloons;
    for (CallBalloonWindow* balloon : balloons) {
      if (balloon->OnHookKey(flags)) break;
    }
  }
};

// An anchor window's moves place the balloon again.
class AnchorMoveFilter : public QObject {
 public:
  // The pointer is plain because the balloon owns its filter through m_moveFilter and resets it
  // before it goes.
  explicit AnchorMoveFilter(CallBalloonWindow* balloon) : balloon_(balloon) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Move) balloon_->PositionWindow();
    // Returning false lets the anchor window handle its own move as usual.
    return false;
  }

 private:
  CallBalloonWindow* balloon_;
};

// Translates Qt events into the balloon's messages and holds no state of its own, so the handlers
// need not know about the widget.
class CallBalloonWidget final : public QWidget {
 public:
  explicit CallBalloonWidget(CallBalloonWindow* owner) : owner_(owner) {
    setObjectName("CallBalloon");
    // Without tracking, Qt reports moves only while a button is held, and the close button would
    // not light up under a passing cursor.
    setMouseTracking(true);
    // Qt skips erasing the background for this attribute, which obliges Paint to fill the entire
    // window rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    owner_->Paint(painter);
  }
  void mouseMoveEvent(QMouseEvent* event) override { Send(ui::kMsgMouseMove, *event); }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) Send(ui::kMsgLButtonDown, *event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) Send(ui::kMsgLButtonUp, *event);
  }

 private:
  // The position sent is relative to the widget, unlike the hook's, which is compared with screen
  // positions from GetCursorPos.
  void Send(uint32_t message, const QMouseEvent& event) {
    QPoint at = event.position().toPoint();
    owner_->SendMessage(message, 0, PackPoint(at.x(), at.y()));
  }
  CallBalloonWindow* owner_;
};

// ---- life -------------------------------------------------------------------------------------------------
CallBalloonWindow::CallBalloonWindow(ClassData& data)
    : m_class(data),
      m_background(ui::GetSysColor(ui::COLOR_INFOBK)),
      m_foreground(ui::GetSysColor(ui::COLOR_INFOTEXT)) {
  m_map.On(ui::kMsgClose, [this](WPARAM, LPARAM) { HideBalloon(true); return intptr_t{0}; })
      .On(ui::kMsgDestroy, [this](WPARAM, LPARAM) {
        DeleteButtons();
        RemoveHooks();
        return intptr_t{0};
      })
      .On(ui::kMsgTimer, [this](WPARAM id, LPARAM) {
        if (id == MY_BALLOON_CLOSE_TIMER) {
          // Stopping the timer first makes it fire once; otherwise it could tick again before the
          // posted close is handled.
          KillTimer(MY_BALLOON_CLOSE_TIMER);
          PostMessage(ui::kMsgClose);  // the close runs outside the timer's own call
        }
        return intptr_t{0};
      })
      .On(ui::kMsgMouseMove, [this](WPARAM, LPARAM at) { return OnMouseMove(PointX(at), PointY(at)); })
      .On(ui::kMsgLButtonDown, [this](WPARAM, LPARAM at) { return OnLButtonDown(PointX(at), PointY(at)); })
      .On(ui::kMsgLButtonUp, [this](WPARAM, LPARAM at) { return OnLButtonUp(PointX(at), PointY(at)); })
      .On(CURLLinkButton::LinkClickedMessage(),
          [this](WPARAM id, LPARAM) { return OnLinkCliked(static_cast<uint32_t>(id)); })
      .OnCommand(IDC_BALLOON_ANSWER, [this](uint32_t) { CallAnswer(); })
      .OnCommand(IDC_BALLOON_BUSY, [this](uint32_t) { CallBusy(); })
      .OnCommand(IDC_BALLOON_HANGUP, [this](uint32_t) { CallHangup(); })
      .OnCommand(IDC_BALLOON_HOLD, [this](uint32_t) { CallHold(); })
      .OnCommand(IDC_BALLOON_RESUME, [this](uint32_t) { CallUnHold(); })
      .OnCommand(IDC_BALLOON_TRANSFER, [this](uint32_t) { CallTransfer(); })
      .OnCommand(IDC_BALLOON_FORWARD, [this](uint32_t) { CallForward(); })
      .OnCommand(IDC_BALLOON_CONFERENCE, [this](uint32_t) { CallConference(); })
      // The menu button opens the call menu.
      .OnCommand(IDC_BALLOON_MENU, [this](uint32_t) { CallBttnMenu(); })
      .OnCommandRange(ID_BALLOON_CALL_WORK, ID_BALLOON_TASK, [this](uint32_t id) { OnMenuCommand(id); });
  // Without an application object the tolerance keeps its initial value. A drag distance of zero
  // or less is replaced by 3, so a slight tremble does not close the balloon.
  if (QApplication::instance()) {
    int hover = QApplication::startDragDistance();
    m_tolerance = hover > 0 ? hover : 3;
  }
  // Erasing before inserting keeps one entry per balloon, and the front position lets the newest
  // one answer the hooks first.
  std::erase(m_class.balloons, this);
  m_class.balloons.insert(m_class.balloons.begin(), this);
}

// The cleanup may already have run through the destroy message. Repeating it does no harm, because
// deleted buttons are null and released hooks have their flags cleared.
CallBalloonWindow::~CallBalloonWindow() {
  Destroy();
  DeleteButtons();
  RemoveHooks();
  // The count falls only if CreateWindow had entered this balloon, so one that was never created
  // does not take away another's place.
  if (m_class.counted.erase(this)) --m_class.callCount;
  std::erase(m_class.balloons, this);
}

// The program's own pack is opened at the first call that finds no pack set, and at most once. If
// that fails the result is null. Setting null through SetResources leads back to the program's
// pack.
xku::ResourcePack* CallBalloonWindow::Resources() {
  xku::ResourcePack*& slot = ResourceSlot();
  if (!slot) {
    static std::unique_ptr<xku::ResourcePack> program = xku::ResourcePack::Open(platform::MainModulePath().string());
    slot = program.get();
  }
  return slot;
}

void CallBalloonWindow::SetResources(xku::ResourcePack* pack) { ResourceSlot() = pack; }

size_t CallBalloonWindow::LiveBalloons() const { return m_class.balloons.size(); }
int CallBalloonWindow::MouseHookReferences() const { return m_class.mouseUses; }
int CallBalloonWindow::KeyboardHookReferences() const { return m_class.keyboardUses; }

// The call data is stored and the call counted before any check, so even a false result leaves the
// balloon counted until its destructor. False means no application, no owner, a window that
// already exists, or a failed attach. The client is not owned and has to outlive the balloon.
bool CallBalloonWindow::CreateWindow(call_balloon::CallRequestSink* client, const QString& title, Point anchor,
                                     uint32_t options, QWidget* owner, uint32_t timeoutMs, int lineId,
                                     int callState) {
  m_client = client;
  // The insertion succeeds once per balloon, so a repeated call does not raise the count again.
  if (m_class.counted.insert(this).second) ++m_class.callCount;
  m_callState = callState;
  m_lineId = lineId;
  SetAnchorPoint(anchor);
  m_options = options;
  m_timeout = timeoutMs;
  m_title = title;
  if (!QApplication::instance() || !owner) return false;
  if (!m_contentFont) m_contentFont = std::make_unique<QFont>(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  if (!m_titleFont) {
    m_titleFont = std::make_unique<QFont>(*m_contentFont);
    m_titleFont->setPixelSize(16);
    m_titleFont->setWeight(QFont::Bold);
  }
  // No system fade here: the balloon shows and hides at once.
  m_options |= unDISABLE_FADE;
  if (GetHandle()) return false;
  auto* widget = new CallBalloonWidget(this);
  widget->setWindowTitle(title);
  ui::MakeToolPopup(widget, owner, (m_options & unSHOW_TOPMOST) != 0);
  if (!Attach(widget)) return false;
  // The anchor is turned into screen coordinates while its window is still known. In the reverse
  // order GetAnchorPoint would return the window-relative point unchanged.
  m_anchor = GetAnchorPoint();
  m_anchorWindow = HWND{};
  PositionWindow();
  if (m_options & unCLOSE_ON_ANYTHING) {
    // This position is the reference for closing on movement, so it has to be taken before the
    // hook can report the first move.
    ui::GetCursorPos(m_lastCursor.x, m_lastCursor.y);
    SetMouseHook();
  }
  if (m_options & unCLOSE_ON_KEYPRESS) SetKeyboardHook();
  ShowBalloon();
  return true;
}

// A balloon may ask for its own deletion from inside one of its handlers. Deleting at once would
// pull the object away beneath WindowProc, so the wish is only noted until the outermost call
// ends.
void CallBalloonWindow::DeleteWhenIdle() {
  if (m_handling > 0) {
    m_deleteWhenIdle = true;
    return;
  }
  delete this;
}

intptr_t CallBalloonWindow::WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) {
  // Handlers can send further messages, so the calls nest. The counter tells the outermost return
  // from the inner ones.
  ++m_handling;
  intptr_t result = MessageWindow::WindowProc(message, wparam, lparam);
  if (--m_handling == 0 && m_deleteWhenIdle) {
    // Whoever called in may still be on the stack: the object goes once the loop is back.
    m_deleteWhenIdle = false;
    // Holding the counter at 1 stops a second deletion: a message arriving before the timer moves
    // it from 1 to 2 and back, never to 0, and DeleteWhenIdle only sets its flag.
    m_handling = 1;
    QTimer::singleShot(0, QApplication::instance(), [this] { delete this; });
  }
  return result;
}

// ---- showing and closing ----------------------------------------------------------------------------------
void CallBalloonWindow::ShowBalloon() {
  QWidget* widget = GetWidget();
  if (!widget) return;
  widget->show();  // a tool pop-up never takes the activation
  // With a delayed close the countdown does not begin here but at the first HideBalloon.
  if (!(m_options & unDELAY_CLOSE)) SetTimeout(m_timeout);
}

// The value is kept even without a window, and ShowBalloon applies it later. Zero stops a running
// countdown, so the balloon then stays until something else closes it.
void CallBalloonWindow::SetTimeout(uint32_t timeoutMs) {
  m_timeout = timeoutMs;
  if (!GetHandle()) return;
  if (timeoutMs > 0) SetTimer(MY_BALLOON_CLOSE_TIMER, static_cast<int>(timeoutMs));
  else KillTimer(MY_BALLOON_CLOSE_TIMER);
}

void CallBalloonWindow::HideBalloon(bool byCallId) {
  m_removeByCallId = byCallId;
  if (m_options & unDELAY_CLOSE) {
    // The first request only starts the close timer: with no time-out the balloon stays.
    m_options &= ~kDelayedCloseClears;
    SetTimeout(m_timeout);
    return;
  }
  // Several close messages can be queued, for example from a click and the timer. The first one
  // destroys the window and the later ones end here.
  if (m_destroyed || !GetHandle()) return;
  if (QWidget* widget = GetWidget()) widget->hide();
  // A pressed close button holds the mouse capture, which must not stay with a window that is
  // going away.
  if (ui::GetCapture() == GetHandle()) ui::ReleaseCapture();
  // The flag is set before Destroy, so that a nested close returns early and other balloons no
  // longer count this one when they place themselves.
  m_destroyed = true;
  Destroy();
  PostNcDestroy();
}

// ---- hooks ------------------------------------------------------------------------------------------------
void CallBalloonWindow::SetMouseHook() {
  // The flag limits each balloon to one use of the class's hook, matching the single release in
  // RemoveHooks.
  if (m_mouseHooked) return;
  m_mouseHooked = true;
  if (m_class.mouseUses++ == 0) {
    // The hook captures the class data and not this balloon, because it stays installed while
    // others use it, perhaps longer than the balloon that set it.
    ClassData* data = &m_class;
    m_class.mouseHook = ui::SetThreadMouseHook(
        [data](int code, uint32_t message, int x, int y) { CallBalloonHooks::Mouse(*data, code, message, x, y); });
  }
}

void CallBalloonWindow::SetKeyboardHook() {
  // Works like the mouse hook: the first user installs it, later ones only raise the count.
  if (m_keyboardHooked) return;
  m_keyboardHooked = true;
  if (m_class.keyboardUses++ == 0) {
    ClassData* data = &m_class;
    m_class.keyboardHook = ui::SetThreadKeyboardHook(
        [data](int code, uint32_t, uint32_t flags) { CallBalloonHooks::Keyboard(*data, code, flags); });
  }
}

// Switching off looks up the widget through m_anchorWindow, so it has to happen while that still
// names the old window. If the widget is already gone, only the filter is dropped. Switching on
// twice keeps the filter in place.
void CallBalloonWindow::SetMoveHook(bool on) {
  if (!on) {
    if (m_moveHooked) {
      if (QWidget* anchor = ui::WidgetOf(m_anchorWindow)) anchor->removeEventFilter(m_moveFilter.get());
      m_moveFilter.reset();
    }
    m_moveHooked = false;
    return;
  }
  QWidget* anchor = ui::WidgetOf(m_anchorWindow);
  if (m_moveHooked || !anchor) return;
  m_moveFilter = std::make_unique<AnchorMoveFilter>(this);
  anchor->installEventFilter(m_moveFilter.get());
  m_moveHooked = true;
}

void CallBalloonWindow::RemoveHooks() {
  // The exchange clears the flag and gives its old value, so the count drops only for a balloon
  // that held a use. With two users the first release leaves 1 and the hook stays; the second
  // reaches 0 and removes it.
  if (std::exchange(m_mouseHooked, false) && --m_class.mouseUses < 1) {
    ui::UnhookThreadMouseHook(m_class.mouseHook);
    m_class.mouseHook = 0;
    m_class.mouseUses = 0;
  }
  if (std::exchange(m_keyboardHooked, false) && --m_class.keyboardUses < 1) {
    ui::UnhookThreadKeyboardHook(m_class.keyboardHook);
    m_class.keyboardHook = 0;
    m_class.keyboardUses = 0;
  }
  SetMoveHook(false);
}

// A result of 1 means this balloon has taken the event and the others are not asked; 0 passes it
// on. Coordinates are screen positions.
int CallBalloonWindow::OnHookMouse(uint32_t message, int x, int y) {
  QWidget* widget = GetWidget();
  if (!widget || !m_mouseHooked) return 0;
  uint32_t option = CloseOptionOf(message);
  if (option) {
    // A button this balloon does not close on is left to the next one in the list.
    if (!(m_options & option)) return 0;
    PostMessage(ui::kMsgClose);
    return 1;
  }
  if (message != ui::kMsgMouseMove && message != ui::kMsgNcMouseMove) return 0;
  if (m_options & unCLOSE_ON_MOUSE_MOVE) {
    // Each axis is compared on its own with the position stored at creation, which is not updated
    // here, so slow drift adds up. With a tolerance of 10 and a start at x = 100, 110 keeps the
    // balloon open and 111 closes it.
    if (std::abs(x - m_lastCursor.x) > m_tolerance || std::abs(y - m_lastCursor.y) > m_tolerance) {
      PostMessage(ui::kMsgClose);
      return 1;
    }
  } else if (m_dragging) {
    // The window moves by the distance since the last report, and the origin then follows the
    // cursor. Keeping the old origin would add the same distance again with each move.
    widget->move(widget->pos() + QPoint(x - m_dragFrom.x, y - m_dragFrom.y));
    m_dragFrom = {x, y};
  }
  return 0;
}

int CallBalloonWindow::OnHookKey(uint32_t flags) {
  // The transition flag marks a key being released, so only the press closes the balloon.
  if (GetHandle() && !(flags & ui::kKeyFlagTransition)) PostMessage(ui::kMsgClose);
  return 0;
}

// ---- the close button and dragging ------------------------------------------------------------------------
Rect CallBalloonWindow::ClientArea() const {
  // The margins are taken from the window as it stands, the extra width included.
  return call_balloon::ClientRect({m_placement.windowRect.Width(), m_placement.windowRect.Height()},
                                  m_placement.quadrant);
}

// Derived from the current placement each time, so drawing and hit testing agree after the window
// is resized or changes quadrant.
Rect CallBalloonWindow::CloseButtonRect() const {
  return call_balloon::CloseButtonRect(ClientArea(),
                                       CaptionButton());
}

// The right and bottom edges lie outside, so a rectangle from 10 to 28 contains 10 to 27 and
// neighbouring areas do not share a pixel.
static bool Inside(const Rect& rect, int x, int y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

intptr_t CallBalloonWindow::OnLButtonDown(int x, int y) {
  if ((m_options & unSHOW_CLOSE_BUTTON) && Inside(CloseButtonRect(), x, y)) {
    m_closeState |= kPushed;
    // The capture brings the release here even when the cursor has left the window; without it the
    // button could stay pushed.
    ui::SetCapture(GetHandle());
    return OnMouseMove(x, y);
  }
  // A press while a drag is still on, which happens when its release did not arrive, ends the drag
  // instead of starting another.
  if (!m_dragging) {
    m_dragging = true;
    ui::GetCursorPos(m_dragFrom.x, m_dragFrom.y);
  } else {
    m_dragging = false;
  }
  return 0;
}

intptr_t CallBalloonWindow::OnMouseMove(int x, int y) {
  if (!(m_options & unSHOW_CLOSE_BUTTON)) return 0;
  // Leaving the button drops the hot bit but keeps the pushed one, so press, leave and return
  // gives hot and pushed again. Repainting only on a change avoids redrawing at each move.
  uint32_t state = Inside(CloseButtonRect(), x, y) ? (kHot | (m_closeState & kPushed)) : (m_closeState & kPushed);
  if (state != m_closeState) {
    m_closeState = state;
    if (QWidget* widget = GetWidget()) widget->update();
  }
  return 0;
}

intptr_t CallBalloonWindow::OnLButtonUp(int x, int y) {
  m_dragging = false;
  // Only a press that began on the close button counts, and it has to be released there too;
  // letting go elsewhere cancels it.
  if ((m_options & unSHOW_CLOSE_BUTTON) && (m_closeState & kPushed)) {
    ui::ReleaseCapture();
    m_closeState &= ~kPushed;
    // The close runs after the widget's own event is done with.
    if (Inside(CloseButtonRect(), x, y)) PostMessage(ui::kMsgClose);
  }
  return 0;
}

// ---- anchor and icon --------------------------------------------------------------------------------------
void CallBalloonWindow::SetAnchorPoint(Point anchor, HWND window) {
  // The old window's filter is removed before m_anchorWindow changes, as its removal depends on
  // that field. The same window with a new point keeps its filter.
  if (m_anchorWindow != window) SetMoveHook(false);
  m_anchor = anchor;
  m_anchorWindow = window;
  SetMoveHook(ui::WidgetOf(window) != nullptr);
  if (GetHandle()) PositionWindow();
}

// With an anchor window the stored point is relative to it and follows its moves; without one it
// already is a screen position.
Point CallBalloonWindow::GetAnchorPoint() const {
  if (QWidget* widget = ui::WidgetOf(m_anchorWindow)) {
    QPoint at = widget->mapToGlobal(QPoint(m_anchor.x, m_anchor.y));
    return {at.x(), at.y()};
  }
  return m_anchor;
}

// The work area is cached until PositionWindow empties it, so measuring and placing in one pass
// use the same bounds.
Rect CallBalloonWindow::GetAnchorScreenBounds() {
  if (m_screenBounds.Empty()) {
    Point anchor = GetAnchorPoint();
    ui::ControlRect area = ui::WorkAreaNear(anchor.x, anchor.y);
    m_screenBounds = {area.left, area.top, area.right, area.bottom};
  }
  return m_screenBounds;
}

void CallBalloonWindow::SetIcon(const ui::Image* icon) {
  // The balloon keeps an image object of its own, since SetOwnIcon and SetIconScaled pass ones
  // that are destroyed when they return. The icon's size enters the header, hence the new placing.
  m_icon = icon ? ui::FromQImage(icon->image()) : nullptr;
  if (GetHandle()) PositionWindow();
}

void CallBalloonWindow::SetOwnIcon() {
  xku::ResourcePack* pack = Resources();
  std::unique_ptr<ui::Image> icon = pack ? pack->LoadImage("icon", IDI_BALLOON) : nullptr;
  // A missing picture leaves the present icon in place, whereas SetIcon with null removes it.
  if (icon) SetIcon(icon.get());
}

void CallBalloonWindow::SetIconScaled(const ui::Image* icon, int width, int height) {
  if (!icon) return SetIcon(nullptr);
  // Drawn on the background and stretched, so that its edges blend with the balloon.
  QImage canvas(icon->width(), icon->height(), QImage::Format_RGB32);
  canvas.fill(Colour(m_background));
  QPainter painter(&canvas);
  painter.drawImage(0, 0, icon->image());
  // The painter has to finish with the canvas before its pixels are read for scaling.
  painter.end();
  std::unique_ptr<ui::Image> scaled =
      ui::FromQImage(canvas.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  SetIcon(scaled.get());
}

// ---- measuring and placing --------------------------------------------------------------------------------
QString CallBalloonWindow::HeaderText(int line) const {
  switch (line) {
    case 1: return m_title;
    case 2: return m_line2;
    case 3: return m_line3;
    default: return m_firstLine;
  }
}

// Without a painter this only measures, and the client rectangle is ignored. Sharing the code
// keeps the measured header equal to the one Paint uses to place the content. Absent parts count
// as zero by zero.
Size CallBalloonWindow::DrawHeader(QPainter* painter, const Rect& client) {
  Size icon = m_icon ? Size{m_icon->width(), m_icon->height()} : Size{};
  Size close = (m_options & unSHOW_CLOSE_BUTTON) ? CaptionButton() : Size{};
  Size title;
  if (!m_title.isEmpty() && m_titleFont) {
    QSize measured = QFontMetrics(*m_titleFont).size(Qt::TextSingleLine | Qt::TextExpandTabs, m_title);
    title = {measured.width(), measured.height()};
  }
  Size header = balloon::HeaderSize(icon, close, title);
  if (!painter) return header;
  QRect rect = ToQRect(client);
  if (m_icon) {
    painter->fillRect(QRect(rect.left(), rect.top(), icon.cx, icon.cy), Colour(m_background));
    painter->drawImage(rect.left(), rect.top(), m_icon->image());
    rect.setLeft(rect.left() + icon.cx);
  }
  if (m_options & unSHOW_CLOSE_BUTTON) {
    QRect glyph = ToQRect(CloseButtonRect());
    painter->fillRect(glyph, Colour(ui::GetSysColor(ui::COLOR_INFOBK)));
    if (m_closeState != kFlat) {
      painter->setPen(Colour(m_foreground));
      // A one-pixel pen draws one pixel beyond the rectangle's width and height, so 17 by 17 is
      // passed to frame an 18 by 18 button exactly.
      painter->drawRect(glyph.adjusted(0, 0, -1, -1));
    }
    QRect cross = glyph.adjusted(3, 3, -3, -3);
    painter->setPen(QPen(Colour(m_foreground), 1.5));
    painter->drawLine(cross.topLeft(), cross.bottomRight());
    painter->drawLine(cross.topRight(), cross.bottomLeft());
    // The text rectangle ends before the close button, as it already begins after the icon.
    rect.setRight(rect.right() - close.cx);
  }
  if (!m_title.isEmpty() && m_titleFont) {
    painter->setPen(Colour(m_foreground));
    painter->setFont(*m_titleFont);
    painter->drawText(rect, Qt::TextSingleLine, QStringLiteral("  ") + m_title);
    if (m_contentFont) painter->setFont(*m_contentFont);
    painter->drawText(rect.translated(0, 20), Qt::TextSingleLine, QStringLiteral("   ") + m_line2);
    painter->drawText(rect.translated(0, 37), Qt::TextSingleLine, QStringLiteral("   ") + m_line3);
  }
  return header;
}

Size CallBalloonWindow::DrawContent(QPainter* painter, const Rect& client, int top) {
  const int bounds = GetAnchorScreenBounds().Width();
  // The halving is unsigned, as the width it stands for.
  int right = static_cast<int>(static_cast<unsigned>(bounds - m_content.size()) / 2u);
  // For a work area 1920 wide and a content of 40 characters the width is (1920 - 40) / 2 = 940.
  // The height of 65536 is merely ample room for measuring.
  QRect rect(client.left, client.top + top, std::max(0, right), 1 << 16);
  constexpr int kFlags = Qt::TextWordWrap | Qt::TextExpandTabs;
  // The height comes from a lone line break in the title font, so it does not depend on what the
  // text lines say.
  QRect measured = QFontMetrics(m_titleFont ? *m_titleFont : QFont()).boundingRect(rect, kFlags, QStringLiteral("\n"));
  Size size{measured.width(), measured.height()};
  rect.setHeight(size.cy);
  // Moving the top leaves the bottom where it is, so the text starts 9 pixels higher while the
  // returned size is unaffected.
  rect.setTop(rect.top() - 9);
  if (painter) {
    painter->setPen(Colour(m_foreground));
    if (m_titleFont) painter->setFont(*m_titleFont);
    // m_content decides only whether text appears; the words drawn are m_firstLine and m_line3.
    if (!m_content.isEmpty()) {
      painter->drawText(rect, kFlags | Qt::AlignHCenter, m_firstLine + "\n" + m_line3 + "\n");
    }
    // QRect's bottom is the last row inside, hence the 1. With a bottom of 72 the separator lies
    // at 55 and the divider between the button columns runs from 58 to 72.
    const int bottom = rect.bottom() + 1;
    painter->drawLine(client.left, bottom - 17, client.left + bounds, bottom - 17);
    const int centre = client.left + m_placement.buttonCentre;
    painter->drawLine(centre, bottom - 14, centre, bottom);
  }
  return size;
}

// Runs again whenever the anchor, the icon or the anchor window's position changes. The order
// matters: sizes come first, then the placement, then the geometry, mask and buttons that are
// derived from it.
void CallBalloonWindow::PositionWindow() {
  QWidget* widget = GetWidget();
  if (!widget) return;
  // The anchor may now be on another screen, and DrawContent reads the bounds while measuring, so
  // the cached ones go first.
  m_screenBounds = {};
  Size header = DrawHeader(nullptr, {});
  Size content = DrawContent(nullptr, {}, 0);
  Size window = call_balloon::WindowSize(call_balloon::ClientSize(header, content));
  Rect bounds = GetAnchorScreenBounds();
  std::vector<Rect> shown;
  for (const CallBalloonWindow* other : m_class.balloons) {
    // This balloon, destroyed ones and hidden ones take up no room and are left out.
    QWidget* otherWidget = other != this && !other->m_destroyed ? other->GetWidget() : nullptr;
    if (!otherWidget || !otherWidget->isVisible()) continue;
    const QRect at = otherWidget->geometry();  // where it stands, also after a drag
    // The right and bottom edges are exclusive here: x = 100 and a width of 300 give 400, where
    // QRect::right() would give 399.
    shown.push_back({at.x(), at.y(), at.x() + at.width(), at.y() + at.height()});
  }
  m_placement = call_balloon::Place(GetAnchorPoint(), window, bounds, m_class.callCount, shown);
  widget->setGeometry(ToQRect(m_placement.windowRect));
  QRegion shape = ShapeOf(m_placement);
  // The mask is set only when the shape differs, or the first time.
  if (!m_hasRegion || widget->mask() != shape) {
    m_hasRegion = true;
    widget->setMask(shape);
  }
  widget->update();
  // Button rectangles depend on the placement, so the row is rebuilt. ApplyVisible has to come
  // last, because creation shows each button, including those the call state hides.
  DeleteButtons();
  CreateButtons();
  LocalizeButtons();
  std::string trace;
  m_visible = call_balloon::LayoutAtPlacement(m_callState, m_pending, &trace, ClassName());
  if (!trace.empty()) ZvLoggerUtil::Trace("%s", trace.c_str());
  ApplyVisible();
}

// ---- the button row ---------------------------------------------------------------------------------------
void CallBalloonWindow::DeleteButtons() {
  // The loop takes each pointer by reference so that it can be nulled; a second call then deletes
  // nothing.
  for (CURLLinkButton*& button : m_callButtons) {
    delete button;
    button = nullptr;
  }
  delete m_menuButton;
  m_menuButton = nullptr;
}

// The slots are expected to be empty, as the new pointers simply overwrite them. PositionWindow
// calls DeleteButtons first.
void CallBalloonWindow::CreateButtons() {
  if (!m_buttonFont) {
    m_buttonFont = std::make_unique<QFont>(QStringLiteral("Tahoma"));
    m_buttonFont->setPointSizeF(8.5);
  }
  Rect client = ClientArea();
  auto place = [&](Button button) {
    Rect rect = call_balloon::ButtonRect(button, m_placement.buttonCentre, m_placement.buttonBottom);
    return ToQRect(rect).translated(client.left, client.top);
  };
  for (size_t i = 0; i < m_callButtons.size(); ++i) {
    // The slot is the position in kButtons, while ButtonWidget indexes by the enumeration's value,
    // so the two orders have to match.
    Button button = call_balloon::kButtons[i];
    CURLLinkButton* made = MakeCallButton(button);
    // A button that cannot be created leaves its slot null, which ApplyVisible tolerates, and the
    // rest of the row is still made.
    if (!made->Create(call_balloon::CreationText(button), place(button), this, call_balloon::ButtonId(button))) {
      delete made;
      continue;
    }
    made->setFont(*m_buttonFont);
    made->show();
    m_callButtons[i] = made;
  }
  auto* menu = new CButtonSSL;
  menu->SetSSLDefaultColors(false);
  // The module has to be set before the bitmap below, which is loaded from it by id.
  menu->SetResourceModule(Resources());
  if (menu->Create(call_balloon::CreationText(Button::kMenu), 0, place(Button::kMenu), this, IDC_BALLOON_MENU)) {
    menu->SetSSLButtonBitmap(IDB_BALLOON_MENU_BUTTON, 0xFF00FF);
    menu->SetSSLImageAlign(4);
    menu->SetSSLTextAlign(4);
    menu->SetSSLButtonFont(*m_buttonFont);
    menu->show();
    m_menuButton = menu;
  } else {
    delete menu;
  }
}

// In the lower quadrants the menu opens upwards from the button's top edge, otherwise downwards
// from just below it: a button at 700 with height 20 has a bottom of 719, so the menu starts at
// 720. Without a menu button the balloon itself serves as the place.
void CallBalloonWindow::TrackAtMenuButton(const platform::ui::Menu& menu, uint32_t flags) {
  QWidget* at = m_menuButton ? m_menuButton : GetWidget();
  if (!at) return;
  const QRect place(at->mapToGlobal(QPoint(0, 0)), at->size());
  const bool lower = m_placement.quadrant == call_balloon::kLowerRight || m_placement.quadrant == call_balloon::kLowerLeft;
  platform::ui::TrackPopupMenu(menu, flags | (lower ? platform::ui::kTpmBottomAlign : 0), place.left(),
                               lower ? place.top() : place.bottom() + 1, this);
}

// May return null, for a button that failed or is not built yet. The menu button is handled first
// because it has its own member.
QWidget* CallBalloonWindow::ButtonWidget(Button button) const {
  if (button == Button::kMenu) return m_menuButton;
  return m_callButtons[static_cast<size_t>(button)];
}

void CallBalloonWindow::ApplyVisible() {
  for (Button button : call_balloon::kButtons) {
    if (QWidget* widget = ButtonWidget(button)) widget->setVisible(m_visible.Visible(button));
  }
}

// This and the four methods after it alter the present visibility rather than start afresh. The
// result lasts until the next PositionWindow, which works the row out again from the call state.
void CallBalloonWindow::ShowHangup() {
  m_visible = call_balloon::ApplyLayout(m_visible, call_balloon::LayoutOperation::kHangup, m_pending);
  ApplyVisible();
}
void CallBalloonWindow::ShowHangupHold() {
  m_visible = call_balloon::ApplyLayout(m_visible, call_balloon::LayoutOperation::kHangupHold, m_pending);
  ApplyVisible();
}
void CallBalloonWindow::ShowHangupUnhold() {
  m_visible = call_balloon::ApplyLayout(m_visible, call_balloon::LayoutOperation::kHangupUnhold, m_pending);
  ApplyVisible();
}
void CallBalloonWindow::ShowHangupTransfer() {
  m_visible = call_balloon::ApplyLayout(m_visible, call_balloon::LayoutOperation::kHangupTransfer, m_pending);
  ApplyVisible();
}
void CallBalloonWindow::ShowHangupConference() {
  m_visible = call_balloon::ApplyLayout(m_visible, call_balloon::LayoutOperation::kHangupConference, m_pending);
  ApplyVisible();
}

// ---- call actions -----------------------------------------------------------------------------------------
void CallBalloonWindow::SendCall(call_balloon::CallAction action, call_balloon::HangupType hangup) {
  // Without a client the action is dropped silently.
  if (!m_client) return;
  m_client->SendCallRequest(call_balloon::CallRequestText(action, {m_lineId, m_callId, m_phoneId}, hangup));
}

void CallBalloonWindow::CallAnswer() { SendCall(call_balloon::CallAction::kAnswer); }
void CallBalloonWindow::CallBusy() { SendCall(call_balloon::CallAction::kBusy); }
void CallBalloonWindow::CallHangup() { SendCall(call_balloon::CallAction::kHangup); }
void CallBalloonWindow::CallHold() { SendCall(call_balloon::CallAction::kHold); }
void CallBalloonWindow::CallUnHold() { SendCall(call_balloon::CallAction::kResume); }
void CallBalloonWindow::CallTransfer() { SendCall(call_balloon::CallAction::kTransfer); }
void CallBalloonWindow::CallForward() { SendCall(call_balloon::CallAction::kForward); }
void CallBalloonWindow::CallConference() { SendCall(call_balloon::CallAction::kConference); }

// Link clicks arrive with the control's id and lead to the same actions as the command entries in
// the constructor, so a new button needs an entry in both. Unknown ids are ignored.
intptr_t CallBalloonWindow::OnLinkCliked(uint32_t id) {
  switch (id) {
    case IDC_BALLOON_HANGUP: CallHangup(); break;
    case IDC_BALLOON_ANSWER: CallAnswer(); break;
    case IDC_BALLOON_HOLD: CallHold(); break;
    case IDC_BALLOON_BUSY: CallBusy(); break;
    case IDC_BALLOON_RESUME: CallUnHold(); break;
    case IDC_BALLOON_MENU: CallBttnMenu(); break;
    case IDC_BALLOON_TRANSFER: CallTransfer(); break;
    case IDC_BALLOON_CONFERENCE: CallConference(); break;
    case IDC_BALLOON_FORWARD: CallForward(); break;
    case ID_BALLOON_CALL_WORK: case ID_BALLOON_CALL_WORK2: case ID_BALLOON_CALL_CELL: case ID_BALLOON_CALL_HOME:
    case ID_BALLOON_TAKE_NOTES: case ID_BALLOON_SEND_EMAIL: case ID_BALLOON_OUTLOOK_DETAILS:
    case ID_BALLOON_LAST_EMAIL: case ID_BALLOON_WEB_SEARCH: case ID_BALLOON_REMINDER: case ID_BALLOON_MEETING:
    case ID_BALLOON_TASK:
      OnMenuCommand(id);
      break;
    default:
      break;
  }
  return 0;
}

// ---- menus ----------------------------------------------------------------------------------------------
bool CallBalloonWindow::ModifyBttnMenu(ui::Menu& menu, uint32_t id, const std::u16string& text) {
  // An empty text leaves the item's present wording alone; false tells the caller that nothing
  // changed.
  if (id == 0 || text.empty()) return false;
  ui::MenuItem* item = menu.FindCommand(id);
  if (!item) return false;
  item->text = text;
  return true;
}

void CallBalloonWindow::addIconItemCommand(ui::Menu& menu, uint32_t id, uint32_t bitmapId) {
  // Each picture is loaded once and kept for the program's life, as the menus point at it.
  static std::map<uint32_t, std::unique_ptr<ui::Image>> pictures;
  // The lookup creates an empty entry for a new id. If loading fails the entry stays null, the
  // item gets no picture, and the next call tries again.
  auto& picture = pictures[bitmapId];
  if (!picture && Resources()) picture = Resources()->LoadImage("bitmap", bitmapId);
  if (ui::MenuItem* item = menu.FindCommand(id)) item->bitmap = picture.get();
}

// ---- drawing ----------------------------------------------------------------------------------------------
void CallBalloonWindow::Paint(QPainter& painter) {
  QRect all(QPoint(0, 0), QSize(m_placement.windowRect.Width(), m_placement.windowRect.Height()));
  painter.fillRect(all, Colour(m_background));
  QPainterPath outline;
  constexpr double kRadius = balloon::kCornerEllipse / 2.0;
  // A one-pixel line is centred on its path, so the half-pixel inset keeps it within the body: an
  // edge at 10 is drawn along 10.5 and covers 10 to 11.
  outline.addRoundedRect(QRectF(ToQRect(m_placement.outlineBody)).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  QPolygonF tail;
  for (const Point& point : m_placement.tail) tail << QPointF(point.x, point.y);
  QPainterPath tailPath;
  tailPath.addPolygon(tail);
  tailPath.closeSubpath();
  // Uniting the shapes removes the edge they share, so no line crosses the base of the tail.
  outline = outline.united(tailPath);
  if (m_options & unSHOW_INNER_SHADOW) {
    QColor back = Colour(m_background), fore = Colour(m_foreground);
    // A third of each channel plus 170 gives a pale tint that cannot exceed 255: 225 becomes 245,
    // and 255 stays 255.
    painter.setPen(QPen(QColor(back.red() / 3 + 170, back.green() / 3 + 170, back.blue() / 3 + 170), 2));
    painter.drawPath(outline.translated(1, 1));
    // One third foreground and two thirds background: 0 over 225 gives 150. Both shadow strokes
    // come before the outline, which is drawn on top of them.
    painter.setPen(QPen(QColor(fore.red() / 3 + back.red() / 3 * 2, fore.green() / 3 + back.green() / 3 * 2,
                               fore.blue() / 3 + back.blue() / 3 * 2), 2));
    painter.drawPath(outline.translated(-1, -1));
  }
  painter.setPen(QPen(Colour(m_foreground), 1));
  painter.drawPath(outline);
  Rect client = ClientArea();
  // The header is drawn first because its height, plus a gap of 8 pixels, decides where the
  // content begins.
  Size header = DrawHeader(&painter, client);
  DrawContent(&painter, client, header.cy + 8);
}
