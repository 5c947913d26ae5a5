// libzvFakeTsp.so: a telephony provider module driven by a script and a test's control socket.
//
// Its devices come from the script named by HKLM "SOFTWARE\Telephony\FakeProvider" "Script"; it connects to
// the socket named by "ControlSocket" there, reports every provider call it gets, and takes commands: the
// outcome of each function, late completions, calls and events, which it fires from its own thread under its
// lock. By default it behaves as the suite's provider: a request reports a new call's state and completes
// before the function returns.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/telephony/tapi.h"
#include "testing/tapi/fake_protocol.h"

// Plays a telephony provider whose exported functions act on State, the single store of lines,
// phones, calls and outcomes. An asynchronous request is reported, finds its device or call by
// handle and goes to Settle, which applies the scripted outcome, runs the effect with its events
// and completes the request. The test's commands reach the same State through ReadControl and
// Execute on the reader thread. State::lock guards the devices and calls on both paths, writeLock
// the control socket. TSPI_providerEnumDevices loads the devices; TSPI_providerInit then sets the
// device bases and the completion procedure that lookups and Settle need.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace testing_tapi;

// What a line and a phone share: the error their open answers by script, and while open the host's handle
// and event procedure.
template <typename Handle, typename Events>
struct DeviceSpec {
  // 0 lets the open go on; another value is returned by the open function as it stands.
  int32_t openResult = 0;
  bool open = false;
  Handle ht = 0;
  Events events = nullptr;

  void Opened(Handle host, Events procedure) {
    open = true;
    ht = host;
    events = procedure;
  }
  // ht keeps its last value, so code that fires an event must test open first, as FireCallState
  // does.
  void Closed() {
    open = false;
    events = nullptr;
  }
};

// One [line] section of the script. The two address lists are matched by position: the second
// AddressDevSpecific belongs to the second Address, and an address beyond the end of that list has
// no such text.
struct LineSpec : DeviceSpec<HTAPILINE, LINEEVENT> {
  std::string providerInfo, lineName, devSpecific;
  std::vector<std::string> addresses, addressDevSpecific;
  // Makes TSPI_lineGetDevCaps give an offset outside the used part of its record, to show how the
  // host treats a bad record.
  bool badOffset = false;
  uint32_t bearerModes = LINEBEARERMODE_VOICE, mediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  uint32_t onHoldCalls = 1, onHoldPendingCalls = 0;  // per address
};

// One [phone] section of the script, together with the settings the host makes. Ring, volumes and
// hook switch outlive a close, as Closed leaves them alone; the next LoadScript replaces them.
struct PhoneSpec : DeviceSpec<HTAPIPHONE, PHONEEVENT> {
  std::string providerInfo, phoneInfo, phoneName, display;
  uint32_t rows = 2, columns = 20;
  uint32_t ringMode = 0, ringVolume = 0, hookSwitchDevs = 0;
  std::map<uint32_t, uint32_t> volumes;  // by hook-switch device; a device never set is at half volume
};

// A call is known by two handles: hd is the provider's number and the key in State::calls, ht is
// the host's. For a call the test starts, ht is 0 until the host writes it through the pointer
// sent with LINE_NEWCALL. line is an index and not a pointer, so it stays good when ADDLINE makes
// the vector grow.
struct FakeCall {
  HDRVCALL hd = 0;
  HTAPICALL ht = 0;
  size_t line = 0;
  uint32_t state = 0, mode = 0, origin = LINECALLORIGIN_OUTBOUND, reason = LINECALLREASON_DIRECT;
  std::string caller, called, callerName, calledName, redirecting;
  std::string devSpecific = "0";  // the remote-multiline mark the suite's provider reports
};

// How Settle ends a request. "complete" completes it with code before the function returns;
// "return" gives code as the function's own result; another word leaves the request open until the
// test sends COMPLETE.
struct Outcome {
  std::string mode = "complete";
  int32_t code = 0;
};

// Code that needs both locks takes lock first and writeLock second, as NewCall does when it
// reports under the provider's lock. The opposite order could deadlock.
struct State {
  std::mutex lock;  // the provider's lock: held while it fires events and completes requests
  std::vector<LineSpec> lines;
  std::vector<PhoneSpec> phones;
  std::map<HDRVCALL, std::unique_ptr<FakeCall>> calls;
  std::map<std::string, Outcome> outcomes;
  // NewCall adds one before use, so the first call is 0x501, which reports show as 1281. The
  // counter is not reset by a new session, so a handle kept from an earlier one does not find a
  // newer call.
  uint32_t lineBase = 0, phoneBase = 0, permanentId = 0, nextCall = 0x500;
  // The state a call made by lineMakeCall reports first (0: none; by default by its number, as the suite's
  // provider does).
  bool madeStateSet = false;
  uint32_t madeState = 0;
  HPROVIDER provider = 0;
  ASYNC_COMPLETION complete = nullptr;
  LINEEVENT lineCreate = nullptr;
  // Lines added by the test stay for later sessions of this process that read the same script; a test's new
  // script starts without them.
  std::vector<LineSpec> added;
  std::string addedScript;
  // Control connection
  std::mutex writeLock;
  // -1 while there is no connection; Send then drops its line. Guarded by writeLock because Send
  // is called both with and without the provider's lock held.
  int control = -1;
  std::thread reader;
};

State& S() {
  // Never deleted: destroying a thread object that is still joinable would end the process.
  static State* state = new State;  // lives as long as the process, like the lines added to it
  return *state;
}

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

void Send(const std::string& line) {
  State& s = S();
  // Held across the write, so that lines of the reader and of the host's threads do not mix and
  // Disconnect cannot close the socket in between.
  std::lock_guard guard(s.writeLock);
  if (s.control < 0) return;
  std::string text = line + "\n";
  (void)!write(s.control, text.data(), text.size());
}

// Reports one provider call to the test: CALL, its name, then key=value fields.
class Report {
 public:
  explicit Report(const char* name) { text_ = std::string("CALL\t") + name; }
  // A Report is used as a temporary, so its line goes out at the end of the statement, before the
  // provider function takes the lock or fires an event. Report("TSPI_lineHold")("req",
  // 7)("hdCall", 1281) sends CALL, TSPI_lineHold, req=7 and hdCall=1281 with tabs between them.
  ~Report() { Send(text_); }
  Report& operator()(const char* key, uint64_t value) { return Add(key, std::to_string(value)); }
  Report& Text(const char* key, const char16_t* value) {
    return Add(key, value ? Narrow(value) : std::string(kNone));
  }
  Report& Add(const char* key, const std::string& value) {
    text_ += std::string("\t") + key + "=" + Clean(value);
    return *this;
  }

 private:
  std::string text_;
};

// Returns the script's path and gives the other two values by reference; when the key cannot be
// opened they stay as the caller set them. Enumeration uses the path, while init uses the socket
// and InitResult.
std::string ReadScriptPath(std::string& control, uint32_t& initResult) {
  platform::RegKey key;
  std::string script;
  if (platform::RegKey::Open(platform::RegRoot::LocalMachine, kFakeKey, platform::KEY_READ, key) ==
      platform::ERROR_SUCCESS) {
    key.ReadString("Script", script);
    key.ReadString("ControlSocket", control);
    key.ReadDword("InitResult", initResult);
  }
  return script;
}

