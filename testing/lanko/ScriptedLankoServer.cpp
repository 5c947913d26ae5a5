/*
 * Plays the server end of the phone protocol over a loopback socket, on a thread of its own. Run
 * accepts a connection, and Serve reads its frames one by one, records them, wakes the waiting
 * tests, calls the observer and lets Answer reply from the script. The tests' own messages go out
 * through Current, which finds the connection being served. One lock guards the script, the
 * observer, the recorded frames and the current connection, and it is not held while a message is
 * written or the observer runs.
 */
#include "testing/lanko/ScriptedLankoServer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "phoneproto/LankoReceived.h"
#include "phoneproto/LankoServerMessages.h"
#include "phoneproto/LankoStationMessages.h"
#include "platform/base/base.h"

namespace testing_lanko {

namespace {

// A 32-bit field of a received frame, 0 when the frame is too short for it.
int Field(const Frame& frame, size_t offset) {
  // Offsets count from the start of the message id, which takes the first four bytes, so the first
  // field is at 4. A field at 12 needs a payload of at least 16 bytes.
  return frame.payload.size() >= offset + 4 ? LankoI32(frame.payload.data(), offset) : 0;
}

template <size_t N>
void Text(char (&array)[N], const std::string& text) {
  StoreLankoText(array, text);
}

// The server's own layouts of what it writes and reads: 32-bit little-endian fields after the message id.
constexpr uint32_t kKeypadButton = 0x3, kEnblocCall = 0x4, kStimulus = 0x5, kOffHook = 0x6, kOnHook = 0x7,
                   kTimeDateReq = 0xD, kSoftKeyEvent = 0x26;
constexpr uint32_t kStartTone = 0x82, kStopTone = 0x83, kSetRinger = 0x85, kForwardStat = 0x90,
                   kDefineTimeDate = 0x94, kCallState = 0x111, kDisplayPromptStatus = 0x112;
constexpr size_t kNumberField = 24, kPromptField = 32;
// A call state's privacy and precedence fields when the server has none to give.
constexpr int32_t kNoPrivacyOrPrecedence = -1;
// The keypad's keys by their button value.
constexpr const char* kKeypadKeys = "0123456789ABCD*#";

// Builds the body of a message: the constructor puts the id first, and the calls that follow
// append fields in wire order, with no padding between them.
class Writer {
 public:
  explicit Writer(uint32_t id) { Int(static_cast<int32_t>(id)); }
  Writer& Int(int32_t value) {
    // Lowest byte first whatever the host's order: 0x111 becomes 11 01 00 00. The cast to unsigned
    // makes the shift of a negative value such as -1 well defined, giving four FF bytes.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
    return *this;
  }
  Writer& Number(const std::string& text) { return Text(text, kNumberField); }
  // A text field of its width, cut to leave its terminating NUL.
  Writer& Text(const std::string& text, size_t width) {
    // Writes exactly width bytes, so the fields behind stay in place. With width 24, "1001" gives
    // four characters and 20 zeros, and a text of 30 characters keeps its first 23.
    for (size_t i = 0; i < width; ++i) bytes.push_back(i < text.size() && i + 1 < width ? text[i] : 0);
    return *this;
  }
  std::vector<uint8_t> bytes;
};

// Ends at the first NUL, at the field's end or at the frame's end, so a truncated frame gives a
// shorter text and a field without a NUL is still bounded.
std::string FieldText(const Frame& frame, size_t offset, size_t size) {
  std::string out;
  for (size_t i = offset; i < offset + size && i < frame.payload.size() && frame.payload[i]; ++i)
    out.push_back(static_cast<char>(frame.payload[i]));
  return out;
}

// The command a frame of the phone stands for; empty for the other frames.
std::string CommandText(const Frame& f) {
  switch (f.id) {
    case kSoftKeyEvent:
      return "softkey " + std::to_string(Field(f, 4)) + " " + std::to_string(Field(f, 8)) + " " +
             std::to_string(Field(f, 12));
    case kStimulus:
      return "stimulus " + std::to_string(Field(f, 4)) + " " + std::to_string(Field(f, 8));
    case kEnblocCall:
      return "enbloc " + FieldText(f, 4, kNumberField);
    case kKeypadButton: {
      const int key = Field(f, 4);
      // Values 0 to 15 index the key string, so 14 gives "keypad *" and 15 "keypad #". A value
      // outside that range is shown as its number: 16 gives "keypad 16".
      return std::string("keypad ") + (key >= 0 && key < 16 ? std::string(1, kKeypadKeys[key]) : std::to_string(key));
    }
    case kOffHook:
      return "offhook";
    case kOnHook:
      return "onhook";
    case kTimeDateReq:
      return "timedate";
    default:
      // Commands and WaitForCommands take the empty text as the sign of a frame to pass over, so a
      // new command must give a text that is not empty.
      return "";
  }
}

}  // namespace

// With port 0 the system picks a free port, which Port then tells.
ScriptedLankoServer::ScriptedLankoServer(ServerScript script) : ScriptedLankoServer(std::move(script), 0) {}

ScriptedLankoServer::ScriptedLankoServer(ServerScript script, uint16_t port) : script_(std::move(script)) {
  listening_ = listener_.Listen("127.0.0.1", port);
  // Started last, since Run uses the listener, the lock and the script at once. For the same
  // reason thread_ is declared after the members it uses.
  thread_ = std::make_unique<platform::NamedThread>("LankoServer", [this] { Run(); });
}

// Run looks at stop_ between connections, while Serve looks at its socket, so both the flag and
// the closing of the connection are needed. The thread object goes first, while the members Run
// uses still exist.
ScriptedLankoServer::~ScriptedLankoServer() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  listener_.Close();
  Drop();
  thread_.reset();
}

