// Lines per second written to one file by 1 and 8 threads: the suite's logging library beside spdlog's
// basic file sink. A run counts until every line is in the file (ZvMarl: the object is destroyed, which
// waits for the flush thread; spdlog: flushed); the lines in the file are counted after each run, on both
// sides, and a run that lost one fails the benchmark. Each side of a round repeats runs (each a fresh file,
// below the rotation size) for at least the side's seconds; the rounds alternate which side goes first and
// the table shows the median of the rounds. A last run logs from a child process that exits without destroying
// its object, and counts its lines too.
//   bench_logging [lines-per-run] [folder] [seconds-per-side] [rounds]
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/ZvMarl.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Body>
double LinesPerSecond(int threads, int lines, Body body) {
  auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = t; i < lines; i += threads) body(t, i);
    });
  }
  for (auto& worker : workers) worker.join();
  return static_cast<double>(lines) / std::chrono::duration<double>(Clock::now() - start).count();
}

// The lines (line ends) of the file and of the backup a rotation left beside it.
long CountLines(const std::filesystem::path& file) {
  long count = 0;
  for (const auto& path : {file, std::filesystem::path(file.string() + ".BAK")}) {
    std::ifstream in(path, std::ios::binary);
    count += static_cast<long>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
  }
  return count;
}

void RemoveLog(const std::filesystem::path& file) {
  std::filesystem::remove(file);
  std::filesystem::remove(file.string() + ".BAK");
}

double ZvMarlRun(const std::filesystem::path& file, int threads, int lines) {
  RemoveLog(file);
  auto start = Clock::now();
  ZvLogUtil* log = CreateZvLogUtil(file.c_str());
  if (!log) {
    std::fprintf(stderr, "cannot log to %s\n", file.c_str());
    std::exit(1);
  }
  log->ShowTime(true, true);
  LinesPerSecond(threads, lines, [&](int t, int i) { log->LogF(3, "thread %d line %d of the benchmark run", t, i); });
  DestroyZvLogUtil(log);
  return static_cast<double>(lines) / std::chrono::duration<double>(Clock::now() - start).count();
}

double SpdlogRun(const std::filesystem::path& file, int threads, int lines) {
  std::filesystem::remove(file);
  auto start = Clock::now();
  auto logger = spdlog::basic_logger_mt("bench", file.string(), true);
  logger->set_pattern("%L@%Y-%m-%d@%H:%M:%S.%e** %v");
  LinesPerSecond(threads, lines, [&](int t, int i) { logger->info("thread {} line {} of the benchmark run", t, i); });
  logger->flush();
  spdlog::drop("bench");
  return static_cast<double>(lines) / std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs one side for at least seconds, a fresh file each run; its lines a second over all the runs. The fewest
// lines a run left in its file go to fewest.
template <typename Run>
double Side(const std::filesystem::path& file, double seconds, int lines, long& fewest, Run run) {
  long logged = 0;
  double spent = 0;
  while (spent < seconds) {
    double rate = run(file, lines);
    spent += static_cast<double>(lines) / rate;
    logged += lines;
    fewest = std::min(fewest, CountLines(file));
  }
  return static_cast<double>(logged) / spent;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The default stays below the 10 MiB at which the file is rotated, so that every line can be counted.
  int lines = argc > 1 ? std::atoi(argv[1]) : 120000;
  std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  double seconds = argc > 3 ? std::atof(argv[3]) : 2.0;
  int rounds = argc > 4 ? std::atoi(argv[4]) : 3;
  if (lines <= 0 || seconds <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: bench_logging [lines-per-run] [folder] [seconds-per-side] [rounds]\n");
    return 2;
  }
  const std::filesystem::path ourFile = folder / "bench_zvmarl.log", theirFile = folder / "bench_spdlog.log";
  std::printf("%-8s %16s %16s %8s %14s %8s %5s %13s %13s\n", "threads", "ZvMarl lines/s", "spdlog lines/s", "ratio",
              "round ratios", "goal", "met", "ZvMarl fewest", "spdlog fewest");
  bool complete = true;
  for (int threads : {1, 8}) {
    std::vector<double> ours, theirs, ratios;
    long ourFewest = lines, theirFewest = lines;  // the fewest lines any run left in its file, of lines logged
    for (int round = 0; round < rounds; ++round) {
      double mine = 0, other = 0;
      for (int turn = 0; turn < 2; ++turn) {
        if ((turn == 0) == (round % 2 == 0)) {
          mine = Side(ourFile, seconds, lines, ourFewest,
                      [&](const std::filesystem::path& f, int n) { return ZvMarlRun(f, threads, n); });
        } else {
          other = Side(theirFile, seconds, lines, theirFewest,
                       [&](const std::filesystem::path& f, int n) { return SpdlogRun(f, threads, n); });
        }
      }
      ours.push_back(mine);
      theirs.push_back(other);
      ratios.push_back(mine / other);
    }
    complete = complete && ourFewest >= lines && theirFewest >= lines;
    std::string each;
    for (double r : ratios) each += (each.empty() ? "" : "/") + std::to_string(r).substr(0, 4);
    const double goal = threads == 1 ? 0.6 : 1.0, ratio = Median(ratios);
    std::printf("%-8d %16.0f %16.0f %8.2f %14s %8.2f %5s %6ld/%-6d %6ld/%-6d\n", threads, Median(ours),
                Median(theirs), ratio, each.c_str(), goal, ratio >= goal ? "yes" : "no", ourFewest, lines,
                theirFewest, lines);
  }
  std::printf("%d rounds of at least %.1f s a side, the sides in turn; ratio = median of the rounds' ratios\n",
              rounds, seconds);
  if (!complete) std::printf("LINES LOST: a run left fewer lines in its file than it logged; the rates do not count\n");
  // At process exit: a child logs and exits with its object still open; the library's unload writes the rest.
  const std::filesystem::path atExit = folder / "bench_zvmarl.log";
  RemoveLog(atExit);
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    ZvLogUtil* log = CreateZvLogUtil(atExit.c_str());
    if (!log) _exit(1);
    for (int i = 0; i < lines; ++i) log->LogF(3, "exit run line %d of the benchmark run", i);
    std::exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::printf("at process exit: %ld/%d lines in the file (child exit status %d)\n", CountLines(atExit), lines,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  RemoveLog(ourFile);
  std::filesystem::remove(theirFile);
  return complete ? 0 : 1;
}
