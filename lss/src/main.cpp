#include <malloc.h>

#include "lss/src/ServiceShell.h"

int main(int argc, char** argv) {
  // Each client has its own read and write threads; unbounded, the allocator gives many of them an arena of
  // their own, and what a client freed stays in its arena after it left.
  mallopt(M_ARENA_MAX, 4);
  return LssMain(argc, argv);
}
