// A program whose window holds a selected text, as another program the user works in: a one-line field with
// the text of its first argument, all of it selected. Ctrl+C copies it to the CLIPBOARD. It prints
// "window <X id>" once shown and ends when its standard input closes.
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLineEdit field(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
  field.setWindowTitle("selection window");
  field.setGeometry(40, 120, 300, 40);
  field.show();
  field.selectAll();
  field.setFocus();
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[64];
    if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
  });
  QTimer::singleShot(0, [&] {
    std::printf("window %llu\n", static_cast<unsigned long long>(field.winId()));
    std::fflush(stdout);
  });
  return app.exec();
}
