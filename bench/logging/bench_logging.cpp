// Lines per second written to one file by 1 and 8 threads: the suite's logging library beside spdlog's
// basic file sink. A run counts until every line is in the file (ZvMarl: the object is destroyed, which
// waits for the flush thread; spdlog: flushed).
//   bench_logging [lines-per-run] [folder]
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

double ZvMarlRun(const std::filesystem::path& file, int threads, int lines) {
  std::filesystem::remove(file);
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
  int lines = argc > 1 ? std::atoi(argv[1]) : 500000;
  std::filesystem::path folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path();
  std::printf("%-8s %16s %16s %8s\n", "threads", "ZvMarl lines/s", "spdlog lines/s", "ratio");
  for (int threads : {1, 8}) {
    double ours = 0, theirs = 0;
    for (int round = 0; round < 3; ++round) {  // best of three
      ours = std::max(ours, ZvMarlRun(folder / "bench_zvmarl.log", threads, lines));
      theirs = std::max(theirs, SpdlogRun(folder / "bench_spdlog.log", threads, lines));
    }
    std::printf("%-8d %16.0f %16.0f %8.2f\n", threads, ours, theirs, ours / theirs);
  }
  std::filesystem::remove(folder / "bench_zvmarl.log");
  std::filesystem::remove(folder / "bench_zvmarl.log.BAK");
  std::filesystem::remove(folder / "bench_spdlog.log");
  return 0;
}
