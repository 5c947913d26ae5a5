// Owner-drawn buttons. COddButton keeps the dialog manager's default-button protocol although it draws itself;
// CButtonSSL draws a flat or raised look with a colour pair per state (up, hot, down), an image, an optional
// drop-down arrow that opens an attached menu, and behaves as a check box or radio button by its type.
#pragma once

#include <QPushButton>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/message_window.h"
#include "platform/ui/resources.h"

class QCursor;
namespace xku {
class ResourcePack;
}

constexpr uint32_t BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                   BS_RADIOBUTTON = 0x4, BS_AUTORADIOBUTTON = 0x9, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0x1F;
constexpr uint32_t DLGC_DEFPUSHBUTTON = 0x0010, DLGC_UNDEFPUSHBUTTON = 0x0020, DLGC_RADIOBUTTON = 0x0040,
                   DLGC_BUTTON = 0x2000;
constexpr uint32_t DM_GETDEFID = 0x0400, DM_SETDEFID = 0x0401, DC_HASDEFID = 0x534B;
constexpr uint32_t BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_SETSTYLE = 0x00F4;

class COddButton : public QPushButton {
 public:
  COddButton();
  // The button as a child of the parent's window, with its id and its button style (the template's).
  bool Create(const std::u16string& caption, uint32_t style, const QRect& rect, platform::ui::MessageWindow* parent,
              uint32_t id);
  // Takes the style as it was before the button drew itself.
  virtual void PreSubclassWindow();
  uint32_t OnGetDlgCode() const;
  void OnSetStyle(uint32_t style, bool redraw);
  uint32_t GetControlType() const { return m_nControlType; }
  bool IsDefault() const { return m_bDefault; }
  void EnableDefault(bool enable);
  uint32_t GetButtonStyle() const { return m_style; }
  uint32_t GetDlgCtrlID() const { return m_id; }

 protected:
  bool IsCheckType() const { return m_nControlType & 0x2; }
  bool IsRadioType() const { return !IsCheckType() && ((m_nControlType & 0x4) || (m_nControlType & 0x9) == 0x9); }

  bool m_bCanBeDefault = true;
  bool m_bDefault = false;
  uint32_t m_nControlType = 0x1F;
  uint32_t m_style = 0;  // the window's button style, its low five bits the owner-draw type once subclassed
  platform::ui::MessageWindow* m_parent = nullptr;
  uint32_t m_id = 0;
};

class CButtonSSL : public COddButton {
 public:
  enum ButtonState { up = 0, over = 1, down = 2, disabled = 3 };
  static constexpr uint32_t SSL_BS_FLAT = 1, SSL_BS_MENU_BTN = 2, SSL_BS_AUTOSIZE = 4;
  static constexpr int kMenuPartWidth = 16;

  CButtonSSL();
  ~CButtonSSL() override;
  void PreSubclassWindow() override;

  void SetSSLButtonStyle(uint32_t flags);
  uint32_t GetSSLButtonStyle() const { return m_style_flags; }
  // Where the resource-id forms load their bitmaps, icons, cursors and menus from (the caller keeps it alive).
  void SetResourceModule(xku::ResourcePack* module) { m_resources = module; }
  // The picture of every state (the caller keeps it alive); the mask colour's pixels are left out.
  bool SetSSLButtonBitmap(const platform::ui::Image* picture, uint32_t maskColour);
  bool SetSSLButtonBitmap(uint32_t id, uint32_t maskColour);
  // A picture per state: the over picture falls back to the up one, the down one to the over one (or the up one);
  // without a disabled picture the disabled state draws the up picture greyed. Null or 0 for one not given.
  bool SetSSLButtonBitmaps(const platform::ui::Image* up, uint32_t upMask, const platform::ui::Image* over,
                           uint32_t overMask, const platform::ui::Image* down, uint32_t downMask,
                           const platform::ui::Image* disabled, uint32_t disabledMask);
  bool SetSSLButtonBitmaps(uint32_t up, uint32_t upMask, uint32_t over, uint32_t overMask, uint32_t down,
                           uint32_t downMask, uint32_t disabled, uint32_t disabledMask);
  // The same with icons, which carry their own transparency.
  bool SetSSLButtonIcon(uint32_t id);
  bool SetSSLButtonIcons(uint32_t up, uint32_t over, uint32_t down, uint32_t disabled);
  // The cursor over the button, from the resource module; 0 gives the default back. Whether a cursor is held.
  bool SetSSLButtonCursor(uint32_t id);
  bool HasSSLButtonCursor() const { return m_cursor != nullptr; }
  void SetSSLImageAlign(uint32_t align);
  uint32_t GetSSLImageAlign() const { return m_imageAlign; }
  void SetSSLTextAlign(uint32_t align) { m_textAlign = align; }
  uint32_t GetSSLTextAlign() const { return m_textAlign; }
  bool SetSSLButtonFont(const std::string& face, int points, bool underline, bool bold, bool strikeOut,
                        bool italic);
  bool SetSSLButtonFont(const QFont& font);
  void SetSSLDefaultColors(bool redraw = true);
  bool SetSSLColor(uint8_t index, uint32_t colour, bool redraw = true);
  bool GetSSLColor(uint8_t index, uint32_t* colour) const;
  void SetSSLCheck(int check, bool redraw = true);
  int GetSSLCheck() const { return m_bCheck ? 1 : 0; }
  bool SetSSLButtonMenu(const platform::ui::Menu* menu);
  bool SetSSLButtonMenu(uint32_t id);
  void SetSSLButtonURL(const char* url);
  void SetSSLButtonToolTip(const std::u16string& text, bool activate);

  // Menu forwarders: the attached menu's first level; without a menu -1, 0 or false.
  int GetSSLMenuItemCount() const;
  int GetSSLMenuItemID(int position) const;
  int CheckSSLMenuItem(uint32_t command, bool check);
  int EnableSSLMenuItem(uint32_t command, bool enable);

  // BM_GETCHECK and BM_SETCHECK.
  int GetCheck() const;
  void SetCheck(int check);
  ButtonState DrawingState() const;
  bool IsHot() const { return m_bHot; }
  bool IsMenuOpen() const { return m_bMenuOpen; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  virtual void DrawBackground(QPainter& painter, const QRect& rect);
  virtual void DrawBorder(QPainter& painter, const QRect& rect);
  void OnClicked();
  void AutoSize();

  uint32_t m_colors[6] = {};
  uint32_t m_style_flags = SSL_BS_FLAT;
  uint32_t m_textAlign = 5;  // centred both ways
  uint32_t m_imageAlign = 0;
  bool m_bCheck = false, m_bDown = false, m_bHot = false, m_bMenuOpen = false, m_bMenuLoaded = false;
  bool m_bImageListValid = false;
  QSize m_imageSize;
  std::vector<QPixmap> m_images;  // by drawing state; a state past the end draws the first
  platform::ui::Menu m_menu;
  std::string m_url;
  std::unique_ptr<QCursor> m_cursor;
  xku::ResourcePack* m_resources = nullptr;

 private:
  // Replaces the pictures by the given ones in state order (null ones are left out at the end).
  bool SetImages(std::vector<QPixmap> images);
  std::unique_ptr<platform::ui::Image> LoadResourceImage(const char* kind, uint32_t id) const;
};
