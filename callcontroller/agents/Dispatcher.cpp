/*
 * Turns a received payload into one handler call, chosen by its ViewClass line. OnMessage traces
 * the text masked and splits it into lines; UpdateObject then picks the first entry of that name
 * in a table filled at construction with stubs that only trace, which SetHandler swaps for real
 * handlers. Queries go through RunQuery on the calling thread, behind the gate, while the rest is
 * copied into a closure for the main loop. No lock guards the table, so handlers have to be set
 * before messages arrive.
 */
#include "callcontroller/agents/Dispatcher.h"

#include <exception>

#include "callcontroller/app/Trace.h"

namespace {

constexpr const char* kViewClassKey = "ViewClass";
constexpr const char* kDirQueryKind = "DirQuery";

struct KindEntry {
  const char* kind;
  const char* handler;
  const char* entryTrace;
  // Decides the thread: true goes through RunQuery on the caller's thread, false is posted to the
  // main loop.
  bool query;
};

// The comparison order; the first equal kind wins.
constexpr KindEntry kKinds[] = {
    {"LineDial", "ProcessLineDial", "ProcessLineDial\n", false},
    {"LineContinueDial", "ProcessLineContinueDial", "ProcessLineContinueDial\n", false},
    {"LineHangup", "ProcessLineHangup", "ProcessLineHangup\n", false},
    {"LineDrop", "ProcessLineDrop", "ProcessLineDrop\n", false},
    {"LinePark", "ProcessLinePark", "ProcessLinePark\n", false},
    {"KeepAliveRequest", "ProcessKeepAlive", "ProcessKeepAlive", false},
    {"LineUnpark", "ProcessLineUnpark", "ProcessLineUnpark\n", false},
    {"LinePickup", "ProcessLinePickup", "ProcessLinePickup\n", false},
    {"LineForward", "ProcessLineForward", "ProcessLineForward\n", false},
    {"LineAnswer", "ProcessLineAnswer", "ProcessLineAnswer\n", false},
    {"LineHold", "ProcessLineHold", "ProcessLineHold\n", false},
    {"LineUnhold", "ProcessLineUnhold", "ProcessLineUnhold\n", false},
    {"LineSetupTransfer", "ProcessLineSetupTransfer", " [+] ProcessLineSetupTransfer\n", false},
    {"LineCompleteTransfer", "ProcessLineCompleteTransfer", " [+] ProcessLineCompleteTransfer\n", false},
    {"LineSetupConference", "ProcessLineConference", "ProcessLineConference\n", false},
    {"LineCompleteConference", "ProcessLineCompleteConference", "ProcessLineConference\n", false},
    {"DirQuery", "ProcessDirQuery", "+ ProcessDirQuery", true},
    {"LogQuery", "ProcessLogQuery", "[+] ProcessLogQuery", true},
    {"LineQuery", "ProcessLineQuery", "ProcessLineQuery", false},
    {"CallInfoLookup", "ProcessCallInfoLookup", "[+] ProcessCallInfoLookup\n", false},
    {"LineDevSpecificDND", "ProcessLineDND", "+ ProcessLineDND\n", false},
};

// Runs a handler so that what it throws is traced and the next request is still served.
void Guarded(const char* handler, const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& error) {
    TraceOut("%s: *** EXCEPTION: %s", handler, error.what());
  } catch (...) {
    TraceOut("%s: *** EXCEPTION", handler);
  }
}

}  // namespace

std::vector<TRequestKind> DefaultRequestKinds() {
  std::vector<TRequestKind> kinds;
  for (const KindEntry& entry : kKinds) {
    // Captured by value as a pointer to a string literal, so the stub stays valid after this loop
    // and when copied.
    const char* trace = entry.entryTrace;
    kinds.push_back({entry.kind, entry.handler, entry.query,
                     [trace](const std::string&, const TStringList&) { TraceOut("%s", trace); }});
  }
  return kinds;
}

TRequestDispatcher::TRequestDispatcher(MainLoopPost postToMain, QueryGate gate, DatabaseAgent prepareDatabaseAgent)
    : kinds_(DefaultRequestKinds()),
      postToMain_(std::move(postToMain)),
      gate_(std::move(gate)),
      prepareDatabaseAgent_(std::move(prepareDatabaseAgent)) {}

// Replaces only run: the kind keeps its query flag and with it the thread it runs on. The search
// matches names as UpdateObject does, so the entry changed here is the one a message will reach.
bool TRequestDispatcher::SetHandler(std::string_view kind, TRequestHandler handler) {
  for (TRequestKind& entry : kinds_) {
    if (SameText(entry.kind, kind)) {
      entry.run = std::move(handler);
      return true;
    }
  }
  return false;
}

void TRequestDispatcher::OnMessage(const char* sender, const char* text, int cseq) {
  try {
    // A std::string must not be built from a null pointer; a null text becomes an empty body,
    // which has no ViewClass line and so reaches no handler.
    std::string body = text != nullptr ? text : "";
    std::string requester = sender != nullptr ? sender : "";
    TraceOut("Received message from %s where data is %s with cseq %d", requester.c_str(),
             MaskedPayloadText(body).c_str(), cseq);
    UpdateObject(requester, SplitPayloadLines(body));
  } catch (const std::exception& error) {
    TraceOut("OnMessage: *** EXCEPTION: %s", error.what());
  } catch (...) {
    TraceOut("OnMessage: *** EXCEPTION");
  }
}

void TRequestDispatcher::UpdateObject(const std::string& requester, const TStringList& request) {
  TraceOut("+ UpdateObject");
  std::string kind;
  if (!FindValue(request, kViewClassKey, kind)) return;
  for (const TRequestKind& entry : kinds_) {
    if (!SameText(entry.kind, kind)) continue;
    if (entry.query) {
      RunQuery(entry, requester, request);
    } else {
      // The closure may run after this call has returned, so it owns copies of the handler, the
      // requester and the lines; the handler name is a literal and needs none.
      TRequestHandler run = entry.run;
      const char* handler = entry.handler;
      postToMain_([run, handler, requester, request] { Guarded(handler, [&] { run(requester, request); }); });
    }
    break;
  }
  TraceOut("- UpdateObject");
}

void TRequestDispatcher::RunQuery(const TRequestKind& kind, const std::string& requester,
                                  const TStringList& request) {
  if (SameText(kind.kind, kDirQueryKind)) TraceOut("ViewClass=DirQuery");
  // An unset gate counts as closed, and a closed gate drops the query without a reply. The
  // database agent is prepared only once the gate has agreed.
  if (!gate_ || !gate_()) return;
  if (prepareDatabaseAgent_) prepareDatabaseAgent_();
  Guarded(kind.handler, [&] { kind.run(requester, request); });
}
