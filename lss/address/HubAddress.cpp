/*
 * Reads the hub's listening port from its machine-wide registry key, giving kDefaultPort when the
 * read fails or the number is outside 1 to 65535.
 */
#include "lss/address/HubAddress.h"

#include <cstdint>

#include "platform/registry/registry.h"

namespace hub_address {

namespace {
constexpr const char* kHubKey = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";
constexpr const char* kPortValue = "LSS Listening TCP Port";
constexpr uint32_t kHighestPort = 65535;
}  // namespace

int ListeningPort() {
  platform::RegKey key;
  uint32_t port = 0;
  // The tests run left to right, so the value is read only from a key that opened.
  if (platform::RegKey::Open(platform::RegRoot::LocalMachine, kHubKey, platform::KEY_READ, key) !=
          platform::ERROR_SUCCESS ||
      key.ReadDword(kPortValue, port) != platform::ERROR_SUCCESS || port == 0 || port > kHighestPort) {
    return kDefaultPort;
  }
  return static_cast<int>(port);
}

}  // namespace hub_address
