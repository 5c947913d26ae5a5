// Stands in for the configuration wizard: records which program file ran, and with how many arguments, in
// "wizard-runs.txt" of the machine root.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* root = std::getenv("ZV_ROOT");
  if (!root) return 1;
  char self[PATH_MAX] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) self[length] = '\0';
  FILE* out = std::fopen((std::string(root) + "/wizard-runs.txt").c_str(), "a");
  if (!out) return 1;
  std::fprintf(out, "%s|%d|%s\n", self, argc - 1, argv[0]);
  std::fclose(out);
  return 0;
}
