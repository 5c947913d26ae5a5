// The one application object of a GUI test program (the offscreen platform, set by the test's environment).
#pragma once

#include <QApplication>

namespace platform::ui::testing {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace platform::ui::testing
