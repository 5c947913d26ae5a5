/*
 * Provides the peers the SIP tests talk to: the library's own agents with a record of their
 * callbacks, a kamailio registrar, and sipp running a scenario. Callbacks add lines to a Recorder
 * from the library's threads, and the test thread waits for those lines or counts them. A peer
 * gets a port that was free a moment ago and is tried again on another if it could not bind; for
 * the external programs, /proc tells whether they hold the port. The Sipp* functions return pieces
 * of scenario text, and SippHold works together with Sipp::GoOn through a file in the scenario's
 * folder.
 */
#include "lss/src/zvsip/tests/SipPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "lss/src/zvsip/ZvSip.h"

namespace zvsip_test {

using testing_support::Child;
using testing_support::WaitUntil;
using testing_support::WriteFile;

// Binds to port 0 so that the kernel picks a port, then asks which one it was. Returns 0 when that
// fails. The port is released again before the return, so it is only likely, not certain, to be
// free when the peer binds it.
int FreeUdpPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// A port picked while free may be taken by another test before the peer binds it: a peer that could not bind
// is started again on another port, this many times at most.
constexpr int kBindTries = 8;

// Tells whether this very process has a UDP socket on the port, not merely whether somebody has.
// It collects the inodes of the sockets bound to the port and looks for one of them among the
// process's open descriptors.
bool HoldsUdpPort(pid_t pid, int port) {
  std::set<std::string> sockets;
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      size_t colon = local.rfind(':');
      // The port follows the last colon in hexadecimal: "0100007F:13C4" is port 5060. An inode of
      // 48213 is stored as "socket:[48213]", which is how the descriptor links under /proc spell
      // it.
      if (colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
        sockets.insert("socket:[" + inode + "]");
      }
    }
  }
  if (sockets.empty()) return false;
  std::error_code ec;
  // Until it has replaced itself with its program, a child started by this process still holds this process's
  // descriptors, those closed on exec among them (a port the test holds itself): such a child holds nothing yet.
  const std::string proc = "/proc/" + std::to_string(pid);
  if (std::filesystem::read_symlink(proc + "/exe", ec) == std::filesystem::read_symlink("/proc/self/exe", ec)) {
    return false;
  }
  // For a process that has already gone, the error code leaves the listing empty and the result is
  // false.
  for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
    std::error_code linkError;
    // A descriptor closed since the listing yields an empty path, which matches no stored socket.
    if (sockets.count(std::filesystem::read_symlink(fd.path(), linkError).string())) return true;
  }
  return false;
}

// Waits up to ten seconds and stops early when the child ends. False therefore means either that
// it ended without the port or that time ran out; callers that care ask the child for its status.
bool WaitForBind(Child& child, int port) {
  bool held = false;
  WaitUntil([&] { return (held = HoldsUdpPort(child.pid(), port)) || child.Wait(0) >= 0; }, 10000);
  return held;
}

// While no preferred adapters are set, this is the choice BindAddress makes when an agent starts,
// so a Party's URI names the address its socket is bound to.
std::string AgentAddress() {
  char buffer[64];
  return ZvSipGetHostIp(buffer, sizeof buffer) == 0 ? buffer : "127.0.0.1";
}

void Recorder::Add(const std::string& line) {
  std::lock_guard<std::mutex> guard(lock_);
  lines_.push_back(line);
  changed_.notify_all();
}

// Earlier lines count too, so the wait returns at once if the line is already there. To wait for a
// repetition, ask for the total: 2 for the second "sent", not 1 again.
bool Recorder::WaitFor(const std::string& line, int count, int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return CountLocked(line) >= count; });
}

int Recorder::Count(const std::string& line) {
  std::lock_guard<std::mutex> guard(lock_);
  return CountLocked(line);
}

// The caller must hold lock_, which is not recursive; that is why WaitFor's condition uses this
// and not Count. Whole lines are compared, so "sent error 2" does not count as "sent".
int Recorder::CountLocked(const std::string& line) {
  int count = 0;
  for (const auto& each : lines_) count += each == line;
  return count;
}

