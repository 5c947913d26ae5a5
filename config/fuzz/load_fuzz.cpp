// Any bytes as "xku.xml": load must neither crash nor read past what it was given.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/XkuUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IXKUUtils* config = [] {
    static std::string root = "/tmp/xku_load_fuzz." + std::to_string(::getpid());
    ::setenv("ZV_ROOT", root.c_str(), 1);
    return CreateUtilsObject();
  }();
  if (config == nullptr) return 0;
  {
    std::ofstream file(config->GetConfigFilePath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  config->load(config->GetConfigFilePath());
  return 0;
}