// Rebuilds both device lists; the caller holds the provider's lock. Lines without "=", keys before
// the first section and unknown keys are skipped. A repeated key overwrites, except Address and
// AddressDevSpecific, which append. A file that cannot be opened leaves just the lines added by
// the test for this same path.
void LoadScript(const std::string& path) {
  State& s = S();
  s.lines.clear();
  s.phones.clear();
  if (path != s.addedScript) s.added.clear();
  s.addedScript = path;
  std::ifstream in(path);
  std::string line;
  enum { None, Line, Phone } section = None;
  while (std::getline(in, line)) {
    // getline leaves the CR of a CR LF script in place, and "[line]" would then not be recognized.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "[line]") {
      s.lines.emplace_back();
      section = Line;
      continue;
    }
    if (line == "[phone]") {
      s.phones.emplace_back();
      section = Phone;
      continue;
    }
    // The first "=" splits the line, so a value may itself contain one: "DevSpecific=a=b" gives
    // the value "a=b".
    size_t eq = line.find('=');
    if (eq == std::string::npos || section == None) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (section == Line) {
      LineSpec& l = s.lines.back();
      // Base 0 in stoul takes decimal or 0x numbers; the two hold counts are read as decimal.
      // OpenResult is read unsigned and then cast, so an error can be written as 0x80000001 and
      // becomes -2147483647.
      if (key == "ProviderInfo") l.providerInfo = value;
      else if (key == "LineName") l.lineName = value;
      else if (key == "DevSpecific") l.devSpecific = value;
      else if (key == "Address") l.addresses.push_back(value);
      else if (key == "AddressDevSpecific") l.addressDevSpecific.push_back(value);
      else if (key == "BadOffset") l.badOffset = value == "1";
      else if (key == "BearerModes") l.bearerModes = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
      else if (key == "MediaModes") l.mediaModes = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
      else if (key == "OpenResult") l.openResult = static_cast<int32_t>(std::stoul(value, nullptr, 0));
      else if (key == "OnHoldCalls") l.onHoldCalls = static_cast<uint32_t>(std::stoul(value));
      else if (key == "OnHoldPendingCalls") l.onHoldPendingCalls = static_cast<uint32_t>(std::stoul(value));
    } else {
      PhoneSpec& p = s.phones.back();
      if (key == "ProviderInfo") p.providerInfo = value;
      else if (key == "PhoneInfo") p.phoneInfo = value;
      else if (key == "PhoneName") p.phoneName = value;
      else if (key == "Display") p.display = value;
      else if (key == "Rows") p.rows = static_cast<uint32_t>(std::stoul(value));
      else if (key == "Columns") p.columns = static_cast<uint32_t>(std::stoul(value));
      else if (key == "OpenResult") p.openResult = static_cast<int32_t>(std::stoul(value, nullptr, 0));
    }
  }
  // Added lines follow the script's own, in the order they were added, so they come back at the
  // same positions after the script is read again.
  for (const LineSpec& l : s.added) s.lines.push_back(l);
}

// Writes a record's variable part the way a provider must: UTF-16 texts with their NUL, sizes in bytes; what
// does not fit is left out and only counted.
class Writer {
 public:
  // Reads the total size the host put in the record's first four bytes, then zeroes the rest of
  // the fixed part. A function must therefore set its fields after it has built the Writer, or
  // they would be wiped.
  Writer(void* record, uint32_t fixed) : base_(static_cast<uint8_t*>(record)), fixed_(fixed) {
    uint32_t total;
    std::memcpy(&total, base_, 4);
    total_ = total;
    std::memset(base_ + 4, 0, std::min(total_, fixed_) - 4);
    used_ = needed_ = fixed_;
  }
  // Needs to hold before Bytes runs: total_ - used_ is unsigned and would wrap round for a record
  // smaller than its fixed part.
  bool Fits() const { return total_ >= fixed_; }
  void Text(uint32_t& size, uint32_t& offset, const std::string& text) {
    std::u16string wide;
    for (unsigned char c : text) wide += static_cast<char16_t>(c);  // scripts hold ASCII
    // The NUL counts in the size, so "abc" takes 8 bytes.
    wide += u'\0';
    Bytes(size, offset, wide.data(), static_cast<uint32_t>(wide.size() * 2));
  }
  // needed_ grows even when the data is left out, which tells the host how large a record to bring
  // next time. With a fixed part of 100 and a total of 110, a text of 8 bytes goes to offset 100
  // and used_ becomes 108. A second one of 8 does not fit in the 2 left: its size and offset stay
  // 0, and needed_ ends at 116.
  void Bytes(uint32_t& size, uint32_t& offset, const void* data, uint32_t n) {
    needed_ += n;
    if (n > total_ - used_) return;
    std::memcpy(base_ + used_, data, n);
    size = n;
    offset = used_;
    used_ += n;
  }
  // Fills the needed and used sizes, which follow the total size in these records. Called after
  // the last text, since both numbers grow with the texts.
  void Finish() {
    std::memcpy(base_ + 4, &needed_, 4);
    std::memcpy(base_ + 8, &used_, 4);
  }
  uint32_t total() const { return total_; }

 private:
  uint8_t* base_;
  uint32_t fixed_, total_, used_, needed_;
};

// The host numbers the lines from lineBase on: with base 4 and three lines, ids 4 to 6 are found.
// The comparison with lineBase comes first because the unsigned difference would wrap. The pointer
// is good while the lock is held; ADDLINE or LoadScript may move the lines afterwards.
LineSpec* LineByDevice(uint32_t id) {
  State& s = S();
  return id >= s.lineBase && id - s.lineBase < s.lines.size() ? &s.lines[id - s.lineBase] : nullptr;
}
LineSpec* LineByHandle(HDRVLINE hd) {  // the provider's line handle is its index + 1
  State& s = S();
  // Handle 0 is thus never a line.
  return hd >= 1 && hd <= s.lines.size() ? &s.lines[hd - 1] : nullptr;
}
FakeCall* CallBy(HDRVCALL hd) {
  auto it = S().calls.find(hd);
  return it == S().calls.end() ? nullptr : it->second.get();
}

// Called under the provider's lock; the host's event procedure runs on the calling thread. The
// state is stored before the event, so a status query made after it gives the new state. On a
// closed line the state changes without an event.
void FireCallState(FakeCall& call, uint32_t state, uint32_t mode) {
  LineSpec& line = S().lines[call.line];
  call.state = state;
  call.mode = mode;
  if (line.open && line.events)
    line.events(line.ht, call.ht, LINE_CALLSTATE, state, mode, LINEMEDIAMODE_INTERACTIVEVOICE);
}

// A call the host asked for (it gave htCall); its state is reported at once when the request succeeds.
FakeCall* NewCall(size_t line, HTAPICALL ht, HDRVCALL* out) {
  State& s = S();
  auto call = std::make_unique<FakeCall>();
  call->hd = ++s.nextCall;
  call->ht = ht;
  call->line = line;
  FakeCall* raw = call.get();
  s.calls[raw->hd] = std::move(call);
  // The host's handle variable is filled here, before the caller fires the first state event for
  // the call.
  if (out) *out = raw->hd;
  // A call from NEWCALL has no host handle at this point; Execute reports it later, once the host
  // has been given the chance to set one.
  if (ht) Report("call")("hd", raw->hd)("ht", ht);
  return raw;
}

// The error a test set for a synchronous function (its "return" outcome), or 0.
int32_t Refusal(const std::string& name) {
  // For the open functions, which have no request id to complete. Outcomes are looked up by the
  // exported function's name, and one with another mode than "return" does not stop an open.
  auto it = S().outcomes.find(name);
  return it != S().outcomes.end() && it->second.mode == "return" ? it->second.code : 0;
}

// The outcome the test set for a function; the request id or an error, completions as that outcome says.
int32_t Settle(const std::string& name, DRV_REQUESTID id, const std::function<void()>& onSuccess) {
  // Called with the provider's lock held, and takes no lock itself. By default onSuccess runs
  // first, so its state events reach the host before the completion, and the request id is
  // returned. An outcome of "complete" with an error skips onSuccess, completes with that error
  // and still returns the id.
  State& s = S();
  Outcome o;
  if (auto it = s.outcomes.find(name); it != s.outcomes.end()) o = it->second;
  if (o.mode == "return") {
    // A scripted 0 ends the request here, with no effect and no completion.
    if (o.code == 0) return 0;
    s.complete(id, o.code);  // as the suite's provider does: reported and returned
    return o.code;
  }
  // In a mode that leaves the request open, the effect and its events still happen now; the
  // completion alone waits for the test's COMPLETE command.
  if (onSuccess && (o.mode != "complete" || o.code == 0)) onSuccess();
  if (o.mode == "complete") s.complete(id, o.code);
  return static_cast<int32_t>(id);
}

std::string Params(const LINECALLPARAMS* p) {
  // Lets the test tell a host that passed no parameters from one that passed a zeroed structure.
  if (!p) return kNone;
  std::ostringstream out;
  out << p->dwTotalSize << "/" << p->dwBearerMode << "/" << p->dwMediaMode << "/" << p->dwCallParamFlags << "/"
      << p->dwAddressMode << "/" << p->dwAddressID << "/" << p->dwDisplayableAddressSize;
  return out.str();
}

