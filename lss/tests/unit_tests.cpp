/*
 * Exercises the hub's building blocks one at a time and in process: payload parsing, request
 * bookkeeping, lock sets, configuration, the status record, the library logs, and the choice of
 * adapter and port. Tests on HubRegistry start with a hub key made under a temporary root; they
 * write values there, load a Configuration or drive a StatusRecorder, and compare what comes back.
 * The binding and port tests go through TheConfiguration() instead, which outlives a test, so they
 * put their setting back at the end. Many tests are tables whose rows hold an input and its
 * expected result, so a new case is usually a new row.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lss/src/Configuration.h"
#include "lss/src/KeyValuePairPayload.h"
#include "lss/src/LifeCycle.h"
#include "lss/src/MultiCriticalSection.h"
#include "lss/src/SipLibraryLogs.h"
#include "lss/src/StatusRecorder.h"
#include "lss/src/ZvLocalSipServer.h"
#include "lss/src/zvsip/AdapterChoice.h"
#include "lss/src/zvsip/ZvSip.h"
#include "testing/hub/HubFixture.h"
#include "platform/base/base.h"

namespace {

using namespace hub_testing;
using platform::RegDwordValue;
using platform::RegStringValue;
using testing_support::TempRoot;

// ---- key-value payload --------------------------------------------------------------------------------------

TEST(KeyValuePairPayload, ParsesLinesAsTheTextHasThem) {
  struct Lookup {
    const char* key;
    const char* value;  // null: no value
  };
  // Lines end at CR or LF and blank ones are skipped, so "A=1\n\n\rB=2" holds two pairs. The first
  // equals sign splits a line, which makes "b=c" the value in "A=b=c". Keys keep their case and
  // spaces, and of a repeated key the first value is returned.
  struct Case {
    const char* text;
    size_t pairs;
    std::vector<Lookup> lookups;
  } cases[] = {
      {"TrackedName=alice\r\nAvailability=connected\r\nStatusData=no\r\n", 3,
       {{"Availability", "connected"}, {"availability", nullptr}, {"TrackedName", "alice"}}},
      {"A=1\n\n\rB=2", 2, {{"A", "1"}, {"B", "2"}}},
      {"A=\n", 1, {{"A", nullptr}}},
      {"=x", 1, {{"", "x"}}},
      {"A=b=c", 1, {{"A", "b=c"}}},
      {"plain line", 1, {{"plain line", nullptr}}},
      {"A=1\nA=2", 2, {{"A", "1"}}},
      {" A = 1 ", 1, {{"A", nullptr}, {" A ", " 1 "}}},
      {"", 0, {{"A", nullptr}}},
      {nullptr, 0, {{"A", nullptr}, {"", nullptr}}},
  };
  for (const auto& c : cases) {
    KeyValuePairPayload payload(c.text);
    EXPECT_EQ(payload.Count(), c.pairs) << (c.text ? c.text : "null");
    for (const auto& lookup : c.lookups) {
      const char* value = payload.GetValue(lookup.key);
      // Null stands for an absent key and for an empty value alike: "A=\n" counts as one pair, yet
      // looking up A gives null.
      if (lookup.value) {
        ASSERT_NE(value, nullptr) << lookup.key;
        EXPECT_STREQ(value, lookup.value);
      } else {
        EXPECT_EQ(value, nullptr) << lookup.key;
      }
    }
  }
}

// ---- lock utilities -----------------------------------------------------------------------------------------

class RecordingLock : public ILockable {
 public:
  // All locks of a test write to one log, held by reference, so their calls form a single
  // sequence; the string must outlive them.
  RecordingLock(std::string name, std::string& log) : name_(std::move(name)), log_(log) {}
  void Lock() override { log_ += "+" + name_; }
  void Unlock() override { log_ += "-" + name_; }

 private:
  std::string name_;
  std::string& log_;
};

// An answer counts only from the party its request went to, and a final one ends the request; each requester
// keeps at most its bound of requests, the oldest going first, and none once it has left.
TEST(PendingRequests, AnAnswerCountsOnlyFromTheAddresseeAndTheOldestGoFirst) {
  LssPendingRequests pending;
  pending.Sent("desk", 1, "controller");
  // The two refusals come first on purpose: an answer from the wrong party or with another number
  // must leave the request pending, or the right answers below would fail.
  EXPECT_FALSE(pending.Answered("desk", 1, "forger", true));
  EXPECT_FALSE(pending.Answered("desk", 2, "controller", true));
  EXPECT_TRUE(pending.Answered("desk", 1, "controller", false));  // provisional
  EXPECT_TRUE(pending.Answered("desk", 1, "controller", true));
  // The final answer above has ended the request, so the same answer is refused the second time.
  EXPECT_FALSE(pending.Answered("desk", 1, "controller", true));
  constexpr int kMax = static_cast<int>(LssPendingRequests::kMaxPerRequester);
  // Sends kMax + 1 requests, numbered 10 to 10 + kMax. That is one over the bound, so 10 is pushed
  // out and 11 becomes the oldest still held.
  for (int cseq = 10; cseq <= 10 + kMax; ++cseq) pending.Sent("desk", cseq, "controller");
  EXPECT_FALSE(pending.Answered("desk", 10, "controller", true));
  EXPECT_TRUE(pending.Answered("desk", 11, "controller", true));
  EXPECT_TRUE(pending.Answered("desk", 10 + kMax, "controller", true));
  pending.Sent("addin", 5, "desk");
  // Forgets by requester: "addin" sent the request and "desk" is only its addressee.
  pending.Forget("addin");
  EXPECT_FALSE(pending.Answered("addin", 5, "desk", true));
}

TEST(MultiCriticalSection, LocksInOrderAndUnlocksInReverseThroughNestedSets) {
  std::string log;
  RecordingLock a("A", log), b("B", log), c("C", log);
  MultiCriticalSection inner, outer;
  inner.Add(b);
  inner.Add(c);
  outer.Add(a);
  outer.Add(inner);
  { CriticalSectionLock guard(outer); }
  // The guard's block has ended, so the log holds the unlocks too. The inner set acts as one
  // member of the outer: B and C are locked after A and released, in reverse, before it.
  EXPECT_EQ(log, "+A+B+C-C-B-A");
}

TEST(MultiCriticalSection, CopySubstringTakesTheRangeAndToleratesNull) {
  // The arguments are a start and a length: five characters from index 4 of "key=value" are
  // "value". The copy is an array that the caller owns and frees with delete[].
  char* copy = CopySubstring("key=value", 4, 5);
  EXPECT_STREQ(copy, "value");
  delete[] copy;
  EXPECT_EQ(CopySubstring(nullptr, 0, 3), nullptr);
}

// ---- configuration ------------------------------------------------------------------------------------------

class HubRegistry : public ::testing::Test {
 protected:
  // Members are built before the constructor's body runs, so the temporary root is in place when
  // the key is made.
  HubRegistry() { MakeHubKey(); }
  TempRoot root_;
};

TEST_F(HubRegistry, EmptyKeyGivesTheDefaultsAndDerivedUris) {
  Configuration config;
  config.Load();
  std::string text;
  int number = -1;
  struct Text {
    const char* name;
    std::string value;
  } texts[] = {
      {"LSS Name", "zvLocalSipServer"},
      {"System Domain", kDefaultSystemDomain},
      {"System Registrar URI", std::string("sip:registrar.") + kDefaultSystemDomain},
      {"System Tracker URI", std::string("zvSystemTracker@") + kDefaultSystemDomain},
      {"TraceFile", "c:\\zvLssTrace.log"},
      {"PreferredMacAddresses", ""},
  };
  for (const auto& t : texts) {
    // A known setting may be empty and still be found: PreferredMacAddresses gives true with an
    // empty text, while an unknown name gives false.
    EXPECT_TRUE(config.GetStringProperty(t.name, text)) << t.name;
    EXPECT_EQ(text, t.value) << t.name;
  }
  struct Number {
    const char* name;
    int value;
  } numbers[] = {{"LSS Listening TCP Port", 5067}, {"LSS Mode", 1}, {"LSS SIP UDP port", 5060},
                 {"LSS Max SIP User Agents", 3},   {"TraceLevel", 3}, {"EnableTrace", 1}};
  for (const auto& n : numbers) {
    EXPECT_TRUE(config.GetIntProperty(n.name, number)) << n.name;
    EXPECT_EQ(number, n.value) << n.name;
  }
  EXPECT_FALSE(config.GetIntProperty("No Such Setting", number));
  // The number still held 1 from the EnableTrace row, so a failed lookup overwrites the caller's
  // variable with 0 instead of leaving it alone.
  EXPECT_EQ(number, 0);
  EXPECT_FALSE(config.GetStringProperty("No Such Setting", text));
  EXPECT_EQ(text, "");
}

// The trace level and switch are settings of the suite's user programs, which write the ordinary part of the key:
// the hub reads them there, and a service-only copy (as an older provisioning made) does not pin them. The trace
// file and the passwords keep their service-only values.
TEST_F(HubRegistry, TraceSwitchesComeFromTheOrdinaryPartTraceFileAndPasswordsFromTheServicePart) {
  platform::RegKey secrets;
  ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine, kLssSecretsKeyPath, platform::KEY_ALL_ACCESS,
                                   secrets),
            platform::ERROR_SUCCESS);
  struct Value {
    platform::RegKey key;
    const char* name;
    platform::RegValue value;
    // Chooses between SetServiceValue and SetValue when the row is written.
    bool serviceOnly;
    std::string expected;  // a number as its text
  };
  // In the second scenario the level 1 and the switch 0 exist only as service values, so the
  // defaults 3 and 1 are expected. The first shows the opposite for the trace file, which is taken
  // from its service value.
  const std::vector<std::vector<Value>> scenarios = {
      {{HubKey(), "TraceLevel", RegDwordValue(5), false, "5"},
       {HubKey(), "EnableTrace", RegDwordValue(0), false, "0"},
       {HubKey(), "TraceFile", RegStringValue("service.log"), true, "service.log"},
       {secrets, "System Tracker Password", RegStringValue("service-pw"), true, "service-pw"}},
      {{HubKey(), "TraceLevel", RegDwordValue(1), true, "3"},
       {HubKey(), "EnableTrace", RegDwordValue(0), true, "1"}},
  };
  for (const auto& scenario : scenarios) {
    for (const Value& v : scenario) {
      // Clears what an earlier scenario wrote under the same name. The ordinary TraceLevel of 5
      // could otherwise still be read in the second scenario, where the default 3 is expected.
      v.key.DeleteValue(v.name);
      auto rc = v.serviceOnly ? v.key.SetServiceValue(v.name, v.value) : v.key.SetValue(v.name, v.value);
      ASSERT_EQ(rc, platform::ERROR_SUCCESS) << v.name;
    }
    Configuration config;
    config.Load();
    for (const Value& v : scenario) {
      std::string text;
      int number = -1;
      // Numbers are turned into text so that one comparison serves both kinds of value.
      if (v.value.type == platform::REG_DWORD) {
        EXPECT_TRUE(config.GetIntProperty(v.name, number)) << v.name;
        text = std::to_string(number);
      } else {
        EXPECT_TRUE(config.GetStringProperty(v.name, text)) << v.name;
      }
      EXPECT_EQ(text, v.expected) << v.name << (v.serviceOnly ? " (service-only)" : "");
    }
  }
}

TEST_F(HubRegistry, RegistryValuesWinAndOddTypesCountAsMissing) {
  auto key = HubKey();
  // Only the domain is written, not the registrar, so the registrar's URI must be derived from the
  // new domain. The tracker's URI is written itself and wins over the derived one.
  key.WriteString("System Domain", "example.org");
  key.WriteString("System Tracker URI", "tracker@elsewhere");
  key.WriteString("TraceFile", "%TEMP%\\x.log", true);                 // REG_EXPAND_SZ: ignored
  key.SetValue("LSS Listening TCP Port", RegStringValue("ab"));          // 3 bytes: taken byte for byte
  key.SetValue("LSS SIP UDP port", RegStringValue("longer text"));       // too long for a number
  Configuration config;
  config.Load();
  std::string text;
  int number = 0;
  config.GetStringProperty("System Registrar URI", text);
  EXPECT_EQ(text, "sip:registrar.example.org");
  config.GetStringProperty("System Tracker URI", text);
  EXPECT_EQ(text, "tracker@elsewhere");
  config.GetStringProperty("TraceFile", text);
  EXPECT_EQ(text, "c:\\zvLssTrace.log");
  config.GetIntProperty("LSS Listening TCP Port", number);
  // The text's bytes are read as a little-endian number: 'a' is 0x61 and 'b' 0x62, and with the
  // closing zero byte this gives 0x6261, or 25185.
  EXPECT_EQ(number, 'a' | ('b' << 8));
  config.GetIntProperty("LSS SIP UDP port", number);
  // A value that does not fit a number counts as missing, so the default port is returned.
  EXPECT_EQ(number, 5060);
}

TEST_F(HubRegistry, PasswordsComeFromTheSecretsKeyOnly) {
  // Written to the ordinary part of the key, where a password must not be picked up; the lookup
  // further down expects nothing.
  HubKey().WriteString("LSS Availability Tracker Password", "visible to users");
  platform::RegKey secrets;
  ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine, kLssSecretsKeyPath, platform::KEY_ALL_ACCESS,
                                   secrets),
            platform::ERROR_SUCCESS);
  secrets.SetServiceValue("System Tracker Password", RegStringValue("s3cret"));
  // Narrows the key to its owner; the loop at the end checks the result on both the ordinary and
  // the protected folder.
  secrets.SetMode(0700, true);
  Configuration config;
  config.Load();
  std::string text;
  config.GetStringProperty("System Tracker Password", text);
  EXPECT_EQ(text, "s3cret");
  // The tracker's password is made by the server at each start, never read from anywhere.
  EXPECT_FALSE(config.GetStringProperty("LSS Availability Tracker Password", text));
  // Neither part of the secrets key lets group or others in.
  for (const char* part : {"registry/HKEY_LOCAL_MACHINE", "registry/protected/HKEY_LOCAL_MACHINE"}) {
    struct stat st {};
    auto dir = root_.path() / part / "software" / "kestrin systems" / "zvlocalsipserver" / "secrets";
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    // The mask 077 keeps the group and other bits only: mode 0700 gives 0, while 0750 would give
    // 050 and fail.
    EXPECT_EQ(st.st_mode & 077, 0u) << dir;
  }
}

TEST(TraceFile, AlwaysLandsInTheLogFolder) {
  TempRoot root;
  auto folder = (platform::AppDir() / "Trace Log").string();
  // Just the last component of the configured path is kept, with slash and backslash both taken as
  // separators. If that leaves nothing usable, as with an empty text or "dir/..", the default name
  // is used.
  struct Case {
    const char* configured;
    const char* name;
  } cases[] = {
      {"c:\\zvLssTrace.log", "zvLssTrace.log"}, {"/etc/passwd", "passwd"}, {"../../x.log", "x.log"},
      {"hub.log", "hub.log"},                    {"", "zvLssTrace.log"},    {"dir/..", "zvLssTrace.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfinedTraceFile(c.configured), folder + "/" + c.name) << c.configured;
}

// ---- status record ------------------------------------------------------------------------------------------

TEST_F(HubRegistry, StatusRecordIsWrittenOnChangeOnly) {
  StatusRecorder recorder;
  std::string pid = "PID=" + std::to_string(platform::CurrentProcessId());
  auto key = HubKey();
  // Tells whether the record has been written since the last call, and deletes it so that the next
  // call sees only later writes. Where the result is dropped, the call serves just to clear the
  // record.
  auto rewritten = [&] {
    bool had = key.HasValue("LastServerStatus");
    key.DeleteValue("LastServerStatus");
    return had;
  };
  recorder.SetServerState(1, "Initializing");  // the code is unchanged, the text is new
  EXPECT_EQ(LastServerStatus(), pid +
                                    "\nStopReason=0 \nServerState=1 Initializing\nReadiness=0 Initializing\n"
                                    "Adapter=\nSystemTracker=\nUserAgents=");
  rewritten();
  recorder.SetServerState(1, "Initializing");
  EXPECT_FALSE(rewritten());
  // A stop reason is kept but does not cause a write by itself; it appears with the next state
  // change, as the text expected below shows.
  recorder.SetStopReason(200, "Clean stop request");
  EXPECT_FALSE(rewritten());
  recorder.SetServerState(1024, "Stopped");
  EXPECT_NE(LastServerStatus().find("\nStopReason=200 Clean stop request\nServerState=1024 Stopped\n"),
            std::string::npos);
  rewritten();
  recorder.SetUserAgent("bob", 5061);
  EXPECT_TRUE(rewritten());
  // Unlike a repeated server state, a repeated user agent with the same port writes the record
  // again.
  recorder.SetUserAgent("bob", 5061);
  EXPECT_TRUE(rewritten());
  recorder.SetUserAgent("alice", 5062);
  // Alice was added after bob but is listed before him, so the list does not follow the order of
  // the calls.
  EXPECT_NE(LastServerStatus().find("\nUserAgents=alice@5062;bob@5061;"), std::string::npos);
  rewritten();
  recorder.RemoveUserAgent("nobody");
  EXPECT_FALSE(rewritten());
  recorder.SetReadiness(200, "Ready");
  recorder.SetAdapter("IP:10.0.0.2;MAC:");
  EXPECT_NE(LastServerStatus().find("\nReadiness=200 Ready\nAdapter=IP:10.0.0.2;MAC:\n"), std::string::npos);
}

TEST_F(HubRegistry, StatusRecordIsCutNotRefused) {
  StatusRecorder recorder;
  // Each entry, such as "user1000@5060;", takes 14 characters, so the 200 of them need 2800, more
  // than the record can hold.
  for (int i = 0; i < 200; ++i) recorder.SetUserAgent("user" + std::to_string(1000 + i), 5060 + i);
  std::string text = LastServerStatus();
  EXPECT_EQ(text.size(), static_cast<size_t>(StatusRecorder::kBufferSize - 1));
  // Searching backwards from position 0 is a test for a prefix: the cut takes the end of the text
  // and keeps its beginning.
  EXPECT_EQ(text.rfind("PID=", 0), 0u);
}

TEST(StatusRecord, FailedWriteIsToleratedWhenTheKeyIsMissing) {
  TempRoot root;
  // There is a root but no MakeHubKey() here, so the recorder has no key to write to and must
  // carry on regardless.
  StatusRecorder recorder;
  recorder.SetServerState(2, "Starting");
  EXPECT_EQ(LastServerStatus(), "");
}

// ---- logs of the libraries ----------------------------------------------------------------------------------

TEST(SipLibraryLogs, OpensOnlyFromCompleteEnabledParameters) {
  TempRoot root;
  std::string file = (root.path() / "libs.log").string();
  // The first two rows differ, for the SIP log, only in the second field: 1 opens it and 0 does
  // not. The third row has that 1 but lacks the last field, and so opens nothing.
  struct Case {
    const char* sip;
    const char* sipora;
    bool sipOpen, siporaOpen;
  } cases[] = {
      {"4 1 20 0", "3 1 25 9", true, true},
      {"4 0 20 0", "3 0 25", false, false},
      {"4 1 20", "3 1", false, false},
      {nullptr, nullptr, false, false},
      {"", "", false, false},
  };
  for (const auto& c : cases) {
    SipLibraryLogs logs;
    logs.Open(file.c_str(), c.sip, c.sipora);
    EXPECT_EQ(logs.SipLogOpen(), c.sipOpen) << (c.sip ? c.sip : "null");
    EXPECT_EQ(logs.SiporaLogOpen(), c.siporaOpen) << (c.sipora ? c.sipora : "null");
    logs.Close();
  }
}

TEST(SipLibraryLogs, EmergencyLogNeedsAStoredFileAndNothingOpensAfterClose) {
  TempRoot root;
  std::string file = (root.path() / "libs.log").string();
  {
    SipLibraryLogs logs;
    // Empty parameters open neither log, but the file name is stored, and that is all the
    // emergency log needs.
    logs.Open(file.c_str(), "", "");
    logs.OpenEmergencyLog();
    EXPECT_TRUE(logs.SipLogOpen());
    EXPECT_TRUE(logs.SiporaLogOpen());
    logs.Close();
  }
  {
    SipLibraryLogs logs;
    // A name of kTraceFileSize characters is too long to be stored, so the emergency log is left
    // without a file.
    std::string tooLong(SipLibraryLogs::kTraceFileSize, 'x');
    logs.Open(tooLong.c_str(), "", "");
    logs.OpenEmergencyLog();
    EXPECT_FALSE(logs.SipLogOpen());
  }
  {
    SipLibraryLogs logs;
    logs.SetTraceFile(file.c_str());
    // Closing is final. The file name is stored by now, and the SIP parameters below are the ones
    // that open the log in the test before, so only the earlier Close() can keep the logs shut.
    logs.Close();
    logs.OpenEmergencyLog();
    logs.Open(file.c_str(), "4 1 20 0", "3 1 25");
    EXPECT_FALSE(logs.SipLogOpen());
    EXPECT_FALSE(logs.SiporaLogOpen());
  }
}

// ---- the SIP library's adapter choice and the server's binding ----------------------------------------------

platform::NetworkAdapter Adapter(std::vector<uint8_t> mac, bool running, std::vector<std::string> ips) {
  platform::NetworkAdapter adapter;
  // The name comes from the last byte of the address, so {0, 1, 2, 3, 4, 3} becomes "eth3". It
  // must be read before the vector is moved away on the next line, and the address must not be
  // empty.
  adapter.name = "eth" + std::to_string(mac.back());
  adapter.mac = std::move(mac);
  adapter.up = true;
  adapter.running = running;
  adapter.ipv4 = std::move(ips);
  return adapter;
}

TEST(AdapterChoice, PrefersConnectedAdaptersInPreferenceOrder) {
  std::vector<platform::NetworkAdapter> adapters = {
      Adapter({0, 1, 2, 3, 4, 1}, false, {"10.0.0.1"}),  // no carrier
      Adapter({0, 1, 2, 3, 4, 2}, true, {}),             // no address
      Adapter({0, 1, 2, 3, 4, 3}, true, {"10.0.0.3"}),
      Adapter({0, 1, 2, 3, 4, 4}, true, {"10.0.0.4"}),
  };
  // Without preferences the first adapter that is running and has an address is taken, here eth3.
  // With a list, its order beats the adapters' own, so eth4 wins in the second row. A list that
  // names no usable adapter gives none, with no fallback to eth3.
  struct Case {
    std::vector<std::string> preferred;
    const char* chosen;  // null: none
  } cases[] = {
      {{}, "eth3"},
      {{"00-01-02-03-04-04", "00-01-02-03-04-03"}, "eth4"},
      {{"00:01:02:03:04:01", "00-01-02-03-04-03"}, "eth3"},
      {{"00-01-02-03-04-01", "00-01-02-03-04-02"}, nullptr},
      {{"AA-BB-CC-DD-EE-FF"}, nullptr},
  };
  for (const auto& c : cases) {
    const auto* adapter = zvsip::ChooseAdapter(adapters, c.preferred);
    if (c.chosen) {
      // Stops the test on null, since the next line reads through the pointer.
      ASSERT_NE(adapter, nullptr);
      EXPECT_EQ(adapter->name, c.chosen);
    } else {
      EXPECT_EQ(adapter, nullptr);
    }
  }
}

TEST_F(HubRegistry, BindingWithAbsentOrNoPreferredAdapters) {
  // Two preferred addresses that no adapter has give failure, "(none)" and a count of 2. A list of
  // separators alone, ",;", counts no address and behaves like an empty one.
  struct Case {
    const char* preferred;
    bool result;
    const char* mac;
    int count;
  } cases[] = {
      {"AA-BB-CC-DD-EE-01;AA-BB-CC-DD-EE-02", false, "(none)", 2},
      {",;", true, "untouched", 0},
      {"", true, "untouched", 0},
  };
  for (const auto& c : cases) {
    TheConfiguration().SetStringProperty("PreferredMacAddresses", c.preferred);
    ZvLocalSipServer server;
    // The starting values tell writing from leaving alone: count and changed must be overwritten,
    // as no row expects -1 or true, while without preferences mac must keep its text.
    std::string mac = "untouched";
    int count = -1;
    bool changed = true;
    EXPECT_EQ(server.BindNetworkAdapter(mac, count, changed, false), c.result) << c.preferred;
    EXPECT_EQ(mac, c.mac) << c.preferred;
    EXPECT_EQ(count, c.count) << c.preferred;
    EXPECT_FALSE(changed) << c.preferred;
    char buffer[64];
    EXPECT_FALSE(ZvSipGetMacAddressInUse(buffer, sizeof buffer));  // the library is back on its default
  }
  // The configuration is shared by the whole program, so the setting is emptied again for the
  // tests that follow.
  TheConfiguration().SetStringProperty("PreferredMacAddresses", "");
}

// Keeps a UDP port busy for as long as the object lives. Binding can fail when something else has
// the port, so a test should ask bound() before it relies on the holder.
class UdpHolder {
 public:
  explicit UdpHolder(int port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    // The zeroed address is the wildcard one, so the port is taken on all local IPv4 addresses.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~UdpHolder() { ::close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

TEST_F(HubRegistry, UdpPortSearchSkipsBusyPortsAndEndsAt65535) {
  ZvLocalSipServer server;
  UdpHolder first(65533), second(65534);
  // Another program may have these ports, which says nothing about the search, so the test is
  // skipped. This comes before the setting is changed, so nothing has to be put back.
  if (!first.bound() || !second.bound()) GTEST_SKIP() << "ports 65533/65534 are in use on this machine";
  TheConfiguration().SetIntProperty("LSS SIP UDP port", 65533);
  // The search starts at the configured 65533 and goes upwards: 65533 and 65534 are held, so 65535
  // is the first free one.
  EXPECT_EQ(server.FindFreeUdpPort(), 65535);
  UdpHolder third(65535);
  // With the last port taken as well the search ends with -1; it does not wrap round to low
  // numbers.
  EXPECT_EQ(server.FindFreeUdpPort(), -1);
  TheConfiguration().SetIntProperty("LSS SIP UDP port", 5060);
}

TEST(ZvSip, CompatibilityTokenIsChecked) {
  EXPECT_EQ(std::string(ZVSIP_COMPATIBILITY_TOKEN).size(), 32u);
  EXPECT_EQ(ZvSipSetCompatibilityVersion(ZVSIP_COMPATIBILITY_TOKEN), 0);
  // This token has the required 32 characters too, so it is refused for its content and not for
  // its length.
  EXPECT_NE(ZvSipSetCompatibilityVersion("zvSIP_1.0.5_00000000000000000000"), 0);
  EXPECT_NE(ZvSipSetCompatibilityVersion(nullptr), 0);
  // The refused calls do not undo the accepted one: a user agent can still be created after them.
  IZvSipUserAgent* agent = ZvSipCreateSipUserAgent();
  ASSERT_NE(agent, nullptr);
  agent->Release();
}

}  // namespace
