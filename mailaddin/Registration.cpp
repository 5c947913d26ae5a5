// Registration scripts of the add-in module: the add-in class with its per-user add-in key, the two option
// pages and the type library.
#include "mailaddin/Registration.h"

#include "mailaddin/Addin.h"
#include "mailaddin/AddinIds.h"
#include "mailaddin/PropPages.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"

namespace mailaddin {
namespace {

using namespace platform::com;

// The object's key inside a class script (CLSID\{clsid}).
ScriptKey& ObjectKey(RegistrationScript& script) {
  // Returns the first sub-key of the CLSID entry, which must therefore have one; without such an
  // entry the last root's key stands in. The reference points into script.roots, so adding a root
  // afterwards may invalidate it.
  for (auto& [root, key] : script.roots) {
    if (root == ScriptRoot::ClassesRoot && key.name == "CLSID") return key.keys.front();
  }
  return script.roots.back().second;
}

RegistrationScript AddinScript() {
  RegistrationScript script = ClassScript({kClsidAddin, kAddinVersionedProgId, kAddinProgId,
                                           "zvXKUToolbarOutlook Addin Class", "zvXKUToolbarOutlook Addin Class",
                                           kLibidAddin});
  // The NoRemove levels are shared with Office and other add-ins, so unregistration leaves them
  // and takes only the innermost key. LoadBehavior 3 has Outlook connect the add-in at startup;
  // CommandLineSafe 0 declares that it may show a user interface.
  script.roots.push_back(
      {ScriptRoot::CurrentUser,
       NoRemoveKey("Software").Key(NoRemoveKey("Microsoft").Key(NoRemoveKey("Office").Key(
           NoRemoveKey("Outlook").Key(NoRemoveKey("Addins").Key(
               Key(kAddinProgId)
                   .Text("FriendlyName", kAddinFriendlyName)
                   .Text("Description", kAddinFriendlyName)
                   .Set("LoadBehavior", platform::RegDwordValue(3))
                   .Set("CommandLineSafe", platform::RegDwordValue(0)))))))});
  return script;
}

// An option page's script: the class keys with those of a control.
RegistrationScript PageScript(const Guid& clsid, const char* progId, const char* independentProgId,
                              const char* description, int toolboxBitmap, bool insertable) {
  RegistrationScript script =
      ClassScript({clsid, progId, independentProgId, description, description, kLibidAddin});
  ScriptKey& object = ObjectKey(script);
  // The outer Key calls add siblings to the object's key in place, while "1" goes below MiscStatus
  // and holds the status of OLE's content aspect. The bitmap's text is the module variable and a
  // number: for CPropPage it ends in ", 102".
  object.Key(ForceRemoveKey("Control"))
      .Key(ForceRemoveKey("ToolboxBitmap32").Default(std::string(kModuleVariable) + ", " + std::to_string(toolboxBitmap)))
      .Key(Key("MiscStatus").Default("0").Key(Key("1").Default("131473")))
      .Key(Key("Version").Default("1.0"));
  if (insertable) object.Key(ForceRemoveKey("Insertable"));
  return script;
}

}  // namespace

const ModuleClasses& AddinModuleClasses() {
  // Built on the first call; C++ makes concurrent first callers wait, so they all get the same
  // finished object.
  static const ModuleClasses classes = [] {
    ModuleClasses module;
    module.classes.push_back({kClsidAddin, &CreateOf<CAddin>, AddinScript()});
    // The class id is given to the entry and to its script; the two must agree, or clients would
    // look up an id that this entry does not serve.
    module.classes.push_back({kClsidPropPage, &CreateOf<CPropPage>,
                              PageScript(kClsidPropPage, "zvXKUToolbarOutlook.ParleonPropPage.1",
                                         "zvXKUToolbarOutlook.ParleonPropPage", "ParleonPropPage Class", 102, true)});
    module.classes.push_back({kClsidLitePage, &CreateOf<CLitePage>,
                              PageScript(kClsidLitePage, "OutlookAddin.LitePage.1", "OutlookAddin.LitePage",
                                         "LitePage Class", 110, false)});
    module.typeLib = TypeLibRegistration{kLibidAddin, 1, 0, "OutlookAddin 1.0 Type Library"};
    return module;
  }();
  return classes;
}

bool RemoveStaleMachineKey() {
  using namespace platform;
  platform::RegKey addins;
  // A missing key and one this process may not open with full access both end as false.
  if (platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Microsoft\\Office\\Outlook\\Addins",
                             KEY_ALL_ACCESS, addins) != ERROR_SUCCESS) {
    return false;
  }
  platform::RegKey stale;
  if (addins.OpenSubKey(kAddinProgId, KEY_READ, stale) != ERROR_SUCCESS) return false;
  // The handle only proved that the key exists. It is closed first because Windows keeps a deleted
  // key until its last handle is gone.
  stale.Close();
  if (addins.DeleteTree(kAddinProgId) != ERROR_SUCCESS) return false;
  platform::DebugOutput("outlook toolbar - DllUnregisterServer - successfully remove redundant key");
  return true;
}

}  // namespace mailaddin
