// The window both call balloons are made of (the 8-bit CBalloonHelp and its UTF-16 twin CBalloonHelpW): a
// top-most tool window shaped as a rounded body with a tail on the anchor, shown without activation, with an
// icon, a title, two detail lines, a close button and a row of call buttons. Thread-wide mouse and keyboard
// hooks, shared by the balloons of one class and asked newest first, close it or drag it; its close timer and
// delayed close; its placement beside the other open balloons. The twins differ only in the hooks below.
// Everything runs on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/messaging/ContactRecords.h"
#include "client/popups/BalloonCalls.h"
#include "client/popups/BalloonLayout.h"
#include "platform/ui/message_window.h"

class QFont;
class QPainter;
class QWidget;
class CURLLinkButton;
class CButtonSSL;
class IXKULanguage;
namespace xku {
class ResourcePack;
}

// What the call menu asks of the window that raised the balloon (the tray window).
class BalloonOwner {
 public:
  virtual ~BalloonOwner() = default;
  virtual void DialPlanTransform(const std::string& number) = 0;
  virtual void SendIM(const std::string& address, const std::string& name) = 0;
  virtual void SendSMS(const std::string& address, const std::string& name) = 0;
};

class CallBalloonWindow : public platform::ui::MessageWindow {
 public:
  // Options.
  static constexpr uint32_t unCLOSE_ON_LBUTTON_UP = 0x0001;
  static constexpr uint32_t unCLOSE_ON_MBUTTON_UP = 0x0002;
  static constexpr uint32_t unCLOSE_ON_RBUTTON_UP = 0x0004;
  static constexpr uint32_t unCLOSE_ON_LBUTTON_DOWN = 0x0008;
  static constexpr uint32_t unCLOSE_ON_MBUTTON_DOWN = 0x0010;
  static constexpr uint32_t unCLOSE_ON_RBUTTON_DOWN = 0x0020;
  static constexpr uint32_t unCLOSE_ON_MOUSE_MOVE = 0x0040;
  static constexpr uint32_t unCLOSE_ON_KEYPRESS = 0x0080;
  static constexpr uint32_t unCLOSE_ON_ANYTHING = 0x007F;
  static constexpr uint32_t unDELAY_CLOSE = 0x0100;
  static constexpr uint32_t unDELETE_THIS_ON_CLOSE = 0x0200;
  static constexpr uint32_t unSHOW_CLOSE_BUTTON = 0x0400;
  static constexpr uint32_t unSHOW_INNER_SHADOW = 0x0800;
  static constexpr uint32_t unSHOW_TOPMOST = 0x1000;
  static constexpr uint32_t unDISABLE_XP_SHADOW = 0x2000;
  static constexpr uint32_t unDISABLE_FADEIN = 0x4000;
  static constexpr uint32_t unDISABLE_FADEOUT = 0x8000;
  static constexpr uint32_t unDISABLE_FADE = 0xC000;
  // What a delayed close clears: the delay and every close-on-mouse bit.
  static constexpr uint32_t kDelayedCloseClears = 0x017F;
  static constexpr int nTIP_TAIL = 20;
  static constexpr int nTIP_MARGIN = 8;
  static constexpr uint32_t MY_BALLOON_CLOSE_TIMER = 1;

  // The balloons of one class: how many are made and not yet destroyed, the live ones newest first, and the
  // hooks they share with their use counts.
  struct ClassData {
    int callCount = 0;
    std::set<const CallBalloonWindow*> counted;
    std::vector<CallBalloonWindow*> balloons;
    uint32_t mouseHook = 0, keyboardHook = 0;
    int mouseUses = 0, keyboardUses = 0;
  };

  ~CallBalloonWindow() override;

  // The call the buttons name; the tray window writes them after the launch.
  int m_callId = -1;
  std::string m_phoneId;
  call_balloon::PendingFlags m_pending;

  void ShowBalloon();
  // Closes the balloon (with unDELAY_CLOSE only starts the close timer); byCallId tells the owner list how to
  // find it.
  void HideBalloon(bool byCallId);
  void SetTimeout(uint32_t timeoutMs);
  // The anchor in screen coordinates, or in the client coordinates of an anchor window whose moves move the
  // balloon.
  void SetAnchorPoint(balloon::Point anchor, HWND window = HWND{});
  void SetIcon(const platform::ui::Image* icon);
  void SetIconScaled(const platform::ui::Image* icon, int width, int height);
  void PositionWindow();
  int GetLineId() const { return m_lineId; }
  int GetCallState() const { return m_callState; }
  uint32_t GetOptions() const { return m_options; }
  const call_balloon::Placement& GetPlacement() const { return m_placement; }

  // The tray window's layout operations.
  void ShowHangup();
  void ShowHangupHold();
  void ShowHangupUnhold();
  void ShowHangupTransfer();
  void ShowHangupConference();
  // The call buttons' actions.
  void CallAnswer();
  void CallBusy();
  virtual void CallHangup();
  virtual void CallHold();
  virtual void CallUnHold();
  void CallTransfer();
  void CallForward();
  void CallConference();
  // Builds the call menu and tracks it at the menu button (TrackAtMenuButton).
  virtual void CallBttnMenu() = 0;

