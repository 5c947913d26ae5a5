// The machine-wide key/value store: keys under a few roots, typed values, names compared without case.
//
// Each key is a folder under RootDir("registry"); its values live in one file in REGEDIT4 text form, replaced
// atomically (temp file, fsync, rename) under a store-wide lock, so a reader in another process sees the old
// or the new value and never a torn one. Nothing is cached: every call reads the files afresh.
//
// Write rights: the mode of a key's folder says who may set its values or make sub-keys (owner, group, other
// write bits, applied by this layer for every caller). Values an installer marks as service-only live in a
// second file under RootDir("registry")/protected, a tree only the service account may write; a value found
// there is read from there and written there, so a user who may write the ordinary key cannot change it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Value types, with their Windows numbers (stored in files and passed by callers).
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;

// Access rights asked for at open.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_NOTIFY = 0x0010;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Result codes (Windows numbers).
constexpr long ERROR_SUCCESS = 0;
constexpr long ERROR_FILE_NOT_FOUND = 2;
constexpr long ERROR_ACCESS_DENIED = 5;
constexpr long ERROR_INVALID_HANDLE = 6;
constexpr long ERROR_WRITE_FAULT = 29;
constexpr long ERROR_READ_FAULT = 30;
constexpr long ERROR_INVALID_PARAMETER = 87;
constexpr long ERROR_BAD_PATHNAME = 161;
constexpr long ERROR_MORE_DATA = 234;
constexpr long ERROR_NO_MORE_ITEMS = 259;
constexpr long ERROR_KEY_DELETED = 1018;
// The system's text for a result code (also for the service manager's codes).
std::string ErrorText(long code);

// Key, value and service names are compared without case (ASCII letters), as the system compares them.
bool NamesEqual(std::string_view a, std::string_view b);

enum class RegRoot { LocalMachine, Users, CurrentUser };
// "HKEY_LOCAL_MACHINE", "HKEY_USERS", "HKEY_CURRENT_USER".
std::string_view RegRootName(RegRoot root);
// Splits "HKEY_LOCAL_MACHINE\Software\..." (or "HKLM\...", "HKU\...", "HKCU\...", any case) into its root and
// the path below it. False when the text names no root.
bool ParseRegPath(std::string_view text, RegRoot& root, std::string& path);

struct RegValue {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
};
RegValue RegStringValue(std::string_view text, uint32_t type = REG_SZ);  // text + NUL
RegValue RegDwordValue(uint32_t value);
RegValue RegMultiStringValue(const std::vector<std::string>& texts);
// The text of a string value up to its first NUL; the texts of a REG_MULTI_SZ value.
std::string RegValueText(const RegValue& value);
std::vector<std::string> RegValueTexts(const RegValue& value);

// An open key: a root and a path, re-read at every call. Copyable; closing is forgetting.
class RegKey {
 public:
  RegKey() = default;

  // Opens an existing key; never creates one. ERROR_FILE_NOT_FOUND when it does not exist,
  // ERROR_ACCESS_DENIED when the key's mode refuses the rights asked for.
  static long Open(RegRoot root, std::string_view path, uint32_t access, RegKey& key);
  // Opens or creates the key and the keys above it; created (when given) tells which happened.
  static long Create(RegRoot root, std::string_view path, uint32_t access, RegKey& key, bool* created = nullptr);
  // The same for a sub-key of this key.
  long OpenSubKey(std::string_view path, uint32_t access, RegKey& key) const;
  long CreateSubKey(std::string_view path, uint32_t access, RegKey& key, bool* created = nullptr) const;

  bool IsOpen() const { return open_; }
  void Close() { *this = RegKey(); }
  RegRoot Root() const { return root_; }
  const std::string& Path() const { return path_; }  // as spelled when the key was made

  // Reads a value the way the system does: with data null only the size is given; a buffer shorter than the
  // value gives ERROR_MORE_DATA and the size needed. type and size may be null.
  long QueryValue(std::string_view name, uint32_t* type, void* data, uint32_t* size) const;
  long GetValue(std::string_view name, RegValue& value) const;
  bool HasValue(std::string_view name) const;
  // At most 4 bytes of the value, whatever its type, into the low bytes of out (the bytes a shorter value does
  // not cover keep their former content); ERROR_MORE_DATA for a longer value.
  long ReadDword(std::string_view name, uint32_t& out) const;
  // The text up to the first NUL of a value of any type, and its type.
  long ReadString(std::string_view name, std::string& out, uint32_t* type = nullptr) const;

  long SetValue(std::string_view name, const RegValue& value) const;
  long WriteDword(std::string_view name, uint32_t value) const;
  long WriteString(std::string_view name, std::string_view text, bool expand = false) const;
  // Sets a value in the service-only part of the key (installers and the service account).
  long SetServiceValue(std::string_view name, const RegValue& value) const;
  // Reads a value from the service-only part alone (ERROR_FILE_NOT_FOUND when only an ordinary value has the
  // name), for secrets that must not come from a place users may write.
  long ReadServiceString(std::string_view name, std::string& out) const;
  // Reads a DWORD from the ordinary part alone (ERROR_FILE_NOT_FOUND when only a service-only value has the
  // name), for settings that the users' programs set and a service-only copy must not shadow.
  long ReadOrdinaryDword(std::string_view name, uint32_t& out) const;
  long DeleteValue(std::string_view name) const;

  // Value and sub-key names in stored order, as spelled; ERROR_NO_MORE_ITEMS past the last.
  long EnumValue(uint32_t index, std::string& name, RegValue* value = nullptr) const;
  long EnumKey(uint32_t index, std::string& name) const;
  long CountChildren(uint32_t* subKeys, uint32_t* values) const;
  // Sets the mode of the key's folder and file (of its service-only part when asked): who may write it.
  long SetMode(uint32_t mode, bool servicePart = false) const;
  // Deletes a sub-key that has no sub-keys of its own (ERROR_ACCESS_DENIED otherwise), or a whole tree.
  long DeleteSubKey(std::string_view path) const;
  long DeleteTree(std::string_view path) const;

 private:
  bool open_ = false;
  RegRoot root_ = RegRoot::LocalMachine;
  std::string path_;
  uint32_t access_ = 0;
};

}  // namespace platform
