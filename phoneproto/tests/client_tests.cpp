// The phone protocol client against the scripted call-control server on loopback: registration, lines, calls,
// commands on the wire, keep-alive, connection loss and tear-down.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "phoneproto/LankoRawMessages.h"
#include "phoneproto/LankoServerMessages.h"
#include "phoneproto/LankoStationMessages.h"
#include "phoneproto/ZvLanko.h"
#include "platform/base/base.h"
#include "phoneproto/tests/event_recorder.h"
#include "testing/lanko/ScriptedLankoServer.h"

namespace {

using testing_lanko::Button;
using testing_lanko::Frame;
using testing_lanko::ScriptedLankoServer;
using testing_lanko::ServerScript;

using lanko_test::Client;
using lanko_test::Recorder;

// Sets are found by their position in softKeySets, so the empty entries keep the two filled ones
// at 1 and 4, the numbers the tests ask for. Button 3 has neither number nor name, which is why
// the tests expect two lines from three buttons.
ServerScript TwoLines() {
  ServerScript script;
  script.lines = {{1, "1001", "Alice"}, {2, "1002", "Second"}, {3, "", ""}};
  script.speedDials = {{4, "5551000", "Bob"}};
  // Set 1 (Connected) offers Hold, Transfer and EndCall; set 4 (OffHook) Redial and EndCall.
  script.softKeySets = {{}, {3, 4, 9}, {}, {}, {1, 9}};
  return script;
}

// The recorder and the server must outlive the returned client, because its release still fires an
// event into the recorder and sends to the server. The check is EXPECT since ASSERT returns
// nothing and can't be used in a function with a result; after a failed registration the caller
// still gets a client that it can release.
Client Connect(ScriptedLankoServer& server, Recorder& events, const char* password = "pw") {
  Client client(CreateZvLanko(&events));
  client->SetReadTimeout(0);
  EXPECT_TRUE(client->ConnectToRouter("127.0.0.1", server.Port(), "phone1", password));
  return client;
}

// A phone registered with the scripted server, its reader started.
struct Registered {
  // 0x28 is the soft-key template request, which the client sends after its forward status
  // requests. Waiting for it puts whatever a test sends next after the start-up traffic.
  Registered() : client(Connect(server, events)) { EXPECT_TRUE(server.WaitFor(0x28)); }
  // The order of these three members matters. The client is built last because Connect uses the
  // other two, and it is destroyed first, while the recorder and the server can still take what
  // its release produces.
  ScriptedLankoServer server{TwoLines()};
  Recorder events;
  Client client;
};

// Repeats are kept, so comparing the whole list also catches a state that was reported twice or
// not at all.
std::vector<std::string> CallStates(const Recorder& events) { return events.Starting("CallState"); }

// The offset counts from the start of the payload, where the message id takes four bytes. The
// first argument of a message is therefore at 4, the second at 8 and the third at 12.
uint32_t U32(const Frame& frame, size_t offset) { return LankoU32(frame.payload.data(), offset); }

TEST(Registration, AcceptedReportsTheLinesAndStartsTheReader) {
  ScriptedLankoServer server(TwoLines());
  Recorder events;
  Client client = Connect(server, events, "secret");

  // Lines in button order; the line without a number after the last numbered one is dropped.
  EXPECT_EQ(events.Starting("RouterConnected"),
            std::vector<std::string>{"RouterConnected 1:1001:Alice 2:1002:Second"});
  EXPECT_EQ(events.Starting("SpeedDials"), std::vector<std::string>{"SpeedDials 5551000"});

  Frame reg;
  // WaitFor copies the matching frame into its second argument. The password here differs from the
  // default of Connect, so the comparison proves that the caller's own value reached the wire.
  ASSERT_TRUE(server.WaitFor(0x1, &reg));
  EXPECT_STREQ(reinterpret_cast<const char*>(reg.payload.data() + 4), "secret");
  EXPECT_EQ(U32(reg, offsetof(RegisterMessage, ProtocolVer)), 0x80000003u);
  EXPECT_EQ(U32(reg, offsetof(RegisterMessage, DeviceType)), 72u);

  // A forward status request for each numbered line, answered and reported; then the soft-key template.
  ASSERT_TRUE(server.WaitFor(0x28));
  // The forward requests go out before 0x28, so by now the list is complete and its exact size can
  // be checked without another wait.
  const auto forwards = server.Received(0x9);
  ASSERT_EQ(forwards.size(), 2u);
  EXPECT_EQ(U32(forwards[0], 4), 1u);
  EXPECT_EQ(U32(forwards[1], 4), 2u);
  EXPECT_TRUE(events.WaitFor("ForwardStatus 2"));

  // The arguments are the set, then the key. Set 1 holds 3, 4 and 9, so 9 is found and 11 is not.
  // The script has five sets, 0 to 4, so 13 and -1 are outside it at either end and must answer
  // false instead of reading past the sets.
  EXPECT_TRUE(client->IsSoftKeyInSet(1, 9));
  EXPECT_FALSE(client->IsSoftKeyInSet(1, 11));
  EXPECT_FALSE(client->IsSoftKeyInSet(13, 9));
  EXPECT_FALSE(client->IsSoftKeyInSet(-1, 9));
  // Here the first argument is a call state, which is first turned into a set as in
  // CallState2MainSoftkeySet: 5 gives set 1 with key 4, 1 gives set 4 with key 1, and 9 gives -1,
  // so no key can be in it.
  EXPECT_TRUE(client->IsSoftKeyInCallState(5, 4));   // Connected: set 1
  EXPECT_TRUE(client->IsSoftKeyInCallState(1, 1));   // OffHook: set 4
  EXPECT_FALSE(client->IsSoftKeyInCallState(9, 9));  // CallWaiting has no set
  EXPECT_FALSE(client->ConnectToRouter("127.0.0.1", server.Port(), "phone1", "secret")) << "registered once";

  // The client is released by hand, before the end of the scope, so that its last event can still
  // be checked in the recorder.
  client.reset();
  EXPECT_EQ(events.All().back(), "Destroyed");
  EXPECT_FALSE(server.Received(0x27).empty()) << "unregistered at the end";
}

TEST(Registration, CallStatesDuringTheLineReadsAreReplayedInOrder) {
  ServerScript script = TwoLines();
  script.callStatesDuringLines = {{2, 7, 4}, {1, 8, 5}};
  ScriptedLankoServer server(script);
  Recorder events;
  Client client = Connect(server, events);
  ASSERT_TRUE(server.WaitFor(0x28));
  // This live state also serves as the end marker. Once it has been recorded, the two held back
  // must already be in the list before it.
  server.SendCallState(1, 9, 1);
  ASSERT_TRUE(events.WaitFor("CallState 1 9 1"));
  EXPECT_EQ(CallStates(events),
            (std::vector<std::string>{"CallState 2 7 4", "CallState 1 8 5", "CallState 1 9 1"}));
  EXPECT_EQ(events.Starting("RouterConnected").size(), 1u) << "the lines were still read";
  const auto all = events.All();
  // A result of 0 from rfind with start position 0 means that the string begins with the text; the
  // tests use it in many places as their prefix check.
  EXPECT_EQ(all.front().rfind("RouterConnected", 0), 0u) << "replayed by the reader, after the registration";
}

TEST(Registration, WithoutCallbackTheReaderStillRuns) {
  ScriptedLankoServer server(TwoLines());
  Client client(CreateZvLanko(nullptr));
  client->SetReadTimeout(0);
  ASSERT_TRUE(client->ConnectToRouter("127.0.0.1", server.Port(), "phone1", "pw"));
  EXPECT_TRUE(server.Received(0xB).empty()) << "the lines are not read";
  ASSERT_TRUE(server.WaitFor(0x28));
  // Without a callback there are no events to look at, so the answer 0x100 on the wire is the
  // evidence that the reader is running.
  server.SendId(0x0);
  EXPECT_TRUE(server.WaitFor(0x100)) << "a server KeepAlive is answered";
}

TEST(Registration, RefusedIsReportedWithoutUnregister) {
  // A reject shorter than its layout is a refusal all the same, with what text it has.
  struct Case {
    size_t shortRejectBytes;  // 0: the whole layout
    const char* text;
  };
  for (Case c : {Case{0, "_phone1 > Error Device not found"}, Case{6, "_phone1 > Error Device\n"}}) {
    SCOPED_TRACE(c.shortRejectBytes);
    ServerScript script = TwoLines();
    script.accept = false;
    script.rejectText = "Device not found";
    script.shortRejectBytes = c.shortRejectBytes;
    ScriptedLankoServer server(script);
    // These two versions lie on either side of the gate for the connect error event: 6 is told of
    // the refusal, 5 is not.
    Recorder events(6), oldEvents(5);
    Client client(CreateZvLanko(&events));
    EXPECT_FALSE(client->ConnectToRouter("127.0.0.1", server.Port(), "phone1", "pw"));
    const auto errors = events.Starting("RouterConnectError");
    ASSERT_EQ(errors.size(), 1u);
    // The first 21 characters are the event name, the code and the spaces around it. Code 8 stands
    // for a refusal by the server, in contrast to 6 when no connection could be made.
    EXPECT_EQ(errors[0].substr(0, 21), "RouterConnectError 8 ");
    // The added newline turns the search into a check of the end of the text. With 6 bytes,
    // "Device not found" shrinks to "Device", and the expected "Device\n" matches only if nothing
    // follows those six letters.
    EXPECT_NE((errors[0] + "\n").find(c.text), std::string::npos) << errors[0];
    // "RouterConnectError" does not match this prefix: after "RouterConnect" it goes on with a
    // capital E, so the error reported above is not counted here.
    EXPECT_TRUE(events.Starting("RouterConnected").empty());
    EXPECT_TRUE(server.Received(0x27).empty());

    // A callback of version 5 hears nothing of the failure.
    Client old(CreateZvLanko(&oldEvents));
    EXPECT_FALSE(old->ConnectToRouter("127.0.0.1", server.Port(), "phone1", "pw"));
    EXPECT_TRUE(oldEvents.All().empty());
  }
}

TEST(Registration, NoServerIsAConnectError) {
  uint16_t port;
  {
    // Port 0 lets the system choose a free port. The listener is destroyed at the end of the
    // block, which leaves a port number that was valid a moment ago but has no listener of this
    // test behind it.
    platform::TcpListener closed;
    ASSERT_TRUE(closed.Listen("127.0.0.1", 0));
    port = closed.Port();
  }
  Recorder events;
  Client client(CreateZvLanko(&events));
  EXPECT_FALSE(client->ConnectToRouter("127.0.0.1", port, "phone1", "pw"));
  const auto errors = events.Starting("RouterConnectError 6 ");
  ASSERT_EQ(errors.size(), 1u);
  // The search stops at the colon because the port that follows differs from run to run.
  EXPECT_NE(errors[0].find("can not connect to router 127.0.0.1:"), std::string::npos);
}

TEST(Calls, OutgoingCallReportsEveryStateInOrder) {
  Registered phone;
  // The names are bound to the members by position, in the order server, events, client.
  // Reordering the members of Registered would silently change what each name means. The bindings
  // refer to phone itself, so nothing is copied.
  auto& [server, events, client] = phone;

  ASSERT_TRUE(client->SendSimpleLankoMsg(0x6));
  ASSERT_TRUE(server.WaitFor(0x6));
  server.SendCallState(1, 100, 1);
  server.SendLamp(9, 1, 2);
  server.SendSelectSoftKeys(1, 100, 4, 0xffff);
  server.SendPrompt(1, 100, "Enter number");
  // The prompt is the last of four messages sent, so waiting for it means that the call state,
  // lamp and soft-key messages before it have been handled too. An index of -1 marks plain text.
  ASSERT_TRUE(events.WaitFor("Prompt 1 100 -1 Enter number"));

  ASSERT_TRUE(client->SendDigits("12*34#5"));
  Frame dialled;
  ASSERT_TRUE(server.WaitFor(0x4, &dialled));
  // SendDigits leaves '*' out and keeps '#', so "12*34#5" arrives as "1234#5". The keypad
  // functions differ here: they send '*' as key 14.
  EXPECT_STREQ(reinterpret_cast<const char*>(dialled.payload.data() + 4), "1234#5");
  server.SendCallState(1, 100, 12);
  server.SendCallInfo(1, 100, 2, "1001", "1234#5");
  server.SendCallState(1, 100, 3);
  server.SendCallState(1, 100, 5);
  ASSERT_TRUE(events.WaitFor("CallState 1 100 5"));

  ASSERT_TRUE(client->SendSoftKey(1, 100, 9));
  Frame key;
  ASSERT_TRUE(server.WaitFor(0x26, &key));
  // The order on the wire is key, line, call, while SendSoftKey takes line, call, key. The three
  // values differ, so a swap would be noticed.
  EXPECT_EQ(U32(key, 4), 9u);
  EXPECT_EQ(U32(key, 8), 1u);
  EXPECT_EQ(U32(key, 12), 100u);
  server.SendCallState(1, 100, 2);
  ASSERT_TRUE(events.WaitFor("CallState 1 100 2"));

  EXPECT_EQ(CallStates(events), (std::vector<std::string>{"CallState 1 100 1", "CallState 1 100 12",
                                                          "CallState 1 100 3", "CallState 1 100 5",
                                                          "CallState 1 100 2"}));
  // WaitFor looks through everything recorded so far, so these return at once for events that came
  // earlier. They check that the events happened, not where they stood among the call states.
  EXPECT_TRUE(events.WaitFor("Lamp 9 1 2"));
  EXPECT_TRUE(events.WaitFor("SelectSoftKeys 1 100 4"));
  EXPECT_TRUE(events.WaitFor("CallInfo 1 100 2 1001 1234#5"));
}

TEST(Calls, IncomingCallReportsEveryStateInOrder) {
  Registered phone;
  auto& [server, events, client] = phone;

  server.SendCallState(2, 200, 4);
  server.SendCallInfo(2, 200, 1, "5557777", "1002");
  server.SendLamp(9, 2, 5);
  server.SendDisplayNotify("Incoming call", 10);
  // The notification is sent last, so its arrival shows that the ringing state, call info and lamp
  // before it were handled before the call is answered.
  ASSERT_TRUE(events.WaitFor("Notify Incoming call 10"));
  ASSERT_TRUE(client->SendSoftKey(2, 200, 11));
  ASSERT_TRUE(server.WaitFor(0x26));
  server.SendCallState(2, 200, 1);
  server.SendCallState(2, 200, 5);
  server.SendCallState(2, 200, 8);
  server.SendCallState(2, 200, 5);
  server.SendCallState(2, 200, 2);
  ASSERT_TRUE(events.WaitFor("CallState 2 200 2"));

  // State 5 is expected twice, before and after state 8. A client that reported only states it had
  // not seen before would fail here.
  EXPECT_EQ(CallStates(events), (std::vector<std::string>{"CallState 2 200 4", "CallState 2 200 1",
                                                          "CallState 2 200 5", "CallState 2 200 8",
                                                          "CallState 2 200 5", "CallState 2 200 2"}));
  EXPECT_TRUE(events.WaitFor("CallInfo 2 200 1 5557777 1002"));
  EXPECT_TRUE(events.WaitFor("Lamp 9 2 5"));
}

// The key presses and soft keys that reach the server, in order, as "key N" and "soft N line call".
std::vector<std::string> KeysOnTheWire(const ScriptedLankoServer& server) {
  std::vector<std::string> out;
  // Both message ids are picked from one pass over all frames. Two separate lists by id would lose
  // how soft keys and key presses are interleaved, and that order is what the flash cases check.
  for (const Frame& f : server.All()) {
    if (f.id == 0x3) out.push_back("key " + std::to_string(U32(f, 4)));
    if (f.id == 0x26)
      out.push_back("soft " + std::to_string(U32(f, 4)) + " " + std::to_string(U32(f, 8)) + " " +
                    std::to_string(U32(f, 12)));
  }
  return out;
}

TEST(Commands, KeyPressesAndDigitsOnTheWire) {
  // The result and the wire are checked separately because false does not mean that nothing was
  // sent.
  struct Case {
    const char* name;
    std::function<bool(ZvLanko&)> send;
    bool result;
    std::vector<std::string> wire;
  };
  // Digits go out as their own value, A to D as 10 to 13, '*' as 14 and '#' as 15. '!' becomes
  // soft key 24 for the given line and call; plain SendKeypads has neither and stops there. "12!3"
  // then leaves keys 1 and 2 sent, and "5x6" leaves key 5: characters before the bad one are not
  // taken back, and those after it are not sent.
  const std::vector<Case> cases = {
      {"flash allowed", [](ZvLanko& c) { return c.SendKeypadsEx(1, 7, "12!3"); }, true,
       {"key 1", "key 2", "soft 24 1 7", "key 3"}},
      {"flash with delay", [](ZvLanko& c) { return c.SendKeypadsAndFlash(2, 8, "#!*", 5); }, true,
       {"key 15", "soft 24 2 8", "key 14"}},
      {"flash refused", [](ZvLanko& c) { return c.SendKeypads("12!3"); }, false, {"key 1", "key 2"}},
      {"letters", [](ZvLanko& c) { return c.SendKeypads("AD0"); }, true, {"key 10", "key 13", "key 0"}},
      {"unknown character", [](ZvLanko& c) { return c.SendKeypads("5x6"); }, false, {"key 5"}},
      {"empty", [](ZvLanko& c) { return c.SendKeypads(""); }, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own server, so its list of frames starts empty and holds no keys from the
    // case before.
    ScriptedLankoServer server(TwoLines());
    Recorder events;
    Client client = Connect(server, events);
    EXPECT_EQ(c.send(*client), c.result);
    ASSERT_TRUE(client->SendSimpleLankoMsg(0x7));  // a marker after the keys
    ASSERT_TRUE(server.WaitFor(0x7));
    EXPECT_EQ(KeysOnTheWire(server), c.wire);
  }

  ScriptedLankoServer server(TwoLines());
  Recorder events;
  Client client = Connect(server, events);
  // The digit field holds 23 characters and an end NUL. Of these 30 digits the first 23 are sent,
  // and the payload is 4 + 24 = 28 bytes. A text without a single dialable character still
  // succeeds and sends an empty field.
  ASSERT_TRUE(client->SendDigits("123456789012345678901234567890"));
  ASSERT_TRUE(client->SendDigits("no digits"));
  Frame first, second;
  // The last argument selects which frame with this id is wanted, the first or the second, even
  // when both have already arrived.
  ASSERT_TRUE(server.WaitFor(0x4, &first, 10000, 1));
  ASSERT_TRUE(server.WaitFor(0x4, &second, 10000, 2));
  EXPECT_STREQ(reinterpret_cast<const char*>(first.payload.data() + 4), "12345678901234567890123");
  EXPECT_STREQ(reinterpret_cast<const char*>(second.payload.data() + 4), "");
  EXPECT_EQ(first.payload.size(), 28u);

  ASSERT_TRUE(client->SendStimulusMsg(9, 2));
  Frame stimulus;
  ASSERT_TRUE(server.WaitFor(0x5, &stimulus));
  EXPECT_EQ(U32(stimulus, 4), 9u);
  EXPECT_EQ(U32(stimulus, 8), 2u);
}

// The client is created but never connected. Each command must report failure by its result
// instead of failing on the absent connection, and releasing such a client must work too.
TEST(Commands, WithoutConnectionNothingIsSent) {
  Recorder events;
  Client client(CreateZvLanko(&events));
  EXPECT_FALSE(client->SendSimpleLankoMsg(0x6));
  EXPECT_FALSE(client->SendDigits("123"));
  EXPECT_FALSE(client->SendSoftKey(1, 1, 9));
  EXPECT_FALSE(client->SendKeypads("1"));
}

TEST(Commands, UserDataNeverSendsMoreThanItCopied) {
  struct Data : IUserAndDeviceDataVersion1 {
    int GetApplicationId() override { return 1; }
    int GetLineInstance() override { return 2; }
    int GetCallReference() override { return 3; }
    int GetTransactionId() override { return 4; }
    int GetDataLength() override { return 5000; }  // claims far more than it holds
    int GetSequenceFlag() override { return 0; }
    int GetDisplayPriority() override { return 0; }
    int GetConferenceId() override { return 0; }
    int GetAppInstanceId() override { return 0; }
    int GetRoutingId() override { return 0; }
    const char* GetData() override { return "abc"; }
  } data;
  ScriptedLankoServer server(TwoLines());
  Recorder events;
  Client client = Connect(server, events);
  client->SendDeviceToUserData(&data);
  Frame sent;
  ASSERT_TRUE(server.WaitFor(0x41, &sent));
  // The payload is the 44-byte header and four bytes of text, "abc" with its NUL. The claimed
  // length of 5000 must show neither in the size of the frame nor in the length field at offset
  // 20.
  ASSERT_EQ(sent.payload.size(), 44u + 4u);
  EXPECT_EQ(U32(sent, 20), 4u) << "the data length is what was copied, with its end";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.payload.data() + 44)), "abc");
}

