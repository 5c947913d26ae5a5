// The phone system that the scripted call-control server program plays for the one phone connected to it: what
// a phone system does by itself for every key the phone presses, so that a machine without one, or a test in
// another process, sees calls go the way they go at a real one. Soft keys on a call, by their event numbers:
//
//   NewCall (2), the Line stimulus (9)   a new call on the line: off hook, then the inside dial tone
//   Hold (3) / Resume (10)               the call is held / connected again (another connected call is held
//                                        first)
//   Transfer (4) on the active call      the call is held with the "Trnsfer" prompt and a consultation call
//                                        starts (off hook, dial tone); pressed again, the two parties are joined
//                                        and both calls leave the phone (on hook)
//   Confrn (13) on the active call       the call is held and a consultation call starts; pressed again, the
//                                        "Conference" prompt, the consultation call becomes the conference
//                                        (connected) and the held call leaves the phone
//   Park (14) on the active call         the call is parked at the next park number (from 7001; the park state,
//                                        then on hook); a directed pickup of that number takes it back
//   PickUp (17) + the number, GPickUp (18)  the call parked at the number is connected on this call, with its
//                                        party; with nothing to pick up the call goes on hook
//   CFwdAll (5)                          while forwarding is off, the number keyed on the call until its
//                                        EndCall becomes the forward-all number; while it is on, forwarding goes
//                                        off and the call goes on hook; either way the forward status follows
//   EndCall (9) / Answer (11)            on hook / connected
//   DND (22) on a ringing call           the caller is turned away: the call goes on hook
//
// "Active" is the phone's connected call (the one connected last). A number dialled on a call at its dial tone,
// en bloc or key by key (complete when no key followed for kNumberCompleteMs), is taken by the far end; with
// answerAtOnce the far end answers: ring-out, then connected. Every state, prompt and forward status the system
// sends is said on standard output ("sent state|tone|prompt|forward ...").
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/lanko/ScriptedLankoServer.h"

namespace testing_lanko {

class PhoneSystem {
 public:
  static constexpr int kNumberCompleteMs = 1000;

  PhoneSystem(const std::vector<Button>& lines, bool answerAtOnce);
  uint16_t Port() const { return server_.Port(); }

  // One command of standard input (see the program's usage); false for "quit".
  bool Command(const std::string& line);
  // Ends the numbers whose last key is kNumberCompleteMs old; called at least every 100 ms.
  void Tick();

 private:
  enum class Purpose { kDial, kForward, kPickup };
  struct Call {
    int line = 0;
    int state = 0;
    Purpose purpose = Purpose::kDial;
    std::string digits;    // keyed at the dial tone, not yet taken
    uint64_t lastKey = 0;  // when the last of them came
    bool dialled = false;  // the far end has the number
    std::string party, partyName;  // the far end, when the system knows it
  };
  enum class Consultation { kNone, kTransfer, kConference };
  struct Parked {
    int line;
    std::string party, partyName;
  };

  static ServerScript Script(const std::vector<Button>& lines);
  void Observe(const Frame& frame);
  void SoftKey(int key, int line, int call);
  bool SendToCall(const std::vector<std::string>& words);
  bool Incoming(const std::vector<std::string>& words);

  // Each of these is called with lock_ held.
  int StartCall(int line);
  // Sends the state of a call and keeps it (Keep alone for a state already sent).
  void SetState(int call, int state);
  void Keep(int call, int state);
  int Active() const;
  int Dialling() const;
  void StartConsultation(Consultation kind);
  void JoinConsultation();
  void Park(int call);
  void Pickup(int call, const std::string& number);
  void PressForward(int call);
  void EndCall(int call);
  void NumberDialled(int call);

  const bool answerAtOnce_;
  const Button firstLine_;
  int connection_ = 0;  // the server's thread alone
  std::recursive_mutex lock_;
  std::map<int, Call> calls_;  // by call reference, while not on hook
  int nextCall_;
  int lastCall_ = 0;  // the call the phone made or got last
  std::vector<int> connectedOrder_;  // connected calls, the one connected last at the back
  Consultation consultation_ = Consultation::kNone;
  int consulted_ = 0, consulting_ = 0;  // the held call and the consultation call
  std::map<std::string, Parked> parked_;  // by park number
  int nextPark_;
  bool forwarding_ = false;
  std::string forwardNumber_;
  ScriptedLankoServer server_;  // last: its thread, which calls Observe, ends first
};

}  // namespace testing_lanko