  // Menu item operations: an item's text by command (false without a text or an id), an item's check-mark
  // picture (each picture loaded once for the program's life).
  static bool ModifyBttnMenu(platform::ui::Menu& menu, uint32_t id, const std::u16string& text);
  static void addIconItemCommand(platform::ui::Menu& menu, uint32_t id, uint32_t bitmapId);

  const call_balloon::ButtonSet& VisibleButtons() const { return m_visible; }
  QWidget* ButtonWidget(call_balloon::Button button) const;
  // The title font's face and the balloon's texts, for the header's drawing and tests.
  QString HeaderText(int line) const;

  // Deletes the balloon now, or once the message it is handling is done.
  void DeleteWhenIdle();

  // The balloons of the class of this one that are alive, and the references on its hooks.
  size_t LiveBalloons() const;
  int MouseHookReferences() const;
  int KeyboardHookReferences() const;

  // Where icons, bitmaps and menus come from: the program's own resources unless a test sets others.
  static xku::ResourcePack* Resources();
  static void SetResources(xku::ResourcePack* pack);

 protected:
  friend class CallBalloonWidget;
  friend struct CallBalloonHooks;
  explicit CallBalloonWindow(ClassData& data);

  // Creation as both twins run it: the window made, placed, hooked and shown; false when it could not be made
  // (without an owner window too).
  bool CreateWindow(call_balloon::CallRequestSink* client, const QString& title, balloon::Point anchor,
                    uint32_t options, QWidget* owner, uint32_t timeoutMs, int lineId, int callState);

  // The balloon's own icon, resource 238, which every balloon shows.
  void SetOwnIcon();

  // Tracks the call menu at the menu button, with the flags added: below the button where the balloon stands in
  // the upper half of the screen, above it in the lower half, so that it opens beside the balloon at whatever
  // corner the tray is.
  void TrackAtMenuButton(const platform::ui::Menu& menu, uint32_t flags);

  // The twins' differences.
  virtual const char* ClassName() const = 0;
  virtual CURLLinkButton* MakeCallButton(call_balloon::Button button) = 0;
  // The call buttons' texts after a placement.
  virtual void LocalizeButtons() = 0;
  // After the window is gone.
  virtual void PostNcDestroy() = 0;

  void SendCall(call_balloon::CallAction action, call_balloon::HangupType hangup = call_balloon::HangupType::kEndCall);
  intptr_t OnLinkCliked(uint32_t id);
  virtual void OnMenuCommand(uint32_t id) = 0;
  intptr_t WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) override;
  const platform::ui::MessageMap& GetMessageMap() const override { return m_map; }

  ClassData& m_class;
  platform::ui::MessageMap m_map{&m_baseMap};
  call_balloon::CallRequestSink* m_client = nullptr;
  IXKULanguage* m_pLanguage = nullptr;
  ContactInfo m_contact;
  bool m_removeByCallId = true;
  int m_lineId = -1;
  int m_callState = -1;
  uint32_t m_options = 0;
  uint32_t m_timeout = 0;
  QString m_title, m_content, m_firstLine, m_line2, m_line3, m_url;
  std::array<CURLLinkButton*, 8> m_callButtons{};
  CButtonSSL* m_menuButton = nullptr;
  std::unique_ptr<QFont> m_buttonFont;

 private:
  void DeleteButtons();
  void CreateButtons();
  void ApplyVisible();
  void Paint(QPainter& painter);
  balloon::Size DrawHeader(QPainter* painter, const balloon::Rect& client);
  balloon::Size DrawContent(QPainter* painter, const balloon::Rect& client, int top);
  balloon::Point GetAnchorPoint() const;
  balloon::Rect GetAnchorScreenBounds();
  balloon::Rect ClientArea() const;
  balloon::Rect CloseButtonRect() const;
  void SetMouseHook();
  void SetKeyboardHook();
  void SetMoveHook(bool on);
  void RemoveHooks();
  // The hooks' answers: non-zero stops the event from reaching older balloons.
  int OnHookMouse(uint32_t message, int x, int y);
  int OnHookKey(uint32_t flags);
  intptr_t OnLButtonDown(int x, int y);
  intptr_t OnLButtonUp(int x, int y);
  intptr_t OnMouseMove(int x, int y);

  std::unique_ptr<QFont> m_titleFont, m_contentFont;
  uint32_t m_background = 0, m_foreground = 0;
  balloon::Point m_anchor;
  HWND m_anchorWindow{};
  std::unique_ptr<platform::ui::Image> m_icon;
  balloon::Rect m_screenBounds;
  call_balloon::Placement m_placement;
  bool m_hasRegion = false;
  call_balloon::ButtonSet m_visible;
  bool m_mouseHooked = false, m_keyboardHooked = false, m_moveHooked = false;
  std::unique_ptr<QObject> m_moveFilter;
  balloon::Point m_lastCursor;
  int m_tolerance = 3;
  bool m_dragging = false;
  balloon::Point m_dragFrom;
  enum CloseState { kFlat = 0, kHot = 1, kPushed = 2 };
  uint32_t m_closeState = kFlat;
  int m_handling = 0;
  bool m_deleteWhenIdle = false;
  bool m_destroyed = false;
};
