// The Options dialog's play buttons take any file the user names: the input is written to a file and played as
// the buttons play it, the whole data chunk read at once and queued on a virtual output device, each sound
// ending the one before it.
#include <cstdint>
#include <string>

#include "callcontroller/settings/SoundPlayer.h"
#include "platform/sound/sound.h"
#include "testing/fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempRoot root;
  static const std::string path = [] {
    platform::sound::WriteDeviceTable({"out virtual Speaker"});
    return (root.path() / "sound.wav").string();
  }();
  testing_support::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
  PlaySoundAsync(path);
  return 0;
}
