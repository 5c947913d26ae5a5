/*
 * Moves the phone's calls from state to state in answer to three inputs: frames the phone sends
 * (Observe), lines of standard input (Command) and the passing of time (Tick). Observe turns a
 * frame into words and hands them to SoftKey, StartCall or the number handling, which change a
 * call through SetState; that keeps the new state with Keep and then sends it to the phone. A
 * state typed as a command takes the other order: it is sent first and kept afterwards. All inputs
 * share the call map, the connected order and the consultation, so each takes lock_ before
 * touching them. Tick has to run regularly, because nothing else completes a number keyed digit by
 * digit.
 */
#include "testing/lanko/PhoneSystem.h"

#include <algorithm>

#include "platform/base/base.h"
#include "testing/program_lines.h"

namespace testing_lanko {

namespace {

using testing_support::Number;
using testing_support::SayLine;
using testing_support::WordsOf;

// The soft keys of the phone protocol by their event numbers.
constexpr int kSoftKeyNewCall = 2, kSoftKeyHold = 3, kSoftKeyTransfer = 4, kSoftKeyForwardAll = 5,
              kSoftKeyEndCall = 9, kSoftKeyResume = 10, kSoftKeyAnswer = 11, kSoftKeyConference = 13,
              kSoftKeyPark = 14, kSoftKeyPickup = 17, kSoftKeyGroupPickup = 18, kSoftKeyDoNotDisturb = 22;
// The one stimulus Observe acts on; it starts a call on the line named with it, and other stimuli
// are only reported.
constexpr int kStimulusLine = 9;
// The call states of the protocol.
constexpr int kStateOffHook = 1, kStateOnHook = 2, kStateRingOut = 3, kStateRingIn = 4, kStateConnected = 5,
              kStateHold = 8, kStateCallPark = 11;
// Sent with the call info of an incoming call and of a picked-up one alike.
constexpr int kCallTypeInbound = 1;
constexpr int kInsideDialTone = 33;
// Prompts by their phrase codes in the server's phrase table.
constexpr int kPhraseTransfer = 4, kPhraseConference = 52;
constexpr int kFirstCallReference = 70001;
constexpr int kFirstParkNumber = 7001;

// The call states of the protocol by name.
const std::map<std::string, int>& StateNames() {
  // Built once, on the first call, and shared by later ones, so the iterators SendToCall compares
  // come from the same map.
  static const std::map<std::string, int> names = {
      {"offhook", 1},      {"onhook", 2},        {"ringout", 3},  {"ringin", 4},
      {"connected", 5},    {"busy", 6},          {"congestion", 7}, {"hold", 8},
      {"callwaiting", 9},  {"calltransfer", 10}, {"callpark", 11}, {"proceed", 12},
      {"callremotemultiline", 13}, {"invalidnumber", 14}};
  return names;
}

std::string Where(int line, int call) { return std::to_string(line) + " " + std::to_string(call); }

}  // namespace

// The list must hold at least one line, as front() is taken from it. That first line receives
// incoming calls and stands in wherever a call's own line is not known.
PhoneSystem::PhoneSystem(const std::vector<Button>& lines, bool answerAtOnce)
    : answerAtOnce_(answerAtOnce),
      firstLine_(lines.front()),
      nextCall_(kFirstCallReference),
      nextPark_(kFirstParkNumber),
      server_(Script(lines)) {
  server_.SetObserver([this](const Frame& frame) { Observe(frame); });
}

ServerScript PhoneSystem::Script(const std::vector<Button>& lines) {
  ServerScript script;
  script.lines = lines;
  return script;
}

bool PhoneSystem::Command(const std::string& line) {
  // A blank line gets no answer and "quit" ends the session; any other line is answered with
  // exactly one "ok" or "error" line that repeats it, which lets a test match answers to commands.
  // An unknown word leaves done false and so ends as an error.
  const std::vector<std::string> words = WordsOf(line);
  if (words.empty()) return true;
  if (words[0] == "quit") return false;
  bool done = false;
  if (words[0] == "state" || words[0] == "tone") done = SendToCall(words);
  if (words[0] == "incoming") done = Incoming(words);
  if (words[0] == "drop" && words.size() == 1) {
    server_.Drop();
    done = true;
  }
  SayLine(done ? "ok " + line : "error " + line);
  return true;
}

void PhoneSystem::Tick() {
  std::lock_guard guard(lock_);
  // Read after the lock is taken: Observe stamps lastKey under the same lock, so a stamp is not
  // later than now and the unsigned subtraction does not wrap. A last key at tick 5000 completes
  // its number at the first Tick at 6000 or later.
  const uint64_t now = platform::TickCount64();
  std::vector<int> complete;
  // Calls marked for forwarding or pickup are passed over, since their digits are not a number to
  // dial, and dialled keeps a number from being taken twice. The references are gathered first, so
  // that the walk over the map is over before NumberDialled changes the calls.
  for (const auto& [reference, call] : calls_)
    if (call.purpose == Purpose::kDial && !call.dialled && !call.digits.empty() &&
        now - call.lastKey >= static_cast<uint64_t>(kNumberCompleteMs))
      complete.push_back(reference);
  for (int reference : complete) NumberDialled(reference);
}

// "state <state> [<line> <call>]" and "tone <tone> [<line> <call>]".
bool PhoneSystem::SendToCall(const std::vector<std::string>& words) {
  // Either the call is left out, or both line and call are given; a line alone is refused.
  if (words.size() != 2 && words.size() != 4) return false;
  int value = 0, line = 0, call = 0;
  const auto named = StateNames().find(words[1]);
  // Names count for states only; a tone has to be a number. "state connected" and "state 5" both
  // yield 5.
  if (words[0] == "state" && named != StateNames().end()) {
    value = named->second;
  } else if (!Number(words[1], value)) {
    return false;
  }
  std::lock_guard guard(lock_);
  if (words.size() == 4) {
    if (!Number(words[2], line) || !Number(words[3], call)) return false;
  } else {
    // Without a call given, the last one made or received is meant, and 0 says there has been none
    // yet. That call may already be on hook and out of the map, in which case the first line's
    // instance is used.
    if (lastCall_ == 0) return false;
    call = lastCall_;
    const auto known = calls_.find(call);
    line = known != calls_.end() ? known->second.line : firstLine_.instance;
  }
  if (words[0] == "tone") return server_.SendStartTone(value, line, call);
  // Sent directly rather than through SetState, which ignores a call it does not know; a test may
  // name one the system never started. Such a call is added to the map below, unless the state is
  // on hook, where there is nothing to keep.
  if (!server_.SendCallState(line, call, value)) return false;
  // What the test sends stands for the far end: the system goes on from the state it gave.
  if (calls_.count(call) || value != kStateOnHook) {
    calls_[call].line = line;
    Keep(call, value);
  }
  return true;
}

// "incoming <number> [<name>...]".
bool PhoneSystem::Incoming(const std::vector<std::string>& words) {
  if (words.size() < 2) return false;
  std::string name;
  // Puts the name back together with single spaces: "incoming 555 Front Desk" has "Front" at index
  // 2, without a space, and "Desk" at 3, with one.
  for (size_t i = 2; i < words.size(); ++i) name += (i > 2 ? " " : "") + words[i];
  std::lock_guard guard(lock_);
  const int line = firstLine_.instance;
  const int call = nextCall_++;
  lastCall_ = call;
  Call& ringing = calls_[call];
  ringing.line = line;
  ringing.party = words[1];
  ringing.partyName = name;
  // The call must be in the map with its line before this, because SetState looks both up. The
  // ringing state goes out first, then the caller's details.
  SetState(call, kStateRingIn);
  if (!server_.SendCallInfo(line, call, kCallTypeInbound, words[1], firstLine_.number, name, firstLine_.name))
    return false;
  SayLine("sent callinfo " + Where(line, call));
  return true;
}

void PhoneSystem::Observe(const Frame& frame) {
  if (frame.connection != connection_) {
    connection_ = frame.connection;
    SayLine("connection " + std::to_string(frame.connection));
  }
  // Frames that give no command text are dropped here. The others are reported before they are
  // acted on, so a "command" line precedes the "sent" lines it causes.
  const std::string command = ScriptedLankoServer::CommandOf(frame);
  if (command.empty()) return;
  SayLine("command " + command);
  const std::vector<std::string> words = WordsOf(command);
  int key = 0, line = 0, call = 0;
  std::lock_guard guard(lock_);
  if (words.size() == 4 && words[0] == "softkey" && Number(words[1], key) && Number(words[2], line) &&
      Number(words[3], call)) {
    SoftKey(key, line, call);
  } else if (words.size() == 3 && words[0] == "stimulus" && Number(words[1], key) && Number(words[2], line) &&
             key == kStimulusLine && line > 0) {
    StartCall(line);
  } else if (words.size() == 2 && words[0] == "keypad") {
    // Keys pressed while no call is off hook are ignored. Each key restarts the wait that Tick
    // measures from lastKey.
    const int dialling = Dialling();
    if (dialling == 0) return;
    Call& c = calls_[dialling];
    c.digits += words[1];
    c.lastKey = platform::TickCount64();
  } else if (words.size() == 2 && words[0] == "enbloc") {
    // A number sent en bloc replaces any digits keyed so far and is acted on at once, without
    // waiting for Tick. It belongs to the last call, which is looked up with find so that one
    // already gone is not created again.
    const auto last = calls_.find(lastCall_);
    if (last == calls_.end()) return;
    last->second.digits = words[1];
    if (last->second.purpose == Purpose::kPickup)
      Pickup(lastCall_, words[1]);
    else
      NumberDialled(lastCall_);
  }
}

void PhoneSystem::SoftKey(int key, int line, int call) {
  const auto known = calls_.find(call);
  // True only for a call in the map, so known may be dereferenced only behind this test. Answer
  // and EndCall do without it, as they also accept calls the system did not keep.
  const bool onCall = call > 0 && known != calls_.end();
  switch (key) {
    case kSoftKeyNewCall:
      if (line > 0) StartCall(line);  // line 0 is the speaker, not a call
      return;
    case kSoftKeyHold:
      if (onCall && known->second.state == kStateConnected) SetState(call, kStateHold);
      return;
    case kSoftKeyResume:
      if (!onCall || known->second.state != kStateHold) return;
      // One call talks at a time: the one talking now is held first.
      if (const int talking = Active(); talking != 0) SetState(talking, kStateHold);
      // Holding the other call leaves the map entries in place, so the call resumed here is still
      // there.
      SetState(call, kStateConnected);
      return;
    case kSoftKeyAnswer:
      if (call > 0) {
        calls_[call].line = line;
        SetState(call, kStateConnected);
      }
      return;
    case kSoftKeyEndCall:
      if (call > 0) EndCall(call);
      return;
    case kSoftKeyTransfer:
    case kSoftKeyConference: {
      const Consultation kind = key == kSoftKeyTransfer ? Consultation::kTransfer : Consultation::kConference;
      // The second press of the same key joins the calls. The other key, pressed while a
      // consultation is open, matches neither branch and does nothing.
      if (consultation_ == kind)
        JoinConsultation();
      else if (consultation_ == Consultation::kNone)
        StartConsultation(kind);
      return;
    }
    case kSoftKeyPark:
      if (const int active = Active(); active != 0) Park(active);
      return;
    case kSoftKeyPickup:
      // Only marks the call; the park number follows in an "enbloc" command, which Observe then
      // passes to Pickup.
      if (onCall) known->second.purpose = Purpose::kPickup;
      return;
    case kSoftKeyGroupPickup:
      // The phone's group has no other phone whose call could be picked up.
      if (onCall) Pickup(call, "");
      return;
    case kSoftKeyForwardAll:
      if (onCall) PressForward(call);
      return;
    case kSoftKeyDoNotDisturb:
      if (onCall && known->second.state == kStateRingIn) SetState(call, kStateOnHook);
      return;
    default:
      return;
  }
}

// The phone asked for a new call on a line: it is off hook there, and hears the inside dial tone.
int PhoneSystem::StartCall(int line) {
  // References are handed out in rising order, 70001 first, and shared with incoming calls.
  // Dialling relies on this to find the newest call.
  const int call = nextCall_++;
  lastCall_ = call;
  calls_[call].line = line;
  SetState(call, kStateOffHook);
  if (server_.SendStartTone(kInsideDialTone, line, call))
    SayLine("sent tone " + std::to_string(kInsideDialTone) + " " + Where(line, call));
  return call;
}

void PhoneSystem::SetState(int call, int state) {
  const auto known = calls_.find(call);
  if (known == calls_.end()) return;
  // Copied before Keep, which erases the entry when the state is on hook. The state is kept even
  // if sending it fails; only the "sent" line is then missing.
  const int line = known->second.line;
  Keep(call, state);
  if (server_.SendCallState(line, call, state))
    SayLine("sent state " + std::to_string(state) + " " + Where(line, call));
}

// A call on hook is gone, and so is the consultation it was part of.
void PhoneSystem::Keep(int call, int state) {
  const auto known = calls_.find(call);
  if (known == calls_.end()) return;
  known->second.state = state;
  // Taking the call out first keeps it in the list at most once and drops it when it leaves the
  // connected state. With 70001 and 70002 connected in that order, connecting 70001 again gives
  // 70002, 70001, and Active returns 70001.
  connectedOrder_.erase(std::remove(connectedOrder_.begin(), connectedOrder_.end(), call), connectedOrder_.end());
  if (state == kStateConnected) connectedOrder_.push_back(call);
  if (state == kStateOnHook) {
    calls_.erase(known);
    if (call == consulted_ || call == consulting_) {
      consultation_ = Consultation::kNone;
      consulted_ = consulting_ = 0;
    }
  }
}

int PhoneSystem::Active() const { return connectedOrder_.empty() ? 0 : connectedOrder_.back(); }

// The call at its dial tone that keys go to: the one started last.
int PhoneSystem::Dialling() const {
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it)
    if (it->second.state == kStateOffHook) return it->first;
  return 0;
}

