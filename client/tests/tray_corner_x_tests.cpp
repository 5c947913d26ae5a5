// The tray window on a virtual X display whose notification area comes and goes: without a tray host it says so
// and shows its icon once trayer starts; with trayer at the top or the bottom of the screen its call balloons open
// at that corner, wholly on the screen, with the menu button's picture drawn and its menu opening at a click; the
// tray menu's entries with sub-menus carry their pictures; the adapters dialog follows the network-error box
// answered with Return; and an owner-drawn menu opens its sub-menu under the pointer, where a click chooses.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <string>
#include <vector>

#include "client/popups/BalloonHelp.h"
#include "client/popups/BalloonIds.h"
#include "client/popups/MenuXP.h"
#include "client/shell/NetworkAdapters.h"
#include "client/tests/log_capture.h"
#include "client/tests/tray_window_test.h"
#include "platform/ui/message_window.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"
#include "testing/x/XApplication.h"
#include "testing/x/XFixture.h"

namespace {

namespace ui = platform::ui;
using call_balloon::Button;
using ui::testing::PumpUntil;

x_testing::XApplication& Session() { return x_testing::XApplication::Get(false); }

constexpr uint32_t kInformationIcon = 32516;  // the system's information icon

std::string Where(const QRect& rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
         std::to_string(rect.height());
}

// The tray window without a hub session, on the desktop's real tray.
class TrayCornerX : public TrayWindowTest {
 protected:
  void SetUp() override {
    if (!Session().app()) GTEST_SKIP() << "no X display: " << Session().error();
    TrayWindowTest::SetUp();
  }
  testing_support::TempRoot root_;
  void TearDown() override {
    tray_.reset();
    TrayWindowTest::TearDown();
  }
  // The tray window with its icon docked in host, where the host tells.
  void StartDocked(const x_testing::TrayHost& host) {
    tray_ = std::make_unique<OfflineTray>();
    ASSERT_TRUE(tray_->Create(module_.get()));
    ASSERT_TRUE(PumpUntil([&] { return x_testing::DockedIcons(host).size() == 1 && tray_->TrayIconPlace(); }, 20000));
  }
  // A call balloon at the tray window's anchor, shown and painted.
  CBalloonHelp* Launch() {
    std::string title = "Ada Lovelace";
    CMyTrayDlg::ProcessString(&title);  // as wide as the tray window makes its balloons
    CBalloonHelp* balloon = CBalloonHelp::LaunchBalloon(
        tray_.get(), title, "", tray_->BalloonAnchor(), kInformationIcon, 0x1604, tray_.get(), "", 0,
        "5550100", "Analytical", "Engines Ltd", 3, call_balloon::kCallStateConnected, nullptr);
    if (!balloon) return nullptr;
    list_.Add(balloon);
    balloon->SetList(&list_);
    PumpUntil([&] {
      QWidget* widget = balloon->GetWidget();
      return widget && widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
    });
    ui::PumpMessages(200);
    return balloon;
  }

