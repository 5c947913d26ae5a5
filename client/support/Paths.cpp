/*
 * Builds file paths from backslash texts and scales the service waits by one shared factor, so
 * that the clock and the sleeps speed up together.
 */
#include "client/support/Paths.h"

#include <atomic>

#include "client/support/Registry.h"
#include "platform/base/base.h"

namespace support {

namespace {
std::atomic<uint32_t> speed{1};
}

std::filesystem::path JoinPath(std::string_view base, std::string_view relative) {
  std::string rel(relative);
  for (char& c : rel)
    if (c == '\\') c = '/';
  std::string folder(base);
  for (char& c : folder)
    if (c == '\\') c = '/';
  std::filesystem::path root = folder.empty() ? platform::AppDir() : std::filesystem::path(folder);
  // relative_path drops a leading slash; without it "\Sounds\a.wav" would count as absolute and
  // replace the root.
  return root / std::filesystem::path(rel).relative_path();
}

std::filesystem::path InstallPath(std::string_view relative) {
  std::string folder;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrin Systems\\Parleon Office", "InstallDir", folder);
  return JoinPath(folder, relative);
}

std::string LanguagePacksMask() { return (platform::AppDir() / "LanguagePacks" / "*.dll").string(); }

uint64_t WaitNowMs() { return platform::TickCount64() * speed.load(); }

void WaitSleepMs(uint32_t ms) { platform::SleepMs(WaitRealMs(ms)); }

uint32_t WaitRealMs(uint32_t ms) { return ms / speed.load(); }

// Zero becomes 1 because WaitRealMs divides by this factor.
void SetWaitSpeed(uint32_t factor) { speed = factor ? factor : 1; }

}  // namespace support