void PhoneSystem::StartConsultation(Consultation kind) {
  const int held = Active();
  if (held == 0) return;
  const int line = calls_[held].line;
  SetState(held, kStateHold);
  if (kind == Consultation::kTransfer && server_.SendPromptCode(line, held, kPhraseTransfer))
    SayLine("sent prompt " + std::to_string(kPhraseTransfer) + " " + Where(line, held));
  const int consultation = StartCall(line);
  consultation_ = kind;
  // Recorded only now that StartCall has supplied the second reference; JoinConsultation needs
  // both.
  consulted_ = held;
  consulting_ = consultation;
}

void PhoneSystem::JoinConsultation() {
  // Local copies are needed because putting either call on hook makes Keep set both members to 0.
  const int held = consulted_, consultation = consulting_;
  const Consultation kind = consultation_;
  if (!calls_.count(held) || !calls_.count(consultation)) return;
  if (kind == Consultation::kTransfer) {
    // The two parties talk to each other: neither call stays at the phone.
    SetState(held, kStateOnHook);
    SetState(consultation, kStateOnHook);
    return;
  }
  const int line = calls_[consultation].line;
  if (server_.SendPromptCode(line, consultation, kPhraseConference))
    SayLine("sent prompt " + std::to_string(kPhraseConference) + " " + Where(line, consultation));
  consultation_ = Consultation::kNone;
  consulted_ = consulting_ = 0;
  SetState(consultation, kStateConnected);
  SetState(held, kStateOnHook);
}

