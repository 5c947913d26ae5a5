/*
 * Starts programs with posix_spawn and keeps their process ids in running_ until Reap collects
 * them. Run only adds ids, so ended programs stay zombies until the next Reap.
 */
#include "callcontroller/app/ToolRunner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

#include "callcontroller/app/Trace.h"

extern char** environ;

TToolRunner::~TToolRunner() { Reap(); }

bool TToolRunner::Run(const std::string& command) {
  // A bare name would be looked up along the search path, where anything may stand.
  if (command.empty() || command.front() != '/') {
    TraceOut("Tool not started, it is not named by its full path: %s", command.c_str());
    return false;
  }
  std::string program = command;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    TraceOut("Tool could not be started: %s", command.c_str());
    return false;
  }
  running_.push_back(pid);
  return true;
}

void TToolRunner::Reap() {
  // With WNOHANG, waitpid returns 0 for a program still running, which keeps its id; the id itself
  // (just reaped) or -1 (error) drops it.
  running_.erase(std::remove_if(running_.begin(), running_.end(),
                                [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }),
                 running_.end());
}
