/*
 * Provides a tab strip built on Qt whose pages are dialog windows driven by window messages. The
 * page list, the id list and the remembered focus widgets run in parallel by tab index and must
 * change together. A user's click arrives through OnSelChanged and calls the activation hooks; a
 * switch made by code goes through ActivateSSLPage, which sets a flag so that the strip's signal
 * is ignored. Commands and notifications travel from a page to the control and from there to the
 * control's parent.
 */
#include "client/popups/TabCtrlSSL.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTabBar>
#include <QWidget>

#include "language/ResourcePack.h"

using namespace platform::ui;

namespace {

// Calls a function for the events of one object that it wants; the function says whether it took the event.
class EventHook : public QObject {
 public:
  // The target becomes the hook's parent and deletes it, so callers keep no pointer to it.
  EventHook(QObject* target, std::function<bool(QEvent*)> hook) : QObject(target), hook_(std::move(hook)) {
    target->installEventFilter(this);
  }
  // Returning true stops the event before the target sees it; false lets it through.
  bool eventFilter(QObject*, QEvent* event) override { return hook_(event); }

 private:
  std::function<bool(QEvent*)> hook_;
};

}  // namespace

CTabPageSSL::CTabPageSSL() : m_pageMap(&m_baseMap) {}

CTabPageSSL::CTabPageSSL(uint32_t templateId, HWND parent)
    : m_pageMap(&m_baseMap), m_templateId(templateId), m_parent(parent) {}

CTabPageSSL::~CTabPageSSL() { Destroy(); }

bool CTabPageSSL::Create(const DialogTemplate& dialog, HWND parent) {
  if (!CreateFromTemplate(dialog, parent)) return false;
  QWidget* widget = GetWidget();
  // Qt::Widget makes the dialog an embedded child instead of a window of its own.
  if (QWidget* owner = WidgetOf(parent)) widget->setParent(owner, Qt::Widget);
  widget->hide();
  widget->setAttribute(Qt::WA_Moved);  // stays where it was made; a dialog would centre itself when shown
  // Esc would close the dialog; a page hands it to OnCancel as the Cancel command instead.
  new EventHook(widget, [this](QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape) return false;
    // This enters WindowProc's Cancel branch, so a handler in the message map takes precedence
    // over OnCancel.
    SendMessage(kMsgCommand, IDCANCEL, 0);
    return true;
  });
  return true;
}

intptr_t CTabPageSSL::WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) {
  // OK and Cancel end here and are not routed on, so a page's own buttons do not reach the window
  // around the control. OnOK and OnCancel run only if the message map has no handler.
  if (message == kMsgCommand && (LowWord(wparam) == IDOK || LowWord(wparam) == IDCANCEL) && HighWord(wparam) == 0) {
    intptr_t result = 0;
    if (!GetMessageMap().Dispatch(message, wparam, lparam, result)) {
      if (LowWord(wparam) == IDOK) OnOK();
      else OnCancel();
    }
    return result;
  }
  intptr_t own = MessageWindow::WindowProc(message, wparam, lparam);
  bool route = (message == kMsgCommand && m_bRouteCommand) || (message == kMsgNotify && m_bRouteNotify);
  // The page has already handled the message itself, but with a route target the caller gets the
  // target's answer.
  if (route && m_routeTarget) return m_routeTarget->SendMessage(message, wparam, lparam);
  return own;
}

CTabCtrlSSL::CTabCtrlSSL() : m_tabMap(&m_baseMap) {
  m_tabMap.On(kMsgDestroy, [this](WPARAM, LPARAM) {
    OnDestroy();
    return intptr_t{0};
  });
}

// The window is torn down while this class's members still exist, because the destroy handler uses
// them.
CTabCtrlSSL::~CTabCtrlSSL() { Destroy(); }

