// Paths the client builds from the registry's backslash texts, and the clock its service waits run on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace support {

// base (a folder, as stored in the registry) joined with a backslash-separated relative path; an empty base
// is the application folder, never the working directory.
std::filesystem::path JoinPath(std::string_view base, std::string_view relative);

// The suite's installation folder ("InstallDir"), joined with a relative path the same way.
std::filesystem::path InstallPath(std::string_view relative);

// The language manager's mask of the tray's packs: "LanguagePacks" of the application folder (platform::AppDir,
// which ZV_APP_DIR may name), not of the configured installation folder.
std::string LanguagePacksMask();

// Milliseconds and sleeps of the service waits. Tests run the clock faster by a whole factor.
uint64_t WaitNowMs();
void WaitSleepMs(uint32_t ms);
uint32_t WaitRealMs(uint32_t ms);  // the real time a wait of ms takes
void SetWaitSpeed(uint32_t factor);  // 1 = real time

}  // namespace support
