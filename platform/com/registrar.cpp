// Registration scripts on the registry layer, and what a module's exports do with them.
#include "platform/com/com.h"

namespace platform::com {

ScriptKey& ScriptKey::Default(std::string_view text) { return Text("", text); }

ScriptKey& ScriptKey::Text(std::string_view valueName, std::string_view text) {
  return Set(valueName, RegStringValue(text));
}

ScriptKey& ScriptKey::Set(std::string_view valueName, RegValue value) {
  values.push_back(Value{std::string(valueName), std::move(value)});
  return *this;
}

// Returns the parent, not the key just added, so chained calls add siblings; a nested key is built
// in full before it is passed in.
ScriptKey& ScriptKey::Key(ScriptKey key) {
  keys.push_back(std::move(key));
  return *this;
}

ScriptKey Key(std::string_view name, ScriptKey::Removal removal) {
  ScriptKey key;
  key.name = std::string(name);
  key.removal = removal;
  return key;
}

ScriptKey ForceRemoveKey(std::string_view name) { return Key(name, ScriptKey::Removal::ForceRemove); }
ScriptKey NoRemoveKey(std::string_view name) { return Key(name, ScriptKey::Removal::NoRemove); }

namespace {

struct Place {
  RegRoot root;
  std::string path;
};

// ClassesRoot has no registry root of its own here: it becomes SOFTWARE\Classes under
// LocalMachine, the branch where CreateInstance looks classes up.
Place PlaceOf(ScriptRoot root) {
  switch (root) {
    case ScriptRoot::ClassesRoot:
      return {RegRoot::LocalMachine, "SOFTWARE\\Classes"};
    case ScriptRoot::LocalMachine:
      return {RegRoot::LocalMachine, ""};
    case ScriptRoot::CurrentUser:
      return {RegRoot::CurrentUser, ""};
  }
  return {RegRoot::LocalMachine, ""};
}

// With an empty path, as for the LocalMachine and CurrentUser roots, the name stands alone and
// gets no leading backslash.
std::string Join(const std::string& path, const std::string& name) { return path.empty() ? name : path + "\\" + name; }

// A text value with the module variable replaced; other values as they are.
RegValue Expand(const RegValue& value, const std::string& module) {
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return value;
  std::string text = RegValueText(value);
  for (size_t at = text.find(kModuleVariable); at != std::string::npos; at = text.find(kModuleVariable, at)) {
    text.replace(at, kModuleVariable.size(), module);
    // The search goes on behind the inserted path. A module path that itself contained the
    // variable would otherwise be replaced again and again without end.
    at += module.size();
  }
  return RegStringValue(text, value.type);
}

// Writes a key, then its values, then its sub-keys by recursion, and stops at the first failure.
// ForceRemove clears the old tree first, so values from an earlier registration do not linger;
// NoRemove makes no difference here and matters in Undo.
bool Write(RegRoot root, const std::string& parent, const ScriptKey& key, const std::string& module) {
  if (key.removal == ScriptKey::Removal::ForceRemove) {
    RegKey above;
    // The result is not checked because on a first registration there is nothing to delete; the
    // Create below decides whether the write succeeds.
    if (RegKey::Open(root, parent, KEY_ALL_ACCESS, above) == ERROR_SUCCESS) above.DeleteTree(key.name);
  }
  RegKey written;
  std::string path = Join(parent, key.name);
  if (RegKey::Create(root, path, KEY_ALL_ACCESS, written) != ERROR_SUCCESS) return false;
  for (const auto& value : key.values) {
    if (written.SetValue(value.name, Expand(value.value, module)) != ERROR_SUCCESS) return false;
  }
  for (const auto& sub : key.keys) {
    if (!Write(root, path, sub, module)) return false;
  }
  return true;
}

// Takes back what Write made for one key. A missing parent or key counts as undone, so
// unregistering twice still succeeds.
bool Undo(RegRoot root, const std::string& parent, const ScriptKey& key) {
  RegKey above;
  if (RegKey::Open(root, parent, KEY_ALL_ACCESS, above) != ERROR_SUCCESS) return true;
  RegKey undone;
  if (above.OpenSubKey(key.name, KEY_ALL_ACCESS, undone) != ERROR_SUCCESS) return true;
  // The whole tree goes, including entries the script did not write.
  if (key.removal == ScriptKey::Removal::ForceRemove) return above.DeleteTree(key.name) == ERROR_SUCCESS;
  bool ok = true;
  std::string path = Join(parent, key.name);
  // Sub-keys go first, since the key is deleted further down just when it is empty. Undo stands
  // before "&& ok" so that one failure does not keep the remaining sub-keys from being undone.
  for (const auto& sub : key.keys) ok = Undo(root, path, sub) && ok;
  for (const auto& value : key.values) {
    long result = undone.DeleteValue(value.name);
    ok = ok && (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND);
  }
  // A NoRemove key has lost the script's own sub-keys and values by now, but stays even when
  // empty, because other classes share it.
  if (key.removal == ScriptKey::Removal::NoRemove) return ok;
  // A key that still holds what others wrote stays.
  uint32_t subKeys = 0, values = 0;
  if (undone.CountChildren(&subKeys, &values) == ERROR_SUCCESS && subKeys == 0 && values == 0) {
    ok = above.DeleteSubKey(key.name) == ERROR_SUCCESS && ok;
  }
  return ok;
}

}  // namespace

HRESULT RegisterScript(const RegistrationScript& script, const std::filesystem::path& modulePath) {
  for (const auto& [root, key] : script.roots) {
    Place place = PlaceOf(root);
    if (!Write(place.root, place.path, key, modulePath.string())) return SELFREG_E_CLASS;
  }
  return S_OK;
}

// Undoes the roots in reverse order and carries on after a failure, reporting it at the end. The
// module path is not needed: Undo goes by key and value names, and the module variable is replaced
// in value data alone.
HRESULT UnregisterScript(const RegistrationScript& script, const std::filesystem::path&) {
  bool ok = true;
  for (auto it = script.roots.rbegin(); it != script.roots.rend(); ++it) {
    Place place = PlaceOf(it->first);
    ok = Undo(place.root, place.path, it->second) && ok;
  }
  return ok ? S_OK : SELFREG_E_CLASS;
}

// Builds three trees: the ProgID, the version-independent ProgID pointing to it through CurVer,
// and the class under CLSID. InprocServer32 holds the module variable, which Write turns into the
// path that CreateInstance later reads.
RegistrationScript ClassScript(const ClassRegistration& c) {
  std::string clsid = GuidText(c.clsid);
  RegistrationScript script;
  script.roots.push_back({ScriptRoot::ClassesRoot,
                          Key(c.progId).Default(c.description).Key(Key("CLSID").Default(clsid))});
  script.roots.push_back({ScriptRoot::ClassesRoot, Key(c.versionIndependentProgId)
                                                       .Default(c.independentDescription)
                                                       .Key(Key("CLSID").Default(clsid))
                                                       .Key(Key("CurVer").Default(c.progId))});
  // The chain returns a reference to the temporary key, so this must stay a copy; a reference
  // would dangle after the statement.
  ScriptKey object = ForceRemoveKey(clsid)
                         .Default(c.description)
                         .Key(Key("ProgID").Default(c.progId))
                         .Key(Key("VersionIndependentProgID").Default(c.versionIndependentProgId))
                         .Key(ForceRemoveKey("Programmable"))
                         .Key(Key("InprocServer32").Default(kModuleVariable).Text("ThreadingModel", "Apartment"));
  if (c.typeLib) object.Key(Key("TypeLib").Default(GuidText(c.typeLib)));
  script.roots.push_back({ScriptRoot::ClassesRoot, NoRemoveKey("CLSID").Key(std::move(object))});
  return script;
}

RegistrationScript TypeLibScript(const TypeLibRegistration& t) {
  std::string version = std::to_string(t.major) + "." + std::to_string(t.minor);
  RegistrationScript script;
  // The library's own key has the default removal, so it outlives an unregistration while another
  // version is still below it. For major 1 and minor 2 the version key is "1.2".
  script.roots.push_back(
      {ScriptRoot::ClassesRoot,
       NoRemoveKey("TypeLib").Key(Key(GuidText(t.libid))
                                      .Key(Key(version)
                                               .Default(t.name)
                                               .Key(Key("0").Key(Key("linux64").Default(kModuleVariable)))
                                               .Key(Key("FLAGS").Default("0"))))});
  return script;
}

// ---- a module's classes -----------------------------------------------------------------------------------
namespace {

// Adapts a plain create function to IClassFactory. LockServer changes the module-wide usage rather
// than a count of its own, so a lock outlives the factory it was taken through.
class Factory final : public Object<IClassFactory> {
 public:
  explicit Factory(HRESULT (*create)(const Guid&, void**)) : create_(create) {}
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(iid, out);
  }
  HRESULT LockServer(bool lock) override {
    lock ? ModuleLock() : ModuleUnlock();
    return S_OK;
  }

