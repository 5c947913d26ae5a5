// The add-in's balloons as a test sees them on the offscreen screen: their texts, and closing them all.
#pragma once

#include <QApplication>
#include <QWidget>

#include <string>
#include <vector>

#include "addincommon/BalloonHelp.h"
#include "platform/ui/tests/gui_app.h"

namespace addin_testing {

struct Shown {
  std::string text, title;
};

// The balloons on the screen.
inline std::vector<Shown> Balloons() {
  std::vector<Shown> shown;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() != "XkuBalloonW" || !top->isVisible()) continue;
    shown.push_back({top->accessibleDescription().toStdString(), top->windowTitle().toStdString()});
  }
  return shown;
}

// Closes them and waits until each has also gone (a closed balloon deletes itself from the event loop).
inline void CloseBalloons() {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == "XkuBalloonW") top->close();
  }
  platform::ui::testing::PumpUntil([] { return Balloons().empty() && CBalloonHelpW::LiveBalloons() == 0; }, 2000);
}

}  // namespace addin_testing
