// The toolbar module's entry points: its three classes with their registration, the browser's toolbar list
// entry, the class factory and the unload query.
#include <filesystem>

#include "browsertoolbar/PageEvents.h"
#include "browsertoolbar/StockBar.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/base/base.h"
#include "platform/browser/browser.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"

namespace com = platform::com;
using namespace toolbar;

namespace {

// Starts from the usual class registration and adds a second root, the entry among the browser's
// extensions that gives the toolbar its menu text.
com::RegistrationScript StockBarScript() {
  com::RegistrationScript script =
      com::ClassScript({com::MakeGuid(kStockBarClsid), "zvXKUToolbarIE.1", "zvXKUToolbarIE", kBandName,
                        "Parleon Desk Toolbar", com::MakeGuid(kBrowserToolbarLibId)});
  // The extensions key is shared with other programs, so it is marked to stay when the toolbar is
  // unregistered. The key below it, named by the toolbar's class id, belongs to this module alone
  // and is removed whole.
  script.roots.push_back({com::ScriptRoot::LocalMachine,
                          com::NoRemoveKey(platform::browser::kExtensionsKey)
                              .Key(com::ForceRemoveKey(kStockBarClsid)
                                       .Default(kBandName)
                                       .Text("BandClsid", kStockBarClsid)
                                       .Text("Clsid", kBandExtensionHandler)
                                       .Text("Default Visible", "Yes")
                                       .Text("MenuStatusBar", kBandName)
                                       .Text("MenuText", kBandName))});
  return script;
}

// The table is built on the first call and then shared. The class factory, the registration and
// the unregistration all read it, so what is registered can be created and what was written can be
// removed again. A new class needs only an entry here.
const com::ModuleClasses& Classes() {
  static const com::ModuleClasses classes = [] {
    com::ModuleClasses module;
    // Each entry joins a class id, the function that creates the object and the registration
    // script. The id stands in both the entry and its script, and the two must agree, or the
    // registry would announce a class that the factory does not find.
    module.classes.push_back({com::MakeGuid(kStockBarClsid), &com::CreateOf<CStockBar>, StockBarScript()});
    module.classes.push_back({com::MakeGuid(kBehaviorClsid), &com::CreateOf<CBehavior>,
                              com::ClassScript({com::MakeGuid(kBehaviorClsid), "zvXKUToolbarIE.Behavior.1",
                                                "zvXKUToolbarIE.Behavior", "Behavior Class", "Behavior Class",
                                                com::MakeGuid(kHighlightTypeLib)})});
    module.classes.push_back({com::MakeGuid(kDhtmlEventsClsid), &com::CreateOf<CDHTMLEvents>,
                              com::ClassScript({com::MakeGuid(kDhtmlEventsClsid), "zvXKUToolbarIE.DHTMLEvents.1",
                                                "zvXKUToolbarIE.DHTMLEvents", "DHTMLEvents Class",
                                                "DHTMLEvents Class", com::MakeGuid(kHighlightTypeLib)})});
    module.typeLib = com::TypeLibRegistration{com::MakeGuid(kBrowserToolbarLibId), 1, 0, "BrowserToolbarLib"};
    return module;
  }();
  return classes;
}

// The address of a function in this module leads to the module's own file. The path of the running
// program would be that of the browser that loaded it.
std::filesystem::path ThisModule() { return platform::ModulePathOf(reinterpret_cast<const void*>(&Classes)); }

// The band in the browser's list of toolbars: an empty binary value named by its class.
long OpenToolbarList(platform::RegKey& key) {
  // The key is created when it does not exist yet. Write access is enough, since the callers only
  // set or delete a value, and they compare the returned code with ERROR_SUCCESS.
  return platform::RegKey::Create(platform::RegRoot::LocalMachine, platform::browser::kToolbarKey,
                                  platform::KEY_WRITE, key);
}

}  // namespace

// Both ids are dereferenced for the lookup, so a null in either ends in E_INVALIDARG before that.
// The out pointer goes on to GetClassObject as it came.
extern "C" __attribute__((visibility("default"))) com::HRESULT DllGetClassObject(const com::Guid* clsid,
                                                                                const com::Guid* iid, void** out) {
  if (!clsid || !iid) return com::E_INVALIDARG;
  return com::GetClassObject(Classes(), *clsid, *iid, out);
}

extern "C" __attribute__((visibility("default"))) com::HRESULT DllCanUnloadNow() { return com::CanUnloadNow(); }

// The entry in the toolbar list is written first, then the classes. The result is that of
// RegisterServer alone; a toolbar key that cannot be opened is passed over.
extern "C" __attribute__((visibility("default"))) com::HRESULT DllRegisterServer() {
  platform::RegKey key;
  if (OpenToolbarList(key) == platform::ERROR_SUCCESS) {
    key.SetValue(kStockBarClsid, platform::RegValue{platform::REG_BINARY, {}});
  }
  return com::RegisterServer(Classes(), ThisModule());
}

// Undoes DllRegisterServer in the same order. Only the value named by the toolbar's class id is
// deleted from the list, because the key also holds the entries of other toolbars.
extern "C" __attribute__((visibility("default"))) com::HRESULT DllUnregisterServer() {
  platform::RegKey key;
  if (OpenToolbarList(key) == platform::ERROR_SUCCESS) key.DeleteValue(kStockBarClsid);
  return com::UnregisterServer(Classes(), ThisModule());
}