void PhoneSystem::Park(int call) {
  const std::string number = std::to_string(nextPark_++);
  const Call& parked = calls_[call];
  // The line and party are copied before the call goes on hook, since that erases the entry parked
  // refers to.
  parked_[number] = Parked{parked.line, parked.party, parked.partyName};
  SayLine("parked " + number + " " + Where(parked.line, call));
  SetState(call, kStateCallPark);
  SetState(call, kStateOnHook);
}

void PhoneSystem::Pickup(int call, const std::string& number) {
  const auto parked = parked_.find(number);
  if (parked == parked_.end()) {
    SetState(call, kStateOnHook);
    return;
  }
  Call& picking = calls_[call];
  // Party and name move to this call before the parked entry is erased, so a park number can be
  // picked up once. An unknown number ends the call instead.
  picking.party = parked->second.party;
  picking.partyName = parked->second.partyName;
  picking.dialled = true;
  parked_.erase(parked);
  SetState(call, kStateConnected);
  if (server_.SendCallInfo(picking.line, call, kCallTypeInbound, picking.party, firstLine_.number, picking.partyName,
                           firstLine_.name))
    SayLine("sent callinfo " + Where(picking.line, call));
}

void PhoneSystem::PressForward(int call) {
  Call& forwarding = calls_[call];
  if (!forwarding_) {
    // From here Tick no longer dials the call's digits; they wait for EndCall. Digits keyed before
    // the press are discarded, so 5, 5, 5 keyed after it make the forward number 555.
    forwarding.purpose = Purpose::kForward;
    forwarding.digits.clear();
    return;
  }
  forwarding_ = false;
  forwardNumber_.clear();
  ScriptedLankoServer::Forward status;
  status.line = forwarding.line;
  if (server_.SendForwardStatus(status)) SayLine("sent forward off " + std::to_string(status.line));
  SetState(call, kStateOnHook);
}

