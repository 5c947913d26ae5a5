// The line's connection to the scripted call-control server with the real protocol client: the line table,
// refused registrations, link errors, resets, reconnections, the snapshot and the soft phone's minimum life.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "tsp/Source/LineClient.h"
#include "tsp/Source/TspTrace.h"
#include "tsp/tests/line_harness.h"

namespace tsp_testing {
namespace {

using testing_lanko::Button;
using testing_lanko::ServerScript;

ServerScript Lines(std::vector<Button> lines) {
  ServerScript script;
  script.lines = std::move(lines);
  return script;
}

// Gives one text per entry in table order. Where a client is running the caller has to hold the
// line's lock, since the protocol thread changes the table.
std::vector<std::string> TableTexts(TLineDevice& line) {
  std::vector<std::string> out;
  for (LankoLineInfo& l : line.m_lines)
    out.push_back(std::to_string(l.addressId) + ":" + l.dirNumber + ":" + l.ToString());
  return out;
}

// The events told to TAPI but the forward status the phone asks for at each registration: it comes when the
// server answers, at no fixed point among the others (and has a test of its own).
std::vector<std::string> EventsButForwardStatus() {
  std::vector<std::string> events = EventTexts();
  // Matches at the start of the text only. The blank after 0xc belongs to the pattern, so that a
  // longer code beginning with 0xc is not dropped as well.
  std::erase_if(events, [](const std::string& e) { return e.rfind("DEVSPEC 0xc ", 0) == 0; });
  return events;
}

// Unlike the call state tests this fixture seeds no configuration: each test seeds the lines it
// needs before it opens a line.
class Connection : public TspTest {
 protected:
  void SetUp() override {
    TspTest::SetUp();
    OpenTrace();
  }
};

TEST_F(Connection, TheLineTableFollowsTheServersLinesAndTheConfiguration) {
  struct Case {
    const char* name;
    std::vector<ConfigLine> config;
    std::vector<Button> lines;
    // The text form begins with the call count, the configured type and the line instance. Park
    // line {3, 2, 5, "3003"} gives "2:3003:2;5;3", so address id 2, then 2 calls, type 5, instance
    // 3. For the monitor types 1 and 2 the first number is 1 although the rows configure 4 and 3.
    std::vector<std::string> table;  // address id:number:text form
    // Line instances expected in the line's two separate maps. Type 1 is entered as a monitor and
    // type 5 as a park line; the rows with type 2 expect both maps empty.
    std::vector<uint32_t> monitors, parks;
    // A piece of text the trace must contain, or null where the row does not check it.
    const char* trace;
  };
  const Case cases[] = {
      {"matching number",
       {{1, 2, 0, "1001"}},
       {{1, "1001", ""}},
       {"0:1001:2;0;1;0;1;<null>;<null>;<null>;<null>;<null>;<null>"},
       {},
       {},
       "Channel = 1, type = 2, number = 1001"},
      {"number differs: the server's is used",
       {{1, 1, 0, "9999", 0}},
       {{1, "1001", "Alice"}},
       {"0:1001:1;0;1;1;1;<null>;<null>;<null>;<null>;<null>;Alice"},
       {},
       {},
       "number (from register) = 9999, number (from router) = 1001"},
      {"a line without number uses no address id",
       {{1, 1, 0, "1001"}, {2, 1, 0, ""}, {3, 1, 0, "1003"}},
       {{1, "1001", ""}, {2, "", ""}, {3, "1003", ""}},
       {"0:1001:1;0;1;0;1;<null>;<null>;<null>;<null>;<null>;<null>",
        "1:1003:1;0;3;0;0;<null>;<null>;<null>;<null>;<null>;<null>"},
       {},
       {},
       nullptr},
      {"monitor type 2 with four parts",
       {{1, 3, 2, "a:b:c:d"}},
       {{1, "1001", ""}},
       {"0:1001:1;2;1;0;1;<null>;<null>;<null>;c;d;<null>"},
       {},
       {},
       nullptr},
      {"monitor type 2 with two parts: the line's number as label",
       {{1, 3, 2, "a::b"}},
       {{1, "1001", ""}},
       {"0:1001:1;2;1;0;1;<null>;<null>;<null>;b;1001;<null>"},
       {},
       {},
       nullptr},
      {"monitor type 2 without a configured number",
       {{1, 3, 2, ""}},
       {{1, "1001", ""}},
       {"0:1001:1;2;1;0;1;<null>;<null>;<null>;<null>;1001;<null>"},
       {},
       {},
       nullptr},
      {"monitor and park lines are in the table as well",
       {{1, 1, 0, "1001"}, {2, 4, 1, "2002"}, {3, 2, 5, "3003"}},
       {{1, "1001", ""}, {2, "2002", ""}, {3, "3003", ""}},
       {"0:1001:1;0;1;0;1;<null>;<null>;<null>;<null>;<null>;<null>",
        "1:2002:1;1;2;0;0;<null>;<null>;<null>;<null>;<null>;<null>",
        "2:3003:2;5;3;0;0;<null>;<null>;<null>;<null>;<null>;<null>"},
       {2},
       {3},
       "Park : lineInst = 3 dirNumber = 3003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Comes before the harness, because the line compares the configuration with the server's
    // lines while it registers.
    SeedConfiguration(c.config);
    LineHarness h(Lines(c.lines), TraceFile());
    // Waits before taking the lock; the thread that handles the server's messages needs that lock
    // itself to fill the table.
    ASSERT_TRUE(h.Barrier());
    TMutexGuard guard(*h.line->m_LineDeviceMutex);
    EXPECT_EQ(TableTexts(*h.line), c.table);
    std::vector<uint32_t> monitors, parks;
    for (const auto& [instance, line] : h.line->m_monitorLines) monitors.push_back(instance);
    for (const auto& [instance, line] : h.line->m_parkLines) parks.push_back(instance);
    EXPECT_EQ(monitors, c.monitors);
    EXPECT_EQ(parks, c.parks);
    if (c.trace) {
      EXPECT_NE(TraceText().find(c.trace), std::string::npos);
    }
    EXPECT_TRUE(h.line->m_bConnected);
    // A first registration without an error before: the connect notice with custom error events.
    EXPECT_EQ(EventsButForwardStatus(), std::vector<std::string>{"DEVSPEC 0x80000015 2 0"});
    // The recorder outlives the harness, so it is emptied for the next row, which again expects
    // exactly one connect notice.
    EventRecorder::Clear();
  }
}

TEST_F(Connection, ARefusedRegistrationLeavesNoClientAndRaisesTheError) {
  ServerScript script = Lines({{1, "1001", ""}});
  script.accept = false;
  // The last argument keeps the harness from opening the line, so the test can look at the result
  // of LineOpen itself.
  LineHarness h(script, TraceFile(), false);
  EXPECT_FALSE(h.line->LineOpen());
  EXPECT_EQ(h.line->m_pLanko, nullptr);
  EXPECT_TRUE(h.line->m_bError);
  EXPECT_FALSE(h.line->m_bConnected);
  EXPECT_NE(TraceText().find("**** Router Connect Failed ****"), std::string::npos);
}

TEST_F(Connection, OpeningTwiceAndUnregisteringWhatNeverConnected) {
  SeedConfiguration({{1, 1, 0, "1001"}});
  {
    LineHarness h(Lines({{1, "1001", ""}}), TraceFile(), false);
    // Unregistering a line that was not connected counts as success and only leaves a trace.
    EXPECT_TRUE(h.line->Unregister());
    EXPECT_NE(TraceText().find("Unregister Not Connected"), std::string::npos);
    ASSERT_TRUE(h.Open());
    ZvLanko* client = h.line->m_pLanko;
    EXPECT_TRUE(h.line->LineOpen());
    EXPECT_EQ(h.line->m_pLanko, client) << "an open line keeps its client";
    EXPECT_TRUE(h.line->Register());
    EXPECT_NE(TraceText().find("Register:Already Connected"), std::string::npos);
    // Neither the second LineOpen nor Register may reach the server again. The unchanged client
    // pointer alone would not show a reconnection by the same client.
    EXPECT_EQ(h.server.Connections(), 1);
  }
  // An incomplete server address: nothing is tried.
  TLineDevice line("SEP00AA", "phoneuser", kPhonePassword, 1, 3);
  SeedRegistry({Text("Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1", "BrelIPAddress", "")});
  EXPECT_FALSE(line.LineOpen());
}

TEST_F(Connection, LineCloseWithRegisterAtStartupOnlyForgetsTapisHandles) {
  SeedConfiguration({{1, 1, 0, "1001"}});
  LineHarness h(Lines({{1, "1001", ""}}), TraceFile());
  // Offers a call so that there is a record whose survival can be checked after the close.
  h.server.SendCallState(1, 31, 4);
  ASSERT_TRUE(h.Barrier());
  // With this set, LineClose drops the line handle and the event procedure but leaves the client
  // registered and the calls in place. Compare the close during the flood in the call state tests,
  // which ends without a client.
  h.line->m_bRegisterAtStartup = true;
  EXPECT_TRUE(h.line->LineClose());
  EXPECT_EQ(h.line->m_htLine, 0u);
  EXPECT_EQ(h.line->m_lpfnEventProc, nullptr);
  EXPECT_NE(h.line->m_pLanko, nullptr);
  EXPECT_EQ(h.line->m_pCallInfoList->GetCount(), 1);
}

TEST_F(Connection, UnansweredKeepAlivesClearTheLinesButKeepTheCalls) {
  SeedConfiguration({{1, 1, 0, "1001"}});
  ServerScript script = Lines({{1, "1001", ""}});
  // The shortest interval used here, so that the missing answers are noticed within the eight
  // seconds allowed below.
  script.keepAliveSeconds = 1;
  LineHarness h(script, TraceFile());
  h.server.SendCallState(1, 31, 4);
  ASSERT_TRUE(h.Barrier());
  EventRecorder::Clear();
  // The connection itself stays open; just the answers stop, so the client has to find the loss by
  // itself.
  h.server.SetAnswerKeepAlive(false);
  // Looks for the loss among whatever else arrives, because other events may come first. The 2 in
  // the text is the error code for a lost link; the test of the other codes shows 3 and 5 reported
  // in the same form.
  ASSERT_TRUE(EventRecorder::WaitFor(
      [](const std::vector<LineEventRecord>& events) {
        for (const auto& e : events)
          if (EventText(e) == "DEVSPEC 0x80000014 2 0") return true;
        return false;
      },
      8000));
  TMutexGuard guard(*h.line->m_LineDeviceMutex);
  EXPECT_TRUE(h.line->m_lines.empty());
  EXPECT_FALSE(h.line->m_bConnected);
  EXPECT_TRUE(h.line->m_bError);
  EXPECT_EQ(h.line->m_pCallInfoList->GetCount(), 1) << "the calls stay";
}

TEST_F(Connection, AResetAndTheRegistrationAfterItAreToldToTapi) {
  struct Case {
    bool customErrorEvents;
    std::string reset, reconnect;
  };
  // The same two moments in two forms: with custom error events a DEVSPEC with 3 for the reset and
  // 2 for the new registration, without them TAPI's own CLOSE and then CREATE with the device id.
  for (const Case& c : {Case{true, "DEVSPEC 0x80000015 3 0", "DEVSPEC 0x80000015 2 0"},
                        Case{false, "CLOSE", "CREATE " + std::to_string(kTestDeviceId)}}) {
    SCOPED_TRACE(c.customErrorEvents);
    TspProvider().useCustomErrorEvents = c.customErrorEvents;
    // The CREATE event goes through this separate procedure and not through the line's event
    // procedure, so it must be set for the second row to be recorded.
    TspProvider().lineCreateProc = EventRecorder::Procedure();
    SeedConfiguration({{1, 1, 0, "1001"}});
    LineHarness h(Lines({{1, "1001", ""}}), TraceFile());
    ASSERT_TRUE(h.Barrier());  // the forward status of the registration is through
    EventRecorder::Clear();
    // The server's reset message. It empties the line table and sets the error flag, and the later
    // registration is reported as a recovery because of it.
    h.server.SendId(0x9F);
    ASSERT_TRUE(EventRecorder::WaitFor([](const std::vector<LineEventRecord>& e) { return !e.empty(); }));
    EXPECT_EQ(EventTexts(), std::vector<std::string>{c.reset});
    {
      // The lock is held for these two reads and released before Unregister and Register are
      // called.
      TMutexGuard guard(*h.line->m_LineDeviceMutex);
      EXPECT_TRUE(h.line->m_lines.empty());
      EXPECT_TRUE(h.line->m_bError);
    }
    // The reconnect thread's way back: unregister, register again.
    EXPECT_TRUE(h.line->Unregister());
    // Leaves out anything Unregister reported, so the comparison covers the new registration
    // alone.
    EventRecorder::Clear();
    ASSERT_TRUE(h.line->Register());
    EXPECT_EQ(EventsButForwardStatus(), std::vector<std::string>{c.reconnect});
    EXPECT_FALSE(h.line->m_bError);
    EXPECT_EQ(h.line->m_lines.size(), 1u);
  }
}

TEST_F(Connection, LinkErrorCodesOtherThanLossChangeNothing) {
  struct Case {
    int code;
    std::vector<std::string> events;
  };
  SeedConfiguration({{1, 1, 0, "1001"}});
  LineHarness h(Lines({{1, "1001", ""}}), TraceFile());
  ASSERT_TRUE(h.Barrier());  // the forward status of the registration is through
  // Codes 3 and 5 are passed on to TAPI with their number, 7 is not reported at all. None of them
  // touches the connection or the table, in contrast to the loss with code 2. All three run on the
  // same open line, so a change by one would also show in the next.
  for (const Case& c : {Case{3, {"DEVSPEC 0x80000014 3 0"}}, Case{5, {"DEVSPEC 0x80000014 5 0"}}, Case{7, {}}}) {
    SCOPED_TRACE(c.code);
    EventRecorder::Clear();
    h.line->fire_LankoError(c.code, "text");
    EXPECT_EQ(EventTexts(), c.events);
    EXPECT_TRUE(h.line->m_bConnected);
    EXPECT_EQ(h.line->m_lines.size(), 1u);
  }
}

TEST_F(Connection, TheSnapshotFillsTheTableWithoutKeepingARegistration) {
  SeedConfiguration({{1, 1, 0, "1001"}, {2, 1, 0, "1002"}});
  LineHarness h(Lines({{1, "1001", ""}, {2, "1002", ""}}), TraceFile(), false);
  // The line has not been opened, so its settings are loaded by hand before the snapshot.
  h.line->LoadLineSettings();
  ASSERT_TRUE(h.line->GetLankoLinesSnapShot());
  EXPECT_EQ(h.line->m_lines.size(), 2u);
  // The snapshot connects for the table alone: the two lines stay, the client does not.
  EXPECT_EQ(h.line->m_pLanko, nullptr);
}

TEST_F(Connection, ASoftPhoneSnapshotReadsTheLinesAfterAMonitorOrParkEntry) {
  // No server runs in this test; the table comes from the configuration. Entries 2 and 3 are a
  // monitor and a park line and go into their maps only, entry 5 with 0 as its sixth value is left
  // out, and reading must go on past them to reach entry 4.
  SeedConfiguration({{1, 2, 0, "1001"}, {2, 1, 1, "2002"}, {3, 1, 5, "3003"}, {4, 1, 0, "4004", 1, 1, 1},
                     {5, 1, 0, "5005", 1, 0}});
  TLineDevice line("SEP00AA", "phoneuser", kPhonePassword, 1, 3);
  line.m_bSoftPhone = true;
  ASSERT_TRUE(line.GetLankoLinesSnapShot());
  // Instance 4 gets address id 1, so the entries left out use up no id. The label at the end is
  // the line's own number.
  EXPECT_EQ(TableTexts(line), (std::vector<std::string>{"0:1001:2;0;1;0;1;<null>;<null>;<null>;<null>;<null>;1001",
                                                        "1:4004:1;0;4;0;0;<null>;<null>;<null>;<null>;<null>;4004"}));
  EXPECT_TRUE(line.m_lines[1].m_bShared);
  EXPECT_EQ(line.m_monitorLines.count(2), 1u);
  EXPECT_EQ(line.m_parkLines.count(3), 1u);
}

TEST_F(Connection, ASoftPhonesMinimumLifeIsWaitedOutWithoutTheLineLock) {
  TLineDevice line("SEP00AA", "phoneuser", kPhonePassword, 1, 3);
  line.m_bSoftPhone = true;
  // Set by hand, without client or server, so that Unregister has a connection whose age it must
  // respect.
  line.m_bConnected = true;
  constexpr uint32_t kLeft = 1500;
  // Places the connect so far back that 1500 ms of the minimum life remain: the age is the minimum
  // less kLeft.
  line.m_connectTick = platform::TickCount() - (kSoftPhoneMinimumLifeMs - kLeft);
  const uint64_t start = platform::TickCount64();
  // Runs on a thread of its own, since the call blocks for the rest of the minimum life.
  auto unregister = std::async(std::launch::async, [&] { return line.Unregister(); });
  // While it waits, an event handler gets the line lock at once.
  platform::SleepMs(300);
  const uint64_t before = platform::TickCount64();
  ASSERT_TRUE(line.LockForEvent());
  // Far less than the roughly 1200 ms still left of the wait, so holding the lock during the wait
  // would fail here.
  EXPECT_LT(platform::TickCount64() - before, 500u);
  // Has to come before get(): Unregister may need the lock to finish, and the test would then wait
  // for itself.
  line.Unlock();
  EXPECT_TRUE(unregister.get());
  // Shows that the minimum life was really waited out; 50 ms are allowed for the clock.
  EXPECT_GE(platform::TickCount64() - start, kLeft - 50);
  EXPECT_FALSE(line.m_bConnected);
}

TEST_F(Connection, ASoftPhoneRegistersAsTheLibrarysSoftPhone) {
  const std::string line1 = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1";
  testing_lanko::ServerScript script = Lines({{1, "1001", ""}});
  testing_lanko::ScriptedLankoServer server(script);
  // The server is created first because its port goes into the configuration. The device name set
  // here, SEP00BB, differs from the constructor's SEP00AA, so the registration below shows which
  // one is used.
  SeedRegistry({Dword(line1, "IsSoftPhone", 1), Text(line1, "BrelIPAddress", "127.0.0.1"),
                Dword(line1, "BrelTAPIPort", server.Port()), Text(line1, "BrelMACAddress", "SEP00BB")});
  TLineDevice line("SEP00AA", "phoneuser", kPhonePassword, 1, 3);
  ASSERT_TRUE(line.LineOpen());
  // The soft phone's registration: device type 7 with the device name, its codecs asked and answered.
  testing_lanko::Frame registration;
  ASSERT_TRUE(server.WaitFor(0x1, &registration));
  // Checked with an assertion, since the name at byte 4 and the device type at byte 32 are read
  // straight from the payload.
  ASSERT_GE(registration.payload.size(), 36u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&registration.payload[4])), "SEP00BB");
  EXPECT_EQ(registration.payload[32], 7);
  EXPECT_EQ(server.OfferedCodecs(), (std::vector<testing_lanko::OfferedCodec>{{4, 40}, {2, 40}, {12, 60}}));
  EXPECT_TRUE(server.Received(0x29).empty());
  // Makes the connection look old enough, so that LineClose does not sit out the minimum life.
  line.m_connectTick = platform::TickCount() - kSoftPhoneMinimumLifeMs;
  EXPECT_TRUE(line.LineClose());
}

}  // namespace
}  // namespace tsp_testing

