/*
 * Looks a reserved user's password up in the registry on each call, caching nothing; a failed open
 * and a failed read both come back empty.
 */
#include "ipc/src/SIPoraSettings.h"

#include "platform/registry/registry.h"

std::string ProvisionedPassword(const char* valueName) {
  platform::RegKey key;
  std::string password;
  if (platform::RegKey::Open(platform::RegRoot::LocalMachine, kSIPoraSettingsKey, platform::KEY_QUERY_VALUE, key) !=
          platform::ERROR_SUCCESS ||
      key.ReadServiceString(valueName, password) != platform::ERROR_SUCCESS) {
    return {};
  }
  return password;
}
