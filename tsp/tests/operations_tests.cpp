// TAPI's call operations on a line opened on the scripted call-control server through the real protocol client:
// what each sends to the phone (as the server records it), the TAPI events that follow the server's answers, and
// the operations' refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/telephony/tapi.h"
#include "tsp/tests/ScriptedTonePlayer.h"
#include "tsp/tests/line_harness.h"

namespace tsp_testing {
namespace {

using testing_lanko::ServerScript;

// These must match EventText's format to the letter, since the tests compare whole strings. BUSY
// and IDLE differ only in the second parameter.
const std::string CI = "CALLINFO 0x0 0", DISPLAY = "CALLINFO 0x100000 0", AD0 = "ADDRESS 0",
                  BUSY = "DEVSPEC 0x1d 1 0", IDLE = "DEVSPEC 0x1d 0 0";
// S("ONHOLD") gives "CALLSTATE ONHOLD 0"; the state is written without its LINECALLSTATE_ prefix,
// as EventText strips it.
std::string S(const char* state, int mode = 0) { return std::string("CALLSTATE ") + state + " " + std::to_string(mode); }
using Texts = std::vector<std::string>;

ServerScript TwoLines() {
  ServerScript script;
  script.lines = {{1, "1001", ""}, {2, "1002", ""}};
  return script;
}

// A record as earlier operations and call states would have left it.
struct Record {
  // The cases fill these fields by position, so a new field belongs at the end with a default. A
  // callId and lineInst of -1 describe a call the server has not numbered yet.
  HTAPICALL htCall;
  HDRVCALL hdCall;
  int32_t callId;
  int32_t lineInst;
  uint32_t callState;
  uint32_t catalog = kCatalogNormal;
  HDRVCALL hdParent = 0, hdConsult = 0, hdConf = 0;
  int32_t lankoState = -1;
};

// A call the server numbered 40, connected on line 1.
const Record kConnected40{0x240, 640, 40, 1, LINECALLSTATE_CONNECTED};

// A forward list of UTF-16 destinations, each entry of the given mode.
std::vector<uint8_t> ForwardList(const std::vector<std::pair<uint32_t, std::string>>& entries) {
  // The header and all the entries come first and the destination texts follow them, so the first
  // text starts at the header size plus one LINEFORWARD per entry.
  const size_t fixed = kForwardListHeader + entries.size() * sizeof(LINEFORWARD);
  std::vector<uint8_t> bytes(fixed);
  for (size_t i = 0; i < entries.size(); ++i) {
    LINEFORWARD entry{};
    entry.dwForwardMode = entries[i].first;
    // Offsets count from the start of the list, not from the entry. The current end of the buffer
    // is where this entry's text is about to be appended.
    entry.dwDestAddressOffset = static_cast<uint32_t>(bytes.size());
    for (char c : entries[i].second) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), 0});
    bytes.insert(bytes.end(), {0, 0});
    // The size is in bytes and includes the two-byte terminator: "5559999" takes 7 * 2 + 2 = 16.
    entry.dwDestAddressSize = static_cast<uint32_t>(bytes.size()) - entry.dwDestAddressOffset;
    // The entry is copied in only after its text was appended, because the appending may move the
    // buffer; data() is read afresh here for the same reason.
    std::memcpy(bytes.data() + kForwardListHeader + i * sizeof(LINEFORWARD), &entry, sizeof entry);
  }
  const uint32_t total = static_cast<uint32_t>(bytes.size()), count = static_cast<uint32_t>(entries.size());
  // The total size and the entry count are the first two fields of a LINEFORWARDLIST. They are
  // written last, when the texts have settled the size.
  std::memcpy(bytes.data(), &total, 4);
  std::memcpy(bytes.data() + 4, &count, 4);
  return bytes;
}
// This is a view of the bytes and not a copy, so the vector must outlive every use of the pointer.
// The tests keep their lists in locals declared before the cases that capture them by reference.
const LINEFORWARDLIST* AsList(const std::vector<uint8_t>& bytes) {
  return reinterpret_cast<const LINEFORWARDLIST*>(bytes.data());
}

using Server = testing_lanko::ScriptedLankoServer;

// One operation: what it answers, sends and reports, and the server's answers that move it on.
struct OperationCase {
  // The cases are written by position. Those without server steps leave out the last two fields,
  // which then default to empty.
  const char* name;
  std::vector<Record> records;
  std::vector<std::tuple<int, int, int>> cache;  // line, call, protocol state
  std::function<int64_t(TLineDevice&)> operation;
  int64_t result;
  Texts commands;
  Texts events;  // of the operation itself
  // Server steps after the operation, each with the events it causes; then the commands of the whole case.
  std::vector<std::pair<std::function<bool(testing_lanko::ScriptedLankoServer&)>, Texts>> steps = {};
  // This list starts again from the operation's own commands. Left empty, it means that the steps
  // must not make the phone send anything beyond commands.
  Texts commandsAfterSteps = {};
};