// Call-information fields by name, from the test's key=value fields; false on an unknown key.
bool ApplyCallFields(FakeCall& call, const std::vector<std::string>& fields, size_t from) {
  // from skips the command's own fields: CALLINFO starts at 2, NEWCALL at 3. Fields are applied in
  // order, so those before an unknown key stay set when false is returned.
  for (size_t i = from; i < fields.size(); ++i) {
    size_t eq = fields[i].find('=');
    if (eq == std::string::npos) return false;
    std::string key = fields[i].substr(0, eq), value = fields[i].substr(eq + 1);
    if (key == "caller") call.caller = value;
    else if (key == "callerName") call.callerName = value;
    else if (key == "called") call.called = value;
    else if (key == "calledName") call.calledName = value;
    else if (key == "redirecting") call.redirecting = value;
    else if (key == "devSpecific") call.devSpecific = value;
    else if (key == "origin") call.origin = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
    else if (key == "reason") call.reason = static_cast<uint32_t>(std::stoul(value, nullptr, 0));
    else return false;
  }
  return true;
}

// ---- the control connection

void Execute(const std::vector<std::string>& f) {
  // Carries out one command and answers it with one line that starts with OK or ERR. The lock is
  // held from the lookup to the end of the command, so to the host's requests a command is a
  // single step; STORM is the exception.
  State& s = S();
  // A missing field counts as 0, so trailing numbers can be left out: CALLSTATE with a call and a
  // state alone means mode 0. Numbers may be decimal or 0x.
  auto num = [&](size_t i) -> uint64_t { return i < f.size() ? std::stoull(f[i], nullptr, 0) : 0; };
  std::string reply = "OK";
  std::unique_lock guard(s.lock);
  const std::string& cmd = f[0];
  if (cmd == "PING") {
    // The answer follows every report sent before it.
  } else if (cmd == "OUTCOME" && f.size() >= 4) {
    // The cast keeps the low 32 bits, so 0x80000001 and -2147483647 give the same code. The
    // outcome holds for every later use of the function until it is replaced or the next init
    // clears it.
    s.outcomes[f[1]] = Outcome{f[2], static_cast<int32_t>(static_cast<uint32_t>(num(3)))};
  } else if (cmd == "COMPLETE" && f.size() >= 3) {
    // The test takes the request id from the "req" field of the report. It is handed on as it
    // stands, without a check that such a request is open.
    s.complete(static_cast<uint32_t>(num(1)), static_cast<int32_t>(static_cast<uint32_t>(num(2))));
  } else if (cmd == "NEWCALL" && f.size() >= 2) {
    // Lines are counted from 0 in commands, without the host's device base.
    size_t index = num(1);
    if (index >= s.lines.size() || !s.lines[index].open) {
      reply = "ERR\tline not open";
    } else {
      LineSpec& line = s.lines[index];
      // The call's fields are filled before the first event, so that the host finds the caller
      // when it asks for the call information.
      FakeCall* call = NewCall(index, 0, nullptr);
      call->origin = LINECALLORIGIN_EXTERNAL;
      call->caller = f.size() > 2 ? f[2] : "";
      ApplyCallFields(*call, f, 3);
      // The host gets the address of ht to write its own handle there. This has to come before the
      // OFFERING state, which carries that handle; the other way round the host would get a state
      // for handle 0.
      line.events(line.ht, 0, LINE_NEWCALL, call->hd, reinterpret_cast<uintptr_t>(&call->ht), 4);
      FireCallState(*call, LINECALLSTATE_OFFERING, 0);
      Report("call")("hd", call->hd)("ht", call->ht);
      reply = "OK\t" + std::to_string(call->hd);
    }
  } else if (cmd == "CALLSTATE" && f.size() >= 3) {
    if (FakeCall* call = CallBy(static_cast<uint32_t>(num(1))))
      FireCallState(*call, static_cast<uint32_t>(num(2)), static_cast<uint32_t>(num(3)));
    else
      reply = "ERR\tno such call";
  } else if (cmd == "ENDCALLS") {
    // Every call goes idle, as when its parties hang up; the host closes each in its own time.
    for (auto& [hd, call] : s.calls) FireCallState(*call, LINECALLSTATE_IDLE, 0);
  } else if (cmd == "HELDCALLS") {
    // A call stays in the map until the host closes it or its line, or the session changes. After
    // ENDCALLS the number therefore shows how many calls the host has yet to close.
    reply = "OK\t" + std::to_string(s.calls.size());
  } else if (cmd == "CALLINFO" && f.size() >= 2) {
    FakeCall* call = CallBy(static_cast<uint32_t>(num(1)));
    if (!call) reply = "ERR\tno such call";
    else if (!ApplyCallFields(*call, f, 2)) reply = "ERR\tunknown field";
  } else if (cmd == "MADESTATE" && f.size() >= 2) {
    // The flag is needed because 0 is itself a setting: no first state is reported at all.
    s.madeStateSet = true;
    s.madeState = static_cast<uint32_t>(num(1));
  } else if (cmd == "LINEEVENT" && f.size() >= 7) {
    size_t index = num(1);
    // An unknown number, such as 0, is no error here: the event then goes out with call handle 0,
    // as an event of the line itself.
    FakeCall* call = CallBy(static_cast<uint32_t>(num(2)));
    if (index < s.lines.size() && s.lines[index].open)
      s.lines[index].events(s.lines[index].ht, call ? call->ht : 0, static_cast<uint32_t>(num(3)), num(4),
                            num(5), num(6));
    else
      reply = "ERR\tline not open";
  } else if (cmd == "PHONEEVENT" && f.size() >= 6) {
    size_t index = num(1);
    if (index < s.phones.size() && s.phones[index].open)
      s.phones[index].events(s.phones[index].ht, static_cast<uint32_t>(num(2)), num(3), num(4), num(5));
    else
      reply = "ERR\tphone not open";
  } else if (cmd == "ADDLINE") {
    LineSpec line = s.lines.empty() ? LineSpec{} : s.lines.front();
    // The copy of the first line would otherwise count as open and carry that line's event
    // procedure.
    line.Closed();
    line.lineName = "Added line " + std::to_string(s.added.size() + 1);
    s.added.push_back(line);
    s.lines.push_back(line);
    // With base 4 and three lines present, the new line has index 3 and id 7.
    uint32_t id = s.lineBase + static_cast<uint32_t>(s.lines.size() - 1);
    // Sent to the procedure kept from enumeration, as the new line is not open and has none of its
    // own. The line is already in the list, so its id can be looked up once the lock is free.
    if (s.lineCreate) s.lineCreate(0, 0, LINE_CREATE, s.provider, id, 0);
    reply = "OK\t" + std::to_string(id);
  } else if (cmd == "STORM" && f.size() >= 2) {
    // Events from this thread under the provider's lock, while the test's threads send requests.
    uint64_t count = num(1);
    // In one round each open line gets an event, and each call with a host handle on an open line
    // gets another.
    for (uint64_t i = 0; i < count; ++i) {
      for (LineSpec& line : s.lines)
        if (line.open) line.events(line.ht, 0, LINE_DEVSPECIFICFEATURE, 29, i & 1, 0);
      for (auto& [hd, call] : s.calls)
        if (call->ht && s.lines[call->line].open)
          s.lines[call->line].events(s.lines[call->line].ht, call->ht, LINE_CALLINFO, LINECALLINFOSTATE_OTHER,
                                     0, 0);
      // The lock is let go between rounds and not within one, since requests may add or erase
      // calls while it is free and the loops above hold iterators. With a count of 200 this
      // happens after rounds 64, 128 and 192.
      if (i % 64 == 63) {  // let the requesting threads in now and then
        guard.unlock();
        std::this_thread::yield();
        guard.lock();
      }
    }
  } else {
    reply = "ERR\tunknown command";
  }
  // Unlocked before the reply goes out, so a request the test makes on seeing it does not find the
  // lock still held here.
  guard.unlock();
  Send(reply);
}

