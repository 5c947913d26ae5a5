// scripted_callcontroller <port> [both|zvCallController|zvDatabaseServer]
// ("directories <corporate file> <personal file>" runs the directory queries on those database files.)
// The scripted agents as a program: one command per line on standard input, and on standard output "ready" once
// the agents are logged in, "ok <command>" (or "error <line>") per command, one "request ..." line per received
// request and one "subscribe ..." line per phone subscription. Texts on those lines have CR, LF, NUL and the
// backslash written as \r, \n, \0 and \\.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/callcontroller/ScriptedController.h"
#include "testing/program_lines.h"

namespace {

using namespace callcontroller_testing;

using testing_support::EscapeLine;
using testing_support::PayloadOfPairs;
using testing_support::SayLine;
using testing_support::WordsOf;

// button <index> <count> <phone> [key=value | -key ...]
bool AddButton(ScriptedController& cc, const std::vector<std::string>& w) {
  if (w.size() < 4) return false;
  LineAnswer answer = Button(std::atoi(w[1].c_str()), std::atoi(w[2].c_str()), w[3]);
  for (size_t i = 4; i < w.size(); ++i) {
    size_t eq = w[i].find('=');
    if (w[i][0] == '-') {
      answer.Without(w[i].substr(1));
    } else if (eq != std::string::npos) {
      answer.Set(w[i].substr(0, eq), w[i].substr(eq + 1));
    } else {
      return false;
    }
  }
  cc.AddButton(answer);
  return true;
}

// rows <id> <status> <field=v;field=v> ... (one word per row)
bool AddRows(ScriptedController& cc, const std::vector<std::string>& w) {
  if (w.size() < 3) return false;
  RowSet set;
  set.id = w[1];
  set.status = w[2];
  for (size_t i = 3; i < w.size(); ++i) {
    std::map<std::string, std::string> row;
    std::stringstream in(w[i]);
    std::string field;
    while (std::getline(in, field, ';')) {
      size_t eq = field.find('=');
      if (eq == std::string::npos) return false;
      row[field.substr(0, eq)] = field.substr(eq + 1);
    }
    set.rows.push_back(row);
  }
  cc.AddRows(set);
  return true;
}

bool Run(ScriptedController& cc, int port, const std::string& line) {
  std::vector<std::string> w = WordsOf(line);
  if (w.empty()) return true;
  const std::string& c = w[0];
  auto arg = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
  if (c == "login") return cc.LogIn(port, arg(1));
  if (c == "logout" && w.size() == 2) {
    cc.LogOut(w[1]);
    return true;
  }
  if (c == "button") return AddButton(cc, w);
  if (c == "clear-buttons") {
    cc.SetButtons({});
    return true;
  }
  if (c == "rows") return AddRows(cc, w);
  if (c == "directories" && w.size() == 3) return cc.UseDirectories(w[1], w[2]);
  if (c == "unmatched" && w.size() == 2) {
    cc.SetUnmatchedStatus(w[1]);
    return true;
  }
  if (c == "park" && w.size() == 2) {
    cc.SetParkResult(w[1] == "TRUE");
    return true;
  }
  if (c == "subscribe" && (arg(1) == "grant" || arg(1) == "refuse")) {
    cc.SetSubscribeVerdict(arg(1) == "grant" ? Verdict::kGrant : Verdict::kRefuse);
    return true;
  }
  if ((c == "silence" || c == "answer") && w.size() == 2) {
    c == "silence" ? cc.Silence(w[1]) : cc.Answer(w[1]);
    return true;
  }
  if (c == "answer-with" && (w.size() == 3 || w.size() == 4)) {
    cc.AnswerWith(w[1], std::atoi(w[2].c_str()), w.size() == 4 ? std::atoi(w[3].c_str()) : -1);
    return true;
  }
  if (c == "publish" && w.size() == 3) return cc.Publish(w[1], PayloadOfPairs(w[2])).ok();
  if (c == "send" && w.size() == 4) return cc.Send(w[1], w[2], PayloadOfPairs(w[3])).ok();
  if (c == "status" && w.size() == 2) {
    cc.PublishStatus(w[1]);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <port> [both|zvCallController|zvDatabaseServer]\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string agents = argc > 2 && std::string(argv[2]) != "both" ? argv[2] : "";
  ScriptedController cc;
  cc.SetRequestObserver([](const Request& r) {
    SayLine("request " + r.agent + " " + r.from + " " + std::to_string(r.cseq) + " " + EscapeLine(r.bytes));
  });
  cc.SetSubscriptionObserver([](const Subscription& s) {
    SayLine("subscribe " + s.from + " " + s.event + " " + s.user + " " + s.password + " " +
        (s.granted ? "granted" : "refused"));
  });
  if (!cc.LogIn(port, agents)) {
    SayLine("login failed");
    return 1;
  }
  SayLine("ready");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "quit") break;
    if (WordsOf(line).empty()) continue;
    SayLine(Run(cc, port, line) ? "ok " + WordsOf(line)[0] : "error " + line);
  }
  return 0;
}