std::string Recorder::All() {
  std::lock_guard<std::mutex> guard(lock_);
  std::string all;
  for (const auto& line : lines_) all += line + "\n";
  return all;
}

// Adds a reference, which the destructor gives back, so the dialog can be used after the callback
// that delivered it.
void Recorder::Keep(IZvSipDialog* dialog) {
  std::lock_guard<std::mutex> guard(lock_);
  kept_.push_back(dialog->AddRef());
}

// Returns the dialog kept last, or null when there is none. No reference is added: the pointer is
// good only as long as the recorder lives.
IZvSipDialog* Recorder::Dialog() {
  std::lock_guard<std::mutex> guard(lock_);
  return kept_.empty() ? nullptr : kept_.back();
}

// Takes no lock, so no callback may still be using the recorder at this point.
Recorder::~Recorder() {
  for (IZvSipDialog* dialog : kept_) dialog->Release();
}

// Each round needs a new port, and with it a new URI and agent. The agent of a failed round is
// released at the start of the next one, so after the last failure one is still there for the
// destructor. Failure shows only in ok, which tests have to check.
Party::Party(const std::string& user, const std::string& password, const std::string& realm) : agent(nullptr) {
  for (int i = 0; i < kBindTries && !ok; ++i) {
    if (agent) agent->Release();
    port = FreeUdpPort();
    agent = ZvSipCreateSipUserAgent();
    uri = "sip:" + user + "@" + AgentAddress() + ":" + std::to_string(port);
    agent->SetUserAgentString("zvsip-test");
    ok = agent->SetIdentity(uri.c_str(), password.c_str(), realm.c_str(), 0, port, 1, 0, realm.c_str(), port, 0) ==
             0 &&
         agent->Start() == 0;
  }
}

Party::~Party() { agent->Release(); }

// Never throws for a missing or unstartable kamailio itself but leaves the reason in failure_.
// With port 0 it tries up to eight ports, otherwise just the given one.
Registrar::Registrar(const std::filesystem::path& folder, const std::string& password, int maxExpires, int port) {
  const std::filesystem::path binary = "/usr/sbin/kamailio";
  if (!std::filesystem::exists(binary)) {
    failure_ = "kamailio is not installed";
    return;
  }
  // A port the test asked for is its to keep; a picked one may be taken meanwhile and is then picked anew.
  for (int i = 0; i < (port ? 1 : kBindTries) && !started_; ++i) {
    port_ = port ? port : FreeUdpPort();
    Start(binary, folder, password, maxExpires);
  }
}

// Writes the configuration anew for each try, since the port is part of it. The server challenges
// a REGISTER without valid credentials for the realm "zvtest", shortens bindings to maxExpires
// seconds at most, and answers other methods with 404.
void Registrar::Start(const std::filesystem::path& binary, const std::filesystem::path& folder,
                      const std::string& password, int maxExpires) {
  std::string listen = "127.0.0.1:" + std::to_string(port_);
  WriteFile(folder / "kamailio.cfg",
            "#!KAMAILIO\n"
            "debug=1\nlog_stderror=yes\nfork=yes\nchildren=1\ndisable_tcp=yes\n"
            "listen=udp:" + listen + "\nalias=\"" + listen + "\"\nauto_aliases=no\n"
            "mpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
            "loadmodule \"kex.so\"\nloadmodule \"corex.so\"\nloadmodule \"tm.so\"\nloadmodule \"sl.so\"\n"
            "loadmodule \"pv.so\"\nloadmodule \"maxfwd.so\"\nloadmodule \"usrloc.so\"\n"
            "loadmodule \"registrar.so\"\nloadmodule \"textops.so\"\nloadmodule \"siputils.so\"\n"
            "loadmodule \"sanity.so\"\nloadmodule \"auth.so\"\n"
            "modparam(\"usrloc\", \"db_mode\", 0)\n"
            "modparam(\"registrar\", \"max_expires\", " + std::to_string(maxExpires) +
            ")\nmodparam(\"registrar\", \"min_expires\", 1)\n"
            "request_route {\n"
            "  if (!mf_process_maxfwd_header(\"10\")) { sl_send_reply(\"483\", \"Too Many Hops\"); exit; }\n"
            "  if (is_method(\"REGISTER\")) {\n"
            "    if (!pv_www_authenticate(\"zvtest\", \"" + password + "\", \"0\")) {\n"
            "      www_challenge(\"zvtest\", \"0\"); exit;\n"
            "    }\n"
            "    consume_credentials();\n"
            "    if (!save(\"location\")) sl_reply_error();\n"
            "    exit;\n"
            "  }\n"
            "  sl_send_reply(\"404\", \"Not Found\");\n"
            "}\n");
  std::string dir = folder.string();
  config_ = dir + "/kamailio.cfg";
  // With -DD the main process does not detach but stays our direct child, so its pid is the one
  // WaitForBind examines and the destructor signals.
  child_ = std::make_unique<Child>(binary, std::vector<std::string>{"-DD", "-E", "-f", config_, "-P",
                                                                      dir + "/kam.pid", "-Y", dir, "-w", dir});
  started_ = WaitForBind(*child_, port_);
  if (!started_) failure_ = "kamailio did not start on " + listen;
}

