/*
 * Lets a text drop target receive the drag and drop events of a window's widget. Registering
 * installs an event filter that hands each event to the target and turns the effect bits it
 * answers into Qt's drop action. The filter is a child of the widget, found again by its object
 * name, so no other record of the registration is kept.
 */
#include "platform/ui/drop_target.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QWidget>

namespace platform::ui {
namespace {

// Copy wins when both bits are set; with neither, the drop is refused.
Qt::DropAction ActionOf(uint32_t effect) {
  if (effect & kDropEffectCopy) return Qt::CopyAction;
  if (effect & kDropEffectMove) return Qt::MoveAction;
  return Qt::IgnoreAction;
}

// The widget's drag events, turned into the target's calls; a child of the widget, so it goes with it.
class DropFilter : public QObject {
 public:
  DropFilter(QWidget* widget, TextDropTarget* target) : QObject(widget), target_(target) {
    // RevokeTextDropTarget looks for this very name, so the two must change together.
    setObjectName("zvTextDropTarget");
  }
  // Answering true keeps drag events from the widget's own handlers.
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        const QMimeData* data = drag->mimeData();
        bool hasText = data && data->hasText();
        QPoint at = drag->position().toPoint();
        // The target is called for drags without text too, with false and an empty string. The
        // text is passed as UTF-8.
        Answer(drag, target_->DragEnter(hasText, hasText ? data->text().toStdString() : std::string(), at.x(), at.y()));
        return true;
      }
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        QPoint at = drag->position().toPoint();
        // Moves bring only the position, so a target that needs the text must remember it from
        // DragEnter.
        Answer(drag, target_->DragOver(at.x(), at.y()));
        return true;
      }
      case QEvent::DragLeave:
        target_->DragLeave();
        return true;
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* data = drop->mimeData();
        bool hasText = data && data->hasText();
        QPoint at = drop->position().toPoint();
        Answer(drop, target_->Drop(hasText, hasText ? data->text().toStdString() : std::string(), at.x(), at.y()));
        return true;
      }
      default:
        return false;
    }
  }

 private:
  static void Answer(QDropEvent* event, uint32_t effect) {
    Qt::DropAction action = ActionOf(effect);
    if (action == Qt::IgnoreAction) {
      event->ignore();
      return;
    }
    event->setDropAction(action);
    event->accept();
  }
  // Not owned: the target has to outlive the registration.
  TextDropTarget* target_;
};

}  // namespace

bool RegisterTextDropTarget(HWND window, TextDropTarget* target) {
  QWidget* widget = WidgetOf(window);
  if (!widget || !target) return false;
  // Removes an earlier filter, so a widget has one at most. It must come before
  // setAcceptDrops(true), because revoking turns drops off.
  RevokeTextDropTarget(window);
  widget->setAcceptDrops(true);
  widget->installEventFilter(new DropFilter(widget, target));
  return true;
}

bool RevokeTextDropTarget(HWND window) {
  QWidget* widget = WidgetOf(window);
  if (!widget) return false;
  auto* filter = widget->findChild<QObject*>("zvTextDropTarget", Qt::FindDirectChildrenOnly);
  if (!filter) return false;
  widget->removeEventFilter(filter);
  delete filter;
  widget->setAcceptDrops(false);
  return true;
}

}  // namespace platform::ui
