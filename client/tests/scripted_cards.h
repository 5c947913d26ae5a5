// Network adapters of a test's own making, in place of the machine's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/shell/NetworkAdapters.h"

class ScriptedCards : public AdapterSource {
 public:
  uint32_t List(std::vector<platform::NetworkAdapter>& adapters) override {
    adapters = cards;
    return 0;
  }
  StringArray NameServers() override { return {}; }
  std::vector<platform::NetworkAdapter> cards;
};

// An adapter up and running with the MAC 00-1A-2B-3C-4D-<last> and the address 10.0.0.<last>.
inline platform::NetworkAdapter Card(uint8_t last) {
  platform::NetworkAdapter card;
  card.name = "eth" + std::to_string(last);
  card.index = last;
  card.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, last};
  card.ipv4 = {"10.0.0." + std::to_string(last)};
  card.ipv4Masks = {"255.255.255.0"};
  card.up = card.running = true;
  return card;
}
