// The one application object of a GUI test program (the offscreen platform, set by the test's environment), and
// a bounded wait that runs its events.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>

#include <functional>

namespace platform::ui::testing {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Runs events until done() holds; false when timeoutMs passed first.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace platform::ui::testing
