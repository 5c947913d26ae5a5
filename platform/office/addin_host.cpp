// The mail client's loading of its registered add-ins.
#include "platform/office/addin_host.h"

#include "platform/registry/registry.h"

namespace platform::office {

// Takes each registered add-in through the checks in turn; the first that fails logs its reason
// and goes on to the next add-in, so one bad entry does not keep the others from loading.
void AddinHost::Start(IUnknown* application) {
  RegKey addins;
  if (RegKey::Open(RegRoot::CurrentUser, kAddinsKey, KEY_READ, addins) != ERROR_SUCCESS) {
    log_("no add-ins registered");
    return;
  }
  std::vector<std::string> progIds;
  std::string name;
  // The names are gathered before any add-in code runs, so the enumeration by index is finished
  // even if an add-in changes the key.
  for (uint32_t i = 0; addins.EnumKey(i, name) == ERROR_SUCCESS; ++i) progIds.push_back(name);
  for (const auto& progId : progIds) {
    RegKey entry;
    uint32_t behavior = 0;
    // A missing LoadBehavior value is treated like a wrong one.
    if (addins.OpenSubKey(progId, KEY_READ, entry) != ERROR_SUCCESS ||
        entry.ReadDword("LoadBehavior", behavior) != ERROR_SUCCESS || behavior != kLoadAtStartup) {
      log_("add-in " + progId + ": LoadBehavior is not 3 - not loaded");
      continue;
    }
    RegKey classKey;
    std::string clsidText;
    if (RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Classes\\" + progId + "\\CLSID", KEY_READ, classKey) !=
            ERROR_SUCCESS ||
        classKey.ReadString("", clsidText) != ERROR_SUCCESS) {
      log_("add-in " + progId + ": no class for the ProgID - not loaded");
      continue;
    }
    auto clsid = com::ParseGuid(clsidText);
    if (!clsid) {
      log_("add-in " + progId + ": \"" + clsidText + "\" is no class id - not loaded");
      continue;
    }
    LoadedAddin loaded{progId, *clsid, {}};
    std::string reason;
    if (com::Failed(com::CreateInstance(*clsid, IDTExtensibility2::kIid, loaded.addin.Out(), &reason)) ||
        !loaded.addin) {
      log_("add-in " + progId + ": " + reason + " - not loaded");
      continue;
    }
    // The result is logged and not acted on: an add-in that returns a failure here still gets the
    // later calls, including those in Quit.
    log_("add-in " + progId + ": OnConnection " +
         com::ResultText(loaded.addin->OnConnection(application, kConnectAtStartup, loaded.addin.get())));
    log_("add-in " + progId + ": OnStartupComplete " + com::ResultText(loaded.addin->OnStartupComplete()));
    // The ribbon interface is optional; an add-in without it is simply not asked.
    if (auto ribbon = com::Query<IRibbonExtensibility>(loaded.addin.get())) {
      std::u16string xml;
      log_("add-in " + progId + ": GetCustomUI " +
           com::ResultText(ribbon->GetCustomUI(u"Microsoft.Outlook.Explorer", &xml)) +
           (xml.empty() ? " (no ribbon)" : " (a ribbon)"));
    }
    // Comes last because the move empties loaded, which the calls above still use.
    loaded_.push_back(std::move(loaded));
  }
}

// Every add-in hears OnBeginShutdown before the first one is disconnected, hence two loops. A
// second call, such as the destructor's after an explicit Quit, finds the list empty and returns
// nothing.
std::vector<std::string> AddinHost::Quit() {
  if (loaded_.empty()) return {};
  for (auto& loaded : loaded_) {
    log_("add-in " + loaded.progId + ": OnBeginShutdown " + com::ResultText(loaded.addin->OnBeginShutdown()));
  }
  for (auto& loaded : loaded_) {
    log_("add-in " + loaded.progId + ": OnDisconnection " +
         com::ResultText(loaded.addin->OnDisconnection(kDisconnectHostShutdown)));
    // Released before the libraries are freed below, since a module with live objects reports
    // itself as in use and would stay loaded.
    loaded.addin.Reset();
  }
  loaded_.clear();
  std::vector<std::string> unloaded;
  for (const auto& path : com::FreeUnusedLibraries()) {
    log_("module unloaded: " + path.string());
    unloaded.push_back(path.string());
  }
  return unloaded;
}

}  // namespace platform::office
