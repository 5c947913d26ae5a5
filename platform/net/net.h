// Network adapters of the host (hardware address, IPv4 addresses, up and running state) and a test whether a
// UDP port can be bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct NetworkAdapter {
  std::string name;
  int index = 0;
  std::vector<uint8_t> mac;        // empty when the interface has no hardware address
  std::vector<std::string> ipv4;   // dotted addresses, in the order the system lists them
  std::vector<std::string> ipv4Masks;  // the mask of each address, at the same place
  bool up = false;                 // administratively up
  bool running = false;            // up with a carrier
  bool loopback = false;
};

// Every interface but loopback ones, in index order. Empty when the system cannot be asked.
std::vector<NetworkAdapter> ListNetworkAdapters();

// Two upper-case hex digits per byte joined by "-" ("00-1A-2B-3C-4D-5E"); empty for no bytes.
std::string FormatMac(const std::vector<uint8_t>& mac);
// The same text compared without case and with ":" taken as "-".
bool SameMac(const std::string& a, const std::string& b);

// The name servers of the resolver configuration (its "nameserver" lines), in their order.
std::vector<std::string> ResolverNameServers(const std::string& path = "/etc/resolv.conf");

// True when a UDP socket can be bound to the port on every local address right now.
bool IsUdpPortFree(int port);

}  // namespace platform
