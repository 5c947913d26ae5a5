// Pop-up menus with owner-drawn items: the owner measures each item once before the menu shows and draws it at
// every paint; the menu lays the items out in columns, follows the mouse and the arrow keys, opens the sub-menu of
// the item under the pointer or the keys, and gives back the command chosen in it or in any of its sub-menus.
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/colors.h"
#include "platform/ui/control_makers.h"
#include "platform/ui/message_window.h"
#include "platform/ui/popup.h"

namespace platform::ui {
namespace {

struct Drawers {
  std::mutex lock;
  std::map<const Menu*, OwnerDrawnMenu*> bound;
};

Drawers& BoundDrawers() {
  static auto* drawers = new Drawers;  // menus may go during exit
  return *drawers;
}

QString Text(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The top left corner that keeps a menu of that place wholly on the screen's work area.
QPoint InsideWorkArea(const QRect& place) {
  const ControlRect kept =
      KeptInsideWorkArea({place.left(), place.top(), place.left() + place.width(), place.top() + place.height()});
  return {kept.left, kept.top};
}

bool OpensSubMenu(const MenuItem& item) { return item.popup && !(item.flags & kMenuGrayed); }
bool Selectable(const MenuItem& item) {
  return !(item.flags & kMenuSeparator) && (!(item.flags & kMenuPopup) || item.popup);
}
bool Choosable(const MenuItem& item) { return !(item.flags & (kMenuSeparator | kMenuPopup | kMenuGrayed)); }

class OwnerDrawnPopup : public QWidget {
 public:
  OwnerDrawnPopup(const Menu& menu, MessageWindow* owner, OwnerDrawnPopup* parentMenu = nullptr)
      : QWidget(owner ? owner->GetWidget() : nullptr, Qt::Popup), menu_(menu), owner_(owner), parentMenu_(parentMenu) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMouseTracking(true);
    Layout();
  }

  uint32_t Run(uint32_t flags, int x, int y) {
    const ControlRect place = MenuPlaceAt(flags, x, y, width(), height());
    move(place.left, place.top);
    opened_ = QCursor::pos();
    QEventLoop loop;
    loop_ = &loop;
    show();
    loop.exec();
    loop_ = nullptr;
    return chosen_;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(GetSysColor(COLOR_MENU)));
    for (size_t i = 0; i < places_.size(); ++i) {
      const MenuItem& item = menu_.items()[i];
      bool selected = static_cast<int>(i) == selected_;
      if (!(item.flags & kMenuOwnerDraw)) {
        DrawPlain(painter, item, places_[i], selected);
        continue;
      }
      DRAWITEMSTRUCT draw;
      draw.itemID = item.command;
      draw.itemState = (selected ? ODS_SELECTED : 0) | ((item.flags & kMenuGrayed) ? ODS_GRAYED | ODS_DISABLED : 0) |
                       ((item.flags & kMenuChecked) ? ODS_CHECKED : 0) | ((item.flags & kMenuDefault) ? ODS_DEFAULT : 0);
      draw.hDC = &painter;
      draw.rcItem = places_[i];
      draw.clipBox = rect();
      draw.itemData = item.data;
      draw.menu = &menu_;
      painter.save();
      if (owner_) owner_->SendMessage(kMsgDrawItem, 0, reinterpret_cast<LPARAM>(&draw));
      painter.restore();
    }
  }
  // While a sub-menu is open it has the pointer: what happens over one of the menus it came from goes there.
  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint global = event->globalPosition().toPoint();
    if (global != Root().opened_) Root().moved_ = true;
    if (!rect().contains(mapFromGlobal(global)) && parentMenu_ && parentMenu_->HoverAt(global)) return;
    HoverAt(global);
  }
  void mousePressEvent(QMouseEvent* event) override {
    const QPoint global = event->globalPosition().toPoint();
    if (rect().contains(mapFromGlobal(global)) || (parentMenu_ && parentMenu_->Covers(global))) {
      Root().pressed_ = true;
      return;
    }
    CloseAll(0);
  }
  // The release of the press that opened the menu (the click on a tray icon) chooses only once the pointer has
  // moved: a click leaves the menu open, a drag onto an item chooses it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!Root().pressed_ && !Root().moved_) return;
    ReleaseAt(event->globalPosition().toPoint());
  }
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Escape: return Close(0);
      case Qt::Key_Left:
        if (parentMenu_) Close(0);
        return;
      case Qt::Key_Down: return Step(1);
      case Qt::Key_Up: return Step(-1);
      case Qt::Key_Right:
        if (selected_ >= 0 && OpensSubMenu(menu_.items()[selected_])) OpenSubMenu(selected_, true);
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (selected_ < 0) return;
        if (OpensSubMenu(menu_.items()[selected_])) OpenSubMenu(selected_, true);
        else if (Choosable(menu_.items()[selected_])) CloseAll(menu_.items()[selected_].command);
        return;
      default: break;
    }
  }
  void hideEvent(QHideEvent*) override {
    if (subMenu_) subMenu_->hide();
    if (loop_) loop_->quit();
  }

 private:
  // Each owner-drawn item as its owner measures it, with the room for a check mark the menu adds, as the
  // system's menus do; the others from the font.
  QSize Measure(const MenuItem& item) {
    if (item.flags & kMenuOwnerDraw) {
      MEASUREITEMSTRUCT measure;
      measure.itemID = item.command;
      measure.itemData = item.data;
      measure.menu = &menu_;
      if (owner_) owner_->SendMessage(kMsgMeasureItem, 0, reinterpret_cast<LPARAM>(&measure));
      return QSize(std::max(0, measure.itemWidth + GetSystemMetrics(SM_CXMENUCHECK) - 1), std::max(0, measure.itemHeight));
    }
    if (item.flags & kMenuSeparator) return QSize(0, 6);
    QSize text = fontMetrics().size(Qt::TextSingleLine | Qt::TextExpandTabs, Text(item.text));
    return QSize(text.width() + 2 * GetSystemMetrics(SM_CXMENUCHECK), text.height() + 4);
  }

  // Columns: an item with a break flag starts the next one; each column is as wide as its widest item.
  void Layout() {
    std::vector<QSize> sizes;
    for (const MenuItem& item : menu_.items()) sizes.push_back(Measure(item));
    places_.assign(sizes.size(), QRect());
    int x = 0, height = 0;
    size_t first = 0;
    auto finish = [&](size_t end) {
      int width = 0, y = 0;
      for (size_t k = first; k < end; ++k) width = std::max(width, sizes[k].width());
      for (size_t k = first; k < end; ++k) {
        places_[k] = QRect(x, y, width, sizes[k].height());
        y += sizes[k].height();
      }
      x += width;
      height = std::max(height, y);
      first = end;
    };
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (i > first && (menu_.items()[i].flags & (kMenuBreak | kMenuBarBreak))) finish(i);
    }
    finish(sizes.size());
    resize(std::max(x, 1), std::max(height, 1));
  }

  void DrawPlain(QPainter& painter, const MenuItem& item, const QRect& place, bool selected) {
    if (item.flags & kMenuSeparator) {
      painter.setPen(ToQColor(GetSysColor(COLOR_BTNSHADOW)));
      painter.drawLine(place.left(), place.center().y(), place.right(), place.center().y());
      return;
    }
    if (selected) painter.fillRect(place, ToQColor(GetSysColor(COLOR_HIGHLIGHT)));
    int colour = (item.flags & kMenuGrayed) ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
    painter.setPen(ToQColor(GetSysColor(colour)));
    painter.drawText(place.adjusted(GetSystemMetrics(SM_CXMENUCHECK), 0, 0, 0),
                     Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic, Text(item.text));
  }

  // This menu or one it came from lies under the screen point.
  bool Covers(const QPoint& global) const {
    return (isVisible() && rect().contains(mapFromGlobal(global))) || (parentMenu_ && parentMenu_->Covers(global));
  }
  // The pointer at a screen point: the item there is selected and its sub-menu opened; false when the point is
  // over none of this menu and the menus it came from.
  bool HoverAt(const QPoint& global) {
    const QPoint point = mapFromGlobal(global);
    if (!rect().contains(point)) return parentMenu_ && parentMenu_->HoverAt(global);
    const int at = ItemAt(point);
    if (subMenu_ && subMenu_->isVisible() && subMenuItem_ == at) return true;
    Select(at);
    if (at >= 0 && OpensSubMenu(menu_.items()[at])) OpenSubMenu(at, false);
    else CloseSubMenu();
    return true;
  }
  void ReleaseAt(const QPoint& global) {
    const QPoint point = mapFromGlobal(global);
    if (!rect().contains(point)) {
      if (parentMenu_ && parentMenu_->Covers(global)) return parentMenu_->ReleaseAt(global);
      return CloseAll(0);
    }
    const int at = ItemAt(point);
    if (at >= 0 && Choosable(menu_.items()[at])) CloseAll(menu_.items()[at].command);
  }

  // The sub-menu beside its item, on the side where the screen has room for it.
  void OpenSubMenu(int index, bool selectFirst) {
    CloseSubMenu();
    subMenu_ = std::make_unique<OwnerDrawnPopup>(*menu_.items()[index].popup, owner_, this);
    subMenuItem_ = index;
    const QRect place = places_[index];
    QRect shown(mapToGlobal(place.topRight()) + QPoint(1, 0), subMenu_->size());
    const ControlRect area = WorkAreaNear(shown.left(), shown.top());
    if (area.Width() > 0 && shown.left() + shown.width() > area.right)
      shown.moveRight(mapToGlobal(place.topLeft()).x() - 1);
    subMenu_->move(InsideWorkArea(shown));
    subMenu_->show();
    if (selectFirst) subMenu_->Step(1);
  }
  // The sub-menu may be the one whose event led here: it goes once that event is done.
  void CloseSubMenu() {
    if (!subMenu_) return;
    subMenu_->hide();
    subMenu_.release()->deleteLater();
    subMenuItem_ = -1;
  }
  // A command chosen (or none when the menu was left) ends this menu and those it came from.
  void CloseAll(uint32_t command) {
    if (parentMenu_) {
      hide();
      parentMenu_->CloseAll(command);
    } else {
      Close(command);
    }
  }

  OwnerDrawnPopup& Root() { return parentMenu_ ? parentMenu_->Root() : *this; }

  int ItemAt(const QPoint& point) const {
    for (size_t i = 0; i < places_.size(); ++i) {
      if (places_[i].contains(point) && Selectable(menu_.items()[i])) return static_cast<int>(i);
    }
    return -1;
  }
  void Select(int index) {
    if (index == selected_) return;
    selected_ = index;
    update();
  }
  void Step(int direction) {
    int count = static_cast<int>(places_.size());
    int start = selected_ >= 0 ? selected_ : (direction > 0 ? -1 : count);
    for (int k = 1; k <= count; ++k) {
      int index = ((start + direction * k) % count + count) % count;
      if (Selectable(menu_.items()[index])) return Select(index);
    }
  }
  void Close(uint32_t command) {
    chosen_ = command;
    hide();
  }

  const Menu& menu_;
  MessageWindow* owner_;
  OwnerDrawnPopup* parentMenu_;
  std::unique_ptr<OwnerDrawnPopup> subMenu_;
  int subMenuItem_ = -1;
  std::vector<QRect> places_;
  int selected_ = -1;
  uint32_t chosen_ = 0;
  // Of the menu the others came from: where the pointer was when it opened, and whether it has moved since or a
  // button was pressed on the menus.
  QPoint opened_;
  bool moved_ = false, pressed_ = false;
  QEventLoop* loop_ = nullptr;
};

}  // namespace