bool CTabCtrlSSL::Create(MessageWindow* parent, uint32_t style, int width, int height) {
  auto* control = new QWidget(parent ? parent->GetWidget() : nullptr);
  m_parent = parent;
  m_style = style;
  m_tabBar = new QTabBar(control);
  // With the vertical style, the bottom flag means the right-hand side.
  if (style & TCS_VERTICAL) m_tabBar->setShape((style & TCS_BOTTOM) ? QTabBar::RoundedEast : QTabBar::RoundedWest);
  else if (style & TCS_BOTTOM) m_tabBar->setShape(QTabBar::RoundedSouth);
  control->resize(width, height);
  // Qt sends this signal for changes made by code too, so calls that can move the current tab are
  // wrapped in m_selectingFromCode.
  QObject::connect(m_tabBar, &QTabBar::currentChanged, [this](int index) { OnSelChanged(index); });
  new EventHook(m_tabBar, [this](QEvent* event) {
    // The strip never keeps the focus: it goes on to the current page's window; when it leaves, the page keeps
    // the window that has it.
    if (event->type() == QEvent::FocusIn && InRange(m_current) && m_focusWindows[m_current]) {
      m_focusWindows[m_current]->setFocus();
    } else if (event->type() == QEvent::FocusOut && InRange(m_current)) {
      m_focusWindows[m_current] = QApplication::focusWidget();
    }
    // The event is only observed; the strip still handles it.
    return false;
  });
  return Attach(control);
}

// The caller keeps ownership: removing the tab destroys the page's window but does not delete the
// object.
int CTabCtrlSSL::AddSSLPage(const std::u16string& title, int pageId, CTabPageSSL* page) {
  return AddPage(title, pageId, TabDelete{page, false});
}

int CTabCtrlSSL::AddSSLPage(const std::u16string& title, int pageId, const DialogTemplate& dialog) {
  auto* page = new CTabPageSSL;
  if (!page->Create(dialog, GetHandle())) {
    delete page;
    return -1;
  }
  // Marked for deletion, so RemoveSSLPage and OnDestroy delete this page after destroying its
  // window.
  return AddPage(title, pageId, TabDelete{page, true});
}

int CTabCtrlSSL::AddSSLPage(const std::u16string& title, int pageId, uint32_t templateId) {
  // Only the low 16 bits select the template; without resources or a matching dialog the result is
  // -1.
  auto dialog = m_resources ? m_resources->LoadDialog(templateId & 0xFFFF) : nullptr;
  if (!dialog) return -1;
  return AddSSLPage(title, pageId, *dialog);
}

int CTabCtrlSSL::AddPage(const std::u16string& title, int pageId, TabDelete entry) {
  if (!m_tabBar) return -1;
  int index = GetSSLPageCount();
  m_selectingFromCode = true;  // the first tab becomes the current one without a user's choice
  int inserted = m_tabBar->insertTab(index, QString::fromStdU16String(title));
  m_selectingFromCode = false;
  if (inserted != index) return -1;
  if (!entry.pPage || !entry.pPage->GetWidget()) {
    // The tab was inserted before the page was checked, so it is taken out again to keep the strip
    // and the lists the same length.
    m_selectingFromCode = true;
    m_tabBar->removeTab(index);
    m_selectingFromCode = false;
    return -1;
  }
  // Page and id are stored before OnInitPage so that the hook can look them up by index. The focus
  // entry follows only afterwards, so the hook must not activate the new page.
  m_pages.push_back(entry);
  m_pageIds.push_back(pageId);
  QWidget* page = entry.pPage->GetWidget();
  page->setParent(GetWidget(), Qt::Widget);
  page->hide();
  page->setAttribute(Qt::WA_Moved);
  entry.pPage->SetRouteTarget(this);
  QSize client = GetWidget()->size();
  // A control without a size yet skips this; ShowPage lays the page out again when it is selected.
  if (client.width() > 0 && client.height() > 0) ResizeDialog(index, client.width(), client.height());
  QWidget* focus = nullptr;
  // True gives the focus to the first direct child. False means that the hook has placed the focus
  // itself, and the widget holding it now is remembered.
  if (OnInitPage(index, pageId)) {
    auto children = page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (!children.isEmpty()) focus = children.first();
  } else {
    focus = QApplication::focusWidget();
  }
  m_focusWindows.emplace_back(focus);
  // The first page is shown at once, without a call to OnActivatePage.
  if (index == 0) {
    m_current = 0;
    entry.pPage->SendMessage(kMsgShowWindow, 1, 0);
    page->show();
  }
  return index;
}

