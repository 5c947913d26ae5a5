// Lines per second written to one file by 1 and 8 threads: the suite's logging library beside spdlog's
// basic file sink. A run counts until every line is in the file (ZvMarl: the object is destroyed, which
// waits for the flush thread; spdlog: flushed); the lines in the file are counted after each run, on both
// sides, and a run that lost one fails the benchmark. Each side of a round repeats runs (each a fresh file,
// below the rotation size) for at least the side's seconds; the rounds alternate which side goes first and
// the table shows the median of the rounds. A last run logs from a child process that exits without destroying
// its object, and counts its lines too.
// Then the time until a line is in the file: lines logged one at a time at a program's pace (one every 3 ms a
// side), each timed from the call that logs it until a reader of the file sees its line end, beside a floor that
// hands the same time-stamped lines to a writer thread of its own, the two sides interleaved line by line. The rates above cannot see a slower writer: the flush thread
// keeps up with the threads that log, with time to spare between its batches; what a slower write or batch
// costs shows in how long each line waits to be written.
//   bench_logging [lines-per-run] [folder] [seconds-per-side] [rounds]
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/Verdict.h"
#include "logging/ZvMarl.h"

namespace {

using Clock = std::chrono::steady_clock;
// The pace of the timed lines: a busy program's, and longer than the flush thread's gathering, so that each
// line finds the writer waiting.
constexpr auto kPace = std::chrono::milliseconds(3);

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

// Follows a file from its start, counting the line ends that reach it.
class LineWatch {
 public:
  explicit LineWatch(const std::filesystem::path& file) : file_(file) {}
  ~LineWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Waits until the file holds lines line ends; false when they did not come within timeoutMs.
  bool WaitLines(long lines, int timeoutMs = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (seen_ < lines) {
      if (Clock::now() >= end) return false;
      if (fd_ < 0) fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
      ssize_t got = fd_ < 0 ? 0 : ::pread(fd_, buffer_, sizeof buffer_, offset_);
      if (got > 0) {
        offset_ += got;
        seen_ += std::count(buffer_, buffer_ + got, '\n');
      }
    }
    return true;
  }

 private:
  std::filesystem::path file_;
  int fd_ = -1;
  off_t offset_ = 0;
  long seen_ = 0;
  char buffer_[65536];
};

// The floor of the line-at-a-time row: the same work as the library's without its batching. The caller formats
// the line with its time stamp as the library's lines carry one and hands it to a writer thread of our own, which
// a condition wakes and which writes each line as it comes.
class FloorWriter {
 public:
  explicit FloorWriter(const std::filesystem::path& file) {
    std::filesystem::remove(file);
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    writer_ = std::thread([this] { Write(); });
  }
  ~FloorWriter() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      done_ = true;
    }
    woken_.notify_one();
    writer_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void Log(int i) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32], line[160];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d@%H:%M:%S", &local);
    std::snprintf(line, sizeof line, "L@%s.%03ld** thread %d line %d of the benchmark run\n", stamp,
                  now.tv_nsec / 1000000, 0, i);
    {
      std::lock_guard<std::mutex> guard(lock_);
      queued_.emplace_back(line);
    }
    woken_.notify_one();
  }

 private:
  void Write() {
    std::vector<std::string> taken;
    while (true) {
      {
        std::unique_lock<std::mutex> guard(lock_);
        woken_.wait(guard, [&] { return done_ || !queued_.empty(); });
        if (queued_.empty()) return;
        taken.swap(queued_);
      }
      std::string run;
      for (const std::string& line : taken) run += line;
      taken.clear();
      if (fd_ >= 0 && ::write(fd_, run.data(), run.size()) < 0) return;
    }
  }
  int fd_ = -1;
  std::mutex lock_;
  std::condition_variable woken_;
  std::vector<std::string> queued_;
  bool done_ = false;
  std::thread writer_;
};

