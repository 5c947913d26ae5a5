// A private OpenLDAP server for the directory components' tests: back_mdb loaded offline with slapadd from a
// fixture, listening on 127.0.0.1 only (a port found free, tried again when it was taken meanwhile), with or
// without the server-side sort overlay and, on request, an LDAPS listener with a certificate made for it.
// Started with an argument vector and stopped by its pid (or, should the test die first, when it does); its
// output goes to slapd.log in its folder.
//
// The fixture directory (suffix "c=US"):
//   c=US / o=Example,c=US / ou=Sales,o=Example,c=US, with two containers below ou=Sales (ou=East, ou=West) and
//   kPersons inetOrgPersons directly below it: "cn=Person NN" (NN from 01), sn from kSurnames in that order,
//   givenName "GivenNN", telephoneNumber "+1 555 01NN"; Person 01 also has a second telephoneNumber
//   "+1 555 0999" and mail "person01@example.com". ou=East holds one person, "cn=Eastern One" (sn "Eastern").
//   The administrator kAdminDn binds with kAdminPassword; anonymous clients may read everything.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ldap_testing {

constexpr const char* kSuffix = "c=US";
constexpr const char* kAdminDn = "cn=admin,c=US";
constexpr const char* kAdminPassword = "fixture-secret";
constexpr const char* kSalesDn = "ou=Sales,o=Example,c=US";
constexpr int kPersons = 24;
// Unordered on purpose, so that a sorted search shows.
extern const std::vector<std::string> kSurnames;

struct SlapdOptions {
  bool sortOverlay = true;
  bool tls = false;
};

class PrivateSlapd {
 public:
  PrivateSlapd(const std::filesystem::path& folder, SlapdOptions options = {}, int timeoutMs = 10000);
  ~PrivateSlapd();
  PrivateSlapd(const PrivateSlapd&) = delete;
  PrivateSlapd& operator=(const PrivateSlapd&) = delete;

  static bool Installed();
  bool Ready() const { return ready_; }
  int Port() const { return port_; }
  int TlsPort() const { return tlsPort_; }
  pid_t Pid() const { return pid_; }
  // The certificate clients must trust for the LDAPS listener.
  std::filesystem::path CaFile() const { return folder_ / "cert.pem"; }

 private:
  bool Start(int port, int tlsPort, int timeoutMs);
  void Stop();

  std::filesystem::path folder_;
  SlapdOptions options_;
  pid_t pid_ = -1;
  int port_ = 0;
  int tlsPort_ = 0;
  bool ready_ = false;
};

// A loopback TCP port bound but not listening while it lives: connecting to it is refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace ldap_testing
