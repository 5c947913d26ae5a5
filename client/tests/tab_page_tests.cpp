/*
 * Drives a tab control and its pages through real Qt widgets and compares what it reports with
 * what is on the screen. A table of cases runs each on a new holder window and control, so no case
 * sees the tabs or the log of another. The recording control turns page notifications into texts
 * such as "activate 2/12", index before id, and the holder notes the commands that reach it. A
 * separate test covers who deletes which page when the control is destroyed.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTabBar>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/popups/TabCtrlSSL.h"
#include "platform/ui/tests/gui_app.h"

namespace {

using namespace platform::ui;
using platform::ui::testing::App;

// The window holding the control: it writes down the commands the pages send on.
class Holder : public MessageWindow {
 public:
  // The holder's map is built on the base map and adds one handler, which GetMessageMap then puts
  // in force.
  Holder() : m_map(&m_baseMap) {
    m_map.On(kMsgCommand, [this](WPARAM wparam, LPARAM) {
      commands.push_back(LowWord(wparam));
      // A value of its own, so that a page's SendMessage can be seen to return the holder's answer
      // when the command was sent on.
      return intptr_t{1};
    });
  }
  std::vector<uint32_t> commands;

 protected:
  const MessageMap& GetMessageMap() const override { return m_map; }
  MessageMap m_map;
};

// The notifications are protected hooks of the control; overriding them is enough to log them in
// the order in which they come.
class RecordingTabs : public CTabCtrlSSL {
 public:
  std::vector<std::string> ops;
  bool initAnswer = true;

 protected:
  bool OnInitPage(int index, int id) override {
    Op("init", index, id);
    return initAnswer;
  }
  void OnActivatePage(int index, int id) override { Op("activate", index, id); }
  void OnDeactivatePage(int index, int id) override { Op("deactivate", index, id); }
  void OnDestroyPage(int index, int id) override { Op("destroy", index, id); }
  void Op(const char* name, int index, int id) {
    ops.push_back(std::string(name) + " " + std::to_string(index) + "/" + std::to_string(id));
  }
};

// Two edits give the focus somewhere to be other than the first control, and the default button
// gives Enter a command that could leave the page.
DialogTemplate Page(const std::u16string& caption) {
  DialogTemplate dialog{caption, "Sans", 8, 0, 0, 180, 100, {}};
  dialog.controls = {{ControlKind::Edit, u"", 1001, 5, 5, 100, 12},
                     {ControlKind::Edit, u"", 1002, 5, 25, 100, 12},
                     {ControlKind::DefaultButton, u"OK", IDOK, 120, 80, 50, 14}};
  return dialog;
}

struct TabsFixture {
  explicit TabsFixture(int width = 400, int height = 300) {
    // The application object must exist before the first widget is made. The checks in this
    // constructor are EXPECTs because an ASSERT returns from the function, which a constructor
    // does not allow.
    App();
    EXPECT_TRUE(holder.Attach(new QWidget));
    holder.GetWidget()->resize(420, 320);
    holder.ShowWindow(true);
    EXPECT_TRUE(tabs.Create(&holder, 0, width, height));
    tabs.GetWidget()->show();
    QApplication::setActiveWindow(holder.GetWidget());  // the offscreen platform activates nothing itself
  }
  void AddThree() {
    EXPECT_EQ(tabs.AddSSLPage(u"Server", 10, Page(u"Server")), 0);
    EXPECT_EQ(tabs.AddSSLPage(u"Options", 11, Page(u"Options")), 1);
    EXPECT_EQ(tabs.AddSSLPage(u"Contact", 12, Page(u"Contact")), 2);
    // Drops the three "init" entries, so a case sees only what it causes itself.
    tabs.ops.clear();
  }
  QWidget* PageWidget(int index) { return tabs.GetSSLPage(index)->GetWidget(); }
  QLineEdit* Edit(int index, uint32_t id) {
    return qobject_cast<QLineEdit*>(ControlOf(tabs.GetSSLPage(index)->GetHandle(), id));
  }
  std::vector<bool> Shown() {
    std::vector<bool> shown;
    // isHidden tells whether the page itself was hidden, whatever the state of the windows around
    // it, where isVisible would also depend on those.
    for (int i = 0; i < tabs.GetSSLPageCount(); ++i) shown.push_back(!PageWidget(i)->isHidden());
    return shown;
  }
  // Declared before the tabs, so the control is destroyed while the window around it still exists.
  Holder holder;
  RecordingTabs tabs;
};

TEST(TabPages, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(TabsFixture&)> run;
  };
  const std::vector<Case> cases = {
      {"the first page is shown at once, later ones stay hidden",
       [](TabsFixture& f) {
         EXPECT_EQ(f.tabs.AddSSLPage(u"Server", 10, Page(u"Server")), 0);
         EXPECT_EQ(f.Shown(), std::vector<bool>{true});
         EXPECT_EQ(f.tabs.AddSSLPage(u"Options", 11, Page(u"Options")), 1);
         EXPECT_EQ(f.Shown(), (std::vector<bool>{true, false}));
         EXPECT_EQ(f.tabs.GetSSLActivePage(), 0);
         EXPECT_EQ(f.tabs.ops, (std::vector<std::string>{"init 0/10", "init 1/11"}));
         // Placed below the strip, 4 pixels in from the edges of 400 x 300.
         int strip = f.tabs.TabBar()->sizeHint().height();
         // The margins take 8 of the 400 pixels in width, leaving 392. With a strip of 30, for
         // example, the page would start at 34 and be 262 high.
         EXPECT_EQ(f.PageWidget(0)->geometry(), QRect(4, strip + 4, 392, 300 - strip - 8));
       }},
      {"no page gives -1 and no tab",
       [](TabsFixture& f) {
         // The cast picks the overload that takes a finished page; a bare nullptr would leave that
         // open. The uint32_t below picks the one that takes a number in place of a template.
         EXPECT_EQ(f.tabs.AddSSLPage(u"Nothing", 1, static_cast<CTabPageSSL*>(nullptr)), -1);
         EXPECT_EQ(f.tabs.GetSSLPageCount(), 0);
         EXPECT_EQ(f.tabs.TabBar()->count(), 0);
         EXPECT_EQ(f.tabs.GetSSLActivePage(), -1);
         EXPECT_EQ(f.tabs.GetSSLPageIndex(1), -1);
         EXPECT_EQ(f.tabs.AddSSLPage(u"No module", 2, uint32_t{138}), -1);
       }},
      {"indexes out of range are refused",
       [](TabsFixture& f) {
         f.AddThree();
         std::u16string title;
         // The values next to the valid range 0 to 2 on both sides.
         for (int index : {-1, 3}) {
           EXPECT_FALSE(f.tabs.ActivateSSLPage(index));
           EXPECT_FALSE(f.tabs.RemoveSSLPage(index));
           EXPECT_EQ(f.tabs.GetSSLPageID(index), -1);
           EXPECT_EQ(f.tabs.SetSSLPageID(index, 5), -1);
           EXPECT_EQ(f.tabs.GetSSLPage(index), nullptr);
           EXPECT_FALSE(f.tabs.GetSSLPageTitle(index, title));
           EXPECT_FALSE(f.tabs.SetSSLPageTitle(index, u"x"));
         }
         // Setting an id returns the one it replaces, so 11 comes back and the page is then found
         // under 21.
         EXPECT_EQ(f.tabs.SetSSLPageID(1, 21), 11);
         EXPECT_EQ(f.tabs.GetSSLPageIndex(21), 1);
         EXPECT_TRUE(f.tabs.SetSSLPageTitle(2, u"Kontakt"));
         EXPECT_TRUE(f.tabs.GetSSLPageTitle(2, title));
         EXPECT_EQ(title, u"Kontakt");
       }},
      {"activating the current page changes nothing; another and back places it anew",
       [](TabsFixture& f) {
         f.AddThree();
         f.PageWidget(0)->move(50, 60);  // moved away: only a new showing puts it back
         EXPECT_TRUE(f.tabs.ActivateSSLPage(0));
         EXPECT_EQ(f.PageWidget(0)->pos(), QPoint(50, 60));
         EXPECT_TRUE(f.tabs.ActivateSSLPage(1));
         EXPECT_EQ(f.Shown(), (std::vector<bool>{false, true, false}));
         EXPECT_TRUE(f.tabs.ActivateSSLPage(0));
         EXPECT_EQ(f.PageWidget(0)->pos(), QPoint(4, f.tabs.TabBar()->sizeHint().height() + 4));
         EXPECT_TRUE(f.tabs.ops.empty());  // no activation notifications on this path
       }},
      {"a selection with the mouse tells the old and the new page",
       [](TabsFixture& f) {
         f.AddThree();
         // The change goes through the tab bar and so takes the path with notifications, unlike
         // ActivateSSLPage. The old page is told before the new one.
         f.tabs.TabBar()->setCurrentIndex(2);  // as a click on the tab does
         EXPECT_EQ(f.tabs.ops, (std::vector<std::string>{"deactivate 0/10", "activate 2/12"}));
         EXPECT_EQ(f.Shown(), (std::vector<bool>{false, false, true}));
         EXPECT_EQ(f.tabs.GetSSLActivePage(), 2);
       }},
      {"the focus comes back to the control that had it",
       [](TabsFixture& f) {
         f.AddThree();
         f.Edit(0, 1002)->setFocus();
         ASSERT_EQ(QApplication::focusWidget(), f.Edit(0, 1002));
         f.tabs.TabBar()->setCurrentIndex(1);
         EXPECT_EQ(QApplication::focusWidget(), f.Edit(1, 1001));  // a page's first control at first
         // The first page was left with its second edit focused. Coming back must restore that
         // edit, not fall back to the first control as on page 1, which had never been shown.
         f.tabs.ActivateSSLPage(0);
         EXPECT_EQ(QApplication::focusWidget(), f.Edit(0, 1002));
       }},
      {"Enter and Esc in a page close nothing and reach no one else",
       [](TabsFixture& f) {
         f.AddThree();
         QLineEdit* edit = f.Edit(0, 1001);
         edit->setFocus();
         for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
           QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
           // sendEvent delivers the key at once, so its effects can be checked right after the
           // loop.
           QApplication::sendEvent(edit, &press);
         }
         EXPECT_FALSE(f.PageWidget(0)->isHidden());
         EXPECT_TRUE(f.holder.IsWindowVisible());
         EXPECT_TRUE(f.holder.commands.empty());
       }},
      {"a routing page sends its commands on to the holder",
       [](TabsFixture& f) {
         f.AddThree();
         // Routing is off at first, and the holder hears nothing. With the flag set, the same
         // message arrives there and its answer 1 comes back to the sender.
         f.tabs.GetSSLPage(1)->SendMessage(kMsgCommand, 1005, 0);
         EXPECT_TRUE(f.holder.commands.empty());
         f.tabs.GetSSLPage(1)->m_bRouteCommand = true;
         EXPECT_EQ(f.tabs.GetSSLPage(1)->SendMessage(kMsgCommand, 1005, 0), 1);
         EXPECT_EQ(f.holder.commands, std::vector<uint32_t>{1005});
       }},
      {"removing the selected last tab of three shows the second first",
       [](TabsFixture& f) {
         f.AddThree();
         f.tabs.ActivateSSLPage(2);
         EXPECT_TRUE(f.tabs.RemoveSSLPage(2));
         // The neighbour is shown without an "activate" entry; only the removal itself is
         // notified.
         EXPECT_EQ(f.tabs.ops, std::vector<std::string>{"destroy 2/12"});
         EXPECT_EQ(f.tabs.GetSSLPageCount(), 2);
         EXPECT_EQ(f.tabs.GetSSLActivePage(), 1);
         EXPECT_EQ(f.Shown(), (std::vector<bool>{false, true}));
         EXPECT_TRUE(f.tabs.RemoveSSLPage(0));  // not the selected one
         // The selected page has not changed, but it moves from index 1 to 0 when the tab before
         // it goes. Its id 11 proves that it is the same page.
         EXPECT_EQ(f.tabs.GetSSLActivePage(), 0);
         EXPECT_EQ(f.tabs.GetSSLPageID(0), 11);
       }},
      {"a page added to an empty control is shown where it was made",
       [](TabsFixture& f) {
         // With no size there is no area to lay the page out in, so it keeps its own position 0, 0
         // instead of moving 4 pixels in, yet it is shown.
         f.tabs.GetWidget()->resize(0, 0);
         EXPECT_EQ(f.tabs.AddSSLPage(u"Server", 10, Page(u"Server")), 0);
         EXPECT_EQ(f.PageWidget(0)->pos(), QPoint(0, 0));
         EXPECT_EQ(f.Shown(), std::vector<bool>{true});
       }},
  };
  for (const Case& c : cases) {
    // Names the case in each failure. An ASSERT in a case leaves only its lambda, so the remaining
    // cases still run.
    SCOPED_TRACE(c.name);
    TabsFixture f;
    c.run(f);
  }
}

// Counts only pages of the class below. The page that the control makes itself is not among them,
// so a count of 1 at the end means that the caller's page was not deleted.
int g_pagesAlive = 0;
class CountedPage : public CTabPageSSL {
 public:
  CountedPage() { ++g_pagesAlive; }
  ~CountedPage() override { --g_pagesAlive; }
};

TEST(TabPages, DestroyingTheControlDeletesItsOwnPagesAndLeavesTheCallersAlive) {
  App();
  Holder holder;
  ASSERT_TRUE(holder.Attach(new QWidget));
  // Held outside the inner block, so that the page lives longer than the control.
  auto own = std::make_unique<CountedPage>();
  {
    RecordingTabs tabs;
    ASSERT_TRUE(tabs.Create(&holder, 0, 300, 200));
    ASSERT_TRUE(own->Create(Page(u"Mine"), holder.GetHandle()));
    EXPECT_EQ(tabs.AddSSLPage(u"Mine", 1, own.get()), 0);
    EXPECT_EQ(tabs.AddSSLPage(u"Made", 2, Page(u"Made")), 1);
    tabs.ops.clear();
    tabs.Destroy();
    // Pages go from the last to the first, so the index in each notification is still that of the
    // tab being removed.
    EXPECT_EQ(tabs.ops, (std::vector<std::string>{"destroy 1/2", "destroy 0/1"}));
    EXPECT_EQ(tabs.GetSSLPageCount(), 0);
  }
  EXPECT_EQ(g_pagesAlive, 1);
  EXPECT_FALSE(own->GetHandle());  // alive, its window gone
}

}  // namespace
