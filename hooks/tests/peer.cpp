// A second process of the desktop that registers with the hook library (with a key entry for every key
// aimed at the window handle given, when one is) and then waits to be ended.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hooks/XkuHelper.h"

int main(int argc, char** argv) {
  long code = InstallKeyHook();
  if (code == KEYHOOK_SUCCESS && argc > 1) {
    tagKeyEntry entry{};
    entry.uMsgMatch = 0x9001;
    entry.uMsgEvent = 0x9002;
    entry.hWndTarget = uint32_t(std::strtoul(argv[1], nullptr, 10));
    entry.byVkLast = 255;
    code = AddKeyEntry(&entry);
  }
  std::printf("%s\n", code == KEYHOOK_SUCCESS ? "READY" : ("FAILED " + std::to_string(code)).c_str());
  std::fflush(stdout);
  std::getchar();
  return UninstallKeyHook() == KEYHOOK_SUCCESS ? 0 : 1;
}