namespace tsp_testing {
namespace {

// The library's client with what the line sets on it recorded: the stand-in for a soft phone's client.
class RecordingClient : public ZvLanko {
 public:
  explicit RecordingClient(ZvLankoEvent* events) : real_(LibraryLineClient(true, events)) {
    real_->SetReadTimeout(0);
  }
  // One list for all instances, because the line creates the client itself and the test has no
  // pointer to it. It outlives the clients and must be cleared before each case.
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
  }
  // Ends both objects: the wrapped client through its own Release, then this one. Nothing may use
  // the wrapper afterwards.
  void Release() override {
    real_->Release();
    delete this;
  }
  bool ConnectToRouter(const char* s, int p, const char* u, const char* pw) override {
    return real_->ConnectToRouter(s, p, u, pw);
  }
  bool SetPlayDevice(const char* d) override {
    Calls().push_back(std::string("play ") + d);
    return real_->SetPlayDevice(d);
  }
  bool SetRecordDevice(const char* d) override {
    Calls().push_back(std::string("record ") + d);
    return real_->SetRecordDevice(d);
  }
  void SetCapabilities(const int32_t* codes) override {
    std::string text = "codecs";
    // The codec list ends with a 0, so 4, 2, 12, 0 is noted as "codecs 4 2 12".
    for (const int32_t* c = codes; *c; ++c) text += " " + std::to_string(*c);
    Calls().push_back(text);
    real_->SetCapabilities(codes);
  }
  bool SendSimpleLankoMsg(uint32_t id) override { return real_->SendSimpleLankoMsg(id); }
  bool SendDigits(const char* d) override { return real_->SendDigits(d); }
  bool SendKeypads(const char* d) override { return real_->SendKeypads(d); }
  bool SendSoftKey(int l, int c, int k) override { return real_->SendSoftKey(l, c, k); }
  bool SendStimulusMsg(int s, int i) override { return real_->SendStimulusMsg(s, i); }
  bool IsSoftKeyInCallState(int s, int k) override { return real_->IsSoftKeyInCallState(s, k); }
  bool IsSoftKeyInSet(int s, int k) override { return real_->IsSoftKeyInSet(s, k); }
  bool SendKeypadsEx(int l, int c, const char* d) override { return real_->SendKeypadsEx(l, c, d); }
  void SetSoundBufferCount(unsigned n) override { real_->SetSoundBufferCount(n); }
  void SetMediaFlag(uint8_t f) override { real_->SetMediaFlag(f); }
  uint8_t GetMediaFlag() override { return real_->GetMediaFlag(); }
  bool InjectAudioFile(int a, const char* f, int b, int c, int d) override {
    return real_->InjectAudioFile(a, f, b, c, d);
  }
  bool InjectTone(int a, int t, int d, int p) override { return real_->InjectTone(a, t, d, p); }
  bool StopInjectAudio(int a) override { return real_->StopInjectAudio(a); }
  void CancelInjectAudio(int a, int p) override { real_->CancelInjectAudio(a, p); }
  void SetNatAddress(const char* a) override { real_->SetNatAddress(a); }
  void SetLoadName(const char* n) override { real_->SetLoadName(n); }
  void SetReadTimeout(int ms) override { real_->SetReadTimeout(ms); }
  void SetCallbackVersion(int v) override { real_->SetCallbackVersion(v); }
  bool InjectAudioFileEx(int a, const char* f, int b, int c, int d, int e) override {
    return real_->InjectAudioFileEx(a, f, b, c, d, e);
  }
  bool SendOffHookWithCgpn(int l, const char* c, const char* v) override { return real_->SendOffHookWithCgpn(l, c, v); }
  bool SendKeypadsAndFlash(int l, int c, const char* d, int ms) override {
    return real_->SendKeypadsAndFlash(l, c, d, ms);
  }
  void SetBindingIP(const char* a) override { real_->SetBindingIP(a); }
  void SetProtocolVersion(int v) override { real_->SetProtocolVersion(v); }
  int GetCallbackVersion() override { return real_->GetCallbackVersion(); }
  void SetName(const char* n) override { real_->SetName(n); }
  void SetServerVersion(int v) override { real_->SetServerVersion(v); }
  void SendDeviceToUserData(IUserAndDeviceDataVersion1* d) override { real_->SendDeviceToUserData(d); }
  int GetCallbackVersions(int* s, int* c) override { return real_->GetCallbackVersions(s, c); }

