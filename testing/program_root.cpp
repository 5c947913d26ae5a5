// Linked into every test program: the program runs in a machine root of its own, made before main and removed at
// its end, whatever ZV_ROOT, XDG_STATE_HOME and XDG_CONFIG_HOME said when it was started, so that a test that
// makes no root of its own still never reaches the user's (a fixture's TempRoot puts its own in front and gives
// this one back when it goes). ZV_KEEP_ROOT keeps it for a look afterwards.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/services/services.h"

namespace {

class ProgramRoot {
 public:
  ProgramRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvtest-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();  // a test program without a root of its own would use the user's
    path_ = pattern;
    Point("ZV_ROOT", path_ / "root");
    Point("XDG_STATE_HOME", path_ / "state");
    Point("XDG_CONFIG_HOME", path_ / "config");
    // Whatever service starts in this root ends with the program, however the program ends.
    setenv(platform::kServicesEndWithVariable, std::to_string(getpid()).c_str(), 1);
  }
  ~ProgramRoot() {
    if (std::getenv("ZV_KEEP_ROOT")) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  static void Point(const char* variable, const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    setenv(variable, folder.c_str(), 1);
  }
  std::filesystem::path path_;
};

const ProgramRoot programRoot;

}  // namespace
