// The balloon: a tooltip-like pop-up with a stem that points at a control, telling the user why an action
// cannot be carried out. It closes on the mouse, the keyboard, the deactivation of the program, its close
// button or its timeout as its options say; thread hooks shared by every balloon of the module watch the
// mouse and the keyboard. Everything runs on the window thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "addincommon/BalloonGeometry.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/message_window.h"

class QFont;
class QPainter;

class CBalloonHelpW : public platform::ui::MessageWindow {
 public:
  // Options.
  static constexpr uint32_t unSHOW_CLOSE_BUTTON = 0x0001;
  static constexpr uint32_t unSHOW_INNER_SHADOW = 0x0002;
  static constexpr uint32_t unSHOW_TOPMOST = 0x0004;
  static constexpr uint32_t unCLOSE_ON_LBUTTON_DOWN = 0x0008;
  static constexpr uint32_t unCLOSE_ON_MBUTTON_DOWN = 0x0010;
  static constexpr uint32_t unCLOSE_ON_RBUTTON_DOWN = 0x0020;
  static constexpr uint32_t unCLOSE_ON_LBUTTON_UP = 0x0040;
  static constexpr uint32_t unCLOSE_ON_MBUTTON_UP = 0x0080;
  static constexpr uint32_t unCLOSE_ON_RBUTTON_UP = 0x0100;
  static constexpr uint32_t unCLOSE_ON_MOUSE_MOVE = 0x0200;
  static constexpr uint32_t unCLOSE_ON_KEYPRESS = 0x0400;
  static constexpr uint32_t unCLOSE_ON_DEACTIVATE = 0x0800;
  static constexpr uint32_t unDELETE_THIS_ON_CLOSE = 0x1000;
  static constexpr uint32_t unDISABLE_FADEIN = 0x2000;
  static constexpr uint32_t unDISABLE_FADEOUT = 0x4000;
  static constexpr uint32_t unDELAY_CLOSE = 0x8000;
  static constexpr uint32_t kMouseCloseOptions = 0x03F8;  // 0x0008 to 0x0200
  // Timers.
  static constexpr uint32_t ID_TIMER_CLOSE = 1;
  static constexpr uint32_t ID_TIMER_HOTTRACK = 2;
  static constexpr int kHotTrackMs = 100;

  CBalloonHelpW();
  ~CBalloonHelpW() override;

  // A balloon that deletes itself once closed, anchored at a screen point; false (and nothing shown) when its
  // window could not be made.
  static bool LaunchBalloon(HWND parent, const std::u16string& title, const std::u16string& content,
                            balloon::Point anchor, uint32_t iconId, uint32_t options, const std::string& link,
                            uint32_t timeoutMs);
  // The same anchored at the centre of a control's window rectangle; nothing when the control is no window.
  static bool LaunchBalloonAtControl(HWND parent, const std::u16string& title, const std::u16string& content,
                                     HWND control, uint32_t iconId, uint32_t options, const std::string& link,
                                     uint32_t timeoutMs);
  // The toolbar's launcher as the add-ins call it: the text is the content, the title the title.
  static bool LaunchBalloonAtWindow(HWND parent, const std::u16string& text, const std::u16string& title,
                                    HWND anchor, uint32_t iconId, uint32_t options);

  bool Create(HWND parent, const std::u16string& title, const std::u16string& content,
              const balloon::Point* anchor, uint32_t options, const std::string& link, uint32_t timeoutMs);
  // A system icon by id (0: none); a bitmap (null: none).
  void SetIcon(uint32_t systemIconId);
  void SetIconBitmap(const platform::ui::Image* bitmap);
  void SetTitle(const std::u16string& title);
  void SetContent(const std::u16string& content);
  // The screen rectangle that bounds the balloon; empty: the work area nearest the anchor.
  void SetBoundingRect(const balloon::Rect& rect) { m_screenRect = rect; }
  void SetAnchorPoint(balloon::Point anchor, HWND window = HWND{});
  void PositionWindow();
  void Show();
  void Hide();

  uint32_t Options() const { return m_unOptions; }
  const balloon::Layout& CurrentLayout() const { return m_layout; }
  balloon::Size HeaderSize() const;
  balloon::Size ContentSize() const;
  balloon::Rect BoundingRect() const;
  bool HasIcon() const { return m_icon != nullptr; }

  // The module's hook list, for tests: live balloons and the references on each hook.
  static size_t LiveBalloons();
  static int KeyboardHookReferences();
  static int MouseHookReferences();

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_map; }
  // After the window has gone: deletes the object when it was made to.
  virtual void OnFinalMessage();

 private:
  friend class BalloonWindowWidget;
  friend struct BalloonHooks;
  void Paint(QPainter& painter);
  void PaintNonClient(QPainter& painter);
  void PaintClient(QPainter& painter);
  balloon::Size DrawHeader(QPainter* painter, const balloon::Rect& client) const;
  balloon::Size DrawContent(QPainter* painter, const balloon::Rect& client, int headerHeight) const;
  balloon::Point Anchor() const;
  bool OverCloseButton(int x, int y) const;  // window coordinates
  void TrackCloseButton();
  void ReleaseHooks();
  // The window the balloon's window belongs to is being deleted.
  void OnOwnerGone();
  intptr_t OnClose();
  intptr_t OnDestroy();
  intptr_t OnTimer(uint32_t id);
  intptr_t OnMouseMove(int x, int y);
  intptr_t OnLButtonDown(int x, int y);
  intptr_t OnLButtonUp(int x, int y);
  intptr_t OnActivateApp(bool active);

  platform::ui::MessageMap m_map{&m_baseMap};
  bool m_bKeyboardHook = false, m_bMouseHook = false, m_bCallWndRetHook = false;
  uint32_t m_unOptions = 3;
  uint32_t m_unTimeout = 0;
  int m_nMouseMoveTolerance = 3;
  std::unique_ptr<QFont> m_pTitleFont, m_pContentFont;
  uint32_t m_crForeground, m_crBackground;  // 0x00BBGGRR
  std::u16string m_strTitle, m_strContent, m_strURL;
  balloon::Point m_ptAnchor, m_ptAnchorOffset;
  HWND m_hwndAnchor{};
  balloon::Rect m_screenRect;
  std::unique_ptr<platform::ui::Image> m_icon;
  balloon::Point m_ptMouseOrig;
  enum class CloseState { Flat, Hot, Pushed };
  CloseState m_closeState = CloseState::Flat;
  bool m_bClosePressed = false;
  std::optional<balloon::Layout> m_region;  // the layout whose region the window has
  balloon::Layout m_layout;
  bool m_bFinal = false;
};
