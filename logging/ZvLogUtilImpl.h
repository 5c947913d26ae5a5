// The logging object behind ZvLogUtil: line header settings and line assembly.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/Lockable.h"
#include "logging/ZvMarl.h"

namespace zvmarl {

class ZvMarlGlobal;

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

  // Appends the line that LogText would queue for text at the current time to out; false when the level is
  // filtered.
  bool AssembleLine(int level, const char* text, std::string& out);

 private:
  // The header settings. A line reads the current version without a lock; a change makes a new version under
  // the lock, and the versions before it stay until the object goes, since a line may still be reading one
  // (hosts set them a few times, when they set up their log).
  struct Header {
    bool showLevelText = true;
    bool showDate = true;
    bool longDate = true;
    bool showTime = true;
    bool milliseconds = false;
    std::string levelText[6];
    std::string levelSeparator = "@";
    std::string prefixSeparator = "** ";
    std::string lineEnd = "\r\n";
  };
  template <class Change>
  void ChangeHeader(Change change);

  // The instance of the machine root the object was made in, which holds its slot.
  ZvMarlGlobal* global_ = nullptr;
  int slot_ = -1;
  CriticalSection lock_;
  bool valid_ = false;
  // Also read without the lock, to drop a filtered line before it is formatted.
  std::atomic<int> traceLevel_{5};
  std::vector<std::unique_ptr<Header>> headers_;  // every version, the current one last
  std::atomic<const Header*> header_{nullptr};
};

}  // namespace zvmarl
