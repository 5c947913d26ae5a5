/*
 * Scans the caller's list and returns a pointer into it, so that vector must outlive the result
 * unchanged.
 */
#include "lss/src/zvsip/AdapterChoice.h"

namespace zvsip {

bool IsConnected(const platform::NetworkAdapter& adapter) {
  return adapter.up && adapter.running && !adapter.loopback && !adapter.ipv4.empty();
}

const platform::NetworkAdapter* ChooseAdapter(const std::vector<platform::NetworkAdapter>& adapters,
                                              const std::vector<std::string>& preferredMacs) {
  if (preferredMacs.empty()) {
    for (const auto& adapter : adapters) {
      if (IsConnected(adapter)) return &adapter;
    }
    return nullptr;
  }
  // Preferences form the outer loop, so their order decides: given B then A, both connected, B
  // wins wherever it stands in adapters.
  for (const auto& mac : preferredMacs) {
    for (const auto& adapter : adapters) {
      if (IsConnected(adapter) && platform::SameMac(platform::FormatMac(adapter.mac), mac)) return &adapter;
    }
  }
  return nullptr;
}

}  // namespace zvsip
