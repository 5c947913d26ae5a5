// The add-in module's exports: its class factories, whether it may be unloaded, and its registration.
#include "mailaddin/Registration.h"
#include "platform/base/base.h"

namespace {

using platform::com::Guid;
using platform::com::HRESULT;

// The path is found from the address of a function of the module, so it names this library and not
// the program that loaded it.
std::filesystem::path ThisModule() {
  return platform::ModulePathOf(reinterpret_cast<const void*>(&mailaddin::AddinModuleClasses));
}

}  // namespace

// C linkage keeps the names unmangled for a loader that looks them up; default visibility exports
// them even in a build that hides its symbols.
#define ZV_ADDIN_EXPORT extern "C" __attribute__((visibility("default")))

ZV_ADDIN_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
  // Both ids are dereferenced in the next call, so null is refused first.
  if (!clsid || !iid) return platform::com::E_INVALIDARG;
  return platform::com::GetClassObject(mailaddin::AddinModuleClasses(), *clsid, *iid, out);
}

ZV_ADDIN_EXPORT HRESULT DllCanUnloadNow() { return platform::com::CanUnloadNow(); }

ZV_ADDIN_EXPORT HRESULT DllRegisterServer() {
  mailaddin::RemoveStaleMachineKey();
  return platform::com::RegisterServer(mailaddin::AddinModuleClasses(), ThisModule());
}

ZV_ADDIN_EXPORT HRESULT DllUnregisterServer() {
  mailaddin::RemoveStaleMachineKey();
  return platform::com::UnregisterServer(mailaddin::AddinModuleClasses(), ThisModule());
}
