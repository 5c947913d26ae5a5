// A pop-up menu whose items the program measures and draws: a coloured side bar with upright text, items with an
// icon square, a selection bar, check marks, accelerator texts at the right and etched separators. Each item
// carries a CMenuXPItem (marked by its signature) as its data; the menu owns them.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/popups/BCGKeyHelper.h"
#include "platform/ui/message_window.h"
#include "platform/ui/resources.h"

class QPainter;

using platform::ui::DRAWITEMSTRUCT;
using platform::ui::MEASUREITEMSTRUCT;
using platform::ui::ODS_CHECKED;
using platform::ui::ODS_DEFAULT;
using platform::ui::ODS_DISABLED;
using platform::ui::ODS_GRAYED;
using platform::ui::ODS_SELECTED;
using platform::ui::ODT_MENU;
constexpr uint32_t MF_STRING = 0x0000, MF_POPUP = 0x0010, MF_MENUBARBREAK = 0x0020, MF_MENUBREAK = 0x0040,
                   MF_OWNERDRAW = 0x0100, MF_SEPARATOR = 0x0800;

class CMenuXPItem {
 public:
  static constexpr uint32_t kSignature = 0x0505A0A0;
  virtual ~CMenuXPItem();
  bool IsMyData() const { return m_dwMagicNum == kSignature; }

  uint32_t m_dwMagicNum = kSignature;
  uint32_t m_dwID = 0;
  bool m_bSeparator = false, m_bSideBar = false, m_bButtonOnly = false;
  std::u16string m_strText;
  std::unique_ptr<platform::ui::Image> m_hIcon;  // owned
  int m_nSize = 16;
};

class CMenuXPText : public CMenuXPItem {
 public:
  CMenuXPText(uint32_t id, std::u16string text, std::unique_ptr<platform::ui::Image> icon = nullptr);
};

class CMenuXPSeparator : public CMenuXPItem {
 public:
  CMenuXPSeparator() { m_bSeparator = true; }
};

class CMenuXPSideBar : public CMenuXPItem {
 public:
  CMenuXPSideBar(int size, std::u16string text, std::unique_ptr<platform::ui::Image> icon = nullptr, uint32_t id = 0);
};

// The colours of a vertical, horizontal or diagonal gradient: colour i of n is start + MulDiv(end - start, i,
// n - 1) per channel (n at most 256).
std::vector<uint32_t> GradientColours(uint32_t start, uint32_t end, int colours);

// Bound to its menu while it lives, so that the owner window of a tracked menu routes the items' measure and draw
// requests to it.
class CMenuXP : public platform::ui::OwnerDrawnMenu {
 public:
  CMenuXP();
  ~CMenuXP() override;
  CMenuXP(const CMenuXP&) = delete;
  CMenuXP& operator=(const CMenuXP&) = delete;

  void SetSelectedBarColor(uint32_t colour) { m_clrSelectedBar = colour; }
  void SetMenuFont(const QFont& font) { m_fontMenu = font; }
  bool AddSideBar(CMenuXPSideBar* item);
  bool AppendODMenu(uint32_t flags, CMenuXPItem* item, const ACCEL* accel = nullptr);
  bool AppendSeparator();
  bool AppendODPopup(uint32_t flags, CMenuXP* popup, CMenuXPItem* item);
  void Break() { m_bBreak = true; }
  void BreakBar() { m_bBreakBar = true; }

  void MeasureItem(MEASUREITEMSTRUCT& measure) override;
  void DrawItem(const DRAWITEMSTRUCT& draw) override;

  // The menu as the window layer shows it (owner-drawn items with their data).
  const platform::ui::Menu& GetMenu() const { return m_menu; }
  platform::ui::Menu& GetMenu() { return m_menu; }

  uint32_t m_clrBackGround, m_clrSelectedBar, m_clrText, m_clrSelectedText, m_clrDisabledText, m_clrSideBarStart,
      m_clrSideBarEnd;

 protected:
  virtual void DrawBackGround(QPainter& painter, const QRect& rect, bool selected, bool disabled);
  virtual void DrawButton(QPainter& painter, const QRect& rect, bool selected, bool disabled, bool checked);
  virtual void DrawIcon(QPainter& painter, const QRect& rect, const platform::ui::Image& icon, bool disabled);
  virtual void DrawSideBar(QPainter& painter, const QRect& rect, const std::u16string& text);
  virtual void DrawTextA(QPainter& painter, const QRect& rect, const std::u16string& text, bool selected,
                         bool disabled, bool bold);
  virtual void DrawCheckMark(QPainter& painter, const QRect& rect);
  virtual void DrawMenuText(QPainter& painter, const QRect& rect, const std::u16string& text, uint32_t colour);

 private:
  bool Append(uint32_t flags, uint32_t id, CMenuXPItem* item, std::unique_ptr<platform::ui::Menu> popup,
              bool takeBreaks = true);
  QFont m_fontMenu;
  bool m_bBreak = false, m_bBreakBar = false;
  platform::ui::Menu m_menu;
  std::vector<std::unique_ptr<CMenuXPItem>> m_items;
  std::vector<std::unique_ptr<CMenuXP>> m_popups;
  std::vector<const platform::ui::Menu*> m_shownPopups;  // the model's copies of m_popups' menus, bound to them
};