// Index 104 needs two things together: a ClearPriNotify seen earlier, and a Transfer key pressed
// by this client that no prompt has used yet. The calls are numbered 100 to 103 so that each
// prompt gives a distinct event to wait for.
TEST(Prompts, TransferPromptAfterOwnTransferKey) {
  Registered phone;
  auto& [server, events, client] = phone;
  // Before any ClearPriNotify the plain text keeps its index -1.
  client->SendSoftKey(1, 100, 4);
  server.SendPrompt(1, 100, "Transfer ");
  ASSERT_TRUE(events.WaitFor("Prompt 1 100 -1 Transfer "));
  WrapperClearPriNotifyMessage clear;
  server.Send(clear);
  // Without a Transfer key just before, the same text stays -1.
  server.SendPrompt(1, 101, "Transfer ");
  ASSERT_TRUE(events.WaitFor("Prompt 1 101 -1 Transfer "));
  client->SendSoftKey(1, 100, 4);
  // The count is 2 because the key press at the start of the test was the first 0x26. A count of 1
  // would be met at once, and the prompt could then be sent before the server had this second key.
  ASSERT_TRUE(server.WaitFor(0x26, nullptr, 10000, 2));
  server.SendPrompt(1, 102, "Transfer ");
  EXPECT_TRUE(events.WaitFor("Prompt 1 102 104 Transfer "));
  // The pending transfer was used up by that prompt.
  server.SendPrompt(1, 103, "Transfer ");
  EXPECT_TRUE(events.WaitFor("Prompt 1 103 -1 Transfer "));
}

