/*
 * Builds a throwaway slapd for a test and takes it down again. The constructor writes the
 * configuration and the fixture, loads the fixture with slapadd before a server has the database
 * open, then calls Start with fresh ports until an attempt succeeds. When a tool fails or no
 * attempt succeeds, ready_ stays false, so a test must ask Ready before it uses the ports. Start
 * forks the server and polls it; Stop, shared by the timeout path and the destructor, ends the
 * process and reaps it.
 */
#include "testing/ldap/PrivateSlapd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "testing/fixtures.h"

namespace ldap_testing {

// Ldif reads this list at i - 1 for i up to kPersons, so it must hold at least that many names.
const std::vector<std::string> kSurnames = {"Moreau", "Adams", "Quinn",  "Baker", "Zeller", "Carter",
                                            "Nolan",  "Evans", "Yates",  "Dunn",  "Foster", "Ortiz",
                                            "Grant",  "Xu",    "Hughes", "Price", "Irwin",  "Walsh",
                                            "Jensen", "Reed",  "Kelly",  "Vance", "Lopez",  "Stone"};

namespace {

constexpr const char* kSlapd = "/usr/sbin/slapd";
constexpr const char* kSlapadd = "/usr/sbin/slapadd";
constexpr const char* kOpenssl = "/usr/bin/openssl";

using testing_support::BoundPort;
sockaddr_in Loopback(int port) { return testing_support::LoopbackAddress(port); }

// Binding to port 0 lets the kernel choose, and closing gives the port back. Another process can
// take it before slapd binds it; the constructor's retries cover that. 0 means the bind failed.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  int port = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? BoundPort(fd) : 0;
  close(fd);
  return port;
}

bool Answers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Parents stand before their children, as slapadd adds entries in the order given. For i = 1 the
// loop writes cn "Person 01", sn "Moreau" and telephoneNumber "+1 555 0101".
std::string Ldif() {
  std::string ldif =
      "dn: c=US\nobjectClass: country\nc: US\n\n"
      "dn: cn=admin,c=US\nobjectClass: organizationalRole\ncn: admin\n\n"
      "dn: o=Example,c=US\nobjectClass: organization\no: Example\n\n"
      "dn: ou=Sales,o=Example,c=US\nobjectClass: organizationalUnit\nou: Sales\n\n"
      "dn: ou=East,ou=Sales,o=Example,c=US\nobjectClass: organizationalUnit\nou: East\n\n"
      "dn: ou=West,ou=Sales,o=Example,c=US\nobjectClass: organizationalUnit\nou: West\n\n";
  for (int i = 1; i <= kPersons; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", i);
    ldif += "dn: cn=Person " + std::string(number) + ",ou=Sales,o=Example,c=US\nobjectClass: inetOrgPerson\n";
    ldif += "cn: Person " + std::string(number) + "\nsn: " + kSurnames[i - 1] + "\ngivenName: Given" + number +
            "\ntelephoneNumber: +1 555 01" + number + "\n";
    if (i == 1) ldif += "telephoneNumber: +1 555 0999\nmail: person01@example.com\n";
    ldif += "\n";
  }
  ldif += "dn: cn=Eastern One,ou=East,ou=Sales,o=Example,c=US\nobjectClass: inetOrgPerson\ncn: Eastern One\n"
          "sn: Eastern\n\n";
  return ldif;
}

bool Run(const std::string& program, const std::vector<std::string>& args) {
  testing_support::Child child(program, args);
  return child.Wait(30000) == 0;
}

}  // namespace

bool PrivateSlapd::Installed() { return access(kSlapd, X_OK) == 0 && access(kSlapadd, X_OK) == 0; }

