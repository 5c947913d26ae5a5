// Where the suite's programs find the local hub: "localhost" (IPv4 loopback) on the port of the hub's own
// setting, so that a program and the hub never disagree and a hub may run on another port.
#pragma once

namespace hub_address {

constexpr const char* kHost = "localhost";
constexpr int kDefaultPort = 5067;

// HKLM "SOFTWARE\Kestrin Systems\zvLocalSipServer" "LSS Listening TCP Port"; kDefaultPort when the value is
// absent or no port number.
int ListeningPort();

}  // namespace hub_address
