#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include "platform/ui/message_window.h"

namespace platform::ui {

intptr_t MessageWindow::DoModal() {
  QWidget* widget = GetWidget();
  if (!widget || modalLoop_ || ModalRunsEnded()) return -1;
  QPointer<QWidget> shown(widget);
  std::weak_ptr<int> alive = lifetime_;
  // As a dialog's modal run does, the run takes the input of the window's owner (and the owners above it) only: a
  // window without an owner leaves every other window of the program working.
  widget->setWindowModality(widget->parentWidget() ? Qt::WindowModal : Qt::NonModal);
  ShowWindow(true);
  if (!shown) return -1;
  widget->raise();
  widget->activateWindow();
  QEventLoop loop;
  QObject::connect(widget, &QObject::destroyed, &loop, &QEventLoop::quit);
  modalLoop_ = &loop;
  modalResult_ = -1;
  loop.exec(QEventLoop::DialogExec);
  if (alive.expired()) return -1;  // the object went inside the run
  modalLoop_ = nullptr;
  if (shown) {
    shown->hide();
    shown->setWindowModality(Qt::NonModal);
  }
  return modalResult_;
}

void MessageWindow::EndDialog(intptr_t result) {
  if (modalLoop_) {
    modalResult_ = result;
    modalLoop_->quit();
    return;
  }
  ShowWindow(false);
}

}  // namespace platform::ui
