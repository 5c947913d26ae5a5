// zvPopup: the desktop client. SIGTERM and SIGINT (the session's end) end the tray window's run, after which the
// program stops the services and closes its log as at a normal exit.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>

#include "client/shell/MyTrayApp.h"

int main(int argc, char** argv) {
  // Blocked before any thread starts, so that only the descriptor sees them.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  int endingFd = signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);

  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  CMyTrayApp theApp;
  QSocketNotifier notifier(endingFd, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    signalfd_siginfo info{};
    while (read(endingFd, &info, sizeof info) == sizeof info) {
    }
    theApp.EndSession();
  });
  int result = theApp.InitInstance();
  close(endingFd);
  return result;
}
