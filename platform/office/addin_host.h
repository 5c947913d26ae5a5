// How the mail client loads its add-ins: each key below HKCU "Software\Microsoft\Office\Outlook\Addins" whose
// LoadBehavior is 3 names a ProgID; HKCR "<ProgID>\CLSID" gives the class, which the loader makes. At start the
// client calls OnConnection, OnStartupComplete and GetCustomUI; at quit OnBeginShutdown, OnDisconnection,
// Release, and unloads the modules no longer used.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/office/office.h"

namespace platform::office {

struct LoadedAddin {
  std::string progId;
  Guid clsid;
  Ptr<IDTExtensibility2> addin;
};

class AddinHost {
 public:
  using Log = std::function<void(const std::string& line)>;
  explicit AddinHost(Log log) : log_(std::move(log)) {}
  ~AddinHost() { Quit(); }
  AddinHost(const AddinHost&) = delete;
  AddinHost& operator=(const AddinHost&) = delete;

  // Loads and connects every registered add-in; one that cannot be loaded is logged
  // ("add-in <ProgID>: <reason> - not loaded") and skipped.
  void Start(IUnknown* application);
  // Takes every add-in down; the paths of the modules unloaded afterwards.
  std::vector<std::string> Quit();
  const std::vector<LoadedAddin>& Loaded() const { return loaded_; }

 private:
  Log log_;
  std::vector<LoadedAddin> loaded_;
};

}  // namespace platform::office