PrivateSlapd::PrivateSlapd(const std::filesystem::path& folder, SlapdOptions options, int timeoutMs)
    : folder_(folder), options_(options) {
  if (!Installed()) return;
  std::filesystem::create_directories(folder_ / "db");
  std::string config =
      "include /etc/ldap/schema/core.schema\n"
      "include /etc/ldap/schema/cosine.schema\n"
      "include /etc/ldap/schema/inetorgperson.schema\n"
      "modulepath /usr/lib/ldap\n"
      "moduleload back_mdb\n";
  if (options_.sortOverlay) config += "moduleload sssvlv\n";
  config += "pidfile " + (folder_ / "slapd.pid").string() + "\nargsfile " + (folder_ / "slapd.args").string() + "\n";
  if (options_.tls) {
    // The certificate is self-signed, so the same file serves as the server's certificate and as
    // the CA clients trust. Clients connect by address, hence the IP entry in subjectAltName.
    if (!Run(kOpenssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", (folder_ / "key.pem").string(),
                        "-out", CaFile().string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"})) {
      return;
    }
    config += "TLSCertificateFile " + CaFile().string() + "\nTLSCertificateKeyFile " +
              (folder_ / "key.pem").string() + "\n";
  }
  config += "database mdb\nmaxsize 10485760\nsuffix \"c=US\"\nrootdn \"" + std::string(kAdminDn) + "\"\nrootpw " +
            kAdminPassword + "\ndirectory " + (folder_ / "db").string() + "\ndbnosync\n";
  // An overlay line applies to the database declared above it, so it must stay after "database
  // mdb"; the module itself is loaded earlier.
  if (options_.sortOverlay) config += "overlay sssvlv\n";
  testing_support::WriteFile(folder_ / "slapd.conf", config);
  testing_support::WriteFile(folder_ / "fixture.ldif", Ldif());
  if (!Run(kSlapadd, {"-q", "-f", (folder_ / "slapd.conf").string(), "-l", (folder_ / "fixture.ldif").string()})) {
    return;
  }
  // Each try takes new ports and has the full timeoutMs, so the constructor can block for up to
  // eight timeouts.
  for (int tries = 0; tries < 8 && !ready_; ++tries) {
    ready_ = Start(FreePort(), options_.tls ? FreePort() : 0, timeoutMs);
  }
}

bool PrivateSlapd::Start(int port, int tlsPort, int timeoutMs) {
  std::string urls = "ldap://127.0.0.1:" + std::to_string(port) + "/";
  if (tlsPort) urls += " ldaps://127.0.0.1:" + std::to_string(tlsPort) + "/";
  std::string config = (folder_ / "slapd.conf").string();
  std::string log = (folder_ / "slapd.log").string();
  // "-d" keeps slapd in the foreground even at level 0. Without it the server would detach, and
  // pid_ would name a process that has already ended.
  std::vector<std::string> args{kSlapd, "-d", "0", "-f", config, "-h", urls};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Forked rather than spawned: the server ends with the test even when the test is killed or crashes.
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Linux sends this signal when the thread that forked ends, so the object must be made on a
    // thread that outlives its use.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would ever come; the changed parent
    // pid shows that case.
    if (getppid() != parent) _exit(127);
    // The descriptor itself closes at exec, but the copies dup2 makes stay open. If the log can't
    // be opened, the server keeps the inherited outputs.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    execv(kSlapd, argv.data());
    // _exit skips the exit handlers and static destructors inherited from the test program, which
    // must run in the parent alone.
    _exit(127);
  }
  if (pid_ < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    // With TLS both listeners must accept a connection before the ports are published.
    if (Answers(port) && (!tlsPort || Answers(tlsPort))) {
      port_ = port;
      tlsPort_ = tlsPort;
      return true;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {  // it ended: most likely the port was taken meanwhile
      // waitpid has reaped the process, so its pid may be reused; clearing it keeps Stop from
      // signalling a stranger.
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop();
  return false;
}

PrivateSlapd::~PrivateSlapd() { Stop(); }

void PrivateSlapd::Stop() {
  // This guard matters beyond tidiness: kill with -1 would signal every process the user may
  // signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() >= deadline) {
      // After five seconds SIGKILL ends the server, and the blocking waitpid then reaps it.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
}


// Without a listen call the kernel refuses connections, while the binding keeps other programs off
// the port. port_ stays 0 if the bind fails.
RefusingPort::RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address = Loopback(0);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) port_ = BoundPort(fd_);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace ldap_testing
