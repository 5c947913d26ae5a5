/*
 * Drives a fake telephony provider from a test through lines of text on a Unix stream socket. The
 * constructor writes the registry values and starts to listen, so the object has to exist before
 * the provider is initialised. A background thread then accepts the provider's connection, cuts
 * what arrives into lines and sorts them into connection count, recorded calls and replies,
 * signalling changed_ after each. The command methods build one tab-separated line, send it
 * through Command and turn the reply into a bool, handle or count. lock_ guards what both threads
 * share; commandLock_ keeps a command and its reply together.
 */
#include "testing/tapi/fake_tsp_control.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"
#include "testing/tapi/fake_protocol.h"

namespace testing_tapi {

namespace {
constexpr const char* kProvidersKey = "SOFTWARE\\Telephony\\Providers";

platform::RegKey CreateKey(const char* path) {
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, path, platform::KEY_ALL_ACCESS, key);
  return key;
}

// Result codes travel as unsigned decimal, so a negative one keeps its bits: -1 is sent as
// 4294967295.
std::string Code(int32_t code) { return std::to_string(static_cast<uint32_t>(code)); }
}  // namespace

// Parses decimal text as 64 bits and keeps the low 32, so 4294967295 comes back as 0xFFFFFFFF. A
// missing key and a recorded 0 look the same, and text that does not start with a number makes
// std::stoull throw.
uint32_t TspiCall::Num(const std::string& key) const {
  auto it = args.find(key);
  return it == args.end() ? 0 : static_cast<uint32_t>(std::stoull(it->second));
}

std::string TspiCall::Text(const std::string& key) const {
  auto it = args.find(key);
  return it == args.end() ? std::string() : it->second;
}

// Emits the lowest byte of each word first: the words 1 and 258 (0x102) give 01000000 and then
// 02010000.
std::string DataWords(std::initializer_list<uint32_t> words) {
  std::string out;
  for (uint32_t word : words)
    for (int byte = 0; byte < 4; ++byte) out += Hex2(static_cast<uint8_t>(word >> (8 * byte)));
  return out;
}

std::filesystem::path FakeTspControl::ModulePath() { return testing_support::BinDir() / "libzvFakeTsp.so"; }

void FakeTspControl::RegisterProviders(const std::vector<std::string>& modules) {
  platform::RegKey key = CreateKey(kProvidersKey);
  key.WriteDword("NumProviders", static_cast<uint32_t>(modules.size()));
  for (size_t i = 0; i < modules.size(); ++i) {
    key.WriteString("ProviderFileName" + std::to_string(i), modules[i]);
    // Ids start at 7 and follow the list order: two modules get ids 7 and 8 under the value
    // suffixes 0 and 1.
    key.WriteDword("ProviderID" + std::to_string(i), static_cast<uint32_t>(i + 7));
  }
}

// Call it after the constructor, which writes InitResult back to 0.
void FakeTspControl::SetInitResult(int32_t result) {
  CreateKey(kFakeKey).WriteDword("InitResult", static_cast<uint32_t>(result));
}

FakeTspControl::FakeTspControl(const std::string& script) {
  std::filesystem::path run = platform::RuntimeDir();
  std::filesystem::create_directories(run);
  std::filesystem::path scriptPath = platform::MachineRoot() / "faketsp.script";
  testing_support::WriteFile(scriptPath, script);
  socketPath_ = run / "faketsp.control";
  // A socket file left by an earlier run would make bind fail, as bind does not replace an
  // existing path.
  std::filesystem::remove(socketPath_);
  RegisterProviders({ModulePath().string()});
  platform::RegKey key = CreateKey(kFakeKey);
  key.WriteString("Script", scriptPath.string());
  key.WriteString("ControlSocket", socketPath_.string());
  key.WriteDword("InitResult", 0);

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = socketPath_.string();
  // The copy stops one byte short of sun_path, and the zeroed structure supplies the terminator.
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path - 1));
  listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // When a step fails no thread starts: WaitConnected then runs into its time-out and Command
  // answers "ERR\tnot connected".
  if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_, 4) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
    return;
  thread_ = std::thread([this] { Run(); });
}