// Answer copies the script for each frame, so the change counts from the next frame it takes up.
void ScriptedLankoServer::SetAnswerKeepAlive(bool on) {
  std::lock_guard guard(lock_);
  script_.answerKeepAlive = on;
}

// Serve takes its own copy for each frame, so a call of the former observer may still be running,
// or about to start, when this returns.
void ScriptedLankoServer::SetObserver(std::function<void(const Frame&)> observer) {
  std::lock_guard guard(lock_);
  observer_ = std::move(observer);
}

std::string ScriptedLankoServer::CommandOf(const Frame& frame) { return CommandText(frame); }

// Hands out a shared pointer so that the socket object outlives a send in progress, even if Run
// lets go of the connection meanwhile.
std::shared_ptr<LankoSocket> ScriptedLankoServer::Current() const {
  std::lock_guard guard(lock_);
  return current_;
}

void ScriptedLankoServer::Run() {
  for (;;) {
    {
      std::lock_guard guard(lock_);
      if (stop_) return;
    }
    const int fd = listener_.Accept(200);
    // A negative descriptor means there is nothing to serve, and the loop goes back to look at
    // stop_.
    if (fd < 0) continue;
    auto connection = std::make_shared<LankoSocket>(fd, "Server ");
    int number;
    {
      std::lock_guard guard(lock_);
      // Set before Serve starts, so an observer called for the very first frame can already send.
      // The number keeps counting across drops: the second connection is 2.
      current_ = connection;
      number = ++connections_;
    }
    Serve(*connection, number);
    connection->Close();
    std::lock_guard guard(lock_);
    // From here on Send and its relatives return false until the next connection is accepted. The
    // guard ends with this round of the loop, before the lock is taken again at the top.
    if (current_ == connection) current_.reset();
  }
}

// Runs until the wait fails or the socket is closed, by Drop for example. A wait that brings no
// frame just goes round again.
void ScriptedLankoServer::Serve(LankoSocket& connection, int number) {
  LankoReceived<LankoSocket::kMaxBody> in;
  while (connection.IsOpen()) {
    if (!LANKO_WAIT(in, connection, 200)) return;
    if (in.Empty()) continue;
    // The bytes are copied out because the receive buffer is used again for the next frame.
    Frame frame{in.Id(), std::vector<uint8_t>(in.data, in.data + in.length), platform::TickCount64(), number};
    // Copied under the lock but called without it: an observer that sends goes through Current,
    // which takes the same lock, and the mutex is not recursive.
    std::function<void(const Frame&)> observer;
    {
      std::lock_guard guard(lock_);
      frames_.push_back(frame);
      observer = observer_;
    }
    // Comes before the answer, so a test woken by WaitFor may run before the server has replied to
    // that frame.
    arrived_.notify_all();
    // Whatever the observer sends from this call goes out ahead of the server's own answer.
    if (observer) observer(frame);
    Answer(connection, frame);
  }
}

