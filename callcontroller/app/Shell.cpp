#include "callcontroller/app/Shell.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <memory>
#include <mutex>

#include "callcontroller/app/SDIAppForm.h"
#include "platform/base/sync.h"
#include "platform/services/services.h"
#include "platform/shm/shm.h"

namespace {

constexpr int kSignalPollMs = 100;
constexpr int kSignalJoinMs = 2000;
constexpr uint32_t kStartWaitHintMs = 10000;

std::mutex loopLock;
platform::MessageQueue* mainLoop = nullptr;
bool closePending = false;  // a close asked for before the loop existed

sigset_t CloseSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Takes the close signals off the loop's thread: a signal handler may not post to a queue.
class SignalWatch {
 public:
  SignalWatch() {
    thread_.Start([this] {
      sigset_t set = CloseSignals();
      timespec poll{0, kSignalPollMs * 1000000L};
      while (!stop_) {
        if (sigtimedwait(&set, nullptr, &poll) > 0) PostCloseRequest();
      }
    });
  }
  ~SignalWatch() {
    stop_ = true;
    thread_.Join(kSignalJoinMs);
  }

 private:
  std::atomic<bool> stop_{false};
  platform::Thread thread_;
};

class LoopPublication {
 public:
  explicit LoopPublication(platform::MessageQueue& queue) {
    std::lock_guard<std::mutex> guard(loopLock);
    mainLoop = &queue;
    if (closePending) queue.Post(WM_CLOSE);
    closePending = false;
  }
  ~LoopPublication() {
    std::lock_guard<std::mutex> guard(loopLock);
    mainLoop = nullptr;
  }
};

void Report(const std::function<void()>& report) {
  if (report) report();
}

// ---- under the service layer ----

std::mutex statusLock;
platform::ServiceStatus serviceStatus;
platform::ServiceStatusHandle statusHandle = 0;

void ReportState(uint32_t state) {
  std::lock_guard<std::mutex> guard(statusLock);
  serviceStatus.serviceType = platform::SERVICE_WIN32_OWN_PROCESS;
  serviceStatus.currentState = state;
  // The start reads the settings, opens the telephony layer and its lines before it runs: a client that starts
  // the service waits this long for it (without a hint it would give up at its first look).
  serviceStatus.waitHint = state == platform::SERVICE_START_PENDING ? kStartWaitHintMs : 0;
  serviceStatus.controlsAccepted = state == platform::SERVICE_RUNNING || state == platform::SERVICE_STOP_PENDING
                                       ? platform::SERVICE_ACCEPT_STOP | platform::SERVICE_ACCEPT_SHUTDOWN
                                       : 0;
  platform::SetServiceStatus(statusHandle, serviceStatus);
}

void ServiceControl(uint32_t control) {
  if (control == platform::SERVICE_CONTROL_STOP || control == platform::SERVICE_CONTROL_SHUTDOWN) {
    ReportState(platform::SERVICE_STOP_PENDING);
    PostCloseRequest();
    return;
  }
  std::lock_guard<std::mutex> guard(statusLock);
  platform::SetServiceStatus(statusHandle, serviceStatus);
}

void ServiceMain(const std::vector<std::string>&) {
  platform::ServiceStatusHandle handle = platform::RegisterServiceControlHandler(kServiceName, ServiceControl);
  if (handle == 0) return;
  {
    std::lock_guard<std::mutex> guard(statusLock);
    statusHandle = handle;
  }
  ReportState(platform::SERVICE_START_PENDING);
  WinMain({[] { ReportState(platform::SERVICE_RUNNING); }, [] { ReportState(platform::SERVICE_STOPPED); }});
}

}  // namespace

bool PostCloseRequest() {
  std::lock_guard<std::mutex> guard(loopLock);
  if (mainLoop == nullptr) {
    closePending = true;
    return false;
  }
  return mainLoop->Post(WM_CLOSE);
}

int WinMain(const TRunReports& reports) {
  // One instance per machine root; a holder that died leaves the mutex abandoned, and we take it.
  std::unique_ptr<platform::NamedMutex> instance = platform::NamedMutex::Open(kInstanceMutexName);
  if (instance) {
    platform::WaitResult taken = instance->Lock(0);
    if (taken != platform::WaitResult::Obtained && taken != platform::WaitResult::Abandoned) {
      Report(reports.stopped);
      return 0;
    }
  }
  {
    // The main thread's one loop is the queue; the form runs the work posted to the thread's loop from it.
    platform::MessageQueue loop;
    LoopPublication published(loop);
    SignalWatch signals;
    std::unique_ptr<TSDIAppForm> form;
    try {
      form = std::make_unique<TSDIAppForm>(loop);
      form->OptionsDialog = MakeOptionsDialog();
      Report(reports.running);
      platform::ThreadMessage message;
      while (loop.Get(message)) {
        if (!form->HandleMessage(message)) break;
      }
    } catch (const std::exception&) {
      // As the framework's exception display would: the program still ends normally.
    }
    if (instance) instance->Unlock();
    instance.reset();
    form.reset();
  }
  Report(reports.stopped);
  return 0;
}

int ProgramMain() {
  sigset_t set = CloseSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  long rc = platform::StartServiceDispatcher(kServiceName, ServiceMain);
  if (rc == platform::ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) return WinMain({});
  return 0;
}