// The byte in the wake pipe ends the poll that Run sits in without a time limit. The descriptors
// are closed after the join, because until then the thread may still poll, read or replace them.
FakeTspControl::~FakeTspControl() {
  if (thread_.joinable()) {
    char stop = 1;
    (void)!write(wake_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : {listen_, conn_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

void FakeTspControl::Run() {
  std::string buffer;
  for (;;) {
    // poll must not run under lock_, or Take's waiters and Command would be shut out, so the
    // descriptor is copied first. This thread alone changes conn_, so the copy stays valid for the
    // whole round.
    int conn;
    {
      std::lock_guard guard(lock_);
      conn = conn_;
    }
    pollfd fds[3] = {{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}, {conn, POLLIN, 0}};
    // Without a connection the third entry is left out, and its revents is not looked at below.
    if (poll(fds, conn >= 0 ? 3 : 2, -1) < 0) continue;
    if (fds[0].revents) return;
    if (conn >= 0 && fds[2].revents) {
      char chunk[4096];
      ssize_t n = read(conn, chunk, sizeof chunk);
      if (n <= 0) {
        std::lock_guard guard(lock_);
        if (conn_ == conn) {
          close(conn_);
          conn_ = -1;
        }
        changed_.notify_all();
        continue;
      }
      buffer.append(chunk, static_cast<size_t>(n));
      size_t end;
      // A read may hold several lines or end inside one. Each full line is taken without its
      // newline, and the rest stays in buffer for the next read.
      while ((end = buffer.find('\n')) != std::string::npos) {
        Take(buffer.substr(0, end));
        buffer.erase(0, end + 1);
      }
      // What the session's provider still sent (a command's reply, its calls) is taken before a newer one
      // takes over.
      continue;
    }
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard guard(lock_);
        if (conn_ >= 0) close(conn_);  // a newer session's provider takes over
        conn_ = fd;
        // Half a line from the previous connection would otherwise be glued to the front of the
        // new provider's first line.
        buffer.clear();
      }
    }
  }
}

// Runs on the background thread for each line. Whatever is neither HELLO nor a CALL with a name
// counts as a reply to the pending command. All waiters are woken because they wait for different
// things on the one condition variable.
void FakeTspControl::Take(const std::string& line) {
  std::vector<std::string> fields = SplitFields(line);
  std::lock_guard guard(lock_);
  if (fields[0] == "HELLO") {
    ++connections_;
  } else if (fields[0] == "CALL" && fields.size() >= 2) {
    TspiCall call{fields[1], {}};
    for (size_t i = 2; i < fields.size(); ++i) {
      // Splits at the first '=', so "a=b=c" stores "b=c" under "a"; a field without '=' is
      // skipped.
      size_t eq = fields[i].find('=');
      if (eq != std::string::npos) call.args[fields[i].substr(0, eq)] = fields[i].substr(eq + 1);
    }
    calls_.push_back(std::move(call));
  } else {
    replies_.push_back(line);
  }
  changed_.notify_all();
}

// Counts connections that no earlier successful wait has consumed, so one that came before this
// call satisfies it at once. If two came, a single call consumes both and the next waits for a
// third.
bool FakeTspControl::WaitConnected(int timeoutMs) {
  std::unique_lock guard(lock_);
  bool ok = changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return connections_ > waitedConnections_; });
  if (ok) waitedConnections_ = connections_;
  return ok;
}

std::string FakeTspControl::Command(const std::string& line, int timeoutMs) {
  // Held until the reply is in, so a second caller cannot take this command's reply. It is locked
  // before lock_, which wait_for releases while waiting so that Take can store the reply.
  std::lock_guard one(commandLock_);
  std::unique_lock guard(lock_);
  if (conn_ < 0) return "ERR\tnot connected";
  replies_.clear();  // a reply that came after its command gave up belongs to no command
  std::string text = line + "\n";
  if (write(conn_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "ERR\twrite";
  if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !replies_.empty(); }))
    return "ERR\ttime-out";
  std::string reply = replies_.front();
  replies_.pop_front();
  // Drops "OK" and the separator behind it: "OK\t12" gives "12", a bare "OK" gives an empty
  // string. Other replies are returned whole, so Ok can recognise the ERR prefix.
  if (reply.rfind("OK", 0) == 0) return reply.size() > 3 ? reply.substr(3) : std::string();
  return reply;
}

namespace {
bool Ok(const std::string& reply) { return reply.rfind("ERR", 0) != 0; }
}  // namespace

bool FakeTspControl::SetOutcome(const std::string& function, Mode mode, int32_t code) {
  // Indexed by the value of Mode, so the order must match the enum: Mode::Late is 2 and sends
  // "late".
  static const char* names[] = {"complete", "return", "late", "never"};
  return Ok(Command("OUTCOME\t" + function + "\t" + names[static_cast<int>(mode)] + "\t" + Code(code)));
}

bool FakeTspControl::Complete(uint32_t requestId, int32_t result) {
  return Ok(Command("COMPLETE\t" + std::to_string(requestId) + "\t" + Code(result)));
}

uint32_t FakeTspControl::IncomingCall(uint32_t line, const std::string& caller) {
  std::string reply = Command("NEWCALL\t" + std::to_string(line) + "\t" + Clean(caller));
  return Ok(reply) ? static_cast<uint32_t>(std::stoul(reply)) : 0;
}

namespace {
// The script's fields as the fake's key=value fields, each behind a tab.
std::string ScriptFields(const CallScript& script) {
  std::string out;
  auto text = [&](const char* key, const std::optional<std::string>& value) {
    if (value) out += std::string("\t") + key + "=" + Clean(*value);
  };
  auto number = [&](const char* key, const std::optional<uint32_t>& value) {
    if (value) out += std::string("\t") + key + "=" + std::to_string(*value);
  };
  text("caller", script.caller);
  text("callerName", script.callerName);
  text("called", script.called);
  text("calledName", script.calledName);
  text("redirecting", script.redirecting);
  text("devSpecific", script.devSpecific);
  number("origin", script.origin);
  number("reason", script.reason);
  return out;
}
}  // namespace

