// hub_party <port> <name>
// One program of the suite at the hub as a test party plays it, for the demo and for a look by hand: it logs in
// to the hub on 127.0.0.1:<port> under the name without password (local mode) and prints "ready" once the hub
// admitted it. Commands, one a line on standard input:
//
//   subscribe <to> <event>         subscribes to the event at the user agent <to>
//   message <to> <k=v|k=v...>      a MESSAGE, one payload line per pair
//   quit
//
// On standard output: "ok <command> <cseq>" or "error <line>" per command, and a line per frame that reaches it:
// "response <cseq> <status>", "notify <from> <event>", "message <from> <cseq>", "disconnected"; a notify's or a
// message's payload follows its line, one line of the payload a line, each after two blanks (within a line a CR,
// LF, NUL or backslash of its own is written \r, \n, \0 or \\). The end of standard input ends it too.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"
#include "testing/program_lines.h"

namespace {

using hub_testing::Frame;
using hub_testing::FrameKind;
using testing_support::EscapeLine;
using testing_support::SayLine;

// The payload's lines (each ended by CR LF), each on a line of its own after two blanks.
std::string PayloadLines(const std::string& text) {
  std::string lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines += "\n  " + EscapeLine(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

void Print(const Frame& frame) {
  switch (frame.kind) {
    case FrameKind::kResponse:
      SayLine("response " + std::to_string(frame.cseq) + " " + std::to_string(frame.status));
      break;
    case FrameKind::kNotify:
      SayLine("notify " + frame.from + " " + frame.event + PayloadLines(frame.Text()));
      break;
    case FrameKind::kMessage:
      SayLine("message " + frame.from + " " + std::to_string(frame.cseq) + PayloadLines(frame.Text()));
      break;
    case FrameKind::kDisconnected:
      SayLine("disconnected");
      break;
    default:
      break;
  }
}

// What a refused log-in means to the one who typed the name, by the status the library reports.
std::string RefusalText(int status) {
  struct Meaning {
    int status;
    const char* text;
  };
  static const Meaning kMeanings[] = {
      {SIPORA_AUTHENTICATION_FAILED, "the hub refused the log-in (authentication failed)"},
      {SIPORA_NOT_FOUND, "the hub does not know the name (not found)"},
      {SIPORA_CONFLICT, "another program is logged in under that name (conflict)"},
      {SIPORA_TIMEOUT, "the hub did not answer the log-in in time (timeout)"},
      {SIPORA_PROTOCOL_ERROR, "the hub's answer was not understood (protocol error)"},
      {SIPORA_NETWORK_ERROR, "the connection to the hub failed (network error)"},
      {SIPORA_INVALID_ARGUMENT, "the hub refused the name (invalid argument)"},
      {SIPORA_INTERNAL_SERVER_ERROR, "the hub failed (internal server error)"},
  };
  for (const Meaning& meaning : kMeanings) {
    if (meaning.status == status) return meaning.text;
  }
  return "status " + std::to_string(status);
}

// The hub's SIP mode, where it admits a name (but those it registers itself) only once the site's registrar
// accepts the name's registration: a log-in it then ends without a verdict is one that registrar did not answer
// or could not be reached for (credentials it refuses are refused as such). Empty in local mode.
std::string SipRegistrarOf(const std::string& name) {
  const platform::RegKey key = hub_testing::HubKey();
  uint32_t mode = 0;
  if (key.ReadDword("LSS Mode", mode) != platform::ERROR_SUCCESS || mode != 1) return "";
  std::string local, registrar;
  key.ReadString("Locally Registering Names", local);
  if ((";" + local + ";").find(";" + name + ";") != std::string::npos) return "";
  key.ReadString("System Registrar URI", registrar);
  return registrar.empty() ? "(none: the hub's \"System Registrar URI\" is not set)" : registrar;
}

// How long a log-in in SIP mode waits for the hub's verdict: the hub's own wait for the registrar's, and some.
constexpr int kSipVerdictMs = 45000;

// Logs in under the name and says why when the hub does not admit it.
bool LogIn(hub_testing::HubParty& party, int port) {
  const std::string where = "127.0.0.1:" + std::to_string(port);
  const EnumSIPoraStatus connect = party.LogIn("127.0.0.1", port, party.Name(), "");
  if (connect == SIPORA_NETWORK_ERROR) {
    SayLine("login failed: nothing listens on " + where + " (is the hub running? scripts/run starts it)");
    return false;
  }
  if (connect == SIPORA_INTERNAL_SERVER_ERROR) {
    // A hub that is not ready answers every log-in so: its status record says whether that is why.
    const std::string record = hub_testing::LastServerStatus();
    const size_t at = record.find("\nReadiness=");
    const std::string readiness =
        at == std::string::npos ? "" : record.substr(at + 1, record.find('\n', at + 1) - at - 1);
    if (!readiness.empty() && readiness.rfind("Readiness=200 ", 0) != 0) {
      SayLine("login failed: the hub is not ready (" + readiness + ") and refuses every log-in until it is");
      return false;
    }
  }
  if (connect != SIPORA_OK) {
    SayLine("login failed: " + RefusalText(connect));
    return false;
  }
  Frame answer;
  const auto answered = [](const Frame& frame) {
    return frame.kind == FrameKind::kConnected || frame.kind == FrameKind::kError ||
           frame.kind == FrameKind::kDisconnected;
  };
  // In SIP mode the verdict waits for the registrar, which the hub gives up on after 32 s.
  const std::string registrar = SipRegistrarOf(party.Name());
  if (!party.WaitFor(answered, &answer, registrar.empty() ? -1 : kSipVerdictMs)) {
    SayLine("login failed: the hub at " + where + " did not answer the log-in");
    return false;
  }
  if (answer.kind == FrameKind::kConnected) return true;
  const bool closed = answer.kind == FrameKind::kDisconnected ||
                      (answer.kind == FrameKind::kError && answer.status == SIPORA_NETWORK_ERROR);
  if (closed && !registrar.empty()) {
    SayLine("login failed as " + party.Name() + ": the hub runs in SIP mode and admits " + party.Name() +
            " only once the SIP registrar " + registrar +
            " accepts its registration; that registrar did not answer or cannot be reached (the hub's trace says"
            " which)");
    return false;
  }
  std::string why = answer.kind == FrameKind::kError ? RefusalText(answer.status) : "the hub closed the connection";
  if (!answer.Text().empty()) why += ": " + EscapeLine(answer.Text());
  SayLine("login failed as " + party.Name() + ": " + why);
  return false;
}

// The request a command sends; a failed send or a command it does not know gives -1.
int Run(hub_testing::HubParty& party, const std::vector<std::string>& w) {
  if (w.size() == 3 && w[0] == "subscribe") return party.Subscribe(w[1], w[2]).cseq;
  if (w.size() == 3 && w[0] == "message") return party.Message(w[1], testing_support::PayloadOfPairs(w[2])).cseq;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // A port is a whole number from 1 to 65535; anything else is a mistyped call, not a hub that is away.
  int port = 0;
  if (argc != 3 || !testing_support::Number(argv[1], port) || port < 1 || port > 65535) {
    std::fprintf(stderr, "usage: %s <port> <name>\n", argv[0]);
    return 2;
  }
  hub_testing::HubParty party(argv[2]);
  party.SetObserver(Print);
  if (!LogIn(party, port)) return 1;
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
