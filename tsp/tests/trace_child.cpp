// A second process that traces into the same file as the test: trace_child <file> <lines> <tag>.
#include <cstdlib>
#include <iostream>
#include <string>

#include "tsp/Source/TspTrace.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  TspOpenTrace(argv[1], 5, 7, true);
  std::cout << "ready" << std::endl;
  const int lines = std::atoi(argv[2]);
  const std::string padding(200, '-');
  for (int i = 0; i < lines; ++i) TSP_TRACE(TRACE_DEVICE, "%s line %d %s end", argv[3], i, padding.c_str());
  TspCloseTrace();
  return 0;
}
