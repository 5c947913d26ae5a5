// Where the settings are read from, shared by the readers of this folder.
#pragma once

#include <string>
#include <string_view>

#include "callcontroller/settings/Settings.h"

constexpr const char* kCompanyBase = "Software\\Kestrin Systems\\";
constexpr const char* kDefaultUserBase = ".DEFAULT\\";
constexpr const char* kProgramKey = "zvLocalCallController";

struct SettingsLocation {
  platform::RegRoot root;
  std::string base;  // ends with "\"
};

// HKEY_LOCAL_MACHINE when its key has the section, else the same key below HKEY_USERS ".DEFAULT\".
SettingsLocation ChooseLocation(std::string_view section, uint32_t security);
// Closes the open key and opens (or creates) base + program key + section; false when that is refused.
bool OpenSection(TRegistry& reg, const SettingsLocation& where, std::string_view section);

// Numbered values: "ToolName" 3 is "ToolName3".
inline std::string Numbered(const char* name, int i) { return name + std::to_string(i); }

// The machine location that every writer uses.
inline SettingsLocation MachineLocation() { return {platform::RegRoot::LocalMachine, kCompanyBase}; }
