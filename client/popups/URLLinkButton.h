// A button that looks like a hyperlink: coloured text on a plain background, a hand cursor, an optional tool
// tip, Enter to press it. A click opens its link; when that is not possible (its caption is no web or mail
// link), the parent window is sent "WM_LINK_CLICKED" with the button's id and the send waits for it. The wide
// twin never opens anything and always tells its parent.
#pragma once

#include <QAbstractButton>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/message_window.h"

class QFont;

class CURLLinkButton : public QAbstractButton {
 public:
  explicit CURLLinkButton(bool underline = false);
  ~CURLLinkButton() override;

  // The button as a child of the parent's window at rect (pixels), with its id.
  bool Create(const std::u16string& caption, const QRect& rect, platform::ui::MessageWindow* parent, uint32_t id);
  uint32_t GetDlgCtrlID() const { return m_id; }

  void SetURL(const char* url) { m_url = url ? url : ""; }
  void SetURLPrefix(const char* prefix) { m_prefix = prefix ? prefix : ""; }
  void SetDisplayText(const std::u16string& text);
  void SizeToContent();
  std::u16string GetDefaultTipText() const;
  void SetToolTipText(const std::u16string& text);
  // The colours of the tool tip's text and background.
  void SetToolTipTextColor(uint32_t colour);
  void SetToolTipBkColor(uint32_t colour);
  void SetToolTipColor(uint32_t text, uint32_t background);
  void SetRegularColor(uint32_t colour) { m_regular = colour; }
  void SetHoverColor(uint32_t colour) { m_hover = colour; }
  void SetVisitedColor(uint32_t colour) { m_visited = colour; }
  void SetLinkColor(uint32_t regular, uint32_t hover, uint32_t visited);
  void SetUnderline(bool underline) { m_underline = underline; }

  // The number of "WM_LINK_CLICKED" in this process.
  static uint32_t LinkClickedMessage();
  // What a click does; public so that the owner can press the button.
  virtual void OnClicked();

  uint32_t m_regular, m_hover, m_visited, m_disabled, m_background;
  bool m_bHover = true;
  bool m_bTracking = false;
  bool m_bVisited = false;
  bool m_underline;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void TellParent();

  std::string m_url, m_prefix;
  platform::ui::MessageWindow* m_parent = nullptr;
  uint32_t m_id = 0;
  bool m_keyDown = false;
  std::unique_ptr<QFont> m_linkFont;

 private:
  void ApplyTipColours();
  uint32_t m_tipText, m_tipBack;
};

// The UTF-16 twin: no shell, no tool tip; its kept display text is set again by Localize.
class CURLLinkButtonW : public CURLLinkButton {
 public:
  explicit CURLLinkButtonW(bool underline = false) : CURLLinkButton(underline) {}
  void SetURL(const char16_t* url) {
    if (url) m_wideUrl = url;
  }
  void SetDisplayText(const char16_t* text);
  void Localize();
  void OnClicked() override;

 private:
  std::u16string m_wideUrl, m_displayText;
};
