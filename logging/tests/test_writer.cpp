// Logs from a separate process for the logging tests.
//   test_writer <path> <tag> <count> [hold|exit|quiet]
// Writes <count> lines "<tag> <n> ..." and then: "exit" returns from main without destroying the logging
// object (the library writes what is queued); "hold" prints "ready" and waits to be killed; "quiet" destroys
// the object first.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "logging/ZvMarl.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  ZvLogUtil* log = CreateZvLogUtil(argv[1]);
  if (!log) {
    std::printf("no slot\n");
    std::fflush(stdout);
    return 3;
  }
  int count = std::atoi(argv[3]);
  std::string mode = argc > 4 ? argv[4] : "exit";
  std::string pad(80, 'x');
  for (int i = 0; i < count; ++i) log->LogF(3, "%s %d %s", argv[2], i, pad.c_str());
  if (mode == "hold") {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) pause();
  }
  if (mode == "quiet") DestroyZvLogUtil(log);
  return 0;
}