// The reader thread's loop; it ends when the test closes the connection or Disconnect shuts the
// reading side. A read may bring part of a line or several lines: complete ones are executed in
// order, and the rest stays in buffer for the next read.
void ReadControl(int fd) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t end;
    while ((end = buffer.find('\n')) != std::string::npos) {
      std::vector<std::string> fields = SplitFields(buffer.substr(0, end));
      buffer.erase(0, end + 1);
      // SplitFields gives one empty field for an empty line, so Execute can rely on f[0]; such a
      // line is answered as an unknown command.
      if (!fields.empty()) Execute(fields);
    }
  }
}

// With an empty path, or a socket that cannot be reached, control stays -1 and the provider works
// on without a test: reports are dropped and no reader starts.
void Connect(const std::string& path) {
  State& s = S();
  if (path.empty()) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path has to fit together with its NUL.
  if (path.size() >= sizeof address.sun_path) return;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return;
  }
  {
    std::lock_guard guard(s.writeLock);
    // Set before HELLO, because Send looks at it. The reader starts after HELLO, so that line
    // comes before the reply to any command.
    s.control = fd;
  }
  Send("HELLO\t" + std::to_string(getpid()));
  s.reader = std::thread(ReadControl, fd);
}

// Must be called without the provider's lock: it joins the reader, which may be waiting for that
// lock in Execute.
void Disconnect() {
  State& s = S();
  int fd;
  {
    // The descriptor is copied and writeLock let go, because the reader needs that lock for its
    // last reply before it can be joined.
    std::lock_guard guard(s.writeLock);
    fd = s.control;
  }
  if (fd < 0) return;
  // Only the reading side: a command the reader is carrying out (one whose event ended this session, say) still
  // sends its reply before the reader sees the end.
  shutdown(fd, SHUT_RD);
  if (s.reader.joinable()) s.reader.join();
  // Closed after the join, so that the descriptor's number cannot pass to another file while the
  // reader still reads from it.
  std::lock_guard guard(s.writeLock);
  close(fd);
  s.control = -1;
}

}  // namespace

// ---- provider

EXPORT int32_t TSPI_lineNegotiateTSPIVersion(uint32_t dwDeviceID, uint32_t dwLowVersion, uint32_t dwHighVersion,
                                             uint32_t* lpdwTSPIVersion) {
  Report("TSPI_lineNegotiateTSPIVersion")("device", dwDeviceID)("low", dwLowVersion)("high", dwHighVersion);
  // A host whose lowest version is above the provider's has no version in common with it.
  // Otherwise the lower of the two highest versions is agreed.
  if (dwLowVersion > TAPI_CURRENT_VERSION) return LINEERR_INCOMPATIBLEAPIVERSION;
  *lpdwTSPIVersion = std::min(dwHighVersion, TAPI_CURRENT_VERSION);
  return 0;
}

EXPORT int32_t TSPI_phoneNegotiateTSPIVersion(uint32_t dwDeviceID, uint32_t dwLowVersion, uint32_t dwHighVersion,
                                              uint32_t* lpdwTSPIVersion) {
  // The test sees a phone's negotiation reported under the line function's name.
  return TSPI_lineNegotiateTSPIVersion(dwDeviceID, dwLowVersion, dwHighVersion, lpdwTSPIVersion);
}

// Loads the devices and tells the host how many there are. It sends no report, as the control
// connection is made later, in TSPI_providerInit. The creation procedure is kept for ADDLINE and
// the permanent id for the line capabilities.
EXPORT int32_t TSPI_providerEnumDevices(uint32_t dwPermanentProviderID, uint32_t* lpdwNumLines,
                                        uint32_t* lpdwNumPhones, HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc,
                                        PHONEEVENT) {
  State& s = S();
  std::string control;
  uint32_t initResult = 0;
  std::string script = ReadScriptPath(control, initResult);
  std::lock_guard guard(s.lock);
  LoadScript(script);
  s.provider = hProvider;
  s.lineCreate = lpfnLineCreateProc;
  s.permanentId = dwPermanentProviderID;
  *lpdwNumLines = static_cast<uint32_t>(s.lines.size());
  *lpdwNumPhones = static_cast<uint32_t>(s.phones.size());
  return 0;
}

EXPORT int32_t TSPI_providerInit(uint32_t dwTSPIVersion, uint32_t dwPermanentProviderID, uint32_t dwLineDeviceIDBase,
                                 uint32_t dwPhoneDeviceIDBase, uint32_t dwNumLines, uint32_t dwNumPhones,
                                 ASYNC_COMPLETION lpfnCompletionProc, uint32_t*) {
  State& s = S();
  std::string control;
  uint32_t initResult = 0;
  ReadScriptPath(control, initResult);
  // Connected before the report, so that the report reaches the test.
  Connect(control);
  Report("TSPI_providerInit")("version", dwTSPIVersion)("provider", dwPermanentProviderID)(
      "lineBase", dwLineDeviceIDBase)("phoneBase", dwPhoneDeviceIDBase)("lines", dwNumLines)("phones", dwNumPhones);
  // The test still sees the report of an init that is made to fail. The connection is closed
  // again, so a later init opens its own.
  if (initResult) {
    Disconnect();
    return static_cast<int32_t>(initResult);
  }
  std::lock_guard guard(s.lock);
  s.lineBase = dwLineDeviceIDBase;
  s.phoneBase = dwPhoneDeviceIDBase;
  s.complete = lpfnCompletionProc;
  // Each session starts without calls, outcomes or a set first state, while the devices stay as
  // enumeration loaded them. An outcome that arrives before this point is cleared with the rest.
  s.outcomes.clear();
  s.calls.clear();
  s.madeStateSet = false;
  return 0;
}

EXPORT int32_t TSPI_providerShutdown(uint32_t dwTSPIVersion, uint32_t dwPermanentProviderID) {
  Report("TSPI_providerShutdown")("version", dwTSPIVersion)("provider", dwPermanentProviderID);
  // After the report, which needs the connection, and before the lock, which the reader may need
  // to finish its command.
  Disconnect();
  std::lock_guard guard(S().lock);
  S().calls.clear();
  // Devices are closed and not removed; the next enumeration rebuilds the lists.
  for (LineSpec& l : S().lines) l.Closed();
  for (PhoneSpec& p : S().phones) p.Closed();
  return 0;
}

EXPORT int32_t TSPI_lineNegotiateExtVersion(uint32_t, uint32_t, uint32_t dwLowVersion, uint32_t,
                                            uint32_t* lpdwExtVersion) {
  // Version 0 stands for no extensions, so a host that insists on a higher one is refused.
  if (dwLowVersion != 0) return LINEERR_OPERATIONUNAVAIL;
  *lpdwExtVersion = 0;
  return 0;
}

EXPORT int32_t TSPI_lineGetDevCaps(uint32_t dwDeviceID, uint32_t dwTSPIVersion, uint32_t, LINEDEVCAPS* caps) {
  Report("TSPI_lineGetDevCaps")("device", dwDeviceID)("version", dwTSPIVersion)("size", caps->dwTotalSize);
  std::lock_guard guard(S().lock);
  LineSpec* line = LineByDevice(dwDeviceID);
  if (!line) return LINEERR_BADDEVICEID;
  Writer w(caps, sizeof(LINEDEVCAPS));
  if (!w.Fits()) return LINEERR_STRUCTURETOOSMALL;
  // The provider's id goes in the upper half and the line's index in the lower: provider 3 and
  // index 2 give 0x30002. Unlike the device id, this does not depend on the base of the session.
  caps->dwPermanentLineID = (S().permanentId << 16) | (dwDeviceID - S().lineBase);
  caps->dwStringFormat = STRINGFORMAT_ASCII;  // as the suite's provider says, while its texts are UTF-16
  caps->dwAddressModes = LINEADDRESSMODE_ADDRESSID;
  caps->dwNumAddresses = static_cast<uint32_t>(line->addresses.size());
  caps->dwBearerModes = line->bearerModes;
  caps->dwMediaModes = line->mediaModes;
  caps->dwMaxNumActiveCalls = 1;
  caps->dwLineStates = 0x40630;
  w.Text(caps->dwProviderInfoSize, caps->dwProviderInfoOffset, line->providerInfo);
  w.Text(caps->dwLineNameSize, caps->dwLineNameOffset, line->lineName);
  w.Text(caps->dwDevSpecificSize, caps->dwDevSpecificOffset, line->devSpecific);
  w.Finish();
  // Done after Finish, which sets dwUsedSize. The size stays right while the offset points 64
  // bytes past the used part. A text that did not fit has size 0 and is left alone.
  if (line->badOffset && caps->dwDevSpecificSize) caps->dwDevSpecificOffset = caps->dwUsedSize + 64;
  return 0;
}

