// The directory look-ups of the suite's programs as a program sees them: a client of the hub sends a DirQuery
// to the call controller (QDZVTLR, a program of its own) and waits for the last DirQueryResult, over a
// 100,000-row corporate Directory made from the shipped schema. Beside it in the same run: the same statements
// on the bare sqlite3 API on the same file, and the hub's plain MESSAGE round trip between two clients.
// Then the dial: a client's LineDial to the first CallState that comes back to it, with the fake provider
// behind the controller's telephony layer reporting dial tone at once, paced like a busy desk, beside the
// same hub's MESSAGE round trip at the same pace: a dial and a round trip in each slot of the pace, which of the
// two goes first turning from call to call. A request without its reply fails the benchmark.
//   bench_callcontroller [runs-per-query] [calls]
// Everything runs on loopback in a private machine root; what the benchmark starts it stops.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Verdict.h"
#include "platform/registry/registry.h"
#include "platform/telephony/tapi.h"
#include "testing/callcontroller/ControllerHarness.h"
#include "testing/database/peer_databases.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using Clock = std::chrono::steady_clock;
using hub_testing::Frame;
using hub_testing::FrameKind;
using hub_testing::HubParty;

constexpr int kRows = 100000;
constexpr int kWaitMs = 5000;
constexpr double kGoalP95Ms = 5.0;
constexpr const char* kDatabaseAgent = "zvDatabaseServer";
constexpr const char* kKey = "Software\\Kestrin Systems\\zvLocalCallController\\";

std::string Six(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", i);
  return text;
}

struct Query {
  const char* name;
  std::string (*jet)(int);   // the statement the suite's program sends
  std::string (*bare)(int);  // the same in SQLite's own form
  const char* fields;
  int pageSize;
};

const char* const kContactFields =
    "\"DisplayName\",\"FirstName\",\"LastName\",\"Company\",\"Department\",\"BusinessPhone\",\"BusinessPhone2\","
    "\"HomePhone\",\"Mobile\",\"Email\",\"IMAddress\",\"SMSAddress\",\"Availability\",\"Location\",\"Message\","
    "\"LoginName\"";

const Query kQueries[] = {
    {"caller look-up (4 numbers, TOP 1)",
     [](int i) {
       std::string n = "'7" + Six(i) + "'";
       return "SELECT TOP 1 * FROM Directory WHERE BusinessPhone=" + n + " OR Mobile=" + n + " OR HomePhone=" + n +
              " OR BusinessPhone2=" + n;
     },
     [](int i) {
       std::string n = "'7" + Six(i) + "'";
       return "SELECT * FROM Directory WHERE BusinessPhone=" + n + " OR Mobile=" + n + " OR HomePhone=" + n +
              " OR BusinessPhone2=" + n + " LIMIT 1";
     },
     kContactFields, 1},
    {"own contact (by LoginName)",
     [](int i) { return "SELECT ID AS PKID, * FROM Directory WHERE LoginName='user" + std::to_string(i) + "'"; },
     [](int i) { return "SELECT ID AS PKID, * FROM Directory WHERE LoginName='user" + std::to_string(i) + "'"; },
     "\"PKID\",\"DisplayName\",\"Company\",\"BusinessPhone\",\"Mobile\",\"Email\",\"LoginName\",\"voicemail\"", 1},
    {"name prefix (TOP 20, PageSize 2)",
     [](int i) {
       return "SELECT TOP 20 * FROM Directory WHERE DisplayName LIKE 'Person " + std::to_string(i / 10) +
              "%' ORDER BY DisplayName";
     },
     [](int i) {
       return "SELECT * FROM Directory WHERE DisplayName LIKE 'Person " + std::to_string(i / 10) +
              "%' ORDER BY DisplayName LIMIT 20";
     },
     kContactFields, 2},
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// One row: its columns' names and texts, in the order of the statement.
using Row = std::vector<std::pair<std::string, std::string>>;

std::vector<Row> BareRun(sqlite3* handle, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  std::vector<Row> rows;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return rows;
  // Every column of every row read as text, as the controller's reply does.
  while (sqlite3_step(statement) == SQLITE_ROW) {
    Row& row = rows.emplace_back();
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      const unsigned char* text = sqlite3_column_text(statement, c);
      row.emplace_back(sqlite3_column_name(statement, c), text ? reinterpret_cast<const char*>(text) : "");
    }
  }
  sqlite3_finalize(statement);
  return rows;
}

