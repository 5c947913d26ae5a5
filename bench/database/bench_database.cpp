// The directory look-ups of the suite's programs on a 100,000-row Directory, through the database layer
// (guard, dialect, buffered result, field texts by name) beside the bare sqlite3 API on the same file in the
// same run (the same statement in its LIMIT form, every column of every row read as text). Both sides must
// deliver the same rows, as many and the same texts, every run, or the query's row fails. Goals: every query's
// p95 within 1.5x bare SQLite's on the same rows, and the company list's first row (the search itself) within
// 2x the slowest of the other look-ups.
//   bench_database [runs-per-query] [folder]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/common/Verdict.h"
#include "platform/database/database.h"
#include "testing/database/peer_databases.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace db = platform::database;

constexpr int kRows = 100000;

void Check(int rc, sqlite3* handle) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(handle));
    std::exit(1);
  }
}

struct Query {
  const char* name;
  std::string (*jet)(int);   // the text a program sends
  std::string (*bare)(int);  // the same in SQLite's own form
};

std::string Number(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", i);
  return text;
}

// The people of one company by name: the program's text (TOP) or SQLite's (LIMIT).
std::string CompanySearch(int i, int rows, bool programText) {
  std::string search = "ID AS PKID, * FROM Directory WHERE Company='Company " + std::to_string(i % 500) +
                       "' ORDER BY DisplayName";
  return programText ? "SELECT TOP " + std::to_string(rows) + " " + search
                     : "SELECT " + search + " LIMIT " + std::to_string(rows);
}

const Query kQueries[] = {
    {"caller look-up (4 numbers, TOP 1)",
     [](int i) {
       std::string n = "'7" + Number(i) + "'";
       return "SELECT TOP 1 * FROM Directory WHERE BusinessPhone=" + n + " OR Mobile=" + n + " OR HomePhone=" + n +
              " OR BusinessPhone2=" + n;
     },
     [](int i) {
       std::string n = "'7" + Number(i) + "'";
       return "SELECT * FROM Directory WHERE BusinessPhone=" + n + " OR Mobile=" + n + " OR HomePhone=" + n +
              " OR BusinessPhone2=" + n + " LIMIT 1";
     }},
    {"own contact (ID AS PKID, *, TOP 1)",
     [](int i) { return "SELECT TOP 1 ID AS PKID, * FROM Directory WHERE LoginName='user" + std::to_string(i) + "'"; },
     [](int i) { return "SELECT ID AS PKID, * FROM Directory WHERE LoginName='user" + std::to_string(i) + "' LIMIT 1"; }},
    {"status poll (by ID)", [](int i) { return "SELECT * FROM Directory WHERE ID = " + std::to_string(i); },
     [](int i) { return "SELECT * FROM Directory WHERE ID = " + std::to_string(i); }},
    {"company list (TOP 151 ... ORDER BY)", [](int i) { return CompanySearch(i, 151, true); },
     [](int i) { return CompanySearch(i, 151, false); }},
    // The same search cut to its first row: what the company list costs beyond it is the cost of its rows.
    {"company list, first row only (TOP 1)", [](int i) { return CompanySearch(i, 1, true); },
     [](int i) { return CompanySearch(i, 1, false); }},
};
constexpr size_t kCompanyList = 3, kCompanyFirstRow = 4, kCompanyRows = 151;

// What a side delivered: its rows and the bytes of all their texts.
struct Delivered {
  size_t rows = 0, bytes = 0;
  bool operator==(const Delivered&) const = default;
};

Delivered LayerRun(db::Connection& connection, const std::string& sql) {
  db::Command command;
  command.SetConnection(connection);
  command.SetText(sql);
  db::Recordset result;
  command.Execute(result, db::Guard::ReadOnly(), 1000);
  Delivered delivered;
  const std::vector<std::string> names = result.ColumnNames();
  for (result.First(); !result.Eof(); result.Next()) {
    ++delivered.rows;
    for (const std::string& name : names) delivered.bytes += result.FieldText(name).size();
  }
  return delivered;
}

Delivered BareRun(sqlite3* handle, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  Check(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), handle);
  std::vector<std::string> cells;
  Delivered delivered;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    ++delivered.rows;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      const unsigned char* text = sqlite3_column_text(statement, c);
      cells.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
  }
  Check(rc, handle);
  sqlite3_finalize(statement);
  for (const std::string& cell : cells) delivered.bytes += cell.size();
  return delivered;
}

