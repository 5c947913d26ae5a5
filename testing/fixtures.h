// Test fixtures: a private machine root per test, child programs, files.
#pragma once

#include <netinet/in.h>
#include <sched.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// A fresh machine root (and application directory) for the running test, removed afterwards. Every service
// started once a root has been made ends with the test program, however the program ends.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::string oldRoot_, oldApp_;
  bool hadRoot_ = false, hadApp_ = false;
};

// The folder holding the test program and the helper programs built beside it.
std::filesystem::path BinDir();
// The folder that keeps what tests leave for a look afterwards (screenshots): ZV_TEST_OUTPUT, else "test-output"
// in the working folder; made when missing.
std::filesystem::path TestOutputDir();

// A child program started with an argument vector (no shell), its standard output read through a pipe.
class Child {
 public:
  // How long the child may live: an ordinary child is told to end (SIGTERM) when the test program ends without
  // its destructors (a sanitizer that halts it, a crash, a kill); a server the test program alone uses already
  // when the thread that started it ends, so that it cannot hold the test runner's output pipe open after the
  // test.
  enum class Lifetime { Own, EndsWithStarter };
  Child(const std::filesystem::path& program, const std::vector<std::string>& args,
        Lifetime lifetime = Lifetime::Own);
  ~Child();  // kills and reaps a child still running
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Reads standard output until a line equal to text arrives or the time is up.
  bool WaitForLine(const std::string& text, int timeoutMs = 10000);
  // The next line of standard output (without its end); false when the output ends or the time is up first.
  bool ReadLine(std::string& line, int timeoutMs = 10000);
  // Standard output until the child closes it; what arrived when the time is up.
  std::string ReadToEnd(int timeoutMs = 10000);
  // Waits for the child to end; its exit status (or 128 + signal), or -1 on time-out.
  int Wait(int timeoutMs = 30000);
  void Kill(int signal);
  // Writes to the child's standard input.
  void Send(const std::string& text);
  // Closes the child's standard input: the child reads its end.
  void CloseInput();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  std::string buffer_;
  int status_ = -1;
};

// The next line (without its end) of what fd delivers, buffer holding what came after the lines taken so far;
// false when fd ends or the time is up first.
bool ReadLineFrom(int fd, std::string& buffer, std::string& line, int timeoutMs);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);
std::vector<std::string> SplitLines(const std::string& text, const std::string& end = "\r\n");
// How often what stands in text (without overlaps).
size_t CountOf(const std::string& text, const std::string& what);
// The whole line (of a log) that holds the first what; empty when none does.
std::string LineWith(const std::string& text, const std::string& what);
// Polls predicate every few milliseconds until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs = 10000);

// A count of events that a peer's thread raises as they happen and a test reads or waits on, bounded.
class Counter {
 public:
  void Add(long count = 1);
  // Starts the count again at 0 (a new round of the same events).
  void Reset();
  long Value() const;
  // Waits until the count reaches count; false when the time is up first.
  bool WaitAtLeast(long count, int timeoutMs) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  long value_ = 0;
};

// Every thread of the process runs on one CPU, the one the caller runs on, until this goes; threads started
// meanwhile inherit it. With a thread of idle priority among them, that thread runs only while every other
// thread of the process waits: a race it takes part in is then decided the same way every time.
class OneCpu {
 public:
  OneCpu();
  ~OneCpu();  // every thread gets the CPUs the process had
  OneCpu(const OneCpu&) = delete;
  OneCpu& operator=(const OneCpu&) = delete;
  bool ok() const { return ok_; }

 private:
  cpu_set_t saved_;
  bool ok_ = false;
};

// 127.0.0.1:port, and the port a socket is bound to (0 when it cannot be read).
sockaddr_in LoopbackAddress(int port);
int BoundPort(int fd);
// A socket listening on 127.0.0.1 at a port the system picks; port stays 0 when that fails.
int ListenOnLoopback(int backlog, int& port);

// Gives the calling thread idle priority: it runs only when nothing else of the CPU wants to.
bool LowerToIdlePriority();

// iproute2's ip program, empty when it is not installed; Ip runs it with these arguments and gives its exit code.
std::string IpProgram();
int Ip(const std::vector<std::string>& args);

}  // namespace testing_support
