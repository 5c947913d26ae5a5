// The provider's registry helpers; every value lies under HKEY_LOCAL_MACHINE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

// The value's text, or the default when the key or a string value of that name is missing or does not fit;
// out always ends inside its size.
void GetRegistryString(platform::RegRoot root, const char* subKey, const char* name, char* out,
                       const char* defaultText, size_t size);
// The value, or the default when the key or a REG_DWORD value of that name is missing.
uint32_t GetRegistryDWORD(platform::RegRoot root, const char* subKey, const char* name, uint32_t defaultValue);
void SetRegistryDWORD(platform::RegRoot root, const char* subKey, const char* name, uint32_t value);

// A setting of HKEY_LOCAL_MACHINE: a text of at most 511 bytes (empty by default), or a number.
std::string ReadSettingText(const char* key, const char* name);
uint32_t ReadSetting(const char* key, const char* name, uint32_t defaultValue);

inline constexpr const char* kSetupInfoKey = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo";
inline constexpr const char* kLine1Key = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1";
inline constexpr const char* kOptionsKey = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Options";
