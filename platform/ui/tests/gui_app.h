// The one application object of a GUI test program (the offscreen platform, set by the test's environment), a
// bounded wait that runs its events, and pictures to test with.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QDeadlineTimer>
#include <QImage>

#include <functional>
#include <string>

namespace platform::ui::testing {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "gui_tests";
  static char* argv[] = {name, nullptr};
  // Deleted when the tests are done, before the statics go: torn down with them at exit, the application would
  // free its input devices after their registry.
  struct Teardown : ::testing::Environment {
    explicit Teardown(QApplication* app) : app(app) {}
    void TearDown() override { delete app; }
    QApplication* app;
  };
  static QApplication* app = [] {
    auto* made = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(new Teardown(made));
    return made;
  }();
  return *app;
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

// The PNG bytes of a picture of one colour, as packs hold pictures.
inline std::string SolidPng(int width, int height, const QColor& colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

}  // namespace platform::ui::testing
