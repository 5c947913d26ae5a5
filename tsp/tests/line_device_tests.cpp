// The line device: its settings from the registry, the server data, the registry helpers, the name tables,
// its lock and its ring and tone players with the device-error handling.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/base.h"
#include "tsp/Source/LineDevice.h"
#include "tsp/Source/NameTables.h"
#include "tsp/Source/TspRegistry.h"
#include "tsp/Source/TspTrace.h"
#include "tsp/tests/ScriptedTonePlayer.h"
#include "tsp/tests/tsp_fixture.h"

namespace {

using namespace tsp_testing;
using platform::RegRoot;

// String copies of the key names for the seeds. The registry functions further down take the plain
// kLine1Key.
const std::string kLine = kLine1Key;
const std::string kOptions = kOptionsKey;

// Makes a line with nothing loaded; a test either calls LoadLineSettings or sets the members
// itself. The caller owns the line, and dropping it also ends the players it still holds.
std::unique_ptr<TLineDevice> NewLine() { return std::make_unique<TLineDevice>("user", "phone", kPhonePassword, 1, 9); }

class LineSettings : public TspTest {};

// Loads a complete set of values with one or two changed per case. The address, port and user are
// required, and a soft phone needs a device name, which then serves as its user.
TEST_F(LineSettings, ReadFromTheSeededKeys) {
  struct Case {
    const char* name;
    std::vector<Seed> extra;
    bool loaded;
    uint32_t lankoTimeout, reconnectInterval;
    std::string user;
  };
  // The registry holds milliseconds and the members hold tenths of a second: 2500 becomes 25 and
  // 1000 becomes 10. A value of 50 would be less than one tenth, so the default of 20 stays.
  const std::vector<Case> cases = {
      {"defaults", {}, true, 20, 300, "SEP00AA"},
      {"timeout below 100 ms leaves the setting", {Dword(kLine, "LankoTimeout", 50)}, true, 20, 300, "SEP00AA"},
      {"timeouts in tenths of a second",
       {Dword(kLine, "LankoTimeout", 2500), Dword(kLine, "LankoReconnectTimeout", 1000)}, true, 25, 10, "SEP00AA"},
      {"port 0", {Dword(kLine, "BrelTAPIPort", 0)}, false, 20, 300, ""},
      {"no user", {Text(kLine, "LineUserName", "")}, false, 20, 300, ""},
      {"no server", {Text(kLine, "BrelIPAddress", "")}, false, 20, 300, ""},
      {"soft phone without device name", {Dword(kLine, "IsSoftPhone", 1)}, false, 20, 300, ""},
      {"soft phone", {Dword(kLine, "IsSoftPhone", 1), Text(kLine, "BrelMACAddress", "SEPSOFT1")}, true, 20, 300,
       "SEPSOFT1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dropping the old root first matters: assigning directly would build the new root while the
    // old one still stood and tear the old one down afterwards.
    root_.reset();
    root_ = std::make_unique<testing_support::TempRoot>();
    OpenTrace();
    SeedRegistry(CompleteLine());
    // Seeded second, so a case's value replaces the one of the same name from the complete set.
    SeedRegistry(c.extra);
    auto line = NewLine();
    EXPECT_EQ(line->LoadLineSettings(), c.loaded);
    EXPECT_EQ(line->m_lankoTimeout, c.lankoTimeout);
    EXPECT_EQ(line->m_reconnectInterval, c.reconnectInterval);
    EXPECT_EQ(line->m_userName, c.user);
    // A rejected case spoils a single requirement and leaves the others valid, so the empty
    // address and zero port show that the whole set is dropped, not just the bad value. With port
    // 0, for example, the seeded address is cleared too.
    if (!c.loaded) {
      EXPECT_EQ(line->m_serverAddress, "") << "incomplete server data are cleared";
      EXPECT_EQ(line->m_port, 0u);
      EXPECT_EQ(line->m_password, "");
    }
    // The line goes before the trace is closed, so anything it writes while ending still finds the
    // trace open.
    line.reset();
    TspCloseTrace();
  }
}

// Follows each registry value to the member it sets. The four devices get different numbers so
// that a mix-up between them shows.
TEST_F(LineSettings, ValuesReachTheirMembers) {
  SeedRegistry(CompleteLine());
  SeedRegistry({Dword(kLine, "SimulateDialtone", 1), Dword(kLine, "IgnoreSharedLineForBusyIdleState", 0),
                Dword(kLine, "IgnoreHoldCallsForBusyIdleState", 0), Dword(kLine, "SendStimulusMessage", 0),
                Dword(kLine, "LankoMaxRetryCount", 2), Dword(kOptions, "RecDev", 1), Dword(kOptions, "PlayDev", 2),
                Dword(kOptions, "AlertingDev", 3), Dword(kOptions, "RingDev", 4),
                Dword(kOptions, "RegisterAtStartup", 1), Dword(kOptions, "NwBandwidth", 64)});
  auto line = NewLine();
  ASSERT_TRUE(line->LoadLineSettings());
  EXPECT_TRUE(line->m_bSimulateDialtone);
  EXPECT_FALSE(line->m_bIgnoreSharedLine);
  EXPECT_FALSE(line->m_bIgnoreHeldCalls);
  EXPECT_TRUE(line->m_bIgnoreRingingCalls);
  EXPECT_FALSE(line->m_bSendStimulus);
  EXPECT_EQ(line->m_maxReconnectCount, 2u);
  // Each device takes its own decimal place, 1 + 20 + 300 + 4000, so a swapped pair changes the
  // digits of 4321.
  EXPECT_EQ(line->m_recDev + 10 * line->m_playDev + 100 * line->m_alertingDev + 1000 * line->m_ringDev, 4321u);
  EXPECT_TRUE(line->m_bRegisterAtStartup);
  EXPECT_EQ(line->m_dwNWBandwidth, 64u);
  EXPECT_EQ(line->m_serverAddress, "10.1.2.3");
  EXPECT_EQ(line->m_port, 2000u);
  EXPECT_EQ(line->m_password, kLinePassword);
  // A line starts without server data, so its first load already counts as a change.
  EXPECT_TRUE(line->m_bSettingsChanged);
  LINEDIALPARAMS dial{};
  line->GetDialParams(&dial);
  // The structure starts zeroed, so a parameter that GetDialParams left unset would lower this
  // sum.
  EXPECT_EQ(dial.dwDialPause + dial.dwDialSpeed + dial.dwDigitDuration + dial.dwWaitForDialtone, 62190u);
}

// The flag compares new server data with the data already held. The user name is compared without
// regard to letter case, the password exactly, and a null password counts as different from a set
// one.
TEST_F(LineSettings, ChangedFlagRisesOnlyForOtherServerData) {
  struct Case {
    const char* name;
    const char *address, *user, *password;
    uint32_t port;
    bool soft;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"the same data", "10.1.2.3", "SEP00AA", "Secret", 2000, false, false},
      {"address in other letter case", "10.1.2.3", "sep00aa", "Secret", 2000, false, false},
      {"password in other letter case", "10.1.2.3", "SEP00AA", "secret", 2000, false, true},
      {"other address", "10.1.2.4", "SEP00AA", "Secret", 2000, false, true},
      {"other port", "10.1.2.3", "SEP00AA", "Secret", 2001, false, true},
      {"soft phone", "10.1.2.3", "SEP00AA", "Secret", 2000, true, true},
      {"missing password", "10.1.2.3", "SEP00AA", nullptr, 2000, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = NewLine();
    line->SetRouterInfo("10.1.2.3", 2000, "SEP00AA", "Secret", false, "");
    // The first call raises the flag itself, so it is lowered here to let the second call show its
    // own effect.
    line->m_bSettingsChanged = false;
    // The device name differs from the empty one given before in every case. The first case still
    // reports no change, so the name does not count while the phone is not a soft phone.
    line->SetRouterInfo(c.address, c.port, c.user, c.password, c.soft, "SEPSOFT");
    EXPECT_EQ(line->m_bSettingsChanged, c.changed);
  }
  auto line = NewLine();
  line->SetRouterInfo("10.1.2.3", 2000, "ignored", "ignored", true, "SEPSOFT");
  EXPECT_EQ(line->m_userName, "SEPSOFT") << "a soft phone registers as its device";
  EXPECT_EQ(line->m_password, "");
  line->m_bSettingsChanged = false;
  // These are the values the line kept from the call above, device name as user and empty
  // password, so repeating them must not count as a change even though the arguments differ.
  line->SetRouterInfo("10.1.2.3", 2000, "SEPSOFT", "", true, "SEPSOFT");
  EXPECT_FALSE(line->m_bSettingsChanged);
}

class RegistryHelpers : public TspTest {};

// Reads texts of various types and lengths into a buffer of 512 bytes. A text that fills the
// buffer without a terminator loses its last character to make room for one, giving 511, while a
// longer text is not cut but replaced by the default.
TEST_F(RegistryHelpers, TextsAreReadSafely) {
  std::vector<uint8_t> full(512, 'x');  // a text of the whole buffer, without its NUL
  std::vector<uint8_t> longer(600, 'y');
  SeedRegistry({Dword(kLine, "Number", 2000), Text(kLine, "Name", "Desk"),
                Seed{kLine, "Full", platform::REG_SZ, full}, Seed{kLine, "Longer", platform::REG_SZ, longer},
                Seed{kLine, "Expand", platform::REG_EXPAND_SZ, {'a', 'b', 0}},
                Seed{kLine, "Bytes", platform::REG_BINARY, {'a', 'b', 0}}});
  struct Case {
    const char* key;
    const char* name;
    std::string read;
  };
  // The type decides before the content does: the same bytes "ab" are read as an expandable string
  // but refused as binary. A missing value and a missing key both give the default.
  const std::vector<Case> cases = {
      {kLine1Key, "Name", "Desk"},
      {kLine1Key, "Number", "default"},  // a DWORD is no text
      {kLine1Key, "Bytes", "default"},
      {kLine1Key, "Expand", "ab"},
      {kLine1Key, "Full", std::string(511, 'x')},
      {kLine1Key, "Longer", "default"},
      {kLine1Key, "Missing", "default"},
      {"Software\\Kestrin Systems\\zvBrelTSP\\Nowhere", "Name", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The eight extra bytes are filled with a marker, so a terminator written at index 512 would
    // overwrite the one checked below.
    char out[512 + 8];
    std::memset(out, '#', sizeof out);
    GetRegistryString(RegRoot::LocalMachine, c.key, c.name, out, "default", 512);
    EXPECT_EQ(std::string(out), c.read);
    EXPECT_EQ(out[512], '#') << "nothing past the buffer";
  }
  char small[4];
  // The default is cut to the buffer as well: four bytes hold "lon" and the terminator.
  GetRegistryString(RegRoot::LocalMachine, kLine1Key, "Missing", small, "longdefault", sizeof small);
  EXPECT_STREQ(small, "lon");
}

// A stored number must have the number type and its full four bytes. The text "2000" and a
// two-byte value both give the default 7.
TEST_F(RegistryHelpers, NumbersAreReadOnlyFromNumbers) {
  SeedRegistry({Dword(kLine, "Port", 2000), Text(kLine, "PortText", "2000"),
                Seed{kLine, "Short", platform::REG_DWORD, {1, 0}}});
  EXPECT_EQ(GetRegistryDWORD(RegRoot::LocalMachine, kLine1Key, "Port", 7), 2000u);
  EXPECT_EQ(GetRegistryDWORD(RegRoot::LocalMachine, kLine1Key, "PortText", 7), 7u) << "a number stored as text";
  EXPECT_EQ(GetRegistryDWORD(RegRoot::LocalMachine, kLine1Key, "Short", 7), 7u);
  EXPECT_EQ(GetRegistryDWORD(RegRoot::LocalMachine, kLine1Key, "Missing", 7), 7u);
  EXPECT_EQ(GetRegistryDWORD(RegRoot::LocalMachine, "Software\\Nowhere", "Port", 7), 7u);

  SetRegistryDWORD(RegRoot::LocalMachine, kLine1Key, "Volume", 33);
  EXPECT_EQ(GetRegistryDWORD(RegRoot::LocalMachine, kLine1Key, "Volume", 0), 33u);
  // Writing changes only keys that exist. Volume above is a new value in an existing key, whereas
  // this call has to leave the missing key missing.
  SetRegistryDWORD(RegRoot::LocalMachine, "Software\\Nowhere", "Volume", 33);
  platform::RegKey key;
  EXPECT_NE(platform::RegKey::Open(RegRoot::LocalMachine, "Software\\Nowhere", platform::KEY_READ, key), 0)
      << "a missing key is not made";
}

// Probes each table at its ends and in its gaps, because the answers for an unknown number differ:
// soft keys give null, tones, rings and stimuli give "undefine", and call states give "?" for -1
// but a sentence for 16.
TEST(NameTables, NamesAndTheirEdges) {
  struct Case {
    const char* (*lookup)(int);
    int number;
    const char* name;  // null: no name
  };
  const std::vector<Case> cases = {
      {GetSoftKeyName, 0, nullptr},         {GetSoftKeyName, 1, "Redial"},
      {GetSoftKeyName, 32, "Mobility"},     {GetSoftKeyName, 33, nullptr},
      {GetSoftKeyName, 24, "FLASH"},        {GetToneName, 0, "Silence"},
      {GetToneName, 10, "Dtmf0"},           {GetToneName, 11, "undefine"},
      {GetToneName, 33, "InsideDialTone"},  {GetToneName, 55, "DtMoniterWarningTone"},
      {GetToneName, 89, "MF0"},             {GetToneName, 127, "NoTone"},
      {GetToneName, 128, "undefine"},       {GetRingModeName, 6, "PrecedenceRing"},
      {GetRingModeName, 0, "undefine"},     {GetStimulusName, 9, "Line"},
      {GetStimulusName, 16, "undefine"},    {GetStimulusName, 125, "Conference=0x7d"},
      {GetStimulusName, 128, "GroupCallPickup=80"}, {GetLankoCallStateName, -1, "?"},
      {GetLankoCallStateName, 0, "Invalid_0"}, {GetLankoCallStateName, 15, "HoldRevert"},
      {GetLankoCallStateName, 999, "Digits"},
      {GetLankoCallStateName, 16, "Invalid state, please contact developer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const char* name = c.lookup(c.number);
    if (!c.name)
      EXPECT_EQ(name, nullptr);
    else
      EXPECT_STREQ(name, c.name);
  }
  EXPECT_STREQ(GetLineCallStateName(LINECALLSTATE_ONHOLDPENDTRANSFER), "ONHOLDPENDTRANSFER");
  // 0x101 combines the bits for idle and connected. The lookup names single states only, so a
  // combination gets no name, just like 0.
  EXPECT_STREQ(GetLineCallStateName(0x101), "undefine");
  EXPECT_STREQ(GetLineCallStateName(0), "undefine");
  // This second lookup uses the full constant names and has its own fallback text, so the two
  // cannot stand in for each other in expected output.
  EXPECT_STREQ(LineCallStateName(LINECALLSTATE_IDLE), "LINECALLSTATE_IDLE");
  EXPECT_STREQ(LineCallStateName(0x10000), "LineCallState_Unknown");
}

// Only index -1 can be idle here, with an empty or null text or one of two banners. The match is
// exact in letter case and spacing: the longer banner counts with its leading space and not
// without it.
TEST(NameTables, IdleBannerPrompts) {
  struct Case {
    int index;
    const char* text;
    bool idle;
  };
  const std::vector<Case> cases = {
      {-1, "", true},  {-1, nullptr, true}, {-1, " Kestrin Zeduviz Brel", true}, {-1, "Kestrin Brel", true},
      {-1, "kestrin brel", false}, {-1, "Kestrin Zeduviz Brel", false}, {-1, "Enter number", false},
      {104, "", false}, {0, "Kestrin Brel", false},
  };
  // The null text is replaced before printing, since streaming a null character pointer is
  // undefined.
  for (const Case& c : cases) EXPECT_EQ(IsIdlePrompt(c.index, c.text), c.idle) << c.index << " " << (c.text ? c.text : "null");
}

// The scripted player is installed for the whole process, so it is removed after each test. By
// then the line, a local of the test body, has already ended its players.
class LinePlayers : public TspTest {
 protected:
  void TearDown() override {
    ScriptedTonePlayer::Uninstall();
    TspTest::TearDown();
  }
};

// Ring and tone players are made on first request and then kept, each on its own device. The
// creation record shows the devices in the order of the requests, 3 and then 1.
TEST_F(LinePlayers, OnePlayerPerConnectOnItsDevice) {
  ScriptedTonePlayer::Install();
  auto line = NewLine();
  // Both devices are set before the first request, because a player takes its device when it is
  // created.
  line->m_ringDev = 3;
  line->m_playDev = 1;
  ITone* ring = line->GetRingThreadInstance();
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(line->GetRingThreadInstance(), ring);
  ITone* tone = line->GetToneThreadInstance();
  ASSERT_NE(tone, nullptr);
  EXPECT_NE(tone, ring);
  EXPECT_EQ(line->GetToneThreadInstance(), tone);
  EXPECT_EQ(ScriptedTonePlayer::Created(), (std::vector<std::string>{"#3", "#1"}));
  // The line ends the players it still holds.
}

// A failed creation lowers the permission to try, so repeated requests return null without
// touching the device again until a connect raises it.
TEST_F(LinePlayers, AFailedCreationIsNotRetriedUntilTheNextConnect) {
  ScriptedTonePlayer::Install(true);
  auto line = NewLine();
  EXPECT_EQ(line->GetRingThreadInstance(), nullptr);
  EXPECT_EQ(line->GetRingThreadInstance(), nullptr);
  // Two requests but one recorded attempt: the second returned without trying.
  EXPECT_EQ(ScriptedTonePlayer::Created().size(), 1u);
  ScriptedTonePlayer::Install(false);
  line->m_bRingThreadAllowed = true;  // what a connect does
  EXPECT_NE(line->GetRingThreadInstance(), nullptr);

  // The mode has to change before the line is made, as the line below is expected to have its hub
  // client from the start.
  TspProvider().localMode = false;
  auto hubLine = NewLine();
  EXPECT_EQ(hubLine->GetRingThreadInstance(), nullptr) << "the hub path plays nothing";
  EXPECT_EQ(hubLine->GetToneThreadInstance(), nullptr);
  ASSERT_NE(hubLine->m_pHubClient, nullptr);
}

// Lets a player report a broken device and checks that the line drops its lines and connection and
// tells the application once, from the player's own thread.
TEST_F(LinePlayers, ADeviceErrorClearsTheLinesOnThePlayersThread) {
  struct Case {
    bool customErrorEvents;
    uint32_t message;
    uintptr_t p1, p2;
  };
  // With custom events the application gets a feature event carrying the error code. Without them
  // it gets a plain line close with zero parameters.
  for (const Case& c : {Case{true, LINE_DEVSPECIFICFEATURE, PHONEBUTTONFUNCTION_ERROR, kErrorToneDevice},
                        Case{false, LINE_CLOSE, 0, 0}}) {
    SCOPED_TRACE(c.customErrorEvents);
    ScriptedTonePlayer::Install();
    EventRecorder::Clear();
    TspProvider().useCustomErrorEvents = c.customErrorEvents;
    auto line = NewLine();
    // Handle and callback are set by hand to stand for a line opened by the application. The
    // members after them get values other than empty or zero, so that the clearing can be seen.
    line->m_htLine = 0x77;
    line->m_lpfnEventProc = EventRecorder::Procedure();
    line->m_bConnected = true;
    line->m_reconnectTicks = 40;
    line->m_lines.resize(2);
    line->m_monitorLines[3] = SpecialLine("300", 3, 1);
    line->m_parkLines[4] = SpecialLine("400", 4, 1);
    ASSERT_NE(line->GetToneThreadInstance(), nullptr);
    ScriptedTonePlayer* player = ScriptedTonePlayer::Last();
    ASSERT_TRUE(player->FailDevice());

    EXPECT_TRUE(line->m_lines.empty());
    EXPECT_TRUE(line->m_monitorLines.empty());
    EXPECT_TRUE(line->m_parkLines.empty());
    EXPECT_FALSE(line->m_bConnected);
    EXPECT_TRUE(line->m_bError);
    EXPECT_EQ(line->m_reconnectTicks, 0u);
    const auto events = EventRecorder::Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].htLine, 0x77u);
    EXPECT_EQ(events[0].msg, c.message);
    EXPECT_EQ(events[0].p1, c.p1);
    EXPECT_EQ(events[0].p2, c.p2);
    // The event has to come from the thread that reported the error, not from the test's thread,
    // so a callback must be ready to run on a player's thread.
    EXPECT_EQ(events[0].thread, player->ReportThread());
    EXPECT_NE(events[0].thread, platform::CurrentThreadId());
  }
}

// A device error normally clears the line under its lock. If the lock is held by a thread that is
// closing the line and may be waiting for the player to end, waiting on would block both, so the
// handler has to give up.
TEST_F(LinePlayers, ADeviceErrorWaitsForTheLineLockAndGivesUpWhenTheLineCloses) {
  ScriptedTonePlayer::Install();
  auto line = NewLine();
  line->m_lines.resize(1);
  ASSERT_NE(line->GetToneThreadInstance(), nullptr);
  ScriptedTonePlayer* player = ScriptedTonePlayer::Last();

  // The release of the protocol client holds the line lock and raises the closing flag.
  line->Lock();
  // Raised while the lock is held, before the error is reported, so the handler meets a taken lock
  // and the closing flag together.
  line->m_bClosing = true;
  const auto start = std::chrono::steady_clock::now();
  // The lock is not released until this returns, so a handler that waited for the lock alone could
  // not finish. The call allows 6000 ms, and the check below wants the handler back in under 4500.
  ASSERT_TRUE(player->FailDevice(6000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
  line->Unlock();
  EXPECT_EQ(line->m_lines.size(), 1u) << "nothing cleared without the lock";

}

}  // namespace
