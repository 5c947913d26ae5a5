// The tray menu on a real X display with trayer as the tray host and the hub started as a real service: a right
// click with xdotool on the docked icon opens the menu at the pointer, its Exit removes the icon and leaves no hub
// client and no hook behind; Return and Escape on the shown window change nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "client/shell/MyTrayDlg.h"
#include "hooks/XkuHelper.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/hub/HubFixture.h"
#include "testing/x/XApplication.h"
#include "testing/x/XFixture.h"

namespace {

using namespace platform::ui;
using platform::ui::testing::PumpUntil;

x_testing::XApplication& Session() { return x_testing::XApplication::Get(true); }

bool Reached(const CMyTrayDlg& tray, const std::string& name) {
  const auto& reached = tray.HandlersReached();
  return std::find(reached.begin(), reached.end(), name) != reached.end();
}

TEST(TrayMenuUnderX, ARightClickOpensTheMenuAtThePointerAndItsExitTakesTheIconClientsAndHookAway) {
  ASSERT_TRUE(Session().app()) << Session().error();
  hub_testing::HubService hub;
  ASSERT_TRUE(hub.Ready()) << hub.Status();
  setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
  SetMessageBoxAnswerer([](const MessageBoxCall&) { return kIdOk; });
  auto module = xku::ResourcePack::Open(platform::MainModulePath().string());
  ASSERT_TRUE(module);
  auto tray = std::make_unique<CMyTrayDlg>();
  ASSERT_TRUE(tray->Create(module.get()));
  ASSERT_TRUE(PumpUntil([&] { return Reached(*tray, "ProcessOnSipConnected"); }, 20000));
  EXPECT_TRUE(IsKeyHookInstalled());

  std::vector<x_testing::ScreenRect> icons;
  ASSERT_TRUE(PumpUntil([&] { return !(icons = x_testing::DockedIcons(*Session().tray())).empty(); }, 20000));
  PumpUntil([&] { return false; }, 500);  // the host may still move the icon to its place
  icons = x_testing::DockedIcons(*Session().tray());
  ASSERT_EQ(icons.size(), 1u);

  // Return and Escape on the shown window neither confirm nor close it.
  tray->ShowWindow(true);
  ASSERT_TRUE(PumpUntil([&] { return tray->GetWidget()->isVisible(); }, 10000));
  ASSERT_TRUE(x_testing::XdotoolThenEvents({"windowfocus", "--sync", std::to_string(tray->GetWidget()->winId())}, 200));
  for (const char* key : {"Return", "Escape"}) {
    ASSERT_TRUE(x_testing::XdotoolThenEvents({"key", key}, 300));
    EXPECT_TRUE(tray->IsWindowVisible()) << key;
  }
  EXPECT_FALSE(Reached(*tray, "OnOK"));
  EXPECT_FALSE(Reached(*tray, "OnCancel"));
  tray->ShowWindow(false);

  const int x = icons[0].centreX(), y = icons[0].centreY();
  QRect shown;
  QStringList labels;
  x_testing::ScreenGrab menuGrab;
  bool recorded = false;
  QTimer poll;
  poll.setInterval(300);
  // Once the menu shows: its place, labels and pixels, then its access key x for E&xit, pressed again until it
  // takes (the menu holds the keyboard only once it is up).
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    if (!recorded) {
      recorded = true;
      shown = menu->geometry();
      for (QAction* action : menu->actions())
        if (!action->isSeparator()) labels << action->text();
      PumpUntil([] { return false; }, 300);  // painted
      menuGrab = x_testing::GrabScreen();
      x_testing::KeepGrab(menuGrab, "-menu");
    }
    x_testing::Xdotool({"key", "x"});
  });
  poll.start();
  ASSERT_TRUE(x_testing::Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"}));
  ASSERT_TRUE(PumpUntil([&] { return Reached(*tray, "OnTraymenuClose"); }, 30000)) << labels.join("|").toStdString();
  poll.stop();

  EXPECT_TRUE(shown.adjusted(-2, -2, 2, 2).contains(x, y)) << shown.x() << "," << shown.y() << " " << shown.width()
                                                             << "x" << shown.height() << " at " << x << "," << y;
  ASSERT_FALSE(labels.isEmpty());
  EXPECT_EQ(labels.front().toStdString(), "&Answer");
  EXPECT_EQ(labels.back().toStdString(), "E&xit");
  EXPECT_EQ(labels.size(), 18);
  ASSERT_FALSE(menuGrab.empty());

  // The icon is gone from the tray, and so are the window's hub clients and the hook.
  EXPECT_TRUE(PumpUntil([&] { return x_testing::DockedIcons(*Session().tray()).empty(); }, 15000));
  x_testing::ScreenGrab after = x_testing::GrabScreen();
  x_testing::KeepGrab(after, "-after-exit");
  ASSERT_FALSE(after.empty());
  EXPECT_FALSE(tray->TrayIsVisible());
  EXPECT_EQ(tray->m_SIPoraClient, nullptr);
  EXPECT_FALSE(IsKeyHookInstalled());

  tray.reset();
  SetMessageBoxAnswerer(nullptr);
  unsetenv("ZV_GUI_SLEEP_SCALE");
}

}  // namespace