  std::unique_ptr<OfflineTray> tray_;
  BalloonList list_;
};

TEST_F(TrayCornerX, WithoutANotificationAreaItSaysSoAndShowsTheIconOnceOneAppears) {
  LogCapture log(5, true, LogCapture::Root::kCurrent);
  ::testing::internal::CaptureStderr();
  tray_ = std::make_unique<OfflineTray>();
  ASSERT_TRUE(tray_->Create(module_.get()));
  ui::PumpMessages(300);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(tray_->TrayIsVisible());
  EXPECT_TRUE(tray_->TrayWaitsForHost());
  EXPECT_NE(said.find("no notification area"), std::string::npos) << said;

  x_testing::TrayHost host;
  ASSERT_TRUE(host.ok()) << host.error();
  EXPECT_TRUE(PumpUntil([&] { return tray_->TrayIsVisible() && x_testing::DockedIcons(host).size() == 1; }, 20000));
  EXPECT_FALSE(tray_->TrayWaitsForHost());
  tray_.reset();
  const std::string text = log.Text();
  EXPECT_NE(text.find("No notification area on this display"), std::string::npos) << text;
  EXPECT_NE(text.find("A notification area appeared: the tray icon is shown"), std::string::npos) << text;
}

// With the tray at either edge, the balloon opens at the tray's corner and lies wholly on the screen; its menu
// button shows its picture and opens the call menu.
TEST_F(TrayCornerX, BalloonsOpenAtTheTraysCornerInsideTheScreenWithAWorkingMenuButton) {
  for (const std::string edge : {"top", "bottom"}) {
    SCOPED_TRACE(edge);
    x_testing::TrayHost host(edge);
    ASSERT_TRUE(host.ok()) << host.error();
    StartDocked(host);
    CBalloonHelp* balloon = Launch();
    ASSERT_NE(balloon, nullptr);
    const QRect screen = QApplication::primaryScreen()->geometry();
    const QRect shown(balloon->GetWidget()->mapToGlobal(QPoint(0, 0)), balloon->GetWidget()->size());
    EXPECT_TRUE(screen.contains(shown)) << Where(shown) << " on " << Where(screen);
    EXPECT_GT(shown.center().x(), screen.center().x()) << Where(shown);
    if (edge == "top") EXPECT_LT(shown.center().y(), screen.center().y()) << Where(shown);
    else EXPECT_GT(shown.center().y(), screen.center().y()) << Where(shown);

    QWidget* button = balloon->ButtonWidget(Button::kMenu);
    ASSERT_TRUE(button && button->isVisible());
    const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
    x_testing::ScreenGrab grab = x_testing::GrabScreen();
    x_testing::KeepGrab(grab, "-" + edge);
    ASSERT_FALSE(grab.empty());
    int ink = 0;  // the picture's dark glyph on the button
    for (int y = place.top(); y <= place.bottom(); ++y)
      for (int x = place.left(); x <= place.right(); ++x) ink += grab.At(x, y) == 0x282828 ? 1 : 0;
    EXPECT_GE(ink, 40) << Where(place) << " in " << Where(shown) << " parent "
                       << (button->parentWidget() == balloon->GetWidget());

    QStringList labels;
    QRect menuPlace;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || !menu->isVisible()) return;
      for (QAction* action : menu->actions())
        if (!action->isSeparator()) labels << action->text();
      menuPlace = menu->geometry();
      menu->close();
    });
    poll.start();
    ASSERT_TRUE(x_testing::XdotoolThenEvents(
        {"mousemove", std::to_string(place.center().x()), std::to_string(place.center().y()), "click", "1"}));
    EXPECT_TRUE(PumpUntil([&] { return !labels.isEmpty(); }, 10000));
    poll.stop();
    // The menu opens at its button, beside the balloon: below the button at a top tray, above it at a bottom one.
    EXPECT_TRUE(menuPlace.left() <= place.right() && menuPlace.right() >= place.left())
        << Where(menuPlace) << " at " << Where(place);
    if (edge == "top") EXPECT_NEAR(menuPlace.top(), place.bottom() + 1, 2) << Where(menuPlace) << " at " << Where(place);
    else EXPECT_NEAR(menuPlace.bottom(), place.top() - 1, 2) << Where(menuPlace) << " at " << Where(place);
    list_.RemoveAll();
    EXPECT_TRUE(PumpUntil([] { return CBalloonHelp::callCount() == 0; }));
    tray_.reset();
  }
}

// The tray menu a right click on the icon opens: its entries that lead to sub-menus show their pictures too.
TEST_F(TrayCornerX, TheTrayMenusSubMenuEntriesShowTheirPictures) {
  x_testing::TrayHost host;
  ASSERT_TRUE(host.ok()) << host.error();
  StartDocked(host);
  PumpUntil([] { return false; }, 500);  // the host may still move the icon to its place
  const std::vector<x_testing::ScreenRect> icons = x_testing::DockedIcons(host);
  ASSERT_EQ(icons.size(), 1u);
  QStringList withPicture, without;
  QTimer poll;
  poll.setInterval(100);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible() || !withPicture.isEmpty() || !without.isEmpty()) return;
    for (QAction* action : menu->actions()) {
      if (action->menu()) (action->icon().isNull() ? without : withPicture) << QString(action->text()).remove('&');
    }
    x_testing::KeepGrab(x_testing::GrabScreen(), "-menu");
    menu->close();
  });
  poll.start();
  ASSERT_TRUE(x_testing::XdotoolThenEvents(
      {"mousemove", std::to_string(icons[0].centreX()), std::to_string(icons[0].centreY()), "click", "3"}));
  EXPECT_TRUE(PumpUntil([&] { return !withPicture.isEmpty() || !without.isEmpty(); }, 10000));
  poll.stop();
  for (const char* entry : {"Answer", "Resume", "Lines", "Speed", "Services"})
    EXPECT_TRUE(withPicture.contains(entry)) << entry << " among " << withPicture.join("|").toStdString() << " / "
                                             << without.join("|").toStdString();
}

