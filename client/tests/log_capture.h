// The client's log written to a file of the test's own machine root, read back after the test's steps.
#pragma once

#include <filesystem>
#include <string>

#include "common/ZvLoggerUtil.h"
#include "testing/fixtures.h"

class LogCapture {
 public:
  LogCapture() { ZvLoggerUtil::InitLogger(file_.c_str(), 5, true, 0); }
  ~LogCapture() { ZvLoggerUtil::CleanupLogger(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  // Everything written so far (ends the log).
  std::string Text() {
    ZvLoggerUtil::CleanupLogger();
    return testing_support::ReadFile(file_);
  }

 private:
  testing_support::TempRoot root_;
  std::filesystem::path file_ = root_.path() / "zvPopup.log";
};