class Operations : public TwoLineTest {
 protected:
  static void Insert(LineHarness& h, const std::vector<Record>& records) {
    // RefusalsLeaveThePhoneAlone calls this with the same mutex already held, so the mutex has to
    // allow a second lock by its own thread.
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    for (const Record& r : records) {
      TCallInfo record(r.htCall, r.hdCall, r.callId);
      record.m_lineInst = r.lineInst;
      record.m_addressId = r.lineInst > 0 ? r.lineInst - 1 : 0;
      record.m_dwCallState = r.callState;
      record.m_callCatalog = r.catalog;
      // The parent is written only when a case names one; otherwise the value set by the
      // constructor stays.
      if (r.hdParent) record.m_hdParentCall = r.hdParent;
      record.m_hdConsultCall = r.hdConsult;
      record.m_hdConfCall = r.hdConf;
      record.m_lankoState = r.lankoState;
      h.line->m_pCallInfoList->insert(record, __FILE__, __LINE__, "test");
    }
  }

  // The commands the phone sent since `from` once `count` of them have come.
  static Texts CommandsSince(LineHarness& h, size_t from, size_t count) {
    // The outcome of the wait is ignored on purpose: if commands are missing after the timeout,
    // the caller's comparison fails and shows which ones did come.
    h.server.WaitForCommands(from + count, 3000);
    const Texts all = h.server.Commands();
    // Everything after `from` is returned, not just `count` commands, so a surplus command that
    // has already arrived fails the comparison too. The min keeps the range valid if fewer than
    // `from` were recorded.
    return Texts(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
  }

  // Sends a server message (by the step), waits until the line handled it and returns the events it caused.
  static Texts After(LineHarness& h, const std::function<bool()>& send) {
    // Clearing comes before the send, so the result holds only what this message caused. The
    // barrier comes before the read, so the events of the message are complete by then.
    EventRecorder::Clear();
    EXPECT_TRUE(send());
    EXPECT_TRUE(h.Barrier());
    return EventTexts();
  }

  static void RunOperation(const OperationCase& c, const std::filesystem::path& trace);
};

// Plays one case on a harness of its own: it puts the starting calls in place, runs the operation,
// compares its result, events and commands, and then feeds in the server's steps one at a time.
// Commands are counted from a mark taken just before the operation, so the traffic of the
// registration does not matter.
void Operations::RunOperation(const OperationCase& c, const std::filesystem::path& trace) {
  SCOPED_TRACE(c.name);
  LineHarness h(TwoLines(), trace);
  h.line->fire_EndInit();
  Insert(h, c.records);
  // The cache is the protocol's view of the calls, kept apart from the call records. A case can
  // fill it alone, as the first make-call case does with calls that have no record.
  for (const auto& [line, call, state] : c.cache) h.line->CatchLankoCallState(line, call, state);
  // The barrier lets the line finish what the server has sent so far before the command mark is
  // taken and the events are cleared.
  ASSERT_TRUE(h.Barrier());
  const size_t start = h.server.Commands().size();
  EventRecorder::Clear();
  int64_t result;
  {
    // The operation runs under the line's mutex because several cases also look up records in the
    // call list, which the reader's work could otherwise change under them.
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    result = c.operation(*h.line);
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(EventTexts(), c.events);
  EXPECT_EQ(CommandsSince(h, start, c.commands.size()), c.commands);
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("server step " + std::to_string(i + 1));
    // Each step is compared before the next one is sent, so an event that arrives one step late
    // fails at the step where it was due.
    EXPECT_EQ(After(h, [&] { return c.steps[i].first(h.server); }), c.steps[i].second);
  }
  if (!c.commandsAfterSteps.empty())
    EXPECT_EQ(CommandsSince(h, start, c.commandsAfterSteps.size()), c.commandsAfterSteps);
  else
    EXPECT_EQ(h.server.Commands().size(), start + c.commands.size()) << "nothing more was sent";
}

// Follows one outgoing call from the key press to idle. The number is held back at first: the call
// starts with a soft key alone, and the digits go out only when the server plays tone 33 on the
// new call.
TEST_F(Operations, AMadeCallDialsAtTheInsideDialToneAndEndsIdle) {
  LineHarness h(TwoLines(), TraceFile());
  ASSERT_TRUE(h.Barrier());
  const size_t start = h.server.Commands().size();
  EventRecorder::Clear();
  ASSERT_EQ(h.line->_lineMakeCall(0, "5551234", 0x301, 501), 0);
  EXPECT_EQ(EventTexts(), Texts{S("UNKNOWN")});
  EXPECT_EQ(CommandsSince(h, start, 1), Texts{"softkey 2 1 0"});
  EXPECT_EQ(h.line->m_pendingRequestCode.load(), kRequestMakeCall);

  EXPECT_EQ(After(h, [&] { return h.server.SendCallState(1, 50, 1); }), (Texts{S("DIALTONE"), AD0, AD0, BUSY}));
  EXPECT_EQ(h.line->m_pendingRequestCode.load(), kRequestNone) << "the off-hook ends the watch";
  // The tone causes no TAPI event. Its only visible effect is the en-bloc command checked next.
  EXPECT_TRUE(After(h, [&] { return h.server.SendStartTone(33, 1, 50); }).empty());
  EXPECT_EQ(CommandsSince(h, start, 2), (Texts{"softkey 2 1 0", "enbloc 5551234"}));
  EXPECT_EQ(After(h, [&] { return h.server.SendCallState(1, 50, 3); }), (Texts{S("RINGBACK"), CI, BUSY}));
  EXPECT_EQ(After(h, [&] { return h.server.SendCallState(1, 50, 5); }), (Texts{S("CONNECTED"), BUSY}));
  // The later states add no commands: ringing, connecting and ending the call leave the count at
  // the two sent before.
  EXPECT_EQ(After(h, [&] { return h.server.SendCallState(1, 50, 2); }), (Texts{S("IDLE"), AD0, AD0, IDLE}));
  EXPECT_EQ(h.server.Commands().size(), start + 2) << "one en-bloc number, sent once";
}

// These operations are complete without an answer from the server, so the cases have no steps.
// What matters is the order of the keys: existing calls are dealt with before the key for the new
// or answered call is sent.
TEST_F(Operations, EachOperationDrivesThePhone) {
  // In the first case call 21 is ringing out (state 3) and gets key 9, the one a drop sends, while
  // call 20 is connected (state 5) and gets key 3, the one a hold sends. Answering holds the
  // connected call only if it is on another line; on the same line key 11 goes out alone. The hold
  // case adds 1, 2 and 4 for its three calls, so a result of 3 means that reference 99 was turned
  // down.
  const OperationCase cases[] = {
      {"make call while one call is connected and another still rings out",
       {},
       {{1, 21, 3}, {2, 20, 5}},
       [](TLineDevice& l) { return l._lineMakeCall(0, "5551234", 0x301, 501); },
       0,
       {"softkey 9 1 21", "softkey 3 2 20", "softkey 2 1 0"},
       {S("UNKNOWN")}},
      {"answer while a call on another line is connected",
       {{0x231, 631, 31, 1, LINECALLSTATE_OFFERING}, {0x230, 630, 30, 2, LINECALLSTATE_CONNECTED}},
       {},
       [](TLineDevice& l) { return l._lineAnswer(l.m_pCallInfoList->FindByCallId(31, -1)); },
       1,
       {"softkey 3 2 30", "softkey 11 1 31"},
       {}},
      {"answer while a call on the same line is connected",
       {{0x231, 631, 31, 1, LINECALLSTATE_OFFERING}, {0x230, 630, 30, 1, LINECALLSTATE_CONNECTED}},
       {},
       [](TLineDevice& l) { return l._lineAnswer(l.m_pCallInfoList->FindByCallId(31, -1)); },
       1,
       {"softkey 11 1 31"},
       {}},
      {"drop a numbered call twice",
       {kConnected40},
       {},
       [](TLineDevice& l) {
         // The first drop sends the key and the second sends nothing, so a repeated request does
         // not reach the phone twice. Neither reports an event, because idle would come with the
         // server's answer.
         l._lineDrop(640);
         l._lineDrop(640);
         return 0;
       },
       0,
       {"softkey 9 1 40"},
       {}},
      {"drop a call the server never numbered",
       {{0x241, 641, -1, -1, LINECALLSTATE_UNKNOWN}},
       {},
       [](TLineDevice& l) {
         // The server has no reference for this call, so there is nothing to send and no answer to
         // wait for. The drop reports idle by itself.
         l._lineDrop(641);
         return 0;
       },
       0,
       {},
       {S("IDLE"), AD0, AD0}},
      {"drop the unnumbered consultation of a transfer resumes the held call",
       {{0x240, 640, 40, 1, LINECALLSTATE_ONHOLDPENDTRANSFER, kCatalog1stPartyTransfer, 0, 641, 0, 8},
        {0x241, 641, -1, -1, LINECALLSTATE_UNKNOWN, kCatalogConsultTransfer, 640}},
       {},
       [](TLineDevice& l) {
         // Dropping the consultation must also undo the transfer on the held call. The result
         // packs three values: the state is shifted up by 8 bits, and the catalog and the
         // consultation handle are ORed in below it. A handle left at 641 or a leftover transfer
         // catalog would therefore set bits that the expected value lacks.
         l._lineDrop(641);
         const TCallInfo* held = l.m_pCallInfoList->FindByHdCall(640);
         return static_cast<int64_t>(held->m_dwCallState) << 8 | held->m_callCatalog | held->m_hdConsultCall;
       },
       static_cast<int64_t>(LINECALLSTATE_ONHOLD) << 8,
       {"softkey 10 1 40"},
       {S("IDLE"), AD0, AD0}},
      {"hold and unhold, and an unknown reference",
       {kConnected40},
       {},
       [](TLineDevice& l) { return (l._lineHold(40) ? 1 : 0) + (l._lineUnhold(40) ? 2 : 0) + (l._lineHold(99) ? 4 : 0); },
       3,
       {"softkey 3 1 40", "softkey 10 1 40"},
       {}},
  };
  // Every run builds a new harness, so calls and pending requests of one case cannot reach the
  // next.
  for (const OperationCase& c : cases) RunOperation(c, TraceFile());
}

// These operations begin with a single key, and the rest depends on what the server sends back.
// The steps show which message moves each one on, and which messages change only the TAPI state
// without a further command.
TEST_F(Operations, TheServersAnswersMoveTransfersConferencesForwardsAndPickupsOn) {
  // The list is declared here because the forward case captures it by reference and passes on a
  // view of its bytes.
  const auto forwardTo = ForwardList({{LINEFORWARDMODE_UNCOND, "5559999"}});
  // A blind transfer waits for prompt 4 and then sends one keypad command per digit, seven for
  // 5550100. Forwarding and pickup open the line with a stimulus and wait for tone 33 before they
  // press their own key. A forward with a number then keys the digits and hangs up with key 9;
  // without one it stops after key 5. The directed pickup has one more stage: its last step waits
  // for message 0xD before it sends the time and date, and only then does the number go out.
  const OperationCase cases[] = {
      {"transfer through hold and the transfer prompt",
       {kConnected40},
       {},
       [](TLineDevice& l) { return l._lineSetupTransfer(640, 0x242, 642); },
       0,
       {"softkey 4 0 0"},
       {},
       {{[](Server& s) { return s.SendCallState(1, 40, 8); }, {S("ONHOLDPENDTRANSFER"), IDLE}},
        {[](Server& s) { return s.SendPromptCode(1, 40, 4); },
         {S("ONHOLDPENDTRANSFER"), S("DIALTONE"), AD0, AD0, DISPLAY}},
        {[](Server& s) { return s.SendCallState(1, 41, 1); }, {S("DIALTONE"), AD0, AD0, BUSY}}}},
      {"blind transfer keys the number in at the transfer prompt",
       {kConnected40},
       {},
       [](TLineDevice& l) { return l._lineBlindTransfer(640, 643, "5550100"); },
       0,
       {"softkey 4 0 0"},
       {},
       {{[](Server& s) { return s.SendPromptCode(1, 40, 4); }, {DISPLAY}}},
       {"softkey 4 0 0", "keypad 5", "keypad 5", "keypad 5", "keypad 0", "keypad 1", "keypad 0", "keypad 0"}},
      {"conference through hold and the conference and connected prompts",
       {{0x100, 900, 30, 1, LINECALLSTATE_CONNECTED}},
       {},
       [](TLineDevice& l) { return l._lineSetupConference(900, 0x102, 902, 0x101, 901, 3); },
       0,
       {"softkey 13 0 0"},
       {},
       {{[](Server& s) { return s.SendCallState(1, 30, 8); },
         {S("CONFERENCED"), S("ONHOLDPENDCONF"), S("DIALTONE"), AD0, AD0, CI, BUSY}},
        {[](Server& s) { return s.SendCallState(1, 31, 1); }, {S("DIALTONE"), AD0, AD0, BUSY}},
        {[](Server& s) { return s.SendPromptCode(1, 31, 52); }, {S("CONFERENCED"), DISPLAY}},
        {[](Server& s) { return s.SendCallState(1, 31, 5); }, {S("CONNECTED"), BUSY}},
        {[](Server& s) { return s.SendPromptCode(1, 31, 24); }, {S("CONNECTED"), DISPLAY}}}},
      {"forward without a list cancels forwarding with the forward key alone",
       {},
       {},
       [](TLineDevice& l) { return l._lineForward(0, 0, nullptr, 0, 0x401, 701, nullptr); },
       0,
       {"stimulus 9 1"},
       {S("UNKNOWN")},
       {{[](Server& s) { return s.SendCallState(1, 60, 1); }, {S("DIALTONE"), AD0, AD0, BUSY}},
        {[](Server& s) { return s.SendStartTone(33, 1, 60); }, {}}},
       {"stimulus 9 1", "softkey 5 1 60"}},
      {"forward to a number keys it in at the inside dial tone and hangs up",
       {},
       {},
       [&forwardTo](TLineDevice& l) { return l._lineForward(0, 0, AsList(forwardTo), 0, 0x401, 701, nullptr); },
       0,
       {"stimulus 9 1"},
       {S("UNKNOWN")},
       {{[](Server& s) { return s.SendCallState(1, 60, 1); }, {S("DIALTONE"), AD0, AD0, BUSY}},
        {[](Server& s) { return s.SendStartTone(33, 1, 60); }, {}}},
       {"stimulus 9 1", "softkey 5 1 60", "keypad 5", "keypad 5", "keypad 5", "keypad 9", "keypad 9", "keypad 9",
        "keypad 9", "softkey 9 1 60"}},
      {"directed pickup sends its number after the time and date, once",
       {},
       {},
       [](TLineDevice& l) { return l._linePickupCall(1, "1003", 0x402, 702, true); },
       0,
       {"stimulus 9 2"},
       {S("UNKNOWN")},
       {{[](Server& s) { return s.SendCallState(2, 61, 1); }, {S("DIALTONE"), "ADDRESS 1", "ADDRESS 1", BUSY}},
        {[](Server& s) { return s.SendStartTone(33, 2, 61); }, {}},
        {[](Server& s) { return s.WaitFor(0xD) && s.SendTimeDate(); }, {}}},
       {"stimulus 9 2", "softkey 17 2 61", "timedate", "enbloc 1003"}},
      {"group pickup without a group number sends the key alone",
       {},
       {},
       [](TLineDevice& l) { return l._linePickupCall(0, "", 0x403, 703, false); },
       0,
       {"stimulus 9 1"},
       {S("UNKNOWN")},
       {{[](Server& s) { return s.SendCallState(1, 62, 1); }, {S("DIALTONE"), AD0, AD0, BUSY}},
        {[](Server& s) { return s.SendStartTone(33, 1, 62); }, {}}},
       {"stimulus 9 1", "softkey 18 1 62"}},
  };
  for (const OperationCase& c : cases) RunOperation(c, TraceFile());
}

// Checks that each refusal returns its own error code, records no call and sends no command. All
// cases share one harness, so each must put back the state it changes.
TEST_F(Operations, RefusalsLeaveThePhoneAlone) {
  struct Case {
    const char* name;
    std::vector<Record> records;
    // Changes the line after the records are in place, for refusals that depend on the
    // registration or on a line's settings.
    std::function<void(TLineDevice&)> prepare;
    std::function<int32_t(TLineDevice&)> operation;
    int32_t result;
  };
  // Each entry is acceptable by itself, so it is the count of two that gets the list refused.
  const auto twoEntries = ForwardList({{LINEFORWARDMODE_UNCOND, "1"}, {LINEFORWARDMODE_UNCOND, "2"}});
  // The destination is the one that forwards successfully in the test above; the mode differs from
  // LINEFORWARDMODE_UNCOND, and that alone causes the refusal.
  const auto busyEntry = ForwardList({{2, "5559999"}});
  auto pastTheEnd = ForwardList({{LINEFORWARDMODE_UNCOND, "5559999"}});
  // The text fills the end of the list, so moving its offset by 64 makes it end 64 bytes past
  // dwTotalSize. The total itself stays as it was.
  reinterpret_cast<LINEFORWARDLIST*>(pastTheEnd.data())->ForwardList[0].dwDestAddressOffset += 64;
  auto claimsMoreEntries = ForwardList({{LINEFORWARDMODE_UNCOND, "5559999"}});
  // The count still says one entry, but the total leaves only 8 bytes after the header, less than
  // a LINEFORWARD needs. The real buffer is longer, so the refusal has to come from the stated
  // size.
  reinterpret_cast<LINEFORWARDLIST*>(claimsMoreEntries.data())->dwTotalSize = kForwardListHeader + 8;
  auto none = [](TLineDevice&) {};
  auto fullLines = [](TLineDevice& l) {
    // Equality is enough to refuse a transfer or a conference, which need room for a second call.
    // A plain make call is refused only above the maximum, so its case sets the count directly.
    for (auto& line : l.m_lines) line.numCalls = line.maxCalls;
  };
  // The script has two lines, so address 2 is the first one that does not exist. Most cases start
  // from a call or an argument that would otherwise be accepted and change one thing, which ties
  // the error code to that cause. The order of checks shows in the blind transfer: a busy call
  // gives LINEERR_INUSE, while setting up a transfer of a held call gives LINEERR_INVALCALLSTATE.
  const Case cases[] = {
      {"make call without htCall", {}, none, [](TLineDevice& l) { return l._lineMakeCall(0, "1", 0, 501); },
       LINEERR_OPERATIONUNAVAIL},
      {"make call while not registered", {}, [](TLineDevice& l) { l.m_bConnected = false; },
       [](TLineDevice& l) { return l._lineMakeCall(0, "1", 0x301, 501); }, LINEERR_OPERATIONUNAVAIL},
      {"make call on an address the phone lacks", {}, none,
       [](TLineDevice& l) { return l._lineMakeCall(2, "1", 0x301, 501); }, LINEERR_INVALADDRESSID},
      {"make call with a handle in use", {kConnected40}, none,
       [](TLineDevice& l) { return l._lineMakeCall(0, "1", 0x301, 640); }, LINEERR_INVALCALLPARAMS},
      {"make call on a line above its maximum", {}, [](TLineDevice& l) { l.m_lines[0].numCalls = 3; },
       [](TLineDevice& l) { return l._lineMakeCall(0, "1", 0x301, 501); }, LINEERR_INUSE},
      {"set-up transfer without a free line", {kConnected40}, fullLines,
       [](TLineDevice& l) { return l._lineSetupTransfer(640, 0x242, 642); }, LINEERR_CALLUNAVAIL},
      {"set-up transfer while not registered", {kConnected40}, [](TLineDevice& l) { l.m_bConnected = false; },
       [](TLineDevice& l) { return l._lineSetupTransfer(640, 0x242, 642); }, LINEERR_OPERATIONUNAVAIL},
      {"set-up transfer while a call rings back", {kConnected40, {0x250, 650, 50, 2, LINECALLSTATE_RINGBACK}}, none,
       [](TLineDevice& l) { return l._lineSetupTransfer(640, 0x242, 642); }, LINEERR_INUSE},
      {"set-up transfer of an unknown call", {}, none,
       [](TLineDevice& l) { return l._lineSetupTransfer(649, 0x242, 642); }, LINEERR_INVALCALLHANDLE},
      {"set-up transfer of a held call", {{0x240, 640, 40, 1, LINECALLSTATE_ONHOLD}}, none,
       [](TLineDevice& l) { return l._lineSetupTransfer(640, 0x242, 642); }, LINEERR_INVALCALLSTATE},
      {"blind transfer without a free line", {kConnected40}, fullLines,
       [](TLineDevice& l) { return l._lineBlindTransfer(640, 643, "1"); }, LINEERR_CALLUNAVAIL},
      {"blind transfer with a dial tone on the line", {kConnected40, {0x250, 650, 50, 2, LINECALLSTATE_DIALTONE}},
       none, [](TLineDevice& l) { return l._lineBlindTransfer(640, 643, "1"); }, LINEERR_INUSE},
      {"blind transfer of a busy call", {{0x240, 640, 40, 1, LINECALLSTATE_BUSY}}, none,
       [](TLineDevice& l) { return l._lineBlindTransfer(640, 643, "1"); }, LINEERR_INUSE},
      {"set-up conference without a free line", {kConnected40}, fullLines,
       [](TLineDevice& l) { return l._lineSetupConference(640, 0x102, 902, 0x101, 901, 3); }, LINEERR_CALLUNAVAIL},
      {"set-up conference of an unknown call", {}, none,
       [](TLineDevice& l) { return l._lineSetupConference(649, 0x102, 902, 0x101, 901, 3); },
       LINEERR_INVALCALLHANDLE},
      {"forward with two entries", {}, none,
       [&twoEntries](TLineDevice& l) { return l._lineForward(0, 0, AsList(twoEntries), 0, 0x401, 701, nullptr); },
       LINEERR_INVALPARAM},
      {"forward on busy", {}, none,
       [&busyEntry](TLineDevice& l) { return l._lineForward(0, 0, AsList(busyEntry), 0, 0x401, 701, nullptr); },
       LINEERR_INVALPARAM},
      {"forward whose destination lies past the list", {}, none,
       [&pastTheEnd](TLineDevice& l) { return l._lineForward(0, 0, AsList(pastTheEnd), 0, 0x401, 701, nullptr); },
       LINEERR_INVALPARAM},
      {"forward whose entry does not fit the list", {}, none,
       [&claimsMoreEntries](TLineDevice& l) {
         return l._lineForward(0, 0, AsList(claimsMoreEntries), 0, 0x401, 701, nullptr);
       },
       LINEERR_INVALPARAM},
      {"forward on an address the phone lacks", {}, none,
       [](TLineDevice& l) { return l._lineForward(0, 2, nullptr, 0, 0x401, 701, nullptr); }, LINEERR_INVALADDRESSID},
      {"forward on an address with a numbered call", {kConnected40}, none,
       [](TLineDevice& l) { return l._lineForward(0, 0, nullptr, 0, 0x401, 701, nullptr); },
       LINEERR_OPERATIONUNAVAIL},
      {"pickup without hdCall", {}, none, [](TLineDevice& l) { return l._linePickupCall(0, "1", 0x402, 0, true); },
       LINEERR_OPERATIONUNAVAIL},
      {"pickup on an address the phone lacks", {}, none,
       [](TLineDevice& l) { return l._linePickupCall(5, "1", 0x402, 702, true); }, LINEERR_INVALADDRESSID},
      {"pickup on an auto-dial line", {}, [](TLineDevice& l) { l.m_lines[0].monitorType = 2; },
       [](TLineDevice& l) { return l._linePickupCall(0, "1", 0x402, 702, true); }, LINEERR_OPERATIONUNAVAIL},
      {"pickup on an address with a numbered call", {kConnected40}, none,
       [](TLineDevice& l) { return l._linePickupCall(0, "1", 0x402, 702, false); }, LINEERR_OPERATIONUNAVAIL},
      {"call information of an unknown call", {}, none,
       [](TLineDevice& l) {
         // The size is filled in properly, so the unknown handle is the only reason left for the
         // refusal.
         LINECALLINFO info{};
         info.dwTotalSize = sizeof info;
         return l._lineGetCallInfo(649, &info);
       },
       LINEERR_INVALCALLHANDLE},
  };
  LineHarness h(TwoLines(), TraceFile());
  h.line->fire_EndInit();
  const size_t start = h.server.Commands().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The guard covers the whole case, so the reader cannot see or alter the line while its counts
    // and connection flag are changed.
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    // A full copy is kept because prepare may change the counts or the monitor type of any line;
    // it is written back after the checks.
    const std::vector<LankoLineInfo> lines = h.line->m_lines;
    h.line->m_pCallInfoList->RemoveAll();
    Insert(h, c.records);
    c.prepare(*h.line);
    // Counted after the records and prepare, so that only a call added by the refused operation
    // would make a difference.
    const int count = h.line->m_pCallInfoList->GetCount();
    EXPECT_EQ(c.operation(*h.line), c.result);
    EXPECT_EQ(h.line->m_pCallInfoList->GetCount(), count) << "no call was recorded";
    h.line->m_lines = lines;
    // Some cases clear this flag. If it stayed false, later cases could be refused for not being
    // registered instead of for their own reason.
    h.line->m_bConnected = true;
  }
  // This must come after the loop has released the mutex, since the dispatcher needs it to trace
  // the barrier's mark. Once the mark is there, one comparison covers the commands of all the
  // cases.
  ASSERT_TRUE(h.Barrier());
  EXPECT_EQ(h.server.Commands().size(), start) << "nothing reached the phone";
}