// The box of a log-in that found no network, answered with Return, is followed by the adapters dialog, on the
// screen, when no adapter was chosen yet.
TEST_F(TrayCornerX, TheNetworkErrorBoxAnsweredIsFollowedByTheAdaptersDialog) {
  x_testing::TrayHost host;
  ASSERT_TRUE(host.ok()) << host.error();
  StartDocked(host);
  ui::SetMessageBoxAnswerer(nullptr);  // the box is a real window
  bool answered = false;
  QTimer poll;
  poll.setInterval(200);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed()) continue;
      if (!box->text().startsWith("Cannot reach XKU server")) {
        box->reject();
        continue;
      }
      x_testing::Xdotool({"windowfocus", "--sync", std::to_string(box->winId())});
      answered = x_testing::Xdotool({"key", "Return"}) || answered;
    }
  });
  poll.start();
  tray_->m_reconnectPending = true;
  tray_->ProcessSiporaNetworkError();
  poll.stop();
  EXPECT_TRUE(answered);
  CNetworkAdapters* adapters = tray_->m_serverPage.NetworkDialog();
  ASSERT_NE(adapters, nullptr);
  QWidget* dialog = adapters->GetWidget();
  ASSERT_TRUE(PumpUntil([&] { return dialog->isVisible() && dialog->windowHandle()->isExposed(); }, 10000));
  const std::string caption = dialog->windowTitle().toStdString();
  EXPECT_TRUE(PumpUntil([&] { return !x_testing::VisibleWindowsNamed(caption).empty(); }, 10000)) << caption;
  const QRect screen = QApplication::primaryScreen()->geometry();
  EXPECT_TRUE(screen.contains(dialog->frameGeometry())) << Where(dialog->frameGeometry());
  x_testing::KeepGrab(x_testing::GrabScreen());
  adapters->ShowWindow(false);
}

// The quick-search dialog shows the caption the tray window gave it at its start.
TEST_F(TrayCornerX, TheQuickSearchDialogIsLocalisedFromTheStart) {
  x_testing::TrayHost host;
  ASSERT_TRUE(host.ok()) << host.error();
  StartDocked(host);
  tray_->m_comboDlg.ShowWindow(true);
  EXPECT_TRUE(PumpUntil([] { return !x_testing::VisibleWindowsNamed("Enter Number").empty(); }, 10000));
  EXPECT_TRUE(x_testing::VisibleWindowsNamed("Enter Name or Number").empty());
  tray_->m_comboDlg.ShowWindow(false);
}

// ---- the owner-drawn menu's sub-menus ----------------------------------------------------------------------------

constexpr uint32_t kFirst = 3001, kSecond = 3002, kInnerFirst = 3011, kInnerSecond = 3012;

// A menu of three items whose middle one leads to a sub-menu of two, owned by a window on the display.
class OwnerDrawnMenuX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Session().app()) GTEST_SKIP() << "no X display: " << Session().error();
    auto* widget = new QWidget;
    widget->setGeometry(0, 0, 100, 80);
    ASSERT_TRUE(owner.Attach(widget));
    widget->show();
    ASSERT_TRUE(PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }));
    ASSERT_TRUE(x_testing::XdotoolThenEvents({"mousemove", "50", "40"}));
    menu.AppendODMenu(0, new CMenuXPText(kFirst, u"First"));
    auto* inner = new CMenuXP;
    inner->AppendODMenu(0, new CMenuXPText(kInnerFirst, u"Inner first"));
    inner->AppendODMenu(0, new CMenuXPText(kInnerSecond, u"Inner second"));
    menu.AppendODPopup(0, inner, new CMenuXPText(0, u"More"));
    menu.AppendODMenu(0, new CMenuXPText(kSecond, u"Second"));
  }
  // The shown menu, once it is painted and holds the input; null after a bounded wait.
  static QWidget* ShownMenu(QWidget* other = nullptr) {
    QWidget* shown = nullptr;
    PumpUntil(
        [&] {
          shown = QApplication::activePopupWidget();
          return shown && shown != other && shown->isVisible() && shown->windowHandle() &&
                 shown->windowHandle()->isExposed();
        },
        10000);
    if (shown == other) return nullptr;
    ui::PumpMessages(100);
    return shown;
  }
  // Tracks the menu; a menu the input did not end is closed, so that the test fails instead of waiting.
  uint32_t Track() {
    QObject guard;
    QTimer::singleShot(60000, &guard, [&] {
      failure += " (closed by the test)";
      while (QWidget* open = QApplication::activePopupWidget()) open->close();
    });
    return ui::TrackPopupMenu(menu.GetMenu(), ui::kTpmReturnCmd, 120, 100, &owner);
  }

  ui::MessageWindow owner;
  CMenuXP menu;
  std::string failure;
};