void CTabCtrlSSL::ResizeDialog(int index, int width, int height) {
  if (!InRange(index) || !m_pages[index].pPage || !m_tabBar) return;
  QWidget* page = m_pages[index].pPage->GetWidget();
  if (!page) return;
  // The page gets what the strip leaves, with a margin of 4 on each side: a 400 by 300 control
  // with a strip 30 high on top places it at (4, 34), 392 wide and 262 high.
  QSize tab = m_tabBar->sizeHint();
  int rows = 1;
  QRect place;
  if (m_style & TCS_VERTICAL) {
    int strip = tab.width() * rows;
    int left = (m_style & TCS_BOTTOM) ? 4 : strip + 4;
    place = QRect(left, 4, width - strip - 8, height - 8);
  } else {
    int strip = tab.height() * rows;
    int top = (m_style & TCS_BOTTOM) ? 4 : strip + 4;
    place = QRect(4, top, width - 8, height - strip - 8);
  }
  page->setGeometry(place);
}

// Needs a valid index, which the callers check.
void CTabCtrlSSL::ShowPage(int index) {
  if (m_focusWindows[index]) m_focusWindows[index]->setFocus();
  QSize client = GetWidget()->size();
  // Catches up with any size change made while the page was hidden.
  ResizeDialog(index, client.width(), client.height());
  m_pages[index].pPage->SendMessage(kMsgShowWindow, 1, 0);  // as a page shown by ShowWindow hears
  if (QWidget* page = m_pages[index].pPage->GetWidget()) page->show();
  if (m_focusWindows[index]) m_focusWindows[index]->setFocus();  // a hidden widget takes no focus
}

void CTabCtrlSSL::LeavePage(int index) {
  if (!InRange(index)) return;
  // Must come before hiding, which takes the focus away from the page's widgets. ShowPage gives it
  // back later.
  m_focusWindows[index] = QApplication::focusWidget();
  m_pages[index].pPage->SendMessage(kMsgShowWindow, 0, 0);
  if (QWidget* page = m_pages[index].pPage->GetWidget()) page->hide();
}

void CTabCtrlSSL::OnSelChanged(int index) {
  if (m_selectingFromCode) return;
  // A choice of the user: the old page is told and left, then the new one is shown and told.
  if (InRange(m_current)) {
    OnDeactivatePage(m_current, m_pageIds[m_current]);
    LeavePage(m_current);
  }
  m_current = index;
  // Qt reports -1 when no tab is current.
  if (!InRange(index)) return;
  ShowPage(index);
  OnActivatePage(index, m_pageIds[index]);
}

// Unlike a click, this calls neither OnDeactivatePage nor OnActivatePage. Choosing the current
// page again succeeds and changes nothing.
bool CTabCtrlSSL::ActivateSSLPage(int index) {
  if (!InRange(index)) return false;
  if (index == m_current) return true;
  LeavePage(m_current);
  m_selectingFromCode = true;
  m_tabBar->setCurrentIndex(index);
  m_selectingFromCode = false;
  m_current = index;
  ShowPage(index);
  return true;
}

int CTabCtrlSSL::GetSSLActivePage() const { return InRange(m_current) ? m_current : -1; }

