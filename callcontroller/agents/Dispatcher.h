// The request dispatcher: a received payload becomes a list of lines, its ViewClass chooses the handler.
//
// Call-control, line and call-information requests are handed to the main loop and run there in arrival
// order, as the telephony callbacks do; directory and call-log queries run on the receive thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "callcontroller/agents/PayloadText.h"

using TRequestHandler = std::function<void(const std::string& requester, const TStringList& request)>;

struct TRequestKind {
  const char* kind;
  const char* handler;
  bool query;  // a directory or call-log query: prepared first, run on the receive thread
  TRequestHandler run;
};

// The kinds in the order they are compared, each with its stub handler that writes the handler's entry trace.
std::vector<TRequestKind> DefaultRequestKinds();

class TRequestDispatcher {
 public:
  using MainLoopPost = std::function<bool(std::function<void()>)>;
  // Re-reads the directory settings; true while queries are enabled.
  using QueryGate = std::function<bool()>;
  using DatabaseAgent = std::function<void()>;

  TRequestDispatcher(MainLoopPost postToMain, QueryGate gate, DatabaseAgent prepareDatabaseAgent);

  // Replaces the handler of a kind (compared without case); false when the kind is unknown.
  bool SetHandler(std::string_view kind, TRequestHandler handler);

  // Reception on an agent's receive thread; nothing a handler throws gets past it.
  void OnMessage(const char* sender, const char* text, int cseq);
  void UpdateObject(const std::string& requester, const TStringList& request);

 private:
  void RunQuery(const TRequestKind& kind, const std::string& requester, const TStringList& request);

  std::vector<TRequestKind> kinds_;
  MainLoopPost postToMain_;
  QueryGate gate_;
  DatabaseAgent prepareDatabaseAgent_;
};