void ScriptedLankoServer::Answer(LankoSocket& c, const Frame& frame) {
  ServerScript script;
  {
    std::lock_guard guard(lock_);
    // A copy, so that the sends below run without the lock. SendCallState and Received take it
    // themselves and would deadlock if it were held here.
    script = script_;
  }
  switch (frame.id) {
    case 0x29:
      LANKO_SEND(c, LankoEmptyMessage(0x11A));
      return;
    case 0x1:
      if (!script.answerRegister) return;
      if (script.accept) {
        WrapperRegisterAckMessage ack;
        ack.payload().KeepAliveInterval = script.keepAliveSeconds;
        ack.payload().SecondKeepAliveInterval = script.keepAliveSeconds;
        LANKO_SEND(c, ack);
        if (IsSoftPhoneRegistration(frame)) LANKO_SEND(c, LankoEmptyMessage(kCapabilitiesReq));
      } else if (script.shortRejectBytes > 0) {
        // With shortRejectBytes 5 and "Unknown device" the body is 9 bytes: the id, then "Unkno"
        // with no NUL behind it. If the count exceeds the text, the rest stays zero.
        std::vector<uint8_t> cut(4 + script.shortRejectBytes, 0);
        const uint32_t id = RegisterRejectMessage::kId;
        std::memcpy(cut.data(), &id, 4);
        std::copy_n(script.rejectText.begin(), std::min(script.rejectText.size(), script.shortRejectBytes),
                    cut.begin() + 4);
        c.WriteFrame(cut.data(), cut.size(), "short RegisterReject", __FILE__, __LINE__);
      } else {
        WrapperRegisterRejectMessage reject;
        Text(reject.payload().DisplayMessage, script.rejectText);
        LANKO_SEND(c, reject);
      }
      return;
    case 0xF: {
      WrapperVersionMessage version;
      Text(version.payload().RequiredVersion, "P00308000400");
      LANKO_SEND(c, version);
      return;
    }
    case 0xC: {
      WrapperConfigStatMessage config;
      Text(config.payload().DeviceName, "SEP0001");
      config.payload().NumberLines = static_cast<int32_t>(script.lines.size());
      config.payload().NumberSpeedDials = static_cast<int32_t>(script.speedDials.size());
      LANKO_SEND(c, config);
      return;
    }
    case 0x25: {
      WrapperSoftKeySetResMessage sets;
      // Sets beyond kSets are left out, as are template indexes beyond the sixteenth of a set.
      // Both counts below give the number of sets really sent.
      const size_t count = std::min<size_t>(script.softKeySets.size(), SoftKeySetResMessage::kSets);
      for (size_t i = 0; i < count; ++i)
        std::copy_n(script.softKeySets[i].begin(), std::min<size_t>(16, script.softKeySets[i].size()),
                    sets.payload().Sets[i].TemplateIndex);
      sets.payload().SoftKeySetCount = sets.payload().TotalSoftKeySetCount = static_cast<uint32_t>(count);
      LANKO_SEND(c, sets);
      return;
    }
    case 0xE: {
      for (int i = 0; i < script.callInfosBeforeTemplate; ++i) {
        WrapperCallInfoMessage info;
        info.payload().LineInstance = 1;
        LANKO_SEND(c, info);
      }
      WrapperButtonTemplateMessage buttons;
      auto& t = buttons.payload();
      int n = 0;
      // The index n runs on through both loops, so speed dials follow the lines: two lines and one
      // dial fill buttons 0 to 2 and give a count of 3. The second value is 9 for a line and 2 for
      // a speed dial.
      for (const auto& line : script.lines) t.Buttons[n++] = {static_cast<uint8_t>(line.instance), 9};
      for (const auto& dial : script.speedDials) t.Buttons[n++] = {static_cast<uint8_t>(dial.instance), 2};
      t.ButtonCount = t.TotalButtonCount = n;
      LANKO_SEND(c, buttons);
      return;
    }
    case 0xB: {
      // Serve has recorded this frame already, so a count of 1 means the first request. Frames of
      // earlier connections count too, so a phone that reconnects does not get these states again.
      // Entries without exactly three values are skipped.
      if (Received(0xB).size() == 1)
        for (const auto& state : script.callStatesDuringLines)
          if (state.size() == 3) SendCallState(state[0], state[1], state[2]);
      const int instance = Field(frame, 4);
      WrapperLineStatMessage stat;
      stat.payload().LineNumber = instance;
      // An instance the script does not have is still answered, with its number but no texts from
      // the script. If two lines share an instance, the later one wins.
      for (const auto& line : script.lines)
        if (line.instance == instance) {
          Text(stat.payload().LineDirNumber, line.number);
          Text(stat.payload().DisplayName, line.name);
        }
      LANKO_SEND(c, stat);
      return;
    }
    case 0xA: {
      const int instance = Field(frame, 4);
      WrapperSpeedDialStatMessage stat;
      stat.payload().SpeedDialNumber = static_cast<uint32_t>(instance);
      // Works as for the lines: an unknown instance gets an answer without the script's texts.
      for (const auto& dial : script.speedDials)
        if (dial.instance == instance) {
          Text(stat.payload().SpeedDialDirNumber, dial.number);
          Text(stat.payload().SpeedDialDisplayName, dial.name);
        }
      LANKO_SEND(c, stat);
      return;
    }
    case 0x0:
      if (script.answerKeepAlive) LANKO_SEND(c, LankoEmptyMessage(0x100));
      return;
    case 0x27:
      LANKO_SEND(c, LankoEmptyMessage(0x118));
      return;
    case 0x28: {
      WrapperSoftKeyTemplateResMessage keys;
      LANKO_SEND(c, keys);
      return;
    }
    case 0x9: {
      WrapperForwardStatMessage forward;
      forward.payload().LineInst = Field(frame, 4);
      LANKO_SEND(c, forward);
      return;
    }
    case 0xD: {
      WrapperDefineTimeDate now;
      now.payload().Year = 2026;
      LANKO_SEND(c, now);
      return;
    }
    // Other frames get no answer here, but they are recorded and the observer has seen them.
    default:
      return;
  }
}

