/*
 * Reads provider settings from the registry and falls back to the caller's default when the key
 * cannot be opened, the query fails or the stored type is wrong; one helper writes a number back.
 * The two shorter readers fix the root to the local machine and forward to the general ones.
 * Failures are reported through TSP_TRACE, which takes the trace state's lock, so these helpers
 * must not run while that lock is held.
 */
#include "tsp/Source/TspRegistry.h"

#include <cstring>
#include <string>

#include "tsp/Source/TspTrace.h"

using platform::RegKey;

void GetRegistryString(platform::RegRoot root, const char* subKey, const char* name, char* out,
                       const char* defaultText, size_t size) {
  if (!out || size == 0) return;
  // strncpy adds no NUL when the default has size - 1 characters or more, so the last byte is set
  // by hand: with size 4, "abcdef" becomes "abc".
  auto useDefault = [&] {
    std::strncpy(out, defaultText ? defaultText : "", size - 1);
    out[size - 1] = '\0';
  };
  RegKey key;
  if (RegKey::Open(root, subKey, platform::KEY_READ, key) != platform::ERROR_SUCCESS) {
    useDefault();
    TSP_TRACE(TRACE_DEVICE, "Error opening %s\\%s\\", subKey, name);
    return;
  }
  // Zeroed so that a short value stored without its NUL still ends at a zero byte.
  char buffer[512] = {};
  uint32_t type = platform::REG_NONE;
  uint32_t length = static_cast<uint32_t>(size < sizeof buffer ? size : sizeof buffer);
  const long result = key.QueryValue(name, &type, buffer, &length);
  // Only a text is a text: a number read as one would hand its bytes on as characters.
  if (result != platform::ERROR_SUCCESS || (type != platform::REG_SZ && type != platform::REG_EXPAND_SZ)) {
    TSP_TRACE(TRACE_DEVICE, "Error opening %s\\%s\\", subKey, name);
    useDefault();
    return;
  }
  // A value that fills the whole buffer without its NUL loses its last character to the end.
  const size_t room = (size < sizeof buffer ? size : sizeof buffer) - 1;
  // With size 8 the query may fill 8 bytes, but room is 7, so at most 7 are copied and out[7] can
  // take the NUL.
  const size_t n = strnlen(buffer, room);
  std::memcpy(out, buffer, n);
  out[n] = '\0';
}

uint32_t GetRegistryDWORD(platform::RegRoot root, const char* subKey, const char* name, uint32_t defaultValue) {
  RegKey key;
  const long opened = RegKey::Open(root, subKey, platform::KEY_READ, key);
  if (opened != platform::ERROR_SUCCESS) {
    TSP_TRACE(TRACE_DEVICE, "GetRegistryDWORD Error : can not access %s *** ErrorCode=%s", subKey,
              platform::ErrorText(opened).c_str());
    return defaultValue;
  }
  uint32_t value = 0, type = platform::REG_NONE, length = sizeof value;
  // A wrong type or length is turned into an error code below, so that one failure path traces it
  // and returns the default.
  long result = key.QueryValue(name, &type, &value, &length);
  // A number written as text, or any other type, is not a number: the default stands.
  if (result == platform::ERROR_SUCCESS && (type != platform::REG_DWORD || length != sizeof value))
    result = platform::ERROR_INVALID_PARAMETER;
  if (result != platform::ERROR_SUCCESS) {
    TSP_TRACE(TRACE_DEVICE, "GetRegistryDWORD Error : can not access %s\\%s ErrorCode=%s", subKey, name,
              platform::ErrorText(result).c_str());
    return defaultValue;
  }
  return value;
}

void SetRegistryDWORD(platform::RegRoot root, const char* subKey, const char* name, uint32_t value) {
  RegKey key;
  if (RegKey::Open(root, subKey, platform::KEY_READ | platform::KEY_WRITE, key) != platform::ERROR_SUCCESS) {
    TSP_TRACE(TRACE_DEVICE, "Error Opening Registry key:%s\\%s\\", subKey, name);
    return;
  }
  TSP_TRACE(TRACE_DEVICE, "Opened Registry key:%s\\%s\\", subKey, name);
  key.WriteDword(name, value);
}

std::string ReadSettingText(const char* key, const char* name) {
  // GetRegistryString has a 512-byte buffer of its own, so enlarging only this one would not let
  // longer texts through.
  char text[512];
  GetRegistryString(platform::RegRoot::LocalMachine, key, name, text, "", sizeof text);
  return text;
}

uint32_t ReadSetting(const char* key, const char* name, uint32_t defaultValue) {
  return GetRegistryDWORD(platform::RegRoot::LocalMachine, key, name, defaultValue);
}