// One round of the line-at-a-time row: lines lines a side, logged one at a time at a program's pace (a line a side
// every kPace), the two sides interleaved line by line, half a pace apart, so that each line of either side comes
// the same time after one of the other and what the machine does meanwhile falls on both alike. Each line is timed from the call that logs it until its
// line end is in its file. The latencies in ms, [ZvMarl, floor]; false when a line did not come.
bool PacedRound(const std::filesystem::path& ourFile, const std::filesystem::path& theirFile, int lines,
                std::vector<double> (&latencies)[2]) {
  RemoveLog(ourFile);
  ZvLogUtil* log = CreateZvLogUtil(ourFile.c_str());
  if (!log) return false;
  log->ShowTime(true, true);
  bool allIn = true;
  {
    FloorWriter floor(theirFile);
    LineWatch watches[2] = {LineWatch(ourFile), LineWatch(theirFile)};
    allIn = floor.ok();
    auto next = Clock::now();
    for (int i = 0; allIn && i < lines; ++i) {
      for (int side = 0; allIn && side < 2; ++side) {
        std::this_thread::sleep_until(next += kPace / 2);
        const auto start = Clock::now();
        if (side == 0) {
          log->LogF(3, "thread %d line %d of the benchmark run", 0, i);
        } else {
          floor.Log(i);
        }
        allIn = watches[side].WaitLines(i + 1);
        latencies[side].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    }
  }
  DestroyZvLogUtil(log);
  return allIn;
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
    return bench::kExitUsage;
  }
  const std::filesystem::path ourFile = folder / "bench_zvmarl.log", theirFile = folder / "bench_spdlog.log";
  std::printf("%-8s %16s %16s %8s %14s %8s %5s %13s %13s\n", "threads", "ZvMarl lines/s", "spdlog lines/s", "ratio",
              "round ratios", "goal", "met", "ZvMarl fewest", "spdlog fewest");
  bench::Verdict verdict;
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
    const bool complete = ourFewest >= lines && theirFewest >= lines;
    std::string each;
    for (double r : ratios) each += (each.empty() ? "" : "/") + std::to_string(r).substr(0, 4);
    const double goal = threads == 1 ? 0.6 : 1.0, ratio = Median(ratios);
    std::printf("%-8d %16.0f %16.0f %8.2f %14s %8.2f %5s %6ld/%-6d %6ld/%-6d\n", threads, Median(ours),
                Median(theirs), ratio, each.c_str(), goal,
                verdict.Row(std::to_string(threads) + " thread(s)", ratio >= goal, !complete), ourFewest, lines,
                theirFewest, lines);
  }
  std::printf("%d rounds of at least %.1f s a side, the sides in turn; ratio = median of the rounds' ratios\n",
              rounds, seconds);
  // One line at a time, until it is in the file: the sides in turn, the medians of the rounds' figures. The goal
  // is on the quicker quarter of the lines (their p25): on a busy machine the other lines wait for a processor or
  // meet the flush thread's gathering pause, and what the writer itself costs a line is lost in those waits.
  {
    constexpr int kPacedLines = 1000;
    constexpr double kPacedGoalMs = 0.15;  // ZvMarl's p25 at most this much above the floor's
    std::vector<double> figures[2][3];     // [ZvMarl, floor][p25, p50, p99] of each round
    std::vector<double> differences;
    bool allIn = true;
    auto percentile = [](std::vector<double> values, double share) {
      std::sort(values.begin(), values.end());
      return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
    };
    for (int round = 0; round < rounds; ++round) {
      std::vector<double> latencies[2];
      if (!PacedRound(ourFile, theirFile, kPacedLines, latencies)) allIn = false;
      for (int side = 0; side < 2; ++side) {
        if (latencies[side].empty()) latencies[side].push_back(0);
        figures[side][0].push_back(percentile(latencies[side], 0.25));
        figures[side][1].push_back(percentile(latencies[side], 0.5));
        figures[side][2].push_back(percentile(latencies[side], 0.99));
      }
      differences.push_back(figures[0][0].back() - figures[1][0].back());
    }
    const double difference = Median(differences);
    std::printf("\n%-38s %8s %8s %8s %8s %8s %8s %9s %11s %5s\n", "a line at a time, until in the file (ms)",
                "ZvMarl25", "ZvMarl50", "ZvMarl99", "floor25", "floor50", "floor99", "p25 diff", "goal", "met");
    std::printf("%-38s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %9.3f %11s %5s\n", "from the call, a line every 3 ms",
                Median(figures[0][0]), Median(figures[0][1]), Median(figures[0][2]), Median(figures[1][0]),
                Median(figures[1][1]), Median(figures[1][2]), difference, "<= +0.15",
                verdict.Row("a line at a time", difference <= kPacedGoalMs, !allIn));
    std::printf("%d rounds of %d lines a side, the sides interleaved line by line; floor = the same lines, time-stamped,\n"
                "handed to a writer thread of our own that a condition wakes; goal: ZvMarl's p25 at most 0.15 ms above\n"
                "the floor's (medians of the rounds)\n", rounds, kPacedLines);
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
  const long leftAtExit = CountLines(atExit);
  std::printf("at process exit: %ld/%d lines in the file (child exit status %d)\n", leftAtExit, lines,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  if (leftAtExit != lines || !WIFEXITED(status) || WEXITSTATUS(status) != 0) verdict.Lost("lines at process exit");
  RemoveLog(ourFile);
  std::filesystem::remove(theirFile);
  return verdict.Finish();
}
