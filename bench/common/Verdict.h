// How a benchmark ends. Every row with a goal is judged once; a row whose work was not all delivered (a lost
// reply, a missing line or row) fails whatever its figures say. The exit status tells a script what happened:
//   0  every goal met and nothing lost
//   1  a goal missed or work lost (the table says which rows)
//   2  bad arguments
// A side that could not be started at all also exits 1, before any table.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

constexpr int kExitAllGoalsMet = 0;
constexpr int kExitGoalMissed = 1;
constexpr int kExitUsage = 2;

// Argument index of argv as a whole number of at least least (fallback when it is not given); false for any
// other text, which the caller answers with its usage and kExitUsage rather than running with a number made up.
inline bool CountArgument(int argc, char** argv, int index, int least, int fallback, int& out) {
  if (index >= argc) {
    out = fallback;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(argv[index], &end, 10);
  if (end == argv[index] || *end != '\0' || errno == ERANGE || value < least || value > INT_MAX) return false;
  out = static_cast<int>(value);
  return true;
}

class Verdict {
 public:
  // Judges a row: its "met" word, "yes" or "no"; a row with lost work is "lost" and fails.
  const char* Row(const std::string& what, bool met, bool lost = false) {
    if (lost || !met) failed_.push_back(what + (lost ? " (work lost)" : ""));
    ++judged_;
    return lost ? "lost" : met ? "yes" : "no";
  }
  // Work lost outside any goal row (a side's check of what it delivered).
  void Lost(const std::string& what) { failed_.push_back(what + " (work lost)"); }

  // The closing line on standard output and the exit status.
  int Finish() const {
    if (failed_.empty()) {
      std::printf("verdict: all %d goals met\n", judged_);
      return kExitAllGoalsMet;
    }
    std::printf("verdict: %zu of %d rows failed:", failed_.size(), judged_);
    for (size_t i = 0; i < failed_.size(); ++i) std::printf("%s %s", i ? ";" : "", failed_[i].c_str());
    std::printf("\n");
    return kExitGoalMissed;
  }

 private:
  std::vector<std::string> failed_;
  int judged_ = 0;
};

}  // namespace bench
