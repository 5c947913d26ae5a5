// Starts the hub as a test does and holds it until it is killed: prints the hub's process id and its machine
// root, then waits for its standard input to end. A test kills it to see that the hub goes with it.
#include <unistd.h>

#include <cstdio>

#include "testing/hub/HubFixture.h"

int main() {
  hub_testing::HubService hub;
  std::printf("pid=%d\nroot=%s\n", hub.Ready() ? static_cast<int>(hub.Pid()) : 0, hub.Root().c_str());
  std::fflush(stdout);
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
