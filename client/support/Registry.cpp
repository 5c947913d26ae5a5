/*
 * Reads and writes registry values through RegKey in several styles. CRegistry opens the key anew
 * for each call, and CRegistryHelper binds a root and subkey to those calls. The SetReg functions
 * write under one fixed key, while CRegistryKey keeps a key open between calls. CRegistry refuses
 * null names, whereas SetReg and CRegistryKey take them as the empty name.
 */
#include "client/support/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace platform;

namespace {
constexpr const char* kLssKey = "Software\\Kestrin Systems\\zvLocalSipServer";
// Stands for null arguments as well as a failed open, so the system's own open status is not
// passed on by the functions that return it.
constexpr long kOpenFailed = -1;
}  // namespace

long CRegistry::ReadString(HKEY root, const char* subKey, const char* name, char* buffer, unsigned long* size) {
  RegKey key;
  long rc = RegKey::Open(root, subKey, KEY_QUERY_VALUE, key);
  if (rc != ERROR_SUCCESS) return rc;
  uint32_t type = REG_NONE;
  uint32_t bytes = static_cast<uint32_t>(*size);
  rc = key.QueryValue(name, &type, buffer, &bytes);
  *size = bytes;
  if (rc != ERROR_SUCCESS) return rc;
  // The type is checked after the read, so the buffer may hold data even when this reports a
  // failure. REG_EXPAND_SZ is refused too.
  return type == REG_SZ ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

bool CRegistry::GetValue(HKEY root, const char* subKey, const char* name, std::string& out) {
  out.clear();
  if (!subKey || !name) return false;
  std::vector<char> buffer(kTextBufferSize, '\0');
  unsigned long size = kTextBufferSize;
  if (ReadString(root, subKey, name, buffer.data(), &size) != ERROR_SUCCESS) return false;
  // Stored text need not end in a NUL, so the search for one is bounded by both the bytes read and
  // the buffer.
  out.assign(buffer.data(), strnlen(buffer.data(), std::min<unsigned long>(size, kTextBufferSize)));
  return true;
}

long CRegistry::GetValue(HKEY root, const char* subKey, const char* name, unsigned long* out) {
  if (!out) return kOpenFailed;
  *out = 0;
  if (!subKey || !name) return kOpenFailed;
  RegKey key;
  // The output is already 0 at this point, so each failure from here on leaves the caller with 0.
  if (RegKey::Open(root, subKey, KEY_QUERY_VALUE, key) != ERROR_SUCCESS) return kOpenFailed;
  uint32_t value = 0;
  long rc = key.ReadDword(name, value);
  if (rc != ERROR_SUCCESS) return rc;
  *out = value;
  return ERROR_SUCCESS;
}

long CRegistry::SetValue(HKEY root, const char* subKey, const char* name, const char* text, int expandable) {
  if (!subKey || !name || !text) return kOpenFailed;
  RegKey key;
  // Open rather than Create: a missing key is reported as a failure and does not come into being.
  if (RegKey::Open(root, subKey, KEY_SET_VALUE, key) != ERROR_SUCCESS) return kOpenFailed;
  return key.WriteString(name, text, expandable != 0);
}

long CRegistry::SetValue(HKEY root, const char* subKey, const char* name, unsigned long value) {
  if (!subKey || !name) return kOpenFailed;
  RegKey key;
  if (RegKey::Open(root, subKey, KEY_SET_VALUE, key) != ERROR_SUCCESS) return kOpenFailed;
  return key.WriteDword(name, static_cast<uint32_t>(value));
}

unsigned long CRegistryHelper::GetValue(const char* name, unsigned long defaultValue) {
  unsigned long value = defaultValue;
  CRegistry::GetValue(root_, subKey_.c_str(), name, &value);
  return value;
}

std::string CRegistryHelper::GetStringValue(const char* name, const char* defaultValue) {
  std::string value = defaultValue ? defaultValue : "";
  CRegistry::GetValue(root_, subKey_.c_str(), name, value);
  return value;
}

long CRegistryHelper::SetStringValue(const char* name, const char* text, int expandable) {
  return CRegistry::SetValue(root_, subKey_.c_str(), name, text, expandable);
}

long SetReg(const char* name, unsigned long value) {
  RegKey key;
  long rc = RegKey::Open(HKEY_LOCAL_MACHINE, kLssKey, KEY_READ | KEY_WRITE, key);
  // Unlike CRegistry::SetValue, this passes on the system's own status when the key cannot be
  // opened.
  if (rc != ERROR_SUCCESS) return rc;
  return key.WriteDword(name ? name : "", static_cast<uint32_t>(value));
}

long SetReg(const char* name, const char* text) {
  RegKey key;
  long rc = RegKey::Open(HKEY_LOCAL_MACHINE, kLssKey, KEY_READ | KEY_WRITE, key);
  if (rc != ERROR_SUCCESS) return rc;
  return key.WriteString(name ? name : "", text ? text : "");
}

std::string __intToStr(long value) { return std::to_string(static_cast<int>(value)); }

// ---- CRegistryKey -----------------------------------------------------------------------------------------

long CRegistryKey::Open(HKEY parent, const char* subKey, uint32_t access) {
  RegKey opened;
  long rc = RegKey::Open(parent, subKey ? subKey : "", access, opened);
  // The new key is opened in a local first, so a failed open leaves the key held so far in place.
  // Create works the same way.
  if (rc == ERROR_SUCCESS) key_ = opened;
  return rc;
}

long CRegistryKey::Create(HKEY parent, const char* subKey, uint32_t access, bool* created) {
  RegKey opened;
  long rc = RegKey::Create(parent, subKey ? subKey : "", access, opened, created);
  if (rc == ERROR_SUCCESS) key_ = opened;
  return rc;
}

long CRegistryKey::Close() {
  key_.Close();
  return ERROR_SUCCESS;
}

long CRegistryKey::QueryValue(unsigned long& out, const char* name) const {
  uint32_t value = 0;
  long rc = key_.ReadDword(name ? name : "", value);
  // The caller's variable is written only on success, so a default put there beforehand survives a
  // missing value.
  if (rc == ERROR_SUCCESS) out = value;
  return rc;
}

// Reads a text and, if asked, expands it, but only when the stored type is REG_EXPAND_SZ. The
// output is untouched when the read fails.
long CRegistryKey::QueryValue(std::string& out, const char* name, bool expand) const {
  uint32_t type = REG_NONE;
  std::string text;
  long rc = key_.ReadString(name ? name : "", text, &type);
  if (rc != ERROR_SUCCESS) return rc;
  if (expand && type == REG_EXPAND_SZ) {
    // %NAME% is replaced by the environment's value; an unknown name stays as written.
    std::string expanded;
    for (size_t i = 0; i < text.size();) {
      // Looks for the closing percent sign. With TEMP set to "/tmp", "%TEMP%/a" becomes "/tmp/a";
      // in "50%" there is no closing sign, so the characters are copied singly.
      size_t end = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
      if (end == std::string::npos) {
        expanded += text[i++];
        continue;
      }
      std::string var = text.substr(i + 1, end - i - 1);
      // An empty name, as in "%%", is not looked up, so both signs stay in the text.
      const char* value = var.empty() ? nullptr : std::getenv(var.c_str());
      expanded += value ? std::string(value) : text.substr(i, end - i + 1);
      // Continues behind the closing sign, so percent signs inside an inserted value are not
      // expanded again.
      i = end + 1;
    }
    text = expanded;
  }
  out = text;
  return ERROR_SUCCESS;
}

// The size is the buffer's capacity on entry and is updated from the query even when that fails.
// The value's type is not reported.
long CRegistryKey::QueryValue(void* data, const char* name, unsigned long* size) const {
  if (!size) return ERROR_INVALID_PARAMETER;
  uint32_t bytes = static_cast<uint32_t>(*size);
  long rc = key_.QueryValue(name ? name : "", nullptr, data, &bytes);
  *size = bytes;
  return rc;
}

long CRegistryKey::SetValue(const char* text, const char* name, bool expandable) const {
  return key_.WriteString(name ? name : "", text ? text : "", expandable);
}

long CRegistryKey::SetValue(HKEY parent, const char* subKey, const char* text, const char* name) {
  RegKey key;
  // This static form creates the key if it is missing, unlike the CRegistry writers.
  long rc = RegKey::Create(parent, subKey ? subKey : "", KEY_ALL_ACCESS, key);
  if (rc != ERROR_SUCCESS) return rc;
  return key.WriteString(name ? name : "", text ? text : "");
}

// Writes into a subkey of the key held here, creating the subkey when needed; the held key stays
// the same.
long CRegistryKey::SetKeyValue(const char* subKey, const char* text, const char* name) const {
  RegKey key;
  long rc = key_.CreateSubKey(subKey ? subKey : "", KEY_ALL_ACCESS, key);
  if (rc != ERROR_SUCCESS) return rc;
  return key.WriteString(name ? name : "", text ? text : "");
}

// Deletes from the deepest level upwards, emptying each key before it is removed itself. An error
// stops the walk at once, and whatever was deleted by then stays deleted.
long CRegistryKey::RecurseDeleteKey(const char* subKey) const {
  RegKey child;
  long rc = key_.OpenSubKey(subKey ? subKey : "", KEY_ALL_ACCESS, child);
  if (rc != ERROR_SUCCESS) return rc;
  std::string name;
  // The index stays 0 because each pass removes the first child and the next one moves up. This is
  // also why a failed deletion must return: the same child would come up again without end.
  while (child.EnumKey(0, name) == ERROR_SUCCESS) {
    CRegistryKey inner;
    inner.key_ = child;
    rc = inner.RecurseDeleteKey(name.substr(0, 256).c_str());
    if (rc != ERROR_SUCCESS) return rc;
  }
  return key_.DeleteSubKey(subKey ? subKey : "");
}

long CRegistryKey::DeleteSubKey(const char* subKey) const { return key_.DeleteSubKey(subKey ? subKey : ""); }

// Appends to the caller's vectors without clearing them, and names and data stay in step. Values
// of other types and the unnamed default value are skipped; after an error the entries found so
// far remain.
long CRegistryKey::RegEnumStringValues(std::vector<std::string>& names, std::vector<std::string>* data) const {
  std::string name;
  RegValue value;
  for (uint32_t i = 0;; ++i) {
    long rc = key_.EnumValue(i, name, &value);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    if (value.type != REG_SZ || name.empty()) continue;
    names.push_back(name);
    if (data) data->push_back(RegValueText(value));
  }
}

long CRegistryKey::GetCountChildren(unsigned long& subKeys, unsigned long& values) const {
  uint32_t keys = 0, count = 0;
  long rc = key_.CountChildren(&keys, &count);
  // Both counts are set together or, on failure, not at all.
  if (rc == ERROR_SUCCESS) {
    subKeys = keys;
    values = count;
  }
  return rc;
}

void getForeGroundWindow(platform::ui::ForeignWindow& window) { window = platform::ui::ForegroundWindow(); }
