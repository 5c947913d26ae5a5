// The GUI test program's application on a private X display: the display is up before the application
// connects and goes after it, with a tray host beside it when the program asks for one. One per program, torn
// down with the test environment.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>

#include "testing/x/XFixture.h"

namespace x_testing {

class XApplication : public ::testing::Environment {
 public:
  // The program's session, made at the first call (later calls get the same one).
  static XApplication& Get(bool withTray) {
    static XApplication* session = [withTray] {
      auto* made = new XApplication(withTray);
      ::testing::AddGlobalTestEnvironment(made);
      return made;
    }();
    return *session;
  }
  QApplication* app() const { return app_.get(); }
  TrayHost* tray() const { return tray_.get(); }
  std::string error() const {
    if (!display_.ok()) return display_.error();
    return tray_ && !tray_->ok() ? tray_->error() : std::string();
  }
  void TearDown() override {
    app_.reset();
    tray_.reset();
  }

 private:
  explicit XApplication(bool withTray) {
    // No session bus: Qt's platform finds none, and tray icons dock by the X tray protocol.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    if (!display_.ok()) return;
    if (withTray) {
      tray_ = std::make_unique<TrayHost>();
      if (!tray_->ok()) return;
    }
    static int argc = 1;
    static char name[] = "x_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  VirtualDisplay display_;
  std::unique_ptr<TrayHost> tray_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace x_testing