// Finds processes by one complete argument, so a path that merely begins with the text does not
// match. Numeric names under /proc are process ids; the command line there separates its arguments
// with null bytes.
std::vector<pid_t> ProcessesWithArgument(const std::string& arg) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream args(testing_support::ReadFile(entry.path() / "cmdline"));
    for (std::string one; std::getline(args, one, '\0');) {
      if (one == arg) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

Registrar::~Registrar() {
  if (!child_) return;
  child_->Kill(SIGTERM);
  child_->Wait(10000);
  // Stopped while it is still starting its workers, kamailio's main process may not end in time and is killed;
  // the workers it started would live on and hold the test runner's output open. All of its processes name its
  // configuration file.
  for (pid_t pid : ProcessesWithArgument(config_)) kill(pid, SIGKILL);
  // A killed process does not vanish at once, so the destructor waits until none names the
  // configuration, for ten seconds at most.
  WaitUntil([&] { return ProcessesWithArgument(config_).empty(); }, 10000);
}

// Usable only after a receive step that saved the SUBSCRIBE's Contact and From, as SippChallenge
// does. The From tag is the same throughout a call, which keeps its NOTIFYs in one dialog, and
// cseq has to rise from one to the next. The scenario goes on once the 200 has arrived.
std::string SippNotify(int cseq, const std::string& event, const std::string& state, const std::string& body) {
  return "<send><![CDATA[\n"
         "NOTIFY [$contact] SIP/2.0\n"
         "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
         "From: <sip:tracker@[local_ip]:[local_port]>;tag=[pid]n[call_number]\n"
         "To:[$from]\nCall-ID: [call_id]\nCSeq: " + std::to_string(cseq) + " NOTIFY\nMax-Forwards: 70\n"
         "Contact: <sip:tracker@[local_ip]:[local_port]>\nEvent: " + event + "\n"
         "Subscription-State: " + state + "\nContent-Type: text/plain\nContent-Length: [len]\n\n" + body +
         "]]></send>\n<recv response=\"200\"/>\n";
}

// Follows the receipt of a first SUBSCRIBE, whose headers the 401 echoes. The second one is
// checked against the user and password: if they fit, the scenario jumps to the label; if not, it
// waits 100 ms for a request that never comes, and the time-out fails the call.
std::string SippChallenge(const std::string& user, const std::string& password) {
  return "<send><![CDATA[\nSIP/2.0 401 Unauthorized\n[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]c[call_number]\n"
         "[last_Call-ID:]\n[last_CSeq:]\nWWW-Authenticate: Digest realm=\"tracker\", nonce=\"5f1e8c\"\n"
         "Content-Length: 0\n\n]]></send>\n"
         "<recv request=\"SUBSCRIBE\"><action>"
         "<ereg regexp=\"sip:[^>;]*\" search_in=\"hdr\" header=\"Contact:\" assign_to=\"contact\"/>"
         "<ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" assign_to=\"from\"/>"
         "<verifyauth assign_to=\"authorized\" username=\"" + user + "\" password=\"" + password + "\"/>"
         "</action></recv>\n"
         "<nop test=\"authorized\" next=\"authorized\"/>\n"
         "<recv request=\"NEVER\" timeout=\"100\"/>\n"
         "<label id=\"authorized\"/>\n";
}

namespace {
constexpr const char* kCallIdFile = "call-id";
}  // namespace

// Makes the call publish its Call-ID and then stand still until an INFO arrives, which GoOn sends.
// The folder has to be the one given to Sipp, or GoOn never finds the file.
std::string SippHold(const std::filesystem::path& folder) {
  // Written aside and renamed, so that the test never reads half of it.
  std::string file = (folder / kCallIdFile).string();
  return "<nop><action><exec command=\"echo '[call_id]' > '" + file + ".part' && mv '" + file + ".part' '" + file +
         "'\"/></action></nop>\n<recv request=\"INFO\"/>\n";
}

// Releases a call waiting in SippHold. False means that no hold was reached in time or that the
// INFO could not be sent.
bool Sipp::GoOn(int timeoutMs) {
  std::string callId;
  auto told = [&] {
    // The shell's echo ends the text with a newline, which would break the Call-ID header of the
    // request if it stayed.
    callId = testing_support::ReadFile(folder_ / kCallIdFile);
    while (!callId.empty() && (callId.back() == '\n' || callId.back() == '\r')) callId.pop_back();
    return !callId.empty();
  };
  if (!WaitUntil(told, timeoutMs)) return false;
  // Each hold tells anew: a later GoOn waits until sipp has come to its next hold.
  std::filesystem::remove(folder_ / kCallIdFile);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  std::string target = "sip:bob@127.0.0.1:" + std::to_string(port_);
  // A request of its own each time: sipp takes a repeated one for a retransmission and repeats its last send.
  std::string count = std::to_string(++goOns_);
  // sipp assigns a message to a call by its Call-ID, so the saved one makes the INFO reach the
  // held call. The third GoOn sends CSeq 3 and a branch ending in "-3".
  std::string request = "INFO " + target + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:9;branch=z9hG4bK-go-on-" + count +
                        "\r\nFrom: <sip:test@127.0.0.1>;tag=go-on\r\nTo: <" + target + ">\r\nCall-ID: " + callId +
                        "\r\nCSeq: " + count + " INFO\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
  // True says only that the datagram went out whole, not that sipp has acted on it.
  bool sent = sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof address) == static_cast<ssize_t>(request.size());
  close(fd);
  return sent;
}

// With a remote address sipp can place calls, without one it waits for them. It ends after the
// given number of calls, or after 30 seconds, so a stuck scenario cannot hang a test. Errors go to
// errors.log in the folder, where tests read them for their failure messages.
Sipp::Sipp(const std::filesystem::path& folder, const std::string& scenario, const std::string& remote, int calls)
    : folder_(folder) {
  WriteFile(folder / "scenario.xml", scenario);
  for (int i = 0; i < kBindTries; ++i) {
    port_ = FreeUdpPort();
    std::vector<std::string> args{"-sf", (folder / "scenario.xml").string(), "-i", "127.0.0.1", "-p",
                                  std::to_string(port_), "-m", std::to_string(calls), "-nostdin", "-timeout", "30",
                                  "-trace_err", "-error_file", (folder / "errors.log").string()};
    if (!remote.empty()) args.push_back(remote);
    child_ = std::make_unique<Child>("/usr/bin/sipp", args);
    // sipp that could not bind its main socket ends at once with its fatal status; one that bound and then ran
    // its scenario through before the check stays as it is.
    if (WaitForBind(*child_, port_) || child_->Wait(0) != kSippFatal) return;
  }
}

}  // namespace zvsip_test
