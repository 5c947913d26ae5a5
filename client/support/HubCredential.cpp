#include "client/support/HubCredential.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "client/support/ZvLoggerUtil.h"
#include "platform/base/base.h"

namespace support {
namespace {
constexpr char kShippedWord[] = "parleonhub";
constexpr size_t kMaxWordBytes = 255;
}  // namespace

std::filesystem::path HubLogInFile() { return platform::SystemDir() / "zvPopup.login"; }

std::string HubLogInWord() {
  const std::string path = HubLogInFile().string();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return kShippedWord;
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ZvLoggerUtil::Warn("[HubLogInWord]: %s is open to other users - not used", path.c_str());
    return kShippedWord;
  }
  std::ifstream file(path, std::ios::binary);
  std::string word;
  std::getline(file, word);
  if (!word.empty() && word.back() == '\r') word.pop_back();
  if (word.empty() || word.size() > kMaxWordBytes) {
    ZvLoggerUtil::Warn("[HubLogInWord]: %s holds no word - not used", path.c_str());
    return kShippedWord;
  }
  return word;
}

}  // namespace support
