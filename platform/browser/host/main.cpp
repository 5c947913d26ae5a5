// zvbrowserhost [--script FILE] [--answer] [ADDRESS]: a browser window that loads the registered toolbar bands.
// Commands come from the script file (answers on standard output) and from the socket "run/zvbrowserhost.sock"
// below the machine root, one a line; "ready" on standard output says the first window and the socket are up.
// The bands' menus and message boxes are the user's to answer, unless --answer (or the script's menu-answer or
// box-answer) has the script answer them.
#include <QApplication>
#include <QGuiApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/base/base.h"
#include "platform/browser/host/host.h"

#include <X11/XKBlib.h>

namespace {

void Answer(const std::vector<std::string>& lines, QLocalSocket* socket) {
  for (const auto& line : lines) {
    if (socket) {
      socket->write(QByteArray::fromStdString(line + "\n"));
    } else {
      std::cout << line << std::endl;
    }
  }
  if (socket) socket->flush();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // A held key repeats as presses alone, as the bands' keyboard hooks expect, not as release and press pairs.
  if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>()) {
    if (Display* display = x11->display()) XkbSetDetectableAutoRepeat(display, True, nullptr);
  }
  std::string scriptFile, address;
  bool answerPopups = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--script" && i + 1 < argc) {
      scriptFile = argv[++i];
    } else if (arg == "--answer") {
      answerPopups = true;
    } else if (address.empty() && arg.rfind("--", 0) != 0) {
      address = arg;
    } else {
      std::fprintf(stderr, "usage: zvbrowserhost [--script FILE] [--answer] [ADDRESS]\n");
      return 3;
    }
  }

  auto host = std::make_unique<browser_host::Host>(answerPopups);
  auto quitIfAsked = [&] {
    // exit, not quit: quit asks every window to close and gives up while one stays shown (a band's balloon
    // that outlives its window), which left the host running after its "ok".
    if (host->QuitAsked()) QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
  };

  QLocalServer server;
  std::filesystem::path socketPath = platform::RootDir("run") / "zvbrowserhost.sock";
  QLocalServer::removeServer(QString::fromStdString(socketPath.string()));
  if (!server.listen(QString::fromStdString(socketPath.string()))) {
    browser_host::Log("cannot listen on " + socketPath.string() + ": " + server.errorString().toStdString());
  }
  QObject::connect(&server, &QLocalServer::newConnection, &app, [&] {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [&, socket] {
        while (socket->canReadLine()) {
          std::string line = socket->readLine().trimmed().toStdString();
          Answer(host->Run(line), socket);
          quitIfAsked();
        }
      });
    }
  });

  browser_host::BrowserWindow* first = host->NewWindow();
  if (!address.empty()) first->Navigate(address);
  std::cout << "ready" << std::endl;

  if (!scriptFile.empty()) {
    QFile file(QString::fromStdString(scriptFile));
    if (!file.open(QIODevice::ReadOnly)) {
      std::cerr << "zvbrowserhost: cannot read " << scriptFile << std::endl;
      return 3;
    }
    QString all = QString::fromUtf8(file.readAll());
    for (const QString& line : all.split('\n')) {
      if (line.trimmed().isEmpty()) continue;
      QCoreApplication::processEvents();
      Answer(host->Run(line.trimmed().toStdString()), nullptr);
      if (host->QuitAsked()) break;
    }
    QCoreApplication::processEvents();
  }
  if (!host->QuitAsked()) app.exec();
  host.reset();
  server.close();
  return 0;
}