EXPORT int32_t TSPI_lineGetAddressCaps(uint32_t dwDeviceID, uint32_t dwAddressID, uint32_t, uint32_t,
                                       LINEADDRESSCAPS* caps) {
  Report("TSPI_lineGetAddressCaps")("device", dwDeviceID)("address", dwAddressID);
  std::lock_guard guard(S().lock);
  LineSpec* line = LineByDevice(dwDeviceID);
  if (!line) return LINEERR_BADDEVICEID;
  if (dwAddressID >= line->addresses.size()) return LINEERR_INVALADDRESSID;
  Writer w(caps, sizeof(LINEADDRESSCAPS));
  if (!w.Fits()) return LINEERR_STRUCTURETOOSMALL;
  caps->dwLineDeviceID = dwDeviceID;
  caps->dwMaxNumActiveCalls = 1;
  caps->dwMaxNumOnHoldCalls = line->onHoldCalls;
  caps->dwMaxNumOnHoldPendingCalls = line->onHoldPendingCalls;
  w.Text(caps->dwAddressSize, caps->dwAddressOffset, line->addresses[dwAddressID]);
  if (dwAddressID < line->addressDevSpecific.size())
    w.Text(caps->dwDevSpecificSize, caps->dwDevSpecificOffset, line->addressDevSpecific[dwAddressID]);
  w.Finish();
  return 0;
}

EXPORT int32_t TSPI_lineOpen(uint32_t dwDeviceID, HTAPILINE htLine, HDRVLINE* lphdLine, uint32_t dwTSPIVersion,
                             LINEEVENT lpfnEventProc) {
  Report("TSPI_lineOpen")("device", dwDeviceID)("htLine", htLine)("version", dwTSPIVersion);
  std::lock_guard guard(S().lock);
  LineSpec* line = LineByDevice(dwDeviceID);
  if (!line) return LINEERR_BADDEVICEID;
  // The test's outcome comes before the script's OpenResult, and both before the check for a line
  // already open. A refused open leaves the line as it was.
  if (int32_t refused = Refusal("TSPI_lineOpen")) return refused;
  if (line->openResult) return line->openResult;
  if (line->open) return LINEERR_OPERATIONUNAVAIL;
  line->Opened(htLine, lpfnEventProc);
  *lphdLine = dwDeviceID - S().lineBase + 1;
  // The host gets this event before its open call returns. The line handle is written first, so it
  // is there when the event arrives.
  lpfnEventProc(htLine, 0, LINE_LINEDEVSTATE, LINEDEVSTATE_CAPSCHANGE, 0, 0);
  return 0;
}

EXPORT int32_t TSPI_lineClose(HDRVLINE hdLine) {
  Report("TSPI_lineClose")("hdLine", hdLine);
  std::lock_guard guard(S().lock);
  LineSpec* line = LineByHandle(hdLine);
  if (!line) return LINEERR_INVALLINEHANDLE;
  line->Closed();
  // The line's calls go with it, without an idle event. erase gives the next iterator, so the loop
  // moves on whether or not a call is removed.
  for (auto it = S().calls.begin(); it != S().calls.end();)
    it = &S().lines[it->second->line] == line ? S().calls.erase(it) : std::next(it);
  return 0;
}

EXPORT int32_t TSPI_lineCloseCall(HDRVCALL hdCall) {
  Report("TSPI_lineCloseCall")("hdCall", hdCall);
  std::lock_guard guard(S().lock);
  return S().calls.erase(hdCall) ? 0 : LINEERR_INVALCALLHANDLE;
}

EXPORT int32_t TSPI_lineSetStatusMessages(HDRVLINE hdLine, uint32_t dwLineStates, uint32_t dwAddressStates) {
  Report("TSPI_lineSetStatusMessages")("hdLine", hdLine)("lineStates", dwLineStates)("addressStates",
                                                                                      dwAddressStates);
  // The masks are reported but not stored: later events are fired whatever the host asked for
  // here.
  return 0;
}

EXPORT int32_t TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LINEDEVSTATUS* status) {
  // This query sends no CALL line, and neither do the address status, call status and call
  // information queries below, so a host that asks often does not fill the test's record.
  std::lock_guard guard(S().lock);
  if (!LineByHandle(hdLine)) return LINEERR_INVALLINEHANDLE;
  Writer w(status, sizeof(LINEDEVSTATUS));
  if (!w.Fits()) return LINEERR_STRUCTURETOOSMALL;
  status->dwNumOpens = 1;
  status->dwOpenMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
  w.Finish();
  return 0;
}

EXPORT int32_t TSPI_lineGetAddressStatus(HDRVLINE hdLine, uint32_t dwAddressID, LINEADDRESSSTATUS* status) {
  std::lock_guard guard(S().lock);
  LineSpec* line = LineByHandle(hdLine);
  if (!line) return LINEERR_INVALLINEHANDLE;
  if (dwAddressID >= line->addresses.size()) return LINEERR_INVALADDRESSID;
  Writer w(status, sizeof(LINEADDRESSSTATUS));
  if (!w.Fits()) return LINEERR_STRUCTURETOOSMALL;
  w.Finish();
  return 0;
}

namespace {
// A record of a call, written under the provider's lock: fill sets its fields and texts.
template <typename Record>
int32_t CallRecord(HDRVCALL hdCall, Record* record, const std::function<void(const FakeCall&, Writer&)>& fill) {
  // fill runs after the Writer has zeroed the record, so what it does not set reads as 0. It runs
  // under the lock and must not call a function that takes it again.
  std::lock_guard guard(S().lock);
  FakeCall* call = CallBy(hdCall);
  if (!call) return LINEERR_INVALCALLHANDLE;
  Writer w(record, sizeof(Record));
  if (!w.Fits()) return LINEERR_STRUCTURETOOSMALL;
  fill(*call, w);
  w.Finish();
  return 0;
}
}  // namespace

EXPORT int32_t TSPI_lineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* status) {
  return CallRecord<LINECALLSTATUS>(hdCall, status, [status](const FakeCall& call, Writer&) {
    status->dwCallState = call.state;
    status->dwCallStateMode = call.mode;
  });
}

EXPORT int32_t TSPI_lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* info) {
  return CallRecord<LINECALLINFO>(hdCall, info, [info](const FakeCall& call, Writer& w) {
    info->hLine = S().lines[call.line].ht;
    info->dwLineDeviceID = S().lineBase + static_cast<uint32_t>(call.line);
    info->dwBearerMode = LINEBEARERMODE_VOICE;
    info->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    info->dwOrigin = call.origin;
    info->dwReason = call.reason;
    info->dwCallID = static_cast<uint32_t>(call.hd);  // the fake's own reference of the call
    // Empty texts are skipped, which leaves size and offset at 0. Writing one would give a size of
    // 2 for its NUL, and the host would see a text that is present but empty.
    if (!call.caller.empty()) w.Text(info->dwCallerIDSize, info->dwCallerIDOffset, call.caller);
    if (!call.callerName.empty()) w.Text(info->dwCallerIDNameSize, info->dwCallerIDNameOffset, call.callerName);
    if (!call.called.empty()) w.Text(info->dwCalledIDSize, info->dwCalledIDOffset, call.called);
    if (!call.calledName.empty()) w.Text(info->dwCalledIDNameSize, info->dwCalledIDNameOffset, call.calledName);
    if (!call.redirecting.empty())
      w.Text(info->dwRedirectingIDSize, info->dwRedirectingIDOffset, call.redirecting);
    if (!call.devSpecific.empty()) w.Text(info->dwDevSpecificSize, info->dwDevSpecificOffset, call.devSpecific);
  });
}

EXPORT int32_t TSPI_lineGetID(HDRVLINE hdLine, uint32_t dwAddressID, HDRVCALL hdCall, uint32_t dwSelect,
                              VARSTRING*, const char16_t* lpszDeviceClass) {
  Report("TSPI_lineGetID")("hdLine", hdLine)("address", dwAddressID)("hdCall", hdCall)("select", dwSelect)
      .Text("class", lpszDeviceClass);
  // No device class is offered, so every query ends in this error once it is reported.
  return LINEERR_INVALDEVICECLASS;
}