// SQLite's plan for a statement, one step a line.
std::string QueryPlan(sqlite3* handle, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  Check(sqlite3_prepare_v2(handle, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr), handle);
  std::string plan;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    plan += "  ";
    plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
    plan += "\n";
  }
  sqlite3_finalize(statement);
  return plan;
}

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 0;
  if (argc > 3 || !bench::CountArgument(argc, argv, 1, 1, 1000, runs)) {
    std::fprintf(stderr, "usage: bench_database [runs-per-query] [folder]\n  runs at least 1 (1000)\n");
    return bench::kExitUsage;
  }
  const std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  const std::filesystem::path file = folder / "bench_directory.db";
  db::Connection connection;
  // A folder it cannot write in leaves no side to run: said plainly, as a side that could not start.
  try {
    std::filesystem::remove(file);
    testing_support::MakeSchemaDatabase(file, testing_support::SchemaFile::Corporate);
    testing_support::FillDirectory(file, kRows);
    connection.SetConnectionString(db::JetConnectionString(file.string()));
    connection.Open();
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "bench_database: cannot make the Directory file %s: %s\n", file.c_str(), fault.what());
    return bench::kExitGoalMissed;
  }
  sqlite3* bare = nullptr;
  Check(sqlite3_open_v2(file.c_str(), &bare, SQLITE_OPEN_READWRITE, nullptr), bare);

  std::printf("%-38s %12s %12s %12s %12s %7s %9s %5s\n", "query (100k rows)", "layer p50 ms", "layer p95 ms",
              "bare p50 ms", "bare p95 ms", "p95 x", "goal", "met");
  bench::Verdict verdict;
  std::mt19937 random(17);
  std::vector<double> layerP50, layerP95, bareP50;
  for (const Query& query : kQueries) {
    std::vector<double> layer, direct;
    int differed = 0;
    for (int run = 0; run < runs; ++run) {
      int key = 1 + static_cast<int>(random() % kRows);
      std::string jet = query.jet(key), plain = query.bare(key);
      Delivered delivered[2];  // the layer's, the bare side's
      // Alternate which side goes first so that neither always finds the cache warmed by the other.
      for (int side = 0; side < 2; ++side) {
        bool layerTurn = (side == 0) == (run % 2 == 0);
        auto start = Clock::now();
        delivered[layerTurn ? 0 : 1] = layerTurn ? LayerRun(connection, jet) : BareRun(bare, plain);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        (layerTurn ? layer : direct).push_back(ms);
      }
      if (delivered[0].rows == 0 || !(delivered[0] == delivered[1])) {
        if (differed++ == 0) {
          std::fprintf(stderr, "%s, key %d: the layer gave %zu rows (%zu bytes), bare SQLite %zu rows (%zu bytes)\n",
                       query.name, key, delivered[0].rows, delivered[0].bytes, delivered[1].rows, delivered[1].bytes);
        }
      }
    }
    double ratio = Percentile(layer, 0.95) / Percentile(direct, 0.95);
    std::printf("%-38s %12.3f %12.3f %12.3f %12.3f %7.2f %9s %5s\n", query.name, Percentile(layer, 0.5),
                Percentile(layer, 0.95), Percentile(direct, 0.5), Percentile(direct, 0.95), ratio, "<= 1.5x",
                verdict.Row(query.name, ratio <= 1.5, differed > 0));
    if (differed > 0) std::printf("  %d of %d runs gave no rows or other rows than bare SQLite\n", differed, runs);
    layerP50.push_back(Percentile(layer, 0.5));
    layerP95.push_back(Percentile(layer, 0.95));
    bareP50.push_back(Percentile(direct, 0.5));
  }
  // The company list returns 151 rows where the others return one: its rows are held to bare SQLite's above,
  // its search (the first row) to the other look-ups.
  double slowestOther = *std::max_element(layerP95.begin(), layerP95.begin() + kCompanyList);
  auto perRow = [](const std::vector<double>& p50) {
    return (p50[kCompanyList] - p50[kCompanyFirstRow]) / static_cast<double>(kCompanyRows - 1);
  };
  double firstRowRatio = layerP95[kCompanyFirstRow] / slowestOther;
  std::printf("company list's first row p95 %.3f ms against the slowest other look-up's %.3f ms: %.2fx (goal <= 2x: "
              "%s)\n",
              layerP95[kCompanyFirstRow], slowestOther, firstRowRatio,
              verdict.Row("company list's first row", firstRowRatio <= 2.0));
  std::printf("the whole company list p95 %.3f ms: %.1fx the slowest other look-up (no goal: 151 rows against one)\n",
              layerP95[kCompanyList], layerP95[kCompanyList] / slowestOther);
  std::printf("each row past the first (p50): layer %.4f ms, bare %.4f ms\n", perRow(layerP50), perRow(bareP50));
  std::printf("plan of the company list:\n%s", QueryPlan(bare, kQueries[kCompanyList].bare(1)).c_str());
  sqlite3_close(bare);
  connection.Close();
  std::filesystem::remove(file);
  return verdict.Finish();
}
