/*
 * Builds a small progress window with a status text, a 0 to 100 bar and a moving picture, and
 * records each position it is given. Callers set the texts and a position, show the window, move
 * the bar as work proceeds, then close it and read the recorded positions. The picture moves only
 * while the GUI thread handles events, so it stands still during a blocking step.
 */
#include "callcontroller/settings/ProgressForm.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>

constexpr int kProgressWidth = 323;
constexpr int kProgressHeight = 123;
constexpr int kAnimationFrameMs = 150;

struct TProgressForm::TWidgets {
  QDialog* form = nullptr;
  QLabel* status = nullptr;
  QProgressBar* bar = nullptr;
  QLabel* animate = nullptr;
  QTimer* frames = nullptr;
  int frame = 0;
};

TProgressForm::TProgressForm(QWidget* owner, TAnimation animation) : widgets_(std::make_unique<TWidgets>()) {
  TWidgets& w = *widgets_;
  // Dialog border, no border icons, above the other windows.
  w.form = new QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  w.form->setObjectName("ProgressForm");
  w.form->setFixedSize(kProgressWidth, kProgressHeight);
  w.animate = new QLabel(w.form);
  w.animate->setObjectName("Animate");
  w.animate->setGeometry(8, 8, 48, 48);
  w.status = new QLabel(w.form);
  w.status->setObjectName("StatusLabel");
  w.status->setGeometry(64, 16, 250, 20);
  w.bar = new QProgressBar(w.form);
  w.bar->setObjectName("ProgressBar");
  w.bar->setRange(0, 100);
  w.bar->setValue(0);
  w.bar->setGeometry(8, 72, 307, 18);
  // The animation: the step's picture, moved a little on each frame.
  QStyle::StandardPixmap picture =
      animation == TAnimation::CopyFiles ? QStyle::SP_DialogSaveButton : QStyle::SP_TrashIcon;
  QPixmap pixmap = w.form->style()->standardIcon(picture).pixmap(32, 32);
  w.animate->setPixmap(pixmap);
  w.frames = new QTimer(w.form);
  // Capturing w by reference is sound because TWidgets lives on the heap and outlasts the timer.
  QObject::connect(w.frames, &QTimer::timeout, w.form, [&w] {
    // Eight frames shift the picture 0 to 14 pixels, which fits the 16 spare pixels of the
    // 48-pixel label.
    w.frame = (w.frame + 1) % 8;
    w.animate->setContentsMargins(w.frame * 2, 0, 0, 0);
  });
  w.frames->start(kAnimationFrameMs);
}

// Deleting the form also deletes its child widgets and the timer, before widgets_ itself is freed.
TProgressForm::~TProgressForm() { delete widgets_->form; }

void TProgressForm::SetCaption(const std::string& caption) {
  widgets_->form->setWindowTitle(QString::fromStdString(caption));
}
void TProgressForm::SetStatus(const std::string& text) { widgets_->status->setText(QString::fromStdString(text)); }

void TProgressForm::SetPosition(int position) {
  widgets_->bar->setValue(position);
  // Repeated values are recorded too, so callers skip a position already shown.
  positions_.push_back(position);
}

int TProgressForm::Position() const { return widgets_->bar->value(); }

void TProgressForm::Show() {
  TWidgets& w = *widgets_;
  if (QWidget* screen = w.form->parentWidget()) {
    w.form->move(screen->geometry().center() - w.form->rect().center());
  }
  w.form->show();
  // Paints at once, since the caller may block the event loop next.
  w.form->repaint();
}

// Only hides the window; the positions stay readable until destruction.
void TProgressForm::Close() {
  widgets_->frames->stop();
  widgets_->form->hide();
}

QDialog* TProgressForm::Form() const { return widgets_->form; }
