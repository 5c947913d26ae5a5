// Settings files are plain text that users and other programs edit: the input is the media settings file, read
// for the sections the media engine reads, then changed as a setting is saved. A change keeps every other value
// of the section and is read back.
#include <cstdint>
#include <map>
#include <string>

#include "platform/ptlib/config.h"
#include "testing/fixtures.h"

namespace {

constexpr const char* kApplication = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Zorvane\\";
constexpr const char* kSections[] = {"VoiceStackLib", "VoiceStackLib\\Debug\\EchoCancel"};
constexpr const char* kKeys[] = {"PlaySoundScale", "RecordSoundScale", "UsingEchoCanceller"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempRoot root;
  static const std::string path = platform::ConfigStore::FileFor(kApplication).string();
  testing_support::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
  for (const char* section : kSections) {
    platform::ConfigStore store(kApplication, section);
    std::map<std::string, std::string> before;
    for (const char* key : kKeys) {
      store.GetInteger(key, -1);
      if (store.HasKey(key)) before[key] = store.GetString(key, "");
    }
    if (!store.SetInteger(kKeys[0], 61)) __builtin_trap();
    platform::ConfigStore after(kApplication, section);
    if (after.GetInteger(kKeys[0], -1) != 61) __builtin_trap();
    for (const auto& [key, value] : before)
      if (key != kKeys[0] && after.GetString(key, "\n") != value) __builtin_trap();
  }
  return 0;
}
