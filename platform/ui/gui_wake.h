// Wakes the GUI thread from any thread to run a handler there, for code that keeps its own queue of work under
// its own lock. The wake carries no data, and its event was made on the GUI thread: what the handler reads
// passes between the threads only under that lock, which a thread checker follows, and never through memory
// that only Qt's own (unwatched) queue orders — event filters read every event they see.
#pragma once

#include <QObject>

#include <functional>
#include <mutex>

class QEvent;

namespace platform::ui {

class GuiWake : public QObject {
 public:
  // Made on the GUI thread; handler runs there, once per wake or for several wakes at once.
  explicit GuiWake(std::function<void()> handler);
  ~GuiWake() override;
  GuiWake(const GuiWake&) = delete;
  GuiWake& operator=(const GuiWake&) = delete;

  // From any thread, while the object lives.
  void Wake();

 protected:
  void customEvent(QEvent* event) override;

 private:
  std::function<void()> handler_;
  std::mutex lock_;
  QEvent* spare_ = nullptr;  // the next wake's event, made on the GUI thread; null while one is pending
};

}  // namespace platform::ui
