// Starts the hub and a program as a test does and holds them until it is killed: prints the hub's process id, its
// machine root and the program's process id, then waits for its standard input to end. A test kills it to see
// that both go with it.
#include <unistd.h>

#include <cstdio>

#include "testing/hub/HubFixture.h"

int main() {
  hub_testing::HubService hub;
  testing_support::Child program("/bin/sleep", {"600"});
  std::printf("pid=%d\nroot=%s\nprogram=%d\n", hub.Ready() ? static_cast<int>(hub.Pid()) : 0, hub.Root().c_str(),
              static_cast<int>(program.pid()));
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
