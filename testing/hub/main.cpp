// hub_party <port> <name>
// One program of the suite at the hub as a test party plays it, for the demo and for a look by hand: it logs in
// to the hub on 127.0.0.1:<port> under the name without password (local mode) and prints "ready" once the hub
// admitted it. Commands, one a line on standard input:
//
//   subscribe <to> <event>         subscribes to the event at the user agent <to>
//   message <to> <k=v|k=v...>      a MESSAGE, one payload line per pair
//   quit
//
// On standard output: "ok <command> <cseq>" or "error <line>" per command, and one line per frame that reaches
// it: "response <cseq> <status>", "notify <from> <event> <text>", "message <from> <cseq> <text>",
// "disconnected"; in the texts CR, LF, NUL and backslash are written \r, \n, \0 and \\. The end of standard input
// ends it too.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "testing/hub/HubParty.h"
#include "testing/program_lines.h"

namespace {

using hub_testing::Frame;
using hub_testing::FrameKind;
using testing_support::EscapeLine;
using testing_support::SayLine;

void Print(const Frame& frame) {
  switch (frame.kind) {
    case FrameKind::kResponse:
      SayLine("response " + std::to_string(frame.cseq) + " " + std::to_string(frame.status));
      break;
    case FrameKind::kNotify:
      SayLine("notify " + frame.from + " " + frame.event + " " + EscapeLine(frame.Text()));
      break;
    case FrameKind::kMessage:
      SayLine("message " + frame.from + " " + std::to_string(frame.cseq) + " " + EscapeLine(frame.Text()));
      break;
    case FrameKind::kDisconnected:
      SayLine("disconnected");
      break;
    default:
      break;
  }
}

// The request a command sends; a failed send or a command it does not know gives -1.
int Run(hub_testing::HubParty& party, const std::vector<std::string>& w) {
  if (w.size() == 3 && w[0] == "subscribe") return party.Subscribe(w[1], w[2]).cseq;
  if (w.size() == 3 && w[0] == "message") return party.Message(w[1], testing_support::PayloadOfPairs(w[2])).cseq;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <port> <name>\n", argv[0]);
    return 2;
  }
  hub_testing::HubParty party(argv[2]);
  party.SetObserver(Print);
  if (!party.LogInAuthorized(std::atoi(argv[1]))) {
    SayLine("login failed");
    return 1;
  }
  SayLine("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::vector<std::string> words = testing_support::WordsOf(line);
    if (words.empty()) continue;
    if (words[0] == "quit") break;
    const int cseq = Run(party, words);
    SayLine(cseq >= 0 ? "ok " + words[0] + " " + std::to_string(cseq) : "error " + line);
  }
  return 0;
}
