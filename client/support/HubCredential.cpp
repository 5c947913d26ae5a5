/*
 * Supplies the hub log-in word and two tracker passwords from a private file, with a built-in word
 * for each as the fallback. Each request goes through one reader that checks the file's owner and
 * mode before loading its first lines, then picks the first line or a key's line. Nothing is
 * cached, so an edited file takes effect at the next call. Callers get a word in every case and
 * learn of a refusal only through the log.
 */
#include "client/support/HubCredential.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>

#include "client/support/ZvLoggerUtil.h"
#include "platform/base/base.h"

namespace support {
namespace {
constexpr char kShippedWord[] = "parleonhub";
constexpr char kShippedDatabaseTrackerWord[] = "dbtracker";
constexpr char kShippedCallControllerTrackerWord[] = "zvtracker";
constexpr char kDatabaseTrackerKey[] = "DatabaseTrackerPassword";
constexpr char kCallControllerTrackerKey[] = "CallControllerTrackerPassword";
constexpr size_t kMaxWordBytes = 255;
constexpr size_t kMaxLines = 16;

// The file's lines (CR LF or LF ended), or none when the file is missing or open to others.
std::optional<std::vector<std::string>> OwnLines() {
  const std::string path = HubLogInFile().string();
  struct stat info {};
  // A missing file is an ordinary case and falls back without a warning.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // Any group or other permission bit rules the file out: mode 0600 passes, 0640 does not.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ZvLoggerUtil::Warn("[HubLogInWord]: %s is open to other users - not used", path.c_str());
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  // Lines past the sixteenth are ignored, which bounds what an oversized file can load.
  while (lines.size() < kMaxLines && std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool Usable(const std::string& word) { return !word.empty() && word.size() <= kMaxWordBytes; }

std::string TrackerPassword(const char* key, const char* shipped) {
  auto lines = OwnLines();
  if (!lines) return shipped;
  const std::string prefix = std::string(key) + "=";
  for (size_t i = 1; i < lines->size(); ++i) {
    const std::string& line = (*lines)[i];
    // The match is exact from the first column, so a blank before the key or around "=" matters.
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string word = line.substr(prefix.size());
    // The first line with the key decides: if its word is empty or over 255 bytes, a later
    // duplicate is not tried.
    if (Usable(word)) return word;
    ZvLoggerUtil::Warn("[HubLogInWord]: %s holds no word for %s - not used", HubLogInFile().c_str(), key);
    return shipped;
  }
  return shipped;
}

}  // namespace

std::filesystem::path HubLogInFile() { return platform::SystemDir() / "zvPopup.login"; }

std::string HubLogInWord() {
  auto lines = OwnLines();
  if (!lines) return kShippedWord;
  // An empty file gives no lines at all, so that test must come before front().
  if (lines->empty() || !Usable(lines->front())) {
    ZvLoggerUtil::Warn("[HubLogInWord]: %s holds no word - not used", HubLogInFile().c_str());
    return kShippedWord;
  }
  return lines->front();
}

std::string DatabaseTrackerPassword() { return TrackerPassword(kDatabaseTrackerKey, kShippedDatabaseTrackerWord); }

std::string CallControllerTrackerPassword() {
  return TrackerPassword(kCallControllerTrackerKey, kShippedCallControllerTrackerWord);
}

}  // namespace support
