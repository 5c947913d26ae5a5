/*
 * Listens in on a window's messages for the chevron notice of the toolbar's band and answers it
 * with a popup menu of the buttons that do not fit. SubclassWindow installs the listener, which
 * calls OnChevronPushed for the notice and OnDestroy when the window goes. The submenus, pictures
 * and speed-dial numbers of the menu are members that are filled for one showing and emptied
 * before and after it. The chosen entry is carried out on the toolbar, either as a speed dial or
 * as a button command.
 */
#include "browsertoolbar/ReBarEx.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

#include "addincommon/AddinLog.h"
#include "browsertoolbar/MFToolbar.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/ui/colors.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/message_window.h"
#include "platform/ui/popup.h"
#include "platform/ui/subclass.h"

namespace ui = platform::ui;
namespace browser = platform::browser;
using namespace toolbar;

namespace {

constexpr uint32_t kMsgDestroy = 0x0002;
constexpr uint32_t kMsgNotify = 0x004E;

// The button's picture drawn 16 by 16 on the face colour of buttons.
std::unique_ptr<ui::Image> ItemPicture(const ui::ImageList* images, int index) {
  // Without an image list or a picture at that index the result is null, and the menu entry simply
  // has no bitmap.
  const ui::Image* picture = images ? images->Picture(index) : nullptr;
  if (!picture) return nullptr;
  QImage face(16, 16, QImage::Format_ARGB32);
  face.fill(ui::ToQColor(ui::GetSysColor(ui::COLOR_BTNFACE)));
  QPainter painter(&face);
  painter.drawImage(QRect(0, 0, 16, 16), picture->image());
  painter.end();
  return ui::FromQImage(face);
}

}  // namespace

CReBarEx::~CReBarEx() { UnsubclassWindow(); }

bool CReBarEx::SubclassWindow(HWND window) {
  // An earlier subclass goes first: its number would otherwise be overwritten, and its procedure,
  // which captures this object, could no longer be removed.
  UnsubclassWindow();
  m_subclass = ui::SubclassWindow(window, [this](uint32_t message, WPARAM wparam, LPARAM lparam,
                                                 const ui::WindowProcedure& next) -> intptr_t {
    if (message == kMsgNotify && lparam) {
      auto* header = reinterpret_cast<const browser::NotifyHeader*>(lparam);
      if (header->code == browser::RBN_CHEVRONPUSHED) {
        auto* notice = reinterpret_cast<const browser::RebarChevron*>(lparam);
        // Other bands can send the same notice, so the band is asked for its child window and only
        // the toolbar's own is answered here. The test for a non-empty child keeps an unanswered
        // request from matching a toolbar that has no window yet. Everything else goes on to the
        // next procedure.
        browser::RebarBandInfo info;
        info.mask = browser::RBBIM_CHILD;
        ui::SendMessageTo(notice->header.from, browser::RB_GETBANDINFO, notice->band, reinterpret_cast<LPARAM>(&info));
        if (info.child && info.child == m_toolbar.GetHandle()) return OnChevronPushed(*notice);
      }
    } else if (message == kMsgDestroy) {
      OnDestroy();
    }
    return next ? next(message, wparam, lparam) : 0;
  });
  // Zero means the subclass was not installed; m_hWnd is still empty then from the call above.
  if (!m_subclass) return false;
  m_hWnd = window;
  return true;
}

void CReBarEx::UnsubclassWindow() {
  // The window may be gone already, and then only the fields are reset. That also makes a second
  // call harmless.
  if (m_subclass && ui::IsWindow(m_hWnd)) ui::RemoveSubclass(m_hWnd, m_subclass);
  m_subclass = 0;
  m_hWnd = HWND{};
}

void CReBarEx::OnDestroy() {
  LogDebug("CReBarEx::OnDestroy");
  UnsubclassWindow();
}

