/*
 * Chooses the cipher key: the first line of the key file when the file passes the checks,
 * otherwise the built-in key, with a trace line if a file was found but rejected.
 */
#include "config/CipherKey.h"

#include <sys/stat.h>

#include <fstream>

#include "config/Trace.h"
#include "platform/base/base.h"

namespace xku {
namespace {
constexpr char kShippedKey[] = "kz7parle9";
constexpr size_t kMaxKeyBytes = 56;
}  // namespace

std::string CipherKey() {
  const std::string path = (platform::SystemDir() / "xku.key").string();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return kShippedKey;
  // Mode 0640 passes, 0644 does not.
  if ((info.st_mode & S_IRWXO) != 0 || !S_ISREG(info.st_mode)) {
    Trace("<<XkuUtils>>key file %s is open to other users - not used", path.c_str());
    return kShippedKey;
  }
  std::ifstream file(path, std::ios::binary);
  std::string key;
  std::getline(file, key);
  // getline leaves the carriage return of a CRLF line end, which would become part of the key.
  if (!key.empty() && key.back() == '\r') key.pop_back();
  if (key.empty() || key.size() > kMaxKeyBytes) {
    Trace("<<XkuUtils>>key file %s holds no key of 1 to 56 bytes - not used", path.c_str());
    return kShippedKey;
  }
  return key;
}

}  // namespace xku