TEST(KeepAlive, SentAtItsIntervalAndMissingAcksEndTheLink) {
  ServerScript script = TwoLines();
  script.keepAliveSeconds = 1;
  ScriptedLankoServer server(script);
  Recorder events;
  Client client = Connect(server, events);
  // The end marker of the line reads is a KeepAlive too; the reader's come after the soft-key template request.
  ASSERT_TRUE(server.WaitFor(0x28));
  // Keep-alives that came before this point are only counted, so the timing checks look at later
  // ones. With before = 1, the wait is for four frames and the gaps measured are those between
  // frames 1, 2 and 3, counted from 0.
  const size_t before = server.Received(0x0).size();
  ASSERT_TRUE(server.WaitFor(0x0, nullptr, 10000, before + 3));
  const auto sent = server.Received(0x0);
  for (size_t i = before + 1; i < before + 3; ++i) EXPECT_LE(sent[i].tick - sent[i - 1].tick, 2000u);
  // Arrival times: one keep-alive taken late by a busy test server shortens the next gap, not the sum of two.
  EXPECT_GE(sent[before + 2].tick - sent[before].tick, 1800u);
  EXPECT_TRUE(events.Starting("LankoError").empty());

  // From here the keep-alives arrive but get no answer. The client must notice this by itself,
  // report error 1 and then still unregister; the wait is longer than the default because it has
  // to miss acknowledgements first.
  server.SetAnswerKeepAlive(false);
  ASSERT_TRUE(events.WaitFor("LankoError 1 Don't receive KeepAliveAck", 15000));
  EXPECT_TRUE(server.WaitFor(0x27));
}

