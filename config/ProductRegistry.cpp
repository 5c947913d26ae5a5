/*
 * Writes single values into the product's machine-wide registry key. Both public functions pass
 * through one template, which checks the names, opens the key and hands it to a lambda for the
 * string or number write. The result of that write goes back to the caller unchanged.
 */
#include "config/ProductRegistry.h"

#include "platform/registry/registry.h"

namespace xku {
namespace {

constexpr char kProductKey[] = "Software\\Kestrin Systems\\Parleon Office";

// Opens an existing key for setting values only; -1 (nothing written) for a missing path or name, or a key
// that cannot be opened.
template <typename Write>
int WriteValue(platform::RegRoot root, const char* path, const char* name, Write write) {
  if (path == nullptr || name == nullptr) return -1;
  platform::RegKey key;
  // Asks only for the right to set values, which is all that the writes need.
  if (platform::RegKey::Open(root, path, platform::KEY_SET_VALUE, key) != platform::ERROR_SUCCESS) return -1;
  return static_cast<int>(write(key));
}

int WriteString(platform::RegRoot root, const char* path, const char* name, const char* text, bool expand) {
  // Checked before the key is opened, so that a null text never reaches the lambda.
  if (text == nullptr) return -1;
  return WriteValue(root, path, name, [&](const platform::RegKey& key) { return key.WriteString(name, text, expand); });
}

int WriteNumber(platform::RegRoot root, const char* path, const char* name, uint32_t value) {
  return WriteValue(root, path, name, [&](const platform::RegKey& key) { return key.WriteDword(name, value); });
}

}  // namespace

int WriteProductString(const char* valueName, const char* text) {
  return WriteString(platform::RegRoot::LocalMachine, kProductKey, valueName, text, false);
}

int WriteProductNumber(const char* valueName, uint32_t value) {
  return WriteNumber(platform::RegRoot::LocalMachine, kProductKey, valueName, value);
}

}  // namespace xku
