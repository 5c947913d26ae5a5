// A per-system store of settings in sections of keys, as the configuration functions of the phone protocol
// library use it. An application name that begins with "HKEY_LOCAL_MACHINE\" or "HKEY_CURRENT_USER\" selects a
// store of its own for that key; any other name selects the shared system file "WIN.INI". Each object reads the
// store when built; every change is written back at once, atomically and under a lock shared by all processes.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace platform {

class ConfigStore {
 public:
  ConfigStore(std::string_view application, std::string_view section);

  bool HasKey(std::string_view key) const;
  std::string GetString(std::string_view key, std::string_view fallback) const;
  // The stored text read as a decimal number (0 when it holds none); fallback when the key is absent.
  long GetInteger(std::string_view key, long fallback) const;
  bool SetString(std::string_view key, std::string_view value);
  bool SetInteger(std::string_view key, long value) { return SetString(key, std::to_string(value)); }

  // The file behind a store of this application name.
  static std::filesystem::path FileFor(std::string_view application);

 private:
  std::filesystem::path file_;
  std::string section_;
  std::map<std::string, std::string> values_;  // keys of the section, lower-cased
};

}  // namespace platform