// An interval from the server outside the sane range is held to it: none stops the keep-alives, sends them
// without pause or overflows in milliseconds.
TEST(KeepAlive, AnIntervalOutsideTheRangeIsHeldToIt) {
  struct Case {
    int seconds;
    bool soon;  // held to the shortest interval
  };
  // 2147484 is the smallest number of seconds that no longer fits a signed 32-bit integer as
  // milliseconds: 2147484000 is above 2147483647. The largest int covers the far end, and 0 and -5
  // the lower side.
  for (Case c : {Case{-5, true}, Case{0, true}, Case{2147484, false}, Case{INT32_MAX, false}}) {
    SCOPED_TRACE(c.seconds);
    ServerScript script = TwoLines();
    script.keepAliveSeconds = c.seconds;
    ScriptedLankoServer server(script);
    Recorder events;
    Client client = Connect(server, events);
    ASSERT_TRUE(server.WaitFor(0x28));
    const size_t before = server.Received(0x0).size();
    if (c.soon) {
      ASSERT_TRUE(server.WaitFor(0x0, nullptr, 5000, before + 2));
      const auto sent = server.Received(0x0);
      EXPECT_GE(sent[before + 1].tick - sent[before].tick, 500u) << "not sent without pause";
    } else {
      // The link stays up: a server KeepAlive is still answered, and no keep-alive of the client came.
      server.SendId(0x0);
      EXPECT_TRUE(server.WaitFor(0x100));
      // Frames arrive in the order they were sent, so a keep-alive that the client had sent before
      // its answer would already be counted here.
      EXPECT_EQ(server.Received(0x0).size(), before);
    }
  }
}

