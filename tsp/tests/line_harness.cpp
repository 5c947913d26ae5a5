/*
 * Runs a real TLineDevice against a scripted server and gives tests a way to wait for it that does
 * not depend on timing. The LineHarness constructor installs the client creator and seeds the
 * server's port before it builds the device; Open then starts the line and waits for a request
 * that shows the reader at work. Barrier sends one more call state and polls the trace until that
 * state's reference appears, so the states sent before it have been handled. It therefore needs
 * the trace that TwoLineTest opens in SetUp.
 */
#include "tsp/tests/line_harness.h"

#include <atomic>
#include <cstdio>

#include "platform/base/base.h"
#include "tsp/Source/LineClient.h"
#include "tsp/Source/TspTrace.h"
#include "tsp/tests/ScriptedTonePlayer.h"

namespace tsp_testing {

namespace {
const std::string kConfiguration = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1\\Configuration";
const std::string kLine = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1";
// A call state for a line the phone does not have: traced by the dispatcher and nothing else.
constexpr int kBarrierLine = 99;
constexpr int kBarrierBase = 700000;
std::atomic<int> g_barriers{0};  // unique in the whole run: the trace file may hold earlier marks

// The library's client, its reader started at once after the registration instead of after its start delay.
ZvLanko* PromptClient(bool softPhone, ZvLankoEvent* events) {
  ZvLanko* client = LibraryLineClient(softPhone, events);
  if (client) client->SetReadTimeout(0);
  return client;
}
}  // namespace

void TwoLineTest::SetUp() {
  TspTest::SetUp();
  OpenTrace();
  SeedConfiguration({{1, 2, 0, "1001"}, {2, 2, 0, "1002"}});
  ScriptedTonePlayer::Install();
}

void TwoLineTest::TearDown() {
  ScriptedTonePlayer::Uninstall();
  TspTest::TearDown();
}

void SeedConfiguration(const std::vector<ConfigLine>& lines) {
  std::vector<Seed> seeds;
  for (const ConfigLine& l : lines) {
    const std::string n = std::to_string(l.n);
    seeds.push_back(Dword(kConfiguration, "Configured" + n, l.configured));
    seeds.push_back(Dword(kConfiguration, "ChannelType" + n, l.channelType));
    seeds.push_back(Dword(kConfiguration, "MonitorType" + n, l.monitorType));
    seeds.push_back(Text(kConfiguration, "Number" + n, l.number));
    seeds.push_back(Dword(kConfiguration, "IsActive" + n, l.isActive));
    seeds.push_back(Dword(kConfiguration, "Shared" + n, l.shared));
  }
  SeedRegistry(seeds);
}

void SeedServer(uint16_t port) {
  std::vector<Seed> seeds = CompleteLine();
  seeds.push_back(Text(kLine, "BrelIPAddress", "127.0.0.1"));
  seeds.push_back(Dword(kLine, "BrelTAPIPort", port));
  SeedRegistry(seeds);
}

std::string EventText(const LineEventRecord& e) {
  char text[96];
  switch (e.msg) {
    case LINE_NEWCALL:
      return "NEWCALL";
    case LINE_CALLSTATE: {
      std::string name = LineCallStateName(static_cast<uint32_t>(e.p1));
      // The prefix is 14 characters long: LINECALLSTATE_IDLE becomes IDLE, and a name without the
      // prefix stays whole.
      if (name.rfind("LINECALLSTATE_", 0) == 0) name.erase(0, 14);
      return "CALLSTATE " + name + " " + std::to_string(e.p2);
    }
    case LINE_CALLINFO:
      std::snprintf(text, sizeof text, "CALLINFO 0x%zx %zu", static_cast<size_t>(e.p1), static_cast<size_t>(e.p2));
      return text;
    case LINE_ADDRESSSTATE:
      return "ADDRESS " + std::to_string(e.p1);
    case LINE_DEVSPECIFICFEATURE:
      std::snprintf(text, sizeof text, "DEVSPEC 0x%zx %zu %zu", static_cast<size_t>(e.p1), static_cast<size_t>(e.p2),
                    static_cast<size_t>(e.p3));
      return text;
    case LINE_CLOSE:
      return "CLOSE";
    case LINE_CREATE:
      return "CREATE " + std::to_string(e.p2);
    default:
      return "MSG " + std::to_string(e.msg);
  }
}

std::vector<std::string> EventTexts() {
  std::vector<std::string> out;
  for (const LineEventRecord& e : EventRecorder::Events()) out.push_back(EventText(e));
  return out;
}

LineHarness::LineHarness(testing_lanko::ServerScript script, std::filesystem::path trace, bool open)
    : server(std::move(script)), trace_(std::move(trace)) {
  SetLineClientCreator(&PromptClient);
  SeedServer(server.Port());
  line = std::make_unique<TLineDevice>("SEP00AA", "phoneuser", kPhonePassword, 1, 3);
  line->m_htLine = kTestLine;
  line->m_lpfnEventProc = EventRecorder::Procedure();
  line->m_dwDeviceID = kTestDeviceId;
  if (open) {
    EXPECT_TRUE(Open());
  }
}

bool LineHarness::Open() {
  if (!line->LineOpen()) return false;
  return server.WaitFor(0x28);  // the soft-key template was asked for: the reader runs
}

// The line is closed while the server still exists. Members are destroyed in reverse order, so the
// device also goes before the server it talks to.
LineHarness::~LineHarness() {
  line->m_bRegisterAtStartup = false;
  line->LineClose();
  SetLineClientCreator(nullptr);
}

bool LineHarness::Barrier() {
  const int ref = kBarrierBase + ++g_barriers;
  if (!server.SendCallState(kBarrierLine, ref, 9)) return false;
  // The closing comma keeps a shorter reference from matching the start of a longer one, as 700001
  // would match inside 7000010.
  const std::string mark = "CallRef=" + std::to_string(ref) + ",";
  const uint64_t end = platform::TickCount64() + 5000;
  while (platform::TickCount64() < end) {
    {
      // The line lock is held while the dispatcher traces; taking it orders the read after the line's work.
      TMutexGuard guard(*line->m_LineDeviceMutex);
      if (std::filesystem::exists(trace_) && testing_support::ReadFile(trace_).find(mark) != std::string::npos) return true;
    }
    // The sleep lies outside the guard's scope, so the dispatcher can take the mutex and write the
    // mark between two polls. After five seconds without the mark the wait ends with false.
    platform::SleepMs(5);
  }
  return false;
}

}  // namespace tsp_testing
