// The logging object behind ZvLogUtil: line header settings and line assembly.
#pragma once

#include <string>

#include "common/Lockable.h"
#include "logging/ZvMarl.h"

namespace zvmarl {

// The longest line the library writes, line end included.
constexpr size_t kMaxLine = 8191;

class ZvLogUtilImpl : public ZvLogUtil {
 public:
  explicit ZvLogUtilImpl(const char* path);
  ~ZvLogUtilImpl() override;

  bool valid() const { return valid_; }
  int slot() const { return slot_; }

  void SetTraceLevel(int level) override;
  void SetLevelName(int level, const char* text) override;
  void ShowLevelName(bool show) override;
  void ShowDate(bool show) override;
  void ShowTime(bool show, bool milliseconds) override;
  void SetLevelSeparator(const char* text) override;
  void SetPrefixSeparator(const char* text) override;
  void SetLineEnd(const char* text) override;
  void LogText(int level, const char* text) override;
  void LogF(int level, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  void ClearLogFile() override;
  void SetDateFormat(bool showDate, bool longDate) override;

  // The line that LogText would queue for text at the current time; empty when the level is filtered.
  std::string AssembleLine(int level, const char* text);

 private:
  // The header settings; a line copies what it needs under the lock and is assembled outside it.
  struct Header {
    bool showLevelText = true;
    bool showDate = true;
    bool longDate = true;
    bool showTime = true;
    bool milliseconds = false;
    std::string levelText;
    std::string levelSeparator;
    std::string prefixSeparator;
    std::string lineEnd;
  };

  int slot_ = -1;
  CriticalSection lock_;
  std::string levelText_[6];
  bool valid_ = false;
  bool showLevelText_ = true;
  bool showDate_ = true;
  bool longDate_ = true;
  bool showTime_ = true;
  bool milliseconds_ = false;
  int traceLevel_ = 5;
  std::string levelSeparator_ = "@";
  std::string prefixSeparator_ = "** ";
  std::string lineEnd_ = "\r\n";
};

}  // namespace zvmarl