TEST(Connection, RegistersAgainAfterTheServerDropsIt) {
  Registered phone;
  auto& [server, events, client] = phone;
  server.Drop();
  ASSERT_TRUE(events.WaitFor("LankoError 2 Read Error"));
  // This empties the client inside phone as well, so the end of the scope has nothing left to
  // release.
  client.reset();
  EXPECT_EQ(events.All().back(), "Destroyed");

  // A second recorder keeps the events of the first client out of the count. It is declared before
  // its client, so it is still there when that client is released.
  Recorder again;
  Client second = Connect(server, again);
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(again.Starting("RouterConnected").size(), 1u);
  server.SendCallState(1, 5, 4);
  EXPECT_TRUE(again.WaitFor("CallState 1 5 4"));
}

TEST(Connection, ResetUnregistersThenReports) {
  Registered phone;
  auto& [server, events, client] = phone;
  WrapperResetMessage reset;
  server.Send(reset);
  ASSERT_TRUE(server.WaitFor(0x27));
  EXPECT_TRUE(events.WaitFor("DeviceReset"));
}

TEST(Connection, ReleaseDuringRegistrationWaitsForItAndFiresDestroyedLast) {
  ServerScript script = TwoLines();
  // The server takes the registration but never answers it, which keeps ConnectToRouter waiting
  // while another thread releases the client.
  script.answerRegister = false;
  ScriptedLankoServer server(script);
  Recorder events;
  // A raw pointer is used because the test calls Release itself; a Client would release the same
  // object again at the end of the scope.
  ZvLanko* client = CreateZvLanko(&events);
  // The async policy forces a separate thread. A deferred call would not start before get(), and
  // the wait for 0x1 below would time out.
  auto registration = std::async(std::launch::async, [&] {
    return client->ConnectToRouter("127.0.0.1", server.Port(), "phone1", "pw");
  });
  // Only after the register message has arrived is it certain that the release meets a
  // registration in progress, and not one that has yet to begin.
  ASSERT_TRUE(server.WaitFor(0x1));
  const uint64_t start = platform::TickCount64();
  client->Release();
  EXPECT_LT(platform::TickCount64() - start, 10000u) << "the registration gave up at once";
  ASSERT_EQ(registration.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(registration.get());
  EXPECT_EQ(events.All().back(), "Destroyed");
}

TEST(Events, VersionGatesChooseTheEvent) {
  struct Case {
    int version;
    std::vector<std::string> expected;
  };
  for (const Case& c : std::vector<Case>{{5, {"ForwardStatus 1", "StartTone 33"}},
                                          {9, {"ForwardStatus 1", "StartToneEx 33 1 100"}}}) {
    SCOPED_TRACE(c.version);
    ServerScript script = TwoLines();
    // One line instead of two, so exactly one ForwardStatus is expected and the lists stay the
    // same from run to run.
    script.lines = {{1, "1001", "Alice"}};
    ScriptedLankoServer server(script);
    Recorder events(c.version);
    Client client = Connect(server, events);
    ASSERT_TRUE(events.WaitFor("ForwardStatus 1"));
    WrapperStartToneMessage tone;
    tone.payload().Tone = 33;
    tone.payload().LineInstance = 1;
    tone.payload().CallReference = 100;
    server.Send(tone);
    ASSERT_TRUE(client->SendSimpleLankoMsg(0xD));
    if (c.version >= 9) {
      ASSERT_TRUE(events.WaitFor("BrelTimeDate"));
    }
    // KeepAlive from the server gets its answer; the marker makes sure the tone has been handled.
    server.SendId(0x0);
    ASSERT_TRUE(server.WaitFor(0x100));
    // The prefix "StartTone" also matches "StartToneEx". Both forms would therefore show up if the
    // client fired both, and the comparison checks that exactly one was chosen.
    std::vector<std::string> got;
    for (const auto& e : events.All())
      if (e.rfind("StartTone", 0) == 0 || e.rfind("ForwardStatus", 0) == 0) got.push_back(e);
    EXPECT_EQ(got, c.expected);
  }
}

// The texts are stored as std::string copies, so the test can compare them after the discovery
// call has returned, whatever became of the objects passed to the callbacks.
class Lines : public ILinesInfo {
 public:
  void fire_RouterConnected(ILankoLines* lines) override {
    for (int i = 0; i < lines->GetCount(); ++i) numbers.push_back(lines->GetAt(i)->GetDirNumber());
  }
  void fire_FoundLine(int, const char* number, const char*) override { found.push_back(number); }
  std::vector<std::string> numbers, found;
};

TEST(LineDiscovery, ReadsTheLinesAndUnregisters) {
  ScriptedLankoServer server(TwoLines());
  Lines lines;
  // The start value -1 tells a count that was never written from a real count of zero.
  int count = -1;
  EXPECT_TRUE(ZvGetLankoLines("127.0.0.1", server.Port(), "phone1", "pw", &count, &lines));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(lines.numbers, (std::vector<std::string>{"1001", "1002"}));
  EXPECT_EQ(lines.found, (std::vector<std::string>{"1002", "1001"})) << "found from the last button";
  EXPECT_FALSE(server.Received(0x27).empty());
  EXPECT_TRUE(ZvGetLankoLines("127.0.0.1", server.Port(), "phone1", "pw", nullptr, nullptr)) << "silently";
}

TEST(LineDiscovery, RefusedPhoneIsCode8WithoutUnregister) {
  ServerScript script = TwoLines();
  script.accept = false;
  script.rejectText = "No such phone";
  ScriptedLankoServer server(script);
  struct Errors : ILinesInfoEx {
    void fire_RouterConnected(ILankoLines*) override { connected = true; }
    void fire_FoundRouter() override {}
    void fire_Connected() override {}
    void fire_FoundLine(int, const char*, const char*) override {}
    void fire_LinesError(int code, const char* text) override { errors.push_back(std::to_string(code) + " " + text); }
    int Reserved(int) override { return 0; }
    bool connected = false;
    std::vector<std::string> errors;
  } info;
  // A refusal must leave the count alone, so the -1 set here is expected to survive this call and
  // the shorter rejects below.
  int count = -1;
  EXPECT_FALSE(ZvGetLankoLinesEx("127.0.0.1", server.Port(), "phone1", "pw", &count, &info));
  EXPECT_EQ(info.errors, std::vector<std::string>{"8 No such phone"});
  EXPECT_FALSE(info.connected);
  EXPECT_EQ(count, -1);
  EXPECT_TRUE(server.Received(0x27).empty());

  // Shorter than its layout, with some of its text or none.
  for (auto [bytes, text] : {std::pair<size_t, std::string>{7, "8 No such"}, {1, "8 N"}}) {
    script.shortRejectBytes = bytes;
    ScriptedLankoServer shortReject(script);
    // The same receiver is used for all rounds, so the error of the round before has to be removed
    // for the comparison with a single entry.
    info.errors.clear();
    EXPECT_FALSE(ZvGetLankoLinesEx("127.0.0.1", shortReject.Port(), "phone1", "pw", &count, &info));
    EXPECT_EQ(info.errors, std::vector<std::string>{text});
    EXPECT_TRUE(shortReject.Received(0x27).empty());
  }
}

// The first wait for the button template is free; twenty more are allowed for what the server sends unasked.
TEST(LineDiscovery, UnaskedMessagesBeforeTheTemplateAreSkippedUpToTheLimit) {
  struct Case {
    int callInfos;
    bool found;
  };
  // One free wait and twenty more make 21 messages at most. With 20 call infos the template is the
  // 21st and is still found; with 21 it would be the 22nd, and the discovery gives up.
  for (Case c : {Case{0, true}, Case{20, true}, Case{21, false}}) {
    SCOPED_TRACE(c.callInfos);
    ServerScript script = TwoLines();
    script.callInfosBeforeTemplate = c.callInfos;
    ScriptedLankoServer server(script);
    Lines lines;
    int count = -1;
    EXPECT_EQ(ZvGetLankoLines("127.0.0.1", server.Port(), "phone1", "pw", &count, &lines), c.found);
    EXPECT_EQ(count, c.found ? 2 : -1);
    EXPECT_FALSE(server.Received(0x27).empty()) << "unregistered either way";
  }
}

TEST(Exports, CallStateSoftKeySets) {
  // The index is the call state and the value its soft-key set, with -1 for a state that has none.
  // State 5, for example, gives set 1. The two calls after the loop check that values outside the
  // table at either end also give -1.
  const int expected[] = {-1, 4, 0, 8, 3, 1, 8, 8, 2, -1, 5, -1, 8, -1, -1};
  for (int state = 0; state < 15; ++state) {
    EXPECT_EQ(CallState2MainSoftkeySet(state), expected[state]) << state;
  }
  EXPECT_EQ(CallState2MainSoftkeySet(-3), -1);
  EXPECT_EQ(CallState2MainSoftkeySet(99), -1);
}

}  // namespace
