#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>

#include "lss/src/ServiceShell.h"

int main(int argc, char** argv) {
  // Each client has its own read and write threads; unbounded, the allocator gives many of them an arena of
  // their own, and what a client freed stays in its arena after it left.
  mallopt(M_ARENA_MAX, 4);
  // Each client and each connection waiting to log in holds a descriptor: the hub takes all the files it may
  // open, up to far more than it needs (a session's soft limit is often 1024); its waiting room is sized by that.
  constexpr rlim_t kEnoughDescriptors = 65536;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < std::min(limit.rlim_max, kEnoughDescriptors)) {
    limit.rlim_cur = std::min(limit.rlim_max, kEnoughDescriptors);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  return LssMain(argc, argv);
}