bool ScriptedLankoServer::Send(const ILankoMsg& message) {
  const auto c = Current();
  return c && LANKO_SEND(*c, message) == 1;
}

// The payload must begin with the four bytes of the message id, as Writer lays it out.
bool ScriptedLankoServer::SendRaw(const uint8_t* payload, size_t length) {
  const auto c = Current();
  return c && c->WriteFrame(payload, length, "raw", __FILE__, __LINE__) == 1;
}

bool ScriptedLankoServer::SendId(uint32_t id) { return Send(LankoEmptyMessage(id)); }

// The wire order differs from the parameters: state comes first, then line and call.
bool ScriptedLankoServer::SendCallState(int line, int call, int state) {
  // The chained calls return a reference to the temporary Writer, so the move takes its bytes into
  // w before the temporary ends with this statement.
  const Writer w = std::move(Writer(kCallState)
                                 .Int(state)
                                 .Int(line)
                                 .Int(call)
                                 .Int(kNoPrivacyOrPrecedence)
                                 .Int(kNoPrivacyOrPrecedence)
                                 .Int(kNoPrivacyOrPrecedence));
  return SendRaw(w.bytes.data(), w.bytes.size());
}

// The text takes 32 bytes, at most 31 of them characters, and line and call follow it, so the body
// is 48 bytes whatever the text's length.
bool ScriptedLankoServer::SendPrompt(int line, int call, const std::string& text, int timeout) {
  const Writer w = std::move(Writer(kDisplayPromptStatus).Int(timeout).Text(text, kPromptField).Int(line).Int(call));
  return SendRaw(w.bytes.data(), w.bytes.size());
}

bool ScriptedLankoServer::SendLamp(int stimulus, int instance, int mode) {
  WrapperSetLampMessage m;
  m.payload().Stimulus = static_cast<uint32_t>(stimulus);
  m.payload().StimulusInstance = static_cast<uint32_t>(instance);
  m.payload().LampMode = static_cast<uint32_t>(mode);
  return Send(m);
}

bool ScriptedLankoServer::SendSelectSoftKeys(int line, int call, int set, uint32_t mask) {
  WrapperSelectSoftKeysMessage m;
  m.payload().LineInstance = static_cast<uint32_t>(line);
  m.payload().CallReference = static_cast<uint32_t>(call);
  m.payload().SoftKeySetIndex = set;
  m.payload().SoftkeyMap = mask;
  return Send(m);
}

bool ScriptedLankoServer::SendDisplayNotify(const std::string& text, int timeout) {
  WrapperDisplayNotifyMessage m;
  m.payload().MessageTimeout = static_cast<uint32_t>(timeout);
  Text(m.payload().DisplayMessage, text);
  return Send(m);
}

bool ScriptedLankoServer::SendCallInfo(int line, int call, int type, const std::string& calling,
                                       const std::string& called, const std::string& callingName,
                                       const std::string& calledName) {
  WrapperCallInfoMessage m;
  m.payload().LineInstance = line;
  m.payload().CallReference = call;
  m.payload().CallType = type;
  Text(m.payload().CallingParty, calling);
  Text(m.payload().CalledParty, called);
  Text(m.payload().CallingPartyName, callingName);
  Text(m.payload().CalledPartyName, calledName);
  return Send(m);
}

