/*
 * Fills two maps, one of strings and one of numbers, from the registry and serves them by name
 * under one mutex. Load goes through the loaders, which store either the value read or a default,
 * so a loaded name is always found afterwards. The free functions at the end work on a single
 * shared instance, and LoadConfiguration has to run before the getters can find anything.
 */
#include "lss/src/Configuration.h"

#include <memory>

#include "common/ZvLoggerUtil.h"
#include "lss/src/RegistryAccess.h"

using platform::RegRoot;

void Configuration::Load() {
  LoadRegistry("LSS Name", "zvLocalSipServer");
  LoadRegistry("System Domain", kDefaultSystemDomain);
  LoadRegistry("LSS Listening TCP Port", 5067);
  LoadRegistry("LSS Mode", 1);
  LoadRegistry("Locally Registering Names", "");
  LoadRegistry("System Registrar Authentication Realm", kDefaultSystemDomain);
  LoadRegistry("LSS Subscription Authentication Realm", "zvLSS");
  LoadRegistry("LSS SIP UDP port", 5060);
  LoadRegistry("LSS Max SIP User Agents", 3);
  LoadRegistry("LSS Tracker URI", "zvLocalTracker");
  LoadRegistry("System Tracker User Name", "zvLocalTracker");
  LoadSecret("System Tracker Password");
  LoadRegistry("PreferredMacAddresses", "");
  LoadRegistry("TraceFile", "c:\\zvLssTrace.log");
  LoadUserSetting("TraceLevel", 3);
  LoadUserSetting("EnableTrace", 1);
  // The literal 0 matches the int overload exactly, so this is stored as a number; a nullptr would
  // select the string overload.
  LoadRegistry("LinenoWidth", 0);
  LoadRegistry("ZvSipLogParam", "");
  LoadRegistry("ZvSiporaLogParam", "");
  LoadRegistry("ClearLog", 0);
  std::string domain;
  // The two URIs below take their defaults from the domain, so "System Domain" must be loaded
  // before this point. A domain "d" gives the registrar default "sip:registrar.d".
  GetStringProperty("System Domain", domain);
  LoadRegistry("System Registrar URI", ("sip:registrar." + domain).c_str());
  LoadRegistry("System Tracker URI", ("zvSystemTracker@" + domain).c_str());
}

void Configuration::LoadRegistry(const char* name, const char* defaultValue) {
  auto buffer = std::make_unique<char[]>(4096);
  // Zero means success. Any other result stores the default, so a missing value is logged but does
  // not stop the load.
  if (RegReadStringToBuffer(RegRoot::LocalMachine, kLssKeyPath, name, buffer.get(), 4096) == 0) {
    SetStringProperty(name, buffer.get());
  } else {
    SetStringProperty(name, defaultValue);
    ZV_ERROR("Configuration::LoadRegistry( '%s', defValue='%s') : error", name, defaultValue);
  }
}

namespace {

using NumberReader = long (*)(RegRoot, const char*, const char*, uint32_t&);

// Shared by both number loaders, which differ only in the reader they pass. The registry value is
// unsigned, so one above 2147483647 comes out negative: 4294967295 becomes -1.
void LoadNumber(Configuration& configuration, const char* name, int defaultValue, NumberReader read) {
  uint32_t value = 0;
  if (read(RegRoot::LocalMachine, kLssKeyPath, name, value) == platform::ERROR_SUCCESS) {
    configuration.SetIntProperty(name, static_cast<int>(value));
  } else {
    configuration.SetIntProperty(name, defaultValue);
    ZV_ERROR("Configuration::LoadRegistry( '%s', defValue=%d) : error", name, defaultValue);
  }
}

}  // namespace

void Configuration::LoadRegistry(const char* name, int defaultValue) {
  LoadNumber(*this, name, defaultValue, RegReadDword);
}

void Configuration::LoadUserSetting(const char* name, int defaultValue) {
  LoadNumber(*this, name, defaultValue, RegReadOrdinaryDword);
}

// An absent password is stored as an empty string, so asking for it later succeeds with empty text
// instead of failing. The log message carries only the name.
void Configuration::LoadSecret(const char* name) {
  auto buffer = std::make_unique<char[]>(4096);
  if (RegReadStringToBuffer(RegRoot::LocalMachine, kLssSecretsKeyPath, name, buffer.get(), 4096) == 0) {
    SetStringProperty(name, buffer.get());
  } else {
    SetStringProperty(name, "");
    ZV_ERROR("Configuration::LoadRegistry( '%s') : not set", name);
  }
}

bool Configuration::GetStringProperty(const char* name, std::string& out) {
  {
    // The inner block ends the lock before the error is logged, so the logger never runs with
    // mutex_ held.
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = stringProperties_.find(name);
    if (it != stringProperties_.end()) {
      out = it->second;
      return true;
    }
  }
  out.clear();
  ZV_ERROR("Configuration::GetStringProperty(%s) : error", name);
  return false;
}

bool Configuration::GetIntProperty(const char* name, int& out) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the number map is searched: a name loaded as a string is not found here, and out
    // becomes 0.
    auto it = intProperties_.find(name);
    if (it != intProperties_.end()) {
      out = it->second;
      return true;
    }
  }
  out = 0;
  ZV_ERROR("Configuration::GetIntProperty(%s) : error", name);
  return false;
}

void Configuration::SetStringProperty(const char* name, const std::string& value) {
  std::lock_guard<std::mutex> guard(mutex_);
  stringProperties_[name] = value;
}

void Configuration::SetIntProperty(const char* name, int value) {
  std::lock_guard<std::mutex> guard(mutex_);
  intProperties_[name] = value;
}

Configuration& TheConfiguration() {
  // Built on the first call; the language guarantees that threads calling at the same time get one
  // finished object.
  static Configuration configuration;
  return configuration;
}

void LoadConfiguration() { TheConfiguration().Load(); }
bool GetConfigString(const char* name, std::string& out) { return TheConfiguration().GetStringProperty(name, out); }
bool GetConfigInt(const char* name, int& out) { return TheConfiguration().GetIntProperty(name, out); }

// The loader stores a value in either case, so an absent entry gives an empty string and still
// returns true. The new value also replaces the one other threads read.
bool ReloadPreferredMacAddresses(std::string& out) {
  TheConfiguration().LoadRegistry("PreferredMacAddresses", "");
  return GetConfigString("PreferredMacAddresses", out);
}