 private:
  HRESULT (*create_)(const Guid&, void**);
};

}  // namespace

HRESULT GetClassObject(const ModuleClasses& module, const Guid& clsid, const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const auto& entry : module.classes) {
    // The temporary pointer drops its reference at the end of the statement, leaving the caller
    // with the one from QueryInterface. A class without a create function is passed over and
    // reported like an unknown one.
    if (entry.clsid == clsid && entry.create) return MakeObject<Factory>(entry.create)->QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow() { return ModuleUsage() == 0 ? S_OK : S_FALSE; }

// Stops at the first failure; the type library is written after the classes succeeded.
HRESULT RegisterServer(const ModuleClasses& module, const std::filesystem::path& modulePath) {
  for (const auto& entry : module.classes) {
    HRESULT result = RegisterScript(entry.script, modulePath);
    if (Failed(result)) return result;
  }
  if (module.typeLib && Failed(RegisterScript(TypeLibScript(*module.typeLib), modulePath))) return SELFREG_E_TYPELIB;
  return S_OK;
}

// Tries every script even after a failure. If both the type library and a class fail, the class
// error replaces the type library's.
HRESULT UnregisterServer(const ModuleClasses& module, const std::filesystem::path& modulePath) {
  HRESULT result = S_OK;
  if (module.typeLib && Failed(UnregisterScript(TypeLibScript(*module.typeLib), modulePath))) {
    result = SELFREG_E_TYPELIB;
  }
  for (const auto& entry : module.classes) {
    if (Failed(UnregisterScript(entry.script, modulePath))) result = SELFREG_E_CLASS;
  }
  return result;
}

}  // namespace platform::com
