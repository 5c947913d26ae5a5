/*
 * Reads and writes single registry values by path and name. The free functions share one pattern:
 * refuse null arguments, open the key through OpenKey with only the access needed, then do one
 * typed operation on a local RegKey. RegReadStringToBuffer builds on RegReadString, and
 * RegistryKey forwards to the DWORD functions, keeping a root and path but no open key between
 * calls.
 */
#include "lss/src/RegistryAccess.h"

#include <cstring>

using platform::RegKey;

namespace {

// The platform's error code is dropped here, so callers cannot tell a missing key from a refused
// one.
bool OpenKey(platform::RegRoot root, const char* path, uint32_t access, RegKey& key) {
  return path && RegKey::Open(root, path, access, key) == platform::ERROR_SUCCESS;
}

}  // namespace

long RegWriteDword(platform::RegRoot root, const char* path, const char* name, uint32_t value) {
  RegKey key;
  if (!name || !OpenKey(root, path, platform::KEY_SET_VALUE, key)) return -1;
  return key.WriteDword(name, value);
}

long RegWriteString(platform::RegRoot root, const char* path, const char* name, const char* text, bool expand) {
  RegKey key;
  if (!name || !text || !OpenKey(root, path, platform::KEY_SET_VALUE, key)) return -1;
  return key.WriteString(name, text, expand);
}

long RegReadDword(platform::RegRoot root, const char* path, const char* name, uint32_t& out) {
  RegKey key;
  if (!name || !OpenKey(root, path, platform::KEY_READ, key)) return -1;
  return key.ReadDword(name, out);
}

long RegReadOrdinaryDword(platform::RegRoot root, const char* path, const char* name, uint32_t& out) {
  RegKey key;
  if (!name || !OpenKey(root, path, platform::KEY_READ, key)) return -1;
  return key.ReadOrdinaryDword(name, out);
}

bool RegReadString(platform::RegRoot root, const char* path, const char* name, std::string& out) {
  RegKey key;
  if (!name || !OpenKey(root, path, platform::KEY_READ, key)) return false;
  uint32_t type = platform::REG_NONE;
  if (key.ReadString(name, out, &type) != platform::ERROR_SUCCESS) return false;
  // A REG_EXPAND_SZ value gives false here although the read itself succeeded.
  return type == platform::REG_SZ;
}

long RegReadStringToBuffer(platform::RegRoot root, const char* path, const char* name, char* buffer, int size) {
  std::string text;
  if (!RegReadString(root, path, name, text)) return -1;
  if (!buffer) return 0;
  // The sign is checked before the cast, which would turn a negative size into a huge one. A
  // buffer of 8 takes 7 characters; 8 characters fail and leave it untouched.
  if (size <= 0 || text.size() >= static_cast<size_t>(size)) return -1;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

uint32_t RegistryKey::ReadDword(const char* name, uint32_t defaultValue) const {
  uint32_t value = 0;
  // Every failure ends in the default, so a caller cannot tell a missing value from a stored one
  // equal to it.
  return RegReadDword(root_, path_.c_str(), name, value) == platform::ERROR_SUCCESS ? value : defaultValue;
}

long RegistryKey::WriteDword(const char* name, uint32_t value) const {
  return RegWriteDword(root_, path_.c_str(), name, value);
}