TEST_F(OwnerDrawnMenuX, TheKeysOpenTheSubMenuLeaveItAndChooseInIt) {
  QTimer::singleShot(0, [&] {
    QWidget* first = ShownMenu();
    if (!first) return void(failure = "no menu");
    // Down twice to the sub-menu's item, Right opens it with its first item selected, Escape leaves only it.
    for (const char* key : {"Down", "Down", "Right"}) x_testing::XdotoolThenEvents({"key", key}, 50);
    QWidget* sub = ShownMenu(first);
    if (!sub) return void(failure = "Right opened no sub-menu");
    x_testing::XdotoolThenEvents({"key", "Escape"}, 100);
    if (sub->isVisible() || !first->isVisible()) failure = "Escape did not leave the sub-menu alone";
    // Return opens it again; Down and Return choose its second item.
    x_testing::XdotoolThenEvents({"key", "Return"}, 50);
    if (!ShownMenu(first)) return void(failure += "; Return opened no sub-menu");
    for (const char* key : {"Down", "Return"}) x_testing::XdotoolThenEvents({"key", key}, 50);
  });
  const uint32_t chosen = Track();
  EXPECT_TRUE(failure.empty()) << failure;
  EXPECT_EQ(chosen, kInnerSecond);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(OwnerDrawnMenuX, ThePointerOpensTheSubMenuAndAClickInItChoosesItsItem) {
  // Once the menu shows, the pointer goes down it until a second menu opens beside it; then the second item of
  // that one is clicked.
  std::vector<QRect> menus;
  QTimer drive;
  drive.setSingleShot(true);
  QObject::connect(&drive, &QTimer::timeout, [&] {
    QWidget* first = QApplication::activePopupWidget();
    if (!first || !first->isVisible() || !first->windowHandle() || !first->windowHandle()->isExposed())
      return drive.start(50);
    ui::PumpMessages(100);  // painted and holding the pointer
    menus.push_back(first->geometry());
    const QRect outer = first->geometry();
    QWidget* opened = nullptr;
    for (int y = outer.top() + 2; y < outer.bottom() && !opened; y += 3) {
      x_testing::XdotoolThenEvents({"mousemove", std::to_string(outer.center().x()), std::to_string(y)}, 30);
      QWidget* now = QApplication::activePopupWidget();
      if (now && now != first && now->isVisible()) opened = now;
    }
    if (!opened) {
      failure = "no sub-menu opened under the pointer";
      x_testing::Xdotool({"key", "Escape"});
      return;
    }
    PumpUntil([&] { return opened->windowHandle() && opened->windowHandle()->isExposed(); }, 5000);
    menus.push_back(opened->geometry());
    const QRect sub = opened->geometry();
    x_testing::XdotoolThenEvents(
        {"mousemove", std::to_string(sub.center().x()), std::to_string(sub.top() + sub.height() * 3 / 4)}, 100);
    x_testing::KeepGrab(x_testing::GrabScreen());
    x_testing::Xdotool({"click", "1"});
  });
  drive.start(50);
  const uint32_t chosen = Track();
  drive.stop();
  EXPECT_TRUE(failure.empty()) << failure;
  EXPECT_EQ(chosen, kInnerSecond);
  ASSERT_EQ(menus.size(), 2u);
  // The sub-menu stands beside its menu, on the screen.
  EXPECT_GE(menus[1].left(), menus[0].right() - 1);
  EXPECT_TRUE(QApplication::primaryScreen()->geometry().contains(menus[1]));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

}  // namespace
