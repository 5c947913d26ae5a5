// zvregsvr [/u] MODULE: runs a plug-in module's DllRegisterServer (or, with /u, DllUnregisterServer) in the
// machine root. Exit codes: 0 when the module answered S_OK, 1 when it answered a failure, 2 when the file is no
// plug-in (not loadable, or without the export), 3 for a wrong command line.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/com/com.h"

namespace {

constexpr int kExitFailed = 1, kExitNoPlugin = 2, kExitUsage = 3;

int Usage() {
  std::fprintf(stderr, "usage: zvregsvr [/u] MODULE\n");
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  std::string module;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "/u" || arg == "/U" || arg == "-u") {
      unregister = true;
    } else if (module.empty()) {
      module = arg;
    } else {
      return Usage();
    }
  }
  if (module.empty()) return Usage();
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(module, error);
  if (error) path = module;

  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    std::fprintf(stderr, "zvregsvr: %s is no loadable plug-in module: %s\n", path.c_str(), reason ? reason : "?");
    return kExitNoPlugin;
  }
  const char* exportName = unregister ? platform::com::kDllUnregisterServer : platform::com::kDllRegisterServer;
  auto entry = reinterpret_cast<platform::com::DllRegisterServerFunction>(dlsym(handle, exportName));
  if (!entry) {
    std::fprintf(stderr, "zvregsvr: %s lacks the export %s\n", path.c_str(), exportName);
    dlclose(handle);
    return kExitNoPlugin;
  }
  // The module stays loaded until the program ends: unloading it would unload the libraries it brought along,
  // whose start-up allocations would then be reported lost.
  platform::com::HRESULT result = entry();
  if (platform::com::Failed(result)) {
    std::fprintf(stderr, "zvregsvr: %s in %s failed: %s\n", exportName, path.c_str(),
                 platform::com::ResultText(result).c_str());
    return kExitFailed;
  }
  std::printf("%s in %s succeeded\n", exportName, path.c_str());
  return 0;
}
