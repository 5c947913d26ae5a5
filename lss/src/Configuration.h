// The hub's settings: read once from its registry key at start, every missing value filled from its default,
// then asked by name from any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>

class Configuration {
 public:
  virtual ~Configuration() = default;
  virtual void Load();
  virtual void Reserved() {}

  void LoadRegistry(const char* name, const char* defaultValue);
  void LoadRegistry(const char* name, int defaultValue);
  // A number the suite's user programs set: read from the ordinary part of the key alone.
  void LoadUserSetting(const char* name, int defaultValue);
  // A password: read from the hub's secrets key, never traced; absent reads as empty.
  void LoadSecret(const char* name);

  bool GetStringProperty(const char* name, std::string& out);
  bool GetIntProperty(const char* name, int& out);
  void SetStringProperty(const char* name, const std::string& value);
  void SetIntProperty(const char* name, int value);

 private:
  std::mutex mutex_;
  std::map<std::string, int> intProperties_;
  std::map<std::string, std::string> stringProperties_;
};

// The domain of a deployment that sets none.
constexpr const char* kDefaultSystemDomain = "parleon.local";

Configuration& TheConfiguration();
void LoadConfiguration();
bool GetConfigString(const char* name, std::string& out);
bool GetConfigInt(const char* name, int& out);
// Reads "PreferredMacAddresses" from the registry again.
bool ReloadPreferredMacAddresses(std::string& out);
