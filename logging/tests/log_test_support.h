// Helpers of the logging tests: write through a logging object and read back what reached the file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "logging/ZvMarl.h"
#include "testing/fixtures.h"

namespace logtest {

// Creates a logging object on path, lets body use it, destroys it (which writes every queued line) and
// returns the file's content.
inline std::string LogAndRead(const std::filesystem::path& path, const std::function<void(ZvLogUtil*)>& body) {
  ZvLogUtil* log = CreateZvLogUtil(path.c_str());
  if (!log) return "<no log>";
  body(log);
  DestroyZvLogUtil(log);
  return testing_support::ReadFile(path);
}

inline void NoHeader(ZvLogUtil* log) {
  log->ShowLevelName(false);
  log->ShowDate(false);
  log->ShowTime(false, false);
}

}  // namespace logtest