// ---- asynchronous line requests

EXPORT int32_t TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall, HDRVCALL* lphdCall,
                                 const char16_t* lpszDestAddress, uint32_t dwCountryCode,
                                 const LINECALLPARAMS* lpCallParams) {
  Report("TSPI_lineMakeCall")("req", dwRequestID)("hdLine", hdLine)("htCall", htCall)
      .Text("dest", lpszDestAddress)("country", dwCountryCode)
      .Add("params", Params(lpCallParams));
  std::lock_guard guard(S().lock);
  LineSpec* line = LineByHandle(hdLine);
  if (!line) return LINEERR_NODEVICE;
  // Calls store the line's index, which is worked out here from its place in the vector.
  size_t index = static_cast<size_t>(line - S().lines.data());
  return Settle("TSPI_lineMakeCall", dwRequestID, [&] {
    FakeCall* call = NewCall(index, htCall, lphdCall);
    call->called = lpszDestAddress ? Narrow(lpszDestAddress) : "";
    // With a number such as "100" the call starts as PROCEEDING; without one it starts with a dial
    // tone, ready for TSPI_lineDial. A state set by MADESTATE replaces either, and 0 there fires
    // nothing.
    uint32_t first = call->called.empty() ? LINECALLSTATE_DIALTONE : LINECALLSTATE_PROCEEDING;
    if (S().madeStateSet) first = S().madeState;
    if (first) FireCallState(*call, first, 0);
  });
}

namespace {

// The common path of requests on one existing call. An unknown handle is refused before Settle, so
// no completion follows, whatever outcome the test set.
int32_t OnCall(const char* name, DRV_REQUESTID id, HDRVCALL hdCall, const std::function<void(FakeCall&)>& effect = {}) {
  std::lock_guard guard(S().lock);
  FakeCall* call = CallBy(hdCall);
  if (!call) return LINEERR_INVALCALLHANDLE;
  // An empty effect is passed on as an empty function, which Settle tests for. Wrapped in the
  // lambda it would look callable and throw when called.
  return Settle(name, id, effect ? std::function<void()>([&] { effect(*call); }) : std::function<void()>());
}

// A request on a call that creates another call of the same line (consultation, conference).
int32_t WithNewCall(const char* name, DRV_REQUESTID id, HDRVCALL hdCall, HTAPICALL ht, HDRVCALL* out,
                    uint32_t state) {
  std::lock_guard guard(S().lock);
  FakeCall* call = CallBy(hdCall);
  if (!call) return LINEERR_INVALCALLHANDLE;
  size_t line = call->line;
  // The new call alone gets a state. The call the request was made on stays as it is, so a hold
  // event for it has to come from the test.
  return Settle(name, id, [&] { FireCallState(*NewCall(line, ht, out), state, 0); });
}

}  // namespace

EXPORT int32_t TSPI_lineDial(DRV_REQUESTID id, HDRVCALL hdCall, const char16_t* dest, uint32_t country) {
  Report("TSPI_lineDial")("req", id)("hdCall", hdCall).Text("dest", dest)("country", country);
  // The number is reported but not stored: the call's called field keeps its earlier value.
  return OnCall("TSPI_lineDial", id, hdCall, [](FakeCall& c) { FireCallState(c, LINECALLSTATE_DIALING, 0); });
}
EXPORT int32_t TSPI_lineAnswer(DRV_REQUESTID id, HDRVCALL hdCall, const char*, uint32_t size) {
  Report("TSPI_lineAnswer")("req", id)("hdCall", hdCall)("size", size);
  return OnCall("TSPI_lineAnswer", id, hdCall, [](FakeCall& c) { FireCallState(c, LINECALLSTATE_CONNECTED, 0); });
}
EXPORT int32_t TSPI_lineAccept(DRV_REQUESTID id, HDRVCALL hdCall, const char*, uint32_t size) {
  Report("TSPI_lineAccept")("req", id)("hdCall", hdCall)("size", size);
  // Completes without a state event; the call stays in its state until it is answered or the test
  // changes it.
  return OnCall("TSPI_lineAccept", id, hdCall);
}
EXPORT int32_t TSPI_lineDrop(DRV_REQUESTID id, HDRVCALL hdCall, const char*, uint32_t size) {
  Report("TSPI_lineDrop")("req", id)("hdCall", hdCall)("size", size);
  // The call goes to DISCONNECTED and not to idle, and it stays in the map until the host closes
  // it. The test can send idle with CALLSTATE or ENDCALLS.
  return OnCall("TSPI_lineDrop", id, hdCall, [](FakeCall& c) { FireCallState(c, LINECALLSTATE_DISCONNECTED, 0); });
}
EXPORT int32_t TSPI_lineHold(DRV_REQUESTID id, HDRVCALL hdCall) {
  Report("TSPI_lineHold")("req", id)("hdCall", hdCall);
  return OnCall("TSPI_lineHold", id, hdCall, [](FakeCall& c) { FireCallState(c, LINECALLSTATE_ONHOLD, 0); });
}
EXPORT int32_t TSPI_lineUnhold(DRV_REQUESTID id, HDRVCALL hdCall) {
  Report("TSPI_lineUnhold")("req", id)("hdCall", hdCall);
  return OnCall("TSPI_lineUnhold", id, hdCall, [](FakeCall& c) { FireCallState(c, LINECALLSTATE_CONNECTED, 0); });
}
EXPORT int32_t TSPI_lineRemoveFromConference(DRV_REQUESTID id, HDRVCALL hdCall) {
  Report("TSPI_lineRemoveFromConference")("req", id)("hdCall", hdCall);
  // Like redirect and blind transfer below, this settles the request and fires no event; the test
  // sends the state changes that follow.
  return OnCall("TSPI_lineRemoveFromConference", id, hdCall);
}
EXPORT int32_t TSPI_lineRedirect(DRV_REQUESTID id, HDRVCALL hdCall, const char16_t* dest, uint32_t country) {
  Report("TSPI_lineRedirect")("req", id)("hdCall", hdCall).Text("dest", dest)("country", country);
  return OnCall("TSPI_lineRedirect", id, hdCall);
}
EXPORT int32_t TSPI_lineBlindTransfer(DRV_REQUESTID id, HDRVCALL hdCall, const char16_t* dest, uint32_t country) {
  Report("TSPI_lineBlindTransfer")("req", id)("hdCall", hdCall).Text("dest", dest)("country", country);
  return OnCall("TSPI_lineBlindTransfer", id, hdCall);
}
EXPORT int32_t TSPI_lineSetupTransfer(DRV_REQUESTID id, HDRVCALL hdCall, HTAPICALL htConsultCall,
                                      HDRVCALL* lphdConsultCall, const LINECALLPARAMS* params) {
  Report("TSPI_lineSetupTransfer")("req", id)("hdCall", hdCall)("htConsult", htConsultCall)
      .Add("params", Params(params));
  return WithNewCall("TSPI_lineSetupTransfer", id, hdCall, htConsultCall, lphdConsultCall, LINECALLSTATE_DIALTONE);
}
EXPORT int32_t TSPI_lineCompleteTransfer(DRV_REQUESTID id, HDRVCALL hdCall, HDRVCALL hdConsultCall,
                                         HTAPICALL htConfCall, HDRVCALL* lphdConfCall, uint32_t mode) {
  Report("TSPI_lineCompleteTransfer")("req", id)("hdCall", hdCall)("hdConsult", hdConsultCall)("htConf", htConfCall)(
      "mode", mode);
  // Conference mode makes a further call, the conference, which starts CONNECTED. In another mode
  // neither call changes state, and the consultation handle is reported but not looked up.
  if (mode == LINETRANSFERMODE_CONFERENCE)
    return WithNewCall("TSPI_lineCompleteTransfer", id, hdCall, htConfCall, lphdConfCall, LINECALLSTATE_CONNECTED);
  return OnCall("TSPI_lineCompleteTransfer", id, hdCall);
}
EXPORT int32_t TSPI_lineSetupConference(DRV_REQUESTID id, HDRVCALL hdCall, HDRVLINE hdLine, HTAPICALL htConfCall,
                                        HDRVCALL* lphdConfCall, HTAPICALL htConsultCall, HDRVCALL* lphdConsultCall,
                                        uint32_t parties, const LINECALLPARAMS* params) {
  Report("TSPI_lineSetupConference")("req", id)("hdCall", hdCall)("hdLine", hdLine)("htConf", htConfCall)(
      "htConsult", htConsultCall)("parties", parties)
      .Add("params", Params(params));
  std::lock_guard guard(S().lock);
  FakeCall* call = CallBy(hdCall);
  if (!call) return LINEERR_INVALCALLHANDLE;
  size_t line = call->line;
  // Makes two calls in one effect, the conference first and the consultation call next, so with a
  // scripted error neither handle is written. The line is that of hdCall; hdLine is just reported.
  return Settle("TSPI_lineSetupConference", id, [&] {
    FireCallState(*NewCall(line, htConfCall, lphdConfCall), LINECALLSTATE_ONHOLDPENDCONF, 0);
    FireCallState(*NewCall(line, htConsultCall, lphdConsultCall), LINECALLSTATE_DIALTONE, 0);
  });
}
EXPORT int32_t TSPI_linePrepareAddToConference(DRV_REQUESTID id, HDRVCALL hdConfCall, HTAPICALL htConsultCall,
                                               HDRVCALL* lphdConsultCall, const LINECALLPARAMS* params) {
  Report("TSPI_linePrepareAddToConference")("req", id)("hdConf", hdConfCall)("htConsult", htConsultCall)
      .Add("params", Params(params));
  return WithNewCall("TSPI_linePrepareAddToConference", id, hdConfCall, htConsultCall, lphdConsultCall,
                     LINECALLSTATE_DIALTONE);
}
EXPORT int32_t TSPI_lineAddToConference(DRV_REQUESTID id, HDRVCALL hdConfCall, HDRVCALL hdConsultCall) {
  Report("TSPI_lineAddToConference")("req", id)("hdConf", hdConfCall)("hdConsult", hdConsultCall);
  // The consultation call is the one that joins and changes state, so it is the handle looked up
  // here; the conference handle is reported.
  return OnCall("TSPI_lineAddToConference", id, hdConsultCall,
                [](FakeCall& c) { FireCallState(c, LINECALLSTATE_CONFERENCED, 0); });
}
EXPORT int32_t TSPI_lineSwapHold(DRV_REQUESTID id, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall) {
  Report("TSPI_lineSwapHold")("req", id)("hdActive", hdActiveCall)("hdHeld", hdHeldCall);
  return OnCall("TSPI_lineSwapHold", id, hdActiveCall, [](FakeCall& c) { FireCallState(c, LINECALLSTATE_ONHOLD, 0); });
}
EXPORT int32_t TSPI_linePark(DRV_REQUESTID id, HDRVCALL hdCall, uint32_t mode, const char16_t* dir,
                             VARSTRING* nonDir) {
  Report("TSPI_linePark")("req", id)("hdCall", hdCall)("mode", mode).Text("dir", dir)(
      "nonDirSize", nonDir ? nonDir->dwTotalSize : 0);
  // Runs as the request's effect, so a scripted error leaves the host's buffer alone. The fixed
  // answer "7001" takes 10 bytes with its NUL. The format is set after the Writer is built, which
  // would wipe it.
  return OnCall("TSPI_linePark", id, hdCall, [nonDir](FakeCall&) {
    if (!nonDir) return;
    Writer w(nonDir, sizeof(VARSTRING));
    nonDir->dwStringFormat = STRINGFORMAT_ASCII;
    w.Text(nonDir->dwStringSize, nonDir->dwStringOffset, "7001");
    w.Finish();
  });
}

