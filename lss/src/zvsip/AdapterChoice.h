// Which network adapter the SIP library uses: the first preferred one that is connected, or without
// preferences the first connected adapter. Connected means up, with a carrier and an IPv4 address.
#pragma once

#include <string>
#include <vector>

#include "platform/net/net.h"

namespace zvsip {

bool IsConnected(const platform::NetworkAdapter& adapter);
// Null when no adapter qualifies (with preferences: when none of the preferred ones is connected).
const platform::NetworkAdapter* ChooseAdapter(const std::vector<platform::NetworkAdapter>& adapters,
                                              const std::vector<std::string>& preferredMacs);

}  // namespace zvsip
