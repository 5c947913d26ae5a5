// Writes a few lines through the logging library and its front end, from two threads, and prints where.
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/ZvLoggerUtil.h"
#include "logging/ZvMarl.h"
#include "platform/base/base.h"

namespace {
void Worker(int id) {
  ZvLoggerUtil::SetThreadLogName(id == 1 ? "worker-one" : "worker-two");
  ZV_ENTER_EXIT(5, "[Worker]", " id=%d", id);
  for (int i = 0; i < 3; ++i) ZV_INFO("line %d of worker %d", i, id);
}
}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : platform::AppDir() / "Trace Log";
  std::filesystem::create_directories(folder);
  std::filesystem::path file = folder / "zvMarlExample.log";

  // The plain logging object with its default header.
  ZvLogUtil* log = CreateZvLogUtil(file.c_str());
  if (!log) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    return 1;
  }
  log->LogText(3, "plain line with the default header");
  log->LogF(2, "formatted: %d + %d = %d", 2, 3, 5);
  DestroyZvLogUtil(log);

  // The front end, with thread names, entry/exit lines and indentation.
  ZvLoggerUtil::InitLogger(file.c_str(), 5, true, 24);
  ZvLoggerUtil::SetThreadLogName("main");
  {
    ZV_ENTER_EXIT(5, "[main]", " starting %d workers", 2);
    std::thread one(Worker, 1), two(Worker, 2);
    one.join();
    two.join();
  }
  ZvLoggerUtil::CleanupLogger();
  std::printf("wrote %s\n", file.c_str());
  return 0;
}
