/*
 * Keeps one open registry key with its path, so that later key texts resolve against it and values
 * are read or written through it. The OpenKey methods end in OpenWith, which takes a new key over
 * only after it has opened; reads and writes fail while no key is open. ChooseLocation decides
 * which root and base serve a section, and OpenSection then places an accessor on it.
 */
#include "callcontroller/settings/Settings.h"

#include "callcontroller/settings/Location.h"

using namespace platform;

bool TRegistry::OpenKey(std::string_view key, bool canCreate) { return OpenWith(key, canCreate, access_); }

// A relative key is appended to the current path: with A\B open, C gives A\B\C, while \C gives C
// from the root. An empty rest is only opened, even with canCreate.
bool TRegistry::OpenWith(std::string_view key, bool canCreate, uint32_t access) {
  bool absolute = !key.empty() && key.front() == '\\';
  std::string_view rest = absolute ? key.substr(1) : key;
  std::string path;
  if (absolute || !current_.IsOpen()) {
    path = std::string(rest);
  } else {
    path = currentPath_ + "\\" + std::string(rest);
  }
  RegKey opened;
  long rc = canCreate && !rest.empty() ? RegKey::Create(RootKey, path, access, opened)
                                       : RegKey::Open(RootKey, path, access, opened);
  // A failed open leaves the former key and path in place, so a caller that goes on after false
  // still works on the old key.
  if (rc != ERROR_SUCCESS) return false;
  current_ = opened;
  currentPath_ = path;
  return true;
}

void TRegistry::CloseKey() {
  current_.Close();
  currentPath_.clear();
}

bool TRegistry::ValueExists(std::string_view name) const { return current_.IsOpen() && current_.HasValue(name); }

uint32_t TRegistry::GetDataType(std::string_view name) const {
  uint32_t type = REG_NONE;
  if (!current_.IsOpen() || current_.QueryValue(name, &type, nullptr, nullptr) != ERROR_SUCCESS) return REG_NONE;
  return type;
}

bool TRegistry::ReadInteger(std::string_view name, int32_t& out) const {
  RegValue value;
  if (!current_.IsOpen() || current_.GetValue(name, value) != ERROR_SUCCESS) return false;
  if (value.type != REG_DWORD || value.data.size() != sizeof(uint32_t)) return false;
  // The bytes are stored lowest first: 78 56 34 12 gives 0x12345678. The top byte is widened
  // before its shift, since a promoted int would overflow from 0x80 on.
  uint32_t raw = value.data[0] | value.data[1] << 8 | value.data[2] << 16 | static_cast<uint32_t>(value.data[3]) << 24;
  out = static_cast<int32_t>(raw);
  return true;
}

bool TRegistry::ReadBool(std::string_view name, bool& out) const {
  int32_t value = 0;
  if (!ReadInteger(name, value)) return false;
  out = value != 0;
  return true;
}

bool TRegistry::ReadString(std::string_view name, std::string& out) const {
  RegValue value;
  if (!current_.IsOpen() || current_.GetValue(name, value) != ERROR_SUCCESS) return false;
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return false;
  out = RegValueText(value);
  return true;
}

bool TRegistry::ReadBinary(std::string_view name, std::vector<uint8_t>& out) const {
  RegValue value;
  if (!current_.IsOpen() || current_.GetValue(name, value) != ERROR_SUCCESS || value.type != REG_BINARY) return false;
  out = std::move(value.data);
  return true;
}

bool TRegistry::WriteInteger(std::string_view name, int32_t value) const {
  return current_.IsOpen() && current_.WriteDword(name, static_cast<uint32_t>(value)) == ERROR_SUCCESS;
}

bool TRegistry::WriteBool(std::string_view name, bool value) const { return WriteInteger(name, value ? 1 : 0); }

bool TRegistry::WriteString(std::string_view name, std::string_view value) const {
  return current_.IsOpen() && current_.WriteString(name, value) == ERROR_SUCCESS;
}

bool TRegistry::WriteBinary(std::string_view name, const std::vector<uint8_t>& value) const {
  return current_.IsOpen() && current_.SetValue(name, RegValue{REG_BINARY, value}) == ERROR_SUCCESS;
}

bool TRegistryEx::OpenKey(std::string_view key, bool canCreate) { return OpenWith(key, canCreate, Security); }

bool TRegistryEx::CreateKey(std::string_view key) {
  // A separate accessor does the work, so this object's own key and path stay as they were. For a
  // relative key the probe first opens the same current path as its starting point.
  TRegistryEx probe;
  probe.RootKey = RootKey;
  probe.Security = Security;
  if (HasCurrentKey() && (key.empty() || key.front() != '\\')) {
    if (!probe.OpenKey("\\" + CurrentPath(), false)) return false;
  }
  return probe.OpenKey(key, true);
}

SettingsLocation ChooseLocation(std::string_view section, uint32_t security) {
  TRegistryEx probe;
  probe.Security = security;
  probe.RootKey = RegRoot::LocalMachine;
  std::string path = std::string("\\") + kCompanyBase + kProgramKey + "\\" + std::string(section);
  // An open refused for lack of rights counts like a missing section and leads to the HKEY_USERS
  // base.
  if (probe.OpenKey(path, false)) {
    probe.CloseKey();
    return {RegRoot::LocalMachine, kCompanyBase};
  }
  return {RegRoot::Users, std::string(kDefaultUserBase) + kCompanyBase};
}

bool OpenSection(TRegistry& reg, const SettingsLocation& where, std::string_view section) {
  // Closing first means that a failed open leaves no key, rather than one under the former root.
  reg.CloseKey();
  reg.RootKey = where.root;
  return reg.OpenKey("\\" + where.base + kProgramKey + "\\" + std::string(section), true);
}
