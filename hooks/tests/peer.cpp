// A second process of the desktop. It registers with the hook library, with a key entry for every key aimed
// at the window handle "entry=<handle>" names, and with the idle tracker for "idle"; prints READY; ends the
// idle tracker at the first line it reads (printing TERM) and leaves at the second.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "hooks/XkuHelper.h"

int main(int argc, char** argv) {
  long code = InstallKeyHook();
  bool idle = false;
  for (int i = 1; i < argc && code == KEYHOOK_SUCCESS; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("entry=", 0) == 0) {
      tagKeyEntry entry{};
      entry.uMsgMatch = 0x9001;
      entry.uMsgEvent = 0x9002;
      entry.hWndTarget = uint32_t(std::strtoul(arg.c_str() + 6, nullptr, 10));
      entry.byVkLast = 255;
      code = AddKeyEntry(&entry);
    } else if (arg == "idle") {
      idle = IdleTrackerInit() != 0;
      if (!idle) code = -1;
    }
  }
  std::cout << (code == KEYHOOK_SUCCESS ? "READY" : "FAILED " + std::to_string(code)) << std::endl;
  std::string line;
  std::getline(std::cin, line);
  if (idle) {
    IdleTrackerTerm();
    std::cout << "TERM" << std::endl;
  }
  std::getline(std::cin, line);
  return UninstallKeyHook() == KEYHOOK_SUCCESS ? 0 : 1;
}
