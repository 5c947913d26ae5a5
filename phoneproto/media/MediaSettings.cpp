/*
 * Each call builds its own store object and reads one integer through it; a null name is looked up
 * as the empty one.
 */
#include "phoneproto/media/MediaSettings.h"

#include "platform/ptlib/config.h"

namespace {
constexpr const char* kMediaApplication = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zorvane\\";
constexpr const char* kMediaSection = "VoiceStackLib";
}  // namespace

int ReadMediaSetting(const char* name, int fallback) {
  platform::ConfigStore store(kMediaApplication, kMediaSection);
  return static_cast<int>(store.GetInteger(name ? name : "", fallback));
}
