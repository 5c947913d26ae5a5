// Starts the programs of the Tools menu: the command names one program by its full path, which is started
// directly (no shell, no arguments), not waited for, and reaped once it has ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class TToolRunner {
 public:
  ~TToolRunner();
  // False when the command names no program by its full path or the program cannot be started.
  bool Run(const std::string& command);
  // Collects the programs that have ended.
  void Reap();

 private:
  std::vector<pid_t> running_;
};