// The value of key in a reply ("\r\nkey=value\r\n"); absent when the key is not there.
std::optional<std::string> ValueIn(const std::string& text, const std::string& key) {
  size_t at = text.find("\r\n" + key + "=");
  if (at == std::string::npos) return std::nullopt;
  at += key.size() + 3;
  return text.substr(at, text.find("\r\n", at) - at);
}

// Whether the pages, in order, carry exactly the bare rows' values of the requested fields (each page numbers
// its rows from 1); what differs first goes to why.
bool SameRows(const std::vector<std::string>& pages, const std::vector<Row>& bare, const char* fields,
              std::string& why) {
  std::vector<std::string> names;
  for (const char* at = fields; *at;) {
    const char* open = std::strchr(at, '"');
    const char* close = open ? std::strchr(open + 1, '"') : nullptr;
    if (!close) break;
    names.emplace_back(open + 1, close);
    at = close + 1;
  }
  size_t next = 0;
  for (const std::string& page : pages) {
    if (page.find("\r\nStatus=Success\r\n") == std::string::npos) {
      why = "a reply without Status=Success: " + page.substr(0, 200);
      return false;
    }
    int count = std::atoi(ValueIn(page, "Count").value_or("-1").c_str());
    for (int k = 1; k <= count; ++k, ++next) {
      if (next >= bare.size()) {
        why = "more rows than the bare query's " + std::to_string(bare.size());
        return false;
      }
      for (const std::string& name : names) {
        auto column = std::find_if(bare[next].begin(), bare[next].end(), [&](const auto& c) { return c.first == name; });
        std::optional<std::string> value = ValueIn(page, name + "#" + std::to_string(k));
        if (column == bare[next].end() || value != column->second) {
          why = "row " + std::to_string(next + 1) + " field " + name + ": '" + value.value_or("<none>") + "' against '" +
                (column == bare[next].end() ? "<none>" : column->second) + "'";
          return false;
        }
      }
    }
  }
  if (next != bare.size()) {
    why = std::to_string(next) + " rows against the bare query's " + std::to_string(bare.size());
    return false;
  }
  return true;
}

// Collects the replies of the request in flight and says when its last page has come (the last by its number,
// or any reply that is not a success, which ends the request too).
class Replies {
 public:
  void Expect(const std::string& id) {
    std::lock_guard<std::mutex> guard(lock_);
    id_ = "\r\nId=" + id + "\r\n";
    pages_.clear();
    last_ = false;
  }
  void Arrived(const Frame& f) {
    if (f.kind != FrameKind::kMessage || f.from != kDatabaseAgent) return;
    std::string text = f.Text();
    std::lock_guard<std::mutex> guard(lock_);
    if (id_.empty() || text.find(id_) == std::string::npos) return;
    int page = Number(text, "\r\nPage="), total = Number(text, "\r\nTotalPages=");
    if (page >= total || text.find("Status=Success") == std::string::npos) last_ = true;
    pages_.push_back(std::move(text));
    if (last_) changed_.notify_all();
  }
  // False when the last page did not come in time; the pages that came go to pages.
  bool WaitLast(std::vector<std::string>& pages) {
    std::unique_lock<std::mutex> guard(lock_);
    bool done = changed_.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return last_; });
    pages = std::move(pages_);
    pages_.clear();
    id_.clear();
    return done;
  }

 private:
  static int Number(const std::string& text, const char* key) {
    size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(key));
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::string id_;
  std::vector<std::string> pages_;
  bool last_ = false;
};

