// A second process of the desktop that registers with the hook library and then waits to be ended.
#include <cstdio>
#include <string>

#include "hooks/XkuHelper.h"

int main() {
  long code = InstallKeyHook();
  std::printf("%s\n", code == KEYHOOK_SUCCESS ? "READY" : ("FAILED " + std::to_string(code)).c_str());
  std::fflush(stdout);
  std::getchar();
  return UninstallKeyHook() == KEYHOOK_SUCCESS ? 0 : 1;
}
