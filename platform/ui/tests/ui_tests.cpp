/*
 * Tests picture decoding, menu copies and the life of a dialog from its template to its destroyed
 * handle. The dialog test works on real Qt widgets, so it calls App() before it makes any. Its
 * procedure notes every message in g_messages, a list global to the file, which the test clears
 * first and compares after the click.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "platform/ui/resources.h"
#include "platform/ui/tests/gui_app.h"
#include "platform/ui/window.h"

namespace platform::ui {
namespace {

using testing::App;

std::string Png(int width, int height) { return testing::SolidPng(width, height, Qt::red); }

TEST(UiResources, ImagesDecodeFromPngAndRejectOtherBytes) {
  auto image = Image::FromEncoded(Png(16, 11));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 16);
  EXPECT_EQ(image->height(), 11);
  // Unreadable bytes and an empty string both give a result that tests false, not a picture of
  // size zero.
  EXPECT_FALSE(Image::FromEncoded("not a picture"));
  EXPECT_FALSE(Image::FromEncoded(""));
}

TEST(UiResources, MenuCopiesAreDeepAndCommandsAreFoundInPopups) {
  Menu menu;
  MenuItem file{u"&File", 0, kMenuPopup, std::make_unique<Menu>()};
  file.popup->items().push_back(MenuItem{u"&Open", 32771, 0, nullptr});
  file.popup->items().push_back(MenuItem{u"", 0, kMenuSeparator, nullptr});
  menu.items().push_back(std::move(file));
  Menu copy = menu;
  // The change goes through the copy's popup; if both menus shared one popup, the original would
  // read "changed" too.
  copy.FindCommand(32771)->text = u"changed";
  ASSERT_NE(menu.FindCommand(32771), nullptr);
  EXPECT_EQ(menu.FindCommand(32771)->text, u"&Open");
  EXPECT_EQ(menu.FindCommand(0), nullptr);  // a separator is no command
}

intptr_t Procedure(HWND, uint32_t message, WPARAM wparam, LPARAM lparam);
std::vector<std::pair<uint32_t, intptr_t>> g_messages;
intptr_t Procedure(HWND, uint32_t message, WPARAM wparam, LPARAM lparam) {
  // The init message has its value in lparam and a command in wparam, so one column serves both:
  // 42 for the init, 1 for the click on OK.
  g_messages.emplace_back(message, message == kMsgInitDialog ? lparam : static_cast<intptr_t>(wparam));
  return 0;
}

TEST(UiWindows, DialogFromTemplateHasItsControlsAndTalksToItsProcedure) {
  App();
  g_messages.clear();
  DialogTemplate dialog{u"Über", "Sans", 8, 0, 0, 200, 100, {}};
  dialog.controls.push_back(ControlTemplate{ControlKind::Label, u"Build", 1171, 10, 10, 100, 8});
  dialog.controls.push_back(ControlTemplate{ControlKind::DefaultButton, u"&OK", 1, 70, 80, 50, 14});
  HWND window = CreateDialogFromTemplate(dialog, HWND{}, &Procedure, 42);
  ASSERT_TRUE(window);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(WidgetOf(window)->windowTitle(), QString::fromUtf8("Über"));
  auto* label = qobject_cast<QLabel*>(ControlOf(window, 1171));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Build");
  auto* ok = qobject_cast<QPushButton*>(ControlOf(window, 1));
  ASSERT_NE(ok, nullptr);
  ok->click();
  // The init message came during creation and the click after it; making the label and the button
  // added no message of their own.
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0], std::make_pair(kMsgInitDialog, intptr_t{42}));
  EXPECT_EQ(g_messages[1], std::make_pair(kMsgCommand, intptr_t{1}));

  EXPECT_FALSE(CreateDialogFromTemplate(dialog, HWND{999999}, nullptr, 0));  // the parent is no window
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(DestroyWindow(window));
  HWND next = CreateDialogFromTemplate(dialog, HWND{}, nullptr, 0);
  EXPECT_NE(next.id, window.id);  // handles are never reused
  DestroyWindow(next);
}

}  // namespace
}  // namespace platform::ui