bool CTabCtrlSSL::RemoveSSLPage(int index) {
  if (!InRange(index)) return false;
  // The hook runs while the page, its id and its window still exist.
  OnDestroyPage(index, m_pageIds[index]);
  if (GetSSLPageCount() > 1 && index == m_current) {
    // The current page hands over before it goes: the last one to its left neighbour, any other to
    // its right. Of three pages, removing 2 selects 1 and removing 0 selects 1.
    ActivateSSLPage(index == GetSSLPageCount() - 1 ? GetSSLPageCount() - 2 : index + 1);
  }
  m_selectingFromCode = true;
  m_tabBar->removeTab(index);
  m_selectingFromCode = false;
  // The entry is copied so that the lists can already be consistent without the page when its
  // window is destroyed.
  TabDelete entry = m_pages[index];
  m_pages.erase(m_pages.begin() + index);
  m_focusWindows.erase(m_focusWindows.begin() + index);
  m_pageIds.erase(m_pageIds.begin() + index);
  // Later tabs have moved down by one; the strip knows the new position and gives -1 when it is
  // empty.
  m_current = m_tabBar->currentIndex();
  entry.pPage->Destroy();
  if (entry.bDelete) delete entry.pPage;
  GetWidget()->update();
  return true;
}

void CTabCtrlSSL::OnDestroy() {
  // Runs from last to first and clears the lists only afterwards, so each index is still valid
  // when OnDestroyPage receives it.
  for (int index = GetSSLPageCount() - 1; index >= 0; --index) {
    OnDestroyPage(index, m_pageIds[index]);
    m_pages[index].pPage->Destroy();
    if (m_pages[index].bDelete) delete m_pages[index].pPage;
  }
  m_pages.clear();
  m_focusWindows.clear();
  m_pageIds.clear();
  m_current = -1;
  m_tabBar = nullptr;  // goes with the control's widget
}

bool CTabCtrlSSL::GetSSLPageTitle(int index, std::u16string& title) const {
  if (!InRange(index)) return false;
  title = m_tabBar->tabText(index).left(1023).toStdU16String();
  return true;
}

bool CTabCtrlSSL::SetSSLPageTitle(int index, const std::u16string& title) {
  if (!InRange(index)) return false;
  m_tabBar->setTabText(index, QString::fromStdU16String(title));
  m_tabBar->update();
  return true;
}

int CTabCtrlSSL::GetSSLPageID(int index) const { return InRange(index) ? m_pageIds[index] : -1; }

// Returns the previous id, or -1 for a bad index; a stored id of -1 looks the same to the caller.
int CTabCtrlSSL::SetSSLPageID(int index, int pageId) {
  if (!InRange(index)) return -1;
  int old = m_pageIds[index];
  m_pageIds[index] = pageId;
  return old;
}

CTabPageSSL* CTabCtrlSSL::GetSSLPage(int index) const { return InRange(index) ? m_pages[index].pPage : nullptr; }

// Ids are not checked for uniqueness; with duplicates the lowest index wins.
int CTabCtrlSSL::GetSSLPageIndex(int pageId) const {
  for (int index = 0; index < GetSSLPageCount(); ++index) {
    if (m_pageIds[index] == pageId) return index;
  }
  return -1;
}

// The default hooks do nothing, and true here lets AddPage pick the first child for the focus.
bool CTabCtrlSSL::OnInitPage(int, int) { return true; }
void CTabCtrlSSL::OnActivatePage(int, int) {}
void CTabCtrlSSL::OnDeactivatePage(int, int) {}
void CTabCtrlSSL::OnDestroyPage(int, int) {}

intptr_t CTabCtrlSSL::WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) {
  // Commands and notifications of the pages belong to the window that holds the control.
  if ((message == kMsgCommand || message == kMsgNotify) && m_parent) {
    return m_parent->SendMessage(message, wparam, lparam);
  }
  // Without a parent, commands and notifications get the default handling as well.
  return MessageWindow::WindowProc(message, wparam, lparam);
}