void PhoneSystem::EndCall(int call) {
  const auto known = calls_.find(call);
  if (known == calls_.end()) {
    // A call the system did not keep (one a test scripted) still goes on hook.
    calls_[call].line = firstLine_.instance;
    SetState(call, kStateOnHook);
    return;
  }
  // With no digits keyed, forwarding stays off and the call simply ends. The number is copied and
  // its status sent before SetState erases the call.
  if (known->second.purpose == Purpose::kForward && !known->second.digits.empty()) {
    forwarding_ = true;
    forwardNumber_ = known->second.digits;
    ScriptedLankoServer::Forward status;
    status.line = known->second.line;
    status.all = 1;
    status.allNumber = forwardNumber_;
    if (server_.SendForwardStatus(status))
      SayLine("sent forward all " + std::to_string(status.line) + " " + forwardNumber_);
  }
  SetState(call, kStateOnHook);
}

// The far end has the number; it answers when the system answers every call.
void PhoneSystem::NumberDialled(int call) {
  Call& dialled = calls_[call];
  dialled.dialled = true;
  dialled.party = dialled.digits;
  SayLine("dialled " + dialled.digits + " " + Where(dialled.line, call));
  // Without answering at once the call stays in its present state until a "state" command or a key
  // moves it on.
  if (!answerAtOnce_) return;
  SetState(call, kStateRingOut);
  SetState(call, kStateConnected);
}

}  // namespace testing_lanko