bool ScriptedLankoServer::SendStartTone(int tone, int line, int call) {
  const Writer w = std::move(Writer(kStartTone).Int(tone).Int(0).Int(line).Int(call));
  return SendRaw(w.bytes.data(), w.bytes.size());
}

bool ScriptedLankoServer::SendStopTone(int line, int call) {
  const Writer w = std::move(Writer(kStopTone).Int(line).Int(call));
  return SendRaw(w.bytes.data(), w.bytes.size());
}

bool ScriptedLankoServer::SendRinger(int ringMode) {
  const Writer w = std::move(Writer(kSetRinger).Int(ringMode));
  return SendRaw(w.bytes.data(), w.bytes.size());
}

// Uses the same id as the phone's own key presses, here sent from server to phone.
bool ScriptedLankoServer::SendKeypad(int button) {
  const Writer w = std::move(Writer(kKeypadButton).Int(button));
  return SendRaw(w.bytes.data(), w.bytes.size());
}

bool ScriptedLankoServer::SendForwardStatus(const Forward& f) {
  // The leading flag sums up the three kinds: busy alone above 0 already makes it 1. The body is
  // 12 bytes plus three pairs of a 4-byte value and a 24-byte number, 96 in all.
  const int active = f.all > 0 || f.busy > 0 || f.noAnswer > 0 ? 1 : 0;
  const Writer w = std::move(Writer(kForwardStat)
                                 .Int(active)
                                 .Int(f.line)
                                 .Int(f.all)
                                 .Number(f.allNumber)
                                 .Int(f.busy)
                                 .Number(f.busyNumber)
                                 .Int(f.noAnswer)
                                 .Number(f.noAnswerNumber));
  return SendRaw(w.bytes.data(), w.bytes.size());
}

bool ScriptedLankoServer::SendTimeDate() {
  Writer w(kDefineTimeDate);
  // Nine fields after the id make a body of 40 bytes, with the same values on every call.
  for (int32_t field : {2026, 12, 4, 17, 9, 30, 0, 0, 0}) w.Int(field);
  return SendRaw(w.bytes.data(), w.bytes.size());
}

bool ScriptedLankoServer::SendPromptCode(int line, int call, int phraseCode) {
  // The text is the byte 0x80 followed by the code's low byte: code 5 goes out as 80 05, which the
  // client reports as 105.
  return SendPrompt(line, call, std::string("\x80") + static_cast<char>(phraseCode));
}

std::vector<std::string> ScriptedLankoServer::Commands() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> out;
  for (const auto& f : frames_)
    if (std::string text = CommandText(f); !text.empty()) out.push_back(text);
  return out;
}

// Counts from the first frame recorded, not from the time of the call, so commands that came
// earlier count and a count of 0 returns at once.
bool ScriptedLankoServer::WaitForCommands(size_t count, int timeoutMs) {
  std::unique_lock guard(lock_);
  const auto enough = [&] {
    size_t seen = 0;
    for (const auto& f : frames_)
      if (!CommandText(f).empty()) ++seen;
    return seen >= count;
  };
  // The lock is released while waiting and held whenever the count is taken. After a timeout the
  // count is taken once more, and that decides the result.
  return arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), enough);
}

// Closes the connection but not the listener, so the phone can connect again. Serve ends on the
// closed socket, and Run then clears current_.
void ScriptedLankoServer::Drop() {
  if (const auto c = Current()) c->Close();
}

bool ScriptedLankoServer::WaitFor(uint32_t id, Frame* out, int timeoutMs, size_t nth) {
  std::unique_lock guard(lock_);
  const auto found = [&]() -> const Frame* {
    size_t seen = 0;
    for (const auto& f : frames_)
      if (f.id == id && ++seen == nth) return &f;
    return nullptr;
  };
  if (!arrived_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return found() != nullptr; }))
    return false;
  // The pointer leads into frames_, which may move its elements when Serve adds one, so the copy
  // is made while the lock is still held.
  if (out) *out = *found();
  return true;
}

// Returns copies in order of arrival, over all connections; Frame::connection tells them apart.
std::vector<Frame> ScriptedLankoServer::Received(uint32_t id) const {
  std::lock_guard guard(lock_);
  std::vector<Frame> out;
  for (const auto& f : frames_)
    if (f.id == id) out.push_back(f);
  return out;
}

std::vector<Frame> ScriptedLankoServer::All() const {
  std::lock_guard guard(lock_);
  return frames_;
}

// Counts the connections accepted so far, ended ones included.
int ScriptedLankoServer::Connections() const {
  std::lock_guard guard(lock_);
  return connections_;
}

}  // namespace testing_lanko