void BindOwnerDrawnMenu(const Menu* menu, OwnerDrawnMenu* drawer) {
  Drawers& drawers = BoundDrawers();
  std::lock_guard guard(drawers.lock);
  if (drawer) drawers.bound[menu] = drawer;
  else drawers.bound.erase(menu);
}

OwnerDrawnMenu* OwnerDrawnMenuOf(const Menu* menu) {
  Drawers& drawers = BoundDrawers();
  std::lock_guard guard(drawers.lock);
  auto found = drawers.bound.find(menu);
  return found == drawers.bound.end() ? nullptr : found->second;
}

namespace detail {

bool HasOwnerDrawnItems(const Menu& menu) {
  return std::any_of(menu.items().begin(), menu.items().end(),
                     [](const MenuItem& item) { return item.flags & kMenuOwnerDraw; });
}

uint32_t TrackOwnerDrawnMenu(const Menu& menu, uint32_t flags, int x, int y, MessageWindow* owner) {
  OwnerDrawnPopup popup(menu, owner);
  return popup.Run(flags, x, y);
}

bool RouteOwnerDraw(uint32_t message, LPARAM lparam) {
  if (message == kMsgMeasureItem) {
    auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
    OwnerDrawnMenu* drawer = measure && measure->CtlType == ODT_MENU ? OwnerDrawnMenuOf(measure->menu) : nullptr;
    if (drawer) drawer->MeasureItem(*measure);
    return drawer != nullptr;
  }
  if (message == kMsgDrawItem) {
    auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
    OwnerDrawnMenu* drawer = draw && draw->CtlType == ODT_MENU ? OwnerDrawnMenuOf(draw->menu) : nullptr;
    if (drawer) drawer->DrawItem(*draw);
    return drawer != nullptr;
  }
  return false;
}

}  // namespace detail
}  // namespace platform::ui
