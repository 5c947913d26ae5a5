// Waits to be ended: support_test_sleeper ignore|exit. "ignore" ignores SIGTERM. Prints "ready" once set up.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "ignore") == 0) signal(SIGTERM, SIG_IGN);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
