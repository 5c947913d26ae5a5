#include "platform/ui/gui_wake.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform::ui {
namespace {
const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

GuiWake::GuiWake(std::function<void()> handler) : handler_(std::move(handler)), spare_(new QEvent(kWakeEvent)) {}

GuiWake::~GuiWake() { delete spare_; }  // a pending event is Qt's, removed with the object

void GuiWake::Wake() {
  std::lock_guard guard(lock_);
  if (!spare_) return;  // one is pending: its handler runs what was queued before it
  QCoreApplication::postEvent(this, spare_);
  spare_ = nullptr;
}

void GuiWake::customEvent(QEvent*) {
  {
    std::lock_guard guard(lock_);
    // Made before the handler runs, so that what is queued while it runs wakes it again.
    spare_ = new QEvent(kWakeEvent);
  }
  handler_();
}

}  // namespace platform::ui