intptr_t CReBarEx::OnChevronPushed(const browser::RebarChevron& notice) {
  LogDebug("CReBarEx::OnChevronPushed");
  m_commandMap.clear();
  m_subMenus.clear();
  m_itemBitmaps.clear();
  m_speedDials.clear();
  browser::RebarBandInfo info;
  info.mask = browser::RBBIM_CHILD;
  ui::SendMessageTo(notice.header.from, browser::RB_GETBANDINFO, notice.band, reinterpret_cast<LPARAM>(&info));
  HWND bar = info.child;
  ui::Menu menu;
  const ui::ControlRect visible = ui::GetClientRect(bar);
  bool added = false;
  const int count = ui::ToolbarButtonCount(bar);
  for (int i = 0; i < count; ++i) {
    ui::ToolbarButton button;
    ui::ControlRect rect;
    if (!ui::ToolbarGetButton(bar, i, button) || (button.state & ui::kTbStateHidden)) continue;
    if (button.style & ui::kBtnsSep) {
      // A separator is taken over only after a first entry, so the menu does not open with one.
      if (added) {
        ui::MenuItem separator;
        separator.flags = ui::kMenuSeparator;
        menu.items().push_back(std::move(separator));
      }
      continue;
    }
    if (!ui::ToolbarGetItemRect(bar, i, rect)) continue;
    // A button counts as visible only when its whole rectangle fits: in a client area from 0 to
    // 200, one from 180 to 210 is cut off and goes into the menu.
    const bool inside = rect.left >= visible.left && rect.right <= visible.right && rect.top >= visible.top &&
                        rect.bottom <= visible.bottom;
    // The dial box and the line box lie over place-holder buttons: a box is no menu entry.
    if (inside || button.command == ID_DIALBOX_PLACE || button.command == ID_LINEBOX_PLACE) continue;
    ui::MenuItem item;
    item.text = ui::ToolbarGetButtonText(bar, button.command);
    if (item.text.empty()) {
      auto tooltip = m_toolbar.m_Tooltips.find(button.command);
      if (tooltip != m_toolbar.m_Tooltips.end()) item.text = tooltip->second;
    }
    if (button.style & (ui::kBtnsDropDown | ui::kBtnsWholeDropDown)) {
      if (button.command != CMD_DIAL) continue;  // no other drop-down of this edition has a submenu
      HMENU sub = m_toolbar.LoadLocalizedMenu(IDR_SPEED_DIAL_MENU);
      if (!sub) continue;
      m_subMenus.emplace_back(IDR_SPEED_DIAL_MENU, sub);
      m_speedDials = m_toolbar.m_SpeedDialMenuEntries;
      for (const ui::MenuItem& entry : sub->items()) {
        // The submenu's commands are noted so that a choice can later be told from a toolbar
        // button's command.
        if (entry.command && !(entry.flags & ui::kMenuSeparator)) m_commandMap[entry.command] = IDR_SPEED_DIAL_MENU;
      }
      item.flags = ui::kMenuPopup;
      // The entry gets its own copy of the menu, which goes with the entry, while the loaded one
      // stays with the toolbar.
      item.popup = std::make_unique<ui::Menu>(*sub);
    } else {
      item.command = button.command;
      if (!ui::ToolbarIsButtonEnabled(bar, button.command)) item.flags |= ui::kMenuGrayed;
    }
    if (std::unique_ptr<ui::Image> picture = ItemPicture(m_toolbar.m_hToolbarImages.get(), button.image)) {
      // The entry holds a bare pointer, so m_itemBitmaps has to keep the picture alive until the
      // menu has closed.
      item.bitmap = picture.get();
      m_itemBitmaps.push_back(std::move(picture));
    }
    menu.items().push_back(std::move(item));
    added = true;
  }
  if (added) {
    int x = notice.chevron.left, y = notice.chevron.bottom;
    const ui::ControlRect area = ui::WorkAreaNear(x, y);
    // Keeps the menu's corner on the screen: in a work area from 0 to 1280, a chevron at 1300
    // opens the menu at 1279.
    if (area.Width() > 0) x = std::clamp(x, area.left, std::max(area.left, area.right - 1));
    const uint32_t chosen = ui::TrackPopupMenu(menu, ui::kTpmLeftAlign | ui::kTpmReturnCmd, x, y, &m_toolbar);
    // With kTpmReturnCmd the call returns the chosen command itself, and 0 when the menu was
    // dismissed.
    if (chosen) {
      auto found = m_commandMap.find(chosen);
      if (found != m_commandMap.end()) {
        // Commands count from 1, so command 3 takes m_speedDials[2]; a command beyond the list
        // gives an empty number.
        if (found->second == IDR_SPEED_DIAL_MENU) {
          // The number the entry showed, whatever reply came while the menu was open.
          const std::string number = chosen <= m_speedDials.size() ? m_speedDials[chosen - 1].number : std::string();
          m_toolbar.RunCallAction(CMFToolbar::CallAction::DialSpeedDial, number, nullptr, chosen);
        }
      } else {
        HWND handle = m_toolbar.GetHandle();
        // The check state is flipped before the command is sent, so a handler that reads it sees
        // the new state.
        ui::ToolbarCheckButton(handle, chosen, !ui::ToolbarIsButtonChecked(handle, chosen));
        m_toolbar.SendMessage(OCM_COMMAND, ui::MakeWParam(chosen, 0), 0);
      }
    }
  }
  // The speed-dial and About menus are the toolbar's own; any other loaded here goes.
  for (auto& [id, sub] : m_subMenus) {
    if (id != IDR_SPEED_DIAL_MENU && id != IDR_ABOUT_MENU) delete sub;
  }
  m_subMenus.clear();
  m_commandMap.clear();
  m_itemBitmaps.clear();
  m_speedDials.clear();
  return 0;
}