 private:
  // Owned by this wrapper and given back in Release; there is no destructor that would do it.
  ZvLanko* real_;
};

// Has the form SetLineClientCreator expects. It builds the recorder for soft phones and returns
// null for other phones.
ZvLanko* RecordingSoftPhone(bool softPhone, ZvLankoEvent* events) {
  return softPhone ? new RecordingClient(events) : nullptr;
}

TEST_F(Connection, ASoftPhoneGetsItsDevicesAndCodecsWhenOpenedButNoCodecsWhenRegistered) {
  struct Case {
    bool registering;
    uint32_t bandwidth;
    std::vector<std::string> calls;
    std::vector<testing_lanko::OfferedCodec> offered;  // what the soft phone answers the server
  };
  // Opening sets the codecs, and a bandwidth of 64 cuts the list 4, 2, 12 down to 12, which is
  // then all the server is offered. Registering sets the devices but no codecs, and the server is
  // still offered the three.
  const Case cases[] = {
      {false, 0, {"play #2", "record #3", "codecs 4 2 12"}, {{4, 40}, {2, 40}, {12, 60}}},
      {false, 64, {"play #2", "record #3", "codecs 12"}, {{12, 60}}},
      {true, 0, {"play #2", "record #3"}, {{4, 40}, {2, 40}, {12, 60}}},
  };
  const std::string line1 = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1";
  const std::string options = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Options";
  for (const Case& c : cases) {
    // Gives the rows the distinct marks 0, 64 and 1000 in a failure message.
    SCOPED_TRACE(c.bandwidth + (c.registering ? 1000 : 0));
    testing_lanko::ServerScript script = Lines({{1, "1001", ""}});
    testing_lanko::ScriptedLankoServer server(script);
    SeedRegistry({Dword(line1, "IsSoftPhone", 1), Text(line1, "BrelIPAddress", "127.0.0.1"),
                  Dword(line1, "BrelTAPIPort", server.Port()), Text(line1, "BrelMACAddress", "SEP00BB"),
                  Dword(options, "PlayDev", 2), Dword(options, "RecDev", 3), Dword(options, "NwBandwidth", c.bandwidth)});
    // Must be set before the line opens, since that is when the client is created.
    SetLineClientCreator(&RecordingSoftPhone);
    RecordingClient::Calls().clear();
    TLineDevice line("SEP00AA", "phoneuser", kPhonePassword, 1, 3);
    EXPECT_TRUE(c.registering ? line.Register() : line.LineOpen());
    EXPECT_EQ(RecordingClient::Calls(), c.calls);
    EXPECT_EQ(server.OfferedCodecs(), c.offered);
    // Released at once: the connect lies ten seconds back.
    line.m_connectTick = platform::TickCount() - kSoftPhoneMinimumLifeMs;
    EXPECT_TRUE(line.LineClose());
    // The creator is global, so it is taken back; otherwise soft phones in later tests would also
    // get the recorder.
    SetLineClientCreator(nullptr);
  }
}

}  // namespace
}  // namespace tsp_testing
