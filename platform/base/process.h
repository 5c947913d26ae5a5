// A program run to its end: started with an argument vector (no shell), its output taken, its exit waited for,
// bounded.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ProgramResult {
  enum class Outcome { NotStarted, Exited, Signalled, TimedOut };
  Outcome outcome = Outcome::NotStarted;
  int code = 0;        // the exit status, or the signal that ended it
  std::string output;  // standard output and error together, as written (the first 64 KiB)

  bool Succeeded() const { return outcome == Outcome::Exited && code == 0; }
  // Why the run failed, for a log: "" when it succeeded; else how it ended and the last line it wrote.
  std::string Failure() const;
};

// Starts argv[0] (a path) with argv, standard input from /dev/null and, when output is a descriptor (not -1),
// standard output and error into it; the child's pid, or -1 when it could not be started.
int StartProgram(const std::vector<std::string>& argv, int output);
// Reaps the child when it ends, on a thread of its own, so that it leaves no zombie behind.
void ReapInBackground(int pid);

// Runs argv[0] (a path) with argv and standard input from /dev/null, and waits up to timeoutMs for its exit. A
// program still running then is left to end on its own (it is reaped in the background): TimedOut. The exit is
// seen when it comes, even while a process the program started keeps its output open.
ProgramResult RunProgram(const std::vector<std::string>& argv, int timeoutMs);

}  // namespace platform