bool SetValue(const std::string& section, const char* name, const std::string* text, uint32_t number) {
  platform::RegKey key;
  if (platform::RegKey::Create(platform::RegRoot::LocalMachine, kKey + section, platform::KEY_ALL_ACCESS, key) !=
      platform::ERROR_SUCCESS) {
    return false;
  }
  return (text ? key.WriteString(name, *text) : key.WriteDword(name, number)) == platform::ERROR_SUCCESS;
}

}  // namespace

namespace {

// The hub's own floor: a MESSAGE and its answer between two clients.
class HubFloor {
 public:
  explicit HubFloor(int port)
      : asker_("bench_asker"), answerer_("bench_answerer", {.rules = {.answerMessages = 200}}) {
    up_ = asker_.LogInAuthorized(port) && answerer_.LogInAuthorized(port);
  }
  bool up() const { return up_; }
  // One trip; false when the answer did not come.
  bool Trip(std::vector<double>& trips) {
    auto start = Clock::now();
    int cseq = asker_.Message("bench_answerer", "Seq=" + std::to_string(next_++)).cseq;
    if (!asker_.WaitResponse(cseq, 200, nullptr, kWaitMs)) return false;
    trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return true;
  }

 private:
  HubParty asker_, answerer_;
  bool up_ = false;
  int next_ = 0;
};

// runs trips of the floor one after the other.
bool HubRoundTrips(int port, int runs, std::vector<double>& trips) {
  HubFloor floor(port);
  if (!floor.up()) return false;
  for (int run = 0; run < runs; ++run) {
    if (!floor.Trip(trips)) return false;
  }
  return true;
}

int DirectoryBench(int runs, bench::Verdict& verdict) {
  hub_testing::HubService hub;
  if (!hub.Ready()) {
    std::fprintf(stderr, "hub not ready: %s\n", hub.Status().c_str());
    return 1;
  }
  const std::filesystem::path corporate = hub.Root() / "corporate.db", personal = hub.Root() / "personal.db",
                              log = hub.Root() / "calllog.db";
  testing_support::MakeSchemaDatabase(corporate, testing_support::SchemaFile::Corporate);
  testing_support::FillDirectory(corporate, kRows);
  testing_support::MakeSchemaDatabase(personal, testing_support::SchemaFile::Personal);
  testing_support::MakeSchemaDatabase(log, testing_support::SchemaFile::CallLog);
  const std::string paths[] = {corporate.string(), personal.string(), log.string()};
  if (!SetValue("Directory", "DirCorporatePath", &paths[0], 0) || !SetValue("Directory", "DirPersonalPath", &paths[1], 0) ||
      !SetValue("CallLog", "Path", &paths[2], 0) || !SetValue("Directory", "DBQueryEnabled", nullptr, 1)) {
    std::fprintf(stderr, "cannot write the call controller's settings\n");
    return 1;
  }

  testing_support::Child controller(testing_support::BinDir() / "QDZVTLR", {});
  Replies replies;
  HubParty client("zvPopup_FreeToolbar");
  client.SetObserver([&](const Frame& f) { replies.Arrived(f); });
  if (!client.LogInAuthorized(hub.Port())) {
    std::fprintf(stderr, "the client could not log in\n");
    return 1;
  }
  // The database agent is up once it answers.
  bool up = false;
  for (int attempt = 0; attempt < 40 && !up; ++attempt) {
    std::vector<std::string> pages;
    replies.Expect("Probe");
    client.Message(kDatabaseAgent, "ViewClass=DirQuery\r\nId=Probe\r\nQuery=\r\n");
    up = replies.WaitLast(pages) || up;
  }
  if (!up) {
    std::fprintf(stderr, "the call controller's database agent does not answer\n");
    return 1;
  }

  sqlite3* bare = nullptr;
  if (sqlite3_open_v2(corporate.c_str(), &bare, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;

  std::vector<double> hubTrips;
  if (!HubRoundTrips(hub.Port(), runs, hubTrips)) return 1;
  double hubP95 = Percentile(hubTrips, 0.95);

  std::printf("%-36s %6s %10s %10s %10s %10s %9s %9s %5s\n", "query (100k rows)", "pages", "cc p50 ms", "cc p95 ms",
              "bare p95", "hub p95", "cc/bare", "cc/hub", "met");
  std::mt19937 random(17);
  int request = 0;
  for (const Query& query : kQueries) {
    std::vector<double> through, direct;
    size_t pagesSeen = 0;
    for (int run = 0; run < runs; ++run) {
      int key = 1 + static_cast<int>(random() % kRows);
      std::string id = "Bench" + std::to_string(++request);
      std::string text = "ViewClass=DirQuery\r\nId=" + id + "\r\nQuery=" + query.jet(key) +
                         "\r\nDirType=Corporate\r\nFields=" + query.fields + "\r\nFieldCountSeparator=#\r\nPageSize=" +
                         std::to_string(query.pageSize) + "\r\n";
      std::vector<std::string> pages;
      std::vector<Row> rows;
      // The sides take turns going first, so that neither always finds the file's pages warmed by the other.
      for (int turn = 0; turn < 2; ++turn) {
        auto start = Clock::now();
        if ((turn == 0) == (run % 2 == 0)) {
          replies.Expect(id);
          client.Message(kDatabaseAgent, text);
          if (!replies.WaitLast(pages)) {
            std::fprintf(stderr, "%s: no last reply for key %d\n", query.name, key);
            return 1;
          }
          through.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        } else {
          rows = BareRun(bare, query.bare(key));
          direct.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
      }
      std::string why;
      if (rows.empty()) {
        std::fprintf(stderr, "%s: no rows for key %d\n", query.name, key);
        return 1;
      }
      if (!SameRows(pages, rows, query.fields, why)) {
        std::fprintf(stderr, "%s, key %d: the controller's rows differ from the bare query's: %s\n", query.name, key,
                     why.c_str());
        return 1;
      }
      pagesSeen = pages.size();
    }
    double p95 = Percentile(through, 0.95), bareP95 = Percentile(direct, 0.95);
    std::printf("%-36s %6zu %10.3f %10.3f %10.3f %10.3f %9.1f %9.1f %5s\n", query.name, pagesSeen,
                Percentile(through, 0.5), p95, bareP95, hubP95, bareP95 > 0 ? p95 / bareP95 : 0.0,
                hubP95 > 0 ? p95 / hubP95 : 0.0, verdict.Row(query.name, p95 < kGoalP95Ms));
  }
  sqlite3_close(bare);
  controller.Kill(SIGTERM);
  controller.Wait();
  std::printf("hub MESSAGE round trip: p50 %.3f ms, p95 %.3f ms\n", Percentile(hubTrips, 0.5), hubP95);
  std::printf("goal: p95 < %.0f ms from the request to the last reply\n", kGoalP95Ms);
  return 0;
}

// Waits for the first CallState of a state at the client, from the moment it is expected.
class CallStates {
 public:
  void Expect(uint32_t state) {
    std::lock_guard<std::mutex> guard(lock_);
    wanted_ = "\r\ncall_state=" + std::to_string(state) + "\r\n";
    came_ = false;
  }
  void Arrived(const Frame& f) {
    if (f.kind != FrameKind::kNotify || f.from != controller_testing::kCallControlAgent) return;
    std::string text = f.Text();
    std::lock_guard<std::mutex> guard(lock_);
    if (came_ || wanted_.empty() || text.rfind("ViewClass=CallState\r\n", 0) != 0) return;
    if (text.find(wanted_) == std::string::npos) return;
    came_ = true;
    at_ = Clock::now();
    line_ = controller_testing::ControllerHarness::ValueOf(text, "line_id");
    changed_.notify_all();
  }
  // The arrival time and the line of the state; false when it did not come in time.
  bool Wait(Clock::time_point& at, std::string& line) {
    std::unique_lock<std::mutex> guard(lock_);
    bool came = changed_.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return came_; });
    at = at_;
    line = line_;
    wanted_.clear();
    return came;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::string wanted_, line_;
  bool came_ = false;
  Clock::time_point at_;
};

int DialBench(int calls, bench::Verdict& verdict) {
  constexpr auto kPace = std::chrono::milliseconds(50);  // 20 calls a second
  constexpr double kGoalRatio = 2.0;
  controller_testing::ControllerHarness cc;
  if (!cc.Start()) {
    std::fprintf(stderr, "the call controller did not start: %s\n", cc.Failure().c_str());
    return 1;
  }
  CallStates states;
  cc.Client().SetObserver([&](const Frame& f) { states.Arrived(f); });
  if (!cc.Provider().SetMadeCallState(LINECALLSTATE_DIALTONE)) return 1;

  HubFloor floor(cc.Hub().Port());
  if (!floor.up()) {
    std::fprintf(stderr, "the hub's floor could not log in\n");
    return 1;
  }
  // Dials one call and ends it; false when a state did not come.
  auto dial = [&](int call, std::vector<double>& dials) {
    auto start = Clock::now();
    states.Expect(LINECALLSTATE_DIALTONE);
    cc.Client().Message(controller_testing::kCallControlAgent,
                        "ViewClass=LineDial\r\nNumber=30" + std::to_string(call) + "\r\n");
    Clock::time_point at;
    std::string line;
    if (!states.Wait(at, line)) {
      std::fprintf(stderr, "call %d: no CallState for the dial\n", call);
      return false;
    }
    dials.push_back(std::chrono::duration<double, std::milli>(at - start).count());
    // The row is free again once the call has ended.
    states.Expect(LINECALLSTATE_DISCONNECTED);
    cc.Client().Message(controller_testing::kCallControlAgent, "ViewClass=LineDrop\r\nline_id=" + line + "\r\n");
    if (!states.Wait(at, line)) {
      std::fprintf(stderr, "call %d: the call did not end\n", call);
      return false;
    }
    return true;
  };
  std::vector<double> dials, hubTrips;
  for (int call = 0; call < calls; ++call) {
    auto start = Clock::now();
    for (int turn = 0; turn < 2; ++turn) {
      bool dialTurn = (turn == 0) == (call % 2 == 0);
      if (dialTurn ? !dial(call, dials) : !floor.Trip(hubTrips)) {
        if (!dialTurn) std::fprintf(stderr, "call %d: the hub's round trip got no answer\n", call);
        return 1;
      }
    }
    std::this_thread::sleep_until(start + kPace);
  }
  double p95 = Percentile(dials, 0.95), hubP95 = Percentile(hubTrips, 0.95);
  std::printf("LineDial to the first CallState (%d calls, 20 a second): p50 %.3f ms, p95 %.3f ms\n", calls,
              Percentile(dials, 0.5), p95);
  std::printf("hub MESSAGE round trip at the same pace: p50 %.3f ms, p95 %.3f ms\n", Percentile(hubTrips, 0.5),
              hubP95);
  std::printf("goal p95 <= %.0f x the hub's p95 (%.1f x): %s\n", kGoalRatio, hubP95 > 0 ? p95 / hubP95 : 0.0,
              verdict.Row("LineDial", p95 <= kGoalRatio * hubP95));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  int calls = argc > 2 ? std::atoi(argv[2]) : 500;
  if (argc > 3 || runs < 1 || calls < 1) {
    std::fprintf(stderr, "usage: bench_callcontroller [runs-per-query] [calls]\n");
    return bench::kExitUsage;
  }
  bench::Verdict verdict;
  if (int result = DirectoryBench(runs, verdict)) return result;
  if (int result = DialBench(calls, verdict)) return result;
  return verdict.Finish();
}
