// The far end of the hub in SIP mode, on the real SIP library over UDP: the target is the registrar and the
// remote party "bob" on one loopback socket. A client of the SIP user alice logs in (the hub's agent sends
// REGISTER) and subscribes to bob's presence (the agent sends SUBSCRIBE); the input gives the registrar's answer,
// bob's answer and the NOTIFYs bob sends then. The client leaves, and the run ends when the hub has dropped the
// user's agent.
//
// The input is pieces split at a line "%%": the answer to REGISTER, the answer to SUBSCRIBE, then one NOTIFY per
// piece. An answer is its status line's code and reason, header lines, an empty line and the body; a NOTIFY is
// header lines, an empty line and the body. The target adds what ties a message to its transaction and dialog
// (Via, From, To, Call-ID, CSeq, Contact, Content-Length) where the piece does not write that header itself, in
// full or compact form: a far end may put there what it likes. Every other request (a REGISTER or SUBSCRIBE with
// credentials after a challenge, a refresh, the ends) is answered 200, and a scripted answer is followed by a 200
// too; a SUBSCRIBE taken gets a NOTIFY of bob's state after the script's, as a notifier sends at once.
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lss/src/Configuration.h"
#include "platform/portlib/timer.h"
#include "lss/tests/test_server.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

// The hub's short waits are polls of what the far end has answered already (a registration's outcome every
// 250 ms before the client is authorized, a SUBSCRIBE's every 500 ms until its subscription stands): most of a
// run's time. Linked here in place of platform::Timer::OneShot (see CMakeLists.txt), a wait under a second
// polls after 10 ms; longer ones (the clean-up of waiting dialogs) are kept.
extern "C" void __real__ZN8platform5Timer7OneShotEii(platform::Timer* timer, int seconds, int microseconds);
extern "C" void __wrap__ZN8platform5Timer7OneShotEii(platform::Timer* timer, int seconds, int microseconds) {
  __real__ZN8platform5Timer7OneShotEii(timer, seconds, seconds == 0 ? std::min(microseconds, 10000) : microseconds);
}

namespace {

constexpr const char* kSeparator = "\n%%\n";

// The pieces of the input, at most 8.
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (pieces.size() < 8) {
    size_t next = text.find(kSeparator, at);
    pieces.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + std::strlen(kSeparator);
  }
  return pieces;
}

// The value of the first header of that name (case-blind), without the name.
std::string Header(const std::string& message, const char* name) {
  const size_t length = std::strlen(name);
  size_t at = message.find("\r\n");
  while (at != std::string::npos && at + 2 < message.size()) {
    at += 2;
    size_t end = message.find("\r\n", at);
    if (end == at || end == std::string::npos) break;
    if (end - at > length && message[at + length] == ':' && strncasecmp(message.c_str() + at, name, length) == 0) {
      size_t value = message.find_first_not_of(' ', at + length + 1);
      return message.substr(value, end - value);
    }
    at = end;
  }
  return "";
}

// Every Via line of a request, as they came.
std::string ViaLines(const std::string& message) {
  std::string lines;
  size_t at = message.find("\r\n");
  while (at != std::string::npos && at + 2 < message.size()) {
    at += 2;
    size_t end = message.find("\r\n", at);
    if (end == at || end == std::string::npos) break;
    if (strncasecmp(message.c_str() + at, "Via:", 4) == 0 || strncasecmp(message.c_str() + at, "v:", 2) == 0)
      lines += message.substr(at, end - at) + "\r\n";
    at = end;
  }
  return lines;
}

