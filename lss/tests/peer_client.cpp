// Logs in to the hub once and prints the status of the log-in: a client that the tests start under another
// user.
#include <cstdio>
#include <cstdlib>

#include "ipc/src/ISIPora.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ISIPoraClient* client = CreateSIPoraClient(argv[2]);
  EnumSIPoraStatus status = client->ConnectTo("127.0.0.1", std::atoi(argv[1]), argv[2], "");
  std::printf("status=%d\n", static_cast<int>(status));
  std::fflush(stdout);
  client->Release();
  return 0;
}
