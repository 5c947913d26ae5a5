// Writes "<name>" = 1..count under a key, each write read back at once, then prints "done".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry/registry.h"

int main(int argc, char** argv) {
  if (argc != 4) return 64;
  platform::RegRoot root;
  std::string path;
  if (!platform::ParseRegPath(argv[1], root, path)) return 64;
  platform::RegKey key;
  if (platform::RegKey::Open(root, path, platform::KEY_READ | platform::KEY_WRITE, key) != 0) return 2;
  long count = std::strtol(argv[3], nullptr, 10);
  for (uint32_t i = 1; i <= static_cast<uint32_t>(count); ++i) {
    if (key.WriteDword(argv[2], i) != 0) return 3;
    uint32_t back = 0;
    if (key.ReadDword(argv[2], back) != 0 || back != i) return 4;
  }
  std::puts("done");
  return 0;
}
