/*
 * Answers questions about the host's network through system calls and the resolver's file. The
 * functions share no state and can be called in any order. Failures are not reported apart: an
 * empty list or false stands for them too, so a caller cannot tell a failed query from one that
 * found nothing.
 */
#include "platform/net/net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace platform {

std::vector<NetworkAdapter> ListNetworkAdapters() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::map<std::string, NetworkAdapter> byName;
  for (ifaddrs* item = list; item; item = item->ifa_next) {
    if (!item->ifa_name) continue;
    // getifaddrs gives one entry per interface and address, so an interface with a hardware
    // address and two IPv4 addresses comes up three times. The map by name joins these entries
    // into one adapter.
    NetworkAdapter& adapter = byName[item->ifa_name];
    adapter.name = item->ifa_name;
    adapter.index = static_cast<int>(::if_nametoindex(item->ifa_name));
    adapter.up = (item->ifa_flags & IFF_UP) != 0;
    adapter.running = (item->ifa_flags & IFF_RUNNING) != 0 && adapter.up;
    adapter.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
    // The adapter is in the map by now, so an interface without an address is still listed.
    if (!item->ifa_addr) continue;
    if (item->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
      // all_of is true for an empty range, hence the separate length test below. An address of
      // zeros only counts as none and leaves mac empty.
      bool allZero = std::all_of(link->sll_addr, link->sll_addr + link->sll_halen, [](uint8_t b) { return b == 0; });
      if (link->sll_halen > 0 && !allZero) adapter.mac.assign(link->sll_addr, link->sll_addr + link->sll_halen);
    } else if (item->ifa_addr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
      if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
      adapter.ipv4.emplace_back(text);
      // Stands in when there is no IPv4 netmask, so that ipv4Masks keeps one entry for each in
      // ipv4.
      char mask[INET_ADDRSTRLEN] = "0.0.0.0";
      if (item->ifa_netmask && item->ifa_netmask->sa_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr, mask, sizeof mask);
      }
      adapter.ipv4Masks.emplace_back(mask);
    }
  }
  ::freeifaddrs(list);
  std::vector<NetworkAdapter> adapters;
  for (auto& [name, adapter] : byName) {
    if (!adapter.loopback) adapters.push_back(std::move(adapter));
  }
  // The map is ordered by name; callers are promised index order.
  std::sort(adapters.begin(), adapters.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return adapters;
}

// High half of the byte first: 0x1A gives "1" and "A". The separator goes before every byte but
// the first.
std::string FormatMac(const std::vector<uint8_t>& mac) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < mac.size(); ++i) {
    if (i) text += '-';
    text += kDigits[mac[i] >> 4];
    text += kDigits[mac[i] & 0xF];
  }
  return text;
}

// Two empty texts do not match, so adapters without a hardware address are never taken for the
// same one.
bool SameMac(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(a[i])));
    char y = b[i] == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(b[i])));
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> ResolverNameServers(const std::string& path) {
  std::vector<std::string> servers;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    // A line needs two words to count: a lone "nameserver" fails the second read. Words after the
    // address are ignored, and an unreadable file gives an empty list.
    if (words >> keyword >> address && keyword == "nameserver") servers.push_back(address);
  }
  return servers;
}

bool IsUdpPortFree(int port) {
  // Port 0 must be refused here, since bind would take it as a request for any free port and
  // succeed.
  if (port <= 0 || port > 65535) return false;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  // The answer holds only for this moment: the socket is closed again, and another program may
  // take the port before the caller does.
  bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

}  // namespace platform
