// The module entry: the loader runs DllMain when the module is loaded into a process and when it leaves it.
#include <dlfcn.h>

#include "tsp/Source/TspFrame.h"

namespace {

// The module's base address: its instance handle.
void* ModuleInstance() {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&ModuleInstance), &info) ? info.dli_fbase : nullptr;
}

__attribute__((constructor)) void OnModuleLoad() { DllMain(ModuleInstance(), DLL_PROCESS_ATTACH, nullptr); }
__attribute__((destructor)) void OnModuleUnload() { DllMain(ModuleInstance(), DLL_PROCESS_DETACH, nullptr); }

}  // namespace
