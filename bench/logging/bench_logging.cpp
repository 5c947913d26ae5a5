// Lines per second written to one file by 1 and 8 threads: the suite's logging library beside spdlog's
// basic file sink. A run counts until every line is in the file (ZvMarl: the object is destroyed, which
// waits for the flush thread; spdlog: flushed); the lines in the file are counted after each run. A last
// run logs from a child process that exits without destroying its object, and counts its lines too.
//   bench_logging [lines-per-run] [folder]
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

}  // namespace

int main(int argc, char** argv) {
  // The default stays below the 10 MiB at which the file is rotated, so that every line can be counted.
  int lines = argc > 1 ? std::atoi(argv[1]) : 120000;
  std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  std::printf("%-8s %16s %16s %8s %8s %5s %20s\n", "threads", "ZvMarl lines/s", "spdlog lines/s", "ratio", "goal",
              "met", "lines in file/logged");
  for (int threads : {1, 8}) {
    double ours = 0, theirs = 0;
    long fewest = lines;  // the fewest lines any of our runs left in its file
    for (int round = 0; round < 3; ++round) {  // best of three
      ours = std::max(ours, ZvMarlRun(folder / "bench_zvmarl.log", threads, lines));
      fewest = std::min(fewest, CountLines(folder / "bench_zvmarl.log"));
      theirs = std::max(theirs, SpdlogRun(folder / "bench_spdlog.log", threads, lines));
    }
    const double goal = threads == 1 ? 0.6 : 1.0;
    std::printf("%-8d %16.0f %16.0f %8.2f %8.2f %5s %11ld/%d\n", threads, ours, theirs, ours / theirs, goal,
                ours / theirs >= goal ? "yes" : "no", fewest, lines);
  }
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
  std::filesystem::remove(folder / "bench_zvmarl.log");
  std::filesystem::remove(folder / "bench_zvmarl.log.BAK");
  std::filesystem::remove(folder / "bench_spdlog.log");
  return 0;
}