TEST_F(Operations, TheLinesCapacityAndTheConferenceHandles) {
  LineHarness h(TwoLines(), TraceFile());
  TMutexGuard guard(*h.line->m_LineDeviceMutex);
  // A line whose number of calls equals its maximum still takes a call: the server refuses what it cannot hold.
  h.line->m_lines[0].numCalls = h.line->m_lines[0].maxCalls;
  EXPECT_EQ(h.line->_lineMakeCall(0, "1", 0x301, 501), 0);
  // A conference without its TAPI handles is refused, but the call is marked and the request left pending.
  Insert(h, {{0x100, 900, 30, 1, LINECALLSTATE_CONNECTED}});
  // The make call above leaves its own request pending. Resetting it here proves that the code
  // checked below was set by the conference.
  h.line->m_pendingRequestCode = kRequestNone;
  // The 0 is the missing call handle for the conference; the consultation's handles and the call
  // to be conferenced are valid.
  EXPECT_EQ(h.line->_lineSetupConference(900, 0, 902, 0x101, 901, 3), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(h.line->m_pCallInfoList->FindByHdCall(900)->m_callCatalog, kCatalog1stPartyConf);
  EXPECT_EQ(h.line->m_pendingRequestCode.load(), kRequestSetupConference);
  // The refusal comes before a record is made for the conference call, although the first call has
  // already been marked.
  EXPECT_EQ(h.line->m_pCallInfoList->FindByHdCall(902), nullptr);
}

TEST_F(Operations, SimulatedDialToneAndClosingTheLastCall) {
  // The value has to be in the registry before the harness builds and opens the device; the
  // assertion below confirms that it was picked up.
  SeedRegistry({Dword("Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1", "SimulateDialtone", 1)});
  LineHarness h(TwoLines(), TraceFile());
  ASSERT_TRUE(h.line->m_bSimulateDialtone);
  ASSERT_TRUE(h.Barrier());
  EventRecorder::Clear();
  ASSERT_EQ(h.line->_lineMakeCall(0, "5551234", 0x301, 501), 0);
  // With the simulation on, the dial tone is reported within the operation itself. Without it the
  // call starts as UNKNOWN and the tone waits for the server's first call state.
  EXPECT_EQ(EventTexts(), (Texts{S("DIALTONE"), AD0, AD0}));
  // The players of the line stop once its last call is closed.
  ITone* ring = h.line->GetRingThreadInstance();
  ITone* tone = h.line->GetToneThreadInstance();
  ASSERT_NE(ring, nullptr);
  ASSERT_NE(tone, nullptr);
  // Call 501 is the only one on the line, so closing it empties the list, raises the close signal
  // and stops both players.
  h.line->_lineCloseCall(501);
  EXPECT_EQ(h.line->m_pCallInfoList->GetCount(), 0);
  EXPECT_TRUE(h.line->m_bCloseSignal.load());
  // The cast holds because the fixture installed ScriptedTonePlayer as the player. The exact list
  // also shows that nothing was played before the single stop.
  EXPECT_EQ(static_cast<ScriptedTonePlayer*>(ring)->Played(), Texts{"stop"});
  EXPECT_EQ(static_cast<ScriptedTonePlayer*>(tone)->Played(), Texts{"stop"});
}

TEST_F(Operations, CallInformationCarriesTheRecordsTexts) {
  LineHarness h(TwoLines(), TraceFile());
  Insert(h, {{0x240, 640, 40, 1, LINECALLSTATE_CONNECTED}});
  {
    // The lookup returns a pointer to the record itself, so its fields are changed under the mutex
    // that guards the list.
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    TCallInfo* call = h.line->m_pCallInfoList->FindByHdCall(640);
    CopyFieldText(call->m_szDestAddress, "5551234");
    CopyFieldText(call->m_szRedirect, "1009");
    call->m_remoteMultiline = 1;
  }
  // The buffer is larger than the fixed structure because the texts are stored behind it, at
  // offsets counted from the start of the buffer.
  std::vector<uint8_t> buffer(1024);
  auto* info = reinterpret_cast<LINECALLINFO*>(buffer.data());
  info->dwTotalSize = static_cast<uint32_t>(buffer.size());
  ASSERT_EQ(h.line->_lineGetCallInfo(640, info), 0);
  auto text = [&](uint32_t size, uint32_t offset) {
    // Sizes are in bytes and include the terminator: 16 bytes for "5551234" give 16 / 2 - 1 = 7
    // characters. The size must be at least 2, or the subtraction wraps around.
    return platform::telephony::Utf16ToUtf8(reinterpret_cast<const char16_t*>(buffer.data() + offset),
                                            size / 2 - 1);
  };
  EXPECT_EQ(text(info->dwCalledIDSize, info->dwCalledIDOffset), "5551234");
  EXPECT_EQ(text(info->dwRedirectingIDSize, info->dwRedirectingIDOffset), "1009");
  EXPECT_EQ(text(info->dwDevSpecificSize, info->dwDevSpecificOffset), "1");
  EXPECT_EQ(info->dwRedirectingIDFlags, LINECALLPARTYID_ADDRESS);
  // The redirecting and the redirection party are separate fields. The record's redirect text
  // fills the first, and the second stays marked as unavailable.
  EXPECT_EQ(info->dwRedirectionIDFlags, LINECALLPARTYID_UNAVAIL);
  EXPECT_EQ(info->dwLineDeviceID, kTestDeviceId);
  EXPECT_EQ(info->dwCallStates, 0xFB7Fu);
  // Equal sizes mean that every text fitted into the 1024 bytes; a larger needed size would tell
  // the caller to try again with more room.
  EXPECT_EQ(info->dwNeededSize, info->dwUsedSize);
  // A record too small for the fixed part gets only its needed size.
  LINECALLINFO small{};
  small.dwTotalSize = 100;
  // A short record still counts as success, so a caller has to compare the needed size with its
  // own. The called number stays at size 0 although the call has one.
  ASSERT_EQ(h.line->_lineGetCallInfo(640, &small), 0);
  EXPECT_EQ(small.dwNeededSize, sizeof(LINECALLINFO));
  EXPECT_EQ(small.dwCalledIDSize, 0u);
}

}  // namespace
}  // namespace tsp_testing
