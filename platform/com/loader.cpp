// Classes found through the registry and made by the modules that registered them.
#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/com/com.h"

namespace platform::com {
namespace {

// CreateInstance stores an entry just after both exports were found, so FreeUnusedLibraries calls
// canUnloadNow without a null check.
struct LoadedModule {
  void* handle = nullptr;
  DllGetClassObjectFunction getClassObject = nullptr;
  DllCanUnloadNowFunction canUnloadNow = nullptr;
};

// The lock covers the lookup and the dlopen together, so two threads asking for one path make one
// entry. Paths are compared as the registry spells them: one file reached through a link and
// directly gives two entries.
struct Modules {
  std::mutex lock;
  std::map<std::filesystem::path, LoadedModule> loaded;
};

Modules& Loaded() {
  static Modules* modules = new Modules;  // modules stay loaded past the statics' end at exit
  return *modules;
}

HRESULT Fail(HRESULT result, std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return result;
}

}  // namespace

HRESULT CreateInstance(const Guid& clsid, const Guid& iid, void** out, std::string* reason) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::string keyPath = "SOFTWARE\\Classes\\CLSID\\" + GuidText(clsid) + "\\InprocServer32";
  RegKey key;
  std::string module;
  if (RegKey::Open(RegRoot::LocalMachine, keyPath, KEY_READ, key) != ERROR_SUCCESS ||
      key.ReadString("", module) != ERROR_SUCCESS || module.empty()) {
    return Fail(REGDB_E_CLASSNOTREG, reason, "class " + GuidText(clsid) + " is not registered (no InprocServer32)");
  }
  std::filesystem::path path(module);
  // dlopen looks a name without a slash up in the library search path, so a bare file name could
  // bring in some other file.
  if (!path.is_absolute()) {
    return Fail(CO_E_DLLNOTFOUND, reason, "module \"" + module + "\" of " + GuidText(clsid) + " is not an absolute path");
  }
  // With an error code the check does not throw; a path that cannot be examined counts as no
  // regular file.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return Fail(CO_E_DLLNOTFOUND, reason, "module \"" + module + "\" of " + GuidText(clsid) + " does not exist");
  }
  LoadedModule loaded;
  {
    Modules& modules = Loaded();
    std::lock_guard guard(modules.lock);
    auto found = modules.loaded.find(path);
    if (found != modules.loaded.end()) {
      loaded = found->second;
    } else {
      void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        // dlerror may return null, which must not reach the string concatenation.
        const char* text = dlerror();
        return Fail(CO_E_DLLNOTFOUND, reason, "module \"" + module + "\" cannot be loaded: " + (text ? text : "?"));
      }
      loaded.handle = handle;
      loaded.getClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(handle, kDllGetClassObject));
      loaded.canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(handle, kDllCanUnloadNow));
      // A module lacking either export is closed again and gets no entry, so the next request
      // tries it afresh. With both missing, the text names kDllGetClassObject.
      if (!loaded.getClassObject || !loaded.canUnloadNow) {
        dlclose(handle);
        return Fail(CO_E_ERRORINDLL, reason,
                    "module \"" + module + "\" lacks the export " +
                        (loaded.getClassObject ? kDllCanUnloadNow : kDllGetClassObject));
      }
      modules.loaded.emplace(path, loaded);
    }
  }
  Ptr<IClassFactory> factory;
  HRESULT result = loaded.getClassObject(&clsid, &IClassFactory::kIid, factory.Out());
  // A success code with a null factory becomes E_UNEXPECTED, so success is not reported without an
  // object; the text still shows the module's own code. The check after the factory call works the
  // same way.
  if (Failed(result) || !factory) {
    return Fail(Failed(result) ? result : E_UNEXPECTED, reason,
                "module \"" + module + "\" has no factory for " + GuidText(clsid) + " (" + ResultText(result) + ")");
  }
  result = factory->CreateInstance(nullptr, iid, out);
  if (Failed(result) || !*out) {
    *out = nullptr;
    return Fail(Failed(result) ? result : E_UNEXPECTED, reason,
                "the factory of " + GuidText(clsid) + " failed (" + ResultText(result) + ")");
  }
  return S_OK;
}

std::vector<std::filesystem::path> FreeUnusedLibraries() {
  std::vector<std::filesystem::path> unloaded;
  Modules& modules = Loaded();
  std::lock_guard guard(modules.lock);
  for (auto it = modules.loaded.begin(); it != modules.loaded.end();) {
    // S_FALSE is a success code too, so a test for mere success would unload modules still in use.
    if (it->second.canUnloadNow() == S_OK) {
      dlclose(it->second.handle);
      unloaded.push_back(it->first);
      it = modules.loaded.erase(it);
    } else {
      ++it;
    }
  }
  return unloaded;
}

}  // namespace platform::com