namespace {
// For requests on a line instead of a call, where the host joins a call that exists elsewhere: the
// new call starts CONNECTED, with no dialing states before it.
int32_t LineNewCall(const char* name, DRV_REQUESTID id, HDRVLINE hdLine, HTAPICALL ht, HDRVCALL* out) {
  std::lock_guard guard(S().lock);
  LineSpec* line = LineByHandle(hdLine);
  if (!line) return LINEERR_INVALLINEHANDLE;
  size_t index = static_cast<size_t>(line - S().lines.data());
  return Settle(name, id, [&] { FireCallState(*NewCall(index, ht, out), LINECALLSTATE_CONNECTED, 0); });
}
}  // namespace

EXPORT int32_t TSPI_lineUnpark(DRV_REQUESTID id, HDRVLINE hdLine, uint32_t address, HTAPICALL htCall,
                               HDRVCALL* lphdCall, const char16_t* dest) {
  Report("TSPI_lineUnpark")("req", id)("hdLine", hdLine)("address", address)("htCall", htCall).Text("dest", dest);
  return LineNewCall("TSPI_lineUnpark", id, hdLine, htCall, lphdCall);
}
EXPORT int32_t TSPI_linePickup(DRV_REQUESTID id, HDRVLINE hdLine, uint32_t address, HTAPICALL htCall,
                               HDRVCALL* lphdCall, const char16_t* dest, const char16_t* group) {
  Report("TSPI_linePickup")("req", id)("hdLine", hdLine)("address", address)("htCall", htCall)
      .Text("dest", dest)
      .Text("group", group);
  return LineNewCall("TSPI_linePickup", id, hdLine, htCall, lphdCall);
}
EXPORT int32_t TSPI_lineForward(DRV_REQUESTID id, HDRVLINE hdLine, uint32_t all, uint32_t address,
                                const LINEFORWARDLIST* list, uint32_t rings, HTAPICALL htConsult,
                                HDRVCALL* lphdConsult, const LINECALLPARAMS* params) {
  // The list is turned into text before the report is made. One entry of mode 1 with no caller and
  // destination "100" gives "1:1,,100": the count, then for each entry a colon, its mode, caller
  // and destination.
  std::string entries = kNone;
  if (list) {
    entries = std::to_string(list->dwNumEntries);
    for (uint32_t i = 0; i < list->dwNumEntries; ++i) {
      const LINEFORWARD& e = list->ForwardList[i];
      // Offsets count from the start of the list and not of the entry. Sizes are bytes with the
      // NUL: 8 bytes are 4 units, of which 3 are text. A size of 0 gives an empty text.
      auto text = [&](uint32_t size, uint32_t offset) {
        return Narrow(std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(list) + offset),
                                     size / 2 ? size / 2 - 1 : 0));
      };
      entries += ":" + std::to_string(e.dwForwardMode) + "," + text(e.dwCallerAddressSize, e.dwCallerAddressOffset) +
                 "," + text(e.dwDestAddressSize, e.dwDestAddressOffset);
    }
  }
  Report("TSPI_lineForward")("req", id)("hdLine", hdLine)("all", all)("address", address)("rings", rings)(
      "htConsult", htConsult)
      .Add("list", entries)
      .Add("params", Params(params));
  std::lock_guard guard(S().lock);
  if (!LineByHandle(hdLine)) return LINEERR_INVALLINEHANDLE;
  *lphdConsult = 0;  // forwarding here makes no consultation call
  return Settle("TSPI_lineForward", id, {});
}
EXPORT int32_t TSPI_lineDevSpecificFeature(DRV_REQUESTID id, HDRVLINE hdLine, uint32_t feature, void* params,
                                           uint32_t size) {
  std::string bytes;
  // Sent as hex because raw bytes could hold tabs or line ends, which separate fields and lines:
  // 0x1a 0x05 becomes "1a05". With a null pointer the data is empty while the size is still
  // reported.
  if (params)
    for (uint32_t i = 0; i < size; ++i) bytes += Hex2(static_cast<const uint8_t*>(params)[i]);
  Report("TSPI_lineDevSpecificFeature")("req", id)("hdLine", hdLine)("feature", feature)("size", size)
      .Add("data", bytes);
  std::lock_guard guard(S().lock);
  if (!LineByHandle(hdLine)) return LINEERR_INVALLINEHANDLE;
  return Settle("TSPI_lineDevSpecificFeature", id, {});
}

// ---- phones