// The caller field is sent even when unset, as an empty one, so that the key=value fields behind
// it keep their place.
uint32_t FakeTspControl::IncomingCall(uint32_t line, const CallScript& script) {
  std::string reply =
      Command("NEWCALL\t" + std::to_string(line) + "\t" + Clean(script.caller.value_or("")) + ScriptFields(script));
  return Ok(reply) ? static_cast<uint32_t>(std::stoul(reply)) : 0;
}

bool FakeTspControl::SetCallInfo(uint32_t hdCall, const CallScript& script) {
  return Ok(Command("CALLINFO\t" + std::to_string(hdCall) + ScriptFields(script)));
}

bool FakeTspControl::SetMadeCallState(uint32_t state) { return Ok(Command("MADESTATE\t" + std::to_string(state))); }

bool FakeTspControl::CallState(uint32_t hdCall, uint32_t state, uint32_t mode) {
  return Ok(Command("CALLSTATE\t" + std::to_string(hdCall) + "\t" + std::to_string(state) + "\t" +
                    std::to_string(mode)));
}

bool FakeTspControl::LineEvent(uint32_t line, uint32_t hdCall, uint32_t message, uint64_t p1, uint64_t p2,
                               uint64_t p3) {
  return Ok(Command("LINEEVENT\t" + std::to_string(line) + "\t" + std::to_string(hdCall) + "\t" +
                    std::to_string(message) + "\t" + std::to_string(p1) + "\t" + std::to_string(p2) + "\t" +
                    std::to_string(p3)));
}

bool FakeTspControl::PhoneEvent(uint32_t phone, uint32_t message, uint64_t p1, uint64_t p2, uint64_t p3) {
  return Ok(Command("PHONEEVENT\t" + std::to_string(phone) + "\t" + std::to_string(message) + "\t" +
                    std::to_string(p1) + "\t" + std::to_string(p2) + "\t" + std::to_string(p3)));
}

// Failure is UINT32_MAX rather than 0, since device ids count from 0.
uint32_t FakeTspControl::AddLine() {
  std::string reply = Command("ADDLINE");
  return Ok(reply) ? static_cast<uint32_t>(std::stoul(reply)) : UINT32_MAX;
}

// Calls and replies share one stream and are taken in order, so when the reply to PING is seen,
// the calls sent before it are already recorded.
bool FakeTspControl::Sync(int timeoutMs) { return Ok(Command("PING", timeoutMs)); }

bool FakeTspControl::EndCalls() { return Ok(Command("ENDCALLS")); }

int FakeTspControl::HeldCalls() {
  const std::string reply = Command("HELDCALLS");
  return Ok(reply) ? std::atoi(reply.c_str()) : -1;
}

// Other commands wait on commandLock_ for as long as this one runs.
bool FakeTspControl::Storm(uint32_t rounds, int timeoutMs) {
  return Ok(Command("STORM\t" + std::to_string(rounds), timeoutMs));
}

// Returns copies, as the background thread may grow calls_ once the lock is released. An empty
// name selects all calls.
std::vector<TspiCall> FakeTspControl::Calls(const std::string& name) const {
  std::lock_guard guard(lock_);
  std::vector<TspiCall> out;
  for (const TspiCall& c : calls_)
    if (name.empty() || c.name == name) out.push_back(c);
  return out;
}

// Counts from the last ClearCalls, not from the start of the wait, so calls already recorded are
// included. With count 2 the second match is copied out even if a third is there. A count of 0
// matches nothing and runs into the time-out.
bool FakeTspControl::WaitForCall(const std::string& name, TspiCall* out, size_t count, int timeoutMs) {
  std::unique_lock guard(lock_);
  const TspiCall* found = nullptr;
  bool ok = changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    size_t seen = 0;
    for (const TspiCall& c : calls_)
      if (c.name == name && ++seen == count) found = &c;
    return found != nullptr;
  });
  // The pointer leads into calls_ and holds because lock_ has been kept since the predicate found
  // it.
  if (ok && out) *out = *found;
  return ok;
}

uint32_t FakeTspControl::DriverCall(uint32_t htCall, int timeoutMs) {
  std::unique_lock guard(lock_);
  uint32_t hd = 0;
  // The scan goes on after a match, so if a host handle was recorded more than once, the newest
  // "call" entry wins. A handle of 0 counts as not there yet.
  changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
    for (const TspiCall& c : calls_)
      if (c.name == "call" && c.Num("ht") == htCall) hd = c.Num("hd");
    return hd != 0;
  });
  return hd;
}

// Also makes DriverCall forget the handles recorded so far.
void FakeTspControl::ClearCalls() {
  std::lock_guard guard(lock_);
  calls_.clear();
}

}  // namespace testing_tapi
