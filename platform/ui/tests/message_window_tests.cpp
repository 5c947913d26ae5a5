/*
 * Checks how windows receive messages: through a chain of maps, by posts from other threads, from
 * timers, and from the controls and menus they own. The test windows write down what each handler
 * heard, and the tests compare that record with the expected order. Sent messages are answered at
 * once, while posts, wakes and timer ticks need the event loop, so tests pump events before they
 * look at the record. Message boxes and popup menus are answered by functions set for the whole
 * program, which a test must take out again because they refer to its local variables.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/gui_wake.h"
#include "platform/ui/message_window.h"
#include "platform/ui/tests/gui_app.h"

namespace platform::ui {
namespace {

using testing::App;

using testing::PumpUntil;

// A base class and a subclass as a dialog's hierarchy declares them; each handler writes its name.
class BaseWindow : public MessageWindow {
 public:
  // The map is linked to the one of MessageWindow, where the search goes on when no entry here
  // matches.
  BaseWindow() : m_map(&m_baseMap) {
    m_map.OnCommand(150, [this](uint32_t) { seen.push_back("base 150"); })
        .On(0x0500, [this](WPARAM, LPARAM) { seen.push_back("base 0x500"); return intptr_t{5}; })
        .On(kMsgTimer, [this](WPARAM id, LPARAM) { ticks.push_back(static_cast<uint32_t>(id)); return intptr_t{0}; });
  }
  std::vector<std::string> seen;
  std::vector<uint32_t> ticks;

 protected:
  // Dispatch starts at the map returned here, so a subclass that returns its own map is asked
  // before its base.
  const MessageMap& GetMessageMap() const override { return m_map; }
  // The result -7 is given by no handler here, so a message that fell through every map can be
  // told by its result as well as by its text.
  intptr_t DefWindowProc(uint32_t message, WPARAM, LPARAM) override {
    seen.push_back("default " + std::to_string(message));
    return -7;
  }
  // It is protected and not private because SubWindow links its own map to it.
  MessageMap m_map;
};

class SubWindow : public BaseWindow {
 public:
  // Entries are tried in the order they are added, so the one for 100 must come before the range
  // that also holds 100. The base part is built first, so m_map exists when its address is taken.
  SubWindow() : m_subMap(&m_map) {
    m_subMap.OnCommand(100, [this](uint32_t) { seen.push_back("exact 100"); })
        .OnCommandRange(100, 200, [this](uint32_t id) { seen.push_back("range " + std::to_string(id)); })
        .On(0x0500, [this](WPARAM wparam, LPARAM) {
          seen.push_back("sub 0x500");
          return static_cast<intptr_t>(wparam);
        })
        .On(kMsgCreate, [this](WPARAM, LPARAM) { seen.push_back("create"); return refuseCreate ? intptr_t{-1} : 0; })
        .On(kMsgDestroy, [this](WPARAM, LPARAM) { seen.push_back("destroy"); return intptr_t{0}; })
        .On(kMsgUser + 1, [this](WPARAM wparam, LPARAM) {
          posts.push_back(static_cast<int>(wparam));
          return intptr_t{0};
        })
        .On(kMsgUser + 2, [this](WPARAM wparam, LPARAM) {
          // The wparam stands for the posted object, not a number to use. Taking it out leaves
          // nothing pending for the window, and the handler then owns it.
          auto object = platform::TakePostedObject<std::string>(GetSafeHwnd(), wparam);
          if (object) posts.push_back(static_cast<int>(object->size()));
          return intptr_t{0};
        });
  }
  // When set, the create handler answers -1, which makes Attach fail.
  bool refuseCreate = false;
  std::vector<int> posts;

 protected:
  const MessageMap& GetMessageMap() const override { return m_subMap; }
  MessageMap m_subMap;
};

// No widget is attached here: SendMessage goes through the maps without one.
TEST(MessageMaps, FirstMatchingEntryWinsThenTheBaseMapThenTheDefault) {
  struct Case {
    uint32_t message;
    WPARAM wparam;
    std::string handler;
    intptr_t result;
  };
  // The low word of wparam holds the command id, so a code in the high word does not change the
  // match. Both ends of the range belong to it: 200 is taken, while 201 and 99 fall through to the
  // default, where kMsgCommand is written as 273. Message 0x0501 appears as 1281.
  const Case cases[] = {
      {kMsgCommand, 100, "exact 100", 0},                      // declared before the range
      {kMsgCommand, MakeWParam(100, 0x0300), "exact 100", 0},  // a notification code in the high word
      {kMsgCommand, 150, "range 150", 0},                      // the subclass's range before the base's entry
      {kMsgCommand, 200, "range 200", 0},                      // the last id of the range is in it
      {kMsgCommand, 201, "default 273", -7},
      {kMsgCommand, 99, "default 273", -7},
      {0x0500, 9, "sub 0x500", 9},
      {0x0501, 0, "default 1281", -7},
  };
  SubWindow window;
  for (const Case& c : cases) {
    window.seen.clear();
    EXPECT_EQ(window.SendMessage(c.message, c.wparam, 0), c.result) << c.handler;
    // Exactly one entry shows that the search ends at the first match and the base handler is not
    // run as well.
    ASSERT_EQ(window.seen.size(), 1u) << c.handler;
    EXPECT_EQ(window.seen[0], c.handler);
  }
  BaseWindow base;  // the base alone answers from its own map
  EXPECT_EQ(base.SendMessage(kMsgCommand, 150, 0), 0);
  EXPECT_EQ(base.SendMessage(0x0500, 0, 0), 5);
  EXPECT_EQ(base.seen, (std::vector<std::string>{"base 150", "base 0x500"}));
}

TEST(MessageWindows, CreateAndDestroyReachTheMapAndARefusedCreateLeavesNoWindow) {
  App();
  SubWindow window;
  ASSERT_TRUE(window.Attach(new QWidget));
  EXPECT_TRUE(IsWindow(window.GetHandle()));
  EXPECT_NE(window.GetSafeHwnd(), 0u);
  // The handle is kept before Destroy so that it can still be asked about afterwards.
  HWND handle = window.GetHandle();
  window.Destroy();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(window.seen, (std::vector<std::string>{"create", "destroy"}));

  SubWindow refused;
  refused.refuseCreate = true;
  // The handler refused the creation, so Attach reports failure and both forms of the handle are
  // empty.
  EXPECT_FALSE(refused.Attach(new QWidget));
  EXPECT_FALSE(refused.GetHandle());
  EXPECT_EQ(refused.GetSafeHwnd(), 0u);
}

TEST(MessageWindows, PostsFromOtherThreadsRunOnTheGuiThreadInOrderAndWaitWhileHeld) {
  App();
  SubWindow window;
  ASSERT_TRUE(window.Attach(new QWidget));
  // The poster gets the handle as a value and never touches the window object, which belongs to
  // the GUI thread.
  platform::WindowHandle target = window.GetSafeHwnd();
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) platform::PostWindowMessage(target, kMsgUser + 1, i);
  });
  // After the join all 50 posts are queued, and this thread has run no events in the meantime.
  poster.join();
  EXPECT_TRUE(window.posts.empty());  // nothing runs before the loop does
  ASSERT_TRUE(PumpUntil([&] { return window.posts.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(window.posts[i], i);

  window.posts.clear();
  window.HoldPosts();
  window.PostMessage(kMsgUser + 1, 1);
  window.PostMessage(kMsgUser + 1, 2);
  // The loop does run for 30 ms here, so the posts are missing because they are held and not for
  // want of a chance.
  PumpMessages(30);
  EXPECT_TRUE(window.posts.empty());
  window.ReleasePosts();
  EXPECT_TRUE(window.posts.empty());  // not inside the code that held them
  // This post is made after the release but before the loop runs, and it must still come after the
  // two that were held.
  window.PostMessage(kMsgUser + 1, 3);
  ASSERT_TRUE(PumpUntil([&] { return window.posts.size() == 3; }));
  EXPECT_EQ(window.posts, (std::vector<int>{1, 2, 3}));
}

// Wakes from another thread run the handler on the GUI thread; wakes that come before it runs share one run, and
// one that comes while it runs runs it once more, so that nothing queued meanwhile waits for a later wake.
TEST(GuiWakes, WakesBeforeARunShareItAndOneDuringTheRunRunsItAgain) {
  App();
  std::vector<std::thread::id> ranOn;
  bool wakeDuringRun = false;
  // The handler is written before wake exists, so it reaches it through a pointer that is filled
  // in just below.
  GuiWake* self = nullptr;
  GuiWake wake([&] {
    ranOn.push_back(std::this_thread::get_id());
    if (wakeDuringRun) {
      // The flag is cleared before waking; otherwise each run would ask for another without end.
      wakeDuringRun = false;
      self->Wake();
    }
  });
  self = &wake;
  std::thread waker([&] {
    for (int i = 0; i < 20; ++i) wake.Wake();
  });
  waker.join();
  EXPECT_TRUE(ranOn.empty());  // nothing runs before the loop does
  ASSERT_TRUE(PumpUntil([&] { return !ranOn.empty(); }));
  // One run has been seen; the extra 30 ms would show any further run left over from the 20 wakes.
  PumpMessages(30);
  EXPECT_EQ(ranOn, std::vector<std::thread::id>{std::this_thread::get_id()});

  wakeDuringRun = true;
  wake.Wake();
  // One run was counted before. This wake adds a second, and the wake made inside it a third.
  EXPECT_TRUE(PumpUntil([&] { return ranOn.size() == 3; }));
}

// The count is global because the destructor has no other way to report; the test sets it back to
// 0 first.
int g_freed = 0;
struct Counted {
  ~Counted() { ++g_freed; }
};

TEST(MessageWindows, AnObjectPostedToAWindowDestroyedBeforeItRanIsFreed) {
  App();
  g_freed = 0;
  {
    SubWindow window;
    ASSERT_TRUE(window.Attach(new QWidget));
    ASSERT_TRUE(platform::PostOwnedMessage(window.GetSafeHwnd(), kMsgUser + 3, std::make_unique<Counted>()));
    // Destroy clears the window's own handle, so the old value is kept to post to a window that is
    // gone.
    platform::WindowHandle gone = window.GetSafeHwnd();
    window.Destroy();
    // The object is freed by Destroy itself, before the loop has run.
    EXPECT_EQ(g_freed, 1);
    EXPECT_FALSE(platform::PostOwnedMessage(gone, kMsgUser + 3, std::make_unique<Counted>()));
    // A post that fails has still taken the object over and frees it, so the caller has nothing to
    // clean up.
    EXPECT_EQ(g_freed, 2);
  }
  PumpMessages(20);  // the queued run finds the window gone
  EXPECT_EQ(g_freed, 2);

  SubWindow taker;  // a handler that takes its object
  ASSERT_TRUE(taker.Attach(new QWidget));
  ASSERT_TRUE(platform::PostOwnedMessage(taker.GetSafeHwnd(), kMsgUser + 2, std::make_unique<std::string>("abc")));
  ASSERT_TRUE(PumpUntil([&] { return !taker.posts.empty(); }));
  // The handler records the length of the string, 3 for abc.
  EXPECT_EQ(taker.posts, std::vector<int>{3});
  EXPECT_EQ(platform::PostedObjectsPending(taker.GetSafeHwnd()), 0u);
}

TEST(MessageWindows, TimersTickByIdAreReplacedByTheSameIdAndStopWhenKilled) {
  App();
  BaseWindow window;
  EXPECT_FALSE(window.SetTimer(1, 10));  // no window yet
  ASSERT_TRUE(window.Attach(new QWidget));
  // A period of 0 is refused and starts no timer.
  EXPECT_FALSE(window.SetTimer(1, 0));

  ASSERT_TRUE(window.SetTimer(1001, 10));
  ASSERT_TRUE(PumpUntil([&] { return window.ticks.size() >= 3; }));
  for (uint32_t id : window.ticks) EXPECT_EQ(id, 1001u);

  ASSERT_TRUE(window.SetTimer(1001, 60000));  // the same id: the new period replaces the old one
  EXPECT_EQ(window.TimerPeriod(1001), 60000);
  window.ticks.clear();
  // The wait is eight times the old period of 10 ms, so a timer that had kept running would have
  // ticked.
  PumpMessages(80);
  EXPECT_TRUE(window.ticks.empty());

  ASSERT_TRUE(window.SetTimer(7, 10));
  ASSERT_TRUE(PumpUntil([&] { return !window.ticks.empty(); }));
  EXPECT_TRUE(window.KillTimer(7));
  // A period of 0 means that the id has no timer, and killing it a second time reports false.
  EXPECT_EQ(window.TimerPeriod(7), 0);
  EXPECT_FALSE(window.KillTimer(7));
  // Killing 7 leaves the timer with the other id running.
  EXPECT_TRUE(window.HasTimer(1001));
  window.ticks.clear();
  PumpMessages(60);
  EXPECT_TRUE(window.ticks.empty());
}

TEST(MessageBoxes, TheAnswererGetsTextCaptionAndIconAndAProgramCanLogToAFile) {
  App();
  std::vector<MessageBoxCall> calls;
  // The answer is returned as it is, even No for a box that offers just OK, so a test can steer
  // the code behind any box.
  SetMessageBoxAnswerer([&](const MessageBoxCall& call) {
    calls.push_back(call);
    return kIdNo;
  });
  EXPECT_EQ(MessageBox(HWND{}, u"Please select at least one adapter", u"Network Adapter Options",
                       kMbOk | kMbIconWarning),
            kIdNo);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, u"Please select at least one adapter");
  EXPECT_EQ(calls[0].caption, u"Network Adapter Options");
  // The mask leaves the icon part of the type and drops the buttons.
  EXPECT_EQ(calls[0].type & 0xF0, kMbIconWarning);
  SetMessageBoxAnswerer(nullptr);

  // The process id keeps test programs that run side by side from sharing one file.
  auto path = std::filesystem::temp_directory_path() / ("zv_boxes_" + std::to_string(::getpid()) + ".txt");
  std::filesystem::remove(path);
  ::setenv("ZV_MESSAGE_BOX_LOG", path.c_str(), 1);
  // With the log set and no answerer, a box does not wait for a user: it answers Yes when it
  // offers Yes and No, and OK when it offers OK.
  EXPECT_EQ(MessageBox(HWND{}, u"Löschen?", u"Kontakt", kMbYesNo | kMbIconQuestion), kIdYes);
  EXPECT_EQ(MessageBox(HWND{}, u"Done", u"Info", kMbOk), kIdOk);
  ::unsetenv("ZV_MESSAGE_BOX_LOG");
  QFile file(QString::fromStdString(path.string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Each box adds a line of caption, text and type. The first type is 36, the sum of 4 for Yes and
  // No and 32 for the question icon.
  EXPECT_EQ(QString::fromUtf8(file.readAll()), QString::fromUtf8("Kontakt|Löschen?|36\nInfo|Done|0\n"));
  std::filesystem::remove(path);
}

class EditWindow : public MessageWindow {
 public:
  // Command 1 has its own entry ahead of the one for all commands, so it is written as ok and the
  // others as id and notification code. In the other order the general entry would take it too.
  EditWindow() : m_map(&m_baseMap) {
    m_map.OnCommand(1, [this](uint32_t) { events.push_back("ok"); })
        .On(kMsgCommand, [this](WPARAM wparam, LPARAM) {
          events.push_back(std::to_string(LowWord(wparam)) + ":" + std::to_string(HighWord(wparam)));
          return intptr_t{0};
        })
        .On(kMsgInitDialog, [this](WPARAM, LPARAM) { events.push_back("init"); return intptr_t{1}; })
        .On(kMsgCreate, [this](WPARAM, LPARAM) { events.push_back("create"); return intptr_t{0}; });
  }
  std::vector<std::string> events;

 protected:
  const MessageMap& GetMessageMap() const override { return m_map; }
  MessageMap m_map;
};

TEST(TemplateDialogs, EachControlKindIsMadeAndEditsReportChangesAlsoWhenSetByCode) {
  App();
  DialogTemplate dialog{u"Options", "Sans", 8, 0, 0, 200, 120, {}};
  dialog.controls = {
      {ControlKind::Label, u"Name", 1100, 5, 5, 40, 8},     {ControlKind::Edit, u"", 1101, 50, 5, 100, 12},
      {ControlKind::CheckBox, u"Auto", 1102, 5, 20, 60, 10}, {ControlKind::GroupBox, u"Server", 1103, 5, 35, 190, 40},
      {ControlKind::Button, u"Apply", 1104, 5, 90, 50, 14},  {ControlKind::DefaultButton, u"OK", 1, 140, 90, 50, 14},
  };
  EditWindow window;
  ASSERT_TRUE(window.CreateFromTemplate(dialog, HWND{}));
  // The create message comes before the one that starts the dialog, and both have been handled
  // when CreateFromTemplate returns.
  EXPECT_EQ(window.events, (std::vector<std::string>{"create", "init"}));
  EXPECT_NE(qobject_cast<QLabel*>(ControlOf(window.GetHandle(), 1100)), nullptr);
  EXPECT_NE(qobject_cast<QCheckBox*>(ControlOf(window.GetHandle(), 1102)), nullptr);
  EXPECT_NE(qobject_cast<QGroupBox*>(ControlOf(window.GetHandle(), 1103)), nullptr);
  auto* ok = qobject_cast<QPushButton*>(ControlOf(window.GetHandle(), 1));
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault());
  auto* edit = qobject_cast<QLineEdit*>(ControlOf(window.GetHandle(), 1101));
  ASSERT_NE(edit, nullptr);

  window.events.clear();
  edit->setText("5551234");  // set by code, as a dialog fills its fields
  ok->click();
  qobject_cast<QPushButton*>(ControlOf(window.GetHandle(), 1104))->click();
  // The edit's change arrives with kEnChange in the high word, a plain button click with 0. The
  // click on OK meets the entry for command 1.
  EXPECT_EQ(window.events, (std::vector<std::string>{"1101:" + std::to_string(kEnChange), "ok", "1104:0"}));
}

TEST(PopupMenus, TheChoiceReachesTheOwnerAsACommandAndTheDefaultItemMovesByPosition) {
  App();
  Menu menu;
  menu.items().push_back(MenuItem{u"&Options", 32771, kMenuDefault, nullptr});
  menu.items().push_back(MenuItem{u"", 0, kMenuSeparator, nullptr});
  menu.items().push_back(MenuItem{u"E&xit", 32772, 0, nullptr});
  // The second argument is a position when the third is true and a command when it is false.
  // Setting a default takes the mark from the item that had it.
  EXPECT_TRUE(SetMenuDefaultItem(menu, 2, true));
  EXPECT_EQ(menu.items()[0].flags & kMenuDefault, 0u);
  EXPECT_NE(menu.items()[2].flags & kMenuDefault, 0u);
  EXPECT_FALSE(SetMenuDefaultItem(menu, 1, true));  // a separator
  // The menu has three items, so position 3 is one past the end.
  EXPECT_FALSE(SetMenuDefaultItem(menu, 3, true));
  EXPECT_FALSE(SetMenuDefaultItem(menu, 40000, false));
  EXPECT_TRUE(SetMenuDefaultItem(menu, 32771, false));
  EXPECT_NE(menu.items()[0].flags & kMenuDefault, 0u);

  struct Seen {
    uint32_t flags;
    int x, y;
  };
  std::vector<Seen> seen;
  uint32_t answer = 32772;
  // The function stands in for the user and returns the chosen command, or 0 for none. It reads
  // answer at the time of the call, so changing the variable changes later choices.
  SetPopupMenuAnswerer([&](const Menu& shown, uint32_t flags, int x, int y) {
    EXPECT_EQ(shown.items().size(), 3u);
    seen.push_back(Seen{flags, x, y});
    return answer;
  });
  EditWindow owner;
  ASSERT_TRUE(owner.Attach(new QWidget));
  // Attach has already written create, which would spoil the checks for an empty list.
  owner.events.clear();
  EXPECT_EQ(TrackPopupMenu(menu, kTpmBottomAlign | kTpmRightButton, 300, 200, &owner), 32772u);
  EXPECT_TRUE(owner.events.empty());  // posted, not sent
  ASSERT_TRUE(PumpUntil([&] { return !owner.events.empty(); }));
  EXPECT_EQ(owner.events, std::vector<std::string>{"32772:0"});
  // With kTpmReturnCmd the choice is just returned. The list is cleared and the loop run below, so
  // a post from this call would show up there too.
  EXPECT_EQ(TrackPopupMenu(menu, kTpmReturnCmd, 1, 2, &owner), 32772u);
  answer = 0;  // dismissed
  EXPECT_EQ(TrackPopupMenu(menu, 0, 1, 2, &owner), 0u);
  owner.events.clear();
  PumpMessages(20);
  EXPECT_TRUE(owner.events.empty());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].flags, kTpmBottomAlign | kTpmRightButton);
  EXPECT_EQ(seen[0].x, 300);
  EXPECT_EQ(seen[0].y, 200);
  // The answerer refers to seen and answer, which end with this test.
  SetPopupMenuAnswerer(nullptr);
}

}  // namespace
}  // namespace platform::ui