// A piece's header lines (CR LF ended) and body.
void Split(const std::string& piece, std::string& headers, std::string& body) {
  size_t blank = piece.find("\n\n");
  std::string head = piece.substr(0, blank);
  body = blank == std::string::npos ? "" : piece.substr(blank + 2);
  headers.clear();
  size_t at = 0;
  while (at < head.size()) {
    size_t end = head.find('\n', at);
    std::string line = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) headers += line + "\r\n";
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// The piece's header lines hold a header of that name or of its compact form.
bool Has(const std::string& headers, const char* name, const char* compact) {
  size_t at = 0;
  while (at < headers.size()) {
    size_t end = headers.find("\r\n", at);
    std::string line = headers.substr(at, end - at);
    std::string field = line.substr(0, line.find(':'));
    while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
    if (strcasecmp(field.c_str(), name) == 0 || strcasecmp(field.c_str(), compact) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return false;
}

// "Name: value\r\n", unless the piece's headers give that header.
std::string Unless(const std::string& headers, const char* name, const char* compact, const std::string& value) {
  return Has(headers, name, compact) ? "" : std::string(name) + ": " + value + "\r\n";
}

// The lines the far end writes into a message: Via lines as they came (or the piece's), the tying headers the
// piece does not write, then the piece's own lines and the length of its body unless it gives one.
std::string Tied(const std::string& headers, const std::string& vias, const std::string& from, const std::string& to,
                 const std::string& callId, const std::string& cseq, const std::string& contact, const std::string& body) {
  return (Has(headers, "Via", "v") ? "" : vias) + Unless(headers, "From", "f", from) + Unless(headers, "To", "t", to) +
         Unless(headers, "Call-ID", "i", callId) + Unless(headers, "CSeq", "CSeq", cseq) +
         Unless(headers, "Contact", "m", contact) + headers +
         Unless(headers, "Content-Length", "l", std::to_string(body.size())) + "\r\n" + body;
}

class FarEnd {
 public:
  FarEnd() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      __builtin_trap();
    }
    port_ = ntohs(address.sin_port);
    reader_ = std::thread([this] { Run(); });
  }
  ~FarEnd() {
    stop_ = true;
    reader_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }

  // The script of one run.
  void Play(const std::vector<std::string>& pieces) {
    std::lock_guard<std::mutex> guard(lock_);
    registerAnswer_ = pieces.size() > 0 ? pieces[0] : "";
    subscribeAnswer_ = pieces.size() > 1 ? pieces[1] : "";
    notifies_.assign(pieces.size() > 2 ? pieces.begin() + 2 : pieces.end(), pieces.end());
    registerAnswered_ = subscribeAnswered_ = false;
  }

 private:
  void Run() {
    std::vector<char> buffer(65536);
    while (!stop_) {
      pollfd waiter{fd_, POLLIN, 0};
      if (::poll(&waiter, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (got <= 0) continue;
      Handle(std::string(buffer.data(), size_t(got)), from);
    }
  }

  void Send(const std::string& text, const sockaddr_in& to) {
    ::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  // An answer to request: the scripted piece when given (its code and reason first), else "200 OK".
  std::string Answer(const std::string& request, const std::string& piece, const std::string& toTag) {
    std::string headers, body;
    std::string status = "200 OK";
    if (!piece.empty()) {
      size_t end = piece.find('\n');
      status = piece.substr(0, end);
      Split(end == std::string::npos ? "" : piece.substr(end + 1), headers, body);
    } else if (std::string expires = Header(request, "Expires"); !expires.empty()) {
      headers = "Expires: " + expires + "\r\n";
    }
    std::string to = Header(request, "To");
    if (to.find(";tag=") == std::string::npos) to += ";tag=" + toTag;
    return "SIP/2.0 " + status + "\r\n" +
           Tied(headers, ViaLines(request), Header(request, "From"), to, Header(request, "Call-ID"),
                Header(request, "CSeq"), "<sip:bob@127.0.0.1:" + std::to_string(port_) + ">", body);
  }

  void Respond(const std::string& request, std::string piece, const std::string& toTag, const sockaddr_in& from) {
    std::string answer = Answer(request, piece, toTag);
    Send(answer, from);
    // A 200 after every scripted answer: one that did not end the transaction (a provisional answer, one the
    // agent could not read or tie to it) ends there, not at the agent's timeout of 32 s; after a final answer
    // the agent drops it.
    if (!piece.empty()) Send(Answer(request, "", toTag), from);
  }

  void Handle(const std::string& message, const sockaddr_in& from) {
    if (message.compare(0, 8, "SIP/2.0 ") == 0) return;  // the agent's answers to NOTIFYs
    const std::string method = message.substr(0, message.find(' '));
    std::lock_guard<std::mutex> guard(lock_);
    if (method == "REGISTER") {
      std::string piece = registerAnswered_ ? "" : registerAnswer_;
      registerAnswered_ = true;
      Respond(message, piece, "far-reg", from);
    } else if (method == "SUBSCRIBE") {
      const bool first = !subscribeAnswered_;
      std::string piece = first ? subscribeAnswer_ : "";
      subscribeAnswered_ = true;
      Respond(message, piece, "far-sub", from);
      // bob reports at once when he takes a subscription, in the dialog of his answer: the script's reports
      // the first time it is taken, then after every answer his state as it stands (or the end, for an
      // un-SUBSCRIBE), so that a subscription the agent took, whatever it made of the answers and the script's
      // reports, has a report at once rather than after its wait of 32 s for one. The agent answers a report of
      // a subscription it does not hold as such.
      if (piece.empty() || piece[0] == '2') {
        for (const std::string& notify : notifies_) Send(Notify(message, notify), from);
        notifies_.clear();
      }
      const bool ends = Header(message, "Expires") == "0";
      Send(Notify(message, ends ? "Subscription-State: terminated;reason=timeout\n\n"
                                : "Subscription-State: active;expires=60\n\n"),
           from);
    } else if (method != "ACK") {
      Respond(message, "", "far-other", from);
    }
  }

  std::string Notify(const std::string& subscribe, const std::string& piece) {
    std::string headers, body;
    Split(piece, headers, body);
    std::string contact = Header(subscribe, "Contact");
    size_t open = contact.find('<'), close = contact.find('>');
    std::string target = open != std::string::npos && close != std::string::npos && close > open
                             ? contact.substr(open + 1, close - open - 1)
                             : contact;
    std::string to = Header(subscribe, "From");
    std::string branch = "z9hG4bKfar" + std::to_string(++cseq_);
    const std::string bob = "sip:bob@127.0.0.1:" + std::to_string(port_);
    return "NOTIFY " + target + " SIP/2.0\r\nMax-Forwards: 70\r\nEvent: Presence\r\n" +
           Tied(headers, "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port_) + ";branch=" + branch + "\r\n",
                "<" + bob + ">;tag=far-sub", to, Header(subscribe, "Call-ID"), std::to_string(cseq_) + " NOTIFY",
                "<" + bob + ">", body);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  std::mutex lock_;
  std::string registerAnswer_, subscribeAnswer_;
  std::vector<std::string> notifies_;
  bool registerAnswered_ = false, subscribeAnswered_ = false;
  int cseq_ = 0;
};

// A UDP port free at the moment, for the hub's agents to start from.
int FreeUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    __builtin_trap();
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

struct SipHub {
  testing_support::TempRoot root;
  FarEnd farEnd;
  std::unique_ptr<hub_testing::TestServer> server;
  int port = 0;

  SipHub() {
    hub_testing::MakeHubKey();
    LoadConfiguration();
    auto& config = TheConfiguration();
    const std::string far = "127.0.0.1:" + std::to_string(farEnd.Port());
    config.SetIntProperty("LSS Mode", 1);
    config.SetIntProperty("LSS SIP UDP port", FreeUdpPort());
    config.SetStringProperty("System Domain", far);
    config.SetStringProperty("System Registrar URI", "sip:" + far);
    config.SetStringProperty("System Registrar Authentication Realm", "zvtest");
    server = std::make_unique<hub_testing::TestServer>();
    port = hub_testing::StartListening(*server);
    if (!port || !testing_support::WaitUntil([&] { return server->GetRecoveryTask()->IsReadyForClients(); }, 15000))
      __builtin_trap();
  }
  ~SipHub() {
    server->StopServer();
    server.reset();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SipHub hub;
  hub.farEnd.Play(Pieces(std::string(reinterpret_cast<const char*>(data), size)));
  {
    hub_testing::HubParty alice("zvToolbar", {.waitMs = 20000});
    if (alice.LogIn("127.0.0.1", hub.port, "alice", "secret") == SIPORA_OK &&
        testing_support::WaitUntil([&] { return alice.Authorized() || alice.Ended(); }, 40000) &&
        alice.Authorized()) {
      hub_testing::Sent subscribe = alice.Subscribe("bob", "Presence", "presence-user", "presence-pw");
      if (subscribe.ok()) alice.WaitAnswerStatus(subscribe.cseq, 40000);
    }
    alice.Leave();
  }
  // The user's agent goes with its last client; the next run registers afresh.
  if (!testing_support::WaitUntil([&] { return !hub.server->HasUserAgents(); }, 40000)) __builtin_trap();
  return 0;
}