EXPORT int32_t TSPI_phoneGetDevCaps(uint32_t dwDeviceID, uint32_t, uint32_t, PHONECAPS* caps) {
  Report("TSPI_phoneGetDevCaps")("device", dwDeviceID)("size", caps->dwTotalSize);
  std::lock_guard guard(S().lock);
  State& s = S();
  // The same mapping as LineByDevice, with the base checked before the subtraction.
  if (dwDeviceID < s.phoneBase || dwDeviceID - s.phoneBase >= s.phones.size()) return PHONEERR_BADDEVICEID;
  PhoneSpec& p = s.phones[dwDeviceID - s.phoneBase];
  Writer w(caps, sizeof(PHONECAPS));
  if (!w.Fits()) return PHONEERR_STRUCTURETOOSMALL;
  caps->dwStringFormat = STRINGFORMAT_ASCII;
  caps->dwDisplayNumRows = p.rows;
  caps->dwDisplayNumColumns = p.columns;
  caps->dwHookSwitchDevs = PHONEHOOKSWITCHDEV_HANDSET | PHONEHOOKSWITCHDEV_SPEAKER;
  w.Text(caps->dwProviderInfoSize, caps->dwProviderInfoOffset, p.providerInfo);
  w.Text(caps->dwPhoneInfoSize, caps->dwPhoneInfoOffset, p.phoneInfo);
  w.Text(caps->dwPhoneNameSize, caps->dwPhoneNameOffset, p.phoneName);
  w.Finish();
  return 0;
}

namespace {
PhoneSpec* PhoneByHandle(HDRVPHONE hd) {
  State& s = S();
  // Handles are index + 1, as for lines, which keeps 0 free.
  return hd >= 1 && hd <= s.phones.size() ? &s.phones[hd - 1] : nullptr;
}
}  // namespace

EXPORT int32_t TSPI_phoneOpen(uint32_t dwDeviceID, HTAPIPHONE htPhone, HDRVPHONE* lphdPhone, uint32_t,
                              PHONEEVENT lpfnEventProc) {
  Report("TSPI_phoneOpen")("device", dwDeviceID)("htPhone", htPhone);
  std::lock_guard guard(S().lock);
  State& s = S();
  if (dwDeviceID < s.phoneBase || dwDeviceID - s.phoneBase >= s.phones.size()) return PHONEERR_BADDEVICEID;
  // The same order as for a line: the test's outcome first, then the script's OpenResult. Opening
  // a phone fires no event.
  if (int32_t refused = Refusal("TSPI_phoneOpen")) return refused;
  PhoneSpec& p = s.phones[dwDeviceID - s.phoneBase];
  if (p.openResult) return p.openResult;
  p.Opened(htPhone, lpfnEventProc);
  *lphdPhone = dwDeviceID - s.phoneBase + 1;
  return 0;
}
namespace {
// A phone function of an open phone: effect runs under the provider's lock.
int32_t WithPhone(HDRVPHONE hdPhone, const std::function<int32_t(PhoneSpec&)>& effect) {
  std::lock_guard guard(S().lock);
  PhoneSpec* p = PhoneByHandle(hdPhone);
  if (!p) return PHONEERR_INVALPHONEHANDLE;
  return effect(*p);
}
// An asynchronous phone request: settled as its outcome says, effect on success.
int32_t OnPhone(const char* name, DRV_REQUESTID id, HDRVPHONE hdPhone, const std::function<void(PhoneSpec&)>& effect) {
  // WithPhone holds the lock around both the lookup and Settle, which expects it to be held.
  return WithPhone(hdPhone, [&](PhoneSpec& p) { return Settle(name, id, [&] { effect(p); }); });
}
}  // namespace

EXPORT int32_t TSPI_phoneClose(HDRVPHONE hdPhone) {
  Report("TSPI_phoneClose")("hdPhone", hdPhone);
  return WithPhone(hdPhone, [](PhoneSpec& p) {
    p.Closed();
    return 0;
  });
}
EXPORT int32_t TSPI_phoneSetStatusMessages(HDRVPHONE hdPhone, uint32_t states, uint32_t modes, uint32_t buttons) {
  Report("TSPI_phoneSetStatusMessages")("hdPhone", hdPhone)("states", states)("modes", modes)("buttons", buttons);
  return 0;
}
EXPORT int32_t TSPI_phoneGetDisplay(HDRVPHONE hdPhone, VARSTRING* display) {
  return WithPhone(hdPhone, [display](PhoneSpec& p) {
    Writer w(display, sizeof(VARSTRING));
    if (!w.Fits()) return PHONEERR_STRUCTURETOOSMALL;
    display->dwStringFormat = STRINGFORMAT_ASCII;
    std::string text = p.display;
    // The host gets a full screen of rows times columns. With 2 rows of 20, "Hello" is padded with
    // 35 spaces to 40 characters, and a longer text is cut there; with the NUL that is 82 bytes.
    text.resize(p.rows * p.columns, ' ');
    w.Text(display->dwStringSize, display->dwStringOffset, text);
    w.Finish();
    return 0;
  });
}
EXPORT int32_t TSPI_phoneGetRing(HDRVPHONE hdPhone, uint32_t* mode, uint32_t* volume) {
  return WithPhone(hdPhone, [=](PhoneSpec& p) {
    *mode = p.ringMode;
    *volume = p.ringVolume;
    return 0;
  });
}
EXPORT int32_t TSPI_phoneGetVolume(HDRVPHONE hdPhone, uint32_t dev, uint32_t* volume) {
  return WithPhone(hdPhone, [=](PhoneSpec& p) {
    // find is used because operator[] would add an entry of 0, and the next query would then give
    // 0 instead of the default.
    auto it = p.volumes.find(dev);
    *volume = it == p.volumes.end() ? 0x8000 : it->second;
    return 0;
  });
}
EXPORT int32_t TSPI_phoneGetHookSwitch(HDRVPHONE hdPhone, uint32_t* devs) {
  return WithPhone(hdPhone, [=](PhoneSpec& p) {
    *devs = p.hookSwitchDevs;
    return 0;
  });
}
EXPORT int32_t TSPI_phoneSetRing(DRV_REQUESTID id, HDRVPHONE hdPhone, uint32_t mode, uint32_t volume) {
  Report("TSPI_phoneSetRing")("req", id)("hdPhone", hdPhone)("mode", mode)("volume", volume);
  // Stored as the request's effect: when the test scripts an error, the earlier ring mode and
  // volume stay and TSPI_phoneGetRing still shows them. No event is fired for the change.
  return OnPhone("TSPI_phoneSetRing", id, hdPhone, [=](PhoneSpec& p) {
    p.ringMode = mode;
    p.ringVolume = volume;
  });
}
EXPORT int32_t TSPI_phoneSetVolume(DRV_REQUESTID id, HDRVPHONE hdPhone, uint32_t dev, uint32_t volume) {
  Report("TSPI_phoneSetVolume")("req", id)("hdPhone", hdPhone)("dev", dev)("volume", volume);
  return OnPhone("TSPI_phoneSetVolume", id, hdPhone, [=](PhoneSpec& p) { p.volumes[dev] = volume; });
}
EXPORT int32_t TSPI_phoneSetHookSwitch(DRV_REQUESTID id, HDRVPHONE hdPhone, uint32_t devs, uint32_t mode) {
  Report("TSPI_phoneSetHookSwitch")("req", id)("hdPhone", hdPhone)("devs", devs)("mode", mode);
  return OnPhone("TSPI_phoneSetHookSwitch", id, hdPhone,
                 [=](PhoneSpec& p) { p.hookSwitchDevs = mode == PHONEHOOKSWITCHMODE_ONHOOK ? 0 : devs; });
}

// ---- dialogs: nothing to show here; the call is reported.

EXPORT int32_t TUISPI_lineConfigDialog(uintptr_t, uint32_t dwDeviceID, uintptr_t owner, const char16_t* cls) {
  // Returns at once with success, so a test can check the owner and class without a user to close
  // a window.
  Report("TUISPI_lineConfigDialog")("device", dwDeviceID)("owner", owner).Text("class", cls);
  return 0;
}
EXPORT int32_t TUISPI_phoneConfigDialog(uintptr_t, uint32_t dwDeviceID, uintptr_t owner, const char16_t* cls) {
  Report("TUISPI_phoneConfigDialog")("device", dwDeviceID)("owner", owner).Text("class", cls);
  return 0;
}
