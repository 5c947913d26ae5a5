// scripted_login_server <refuse|conflict|protocol|server-error|accept>
// The scripted hub of scripted_server.h as a program, for the log-in outcomes of a client in another process: it
// listens on 127.0.0.1 (a port the system picks), prints "port <n>" and plays every connection the same way:
// refuse (401 to the credentials), conflict (409 to the REGISTER), protocol (the connection closed after the
// REGISTER), server-error (500 to the credentials) or accept (the log-in, then each SUBSCRIBE answered 200 and
// printed as "subscribe <to> <event> <user> <password>"). Each connection prints "connection <n>" when it
// comes and "login <name> <user> <password>" once its credentials are read. It ends when its standard input does.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "ipc/src/SIPoraNet.h"
#include "ipc/src/SIPoraValues.h"
#include "ipc/tests/scripted_server.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string Text(const char* text) { return text && *text ? text : "-"; }

// Answers every SUBSCRIBE of an accepted client until it leaves.
void ServeAccepted(ScriptedServer& server) {
  for (;;) {
    std::string frame = server.ReadFrame(60000);
    if (frame.empty()) return;
    if (frames::TypeOf(frame) != SIPORA_TYPE_SUBSCRIBE) continue;
    SIPoraUserAgent from, to;
    SIPoraEvent event(nullptr);
    const char* user = nullptr;
    const char* password = nullptr;
    int cseq = 0;
    SIPoraNet::DecodeSubscribe(frame.data(), static_cast<int>(frame.size()), &from, &to, &event, &user, &password,
                               &cseq);
    Say("subscribe " + Text(to.GetName()) + " " + Text(event.GetName()) + " " + Text(user) + " " + Text(password));
    server.Send(frames::Response(200, cseq));
  }
}

// Reads the REGISTER, sends the challenge and reads the credentials; false when the client went.
bool Challenge(ScriptedServer& server) {
  std::string reg = server.ReadFrame();
  const char* name = nullptr;
  if (reg.empty() || SIPoraNet::DecodeRegister(reg.data(), static_cast<int>(reg.size()), &name) <= 0) return false;
  server.Send(frames::Challenge("zvLocalSipServer"));
  std::string answer = server.ReadFrame();
  const char* user = nullptr;
  const char* password = nullptr;
  if (answer.empty() ||
      SIPoraNet::DecodeAuthenResponse(answer.data(), static_cast<int>(answer.size()), &user, &password) <= 0) {
    return false;
  }
  Say("login " + Text(name) + " " + Text(user) + " " + Text(password));
  return true;
}

bool InputEnded() {
  pollfd entry{STDIN_FILENO, POLLIN, 0};
  char byte;
  return ::poll(&entry, 1, 0) > 0 && ::read(STDIN_FILENO, &byte, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string outcome = argc > 1 ? argv[1] : "";
  if (outcome != "refuse" && outcome != "conflict" && outcome != "protocol" && outcome != "server-error" &&
      outcome != "accept") {
    std::fprintf(stderr, "usage: %s <refuse|conflict|protocol|server-error|accept>\n", argv[0]);
    return 2;
  }
  ScriptedServer server;
  Say("port " + std::to_string(server.Port()));
  for (int connection = 1; !InputEnded(); ++connection) {
    if (!server.Accept(200)) {
      --connection;
      continue;
    }
    Say("connection " + std::to_string(connection));
    if (outcome == "conflict") {
      server.ReadFrame();
      server.Send(frames::Response(409));
    } else if (outcome == "protocol") {
      server.ReadFrame();
      server.CloseClient();
    } else if (outcome == "accept") {
      if (Challenge(server)) {
        server.Send(frames::Response(200) + frames::Authorized());
        ServeAccepted(server);
      }
    } else if (Challenge(server)) {
      server.Send(frames::Response(outcome == "refuse" ? 401 : 500));
    }
    server.WaitForEnd(2000);
    server.CloseClient();
  }
  return 0;
}
